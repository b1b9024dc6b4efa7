// Games that read and edit resources at run time through the resource
// built-ins: sprites, fonts, timelines, objects, rooms, tags, scripts and
// animation curves, each built by the databuild tool and run by the shipped
// runner, what they print checked line by line.

#include "support/AssemblyGame.h"
#include "support/CallScript.h"
#include "support/TableGame.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

class ResourceEditGame : public ::testing::Test {
protected:
    void Check(const std::vector<tablegame::Case>& cases,
               const std::function<void(const assemblygame::Run&)>& then = {}) {
        tablegame::Check(dir.Path(), cases, then);
    }

    assemblygame::GameDirectory dir{"resource-edit-game"};
};

// Statements that make sprite <name> of one 4 x 4 frame grabbed from a
// surface cleared to the colour.
std::vector<std::string> ResourceEdit_SpriteOfColour(const std::string& name, int colour) {
    return {"q" + name + " = surface_create(4, 4)", "surface_set_target(q" + name + ")",
            "draw_clear_alpha(" + std::to_string(colour) + ", 1)", "surface_reset_target()",
            name + " = sprite_create_from_surface(q" + name + ", 0, 0, 4, 4, 0, 0, 0, 0)"};
}

std::vector<std::string> ResourceEdit_Join(std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The box is stored only in manual mode; modes outside 0..2 are refused;
// full-image mode spans the frame. The fixed-result built-ins give 0 and
// the speed type follows sprite_set_speed; a missing sprite gives -1.
TEST_F(ResourceEditGame, SpriteBoundingBoxesModesAndFixedResults) {
    Check({{"sprite boxes",
            ResourceEdit_Join({ResourceEdit_SpriteOfColour("a", 16777215),
                               {"sprite_set_bbox_mode(a, 2)",
                                "show sprite_get_bbox_mode(a)",
                                "sprite_set_bbox(a, 1, 2, 3, 3)",
                                "show sprite_get_bbox_left(a)",
                                "show sprite_get_bbox_top(a)",
                                "show sprite_get_bbox_right(a)",
                                "sprite_set_bbox_mode(a, 1)",
                                "show sprite_get_bbox_mode(a)",
                                "show sprite_get_bbox_left(a)",
                                "show sprite_get_bbox_top(a)",
                                "show sprite_get_bbox_right(a)",
                                "show sprite_get_bbox_bottom(a)",
                                "sprite_set_bbox(a, 2, 2, 2, 2)",
                                "show sprite_get_bbox_left(a)",
                                "sprite_set_bbox_mode(a, -1)",
                                "show sprite_get_bbox_mode(a)",
                                "sprite_set_bbox_mode(a, 3)",
                                "show sprite_get_bbox_mode(a)",
                                "show sprite_get_bbox_mode(99)",
                                "show sprite_get_tpe(a, 0)",
                                "show sprite_set_cache_size(a, 10)",
                                "show sprite_set_cache_size_ext(a, 0, 10)",
                                "show font_set_cache_size(0, 10)",
                                "sprite_set_speed(a, 12, 1)",
                                "show sprite_get_speed_type(a)",
                                "sprite_set_speed(a, 30, 0)",
                                "show sprite_get_speed_type(a)",
                                "show sprite_get_speed_type(99)"}}),
            {"2", "1", "2", "3", "1", "0", "0", "3", "3", "0", "1", "1", "-1", "0", "0", "0", "0", "1", "0",
             "Sprite id 99 not found", "-1"}}});
}

// The alpha of a duplicated sprite drops to the source's brightness: a black
// source leaves the white sprite invisible over red, a white one leaves it
// opaque. Merging appends the source's frames; a strip of the two frames is
// saved and loads back as one 8 x 4 image, and replacing a sprite from it
// cut in two frames gives 1 and two 4 x 4 frames.
TEST_F(ResourceEditGame, SpritesMergedMaskedSavedAndReplaced) {
    Check({{"sprite edits",
            ResourceEdit_Join({ResourceEdit_SpriteOfColour("w", 16777215), ResourceEdit_SpriteOfColour("k", 0),
                               ResourceEdit_SpriteOfColour("v", 16777215), ResourceEdit_SpriteOfColour("b", 65280),
                               {"sprite_set_alpha_from_sprite(w, k)",
                                "sprite_set_alpha_from_sprite(v, v)",
                                "sprite_set_alpha_from_sprite(w, 99)",
                                "t = surface_create(8, 8)",
                                "surface_set_target(t)",
                                "draw_clear_alpha(255, 1)",
                                "draw_sprite(w, 0, 0, 0)",
                                "draw_sprite(v, 0, 4, 4)",
                                "surface_reset_target()",
                                "show surface_getpixel(t, 1, 1)",
                                "show surface_getpixel(t, 5, 5)",
                                "sprite_merge(v, b)",
                                "show sprite_get_number(v)",
                                "show sprite_get_number(b)",
                                "sprite_save_strip(v, \"strip.png\")",
                                "s = sprite_add(\"strip.png\", 1, 0, 0, 0, 0)",
                                "show sprite_get_width(s)",
                                "show sprite_get_height(s)",
                                "show sprite_replace(k, \"strip.png\", 2, 0, 0, 0, 0)",
                                "show sprite_get_number(k)",
                                "show sprite_get_width(k)",
                                "show sprite_replace(99, \"strip.png\", 2, 0, 0, 0, 0)",
                                "show sprite_prefetch_multi(array_create(1, v))",
                                "show sprite_flush_multi(array_create(1, v))",
                                "show sprite_prefetch_multi(array_create(1, 99))",
                                "show sprite_flush_multi(5)",
                                "show sprite_set_nineslice(v, sprite_nineslice_create())",
                                "show sprite_set_nineslice(v, -1)",
                                "show sprite_set_nineslice(v, 5)"}}),
            {"255", "16777215", "2", "1", "8", "4", "1", "2", "4", "-1", "0", "0",
             "sprite_prefetch_multi: Sprite id 99 not found", "0",
             "sprite_flush_multi: parameter should be array of sprite indices", "-1", "-1", "-1",
             "Invalid second argument passed to sprite_set_nineslice() - should be a nineslice object", "-1"},
            {},
            "",
            true}});
}

// A font made from a sprite's frames and a character map, rebuilt from a
// two-frame sprite from character 65, then deleted: a sprite font without a
// space gets one appended, so it runs from 32 to 32 plus its three glyphs.
// The queries of a missing font give their defaults.
TEST_F(ResourceEditGame, FontsFromSpritesReplacedAndDeleted) {
    Check({{"sprite fonts",
            ResourceEdit_Join({ResourceEdit_SpriteOfColour("a", 16777215), ResourceEdit_SpriteOfColour("b", 255),
                               {"sprite_merge(a, b)",
                                "f = font_add_sprite_ext(a, \"xy\", 1, 0)",
                                "show font_exists(f)",
                                "show font_replace_sprite(f, a, 65, 1, 0)",
                                "show font_get_first(f)",
                                "show font_get_last(f)",
                                "show font_replace_sprite_ext(f, a, \"pq\", 1, 0)",
                                "show font_get_bold(f)",
                                "show font_get_italic(f)",
                                "show font_delete(f)",
                                "show font_exists(f)",
                                "show font_get_fontname(f)",
                                "show font_get_bold(99)",
                                "show font_get_italic(99)",
                                "show font_get_last(99)"}}),
            {"1", "1", "32", "35", "1", "0", "0", "1", "0", "", "0", "0", "-1"}}});
}

// Characters counted up from a first near the largest int run past it
// (two frames from 2147483647, three from 2147483646 after a merge): the
// font is made and replaced, its characters all above the space it is
// given, and the game runs on.
TEST_F(ResourceEditGame, FontsFromSpritesCountedPastTheLargestInt) {
    Check({{"sprite fonts at the top",
            ResourceEdit_Join({ResourceEdit_SpriteOfColour("a", 16777215),
                               ResourceEdit_SpriteOfColour("b", 255),
                               {"sprite_merge(a, b)", "f = font_add_sprite(a, 2147483647, 0, 0)",
                                "show font_exists(f)", "show font_get_first(f)", "sprite_merge(a, b)",
                                "show font_replace_sprite(f, a, 2147483646, 0, 0)", "show font_exists(f)",
                                "show font_get_first(f)"}}),
            {"1", "32", "1", "1", "32"}}});
}

// The statement in a try block whose catch shows the error's message.
std::string ResourceEdit_Caught(const std::string& statement, const std::string& label) {
    return "    push.i.e -1\n    conv.i.v\n    push.i.e @catch_" + label +
           "\n    conv.i.v\n    call.i @@try_hook@@ 2\n    popz.v\n" + callscript::Statements({statement}) +
           "    call.i @@try_unhook@@ 0\n    popz.v\n    b done_" + label + "\ncatch_" + label +
           ":\n    pop.v.v local.e\n    push.v local.e\n    push.i.e -9\n    push.v stack.message\n"
           "    call.i show_debug_message 1\n    popz.v\ndone_" +
           label + ":\n";
}

// Replacing a font from a sprite that does not exist is an error, in both
// forms, when the font exists; the font is kept as it was. A missing font
// is named first.
TEST_F(ResourceEditGame, FontsAreNotReplacedFromAMissingSprite) {
    assemblygame::Program program;
    program.main =
        callscript::Statements(ResourceEdit_Join({ResourceEdit_SpriteOfColour("a", 16777215),
                                                  {"f = font_add_sprite(a, 65, 0, 0)", "show \"made\""}})) +
        ResourceEdit_Caught("font_replace_sprite(f, 99, 70, 0, 0)", "a") +
        ResourceEdit_Caught("font_replace_sprite_ext(f, 99, \"xy\", 0, 0)", "b") +
        ResourceEdit_Caught("font_replace_sprite(77, 99, 70, 0, 0)", "c") +
        callscript::Statements({"show font_exists(f)", "show font_get_first(f)", "show font_get_last(f)"}) +
        "    exit.i\n";
    const assemblygame::Run run = assemblygame::BuildAndRun(dir.Path(), program);
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run, {"made", "Trying to replace font from non-existing sprite.",
                                    "Trying to replace font from non-existing sprite.",
                                    "Trying to replace non-existing font.", "1", "32", "34"});
}

// Moments added out of order, then cleared; a deleted timeline no longer
// exists and reads as missing.
TEST_F(ResourceEditGame, TimelinesClearedAndDeleted) {
    Check({{"timelines",
            {"t = timeline_add()",
             "show timeline_exists(t)",
             "timeline_moment_add_script(t, 30, 100000)",
             "timeline_moment_add_script(t, 10, 100000)",
             "show timeline_size(t)",
             "show timeline_max_moment(t)",
             "timeline_clear(t)",
             "show timeline_size(t)",
             "show timeline_max_moment(t)",
             "show timeline_delete(t)",
             "show timeline_exists(t)",
             "show timeline_size(t)",
             "show timeline_get_name(t)",
             "show timeline_exists(-1)"},
            {"1", "2", "30", "0", "0", "1", "0", "-1", "<undefined>", "0"}}});
}

// Object flags, sprite and mask set and read back; a new instance of the
// object takes the solid flag and sprite. A missing object (past the three
// of the data file and the loader's internal one) reads as 0 or -1 and its
// setters change nothing.
TEST_F(ResourceEditGame, ObjectDefinitionsEdited) {
    Check({{"objects",
            {"show object_exists(0)",
             "show object_exists(2)",
             "show object_exists(4)",
             "object_set_visible(1, 0)",
             "show object_get_visible(1)",
             "object_set_visible(1, 1)",
             "show object_get_visible(1)",
             "object_set_solid(1, 1)",
             "show object_get_solid(1)",
             "object_set_persistent(2, 1)",
             "show object_get_persistent(2)",
             "object_set_persistent(2, 0)",
             "show object_get_persistent(2)",
             "object_set_mask(1, 0)",
             "show object_get_mask(1)",
             "object_set_sprite(1, 0)",
             "show object_get_sprite(1)",
             "show object_get_physics(1)",
             "object_set_sprite(99, 0)",
             "show object_get_sprite(99)",
             "show object_get_visible(99)",
             "show object_get_physics(99)",
             "object_event_clear(0, 3, 0)",
             "object_event_clear(99, 3, 0)",
             "i = instance_create_depth(0, 0, 0, 1)",
             "show variable_instance_get(i, \"solid\")",
             "show variable_instance_get(i, \"sprite_index\")"},
            {"1", "1", "0", "0", "1", "1", "1", "0", "0", "0", "0", "-1", "0", "0", "1", "0"}}});
}

// A room made at run time is sized, captioned twice, made persistent, given
// a background colour, views and a camera and one stored instance; the game
// then goes there and reads it.
TEST_F(ResourceEditGame, RoomsEditedThenEntered) {
    tablegame::Case c{"rooms",
                      {"r = room_add()",
                       "room_set_width(r, 40)",
                       "room_set_height(r, 24)",
                       "room_set_caption(r, \"first\")",
                       "room_set_caption(r, \"second\")",
                       "room_set_persistent(r, 1)",
                       "room_set_background_color(r, 255, 1)",
                       "room_set_background_colour(r, 65280, 1)",
                       "room_set_view_enabled(r, 1)",
                       "room_set_camera(r, 0, 7)",
                       "show room_get_camera(r, 0)",
                       "room_set_camera(r, -1, 3)",
                       "room_set_camera(r, 8, 3)",
                       "show room_get_camera(r, 8)",
                       "room_set_width(99, 5)",
                       "n = room_instance_add(r, 8, 8, 2)",
                       "show room_instance_add(99, 8, 8, 2)",
                       "room_instance_clear(r)",
                       "builtin.persistent = 1",
                       "room_goto(r)"},
                      {"7", "-1", "-1"}};
    c.environment = {"RUNNER_FRAMES=3"};
    c.step = {"show room_get_name(builtin.room)", "show builtin.room_width", "show builtin.room_height",
              "show builtin.room_persistent", "show builtin.room_caption", "show builtin.background_colour",
              "show builtin.background_showcolour", "show builtin.view_enabled", "show instance_exists(n)",
              "show instance_number(2)"};
    c.stepLines = {"__newroom1", "40", "24", "1", "second", "65280", "1", "1", "1", "1"};
    Check({c});
}

// Tags added by name, read by name and by index and type, removed one at a
// time and cleared.
TEST_F(ResourceEditGame, AssetTagsReadRemovedAndCleared) {
    Check({{"tags",
            {"show asset_add_tags(\"obj_two\", \"a\")",
             "show asset_add_tags(\"obj_two\", \"b\")",
             "g = asset_get_tags(\"obj_two\")",
             "show array_length(g)",
             "show array_get(g, 0)",
             "show array_get(g, 1)",
             "show asset_remove_tags(\"obj_two\", \"a\")",
             "g = asset_get_tags(2, 0)",
             "show array_length(g)",
             "show array_get(g, 0)",
             "show array_length(asset_get_tags(\"obj_three\"))",
             "show asset_clear_tags(2, 0)",
             "show array_length(asset_get_tags(\"obj_two\"))",
             "show asset_has_any_tag(\"obj_two\", \"b\")"},
            {"1", "1", "2", "a", "b", "1", "1", "b", "0", "1", "0", "0"}}});
}

// A curve of the data file with channels "x" and "y": the index of a
// channel by name, -1 for a name no channel has; new channels and points are
// object values, but not plain structs. A tagged sequence and curve are
// named by the tag query; a track's visibility is set and read back.
TEST_F(ResourceEditGame, CurveChannelsAssetTagNamesAndTrackVisibility) {
    tablegame::Case c{"curves",
                      {"show animcurve_get_channel_index(0, \"y\")",
                       "show animcurve_get_channel_index(animcurve_get(0), \"x\")",
                       "show animcurve_get_channel_index(0, \"z\")",
                       "show typeof(animcurve_channel_new())",
                       "show typeof(animcurve_point_new())",
                       "show is_struct(animcurve_channel_new())",
                       "show asset_add_tags(0, \"t\", 11)",
                       "show asset_add_tags(0, \"t\", 12)",
                       "g = tag_get_assets(\"t\")",
                       "array_sort(g, 1)",
                       "show g",
                       "k = sequence_track_new(3)",
                       "show variable_struct_get(k, \"visible\")",
                       "variable_struct_set(k, \"visible\", 0)",
                       "show variable_struct_get(k, \"visible\")",
                       "variable_struct_set(k, \"visible\", 1)",
                       "show variable_struct_get(k, \"visible\")"},
                      {"1", "0", "-1", "struct", "struct", "0", "1", "1", "[ \"cv\",\"seq_a\" ]", "1", "0", "1"}};
    c.chunks = R"({"id": "ACRV", "curves": [{"name": "cv", "channels": [
                    {"name": "x", "points": [[0, 0], [1, 1]]}, {"name": "y", "points": [[0, 2], [1, 3]]}]}]},
                  {"id": "SEQN", "sequences": [{"name": "seq_a", "length": 10}]},)";
    Check({c});
}

// script_execute_ext passes the array's elements from the offset, capped by
// the count; an offset past the end is an error naming both numbers.
TEST_F(ResourceEditGame, ScriptsRunWithAnArrayOfArguments) {
    struct Case {
        const char* what;
        std::string call;
        std::vector<std::string> lines;
        bool fails;
    };
    const std::vector<Case> cases = {
        {"offset 1", "script_execute_ext(100000, a, 1)", {"2", "20"}, false},
        {"offset 1, count 1", "script_execute_ext(100000, a, 1, 1)", {"1", "20"}, false},
        {"whole array", "script_execute_ext(100000, a)", {"3", "10"}, false},
        {"offset 4", "script_execute_ext(100000, a, 4)", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        assemblygame::Program program;
        program.main = callscript::Assemble({"a = array_create(3, 30)", "array_set(a, 0, 10)", "array_set(a, 1, 20)",
                                             c.call, "show \"end\""});
        program.scripts = {{"scr_count", "    push.v builtin.argument_count\n    call.i show_debug_message 1\n"
                                         "    popz.v\n    push.v builtin.argument0\n"
                                         "    call.i show_debug_message 1\n    popz.v\n    exit.i\n"}};
        const assemblygame::Run run = assemblygame::BuildAndRun(dir.Path(), program);
        assemblygame::ExpectOrderlyEnd(run, c.fails);
        if (c.fails) {
            EXPECT_NE(run.output.find("array base offset 4 is out of range 0..3"), std::string::npos) << run.output;
        } else {
            std::vector<std::string> lines = c.lines;
            lines.push_back("end");
            assemblygame::ExpectLines(run, lines);
        }
    }
}

// A tilemap of one tile drawn by draw_tilemap at the given points onto a
// surface: the tile's cells show the white tile 1, the empty cell (index 0)
// is skipped. A tileset on a page entry hands its texture out as a pointer.
TEST_F(ResourceEditGame, TilemapsDrawnWhereAsked) {
    tablegame::Case c{"tilemap draws",
                      {"l = layer_create(0)",
                       "m = layer_tilemap_create(l, 0, 0, 0, 2, 1)",
                       "tilemap_set(m, 1, 0, 0)",
                       "s = surface_create(16, 16)",
                       "surface_set_target(s)",
                       "draw_clear_alpha(0, 1)",
                       "draw_tilemap(m, 0, 0)",
                       "draw_tilemap(m, 8, 8)",
                       "surface_reset_target()",
                       "show surface_getpixel(s, 1, 1)",
                       "show surface_getpixel(s, 5, 1)",
                       "show surface_getpixel(s, 9, 9)",
                       "show surface_getpixel(s, 13, 9)",
                       "show surface_getpixel(s, 1, 9)",
                       "show is_ptr(tileset_get_texture(0))"},
                      {"16777215", "0", "16777215", "0", "0", "1"}};
    c.gl = true;
    c.chunks = R"(
  {"id": "TPAG", "entries": [{"page": 0, "sourceWidth": 8, "sourceHeight": 4}]},
  {"id": "TXTR", "pages": [{"raw": {"width": 8, "height": 4, "pixels": [0, 0, 0, 0, 4294967295, 4294967295, 4294967295, 4294967295,
      0, 0, 0, 0, 4294967295, 4294967295, 4294967295, 4294967295, 0, 0, 0, 0, 4294967295, 4294967295, 4294967295, 4294967295, 0, 0, 0, 0, 4294967295, 4294967295, 4294967295, 4294967295]}}]},
  {"id": "BGND", "backgrounds": [{"name": "ts", "pageEntry": 0, "tilesetFormat": 2, "tileWidth": 4,
                                  "tileHeight": 4, "columns": 2, "framesPerTile": 1, "tileCount": 2,
                                  "tiles": [0, 1]}]},)";
    Check({c});
}

} // namespace
