// The debugger's profiler switch in a whole run of a built game: the status
// request comes where the frame serves the debugger, after the frame, and
// the frames after it run with the profiler asked for, in a game whose
// header started the profiler and in one whose header kept it off.

#include "DebuggerStatusTestSupport.h"

#include "ChunkHelpers.h"
#include "DataFileBuilder.h"
#include "core/base/Console.h"
#include "core/code/CoreBootstrap.h"
#include "core/profiler/Profiler.h"
#include "core/services/BuiltinVariables.h"
#include "core/services/ShellServices.h"
#include "shell/MainLoop.h"
#include "shell/Runner.h"
#include "shell/services/ShellHooks.h"
#include "debugger/Debugger.h"
#include "debugger/DebuggerInstall.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using debugstatus::Bytes;

// Hands back the result slot untouched: the run needs a step event to call, not one that does
// anything.
RValue* ProfilerRun_Step(KXObjectBase*, KXObjectBase*, RValue* result, int, RValue**) {
    return result;
}
CallStackFrame* g_profilerRunHead = nullptr;
// The entry's name is also written into the data file by Run, through
// g_profilerRunFunctions[0].name, so the built game and this table cannot disagree about it.
CompiledFunctionEntry g_profilerRunFunctions[] = {{"qvl_Object_dbgprof_Step_0", ProfilerRun_Step, nullptr}};
// Passed to Runner_Main to describe the game's code. The descriptor keeps pointers to the globals
// above, and functionCount has to match the entries in the array.
void ProfilerRun_Fill(LinkDescriptor* d) {
    d->module.callStackHead = &g_profilerRunHead;
    d->module.functions = g_profilerRunFunctions;
    d->module.functionCount = 1;
}

// What the debugger's service pass saw during the run.
struct ProfilerRunLog {
    int frames = 0;
    std::vector<Bytes> replies;
    std::string console;
};
// The tick hook and the console sink are plain functions without captures, so they reach the log
// through this pointer. It has to be set before either can be called, and it is null outside Run.
ProfilerRunLog* g_profilerRun = nullptr;

// Frames count from 1, and the tick comes after its frame. A switch at 3 therefore takes effect
// from frame 4, and a read at 30 covers frames 4 to 30, which is 27 = 30 - 3.
constexpr int kSwitchOnAt = 3;
constexpr int kReadAt = 30;

// In place of the debugger's service pass: at one frame the profiler is
// asked for, many frames later the status is read.
void ProfilerRun_Tick() {
    ProfilerRunLog& log = *g_profilerRun;
    ++log.frames;
    if (log.frames != kSwitchOnAt && log.frames != kReadAt) return;
    // Both frames send the same request, so the read at frame 30 asks for the profiler a second
    // time. The 7 is the echo word, which this test leaves unchecked.
    const Bytes request = debugstatus::Request(1, {7, debugstatus::kProfilerOn});
    Bytes reply;
    ProcessDebugPacket(nullptr, reply, request.data(), request.size());
    log.replies.push_back(reply);
}

class DebuggerProfiler : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's name and the process id keep tests running side by side out of each other's
        // files.
        dir = std::filesystem::temp_directory_path() /
              ("debugger-profiler-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
               "-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        // Debugger state and pacing are global to the process and can be changed by status
        // requests, so they are put back for the tests that follow.
        Debug_State() = DebuggerState{};
        Run_Pacing().pacingOn = true;
        std::filesystem::remove_all(dir);
    }

    // A whole run of a one-room game with the given debug byte.
    int Run(uint8_t debugByte, ProfilerRunLog& log) {
        databuilder::DataFileBuilder data;
        databuilder::HeaderFields header;
        header.debugByte = debugByte;
        header.displayName = "Debugger Profiler";
        header.gameFileName = "dbgprof";
        header.roomOrder = {0};
        header.lastInstanceId = 100001;
        databuilder::AddHeader(data, header);
        databuilder::RoomFields room;
        room.name = "only";
        databuilder::AddStepObjectInRoom(data, g_profilerRunFunctions[0].name, "dbgprof", room, 10, 20);
        const std::string game = (dir / "dbgprof.win").string();
        EXPECT_TRUE(data.WriteFile(game));

        setenv("XDG_DATA_HOME", (dir / "save").string().c_str(), 1);
        setenv("RUNNER_FAKE_CLOCK", "1", 1);
        // The frame limit has to lie beyond kReadAt, or the second reply would never be recorded.
        setenv("RUNNER_FRAMES", "60", 1);
        Platform_ResetSavePrePend();
        // Set before the sink is installed, because the sink dereferences it on the first line
        // printed.
        g_profilerRun = &log;
        Console_SetSink([](const tagIConsole*, const char* text, void*) { g_profilerRun->console += text; }, nullptr);
        // The debugger wires its profiler switch; the frame's service pass
        // is the test's.
        Debugger_Install();
        // Starts from the hooks in place after Debugger_Install and replaces just the debugger
        // tick, so the others stay as they were.
        ShellHooks hooks = Shell_Hooks();
        hooks.tickDebugger = ProfilerRun_Tick;
        Shell_SetHooks(hooks);
        std::vector<std::string> arguments = {"runner", "-game", game};
        std::vector<char*> argv;
        // argv points into the strings of arguments, which must stay alive and unchanged until
        // Runner_Main returns.
        for (std::string& a : arguments) argv.push_back(a.data());
        Runner_InstallFloors(); // as Runner_InstallAreas does first
        const int status = Runner_Main(int(argv.size()), argv.data(), ProfilerRun_Fill);
        // The sink goes before the pointer it uses is cleared. The rest undoes what this run set
        // up globally, since the test calls Run three times in one process.
        Console_SetSink(nullptr, nullptr);
        g_profilerRun = nullptr;
        Debugger_SetProfilerHooks(nullptr);
        Shell_ResetHooks();
        Variable_BuiltIn_Free();
        CoreBootstrap_SetVariableCounts(0, 0);
        unsetenv("RUNNER_FAKE_CLOCK");
        unsetenv("RUNNER_FRAMES");
        unsetenv("XDG_DATA_HOME");
        // The save location is reset after the variable is removed, just as it was after being
        // set, so this run's directory does not carry over.
        Platform_ResetSavePrePend();
        return status;
    }

    std::filesystem::path dir;
};

TEST_F(DebuggerProfiler, SwitchingItOnProfilesWhereTheHeaderStartedItAndIsRefusedElsewhere) {
    struct Case {
        uint8_t debugByte;
        // Whether the header is expected to let the profiler start: with 0 it does, while 1 and
        // 255 both keep it off.
        bool profiled;
    } cases[] = {{0, true}, {1, false}, {255, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("debug byte " + std::to_string(c.debugByte));
        ProfilerRunLog log;
        EXPECT_EQ(Run(c.debugByte, log), 0);
        EXPECT_EQ(log.frames, 60) << "every frame ran to the limit";
        // Must stop the test on failure, as both replies are indexed below.
        ASSERT_EQ(log.replies.size(), 2u);
        // The true selects the new reply format, with frame rates and messages. The wrong choice
        // would shift every later field.
        const debugstatus::Status atSwitch = debugstatus::ParseStatus(log.replies[0], true);
        ASSERT_TRUE(atSwitch.whole);
        EXPECT_EQ(atSwitch.profiledFrames, 0) << "nothing was profiled before, in this run or an earlier one";
        const debugstatus::Status read = debugstatus::ParseStatus(log.replies[1], true);
        ASSERT_TRUE(read.whole);
        const size_t refusal = log.console.find("Profiler: not started for this game, profiling stays off\n");
        if (c.profiled) {
            // The frames from the one after the switch to the read.
            EXPECT_EQ(read.profiledFrames, kReadAt - kSwitchOnAt);
            EXPECT_GT(read.nodes, 1u) << "the frame's sections were timed";
            EXPECT_EQ(refusal, std::string::npos) << log.console;
        } else {
            EXPECT_EQ(read.profiledFrames, 0);
            ASSERT_NE(refusal, std::string::npos) << log.console;
            // Searches on from just past the first hit. The profiler was asked for at frames 3 and
            // 30 without being switched off between, so a second line would mean the refusal
            // repeats with each request.
            EXPECT_EQ(log.console.find("Profiler: not started", refusal + 1), std::string::npos)
                << "said once while the debugger keeps asking";
        }
    }
}

// Stands apart from ProfilerRunLog because the next test drives the profiler directly, with no run
// and so no log.
std::string g_profilerConsole;

TEST_F(DebuggerProfiler, AProfilerNeverStartedOrAlreadyFreedStaysOffWhenAskedAndSaysSoOncePerAsking) {
    for (const bool startedBefore : {false, true}) {
        SCOPED_TRACE(startedBefore ? "freed after a start" : "never started");
        Profiler& p = Profiler::Get();
        // The profiler is one shared object, so whatever an earlier test left in it is dropped
        // before either case begins.
        p.Free();
        if (startedBefore) {
            p.Init(nullptr, 0, true);
            p.Free();
        }
        g_profilerConsole.clear();
        Console_SetSink([](const tagIConsole*, const char* text, void*) { g_profilerConsole += text; }, nullptr);
        p.SetEnabled(true);
        // A repeated request with no switch-off between must add no second line; the count at the
        // end relies on this.
        p.SetEnabled(true);
        EXPECT_FALSE(p.Requested());
        p.BeginFrame();
        EXPECT_FALSE(g_ProfilerActive) << "no frame is profiled without a root";
        // Step and frame calls still arrive while profiling is off, and must leave the frame count
        // at 0 and the node list empty.
        p.BeginStep();
        p.EndStep();
        p.EndFrame();
        EXPECT_EQ(p.Frames(), 0);
        EXPECT_TRUE(p.Nodes().empty());
        std::vector<uint8_t> block;
        p.WriteToDebugger(block);
        // Four zero bytes are a frame count of 0, after which ReadStatusPayload expects no timings
        // or nodes.
        EXPECT_EQ(block, (std::vector<uint8_t>{0, 0, 0, 0}));
        // Off (a debugger leaving) and on again: said again.
        p.SetEnabled(false);
        p.SetEnabled(true);
        Console_SetSink(nullptr, nullptr);
        const std::string line = "Profiler: not started for this game, profiling stays off\n";
        const size_t first = g_profilerConsole.find(line);
        ASSERT_NE(first, std::string::npos) << g_profilerConsole;
        const size_t second = g_profilerConsole.find(line, first + 1);
        EXPECT_NE(second, std::string::npos);
        // Three requests to switch on give exactly two lines: one for the first pair, one for the
        // request after the switch-off.
        EXPECT_EQ(g_profilerConsole.find(line, second + 1), std::string::npos) << g_profilerConsole;
        p.SetEnabled(false);
    }
}

} // namespace
