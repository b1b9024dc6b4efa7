// The profiler: its call tree under a fake clock, the report file, the
// block a debugger reads, and a whole run with "-profiledump".

#include "core/profiler/Profiler.h"

#include "ChunkHelpers.h"
#include "DataFileBuilder.h"
#include "core/base/Console.h"
#include "core/base/Timing.h"
#include "core/code/BuiltinRegistry.h"
#include "core/code/CoreBootstrap.h"
#include "core/services/BuiltinVariables.h"
#include "core/services/ShellServices.h"
#include "shell/Runner.h"
#include "shell/services/ShellHooks.h"
#include "world/run/RunState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

int64_t g_profileNow = 0;

class ProfileDump : public ::testing::Test {
protected:
    void SetUp() override {
        g_profileNow = 1000;
        clock.now = [](void*) { return g_profileNow; };
        clock.sleep = [](int64_t us, void*) { g_profileNow += us; };
        Timing_SetPlatformForTest(&clock);
        dir = std::filesystem::temp_directory_path() /
              ("profile-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
               std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        file = (dir / "prof.txt").string();
        Code_Function_Free();
        Builtin_RegisterRow({"alpha", [](RValue*, CInstance*, CInstance*, int, RValue*) {}, 0});
    }
    void TearDown() override {
        Profiler::Get().Free();
        Code_Function_Free();
        Timing_SetPlatformForTest(nullptr);
        std::filesystem::remove_all(dir);
    }
    static void Scope(int kind, int id, int64_t us) {
        Profiler::Get().Push(kind, id);
        g_profileNow += us;
        Profiler::Get().Pop();
    }
    // One frame: alpha under the step section and under the collision pass.
    static void Frame() {
        Profiler& p = Profiler::Get();
        p.BeginFrame();
        p.BeginStep();
        Scope(kProfileBuiltin, 0, 100);
        p.Push(kProfileSection, kSectionHandleCollision);
        Scope(kProfileBuiltin, 0, 300);
        g_profileNow += 50;
        p.Pop();
        p.EndStep();
        g_profileNow += 1000;
        p.EndFrame();
    }
    static std::string Read(const std::string& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static uint32_t Word(const std::vector<uint8_t>& bytes, size_t index) {
        uint32_t w;
        std::memcpy(&w, bytes.data() + index * 4, 4);
        return w;
    }
    static float Float(const std::vector<uint8_t>& bytes, size_t index) {
        float f;
        std::memcpy(&f, bytes.data() + index * 4, 4);
        return f;
    }

    TimingPlatform clock{};
    std::filesystem::path dir;
    std::string file;
};

TEST_F(ProfileDump, TheSameScopeOnTwoPathsIsTwoNodesAndOneRow) {
    Profiler& p = Profiler::Get();
    p.Init(file.c_str(), 0, false);
    p.SetGameFile("game.win");
    Frame();
    Frame();
    // root, DoAStep, alpha under it, the collision pass, alpha under that
    ASSERT_EQ(p.Nodes().size(), 5u);
    EXPECT_EQ(p.Nodes()[2].calls, 2u);
    EXPECT_EQ(p.Nodes()[2].time, 200u);
    EXPECT_EQ(p.Nodes()[4].time, 600u);
    EXPECT_EQ(p.Frames(), 2);
    EXPECT_EQ(p.TotalStepTime(), 2u * 450u);
    EXPECT_EQ(p.TotalFrameTime(), 2u * 1450u);
    p.Finish();
    const std::string expected =
        "game.win (Linux)\n"
        "\n"
        "Frame Count:                   2\n"
        "Frame total ms:                2\n"
        "Average frame time(ms):        1.45\n"
        "Average step time(ms):         0.45\n"
        "\n"
        "CALL                                               MS/FRAME     MS/CALL      CALLS/FRAME\n"
        "[DoAStep]                                          0.450        0.450        1.000\n"
        "alpha                                              0.400        0.200        2.000\n"
        "[HandleCollision]                                  0.350        0.350        1.000\n";
    EXPECT_EQ(Read(file), expected);
}

TEST_F(ProfileDump, UnknownIndexesAreNamedAsUnknown) {
    Profiler& p = Profiler::Get();
    p.Init(file.c_str(), 0, false);
    p.BeginFrame();
    Scope(kProfileBuiltin, 5, 10); // only one built-in is registered
    Scope(kProfileCode, 99999, 20);
    Scope(3, 1, 30);
    p.EndFrame();
    p.Dump();
    const std::string report = Read(file);
    size_t unknown = 0;
    for (size_t at = report.find("<?>"); at != std::string::npos; at = report.find("<?>", at + 1)) ++unknown;
    EXPECT_EQ(unknown, 3u);
}

TEST_F(ProfileDump, DumpsComeEveryIntervalAndOnceAtTheEnd) {
    struct Case {
        int interval;
        int dumpsDuringRun;
    } cases[] = {{1, 2}, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.interval);
        Profiler& p = Profiler::Get();
        p.Init(file.c_str(), c.interval, false);
        int dumps = 0;
        Console_SetSink(
            [](const tagIConsole*, const char* text, void* user) {
                if (std::strstr(text, "Dumping profile data to ")) ++*static_cast<int*>(user);
            },
            &dumps);
        for (int frame = 0; frame < 50; ++frame) {
            p.BeginFrame();
            g_profileNow += 50000; // 20 frames a second
            p.EndFrame();
        }
        EXPECT_EQ(dumps, c.dumpsDuringRun);
        p.Finish();
        EXPECT_EQ(dumps, c.dumpsDuringRun + 1);
        Console_SetSink(nullptr, nullptr);
        p.Free();
    }
}

TEST_F(ProfileDump, TheDebuggerBlock) {
    Profiler& p = Profiler::Get();
    p.Init(nullptr, 0, true);
    p.SetEnabled(true);
    std::vector<uint8_t> out;
    p.WriteToDebugger(out);
    ASSERT_EQ(out.size(), 4u); // no frame yet
    EXPECT_EQ(Word(out, 0), 0u);

    // A tree of the root alone: frames, three times, a count of 1, no nodes.
    p.BeginFrame();
    g_profileNow += 2000;
    p.EndFrame();
    out.clear();
    p.WriteToDebugger(out);
    ASSERT_EQ(out.size(), 4u * 6 + 4u * 3); // + the samples flag and the 3 sample words of the frame
    EXPECT_EQ(Word(out, 0), 1u);
    EXPECT_EQ(Float(out, 1), 2.0f);
    EXPECT_EQ(Word(out, 4), 1u);
    EXPECT_EQ(Word(out, 5), 1u); // samples follow
    EXPECT_EQ(Word(out, 6), 2000u);

    Frame();
    out.clear();
    p.WriteToDebugger(out);
    EXPECT_EQ(Word(out, 0), 1u);
    const uint32_t nodes = Word(out, 4);
    ASSERT_EQ(nodes, 5u);
    // Node 1 is the step section: key 21 + 6 x 100000, one call, first child 2.
    EXPECT_EQ(Word(out, 5 + 5 * 1 + 0), 600021u);
    EXPECT_EQ(Word(out, 5 + 5 * 1 + 1), 1u);
    EXPECT_EQ(int32_t(Word(out, 5 + 5 * 1 + 3)), 2);
    EXPECT_EQ(int32_t(Word(out, 5 + 5 * 2 + 4)), 3); // alpha's next sibling: the collision pass
    // The block resets the profile.
    EXPECT_EQ(p.Frames(), 0);
    EXPECT_EQ(p.Nodes().size(), 1u);
    EXPECT_EQ(p.SampleCount(), 0u);
}

TEST_F(ProfileDump, PausingMidFrameStopsTheFrameAndTheNextStartsClean) {
    Profiler& p = Profiler::Get();
    p.Init(nullptr, 0, false);
    p.SetEnabled(true);
    p.BeginFrame();
    ASSERT_TRUE(g_ProfilerActive);
    p.Push(kProfileSection, kSectionHandleStep);
    p.SetPaused(true);
    EXPECT_FALSE(g_ProfilerActive);
    p.EndFrame();
    EXPECT_EQ(p.Frames(), 0);
    p.BeginFrame(); // paused: stays off
    EXPECT_FALSE(g_ProfilerActive);
    p.SetPaused(false);
    p.BeginFrame();
    ASSERT_TRUE(g_ProfilerActive);
    Scope(kProfileBuiltin, 0, 5);
    // A fresh stack: alpha hangs off the root, not off the unclosed step pass.
    EXPECT_EQ(p.Nodes()[0].firstChild, 1);
    EXPECT_EQ(p.Nodes()[1].nextSibling, 2);
    p.Pop(); // the stack is empty: nothing happens
    p.Pop();
    p.EndFrame();
    EXPECT_EQ(p.Frames(), 1);
    p.SetEnabled(false);
    p.BeginFrame();
    EXPECT_FALSE(g_ProfilerActive);
}

// A section scope pops only what it pushed: a frame that begins inside it
// keeps its own scopes open, and a pause inside it leaves the paused stack
// alone; with the profiler on throughout it is timed under its parent.
TEST_F(ProfileDump, ASectionScopePopsOnlyWhatItPushed) {
    enum Inside { kNothing, kFrameBegins, kPauses };
    struct Case {
        const char* name;
        bool onAtEntry;
        Inside inside;
        int64_t sectionCalls; // -1: no node for the section
        uint64_t sectionTime;
    };
    const Case cases[] = {
        {"off throughout", false, kNothing, -1, 0},
        {"on throughout", true, kNothing, 1, 40},
        {"a frame begins inside", false, kFrameBegins, -1, 0},
        {"paused inside", true, kPauses, 0, 0},
    };
    const uint32_t sectionKey = uint32_t(kProfileSection) << 28 | kSectionCollisionInstance;
    const uint32_t stepKey = uint32_t(kProfileSection) << 28 | kSectionHandleStep;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Profiler& p = Profiler::Get();
        p.Init(nullptr, 0, false);
        p.SetEnabled(true);
        if (c.onAtEntry) {
            p.BeginFrame();
            p.Push(kProfileSection, kSectionHandleStep);
        }
        ASSERT_EQ(g_ProfilerActive, c.onAtEntry);
        {
            const ProfileScope section(kSectionCollisionInstance);
            g_profileNow += 40;
            if (c.inside == kFrameBegins) {
                p.BeginFrame();
                p.Push(kProfileSection, kSectionHandleStep);
            }
            if (c.inside == kPauses) p.SetPaused(true);
        }
        const std::vector<ProfileNode>& nodes = p.Nodes();
        // Past the root, whose key is alpha's.
        const auto find = [&](uint32_t key) {
            for (size_t i = 1; i < nodes.size(); ++i)
                if (nodes[i].key == key) return int(i);
            return -1;
        };
        const int sectionNode = find(sectionKey);
        if (c.sectionCalls < 0) {
            EXPECT_EQ(sectionNode, -1);
        } else {
            ASSERT_NE(sectionNode, -1);
            EXPECT_EQ(nodes[size_t(sectionNode)].calls, uint64_t(c.sectionCalls));
            EXPECT_EQ(nodes[size_t(sectionNode)].time, c.sectionTime);
        }
        if (g_ProfilerActive) {
            // The step pushed before the scope closed is still the one open.
            Scope(kProfileBuiltin, 0, 5);
            const int step = find(stepKey), alpha = find(uint32_t(kProfileBuiltin) << 28);
            ASSERT_NE(step, -1);
            ASSERT_NE(alpha, -1);
            int child = nodes[size_t(step)].firstChild;
            while (child != -1 && child != alpha)
                child = nodes[size_t(child)].nextSibling;
            EXPECT_EQ(child, alpha);
        }
        p.SetPaused(false);
        p.Free();
    }
}

// A full table takes no new path; what finds no room, and what that calls,
// is left out of the tree and counted, and the scope it ran under keeps
// its own calls and time (what it called is part of its time either way).
TEST_F(ProfileDump, AFullTableLeavesNewPathsOutAndTheirCallerAsItWas) {
    Profiler& p = Profiler::Get();
    p.Init(file.c_str(), 0, false);
    p.BeginFrame();
    p.Push(kProfileSection, kSectionHandleStep);
    for (int id = 0; id < int(Profiler::kMaxNodes) + 10; ++id) Scope(kProfileCode, id, 1);
    // A scope left out calling one the tree already holds under the step.
    p.Push(kProfileCode, int(Profiler::kMaxNodes) + 20);
    Scope(kProfileCode, 0, 5);
    p.Pop();
    g_profileNow += 7;
    p.Pop();
    p.EndFrame();
    const std::vector<ProfileNode>& nodes = p.Nodes();
    ASSERT_EQ(nodes.size(), Profiler::kMaxNodes);
    // Root and the step pass; the ids that found a node were called once.
    EXPECT_EQ(nodes[1].calls, 1u);
    EXPECT_EQ(nodes[1].time, uint64_t(Profiler::kMaxNodes) + 10u + 5u + 7u);
    for (size_t i = 2; i < nodes.size(); ++i) ASSERT_EQ(nodes[i].calls, 1u) << i;
    EXPECT_EQ(p.CallsLeftOut(), 12u + 2u);
    p.Dump();
    const std::string report = Read(file);
    EXPECT_NE(report.find("Average step time(ms):         0.00\nCalls left out (tree full):    14\n\nCALL"),
              std::string::npos)
        << report.substr(0, 400);
    // The step pass's row: its own single call and its time.
    char row[200];
    std::snprintf(row, sizeof row, "\n%-50s %-12.3f %-12.3f %.3f\n", "[HandleStep]", 65.558, 65.558, 1.0);
    EXPECT_NE(report.find(row), std::string::npos) << report.substr(0, 400);
    // A reset starts the count again.
    std::vector<uint8_t> out;
    p.WriteToDebugger(out);
    EXPECT_EQ(p.CallsLeftOut(), 0u);
}

// A report of no counted frame, and a scope still open at the dump (no
// completed call), give 0 where an average has nothing to divide by.
TEST_F(ProfileDump, NoFrameAndNoCallAverageToZero) {
    Profiler& p = Profiler::Get();
    p.Init(file.c_str(), 0, false);
    p.SetGameFile("game.win");
    p.BeginFrame();
    Scope(kProfileBuiltin, 0, 100);
    p.Push(kProfileSection, kSectionDrawRoom);
    // The frame never ends: nothing is counted.
    p.Dump();
    const std::string report = Read(file);
    const std::string expected =
        "game.win (Linux)\n"
        "\n"
        "Frame Count:                   0\n"
        "Frame total ms:                0\n"
        "Average frame time(ms):        0.00\n"
        "Average step time(ms):         0.00\n"
        "\n"
        "CALL                                               MS/FRAME     MS/CALL      CALLS/FRAME\n"
        "alpha                                              0.000        0.100        0.000\n"
        "[DrawRoom]                                         0.000        0.000        0.000\n";
    EXPECT_EQ(report, expected);
}

TEST_F(ProfileDump, AParentWithManyChildrenFindsEachAgainAndKeepsTheirOrder) {
    Profiler& p = Profiler::Get();
    p.Init(nullptr, 0, false);
    p.SetEnabled(true);
    constexpr int kIds = 200;
    for (int frame = 0; frame < 2; ++frame) {
        p.BeginFrame();
        p.Push(kProfileSection, kSectionHandleStep);
        // Past the walked few the children are looked up by key; ids come
        // in a different order in the second frame.
        for (int i = 0; i < kIds; ++i) Scope(kProfileCode, frame == 0 ? i : kIds - 1 - i, 1);
        // The same ids under another parent are other nodes.
        Scope(kProfileSection, kSectionDrawRoom, 0);
        p.Pop();
        p.EndFrame();
    }
    const std::vector<ProfileNode>& nodes = p.Nodes();
    // Root, the step pass, its ids and the draw section: nothing added twice.
    ASSERT_EQ(nodes.size(), size_t(2 + kIds + 1));
    // First seen, first listed: the step pass's children in the order they
    // were made, each called once a frame, and no key twice.
    std::vector<int32_t> children;
    std::vector<uint32_t> keys;
    for (int32_t child = nodes[1].firstChild; child >= 0; child = nodes[size_t(child)].nextSibling) {
        EXPECT_EQ(nodes[size_t(child)].calls, 2u);
        children.push_back(child);
        keys.push_back(nodes[size_t(child)].key);
    }
    ASSERT_EQ(children.size(), size_t(kIds + 1));
    for (size_t i = 0; i < children.size(); ++i) EXPECT_EQ(children[i], int32_t(2 + i));
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end());
    p.Reset();
    // A reset forgets the index with the nodes.
    p.BeginFrame();
    p.Push(kProfileSection, kSectionHandleStep);
    for (int i = 0; i < kIds; ++i) Scope(kProfileCode, i, 1);
    p.Pop();
    p.EndFrame();
    EXPECT_EQ(p.Nodes().size(), size_t(2 + kIds));
}

// A whole run of a built game with "-profiledump FILE 1" under the fake clock.
RValue* ProfileGame_Step(KXObjectBase*, KXObjectBase*, RValue* result, int, RValue**) {
    return result;
}
CallStackFrame* g_profileHead = nullptr;
CompiledFunctionEntry g_profileFunctions[] = {{"qvl_Object_prof_Step_0", ProfileGame_Step, nullptr}};
void ProfileGame_Fill(LinkDescriptor* d) {
    d->module.callStackHead = &g_profileHead;
    d->module.functions = g_profileFunctions;
    d->module.functionCount = 1;
}

TEST_F(ProfileDump, ARunWritesItsReportIntoTheSaveArea) {
    Timing_SetPlatformForTest(nullptr);
    databuilder::DataFileBuilder data;
    databuilder::HeaderFields header;
    header.debugByte = 0;
    header.displayName = "Profile Game";
    header.gameFileName = "profgame";
    header.roomOrder = {0};
    header.lastInstanceId = 100001;
    databuilder::AddHeader(data, header);
    databuilder::RoomFields room;
    room.name = "only";
    databuilder::AddStepObjectInRoom(data, g_profileFunctions[0].name, "prof", room, 10, 20);
    const std::string game = (dir / "prof.win").string();
    ASSERT_TRUE(data.WriteFile(game));

    setenv("XDG_DATA_HOME", (dir / "save").string().c_str(), 1);
    setenv("RUNNER_FAKE_CLOCK", "1", 1);
    setenv("RUNNER_FRAMES", "90", 1);
    Platform_ResetSavePrePend();
    Console_SetSink([](const tagIConsole*, const char*, void*) {}, nullptr);
    std::vector<std::string> arguments = {"runner", "-game", game, "-profiledump", "report.txt", "1"};
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    Runner_InstallFloors(); // as Runner_InstallAreas does first
    const int status = Runner_Main(int(argv.size()), argv.data(), ProfileGame_Fill);
    Console_SetSink(nullptr, nullptr);
    Shell_ResetHooks();
    Variable_BuiltIn_Free();
    CoreBootstrap_SetVariableCounts(0, 0);
    unsetenv("RUNNER_FAKE_CLOCK");
    unsetenv("RUNNER_FRAMES");
    unsetenv("XDG_DATA_HOME");
    Platform_ResetSavePrePend();
    ASSERT_EQ(status, 0);

    std::string report;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir / "save"))
        if (entry.path().filename() == "report.txt") report = Read(entry.path().string());
    ASSERT_FALSE(report.empty()) << "no report in the save area";
    // The first line names the game's path, which differs per run.
    const size_t firstLine = report.find('\n');
    EXPECT_EQ(report.substr(0, firstLine), game + " (Linux)");
    std::ifstream goldenFile(std::string(RUNNER_GOLDEN_DIR) + "/profile-dump.txt");
    std::stringstream golden;
    golden << goldenFile.rdbuf();
    if (std::getenv("RUNNER_UPDATE_GOLDENS")) {
        std::ofstream(std::string(RUNNER_GOLDEN_DIR) + "/profile-dump.txt") << report.substr(firstLine + 1);
        GTEST_SKIP() << "golden written";
    }
    EXPECT_EQ(report.substr(firstLine + 1), golden.str());
}

} // namespace
