// SIGTERM and SIGINT end the shipped runner the way its window's close does:
// the game end event runs, open files are written back and the status is 0,
// also while a script loops for good; a second signal ends it at once. The
// runner runs as a child process, windowless, on a game built from assembly
// in a folder of the test's own.

#include "Manifest.h"

#include "platform/ProcessSignals.h"
#include "support/ChildProgram.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>


namespace {

namespace fs = std::filesystem;

// Generous bounds for a loaded machine under the sanitizers; a runner that
// ignores the signal fails at the bound instead of hanging the suite.
constexpr auto kStopSignalsStartBound = std::chrono::seconds(90);
constexpr auto kStopSignalsExitBound = std::chrono::seconds(30);

// Where the game's one object loops for good once it has said so.
enum class StopSignalsLoop { None, Create, Step, CalledScript, GameEnd };

const char* const kStopSignalsSpin = "    push.s \"signals: looping\"\n"
                                     "    conv.s.v\n"
                                     "    call.i show_debug_message 1\n"
                                     "    popz.v\n"
                                     "spin:\n"
                                     "    push.v global.spins\n"
                                     "    push.i.e 1\n"
                                     "    conv.i.v\n"
                                     "    add.v.v\n"
                                     "    pop.v.v global.spins\n"
                                     "    b spin\n";

// A script called from the step that loops for good with a string in its
// local and temporaries on its stack, all of which must be released.
const char* const kStopSignalsCallSpinner = "    push.s \"signals: looping\"\n"
                                            "    conv.s.v\n"
                                            "    call.i show_debug_message 1\n"
                                            "    popz.v\n"
                                            "    push.i.e 7\n"
                                            "    conv.i.v\n"
                                            "    call.i spin_forever 1\n"
                                            "    popz.v\n"
                                            "    exit.i\n";
const char* const kStopSignalsSpinner = ".locals 1\n"
                                        "    push.s \"ab\"\n"
                                        "    conv.s.v\n"
                                        "    pop.v.v local.text\n"
                                        "spin:\n"
                                        "    push.v local.text\n"
                                        "    push.s \"c\"\n"
                                        "    conv.s.v\n"
                                        "    add.v.v\n"
                                        "    popz.v\n"
                                        "    b spin\n";

// Create: an ini file left open (shutdown writes it back) and a line once
// the game runs. Game end: a text file of its own, closed, and a line.
std::string StopSignals_CreateCode(bool loops) {
    std::string code = "    push.s \"state.ini\"\n"
                       "    conv.s.v\n"
                       "    call.i ini_open 1\n"
                       "    popz.v\n"
                       "    push.i.e 1\n"
                       "    conv.i.v\n"
                       "    push.s \"started\"\n"
                       "    conv.s.v\n"
                       "    push.s \"run\"\n"
                       "    conv.s.v\n"
                       "    call.i ini_write_real 3\n"
                       "    popz.v\n"
                       "    push.i.e 0\n"
                       "    conv.i.v\n"
                       "    pop.v.v global.spins\n"
                       "    push.s \"signals: running\"\n"
                       "    conv.s.v\n"
                       "    call.i show_debug_message 1\n"
                       "    popz.v\n";
    return code + (loops ? kStopSignalsSpin : "    exit.i\n");
}

std::string StopSignals_GameEndCode(bool loops) {
    std::string code = "    push.s \"goodbye.txt\"\n"
                       "    conv.s.v\n"
                       "    call.i file_text_open_write 1\n"
                       "    pop.v.v global.file\n"
                       "    push.s \"bye\"\n"
                       "    conv.s.v\n"
                       "    push.v global.file\n"
                       "    call.i file_text_write_string 2\n"
                       "    popz.v\n"
                       "    push.v global.file\n"
                       "    call.i file_text_close 1\n"
                       "    popz.v\n"
                       "    push.s \"signals: game end\"\n"
                       "    conv.s.v\n"
                       "    call.i show_debug_message 1\n"
                       "    popz.v\n";
    return code + (loops ? kStopSignalsSpin : "    exit.i\n");
}

std::string StopSignals_ReadFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// One run of the runner in a folder of its own: the game, its save area and
// the child's output.
class StopSignalsRun {
public:
    explicit StopSignalsRun(StopSignalsLoop loop) {
        char pattern[] = "/tmp/stop-signals-XXXXXX";
        if (::mkdtemp(pattern)) m_dir = pattern;
        if (!m_dir.empty()) Build(loop);
    }
    ~StopSignalsRun() {
        if (m_child > 0) {
            ::kill(m_child, SIGKILL);
            ::waitpid(m_child, nullptr, 0);
        }
        if (m_out >= 0) ::close(m_out);
        std::error_code ignored;
        if (!m_dir.empty()) fs::remove_all(m_dir, ignored);
    }
    StopSignalsRun(const StopSignalsRun&) = delete;
    StopSignalsRun& operator=(const StopSignalsRun&) = delete;

    bool Start() {
        if (m_dir.empty()) return false;
        // Everything the child needs is made before the fork.
        std::vector<std::string> env = childprogram::QuietEnvironment(m_dir / "save");
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string program = RUNNER_PROGRAM, gameOption = "-game", game = (m_dir / "data.win").string();
        char* argv[] = {program.data(), gameOption.data(), game.data(), nullptr};

        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return false;
        std::fflush(nullptr);
        m_child = ::fork();
        if (m_child == 0) {
            ::dup2(fds[1], 1);
            ::dup2(fds[1], 2);
            ::execve(argv[0], argv, envp.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        m_out = fds[0];
        return m_child > 0;
    }

    // Reads the child's output until it holds text or the bound passes.
    bool WaitFor(const std::string& text, std::chrono::seconds bound = kStopSignalsStartBound) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (m_output.find(text) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                    std::chrono::steady_clock::now());
            if (left.count() <= 0 || !ReadSome(int(left.count()))) return false;
        }
        return true;
    }

    void Send(int signal) const { ::kill(m_child, signal); }

    // The child's wait status, or -1 when it was still running at the bound
    // (it is then killed).
    int WaitForExit() {
        const auto deadline = std::chrono::steady_clock::now() + kStopSignalsExitBound;
        for (;;) {
            int status = 0;
            const pid_t done = ::waitpid(m_child, &status, WNOHANG);
            if (done == m_child) {
                m_child = -1;
                while (ReadSome(0)) {
                }
                return status;
            }
            if (std::chrono::steady_clock::now() >= deadline) return -1;
            ReadSome(20);
        }
    }

    const std::string& Output() const { return m_output; }
    fs::path SaveArea() const { return m_dir / "save" / "Signals"; }

private:
    void Build(StopSignalsLoop loop) {
        fs::create_directories(m_dir / "code");
        std::ofstream(m_dir / "code" / "create.asm") << StopSignals_CreateCode(loop == StopSignalsLoop::Create);
        std::ofstream(m_dir / "code" / "step.asm")
            << (loop == StopSignalsLoop::Step           ? kStopSignalsSpin
                : loop == StopSignalsLoop::CalledScript ? kStopSignalsCallSpinner
                                                        : "    exit.i\n");
        std::ofstream(m_dir / "code" / "spinner.asm") << kStopSignalsSpinner;
        std::ofstream(m_dir / "code" / "gameend.asm") << StopSignals_GameEndCode(loop == StopSignalsLoop::GameEnd);
        const std::string manifest = R"({"chunks": [
            {"id": "GEN8", "bytecodeVersion": 17, "gameFileName": "signals", "configName": "Default",
             "projectName": "Signals", "displayName": "Signals", "majorVersion": 2, "windowWidth": 64,
             "windowHeight": 64, "roomOrder": [0], "gameSpeed": 30},
            {"id": "OPTN", "layout": "new", "flags": 0, "constants": []},
            {"id": "SCPT", "scripts": [{"name": "spin_forever", "code": 3}]},
            {"id": "CODE", "layout": "new", "entries": [
                {"name": "qvl_Object_obj_watch_Create_0", "assembly": "code/create.asm"},
                {"name": "qvl_Object_obj_watch_Step_0", "assembly": "code/step.asm"},
                {"name": "qvl_Object_obj_watch_Other_3", "assembly": "code/gameend.asm"},
                {"name": "qvl_Script_spin_forever", "assembly": "code/spinner.asm"}]},
            {"id": "VARI", "layout": "new", "globals": 0, "instances": 0, "locals": 0, "variables": []},
            {"id": "FUNC", "layout": "new", "functions": [{"name": "spin_forever"}],
             "locals": [{"code": "qvl_Script_spin_forever", "names": ["text"]}]},
            {"id": "OBJT", "objects": [{"name": "obj_watch", "events": [
                {"type": 0, "subtype": 0, "code": 0}, {"type": 3, "subtype": 0, "code": 1},
                {"type": 7, "subtype": 3, "code": 2}]}]},
            {"id": "ROOM", "rooms": [{"name": "rm_only", "speed": 30, "width": 64, "height": 64,
                "instances": [{"x": 0, "y": 0, "object": 0, "id": 100001}],
                "layers": [{"name": "Instances", "id": 1, "type": 2, "depth": 0, "instances": [100001]}]}]},
            {"id": "STRG"}]})";
        databuilder::DataFileBuilder file;
        databuild::AddManifestText(file, manifest, m_dir.string() + "/");
        file.WriteFile((m_dir / "data.win").string());
    }

    bool ReadSome(int timeoutMs) {
        pollfd p{m_out, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) return timeoutMs > 0 && errno == EINTR;
        char buffer[4096];
        const ssize_t n = ::read(m_out, buffer, sizeof buffer);
        if (n <= 0) return false;
        m_output.append(buffer, size_t(n));
        return true;
    }

    fs::path m_dir;
    pid_t m_child = -1;
    int m_out = -1;
    std::string m_output;
};

struct StopSignalsCase {
    const char* name;
    StopSignalsLoop loop;
    int signal;
    // The line after which the signal is sent.
    const char* ready;
};

TEST(StopSignals, EndTheGameAsAWindowCloseDoesWithStatusZero) {
    const StopSignalsCase cases[] = {
        {"running game, SIGTERM", StopSignalsLoop::None, SIGTERM, "Entering main loop."},
        {"running game, SIGINT", StopSignalsLoop::None, SIGINT, "Entering main loop."},
        {"step event looping for good, SIGTERM", StopSignalsLoop::Step, SIGTERM, "signals: looping"},
        {"script called from the step looping for good, SIGTERM", StopSignalsLoop::CalledScript, SIGTERM,
         "signals: looping"},
        {"first room's create event looping for good, SIGINT", StopSignalsLoop::Create, SIGINT,
         "signals: looping"},
    };
    for (const StopSignalsCase& c : cases) {
        SCOPED_TRACE(c.name);
        StopSignalsRun run(c.loop);
        ASSERT_TRUE(run.Start());
        ASSERT_TRUE(run.WaitFor(c.ready)) << run.Output();
        run.Send(c.signal);
        const int status = run.WaitForExit();
        ASSERT_NE(status, -1) << "still running after the signal\n" << run.Output();
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << run.Output();
        EXPECT_EQ(WEXITSTATUS(status), 0) << run.Output();
        // The game end event ran, and the ini file the game left open was
        // written back at shutdown.
        EXPECT_NE(run.Output().find("signals: game end"), std::string::npos) << run.Output();
        EXPECT_EQ(StopSignals_ReadFile(run.SaveArea() / "goodbye.txt"), "bye") << run.Output();
        EXPECT_NE(StopSignals_ReadFile(run.SaveArea() / "state.ini").find("started"), std::string::npos);
        EXPECT_EQ(run.Output().find("ERROR"), std::string::npos) << run.Output();
        if (c.loop != StopSignalsLoop::None) {
            EXPECT_NE(run.Output().find("A script still running was stopped"), std::string::npos) << run.Output();
        }
    }
}

TEST(StopSignals, ASecondSignalEndsTheProcessAtOnce) {
    // The first request ends the game; its game end event then loops for
    // good, which only the second ends.
    StopSignalsRun run(StopSignalsLoop::GameEnd);
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitFor("Entering main loop.")) << run.Output();
    run.Send(SIGTERM);
    ASSERT_TRUE(run.WaitFor("signals: looping", kStopSignalsExitBound)) << run.Output();
    run.Send(SIGINT);
    const int status = run.WaitForExit();
    ASSERT_NE(status, -1) << "still running after the second signal\n" << run.Output();
    ASSERT_TRUE(WIFSIGNALED(status)) << "exited with status " << WEXITSTATUS(status) << "\n" << run.Output();
    EXPECT_EQ(WTERMSIG(status), SIGINT);
}

// The handler on its own, in a child process of the test's: the first
// signal is only counted, the second ends the process by its own default.
TEST(StopSignals, TheHandlerCountsTheFirstAndLetsTheSecondEndTheProcess) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        platform::InstallStopSignalHandlers();
        std::raise(SIGTERM);
        if (platform::StopSignalsReceived() != 1 || platform::FirstStopSignal() != SIGTERM) ::_exit(2);
        std::raise(SIGINT);
        ::_exit(3); // the second signal must have ended the process
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exited with status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGINT);
}

TEST(StopSignals, RemovingTheHandlersGivesBackTheEarlierHandling) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        std::signal(SIGTERM, SIG_IGN);
        platform::InstallStopSignalHandlers();
        platform::RemoveStopSignalHandlers();
        std::raise(SIGTERM); // ignored again
        ::_exit(platform::StopSignalsReceived() == 0 ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
