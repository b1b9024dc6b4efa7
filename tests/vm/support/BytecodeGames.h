#pragma once
// Bytecode games built and run as a player's would be: an assembly program
// becomes the create event of a one-room game made by the databuild tool,
// and the shipped runner runs it with RUNNER_BYTECODE=1.

#include "support/ChildProgram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace bytecodegames {

namespace gfs = std::filesystem;

using childprogram::ReadText;

// A program file: the create event of obj_main first, then the scripts,
// each after a line ";; script <name>".
struct GameProgram {
    std::string main;
    std::vector<std::pair<std::string, std::string>> scripts;
};

inline GameProgram ReadGameProgram(const gfs::path& path) {
    GameProgram p;
    std::istringstream in(ReadText(path));
    std::string line;
    std::string* into = &p.main;
    while (std::getline(in, line)) {
        if (line.rfind(";; script ", 0) == 0) {
            p.scripts.emplace_back(line.substr(10), "");
            into = &p.scripts.back().second;
            continue;
        }
        *into += line + "\n";
    }
    return p;
}

class GameFixture : public ::testing::Test {
protected:
    void SetUp() override {
        dir = gfs::temp_directory_path() /
              ("bytecode-game-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
               "-" + std::to_string(::getpid()));
        gfs::remove_all(dir);
        gfs::create_directories(dir);
    }
    void TearDown() override { gfs::remove_all(dir); }

    struct Run {
        int status = -1;
        std::string output;
        std::vector<std::string> lines;
    };

    // Builds the program into a one-room game (three instances of obj_three,
    // ids 100001-100003, two of obj_two, 100004-100005, then obj_main,
    // 100006, whose create event is the program) and runs it.
    Run BuildAndRun(const std::string& name) {
        const GameProgram p = ReadGameProgram(gfs::path(RUNNER_VM_GAMES) / (name + ".asm"));
        std::ofstream(dir / "main.asm") << p.main;
        std::string scripts, entries = R"({"name": "qvl_Object_obj_main_Create_0", "assembly": "main.asm"})";
        for (size_t i = 0; i < p.scripts.size(); ++i) {
            const std::string& script = p.scripts[i].first;
            std::ofstream(dir / (script + ".asm")) << p.scripts[i].second;
            scripts += std::string(i ? ", " : "") + R"({"name": ")" + script + R"(", "code": )" +
                       std::to_string(i + 1) + "}";
            entries += R"(, {"name": "qvl_Script_)" + script + R"(", "assembly": ")" + script + R"(.asm"})";
        }
        std::ofstream(dir / "game.json") << R"({"chunks": [
  {"id": "GEN8", "bytecodeVersion": 17, "debugByte": 0, "gameFileName": "bcgame", "configName": "Default",
   "projectName": "BytecodeGame", "displayName": "Bytecode Game", "majorVersion": 2, "windowWidth": 64,
   "windowHeight": 64, "infoFlags": 0, "gameId": 9, "roomOrder": [0], "gameSpeed": 30},
  {"id": "SCPT", "scripts": [)" << scripts
                                           << R"(]},
  {"id": "CODE", "layout": "new", "entries": [)" << entries
                                           << R"(]},
  {"id": "VARI", "layout": "new", "globals": 0, "instances": 0, "locals": 0, "variables": []},
  {"id": "FUNC", "layout": "new", "functions": []},
  {"id": "OBJT", "objects": [{"name": "obj_main", "events": [{"type": 0, "subtype": 0, "code": 0}]},
                             {"name": "obj_three"}, {"name": "obj_two"}]},
  {"id": "ROOM", "rooms": [{"name": "rm_only", "width": 64, "height": 64, "instances": [
     {"x": 0, "y": 0, "object": 1, "id": 100001}, {"x": 0, "y": 0, "object": 1, "id": 100002},
     {"x": 0, "y": 0, "object": 1, "id": 100003}, {"x": 0, "y": 0, "object": 2, "id": 100004},
     {"x": 0, "y": 0, "object": 2, "id": 100005}, {"x": 0, "y": 0, "object": 0, "id": 100006}]}]},
  {"id": "STRG"}
]})";
        const gfs::path data = dir / "data.win";
        const int built = childprogram::RunToEnd({RUNNER_DATABUILD, (dir / "game.json").string(), "-o", data.string()},
                                   Environment(), dir / "databuild.txt");
        EXPECT_TRUE(WIFEXITED(built) && WEXITSTATUS(built) == 0) << ReadText(dir / "databuild.txt");

        Run run;
        run.status = childprogram::RunToEnd({RUNNER_PROGRAM, "-game", data.string()}, Environment(), dir / "runner.txt");
        run.output = ReadText(dir / "runner.txt");
        std::istringstream in(run.output);
        for (std::string line; std::getline(in, line);)
            run.lines.push_back(line);
        return run;
    }

    // No display, no devices, a save area of the run's own, bytecode even
    // where compiled code is linked, and two frames at most.
    std::vector<std::string> Environment() const {
        return childprogram::QuietEnvironment(dir / "save", {"RUNNER_BYTECODE=1", "RUNNER_FRAMES=2"});
    }

    // The expected lines, one after the other, somewhere in the output.
    static void ExpectLines(const Run& run, const std::vector<std::string>& expected) {
        auto first = std::find(run.lines.begin(), run.lines.end(), expected.front());
        ASSERT_NE(first, run.lines.end()) << run.output;
        ASSERT_GE(size_t(run.lines.end() - first), expected.size()) << run.output;
        EXPECT_EQ(std::vector<std::string>(first, first + long(expected.size())), expected) << run.output;
    }

    // Ended by itself, without a sanitizer's report.
    static void ExpectOrderlyEnd(const Run& run, bool failed) {
        ASSERT_TRUE(WIFEXITED(run.status)) << "ended by signal " << WTERMSIG(run.status) << "\n" << run.output;
        EXPECT_EQ(WEXITSTATUS(run.status) != 0, failed) << run.output;
        EXPECT_EQ(run.output.find("AddressSanitizer"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("runtime error:"), std::string::npos) << run.output;
    }

    gfs::path dir;
};

} // namespace bytecodegames
