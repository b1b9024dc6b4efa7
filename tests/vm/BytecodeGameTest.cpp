// Bytecode as a game's data file runs it: small assembly programs, built by
// the databuild tool at test time and run by the shipped runner with
// RUNNER_BYTECODE=1, print what the language says they print. Names and ids
// go through the builder and the loader as in any game, not through a test
// harness of the interpreter. A fatal error ends the game in an orderly way,
// also under the sanitizers.

#include "support/AssemblyGame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class BytecodeGame : public ::testing::Test {
protected:
    using Run = assemblygame::Run;

    Run BuildAndRun(const std::string& name) {
        return assemblygame::BuildAndRun(dir.Path(), std::filesystem::path(RUNNER_VM_GAMES) / (name + ".asm"));
    }
    static void ExpectLines(const Run& run, const std::vector<std::string>& expected) {
        assemblygame::ExpectLines(run, expected);
    }
    static void ExpectOrderlyEnd(const Run& run, bool failed) { assemblygame::ExpectOrderlyEnd(run, failed); }

    assemblygame::GameDirectory dir;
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

} // namespace
