// The shipped runner program on a data file made by the databuild tool,
// with its debugger server on a port the kernel picks: a client connects,
// asks for the profiler with the status request, watches frames run, lets
// the rest of the frames run unpaced and sees the game end by itself.

#include "DebuggerRunnerSupport.h"
#include "DebuggerStatusTestSupport.h"
#include "support/AssemblyGame.h"
#include "support/ChildProgram.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using debugstatus::Bytes;

using childprogram::Child;
using childprogram::ReadText;
using debugrunner::RunnerIde;

class DebuggerRunner : public ::testing::Test {
protected:
    // The data file of a one-room game, made by the databuild tool.
    std::string Build(int debugByte, int majorVersion) {
        return assemblygame::Build(dir, R"({"chunks": [
  {"id": "GEN8", "bytecodeVersion": 17, "debugByte": )" + std::to_string(debugByte) +
                                               R"(, "gameFileName": "dbgrun", "configName": "Default",
   "projectName": "DebuggerRun", "displayName": "Debugger Run", "majorVersion": )" +
                                               std::to_string(majorVersion) +
                                               R"(, "windowWidth": 64, "windowHeight": 64,
   "infoFlags": 0, "gameId": 9, "roomOrder": [0], "gameSpeed": 30},
  {"id": "ROOM", "rooms": [{"name": "rm_only", "width": 64, "height": 64}]},
  {"id": "STRG"}
]})");
    }

    // The test's environment without a display, with the run's own save
    // area, the debugger on a free port, a frame limit and no devices.
    std::vector<std::string> Environment() const {
        return childprogram::QuietEnvironment(dir / "save",
                                              {"RUNNER_DEBUGGER=0", "RUNNER_FRAMES=" + std::to_string(kFrames)});
    }

    // What the program printed once the text is there, or empty when it
    // ended first.
    std::string AwaitOutput(Child& program, const std::string& text) {
        for (;;) {
            const std::string out = ReadText(dir / "runner.txt");
            const size_t at = out.find(text);
            if (at != std::string::npos && out.find('\n', at) != std::string::npos) return out;
            if (program.Ended()) return {};
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // The port and token the started program listens with, once it has
    // written them.
    void AwaitListening(Child& program, debugrunner::Listening* listening) {
        ASSERT_TRUE(program.Started());
        const std::string started = AwaitOutput(program, "Debugger token written to ");
        ASSERT_FALSE(started.empty()) << ReadText(dir / "runner.txt");
        *listening = debugrunner::ListeningIn(started);
        ASSERT_GT(listening->port, 0) << started;
        ASSERT_EQ(listening->token.size(), kDebugTokenSize);
    }

    // Long enough at the game's 30 frames a second for the client to come
    // in; the client then turns pacing off and the rest run at once.
    static constexpr int kFrames = 900;

private:
    assemblygame::GameDirectory m_dir{"debugger-runner", false};

protected:
    std::filesystem::path dir = m_dir.Path();
};

TEST_F(DebuggerRunner, TheProfilerSwitchLeavesTheGameRunningToItsEnd) {
    struct Case {
        const char* name;
        int debugByte;
        int majorVersion;
        bool profiled;
    } cases[] = {
        {"header keeps the profiler off", 1, 2, false},
        {"profiler started, old format with samples", 0, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string data = Build(c.debugByte, c.majorVersion);
        Child program({RUNNER_PROGRAM, "-game", data}, Environment(), (dir / "runner.txt").string());
        debugrunner::Listening listening;
        ASSERT_NO_FATAL_FAILURE(AwaitListening(program, &listening));

        RunnerIde ide(listening.port);
        ASSERT_TRUE(ide.Attach(listening.token));

        // The profiler asked for, then status read until frames have run
        // with it asked for; the program serves one request a frame.
        const bool newFormat = c.majorVersion > 1;
        int framesSeen = 0;
        std::string console;
        int32_t profiled = 0;
        bool samples = false;
        for (int request = 0; request < 400 && framesSeen < 20 && profiled < 20; ++request) {
            ASSERT_TRUE(ide.Send(debugstatus::Request(1, {uint32_t(request), debugstatus::kProfilerOn})));
            const Bytes reply = ide.ReceiveReply();
            ASSERT_FALSE(ide.closed) << "the program ended while profiling: " << ReadText(dir / "runner.txt");
            const debugstatus::Status status = debugstatus::ParseStatus(reply, newFormat);
            ASSERT_TRUE(status.whole);
            framesSeen += int(status.frameRates);
            console += status.console;
            profiled += status.profiledFrames;
            samples = samples || status.samples;
        }
        if (c.profiled) {
            EXPECT_GE(profiled, 20);
            EXPECT_TRUE(samples) << "an old-format game streams the frames' samples";
        } else {
            EXPECT_GE(framesSeen, 20) << "frames ran after the switch";
            EXPECT_EQ(profiled, 0);
            EXPECT_NE(console.find("Profiler: not started for this game, profiling stays off\n"), std::string::npos)
                << console;
        }

        // The rest of the frames unpaced; the connection stays until the
        // program closes it at its end.
        ASSERT_TRUE(ide.Send(debugstatus::Request(1, {0, debugstatus::kProfilerOn | debugstatus::kPacingOff})));
        EXPECT_TRUE(ide.WaitForClose());
        const int status = program.Wait();
        const std::string output = ReadText(dir / "runner.txt");
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << "\n"
                                       << output;
        EXPECT_EQ(WEXITSTATUS(status), 0) << output;
    }
}

// A breakpoint list as long as a packet can carry (1,048,572 entries, none
// at an instruction of the game) must neither hold the game's step for long
// nor write a console line per entry: the program answers the next status
// request soon after, and says little about the refusals.
TEST_F(DebuggerRunner, ABreakpointFloodIsBoundedInTimeAndConsoleLines) {
    const std::string data = Build(1, 2);
    Child program({RUNNER_PROGRAM, "-game", data}, Environment(), (dir / "runner.txt").string());
    debugrunner::Listening listening;
    ASSERT_NO_FATAL_FAILURE(AwaitListening(program, &listening));
    RunnerIde ide(listening.port);
    ASSERT_TRUE(ide.Attach(listening.token));
    ASSERT_TRUE(ide.Send(debugstatus::Request(1, {1, 0})));
    ASSERT_TRUE(debugstatus::ParseStatus(ide.ReceiveReply(), true).whole);

    // Each entry: an address no code lies at, the set flag, no condition.
    constexpr uint32_t kEntries = 1048572;
    Bytes entries;
    entries.reserve(4 + size_t(kEntries) * 16);
    debugstatus::Put(entries, kEntries);
    for (uint32_t i = 0; i < kEntries; ++i) {
        const uint64_t address = 0x1000 + uint64_t(i) * 4;
        debugstatus::Put(entries, uint32_t(address));
        debugstatus::Put(entries, uint32_t(address >> 32));
        debugstatus::Put(entries, 1);
        debugstatus::Put(entries, 0);
    }
    // What the paced game itself costs a second of the wall clock, measured
    // just before on the same machine, so that a busy machine stretching
    // the wait below is not taken for work on the list.
    const double idleFrom = program.CpuSecondsSoFar();
    const auto idleStart = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double idleRate = (program.CpuSecondsSoFar() - idleFrom) /
                            std::chrono::duration<double>(std::chrono::steady_clock::now() - idleStart).count();
    ASSERT_GE(idleFrom, 0);

    const auto sent = std::chrono::steady_clock::now();
    const double cpuBefore = program.CpuSecondsSoFar();
    ASSERT_TRUE(ide.Send(debugstatus::Request(9, {}, entries)));
    ASSERT_TRUE(ide.Send(debugstatus::Request(1, {2, 0})));
    const debugstatus::Status status = debugstatus::ParseStatus(ide.ReceiveReply(), true);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    const double cpu = program.CpuSecondsSoFar() - cpuBefore;
    ASSERT_TRUE(status.whole);
    EXPECT_EQ(status.echo, 2u);
    // Under the sanitizers; the list took seconds when each entry was acted
    // on. Counted in the runner's processor time beyond what its paced
    // frames take, not in the wall clock, which a busy machine stretches.
    const double work = cpu - idleRate * seconds;
    EXPECT_LT(work, 1.0);
    std::printf("the flood's status reply came %.3f s after it was sent; the runner's processor time: %.3f s, "
                "%.3f s beyond its frames (%.3f s a second)\n",
                seconds, cpu, work, idleRate);

    ASSERT_TRUE(ide.Send(debugstatus::Request(1, {3, debugstatus::kPacingOff})));
    EXPECT_TRUE(ide.WaitForClose());
    const int ended = program.Wait();
    const std::string output = ReadText(dir / "runner.txt");
    ASSERT_TRUE(WIFEXITED(ended)) << output.substr(0, 4000);
    EXPECT_EQ(WEXITSTATUS(ended), 0) << output.substr(0, 4000);
    size_t lines = 0;
    for (size_t at = output.find("Debugger: "); at != std::string::npos; at = output.find("Debugger: ", at + 1))
        ++lines;
    std::printf("%zu console lines from the debugger\n", lines);
    EXPECT_LE(lines, 12u) << output.substr(0, 4000);
    EXPECT_NE(output.find("Debugger: breakpoint at 0x1000 refused, not an instruction of the game\n"),
              std::string::npos);
    EXPECT_NE(output.find("Debugger: breakpoint list of 1048572, only its first 1024 entries taken\n"),
              std::string::npos);
}

} // namespace
