// Bytecode as a game's data file runs it: small assembly programs, built by
// the databuild tool at test time and run by the shipped runner with
// RUNNER_BYTECODE=1, print what the language says they print. Names and ids
// go through the builder and the loader as in any game, not through a test
// harness of the interpreter. A fatal error ends the game in an orderly way,
// also under the sanitizers.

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

namespace {

namespace gfs = std::filesystem;

using childprogram::ReadText;

// A program file: the create event of obj_main first, then the scripts,
// each after a line ";; script <name>", and obj_main's step event after a
// line ";; step".
struct GameProgram {
    std::string main, step;
    std::vector<std::pair<std::string, std::string>> scripts;
};

GameProgram ReadGameProgram(const gfs::path& path) {
    GameProgram p;
    std::istringstream in(ReadText(path));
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

class BytecodeGame : public ::testing::Test {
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
    // 100006, whose create and step events are the program) with at least
    // the given number of globals and the header's information flags, and
    // runs it.
    Run BuildAndRun(const std::string& name, int globals = 0, uint32_t infoFlags = 0) {
        return RunGame(Build(name, globals, infoFlags));
    }

    // The data file <name>.win, built from the program <name>.asm.
    gfs::path Build(const std::string& name, int globals = 0, uint32_t infoFlags = 0) {
        const GameProgram p = ReadGameProgram(gfs::path(RUNNER_VM_GAMES) / (name + ".asm"));
        const std::string prefix = name + "_";
        std::ofstream(dir / (prefix + "main.asm")) << p.main;
        std::string scripts,
            entries = R"({"name": "qvl_Object_obj_main_Create_0", "assembly": ")" + prefix + R"(main.asm"})";
        for (size_t i = 0; i < p.scripts.size(); ++i) {
            const std::string& script = p.scripts[i].first;
            std::ofstream(dir / (prefix + script + ".asm")) << p.scripts[i].second;
            scripts += std::string(i ? ", " : "") + R"({"name": ")" + script + R"(", "code": )" +
                       std::to_string(i + 1) + "}";
            entries +=
                R"(, {"name": "qvl_Script_)" + script + R"(", "assembly": ")" + prefix + script + R"(.asm"})";
        }
        std::string events = R"({"type": 0, "subtype": 0, "code": 0})";
        if (!p.step.empty()) {
            std::ofstream(dir / (prefix + "step.asm")) << p.step;
            entries += R"(, {"name": "qvl_Object_obj_main_Step_0", "assembly": ")" + prefix + R"(step.asm"})";
            events += R"(, {"type": 3, "subtype": 0, "code": )" + std::to_string(p.scripts.size() + 1) + "}";
        }
        const gfs::path manifest = dir / (name + ".json");
        std::ofstream(manifest) << R"({"chunks": [
  {"id": "GEN8", "bytecodeVersion": 17, "debugByte": 0, "gameFileName": "bcgame", "configName": "Default",
   "projectName": "BytecodeGame", "displayName": "Bytecode Game", "majorVersion": 2, "windowWidth": 64,
   "windowHeight": 64, "infoFlags": )"
                                << infoFlags << R"(, "gameId": 9, "roomOrder": [0], "gameSpeed": 30},
  {"id": "SCPT", "scripts": [)" << scripts
                                << R"(]},
  {"id": "CODE", "layout": "new", "entries": [)"
                                << entries << R"(]},
  {"id": "VARI", "layout": "new", "globals": )"
                                << globals << R"(, "instances": 0, "locals": 0, "variables": []},
  {"id": "FUNC", "layout": "new", "functions": []},
  {"id": "OBJT", "objects": [{"name": "obj_main", "events": [)"
                                << events << R"(]},
                             {"name": "obj_three"}, {"name": "obj_two"}]},
  {"id": "ROOM", "rooms": [{"name": "rm_only", "width": 64, "height": 64, "instances": [
     {"x": 0, "y": 0, "object": 1, "id": 100001}, {"x": 0, "y": 0, "object": 1, "id": 100002},
     {"x": 0, "y": 0, "object": 1, "id": 100003}, {"x": 0, "y": 0, "object": 2, "id": 100004},
     {"x": 0, "y": 0, "object": 2, "id": 100005}, {"x": 0, "y": 0, "object": 0, "id": 100006}]}]},
  {"id": "STRG"}
]})";
        const gfs::path data = dir / (name + ".win");
        const int built = childprogram::RunToEnd({RUNNER_DATABUILD, manifest.string(), "-o", data.string()},
                                                 Environment(), dir / "databuild.txt");
        EXPECT_TRUE(WIFEXITED(built) && WEXITSTATUS(built) == 0) << ReadText(dir / "databuild.txt");
        return data;
    }

    Run RunGame(const gfs::path& data) {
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

TEST_F(BytecodeGame, ProgramsPrintWhatTheLanguageSays) {
    struct Case {
        const char* program;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        // outer(10, 20) prints argument1, inner(3) + 100, argument0 and
        // returns argument1 by the built-in's id; the called script's
        // argument0 and argument_count, then the create event's count again.
        {"arguments", {"20", "103", "10", "20", "seven", "1", "0"}},
        // g[2][5], h[2][5], l[2][5], k[1][2] after setowner, g[1][2][3].
        {"nested_arrays", {"7", "8", "9", "10", "11"}},
        // Three go from the last found to the first; two in the order found.
        {"with", {"100003", "100002", "100001", "100004", "100005"}},
        // 10!, the largest int64 plus 1 wrapping, -7 rem 3 truncating.
        {"basics", {"3628800", "-9223372036854775808", "-2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        const Run run = BuildAndRun(c.program);
        ExpectOrderlyEnd(run, false);
        ExpectLines(run, c.lines);
    }
}

TEST_F(BytecodeGame, ArrayLiteralsAndNewTakeAnyNumberOfArguments) {
    const Run run = BuildAndRun("literals");
    // [10, 20, 30][0] and [2]; then new(5, 1, 2) reaches the built-in,
    // which throws for a constructor that is no object.
    ExpectLines(run, {"10", "30"});
    EXPECT_NE(run.output.find("Unable to find a handler for exception"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("refused"), std::string::npos) << run.output;
    ExpectOrderlyEnd(run, true);
}

TEST_F(BytecodeGame, FatalErrorsEndTheGameInAnOrderlyWay) {
    struct Case {
        const char* program;
        std::vector<std::string> messages;
    };
    const std::vector<Case> cases = {
        {"refused", {"bytecode of qvl_Object_obj_main_Create_0 refused at byte", "with 2 arguments, not 1"}},
        {"run_error", {"before", "never_set"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        const Run run = BuildAndRun(c.program);
        for (const std::string& m : c.messages)
            EXPECT_NE(run.output.find(m), std::string::npos) << m << "\n" << run.output;
        ExpectOrderlyEnd(run, true);
    }
}

TEST_F(BytecodeGame, TheBuiltinsObjectHoldsTheConstantsButGlobal) {
    // The script object library is built for games with the header flag 0x8000.
    const Run run = BuildAndRun("qv_constants", 0, 0x8000);
    ExpectOrderlyEnd(run, false);
    // c_white, pi, global, a built-in function; then c_white's value.
    ExpectLines(run, {"1", "1", "0", "1", "16777215"});
}

TEST_F(BytecodeGame, SavedStructAndPointerLoadAsStructAndPointer) {
    const Run run = BuildAndRun("saved_values");
    ExpectOrderlyEnd(run, false);
    // A step after the load: typeof the struct and the pointer, then the
    // real (two decimals); the struct's text and names follow, read without
    // harm.
    ExpectLines(run, {"struct", "ptr", "2.50"});
}

TEST_F(BytecodeGame, ASaveOfAnotherGlobalCountIsTheGamesRuntimeError) {
    const Run saved = RunGame(Build("save_three_globals", 3));
    ExpectOrderlyEnd(saved, false);
    ExpectLines(saved, {"saved"});
    const Run loaded = RunGame(Build("load_into_four_globals", 4));
    EXPECT_NE(loaded.output.find("Save game format has changed"), std::string::npos) << loaded.output;
    ExpectOrderlyEnd(loaded, true);
}

} // namespace
