// Bytecode games call built-ins with the counts the built-ins accept: an
// optional argument left out or given, a count the built-in checks itself
// (its own message reaches the game), and a count outside what it accepts,
// refused when the code is loaded.

#include "support/GameBuild.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ArgumentCountGame = vmgame::GameFixture;

TEST_F(ArgumentCountGame, OptionalArgumentsLeftOutOrGivenRunTheBuiltin) {
    struct Case {
        const char* program;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        // layer_create(depth): the name is optional.
        {"optional_layer_create", {"100"}},
        // achievement_map_leaderboard(a, b): the int32 comes only with three.
        {"optional_leaderboard", {"mapped"}},
        // matrix_stack_push(m), registered with none: one matrix deep.
        {"optional_matrix_push", {"0"}},
        // place_empty(x, y, obj): nothing to meet.
        {"optional_place_empty", {"1"}},
        // ds_grid_read(id, text, legacy): the grid takes the text's size.
        {"optional_grid_read", {"3"}},
        // debug_get_callstack(depth), registered with none.
        {"optional_callstack", {"listed"}},
        // gc_get_target_frame_time(), registered with one: a negative budget
        // is kept as 0.
        {"optional_gc_budget", {"0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        const Run run = BuildAndRun(c.program);
        EXPECT_EQ(run.output.find("refused"), std::string::npos) << run.output;
        ExpectOrderlyEnd(run, false);
        ExpectLines(run, c.lines);
    }
}

TEST_F(ArgumentCountGame, ABuiltinThatChecksItsCountReportsAWrongOneItself) {
    const Run run = BuildAndRun("own_count_message");
    EXPECT_EQ(run.output.find("refused"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("layer_get_all() - doesn't take any arguments"), std::string::npos) << run.output;
    ExpectOrderlyEnd(run, true);
}

TEST_F(ArgumentCountGame, ACountOutsideWhatTheBuiltinAcceptsIsRefusedAtLoad) {
    const Run run = BuildAndRun("refused_range");
    EXPECT_NE(run.output.find("bytecode of qvl_Object_obj_main_Create_0 refused at byte 32"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("with 4 arguments, not 2 to 3"), std::string::npos) << run.output;
    ExpectOrderlyEnd(run, true);
}

} // namespace
