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
        // array_set_post(a, i, v, extra): no count check; the old element
        // comes back and the new one is stored.
        {"optional_array_set_post", {"7", "9"}},
        // skeleton_animation_get_ext(): the track is read only when one
        // argument comes; no skeleton names no animation.
        {"optional_skeleton_track", {"0"}},
        // part_system_create_layer(layer): the persistent flag is read only
        // with two arguments.
        {"optional_part_system_layer", {"L"}},
        // steam_current_game_language(), steam_available_languages(): their
        // one argument is ignored.
        {"optional_steam_language", {"0", "0"}},
        // sprite_replace(file): a count other than 7 or 9 answers -1 without
        // reading the arguments.
        {"own_count_sprite_replace", {"-1"}},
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
    struct Case {
        const char* program;
        const char* message;
    };
    const Case cases[] = {
        {"own_count_message", "layer_get_all() - doesn't take any arguments"},
        {"own_count_array_set", "array_set :: takes 3 arguments"},
        {"own_count_array_set_pre", "array_set_pre :: takes 3 arguments"},
        {"own_count_sequence_destroy", "sequence_destroy() - requires a sequence ID or object"},
        {"own_count_sequence_exists", "sequence_exists() - requires a sequence ID or struct"},
        {"own_count_sequence_get", "sequence_get() - requires a sequence ID"},
        // The message is not given word for word; the built-in names itself.
        {"own_count_sequence_track_get_tracks", "sequence_track_get_tracks()"},
        // The creators' messages name them without the underscore.
        {"own_count_sequence_track_new", "sequencetrack_new() - requires a type parameter"},
        {"own_count_sequence_keyframe_new", "sequencekeyframe_new() - requires a type parameter"},
        {"own_count_sequence_keyframedata_new", "sequencekeyframedata_new() - requires a type parameter"},
        {"own_count_animcurve_destroy", "animcurve_destroy() - requires a curve ID or object"},
        {"own_count_animcurve_exists", "animcurve_exists() - requires an animcurve ID or struct"},
        {"own_count_animcurve_get", "animcurve_get() - requires a curve ID"},
        {"own_count_texturegroup_get_textures",
         "texturegroup_get_textures() - needs the name of the texture group"},
        {"own_count_texturegroup_get_sprites",
         "texturegroup_get_sprites() - needs the name of the texture group"},
        {"own_count_texturegroup_get_fonts",
         "texturegroup_get_fonts() - needs the name of the texture group"},
        {"own_count_texturegroup_get_tilesets",
         "texturegroup_get_tilesets() - needs the name of the texture group"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        const Run run = BuildAndRun(c.program);
        EXPECT_EQ(run.output.find("refused"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        ExpectOrderlyEnd(run, true);
    }
}

TEST_F(ArgumentCountGame, ACountOutsideWhatTheBuiltinAcceptsIsRefusedAtLoad) {
    const Run run = BuildAndRun("refused_range");
    EXPECT_NE(run.output.find("bytecode of qvl_Object_obj_main_Create_0 refused at byte 32"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("with 4 arguments, not 2 to 3"), std::string::npos) << run.output;
    // The report's rule of '#' starts a line of its own.
    EXPECT_EQ(run.output.find("not 2 to 3#"), std::string::npos) << run.output;
    ExpectOrderlyEnd(run, true);
}

} // namespace
