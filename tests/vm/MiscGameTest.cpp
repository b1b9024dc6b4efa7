// The miscellaneous, date and variable built-ins as a game's data file
// reaches them: short games of built-in calls built by the databuild tool
// and run by the shipped runner, what they print checked line by line.

#include "support/AssemblyGame.h"
#include "support/CallScript.h"

#include "assets/image/TestImages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace {

class MiscGame : public ::testing::Test {
protected:
    assemblygame::Run RunStatements(std::vector<std::string> statements) {
        return callscript::RunStatements(dir.Path(), std::move(statements));
    }

    assemblygame::GameDirectory dir{"misc-game"};
};

TEST_F(MiscGame, DatesInUtcCountDaysFrom1899AndKeepTheirDefaultsBefore1970) {
    const assemblygame::Run run = RunStatements({
        "date_set_timezone(1)",
        // Half a second past midnight, 1 January 1970.
        "show string_format(date_create_datetime(1970, 1, 1, 0, 0, 0), 0, 12)",
        // 31 February normalises to 3 March.
        "d = date_inc_month(date_create_datetime(2023, 1, 31, 0, 0, 0), 1)",
        "show date_get_month(d)",
        "show date_get_day(d)",
        "show date_get_week(date_create_datetime(2023, 1, 6, 0, 0, 0))",
        "show date_get_week(date_create_datetime(2023, 1, 7, 0, 0, 0))",
        "show date_get_hour_of_year(date_create_datetime(2023, 1, 1, 5, 30, 0))",
        "show date_get_day_of_year(date_create_datetime(2023, 1, 1, 5, 30, 0))",
        "show date_valid_datetime(1969, 12, 31, 0, 0, 0)",
        "show date_valid_datetime(2000, 2, 29, 23, 59, 59)",
        "show date_valid_datetime(1900, 2, 29, 0, 0, 0)",
        "date_set_timezone(2)",
        "show date_get_timezone()",
        // Day 100 lies in 1900: nothing to break down.
        "show date_get_year(100)",
        "show date_days_in_year(100)",
        "show date_get_day_of_year(100)",
        "show date_datetime_string(100)",
        "show date_compare_date(1.9, 1.2)",
        "show date_compare_time(1.25, 2.5)",
        "date_set_timezone(0)",
        "show date_get_timezone()",
    });
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run, {"25569.000005787038", "3", "3", "0", "1", "5", "1", "0", "1", "0", "1",
                                    "-1", "365", "0", "invalid time", "0", "-1", "0", "end"});
}

TEST_F(MiscGame, SpeedAlarmsCountsAndVariablesByName) {
    const assemblygame::Run run = RunStatements({
        // Microseconds per frame: 1000000 / 30 frames per second.
        "game_set_speed(30, 1)",
        "show game_get_speed(1)",
        "show string_format(game_get_speed(0), 0, 4)",
        "game_set_speed(0, 0)",
        "show game_get_speed(0)",
        "variable_global_set(\"gv\", 5)",
        "show variable_global_get(\"gv\")",
        "show variable_global_exists(\"gv\")",
        "show variable_global_exists(\"nothing_here\")",
        "show variable_global_get(\"x\")",
        "show variable_global_get(\"nothing_here\")",
        "show alarm_get(12)",
        "alarm_set(2, 7)",
        "show alarm_get(2)",
        "s = @@NewObject@@(\"a\", 2, \"b\", 3)",
        "show variable_struct_set_post(s, \"a\", 5)",
        "show variable_struct_get(s, \"a\")",
        "show variable_struct_set_pre(s, \"a\", 6)",
        "show variable_struct_names_count(s)",
        "variable_struct_remove(s, \"a\")",
        "show variable_struct_names_count(s)",
        "show variable_struct_get_names(s)",
        "show variable_struct_exists(s, \"a\")",
        "show variable_instance_names_count(-50)",
        // A bytecode game's built-in calls are frames of the call stack.
        "show debug_get_callstack()",
        "show debug_get_callstack(0)",
        // On the log console, whose lines may come before or after the
        // debug console's.
        "l = ds_list_create()",
        "debug_event(\"ResourceCountsPlease\")",
    });
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run, {"30.00", "33333.3333", "0", "5", "1", "0", "undefined", "undefined", "-1",
                                    "7", "2", "5", "6", "2", "1", "[ \"b\" ]", "0", "-1",
                                    "[ \"debug_get_callstack\",0 ]", "[ 0 ]"});
    assemblygame::ExpectLines(run,
                              {"Resource Counts", "DS Lists: 1", "DS Maps: 0", "DS Queues: 0", "DS Grids: 0",
                               "DS Priority: 0", "DS Stacks: 0", "MP Grids: 0", "Instances: 6"});
}

// GIFs left open when the game ends are freed with their buffers; a
// frame too small to quantise is a runtime error.
TEST_F(MiscGame, GifsRecordSaveOnceAndAreFreedAtTheEnd) {
    const assemblygame::Run run = RunStatements({
        // Red gives the fixed palette's index 7 x 32: byte 11 of the file.
        "g = gif_open(64, 64, 255)",
        "b = gif_save_buffer(g)",
        "show buffer_peek(b, 11, 1)",
        "show gif_save(g, \"x.gif\")",
        "s = surface_create(16, 16)",
        "h = gif_open(16, 16)",
        "show gif_add_surface(h, s, 5, 0, 0, 0)",
        "gif_add_surface(h, s, 9, 0, 0, 0)",
        "show gif_add_surface(h, 99, 5)",
        "show gif_add_surface(77, s, 5)",
        "show gif_save(h, \"y.gif\")",
        "show gif_save(h, \"y.gif\")",
        "show file_exists(\"y.gif\")",
        "k = gif_open(16, 16)",
        "gif_add_surface(k, s, 5, 0, 0, 1)",
    });
    assemblygame::ExpectOrderlyEnd(run, true);
    assemblygame::ExpectLines(run, {"224", "-1", "0", "-1", "-1", "0", "-1", "1"});
    EXPECT_NE(run.output.find("Gif too small"), std::string::npos) << run.output;
    // Each saved frame starts with its own loop block (repeat forever) and
    // graphics control block (no disposal, no transparency, its delay).
    const std::string gif = childprogram::ReadText(dir.Path() / "save" / "BytecodeGame" / "y.gif");
    const std::string loop("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
    size_t at = 0;
    for (const int delay : {5, 9}) {
        SCOPED_TRACE(delay);
        at = gif.find(loop, at);
        ASSERT_NE(at, std::string::npos);
        at += loop.size();
        const std::string control = gif.substr(at, 9);
        EXPECT_EQ(control.substr(0, 6), std::string("\x21\xF9\x04\x00", 4) + char(delay) + '\0');
        // Block end, then the image descriptor.
        EXPECT_EQ(control.substr(7), std::string("\x00\x2C", 2));
    }
    EXPECT_EQ(gif.find(loop, at), std::string::npos);
    // Ended without the error: the open GIF is freed with the rest.
    const assemblygame::Run ended =
        RunStatements({"k = gif_open(16, 16)", "gif_add_surface(k, surface_create(16, 16), 5, 0, 0, 0)"});
    assemblygame::ExpectOrderlyEnd(ended, false);
}

// The resource built-ins as the runner installs them: assets made at run
// time, missing assets, notices, tags, sequences and curves, a sprite saved
// as PNG and the texture residency log, in one game.
TEST_F(MiscGame, ResourceBuiltinsAnswerAsTheRunnerInstallsThem) {
    // An RGB image whose colour key names its second pixel, and a palette
    // image whose transparency chunk clears its second entry: only the
    // palette's chunk is alpha, so the first keeps both pixels in its box.
    testimages::PngShape keyed;
    keyed.width = 2;
    keyed.colourType = PNG_COLOR_TYPE_RGB;
    keyed.rows = {9, 8, 7, 1, 2, 3};
    keyed.rgbKey = true;
    keyed.rgbKeyValue.red = 1;
    keyed.rgbKeyValue.green = 2;
    keyed.rgbKeyValue.blue = 3;
    testimages::PngShape palette;
    palette.width = 2;
    palette.colourType = PNG_COLOR_TYPE_PALETTE;
    palette.palette = {{1, 2, 3}, {40, 50, 60}};
    palette.paletteAlpha = {255, 0};
    palette.rows = {0, 1};
    for (const auto& [name, shape] : {std::pair{"keyed.png", keyed}, std::pair{"palette.png", palette}}) {
        const testimages::Bytes png = testimages::MakePng(shape);
        std::ofstream(dir.Path() / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), long(png.size()));
    }
    const assemblygame::Run run = RunStatements({
        // Paths: the game has none, so the first new one is 0.
        "p = path_add()",
        "q = path_add()",
        "show path_get_name(p)",
        "show path_get_name(q)",
        "show path_get_length(p)",
        "path_add_point(p, 0, 0, 100)",
        "path_add_point(p, 10, 0, 50)",
        "show path_get_point_x(p, 5)",
        "show path_get_point_speed(p, 5)",
        "path_set_precision(p, 20)",
        "show path_get_precision(p)",
        "path_append(p, p)",
        "show path_get_number(p)",
        "show path_delete(q)",
        "show path_exists(q)",
        "show path_get_x(q, 0.5)",
        "show path_get_name(q)",
        // Timelines: moments sorted by time, a second script at a time
        // replaces the first.
        "t = timeline_add()",
        "show timeline_get_name(t)",
        "show timeline_max_moment(t)",
        "timeline_moment_add_script(t, 30, 5)",
        "timeline_moment_add_script(t, 10, 5)",
        "timeline_moment_add_script(t, 20, 5)",
        "timeline_moment_add_script(t, 10, 6)",
        "show timeline_size(t)",
        "show timeline_max_moment(t)",
        "timeline_moment_clear(t, 15)",
        "show timeline_size(t)",
        "show timeline_size(99)",
        "timeline_moment_add(t, 1, 2)",
        // Objects: obj_main 0, obj_three 1, obj_two 2.
        "show object_get_name(1)",
        "show object_get_sprite(99)",
        "show object_get_solid(99)",
        "object_set_parent(2, 1)",
        "show object_get_parent(2)",
        "show object_is_ancestor(2, 1)",
        "show object_is_ancestor(2, 2)",
        "object_set_parent(2, -1)",
        "show object_get_parent(2)",
        "show object_get_name(object_add())",
        "object_event_add(0, 0, 0, 0)",
        // Rooms: rm_only is 0.
        "r = room_add()",
        "show room_get_name(r)",
        "show room_get_camera(r, 8)",
        "show room_get_viewport(99, 0)",
        "room_set_viewport(r, 1, 1, 2, 3, 4, 5)",
        "show room_get_viewport(r, 1)",
        // Fonts: none in the game.
        "show font_get_first(0)",
        "show font_get_size(0)",
        "show font_get_name(0)",
        "show font_add_get_enable_aa()",
        "font_add_enable_aa(0)",
        "show font_add_get_enable_aa()",
        // Names, types and tags.
        "show asset_get_index(\"obj_two\")",
        "show asset_get_type(\"rm_only\")",
        "show asset_get_index(\"nothing_has_this\")",
        "show script_get_name(-1)",
        "show asset_add_tags(\"obj_two\", \"enemy\")",
        "show asset_has_tags(\"obj_two\", \"enemy\")",
        "show tag_get_assets(\"enemy\")",
        "show tag_get_asset_ids(\"enemy\", 0)",
        "show array_length(tag_get_assets(5))",
        // Sequences, tracks and curves.
        "k = sequence_create()",
        "sequence_fps(k, -5)",
        "show sequence_get_fps(k)",
        "sequence_length(k, 2.7)",
        "show sequence_get_length(k)",
        "sequence_destroy(k)",
        "show sequence_exists(k)",
        "g = sequence_track_new(11)",
        "show sequence_track_get_type(g)",
        "show sequence_track_get_keyframe(g, 0)",
        "c = animcurve_create()",
        "show animcurve_exists(c)",
        "show animcurve_exists(9999)",
        "show animcurve_get_channel(c, \"x\")",
        // Sprites: none in the data file.
        "show sprite_exists(0)",
        "show sprite_get_width(-1)",
        "show sprite_get_name(-1)",
        "show sprite_delete(0)",
        "show sprite_flush(3)",
        "show sprite_get_speed(4)",
        "show sprite_add(\"missing.png\", 1, 0, 0, 0, 0)",
        "f = surface_create(4, 4)",
        "s = sprite_create_from_surface(f, 0, 0, 4, 4, 0, 0, 0, 0)",
        "show sprite_get_name(s)",
        "show sprite_get_width(s)",
        "d = sprite_duplicate(s)",
        "sprite_set_offset(d, 2, 3)",
        "show sprite_get_yoffset(d)",
        "sprite_save(d, 0, \"frame.png\")",
        "show file_exists(\"frame.png\")",
        // Texture residency: the sprite's texture set up and released.
        "show texture_is_ready(\"no_group\")",
        "texture_debug_messages(2)",
        "show sprite_prefetch(d)",
        "show sprite_flush(d)",
        // Images loaded at run time: which pixels are opaque.
        "show sprite_get_bbox_right(sprite_add(\"keyed.png\", 1, 0, 0, 0, 0))",
        "show sprite_get_bbox_right(sprite_add(\"palette.png\", 1, 0, 0, 0, 0))",
    });
    assemblygame::ExpectOrderlyEnd(run, false);
    // Notices may come before or after the printed values (two consoles):
    // each is looked for, then the values are read without them.
    const std::vector<std::string> notices = {
        "timeline_moment_add :: deprecated function",
        "object_event_add :: deprecated function",
        "tag_get_assets: parameter 1 should be string or array of strings",
        "sprite_flush: Sprite id 3 not found",
        "Sprite id 4 not found",
        "texture_is_ready(): Texture group no_group not found",
        "Texture unpacked - Group: None, Texture ID: ",
        "Texture flushed - Group: None, Texture ID: ",
    };
    for (const std::string& notice : notices)
        EXPECT_NE(run.output.find(notice), std::string::npos) << notice << "\n" << run.output;
    std::vector<std::string> values;
    const auto first = std::find(run.lines.begin(), run.lines.end(), "__newpath0");
    for (auto line = first; line != run.lines.end(); ++line) {
        if (std::none_of(notices.begin(), notices.end(),
                         [&](const std::string& n) { return line->rfind(n, 0) == 0; }))
            values.push_back(*line);
        if (*line == "end") break;
    }
    const std::vector<std::string> expected = {
        // Paths.
        "__newpath0", "__newpath1", "0", "0", "1", "8", "4", "1", "0", "-1", "<undefined>",
        // Timelines.
        "__newtimeline0", "0", "3", "30", "3", "-1",
        // Objects: the loader's internal object took index 3.
        "obj_three", "-1", "0", "1", "1", "0", "-1", "__KXInternalObject__4",
        // Rooms.
        "__newroom1", "-1", "[ 0,0,0,0,0 ]", "[ 1,2,3,4,5 ]",
        // Fonts.
        "-1", "0", "<undefined>", "1", "0",
        // Names, types and tags.
        "2", "3", "-1", "<unknown>", "1", "1", "[ \"obj_two\" ]", "[ 2 ]", "0",
        // Sequences, tracks and curves.
        "0", "2", "0", "11", "-1", "1", "0", "-1",
        // Sprites.
        "0", "-1", "<undefined>", "-1", "0", "-1", "-1", "__newsprite0", "4", "3", "1",
        // Texture residency.
        "0", "0", "0",
        // Opaque boxes of the loaded images.
        "1", "0", "end"};
    EXPECT_EQ(values, expected) << run.output;
}

// Texture groups of the data file as the runner reads them: the group's
// lists, its residency before and after a prefetch and a flush, and the
// residency log of group textures only at level 1.
TEST_F(MiscGame, TextureGroupsOfTheDataFileAnswerThroughTheRunner) {
    std::ofstream(dir.Path() / "main.asm") << callscript::Assemble({
        "show texturegroup_get_sprites(\"grp\")",
        "show texturegroup_get_tilesets(\"grp\")",
        "show texturegroup_get_fonts(\"grp\")",
        "show texturegroup_get_fonts(\"no_group\")",
        "show array_length(texturegroup_get_textures(\"grp\"))",
        "show texture_is_ready(\"grp\")",
        "texture_debug_messages(1)",
        "show texture_prefetch(\"grp\")",
        "show texture_is_ready(\"grp\")",
        "show texture_flush(\"grp\")",
        "show texture_is_ready(\"grp\")",
        "show texture_flush(\"no_group\")",
        "show \"end\"",
    });
    assemblygame::Build(dir.Path(), R"({"chunks": [
  {"id": "GEN8", "bytecodeVersion": 17, "debugByte": 0, "gameFileName": "bcgame", "configName": "Default",
   "projectName": "BytecodeGame", "displayName": "Bytecode Game", "majorVersion": 2, "windowWidth": 64,
   "windowHeight": 64, "infoFlags": 0, "gameId": 9, "roomOrder": [0], "gameSpeed": 30},
  {"id": "TPAG", "entries": [{"page": 0, "sourceWidth": 2, "sourceHeight": 2},
                             {"page": 1, "sourceWidth": 2, "sourceHeight": 2}]},
  {"id": "TGIN", "version": 1, "groups": [{"name": "grp", "pages": [1], "sprites": [4, 2], "tilesets": [3]}]},
  {"id": "TXTR", "pages": [{"raw": {"width": 2, "height": 2, "pixels": [1, 2, 3, 4]}},
                           {"raw": {"width": 2, "height": 2, "pixels": [5, 6, 7, 8]}}]},
  {"id": "SCPT", "scripts": []},
  {"id": "CODE", "layout": "new", "entries": [{"name": "qvl_Object_obj_main_Create_0", "assembly": "main.asm"}]},
  {"id": "VARI", "layout": "new", "globals": 0, "instances": 0, "locals": 0, "variables": []},
  {"id": "FUNC", "layout": "new", "functions": []},
)" + assemblygame::OneRoomOfMain());
    const assemblygame::Run run = assemblygame::RunData(dir.Path(), {}, {"RUNNER_FRAMES=2"});
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run, {"[ 4,2 ]", "[ 3 ]", "[  ]", "[  ]", "1", "0"});
    EXPECT_NE(run.output.find("Texture unpacked - Group: \"grp\", Texture ID: "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Texture flushed - Group: \"grp\", Texture ID: "), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("Group: None"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("texture_flush(): Texture group no_group not found"), std::string::npos)
        << run.output;
    std::vector<std::string> values;
    for (const std::string& line : run.lines)
        if (line == "-1" || line == "0" || line == "1" || line == "end") values.push_back(line);
    // The list lengths and readiness: 1 texture, not ready, prefetch -1,
    // ready, flush -1, not ready, a missing group's flush -1.
    EXPECT_EQ(values, (std::vector<std::string>{"1", "0", "-1", "1", "-1", "0", "-1", "end"})) << run.output;
}

// The game family in one room: obj_three 100001-100003 (object 1), obj_two
// 100004-100005 (object 2) and obj_main 100006 (object 0, the caller), all
// at (0, 0) without sprites, in a 64 x 64 room that is the whole order.
TEST_F(MiscGame, GameFamilyAnswersInARunningRoom) {
    // The save area's highscore table, read as the built-ins are registered:
    // "pre" with 500, then nine unnamed entries with 0.
    std::string stored("HISC\x5c\0\0\0\x03\0\0\0pre\xF0\xF4\x01\0\0", 20);
    for (int i = 0; i < 9; ++i)
        stored += std::string(8, '\0');
    std::filesystem::create_directories(dir.Path() / "save" / "BytecodeGame");
    std::ofstream(dir.Path() / "save" / "BytecodeGame" / "hiscore.dat", std::ios::binary) << stored;
    const assemblygame::Run run = RunStatements({
        // Geometry: the triangle (0,0) (10,0) (0,10) keeps its first edge
        // and first corner and loses the others.
        "show point_in_triangle(5, 5, 0, 0, 10, 0, 0, 10)",
        "show point_in_triangle(5, 0, 0, 0, 10, 0, 0, 10)",
        "show point_in_triangle(0, 0, 0, 0, 10, 0, 0, 10)",
        "show point_in_triangle(10, 0, 0, 0, 10, 0, 0, 10)",
        "show rectangle_in_rectangle(0, 0, 10, 10, 10, 0, 20, 10)",
        "show rectangle_in_rectangle(2, 2, 4, 4, 0, 0, 10, 10)",
        "show rectangle_in_triangle(5, 5, 8, 8, 0, 0, 10, 0, 0, 10)",
        "show rectangle_in_circle(3, 3, 10, 10, 0, 0, 5)",
        "show point_in_circle(3, 4, 0, 0, 5)",
        // Queries: -1 is no object to the collision built-ins, noone meets
        // nothing, and nothing is 1000000 away.
        "show collision_rectangle(-100, -100, 100, 100, -1, 0, 0)",
        "show place_meeting(0, 0, -4)",
        "show distance_to_object(99)",
        "show place_snapped(0, 0)",
        // Instances.
        "show instance_number(1)",
        "show instance_find(1, 3)",
        "show instance_exists(100005)",
        "show instance_exists(99)",
        "show instance_nearest(0, 0, 100001)",
        "show instance_number(-1)",
        "instance_destroy(100004, 0)",
        "show instance_number(2)",
        "show instance_id_get(3)",
        "show instance_id_get(6)",
        "show instance_id_get(-1)",
        "instance_deactivate_all(1)",
        "show instance_number(-3)",
        "instance_activate_all()",
        "show instance_number(-3)",
        "instance_deactivate_object(1)",
        "show instance_number(1)",
        "instance_activate_object(1)",
        "show instance_number(1)",
        // Stepping: straight at the goal, then within reach of it.
        "show mp_linear_step(10, 0, 4, 1)",
        "show builtin.x",
        "show mp_linear_step(6, 0, 4, 1)",
        "show builtin.x",
        "show mp_linear_step(6, 0, 4, 1)",
        // Settings below 1 are raised to 1: the one direction within a turn
        // of 1 from 0 is 359, tried at the 89th turn step of 1.
        "mp_potential_settings(0, 0, 0, 0)",
        "show mp_potential_step(6, 40, 4, 1)",
        "show builtin.direction",
        "builtin.y = 0",
        "builtin.x = -1",
        "move_wrap(1, 0, 0)",
        "show builtin.x",
        "builtin.x = 64",
        "move_wrap(1, 0, 0)",
        "show builtin.x",
        "builtin.x = 6",
        "show place_snapped(4, 0)",
        "show place_snapped(3, 0)",
        // Grids: a 4 x 3 grid of 8-pixel cells with (1, 0) forbidden.
        "g = mp_grid_create(0, 0, 4, 3, 8, 8)",
        "show g",
        "mp_grid_add_cell(g, 1, 0)",
        "show mp_grid_get_cell(g, 1, 0)",
        "show mp_grid_get_cell(g, 4, 0)",
        "show mp_grid_get_cell(7, 0, 0)",
        "p = path_add()",
        "show mp_grid_path(g, p, 4, 4, 28, 4, 0)",
        "show path_get_number(p)",
        "show path_get_point_y(p, 1)",
        "show path_get_point_x(p, 4)",
        "show path_get_point_y(p, 4)",
        "show mp_grid_get_cell(g, 2, 1)",
        "show mp_grid_path(g, p, 12, 4, 28, 4, 0)",
        "show mp_grid_path(g, p, -1, 4, 28, 4, 0)",
        "show path_get_number(p)",
        "q = path_add()",
        "show mp_grid_path(g, q, 1, 1, 5, 5, 0)",
        "show path_get_number(q)",
        "show path_get_point_x(q, 1)",
        "mp_grid_destroy(g)",
        "h = mp_grid_create(0, 0, 1, 1, 8, 8)",
        "show h",
        "mp_grid_add_cell(h, 0, 0)",
        "d = ds_grid_create(1, 1)",
        "mp_grid_to_ds_grid(h, d)",
        "show ds_grid_get(d, 0, 0)",
        // Rooms: made at run time after the one room of the file.
        "show room_add()",
        "show room_get_name(1)",
        "show room_duplicate(0)",
        "show room_get_name(2)",
        "show room_duplicate(99)",
        "show room_next(0)",
        "show room_previous(0)",
        "show room_next(99)",
        "show transition_exists(3)",
        "show transition_define(1, 2)",
        // Shown without ending the game.
        "room_assign(0, 99)",
        "show builtin.error_last",
        // Highscores: equal scores go after those already there; 0 places
        // nothing in a table whose lowest score is 0; an unnamed entry of
        // the file has no name.
        "show highscore_name(1)",
        "show highscore_name(9)",
        "highscore_add(\"abcde\", 100)",
        "highscore_add(\"fiftyone\", 50)",
        "highscore_add(\"x\", 50)",
        "highscore_add(\"y\", 10)",
        "highscore_add(\"z\", 50)",
        "highscore_add(\"none\", 0)",
        "show highscore_name(5)",
        "show highscore_value(1)",
        "show highscore_value(2)",
        "show highscore_name(7)",
        "show highscore_value(7)",
        // The saved stream opens with 852, the game id, the room and the
        // pending room code.
        "b = buffer_create(64, 1, 1)",
        "game_save_buffer(b)",
        "show buffer_peek(b, 0, 6)",
        "show buffer_peek(b, 4, 6)",
        "show buffer_peek(b, 8, 6)",
        "show buffer_peek(b, 12, 6)",
        "game_load_buffer(999)",
        "game_save(\"one.sav\")",
        "game_load(\"missing.sav\")",
    });
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(
        run, {"0",       "1",  "1",          "0",  "2",          "1",  "0",  "2",  "1",  "-4",     "0",
              "1000000", "1",  "3",          "-4", "1",          "0",  "-4", "1",  "1",  "100004", "-4",
              "-4",      "1",  "5",          "0",  "3",          "0",  "4",  "1",  "6",  "1",      "0",
              "359",     "63", "64",         "0",  "1",          "0",  "-1", "-1", "-1", "1",      "6",
              "12",      "20", "4",          "0",  "0",          "0",  "6",  "1",  "2",  "5",      "0",
              "-1",      "1",  "__newroom1", "2",  "__newroom2", "-1", "-1", "-1", "-1", "-1",     "-1"});
    // The error is shown between (its dialog text, then its report line),
    // and the game goes on.
    EXPECT_NE(run.output.find("ERROR!!! :: Error assigning a room.\nError assigning a room.\npre\n"),
              std::string::npos)
        << run.output;
    assemblygame::ExpectLines(run, {"pre", "", "z", "500", "100", "", "0", "852", "9", "0", "-1"});
    EXPECT_NE(run.output.find("WARNING: No buffer available for 999\n"), std::string::npos) << run.output;
    // Found neither in the save area nor beside the program: no path.
    EXPECT_NE(run.output.find("WARNING: Game load failed,  not found\n"), std::string::npos) << run.output;
    // The table is written at the end: a three-byte name padded with one
    // byte 0xF0, a five-byte name with three, an unnamed entry as a zero
    // length.
    std::string table, saved;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.Path() / "save")) {
        if (entry.path().filename() == "hiscore.dat") table = childprogram::ReadText(entry.path());
        if (entry.path().filename() == "one.sav") saved = childprogram::ReadText(entry.path());
    }
    EXPECT_EQ(saved.substr(0, 4), std::string("\x54\x03\0\0", 4));
    ASSERT_GE(table.size(), 36u) << run.output;
    EXPECT_EQ(table.substr(0, 4), "HISC");
    EXPECT_EQ(table.substr(8, 12), std::string("\x03\0\0\0pre\xF0\xF4\x01\0\0", 12));
    EXPECT_EQ(table.substr(20, 12), std::string("\x05\0\0\0abcde\xF0\xF0\xF0", 12));
    EXPECT_EQ(uint8_t(table[32]), 100);
    EXPECT_EQ(table.substr(table.size() - 8), std::string(8, '\0'));
    EXPECT_EQ(uint8_t(table[4]) | uint8_t(table[5]) << 8, int(table.size()));
}

// mp_grid_draw fills each cell through the renderer the runner installs:
// red for a forbidden cell, green for a free one, read back from a surface
// drawn on llvmpipe; the surface's bytes (RGBA, row by row) copied into a
// buffer and from it into a second surface.
TEST_F(MiscGame, GridDrawFillsForbiddenCellsRedAndFreeCellsGreen) {
    assemblygame::Program program;
    program.main = callscript::Assemble({
        "s = surface_create(16, 16)",
        "surface_set_target(s)",
        "draw_clear(0)",
        "g = mp_grid_create(0, 0, 2, 1, 8, 16)",
        "mp_grid_add_cell(g, 0, 0)",
        "mp_grid_draw(g)",
        "surface_reset_target()",
        "show surface_getpixel(s, 3, 8)",
        "show surface_getpixel(s, 12, 8)",
        // A fixed buffer of u8 (0, 1); pixel (3, 8) starts at byte
        // (8 * 16 + 3) * 4, pixel (12, 8) at 560.
        "b = buffer_create(1024, 0, 1)",
        "buffer_get_surface(b, s, 0)",
        "show buffer_tell(b)",
        "show buffer_peek(b, 524, 1)",
        "show buffer_peek(b, 525, 1)",
        "show buffer_peek(b, 561, 1)",
        "t = surface_create(16, 16)",
        "buffer_set_surface(b, t, 0)",
        "show surface_getpixel(t, 3, 8)",
        "show surface_getpixel(t, 12, 8)",
        "show \"end\"",
    });
    assemblygame::RunOptions options;
    options.environment = {"RUNNER_GPU=gl", "SDL_VIDEODRIVER=offscreen", "GALLIUM_DRIVER=llvmpipe",
                           "LIBGL_ALWAYS_SOFTWARE=1"};
    const assemblygame::Run run = assemblygame::BuildAndRun(dir.Path(), program, options);
    if (run.output.find("\nend\n") == std::string::npos && run.output.find("OpenGL") != std::string::npos)
        GTEST_SKIP() << "no OpenGL context here\n" << run.output;
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run, {"255", "32768", "1024", "255", "0", "128", "255", "32768", "end"});
}

// game_end leaves the room code for the frame's end: the event runs on, and
// the program returns the code it was given.
TEST_F(MiscGame, GameEndFinishesTheEventAndExitsWithItsCode) {
    const assemblygame::Run run = RunStatements({"game_end(7)", "show room_exists(0)"});
    ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
    EXPECT_EQ(WEXITSTATUS(run.status), 7) << run.output;
    assemblygame::ExpectLines(run, {"1", "end"});
    assemblygame::ExpectNoSanitizerReport(run.output);
}

TEST_F(MiscGame, MisuseRaisesItsOwnMessage) {
    struct MiscError {
        const char* statement;
        const char* message;
    };
    const MiscError cases[] = {
        {"external_define(\"lib\", \"f\", 0, 0, 5, 0, 0, 1, 0, 0)",
         "DLL functions with more than 4 arguments cannot have string arguments"},
        {"external_define(\"lib\", \"f\", 0, 0)", "Wrong number of arguments to external_define()"},
        {"external_define(\"lib\", \"f\", 0, 0, 2, 0)", "Wrong number of arguments to external_define()"},
        {"external_define(\"lib\", \"f\", 0, 0, 17, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)",
         "DLL functions can have at most 16 arguments"},
        {"extension_get_string(\"ext\")", "extension_get_string() - should be passed two parameters"},
        {"game_set_speed(-1, 0)", "game_set_speed() - game time can't run backwards"},
        {"animcurve_get_channel(animcurve_create(), 0)",
         "animcurve_get_channel() - specified channel index out of range"},
        {"date_create_datetime(1969, 12, 31, 0, 0, 0)",
         "invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect"},
    };
    for (const MiscError& c : cases) {
        SCOPED_TRACE(c.statement);
        const assemblygame::Run run = RunStatements({"date_set_timezone(1)", c.statement});
        assemblygame::ExpectOrderlyEnd(run, true);
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("\nend\n"), std::string::npos) << run.output;
    }
}

// The drawing family as the runner installs it, without a GPU: colour and
// draw state, the display and window answers, surfaces, cameras, text state
// and skeleton defaults; the last call draws a sprite that does not exist.
TEST_F(MiscGame, DrawFamilyAnswersAsTheRunnerInstallsIt) {
    const assemblygame::Run run = RunStatements({
        // Colours are not clamped; the alpha byte stays out of the colour.
        "show make_colour_rgb(300, 0, 0)",
        "draw_set_alpha(0.5)",
        "draw_set_colour(255)",
        "show draw_get_colour()",
        "show lerp(0, draw_get_alpha(), 255)",
        // Circle precision: 4..64, a multiple of 4.
        "draw_set_circle_precision(30)",
        "show draw_get_circle_precision()",
        "draw_set_circle_precision(100)",
        "show draw_get_circle_precision()",
        "draw_set_circle_precision(-5)",
        "show draw_get_circle_precision()",
        "show draw_get_swf_aa_level()",
        "draw_set_swf_aa_level(3)",
        "show draw_get_swf_aa_level()",
        // Display and window: fixed answers and the kept values.
        "show display_get_timing_method()",
        "display_set_timing_method(5)",
        "show display_get_timing_method()",
        "display_set_timing_method(0)",
        "show display_get_timing_method()",
        "show display_get_sleep_margin()",
        "show display_set_ui_visibility(1)",
        "window_set_sizeable(1)",
        "show window_get_sizeable()",
        "show window_get_visible()",
        "window_set_caption(\"left\")",
        "show window_get_caption()",
        "window_set_colour(1193046)",
        "show window_get_colour()",
        // Surfaces: a surface's texture is a plain texture id.
        "show texture_get_uvs(surface_get_texture(surface_create(8, 8)))",
        "show surface_get_depth_disable()",
        "surface_depth_disable(1)",
        "show surface_get_depth_disable()",
        "show surface_get_width(-5)",
        // Cameras: a 640 x 480 view looks at its centre from z -16000; its
        // projection reads back with y negated (-2 / 480 times 480).
        "c = camera_create_view(0, 0, 640, 480)",
        "show camera_get_view_width(c)",
        "show lerp(0, array_get(camera_get_proj_mat(c), 5), 480)",
        "show array_get(camera_get_view_mat(c), 12)",
        "show array_get(camera_get_view_mat(c), 14)",
        "camera_set_view_pos(c, 100, 0)",
        "show array_get(camera_get_view_mat(c), 12)",
        "show camera_get_view_x(99)",
        "show camera_set_view_pos(99, 1, 2)",
        "show camera_get_update_script(c)",
        "d = camera_create_view(0, 0, 10, 10, 0, -1, -1, -1, 7)",
        "show camera_get_view_border_x(d)",
        "show camera_get_view_border_y(d)",
        "show camera_get_default()",
        "camera_set_default(999)",
        "show camera_get_default()",
        // The view built-ins go through the room's view variables.
        "view_set_camera(1, d)",
        "show d",
        "show view_get_camera(1)",
        "view_set_xport(1, 5)",
        "show view_get_xport(1)",
        "view_set_visible(1, 1)",
        "show view_get_visible(1)",
        // Text state: an unknown alignment is left, an unknown font the
        // default one.
        "draw_set_halign(7)",
        "show draw_get_halign()",
        "draw_set_font(55)",
        "show draw_get_font()",
        // Skeletons: without a skeleton sprite, the defaults.
        "show skeleton_get_bounds(3)",
        "show skeleton_animation_get_event_frames(\"a\", \"b\")",
        "show draw_get_enable_skeleton_blendmodes()",
        "draw_skeleton_instance(999999, \"a\", \"b\", 0, 0, 0, 1, 1, 0, 0, 1)",
        "draw_sprite(999, 0, 0, 0)",
    });
    assemblygame::ExpectOrderlyEnd(run, true);
    assemblygame::ExpectLines(
        run, {"300", "255", "127.00", "28", "64", "4", "1", "1",
              // Timing method 1, kept after 5, then 0; the sleep margin of 10
              // lowered to the scheduler's 1 ms at start-up.
              "1", "1", "0", "1", "0", "0", "1", "left", "1193046", "[ 0,0,1,1,0,0,1,1 ]", "0", "1", "-1",
              "640", "-2.00", "-320", "16000", "-420", "-1", "-1", "-1", "7", "0", "0", "0", "2", "2", "5", "1",
              "0", "-1", "[ 0,\"\" ]", "[ -1 ]", "0",
              "skeleton_draw_instance: could not find specified instance 999999"});
    EXPECT_NE(run.output.find("Trying to draw non-existing sprite."), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("\nend\n"), std::string::npos) << run.output;
}

// The drawing built-ins through the renderer the runner installs, read back
// from a surface drawn on llvmpipe: the rectangle's inclusive corner, the
// outline flags' two thresholds, a health bar's background and full bar, a
// primitive too short to draw, sprites and a surface drawn through it,
// frames picked by the instance's image index or from the end, and the
// clears with and without alpha. The last call draws part of a freed
// surface.
TEST_F(MiscGame, DrawBuiltinsReachTheSurfaceTheyTarget) {
    assemblygame::Program program;
    program.main = callscript::Assemble({
        // A 4 x 4 sprite made from a surface: frames cyan, red, green, blue.
        "t = surface_create(4, 4)",
        "surface_set_target(t)",
        "draw_clear(16776960)",
        "surface_reset_target()",
        "spr = sprite_create_from_surface(t, 0, 0, 4, 4, 0, 0, 0, 0)",
        "surface_set_target(t)",
        "draw_clear(255)",
        "surface_reset_target()",
        "sprite_add_from_surface(spr, t, 0, 0, 4, 4, 0, 0)",
        "surface_set_target(t)",
        "draw_clear(65280)",
        "surface_reset_target()",
        "sprite_add_from_surface(spr, t, 0, 0, 4, 4, 0, 0)",
        "surface_set_target(t)",
        "draw_clear(16711680)",
        "surface_reset_target()",
        "sprite_add_from_surface(spr, t, 0, 0, 4, 4, 0, 0)",
        "builtin.sprite_index = spr",
        "builtin.image_index = 2.7",
        "s = surface_create(64, 64)",
        "surface_set_target(s)",
        "draw_clear(0)",
        "draw_set_colour(255)",
        "draw_rectangle(2, 2, 5, 5, 0)",
        "draw_rectangle(10, 2, 14, 6, 0.3)",
        "draw_set_colour(65280)",
        "draw_triangle(20.5, 2.5, 40.5, 2.5, 20.5, 22.5, 0.3)",
        "draw_healthbar(2, 30, 11, 33, 0, 16711680, 255, 65280, 0, 1, 0)",
        "draw_healthbar(2, 36, 11, 39, 150, 16711680, 255, 65280, 7, 1, 0)",
        "draw_primitive_begin(4)",
        "draw_vertex(44, 44)",
        "draw_vertex(60, 44)",
        "draw_primitive_end()",
        "draw_sprite(spr, 0, 20, 50)",
        "draw_sprite_ext(spr, 0, 30, 50, 1, 1, 0, 65535, 1)",
        "draw_surface_stretched(t, 40, 56, 8, 4)",
        // Frame -1: the instance's image_index 2.7 gives frame 2; for
        // draw_sprite_pos it counts from the end, the last frame.
        "draw_sprite(spr, -1, 44, 20)",
        "draw_sprite_pos(spr, -1, 50, 2, 58, 2, 58, 10, 50, 10, 1)",
        "surface_reset_target()",
        // The rectangle fills up to its corner pixel (5, 5), not (6, 6).
        "show surface_getpixel(s, 5, 5)",
        "show surface_getpixel(s, 6, 6)",
        // A rectangle's outline flag is a bool (0.3 fills), a triangle's
        // is above 0 (0.3 draws its edges only).
        "show surface_getpixel(s, 12, 4)",
        "show surface_getpixel(s, 30, 3)",
        "show surface_getpixel(s, 25, 8)",
        // Amount 0: the blue background only; 150: the full bar in the
        // maximum colour, grown from the left for direction 7.
        "show surface_getpixel(s, 6, 31)",
        "show surface_getpixel(s, 6, 37)",
        // Two vertices make no triangle.
        "show surface_getpixel(s, 50, 44)",
        // The sprite, the sprite blended with yellow, the surface stretched.
        "show surface_getpixel(s, 21, 51)",
        "show surface_getpixel(s, 31, 51)",
        "show surface_getpixel(s, 46, 58)",
        "show surface_getpixel(s, 45, 21)",
        "show surface_getpixel(s, 54, 6)",
        // Transparent red after a clear with alpha 0, opaque after draw_clear.
        "surface_set_target(t)",
        "draw_clear_alpha(255, 0)",
        "surface_reset_target()",
        "show surface_getpixel_ext(t, 1, 1)",
        "surface_set_target(t)",
        "draw_clear(255)",
        "surface_reset_target()",
        "show surface_getpixel_ext(t, 1, 1)",
        "surface_free(t)",
        "draw_surface_part(t, 0, 0, 1, 1, 0, 0)",
    });
    assemblygame::RunOptions options;
    options.environment = {"RUNNER_GPU=gl", "SDL_VIDEODRIVER=offscreen", "GALLIUM_DRIVER=llvmpipe",
                           "LIBGL_ALWAYS_SOFTWARE=1"};
    const assemblygame::Run run = assemblygame::BuildAndRun(dir.Path(), program, options);
    if (run.output.find("non-existing surface") == std::string::npos && run.output.find("OpenGL") != std::string::npos)
        GTEST_SKIP() << "no OpenGL context here\n" << run.output;
    assemblygame::ExpectOrderlyEnd(run, true);
    assemblygame::ExpectLines(run, {"255", "0", "255", "65280", "0", "16711680", "65280", "0", "16776960", "65280",
                                    "16711680", "65280", "16711680", "255", "4278190335"});
    EXPECT_NE(run.output.find("Trying to use non-existing surface."), std::string::npos) << run.output;
}

// Views through the runner's frame pipeline (llvmpipe): each visible view
// draws the room through its own camera into its port of the application
// surface, cleared with the room's colour, view_current naming it. The
// post-draw event reads the surface back, then sets a target it never
// resets, which the pipeline reports.
TEST_F(MiscGame, ViewsDrawTheRoomIntoTheirPortsAndAnUnresetTargetIsReported) {
    std::ofstream(dir.Path() / "draw.asm") << callscript::Assemble({
        "show builtin.view_current",
        "draw_set_colour(255)",
        "draw_rectangle(0, 0, 7, 7, 0)",
        "draw_set_colour(16711680)",
        "draw_rectangle(100, 0, 107, 7, 0)",
    });
    std::ofstream(dir.Path() / "post.asm") << callscript::Assemble({
        "show surface_getpixel(builtin.application_surface, 2, 2)",
        "show surface_getpixel(builtin.application_surface, 34, 2)",
        "show surface_getpixel(builtin.application_surface, 20, 20)",
        "show surface_getpixel(builtin.application_surface, 50, 20)",
        "surface_set_target(surface_create(8, 8))",
    });
    // View 0 shows the room's (0, 0, 32, 64) at port (0, 0), view 1 its
    // (100, 0, 32, 64) at port (32, 0); flags 1: views on.
    assemblygame::Build(dir.Path(), R"({"chunks": [
  {"id": "GEN8", "bytecodeVersion": 17, "debugByte": 0, "gameFileName": "bcgame", "configName": "Default",
   "projectName": "BytecodeGame", "displayName": "Bytecode Game", "majorVersion": 2, "windowWidth": 64,
   "windowHeight": 64, "infoFlags": 0, "gameId": 9, "roomOrder": [0], "gameSpeed": 30},
  {"id": "SCPT", "scripts": []},
  {"id": "CODE", "layout": "new", "entries": [{"name": "qvl_Object_obj_main_Draw_0", "assembly": "draw.asm"},
                                              {"name": "qvl_Object_obj_main_Draw_77", "assembly": "post.asm"}]},
  {"id": "VARI", "layout": "new", "globals": 0, "instances": 0, "locals": 0, "variables": []},
  {"id": "FUNC", "layout": "new", "functions": []},
  {"id": "OBJT", "objects": [{"name": "obj_main", "events": [{"type": 8, "subtype": 0, "code": 0},
                                                             {"type": 8, "subtype": 77, "code": 1}]}]},
  {"id": "ROOM", "rooms": [{"name": "rm_views", "width": 256, "height": 64, "colour": 4210752, "flags": 1,
     "views": [{"visible": true, "view": [0, 0, 32, 64], "port": [0, 0, 32, 64]},
               {"visible": true, "view": [100, 0, 32, 64], "port": [32, 0, 32, 64]}],
     "instances": [{"x": 0, "y": 0, "object": 0, "id": 100001}]}]},
  {"id": "STRG"}
]})");
    const assemblygame::Run run =
        assemblygame::RunData(dir.Path(), {},
                              {"RUNNER_FRAMES=2", "RUNNER_GPU=gl", "SDL_VIDEODRIVER=offscreen",
                               "GALLIUM_DRIVER=llvmpipe", "LIBGL_ALWAYS_SOFTWARE=1"});
    if (run.output.find("Unbalanced") == std::string::npos && run.output.find("OpenGL") != std::string::npos)
        GTEST_SKIP() << "no OpenGL context here\n" << run.output;
    assemblygame::ExpectOrderlyEnd(run, true);
    // The draw event once per view, then red in view 0's port, blue in view
    // 1's, the room's colour elsewhere.
    assemblygame::ExpectLines(run, {"0", "1", "255", "16711680", "4210752", "4210752"});
    EXPECT_NE(run.output.find("Unbalanced surface stack. You MUST use surface_reset_target() for each set."),
              std::string::npos)
        << run.output;
}

} // namespace
