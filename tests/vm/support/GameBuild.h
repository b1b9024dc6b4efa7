// Assembly programs made into one-room games by the databuild tool and run
// by the shipped runner with RUNNER_BYTECODE=1, as a game's data file runs.
// A program file holds the create event of obj_main first, then the
// scripts, each after a line ";; script <name>" (script ids in that order),
// and obj_main's step event after a line ";; step".
#pragma once

#include "support/ChildProgram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace vmgame {

namespace gfs = std::filesystem;

struct Program {
    std::string main, step;
    std::vector<std::pair<std::string, std::string>> scripts;
};

inline Program ReadProgram(const gfs::path& path) {
    Program p;
    std::istringstream in(childprogram::ReadText(path));
    std::string line;
    std::string* into = &p.main;
    while (std::getline(in, line)) {
        if (line == ";; step") {
            into = &p.step;
            continue;
        }
        if (line.rfind(";; script ", 0) == 0) {
            p.scripts.emplace_back(line.substr(10), "");
            into = &p.scripts.back().second;
            continue;
        }
        *into += line + "\n";
    }
    return p;
}

struct Run {
    int status = -1;
    std::string output;
    std::vector<std::string> lines;
};

// What a run may add: options after "-game <file>", environment entries,
// and the header's info flags.
struct RunOptions {
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    uint32_t infoFlags = 0;
    // The game's global variable count.
    int globals = 0;
    // Words in place of the create event's assembly, when given.
    std::vector<uint32_t> mainWords;
};

// A temporary directory of the test's own, removed afterwards.
class GameDirectory {
public:
    GameDirectory() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_dir = gfs::temp_directory_path() /
                ("vm-game-" + std::string(info->test_suite_name()) + "-" + info->name() + "-" +
                 std::to_string(::getpid()));
        gfs::remove_all(m_dir);
        gfs::create_directories(m_dir);
    }
    ~GameDirectory() { gfs::remove_all(m_dir); }
    GameDirectory(const GameDirectory&) = delete;
    GameDirectory& operator=(const GameDirectory&) = delete;
    const gfs::path& Path() const { return m_dir; }

private:
    gfs::path m_dir;
};

// No display, no devices, a save area of the run's own, bytecode even
// where compiled code is linked, and two frames at most.
inline std::vector<std::string> Environment(const gfs::path& dir, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> env = {"RUNNER_BYTECODE=1", "RUNNER_FRAMES=2"};
    env.insert(env.end(), extra.begin(), extra.end());
    return childprogram::QuietEnvironment(dir / "save", env);
}

// Builds the program into a one-room game (three instances of obj_three,
// ids 100001-100003, two of obj_two, 100004-100005, then obj_main, 100006,
// whose create and step events are the program) and runs it. Runs in one
// directory share the save area.
inline Run BuildAndRun(const gfs::path& dir, const gfs::path& programFile, const RunOptions& options = {}) {
    const Program p = ReadProgram(programFile);
    std::ofstream(dir / "main.asm") << p.main;
    std::string entries = R"({"name": "qvl_Object_obj_main_Create_0", "assembly": "main.asm"})";
    if (!options.mainWords.empty()) {
        entries = R"({"name": "qvl_Object_obj_main_Create_0", "bytecode": [)";
        for (size_t i = 0; i < options.mainWords.size(); ++i)
            entries += (i ? ", " : "") + std::to_string(options.mainWords[i]);
        entries += "]}";
    }
    std::string scripts;
    for (size_t i = 0; i < p.scripts.size(); ++i) {
        const std::string& script = p.scripts[i].first;
        std::ofstream(dir / (script + ".asm")) << p.scripts[i].second;
        scripts += std::string(i ? ", " : "") + R"({"name": ")" + script + R"(", "code": )" + std::to_string(i + 1) +
                   "}";
        entries += R"(, {"name": "qvl_Script_)" + script + R"(", "assembly": ")" + script + R"(.asm"})";
    }
    std::string events = R"({"type": 0, "subtype": 0, "code": 0})";
    if (!p.step.empty()) {
        std::ofstream(dir / "step.asm") << p.step;
        entries += R"(, {"name": "qvl_Object_obj_main_Step_0", "assembly": "step.asm"})";
        events += R"(, {"type": 3, "subtype": 0, "code": )" + std::to_string(p.scripts.size() + 1) + "}";
    }
    std::ofstream(dir / "game.json") << R"({"chunks": [
  {"id": "GEN8", "bytecodeVersion": 17, "debugByte": 0, "gameFileName": "bcgame", "configName": "Default",
   "projectName": "BytecodeGame", "displayName": "Bytecode Game", "majorVersion": 2, "windowWidth": 64,
   "windowHeight": 64, "infoFlags": )" << options.infoFlags
                                     << R"(, "gameId": 9, "roomOrder": [0], "gameSpeed": 30},
  {"id": "SCPT", "scripts": [)" << scripts
                                     << R"(]},
  {"id": "CODE", "layout": "new", "entries": [)" << entries
                                     << R"(]},
  {"id": "VARI", "layout": "new", "globals": )" << options.globals
                                     << R"(, "instances": 0, "locals": 0, "variables": []},
  {"id": "FUNC", "layout": "new", "functions": []},
  {"id": "OBJT", "objects": [{"name": "obj_main", "events": [)" << events
                                     << R"(]},
                             {"name": "obj_three"}, {"name": "obj_two"}]},
  {"id": "ROOM", "rooms": [{"name": "rm_only", "width": 64, "height": 64, "instances": [
     {"x": 0, "y": 0, "object": 1, "id": 100001}, {"x": 0, "y": 0, "object": 1, "id": 100002},
     {"x": 0, "y": 0, "object": 1, "id": 100003}, {"x": 0, "y": 0, "object": 2, "id": 100004},
     {"x": 0, "y": 0, "object": 2, "id": 100005}, {"x": 0, "y": 0, "object": 0, "id": 100006}]}]},
  {"id": "STRG"}
]})";
    const gfs::path data = dir / "data.win";
    const int built = childprogram::RunToEnd({RUNNER_DATABUILD, (dir / "game.json").string(), "-o", data.string()},
                                             Environment(dir), dir / "databuild.txt");
    EXPECT_TRUE(WIFEXITED(built) && WEXITSTATUS(built) == 0) << childprogram::ReadText(dir / "databuild.txt");

    std::vector<std::string> argv = {RUNNER_PROGRAM, "-game", data.string()};
    argv.insert(argv.end(), options.arguments.begin(), options.arguments.end());
    Run run;
    run.status = childprogram::RunToEnd(argv, Environment(dir, options.environment), dir / "runner.txt");
    run.output = childprogram::ReadText(dir / "runner.txt");
    std::istringstream in(run.output);
    for (std::string line; std::getline(in, line);)
        run.lines.push_back(line);
    return run;
}

// The expected lines, one after the other, somewhere in the output.
inline void ExpectLines(const Run& run, const std::vector<std::string>& expected) {
    auto first = std::find(run.lines.begin(), run.lines.end(), expected.front());
    ASSERT_NE(first, run.lines.end()) << run.output;
    ASSERT_GE(size_t(run.lines.end() - first), expected.size()) << run.output;
    EXPECT_EQ(std::vector<std::string>(first, first + long(expected.size())), expected) << run.output;
}

// Ended by itself, without a sanitizer's report.
inline void ExpectOrderlyEnd(const Run& run, bool failed) {
    ASSERT_TRUE(WIFEXITED(run.status)) << "ended by signal " << WTERMSIG(run.status) << "\n" << run.output;
    EXPECT_EQ(WEXITSTATUS(run.status) != 0, failed) << run.output;
    EXPECT_EQ(run.output.find("AddressSanitizer"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("runtime error:"), std::string::npos) << run.output;
}

// A test of one program file of RUNNER_VM_GAMES after another, in a
// directory of the test's own.
class GameFixture : public ::testing::Test {
protected:
    using Run = vmgame::Run;

    Run BuildAndRun(const std::string& name, const RunOptions& options = {}) {
        return vmgame::BuildAndRun(dir.Path(), gfs::path(RUNNER_VM_GAMES) / (name + ".asm"), options);
    }
    static void ExpectLines(const Run& run, const std::vector<std::string>& expected) {
        vmgame::ExpectLines(run, expected);
    }
    static void ExpectOrderlyEnd(const Run& run, bool failed) { vmgame::ExpectOrderlyEnd(run, failed); }

    GameDirectory dir;
};

} // namespace vmgame
