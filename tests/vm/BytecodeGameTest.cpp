// Bytecode as a game's data file runs it: small assembly programs, built by
// the databuild tool at test time and run by the shipped runner with
// RUNNER_BYTECODE=1, print what the language says they print. Names and ids
// go through the builder and the loader as in any game, not through a test
// harness of the interpreter. A fatal error ends the game in an orderly way,
// also under the sanitizers.

#include "support/GameBuild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using BytecodeGame = vmgame::GameFixture;

vmgame::RunOptions WithInfoFlags(uint32_t flags) {
    vmgame::RunOptions options;
    options.infoFlags = flags;
    return options;
}

vmgame::RunOptions WithGlobals(int globals) {
    vmgame::RunOptions options;
    options.globals = globals;
    return options;
}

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

TEST_F(BytecodeGame, ARunErrorNamesItsSourceLineFromTheDebugSymbols) {
    // The databuild tool writes the source lines beside the data file; the
    // runner reads them, and the error names the second line and its text,
    // also after a line of letters of more than one byte.
    for (const char* program : {"run_error_lines", "run_error_lines_utf8"}) {
        SCOPED_TRACE(program);
        const Run run = BuildAndRun(program);
        EXPECT_NE(run.output.find(" at qvl_Object_obj_main_Create_0 (line 2) - show_debug_message(never_set);\n"),
                  std::string::npos)
            << run.output;
        ExpectOrderlyEnd(run, true);
    }
}

TEST_F(BytecodeGame, TheBuiltinsObjectHoldsTheConstantsButGlobal) {
    // The script object library is built for games with the header flag 0x8000.
    const Run run = BuildAndRun("qv_constants", WithInfoFlags(0x8000));
    ExpectOrderlyEnd(run, false);
    // c_white, pi, global, a built-in function; then c_white's value.
    ExpectLines(run, {"1", "1", "0", "1", "16777215"});
}

TEST_F(BytecodeGame, TheBuiltinsObjectsVariablesAreNativeAccessorPairs) {
    const Run run = BuildAndRun("qv_accessors", WithInfoFlags(0x8000));
    ExpectOrderlyEnd(run, false);
    // "score": the getter's length, then the setter's.
    ExpectLines(run, {"0", "1"});
}

TEST_F(BytecodeGame, SavedStructAndPointerLoadAsStructAndPointer) {
    const Run run = BuildAndRun("saved_values");
    ExpectOrderlyEnd(run, false);
    // A step after the load: typeof the struct and the pointer, the real
    // (two decimals) and the struct's text. The struct came back without its
    // object, so the variable built-ins find no target in it: no names, a
    // count of -1, no hp, and neither the set nor the remove reaches
    // obj_main, whose hp stays 100 and which gains no mp.
    ExpectLines(run, {"struct", "ptr", "2.50", "null", "0", "-1", "0", "undefined", "100", "0"});
}

TEST_F(BytecodeGame, UnreachableStructsGetTheirDisposeCallOnlyWhenTheHeaderAsks) {
    struct Case {
        uint32_t infoFlags;
        bool disposed;
    };
    for (const Case& c : {Case{0x8000, true}, Case{0, false}}) {
        SCOPED_TRACE(c.infoFlags);
        vmgame::RunOptions options = WithInfoFlags(c.infoFlags);
        options.globals = 1;
        options.environment = {"RUNNER_FRAMES=5"};
        const Run run = BuildAndRun("struct_dispose", options);
        ExpectOrderlyEnd(run, false);
        const auto called = std::find(run.lines.begin(), run.lines.end(), "dispose called");
        EXPECT_EQ(called != run.lines.end(), c.disposed) << run.output;
        EXPECT_EQ(std::count(run.lines.begin(), run.lines.end(), "dispose called"), c.disposed ? 1 : 0)
            << run.output;
        if (c.disposed) {
            // The method ran with the struct as self, and the struct outlived
            // that collection: alive right after the call, freed by a later one.
            ExpectLines(run, {"dispose called", "bye", "1", "0"});
        } else {
            EXPECT_NE(std::find(run.lines.begin(), run.lines.end(), "0"), run.lines.end()) << run.output;
        }
    }
}

TEST_F(BytecodeGame, ASaveOfAnotherGlobalCountIsTheGamesRuntimeError) {
    // Both runs share the directory's save area.
    const Run saved = BuildAndRun("save_three_globals", WithGlobals(3));
    ExpectOrderlyEnd(saved, false);
    ExpectLines(saved, {"saved"});
    const Run loaded = BuildAndRun("load_into_four_globals", WithGlobals(4));
    EXPECT_NE(loaded.output.find("Save game format has changed"), std::string::npos) << loaded.output;
    ExpectOrderlyEnd(loaded, true);
}

} // namespace
