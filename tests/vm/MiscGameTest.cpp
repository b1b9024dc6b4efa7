// The miscellaneous, date, variable and layer built-ins, text and physics
// as a game's data file reaches them: short games of built-in calls built by
// the databuild tool and run by the shipped runner, what they print checked
// line by line.

#include "support/AssemblyGame.h"
#include "support/CallScript.h"
#include "support/CapturedFrame.h"

#include "assets/image/ImageDecode.h"
#include "assets/image/TestImages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>

namespace {

class MiscGame : public ::testing::Test {
protected:
    assemblygame::Run RunStatements(std::vector<std::string> statements,
                                    const assemblygame::RunOptions& options = {}) {
        return callscript::RunStatements(dir.Path(), std::move(statements), options);
    }

    assemblygame::GameDirectory dir{"misc-game"};
};

// A nine-slice object of the data file's sprite and one made at run time
// print their members under their own names (the prototype's accessors,
// whose values are native properties, print no value).
TEST_F(MiscGame, ANineSliceObjectPrintsItsMembersUnderTheirOwnNames) {
    const testimages::Bytes page = testimages::MakeRgbaPng(4, 4, testimages::Bytes(4 * 4 * 4, 255));
    std::ofstream(dir.Path() / "page.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(page.data()), long(page.size()));
    assemblygame::RunOptions options;
    options.chunks = R"({"id": "TPAG", "entries": [{"sourceWidth": 4, "sourceHeight": 4, "page": 0}]},
  {"id": "TXTR", "layout": "new", "pages": [{"file": "page.png"}]},
  {"id": "SPRT", "sprites": [{"name": "spr_nine", "width": 4, "height": 4, "bbox": [0, 0, 3, 3], "version": 3,
     "frames": [0], "nineSlice": [1, 2, 1, 2, 1, 0, 0, 0, 0, 0]}]},)";
    const assemblygame::Run run = RunStatements({"show sprite_get_nineslice(0)",
                                                 "show variable_struct_get(sprite_get_nineslice(0), \"top\")",
                                                 "show sprite_nineslice_create()"},
                                                options);
    assemblygame::ExpectOrderlyEnd(run, false);
    const std::string members = "{ , toString : function, left : , top : , right : , bottom : , enabled : , "
                                "tilemode :  }";
    assemblygame::ExpectLines(run, {members, "2", members});
}

// qvl_release_mode(0) keeps the bounds-testing grid accessors, 1 takes the
// unguarded ones (no line for a read outside the grid), and a later 0 brings
// the checks back; until it is called the checks are on.
TEST_F(MiscGame, ReleaseModeZeroKeepsTheGridChecksAndOneDropsThem) {
    const std::string bounds = "Grid 0, index out of bounds writing [5,5] - size is [2,2]";
    const struct {
        std::vector<std::string> calls;
        bool checked;
    } cases[] = {
        {{}, true},
        {{"qvl_release_mode(0)"}, true},
        {{"qvl_release_mode(1)"}, false},
        {{"qvl_release_mode(1)", "qvl_release_mode(0)"}, true},
        {{"qvl_release_mode(0.5)"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.calls.empty() ? std::string("never called") : c.calls.back());
        std::vector<std::string> statements = {"g = ds_grid_create(2, 2)"};
        statements.insert(statements.end(), c.calls.begin(), c.calls.end());
        statements.push_back("show ds_grid_get(g, 5, 5)");
        const assemblygame::Run run = RunStatements(statements);
        assemblygame::ExpectOrderlyEnd(run, false);
        EXPECT_EQ(run.output.find(bounds) != std::string::npos, c.checked) << run.output;
    }
}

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

// Amounts at the ends of the 32-bit range move a date past the calendar:
// the answer is -1, never an overflowed date.
TEST_F(MiscGame, DateIncrementsPastTheCalendarAnswerMinusOne) {
    const assemblygame::Run run = RunStatements({
        "date_set_timezone(1)",
        "d = date_create_datetime(2000, 1, 1, 0, 0, 0)",
        "show date_inc_year(d, 2147483647)",
        "show date_inc_year(d, -2147483648)",
        "show date_inc_week(d, 400000000)",
        "show date_inc_day(d, 2147483647)",
        "show date_inc_month(d, 2147483647)",
        "show date_inc_hour(d, 2147483647)",
        "show date_inc_second(d, -2147483648)",
        "show date_inc_year(d, 1001)",
        "show date_get_day(date_inc_week(d, 2))",
        "show date_get_year(date_inc_year(d, 1000))",
    });
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run, {"-1", "-1", "-1", "-1", "-1", "-1", "-1", "-1", "15", "3000", "end"});
    // Fields at the ends of the range make no date: the conversion is refused.
    for (const char* statement : {"date_create_datetime(-2147483647, 1, 1, 0, 0, 0)",
                                  "date_create_datetime(2000, -2147483648, 1, 0, 0, 0)",
                                  "date_create_datetime(2000, 1, 2147483647, 2147483647, 2147483647, 0)"}) {
        SCOPED_TRACE(statement);
        const assemblygame::Run refused =
            RunStatements({"date_set_timezone(1)", std::string("show ") + statement});
        assemblygame::ExpectOrderlyEnd(refused, true);
        EXPECT_NE(
            refused.output.find("invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect"),
            std::string::npos)
            << refused.output;
    }
}

// A header's game speed past any clock is held to a million frames a
// second: the frames run at once instead of one a second.
TEST_F(MiscGame, AHeaderGameSpeedPastAnyClockIsHeldToAMillion) {
    std::string head = assemblygame::ManifestHead();
    const std::string speed = "\"gameSpeed\": 30";
    ASSERT_NE(head.find(speed), std::string::npos);
    head.replace(head.find(speed), speed.size(), "\"gameSpeed\": 1e30");
    std::ofstream(dir.Path() / "main.asm") << callscript::Assemble({"show game_get_speed(0)"});
    assemblygame::Build(dir.Path(), head + R"(
  {"id": "CODE", "layout": "new", "entries": [{"name": "qvl_Object_obj_main_Create_0", "assembly": "main.asm"}]},
  {"id": "VARI", "layout": "new", "globals": 0, "instances": 0, "locals": 0, "variables": []},
  {"id": "FUNC", "layout": "new", "functions": []},
)" + assemblygame::OneRoomOfMain());
    const auto start = std::chrono::steady_clock::now();
    const assemblygame::Run run = assemblygame::RunData(dir.Path(), {}, {"RUNNER_FRAMES=12"});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run, {"1000000"});
    EXPECT_LT(seconds, 8.0) << "12 frames at one a second";
}

// The load resets the cameras: a game of the new mode starts with a default
// camera, an older game with none.
TEST_F(MiscGame, ALoadedGameHasADefaultCameraInTheNewModeOnly) {
    for (const char* major : {"2", "1"}) {
        SCOPED_TRACE(major);
        std::string head = assemblygame::ManifestHead();
        const std::string version = "\"majorVersion\": 2";
        ASSERT_NE(head.find(version), std::string::npos);
        head.replace(head.find(version), version.size(), std::string("\"majorVersion\": ") + major);
        std::ofstream(dir.Path() / "main.asm") << callscript::Assemble(
            {"show camera_get_default()", "show camera_get_view_width(camera_get_default())"});
        assemblygame::Build(dir.Path(), head + R"(
  {"id": "CODE", "layout": "new", "entries": [{"name": "qvl_Object_obj_main_Create_0", "assembly": "main.asm"}]},
  {"id": "VARI", "layout": "new", "globals": 0, "instances": 0, "locals": 0, "variables": []},
  {"id": "FUNC", "layout": "new", "functions": []},
)" + assemblygame::OneRoomOfMain());
        const assemblygame::Run run = assemblygame::RunData(dir.Path(), {}, {"RUNNER_FRAMES=1"});
        assemblygame::ExpectOrderlyEnd(run, false);
        // What the create event printed follows the link report.
        const auto linked = std::find_if(run.lines.begin(), run.lines.end(), [](const std::string& line) {
            return line.rfind("Linked ", 0) == 0;
        });
        ASSERT_GE(run.lines.end() - linked, 3) << run.output;
        // A new default camera: the first id, no view yet.
        const std::vector<std::string> expected = std::string(major) == "2"
                                                      ? std::vector<std::string>{"0", "0"}
                                                      : std::vector<std::string>{"-1", "-1"};
        EXPECT_EQ(std::vector<std::string>(linked + 1, linked + 3), expected) << run.output;
    }
}

// The draw colour starts white in a game of either data-file format, and a
// restart puts it back to the same white.
TEST_F(MiscGame, TheDrawColourStartsWhiteAtFirstAndAfterARestart) {
    for (const char* major : {"2", "1"}) {
        SCOPED_TRACE(major);
        std::string head = assemblygame::ManifestHead();
        const std::string version = "\"majorVersion\": 2";
        ASSERT_NE(head.find(version), std::string::npos);
        head.replace(head.find(version), version.size(), std::string("\"majorVersion\": ") + major);
        std::ofstream(dir.Path() / "main.asm") << callscript::Assemble(
            {"show draw_get_colour()", "show draw_get_alpha()", "draw_set_colour(255)", "game_restart()"});
        assemblygame::Build(dir.Path(), head + R"(
  {"id": "CODE", "layout": "new", "entries": [{"name": "qvl_Object_obj_main_Create_0", "assembly": "main.asm"}]},
  {"id": "VARI", "layout": "new", "globals": 0, "instances": 0, "locals": 0, "variables": []},
  {"id": "FUNC", "layout": "new", "functions": []},
)" + assemblygame::OneRoomOfMain());
        const assemblygame::Run run = assemblygame::RunData(dir.Path(), {}, {"RUNNER_FRAMES=3"});
        assemblygame::ExpectOrderlyEnd(run, false);
        // Each start prints the colour and the alpha; the game starts at
        // least twice in three frames.
        std::vector<std::string> printed;
        for (const std::string& line : run.lines)
            if (!line.empty() && std::all_of(line.begin(), line.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }))
                printed.push_back(line);
        ASSERT_GE(printed.size(), 4u) << run.output;
        ASSERT_EQ(printed.size() % 2, 0u) << run.output;
        for (size_t i = 0; i < printed.size(); i += 2) {
            SCOPED_TRACE(i / 2);
            EXPECT_EQ(printed[i], "16777215");
            EXPECT_EQ(printed[i + 1], "1");
        }
    }
}

// A carriage return and line feed, in either order, end one line; a break
// right after such a pair ends the blank line it leaves, and a break at the
// very end adds no line. Measured through string_height in whole lines.
TEST_F(MiscGame, EachLineBreakAfterALinePairEndsALine) {
    struct Row {
        const char* text; // R a carriage return, N a line feed
        int lines;
    };
    const Row rows[] = {
        {"aNb", 2}, {"aRNb", 2}, {"aNRb", 2},  {"aNNb", 3},  {"aRNNb", 3},
        {"aNRRb", 3}, {"aRNRNb", 3}, {"aN", 1}, {"aRN", 1}, {"aRNN", 2},
    };
    std::vector<std::string> statements = {"show string_height(\"a\")"};
    for (const Row& row : rows)
        statements.push_back(std::string("show string_height(string_replace_all(string_replace_all(\"") + row.text +
                             "\", \"R\", chr(13)), \"N\", chr(10)))");
    const assemblygame::Run run = RunStatements(statements);
    assemblygame::ExpectOrderlyEnd(run, false);
    const auto first = std::find(run.lines.begin(), run.lines.end(), "end");
    ASSERT_NE(first, run.lines.end()) << run.output;
    ASSERT_GE(first - run.lines.begin(), std::ptrdiff_t(std::size(rows) + 1)) << run.output;
    const auto heights = first - std::ptrdiff_t(std::size(rows) + 1);
    const int line = std::atoi(heights->c_str());
    ASSERT_GT(line, 0) << run.output;
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].text);
        EXPECT_EQ(std::atoi((heights + std::ptrdiff_t(i + 1))->c_str()), rows[i].lines * line);
    }
}

// asset_get_index and asset_get_type find fonts and shaders by their exact
// names, as they find every other kind.
TEST_F(MiscGame, FontsAndShadersAreFoundByName) {
    std::ofstream(dir.Path() / "flat.shader") << R"(// @vertex
void main() {
    gl_Position = qv_Matrices[4] * vec4(inPosition, 1.0);
}
// @fragment
out vec4 outColour;
void main() {
    outColour = vec4(1.0);
}
)";
    assemblygame::RunOptions options;
    options.chunks = R"(
  {"id": "TPAG", "entries": [{"sourceWidth": 2, "sourceHeight": 1, "page": 0}]},
  {"id": "TXTR", "pages": [{"raw": {"width": 2, "height": 1, "pixels": [1, 2]}}]},
  {"id": "FONT", "fonts": [
     {"name": "fnt_hud", "ttf": "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "size": 12, "first": 48,
      "last": 57},
     {"name": "fnt_small", "ttf": "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "size": 8, "first": 48,
      "last": 57}]},
  {"id": "SHDR", "shaders": [{"name": "sh_flat", "vertex": "flat.shader", "fragment": "flat.shader",
     "attributes": ["inPosition"]}]},)";
    const assemblygame::Run run = RunStatements({
        "show asset_get_index(\"fnt_small\")",
        "show asset_get_type(\"fnt_small\")",
        "show asset_get_index(\"sh_flat\")",
        "show asset_get_type(\"sh_flat\")",
        "show asset_get_index(\"FNT_SMALL\")",
        "show asset_get_index(\"sh_\")",
    }, options);
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run, {"1", "7", "0", "10", "-1", "-1", "end"});
}

// Two assets of one name: the kind first in the lookup order wins, for each
// neighbouring pair of that order but the sounds (object, sprite,
// background, path, font, timeline, script, room).
TEST_F(MiscGame, AssetsSharingANameResolveToTheKindFirstInTheLookupOrder) {
    const std::string font = R"("ttf": "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "size": 8)";
    assemblygame::RunOptions options;
    options.chunks = R"(
  {"id": "TPAG", "entries": [{"sourceWidth": 2, "sourceHeight": 1, "page": 0}]},
  {"id": "TXTR", "pages": [{"raw": {"width": 2, "height": 1, "pixels": [1, 2]}}]},
  {"id": "SPRT", "newMode": true, "sprites": [{"name": "obj_two", "width": 2, "height": 1, "frames": [0]},
                                              {"name": "n_sb", "width": 2, "height": 1, "frames": [0]}]},
  {"id": "BGND", "backgrounds": [{"name": "n_sb", "pageEntry": 0}, {"name": "n_bp", "pageEntry": 0}]},
  {"id": "PATH", "paths": [{"name": "n_bp", "points": [[0, 0]]}, {"name": "n_pf", "points": [[0, 0]]}]},
  {"id": "FONT", "fonts": [{"name": "n_pf", )" +
                     font + R"(}, {"name": "n_ft", )" + font + R"(}]},
  {"id": "TMLN", "timelines": [{"name": "n_ft", "moments": []}, {"name": "n_ts", "moments": []}]},)";
    assemblygame::Program program;
    program.scripts = {{"n_ts", "    exit.i\n"}, {"rm_only", "    exit.i\n"}};
    struct Case {
        const char* name;
        const char* index;
        const char* type;
    };
    const Case cases[] = {
        {"obj_two", "2", "0"}, // object before sprite
        {"n_sb", "1", "1"},    // sprite before background
        {"n_bp", "1", "4"},    // background before path
        {"n_pf", "1", "5"},    // path before font
        {"n_ft", "1", "7"},    // font before timeline
        {"n_ts", "1", "8"},    // timeline before script
        {"rm_only", "100001", "6"}, // script (its id) before room
    };
    std::vector<std::string> statements, expected;
    for (const Case& c : cases) {
        statements.push_back(std::string("show asset_get_index(\"") + c.name + "\")");
        statements.push_back(std::string("show asset_get_type(\"") + c.name + "\")");
        expected.insert(expected.end(), {c.index, c.type});
    }
    statements.push_back("show \"end\"");
    program.main = callscript::Assemble(statements);
    const assemblygame::Run run = assemblygame::BuildAndRun(dir.Path(), program, options);
    assemblygame::ExpectOrderlyEnd(run, false);
    expected.push_back("end");
    assemblygame::ExpectLines(run, expected);
}

// Scripts stored under their bare names (as the data files of the tests
// store them) are found by the compiled name too, and script_execute takes
// an id less 100000 as the id or index the registry reduces once more: an
// id of 200000 + n runs script n, while script_exists still says no.
TEST_F(MiscGame, ScriptsAreFoundByTheirCompiledNameAndIdsAboveTwiceTheBaseRunReduced) {
    auto play = [&](const std::vector<std::string>& statements) {
        assemblygame::Program program;
        std::vector<std::string> all = statements;
        all.push_back("show \"end\"");
        program.main = callscript::Assemble(all);
        program.scripts = {{"scr_first", "    push.s \"first\"\n    conv.s.v\n    ret.v\n"},
                           {"scr_echo", ".arguments 1\n    push.v args.argument0\n    ret.v\n"}};
        return assemblygame::BuildAndRun(dir.Path(), program);
    };
    const assemblygame::Run run = play({
        "show asset_get_index(\"scr_echo\")",
        "show asset_get_index(\"qvl_Script_scr_echo\")",
        "show asset_get_type(\"qvl_Script_scr_echo\")",
        "show asset_get_index(\"qvl_Script_scr_first\")",
        "show asset_get_index(\"qvl_Script_qvl_Script_scr_first\")",
        "show asset_get_index(\"qvl_Script_\")",
        "show script_execute(100001, 7)",
        "show script_execute(200001, 8)",
        "show script_execute(200000)",
        "show script_exists(200000)",
    });
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run,
                              {"100001", "100001", "6", "100000", "-1", "-1", "7", "8", "first", "0", "end"});

    // Reduced twice, these still name no script.
    for (const char* number : {"300000", "199999", "200002"}) {
        SCOPED_TRACE(number);
        const assemblygame::Run refused = play({std::string("show script_execute(") + number + ")"});
        EXPECT_NE(refused.output.find("Trying to execute non-existing script."), std::string::npos)
            << refused.output;
        EXPECT_EQ(std::find(refused.lines.begin(), refused.lines.end(), "end"), refused.lines.end())
            << refused.output;
        assemblygame::ExpectOrderlyEnd(refused, true);
    }
}

// A game file named on the command line that is not where the name says
// is looked for in the save area, where an earlier game may have put it.
TEST_F(MiscGame, AGameFileFoundOnlyInTheSaveAreaIsReadFromThere) {
    std::ofstream(dir.Path() / "main.asm") << callscript::Assemble({"show \"read from the save area\""});
    assemblygame::Build(dir.Path(), assemblygame::ManifestHead() + R"(
  {"id": "CODE", "layout": "new", "entries": [{"name": "qvl_Object_obj_main_Create_0", "assembly": "main.asm"}]},
  {"id": "VARI", "layout": "new", "globals": 0, "instances": 0, "locals": 0, "variables": []},
  {"id": "FUNC", "layout": "new", "functions": []},
)" + assemblygame::OneRoomOfMain());
    // Before the game's header is read its save area is the runner's own.
    const std::filesystem::path saved = dir.Path() / "save" / "runner";
    std::filesystem::create_directories(saved);
    std::filesystem::rename(dir.Path() / "data.win", saved / "data.win");
    const assemblygame::Run run = assemblygame::RunData(
        dir.Path(), {"-debugoutput", (dir.Path() / "startup.txt").string()}, {"RUNNER_FRAMES=1"});
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run, {"read from the save area"});
    // The game's folder is logged once.
    const std::string pwd = "####!!!!$$$$$$ pwd - " + dir.Path().string() + "/\n";
    const size_t first = run.output.find(pwd);
    ASSERT_NE(first, std::string::npos) << run.output;
    EXPECT_EQ(run.output.find(pwd, first + 1), std::string::npos) << run.output;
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
        // A bytecode game's built-in calls are frames of the call stack,
        // each followed by the bytecode frames behind it.
        "show debug_get_callstack()",
        "show debug_get_callstack(0)",
        // The run state a game starts from.
        "show builtin.caption_score",
        "show builtin.caption_lives",
        "show builtin.caption_health",
        "show builtin.score",
        "show builtin.lives",
        "show builtin.health",
        // On the log console, whose lines may come before or after the
        // debug console's.
        "l = ds_list_create()",
        "debug_event(\"ResourceCountsPlease\")",
        // The header's last instance id (100000) lies below the room's ids:
        // a new instance counts on from the highest id the rooms place.
        "show instance_create_depth(0, 0, 0, 2)",
        // The runner starts with the finest period; 0 ends it and leaves none.
        "show scheduler_resolution_get()",
        "scheduler_resolution_set(0)",
        "show scheduler_resolution_get()",
        "scheduler_resolution_set(3)",
        "show scheduler_resolution_get()",
    });
    assemblygame::ExpectOrderlyEnd(run, false);
    const std::string stack = "[ \"debug_get_callstack\",\"qvl_Object_obj_main_Create_0\",0 ]";
    assemblygame::ExpectLines(run, {"30.00",     "33333.3333", "0", "5",  "1",   "0",     "undefined",
                                    "undefined", "-1",         "7", "2",  "5",   "6",     "2",
                                    "1",         "[ \"b\" ]",  "0", "-1", stack, "[ 0 ]", "Score: '",
                                    "Lives: ",   "Health: ",   "0", "-1", "100"});
    EXPECT_NE(std::find(run.lines.begin(), run.lines.end(), "100007"), run.lines.end()) << run.output;
    assemblygame::ExpectLines(run,
                              {"Resource Counts", "DS Lists: 1", "DS Maps: 0", "DS Queues: 0", "DS Grids: 0",
                               "DS Priority: 0", "DS Stacks: 0", "MP Grids: 0", "Instances: 6"});
    const auto unset = std::find(run.lines.begin(), run.lines.end(), "Unsetting previous scheduler resolution of 1");
    ASSERT_NE(unset, run.lines.end()) << run.output;
    ASSERT_NE(unset, run.lines.begin());
    EXPECT_EQ(*(unset - 1), "1"); // what scheduler_resolution_get read first
    assemblygame::ExpectLines(run, {"Unsetting previous scheduler resolution of 1", "-1",
                                    "Setting scheduler resolution to 3", "3"});
    // The period still active is ended as the process ends.
    EXPECT_NE(run.output.find("Unsetting previous scheduler resolution of 3"), std::string::npos) << run.output;
}

// A member of a parsed struct named like a built-in variable (a global one
// such as score, an instance one such as x) is one member for every
// variable built-in: read, tested, written, listed, counted and removed as
// a plain name is, and written where json_stringify sees it.
// The post form answers the member's old value: undefined for a member the
// struct or method value does not have yet, which it then holds.
TEST_F(MiscGame, SetPostOfAMemberNotYetThereAnswersUndefinedAndAddsIt) {
    const assemblygame::Run run = RunStatements({
        "s = @@NewObject@@()",
        "show variable_struct_set_post(s, \"fresh\", 5)",
        "show variable_struct_get(s, \"fresh\")",
        "m = method(-1i, 0)",
        "show variable_struct_set_post(m, \"tag\", 7)",
        "show variable_struct_get(m, \"tag\")",
        "show \"end\"",
    });
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run, {"undefined", "5", "undefined", "7", "end"});
}

TEST_F(MiscGame, ParsedMembersNamedLikeBuiltInsAreOneMemberToTheVariableBuiltins) {
    for (const std::string name : {"score", "room_speed", "health", "lives", "x", "plain"}) {
        SCOPED_TRACE(name);
        const std::string quoted = "\"" + name + "\"";
        assemblygame::Program program;
        program.main = "    push.s \"{\\\"" + name +
                       "\\\":120}\"\n    conv.s.v\n    call.i json_parse 1\n    pop.v.v self.s\n" +
                       callscript::Assemble({
                           "show variable_struct_get(s, " + quoted + ")",
                           "show variable_struct_exists(s, " + quoted + ")",
                           "variable_struct_set(s, " + quoted + ", 200)",
                           "show variable_struct_get(s, " + quoted + ")",
                           "show json_stringify(s)",
                           "show variable_struct_names_count(s)",
                           "show variable_struct_set_post(s, " + quoted + ", 7)",
                           "show variable_struct_set_pre(s, " + quoted + ", 8)",
                           "show variable_struct_get_names(s)",
                           "show json_stringify(s)",
                           "variable_struct_remove(s, " + quoted + ")",
                           "show variable_struct_names_count(s)",
                           "show variable_struct_exists(s, " + quoted + ")",
                           "show \"end\"",
                       });
        const assemblygame::Run run = assemblygame::BuildAndRun(dir.Path(), program);
        assemblygame::ExpectOrderlyEnd(run, false);
        assemblygame::ExpectLines(run, {"120", "1", "200", "{ " + quoted + ": 200.0 }", "1", "200", "8",
                                        "[ " + quoted + " ]", "{ " + quoted + ": 8.0 }", "0", "0", "end"});
    }
}

// On a machine without the store service every store built-in is known and
// answers its fixed value of its kind, arguments unread; a game whose header
// names a (negative) app id logs the failed start-up and runs on. The
// clipboard keeps text outside ASCII and an empty text empties it; the
// window and renderer come as pointer values. The built-ins of other
// platforms answer neutrally, most with their line; virtual keys take the
// first free record.
TEST_F(MiscGame, StoreWithoutTheServiceClipboardAndWindowPointers) {
    struct Case {
        const char* statement;
        const char* line;
        const char* log = nullptr; // the console line before it
    };
    const Case cases[] = {
        {"show steam_initialised()", "0"},
        {"show is_real(steam_initialised())", "1"},
        {"show string_length(steam_get_persona_name())", "0"},
        {"show is_string(steam_get_persona_name())", "1"},
        {"show is_string(steam_current_game_language(7))", "1"},
        {"show string_length(steam_available_languages(\"x\"))", "0"},
        {"show is_string(steam_file_read(\"a.txt\"))", "1"},
        {"show steam_get_user_steam_id()", "-1"},
        {"show is_int64(steam_get_user_steam_id())", "1"},
        {"show is_int64(steam_ugc_create_query_user(1, 2, 3, 4))", "1"},
        {"show steam_ugc_create_query_all_ex(1, 2, 3, 4, 5)", "-1"},
        {"show steam_upload_score(\"board\", 5)", "-1"},
        {"show is_real(steam_upload_score(\"board\", 5))", "1"},
        {"show steam_activate_overlay(0)", "-1"},
        {"show steam_file_exists(5)", "-1"},
        {"show steam_ugc_send_query(1)", "-1"},
        {"show steam_activate_overlay_user(\"steamid\", 1)", "0"},
        {"show steam_activate_overlay_store(1)", "0"},
        {"show steam_activate_overlay_browser(\"https://example.com\")", "0"},
        {"show steam_get_user_persona_name(1)", "0"},
        {"show steam_reset_all_stats()", "undefined"},
        {"show steam_reset_all_stats_achievements()", "undefined"},
        {"show steam_ugc_start_item_update(1, 2)", "undefined"},
        {"show steam_create_leaderboard(\"board\", 1, 1)", "-1"},
        {"show steam_download_friends_scores(\"board\")", "-1"},
        {"show steam_ugc_download(1, \"x.bin\")", "-1"},
        {"show clipboard_set_text(\"caf\u00e9 \u2713 \u65e5\")", "undefined"},
        {"show clipboard_get_text()", "caf\u00e9 \u2713 \u65e5"},
        {"show clipboard_has_text()", "1"},
        {"show is_real(clipboard_has_text())", "1"},
        {"clipboard_set_text(\"\")", nullptr},
        {"show clipboard_has_text()", "0"},
        {"show string_length(clipboard_get_text())", "0"},
        {"show is_ptr(window_handle())", "1"},
        {"show is_ptr(window_device())", "1"},
        {"show win8_share_url(1, 2, 3)", "0", "Windows8 functionality not supported"},
        {"show uwp_appbar_enable(1)", "0", "Windows UWP functionality not supported"},
        {"show push_local_notification(1, 2, 3, 4)", "0",
         "Push notification functionality not supported on this platform"},
        {"show push_get_application_badge_number()", "-1"},
        {"show winphone_tile_count(3)", "undefined", "Windows Phone functionality not supported on this platform"},
        {"show winphone_tile_title(5)", "0", "incorrect arguments to winphone_tile_title( title )"},
        {"show code_is_compiled()", "1"},
        {"show min(0, get_timer())", "0"},
        {"show virtual_key_add(0, 0, 8, 8, 65)", "1"},
        {"show virtual_key_add(8, 0, 8, 8, 66)", "2"},
        {"virtual_key_show(1)", nullptr},
        {"virtual_key_delete(1)", nullptr},
        {"show virtual_key_add(0, 8, 8, 8, 67)", "1"},
        {"show ads_get_display_width(4)", "0"},
        {"show os_lock_orientation(1)", "0"},
        {"show analytics_event_ext(\"e\", \"k\", 1)", "undefined"},
    };
    std::vector<std::string> statements{"show \"store and clipboard\""};
    std::vector<std::string> expected{"store and clipboard"};
    for (const Case& c : cases) {
        statements.push_back(c.statement);
        if (c.log) expected.push_back(c.log);
        if (c.line) expected.push_back(c.line);
    }
    assemblygame::RunOptions options;
    options.steamAppId = uint32_t(-480);
    const assemblygame::Run run = RunStatements(statements, options);
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run, expected);
    // The start-up: the app id's file is named, none is written for a
    // negative id, and the missing library ends it.
    const std::filesystem::path appIdFile = std::filesystem::path(RUNNER_PROGRAM).parent_path() / "steam_appid.txt";
    EXPECT_NE(std::find(run.lines.begin(), run.lines.end(), "steamfile:" + appIdFile.string()), run.lines.end())
        << run.output;
    EXPECT_FALSE(std::filesystem::exists(appIdFile));
    assemblygame::ExpectLines(run, {"Steam being initialised with appId 480", "Steam_Init",
                                    "ERROR: Failed to load steam_api.dll error 2",
                                    "Failed LoadSteamLib() call: Error loading steam_api.dll",
                                    "SteamInit failed: Error loading steam_api.dll"});
    EXPECT_NE(std::find(run.lines.begin(), run.lines.end(), "Not shutting down steam as it is not initialised"),
              run.lines.end())
        << run.output;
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
    // A game without a store app id starts nothing and says so at the end.
    EXPECT_EQ(ended.output.find("steamfile:"), std::string::npos) << ended.output;
    EXPECT_EQ(ended.output.find("Steam_Init"), std::string::npos) << ended.output;
    EXPECT_NE(ended.output.find("Not shutting down steam as it is not initialised\n"), std::string::npos)
        << ended.output;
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
    assemblygame::Build(dir.Path(), assemblygame::ManifestHead() + R"(
  {"id": "TPAG", "entries": [{"page": 0, "sourceWidth": 2, "sourceHeight": 2},
                             {"page": 1, "sourceWidth": 2, "sourceHeight": 2}]},
  {"id": "TGIN", "version": 1, "groups": [{"name": "grp", "pages": [1], "sprites": [4, 2], "tilesets": [3]}]},
  {"id": "TXTR", "pages": [{"raw": {"width": 2, "height": 2, "pixels": [1, 2, 3, 4]}},
                           {"raw": {"width": 2, "height": 2, "pixels": [5, 6, 7, 8]}}]},
)" + assemblygame::MainEventChunks({{0, 0, "main.asm"}}) +
                                        assemblygame::MainRoom());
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
        // An instance id names that instance: its own nearest.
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
              "1000000", "1",  "3",          "-4", "1",          "0",  "100001", "1",  "1",  "100004", "-4",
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
    options.environment = assemblygame::GlEnvironment();
    const assemblygame::Run run = assemblygame::BuildAndRun(dir.Path(), program, options);
    if (assemblygame::NoGlContext(run)) GTEST_SKIP() << "no OpenGL context here\n" << run.output;
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run, {"255", "32768", "1024", "255", "0", "128", "255", "32768", "end"});
}

// The particle family as the runner installs it: types and systems by
// lowest free id, ageing with death spawning, emitters reused lowest first,
// bursts and streams, the console lines of unknown ids (which end no line),
// the built-in effects' 38 types and two systems, and the error a type that
// steps its own kind raises, which ends the game.
TEST_F(MiscGame, ParticlesAndEffectsRunThroughTheShippedRunner) {
    const assemblygame::Run run = RunStatements({
        "t = part_type_create()",
        "s = part_system_create()",
        "show t",
        "show s",
        // Life 1: made before the update, dead in it.
        "part_type_life(t, 1, 1)",
        "part_particles_create(s, 10, 10, t, 5)",
        "show part_particles_count(s)",
        "part_system_update(s)",
        "show part_particles_count(s)",
        // Each death spawns three of u; those are aged in the same pass and live.
        "u = part_type_create()",
        "part_type_death(t, 3, u)",
        "part_particles_create(s, 10, 10, t, 2)",
        "part_system_update(s)",
        "show part_particles_count(s)",
        "part_particles_clear(s)",
        "show part_particles_count(s)",
        // Emitter 0 destroyed: the next create takes its index again.
        "show part_emitter_create(s)",
        "show part_emitter_create(s)",
        "part_emitter_destroy(s, 0)",
        "show part_emitter_exists(s, 0)",
        "show part_emitter_create(s)",
        "part_emitter_region(s, 1, 0, 10, 0, 20, 3, 1)",
        "part_emitter_burst(s, 1, u, 4)",
        "show part_particles_count(s)",
        // A stream bursts after the particles already there have aged.
        "part_emitter_stream(s, 1, u, 2)",
        "part_system_update(s)",
        "show part_particles_count(s)",
        "part_emitter_destroy_all(s)",
        "show part_emitter_exists(s, 1)",
        "part_particles_create(99, 0, 0, t, 1)",
        "part_particles_create(s, 0, 0, 99, 1)",
        "part_emitter_stream(99, 0, t, 1)",
        "part_emitter_stream(s, 7, t, 1)",
        "show \"lines\"",
        // The first effect makes the below system (1), the above one (2) and
        // the 38 effect types (2 to 39); a small explosion is 20 particles of
        // the colour and one black.
        "effect_create_above(0, 32, 32, 0, 255)",
        "show part_particles_count(2)",
        "show part_particles_count(1)",
        "show part_type_create()",
        // Medium snow is 3 particles, large rain 9; kind 12 is none.
        "effect_create_below(11, 0, 0, 1, 0)",
        "effect_create_below(10, 0, 0, 2, 0)",
        "effect_create_below(12, 0, 0, 2, 0)",
        "show part_particles_count(1)",
        "effect_clear()",
        "show part_particles_count(1)",
        "show part_particles_count(2)",
        "show part_system_layer(s, 99999)",
        "show part_system_create_layer(99999, 1)",
        "show layer_get_depth(part_system_get_layer(s))",
        "part_type_destroy(t)",
        "show part_type_exists(t)",
        "show part_particles_count(9)",
        "part_type_step(u, 1, u)",
        "part_particles_create(s, 0, 0, u, 1)",
        "show \"update\"",
        "part_system_update(s)",
    });
    assemblygame::ExpectOrderlyEnd(run, true);
    assemblygame::ExpectLines(
        run, {"0", "0", "5", "0", "6", "0", "0", "1", "0", "0", "4", "6", "0",
              "part_particles_create :: particle system does not exist!part_particles_create :: particle type "
              "does not exist!part_emitter_stream :: particle system does not exist!part_emitter_stream :: "
              "specified emitter does not existlines",
              "21", "0", "40", "12", "0", "0", "-1", "-1", "0", "0", "0", "update"});
    EXPECT_NE(run.output.find("Error: a particle cannot spawn another of the same type"), std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("\nend\n"), std::string::npos) << run.output;
}

// Writes a skeleton sprite's files into dir: two bones, a body and an arm
// slot, skins "default" and "blue", the 1 s animation "sway" and the 1.5 s
// "wave" with the event "step" at 0.5 s, on one white 16 x 16 page. The
// sprite chunk that makes it sprite 0, followed by a comma.
std::string MiscGame_SkeletonSprite(const std::filesystem::path& dir) {
    std::ofstream(dir / "hero.json") << R"({
      "bones": [{"name": "root"}, {"name": "arm", "parent": "root", "x": 10, "length": 8}],
      "slots": [{"name": "body", "bone": "root", "attachment": "body"},
                {"name": "arm", "bone": "arm", "attachment": "arm"}],
      "skins": [{"name": "default", "attachments": {"body": {"body": {"width": 8, "height": 8}},
                                                    "arm": {"arm": {"x": 4, "width": 8, "height": 8}}}},
                {"name": "blue", "attachments": {"body": {"body": {"width": 4, "height": 4}}}}],
      "events": {"step": {"int": 3}},
      "animations": {
        "sway": {"bones": {"arm": {"rotate": [{"time": 0, "value": 0}, {"time": 1, "value": 30}]}}},
        "wave": {"bones": {"arm": {"rotate": [{"time": 0, "value": 0}, {"time": 1.5, "value": 90}]}},
                 "events": [{"time": 0.5, "name": "step"}]}}})";
    std::ofstream(dir / "hero.atlas")
        << "hero.png\nsize: 16, 16\nbody\n  xy: 0, 0\n  size: 8, 8\narm\n  xy: 8, 0\n  size: 8, 8\n";
    const testimages::Bytes page = testimages::MakeRgbaPng(16, 16, testimages::Bytes(16 * 16 * 4, 255));
    std::ofstream(dir / "hero.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(page.data()), long(page.size()));
    return R"({"id": "SPRT", "newMode": true, "sprites": [{"name": "spr_hero", "width": 16,
      "height": 16, "skeleton": {"json": "hero.json", "atlas": "hero.atlas", "pages": ["hero.png"]}}]},)";
}

// A skeleton sprite of the data file drawn by obj_main, as the runner loads
// and animates it, and the same files added as a sprite at run time (with
// the loader's console lines): the first animation playing, frames and event frames at
// 30 frames per second, the console warning of a missing animation, slot
// colours and attachments, a skin name that matches none (the slots still
// go back to their setup pose), and bone setup data through a map.
TEST_F(MiscGame, SkeletonSpritesAnswerThroughTheShippedRunner) {
    assemblygame::RunOptions options;
    options.chunks = MiscGame_SkeletonSprite(dir.Path());
    options.mainSprite = 0;
    const assemblygame::Run run = callscript::RunStatements(
        dir.Path(),
        {
            // The same files added at run time: a path with a folder loads
            // them as a skeleton (frame count 2^31 - 1), a bare name not.
            "h = sprite_add(\"./hero.json\", 0, 0, 0, 0, 0)",
            "show sprite_get_number(h)",
            "show sprite_add(\"hero.json\", 0, 0, 0, 0, 0)",
            "show skeleton_animation_get()",
            "show skeleton_animation_get_frames(\"wave\")",
            "show skeleton_animation_get_duration(\"wave\")",
            "show array_get(skeleton_animation_get_event_frames(\"wave\", \"step\"), 0)",
            "show skeleton_animation_get_frames(\"nope\")",
            "show skeleton_attachment_get(\"arm\", 0)",
            "skeleton_attachment_set(\"arm\", -1)",
            "show skeleton_attachment_get(\"arm\", 0)",
            "skeleton_slot_colour_set(\"body\", 255, 0.5)",
            "show skeleton_slot_colour_get(\"body\")",
            "show skeleton_slot_alpha_get(\"body\")",
            "show skeleton_skin_set(\"nope\", 0)",
            "show skeleton_skin_get(0, 0)",
            "show skeleton_attachment_get(\"arm\", 0)",
            "show skeleton_slot_colour_get(\"body\")",
            "show skeleton_slot_alpha_get(\"body\")",
            "skeleton_skin_set(\"blue\", 0)",
            "show skeleton_skin_get(0, 0)",
            "show skeleton_slot_colour_get(\"nope\")",
            "m = ds_map_create()",
            "show skeleton_bone_data_get(\"arm\", m)",
            "show ds_map_find_value(m, \"x\")",
            "show ds_map_find_value(m, \"parent\")",
        },
        options);
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run, {"First region name: body, x: 0, y: 0", "First page name: hero.png, size: 16, 16",
                                    "Default skin name: default", "2147483647"});
    // The bare name is read as an image instead, which the text is not.
    assemblygame::ExpectLines(run, {"ReadPNG :: a PNG error occured", "-1", "sway"});
    assemblygame::ExpectLines(run, {"sway", "45", "1.50", "15", "WARNING: Could not find animation \"nope\"", "0",
                                    "arm", "", "4278190335", "0.50", "1", "default", "arm", "4294967295", "1",
                                    "blue", "4294967295", "1", "10", "root", "end"});
}

// Particles and a skeleton drawn through the renderer the runner installs,
// read back from a surface drawn on llvmpipe: oldest first puts the newest
// particle on top and newest first the oldest, a shape outside the fourteen
// ends the system's drawing, and draw_skeleton and an instance's own draw
// of its skeleton sprite show the body region of the white page in the
// draw colour and the instance's blend colour.
TEST_F(MiscGame, ParticlesAndSkeletonsDrawOnASurface) {
    std::vector<std::string> statements = {
        "a = surface_create(16, 16)",
        "red = part_type_create()",
        "blue = part_type_create()",
        "bad = part_type_create()",
        "part_type_shape(red, 2)",
        "part_type_shape(blue, 2)",
        "part_type_shape(bad, 20)",
        "part_type_size(red, 0.25, 0.25, 0, 0)",
        "part_type_size(blue, 0.25, 0.25, 0, 0)",
        "part_type_colour1(red, 255)",
        "part_type_colour1(blue, 16711680)",
        "s = part_system_create()",
        "part_particles_create(s, 8, 8, red, 1)",
        "part_particles_create(s, 8, 8, blue, 1)",
        "z = part_system_create()",
        "part_particles_create(z, 8, 8, bad, 1)",
        "part_particles_create(z, 8, 8, red, 1)",
        "builtin.x = 8",
        "builtin.y = 8",
        "builtin.image_blend = 255",
    };
    // Each drawn alone on the cleared surface, the middle pixel shown.
    const struct {
        const char* before;
        const char* draw;
    } draws[] = {
        {"show \"oldest first\"", "part_system_drawit(s)"},
        {"part_system_draw_order(s, 0)", "part_system_drawit(s)"},
        {"show \"shape 20\"", "part_system_drawit(z)"},
        {"show \"skeleton\"", "draw_skeleton(0, \"\", \"\", 0, 8, 8, 1, 1, 0, 255, 1)"},
        {"show \"own skeleton\"", "draw_self()"},
    };
    for (const auto& d : draws)
        for (const char* line : {d.before, "surface_set_target(a)", "draw_clear(0)", d.draw, "surface_reset_target()",
                                 "show surface_getpixel(a, 8, 8)"})
            statements.push_back(line);
    statements.push_back("show surface_getpixel(a, 1, 1)");
    statements.push_back("show \"end\"");
    assemblygame::Program program;
    program.main = callscript::Assemble(statements);
    assemblygame::RunOptions options;
    options.chunks = MiscGame_SkeletonSprite(dir.Path());
    options.mainSprite = 0;
    options.environment = assemblygame::GlEnvironment();
    const assemblygame::Run run = assemblygame::BuildAndRun(dir.Path(), program, options);
    if (assemblygame::NoGlContext(run)) GTEST_SKIP() << "no OpenGL context here\n" << run.output;
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(
        run, {"oldest first", "16711680", "255", "shape 20", "0", "skeleton", "255", "own skeleton", "255", "0",
              "end"});
}

// A physics world made by a script, as the runner steps it: joints read
// their values in pixels and degrees, a falling body moves by two library
// steps of 1/60 s per game step (update speed 60, game speed 30), a body
// turned 90 degrees comes back at 90 with the library's angle of the
// opposite sign, a speed given to a static body makes it kinematic and
// moving, and physics particles write their colour and come back to the
// buffer's position. Instances 100001-100005 have no collision events, so
// their bodies never touch.
TEST_F(MiscGame, PhysicsWorldJointsBodiesAndParticlesAsTheRunnerStepsThem) {
    assemblygame::Program program;
    program.main = callscript::Assemble({
        "physics_world_create(0.1)",
        "physics_world_update_speed(60)",
        "f = physics_fixture_create()",
        "physics_fixture_set_circle_shape(f, 4)",
        "show physics_fixture_bind(f, 100001)",
        "show physics_fixture_bind(f, 100002)",
        "show physics_fixture_bind(f, 100003)",
        "show physics_fixture_bind(f, 100099)",
        // Anchors (0, 0) and (30, 40): 50 pixels; 5 written is 5 metres.
        "j = physics_joint_distance_create(100001, 100002, 0, 0, 30, 40, 0)",
        "show physics_joint_get_value(j, 15)",
        "physics_joint_set_value(j, 15, 5)",
        "show physics_joint_get_value(j, 15)",
        "r = physics_joint_revolute_create(100002, 100003, 0, 0, -45, 45, 1, 0, 0, 0, 0)",
        "show physics_joint_get_value(r, 19)",
        "show physics_joint_get_value(r, 20)",
        "w = physics_joint_wheel_create(100001, 100003, 0, 0, 0, 1, 0, 0, 0, 4, 0.5, 0)",
        "show physics_joint_get_value(w, 18)",
        "t = physics_joint_friction_create(100001, 100003, 0, 0, 1, 1, 0)",
        "show physics_joint_get_value(t, 18)",
        "show physics_joint_get_value(t, 23)",
        // A dynamic body that falls, and a static one turned by 90 degrees.
        "d = physics_fixture_create()",
        "physics_fixture_set_box_shape(d, 2, 2)",
        "physics_fixture_set_density(d, 1)",
        "physics_fixture_bind(d, 100004)",
        "variable_instance_set(100005, \"image_angle\", 90)",
        "physics_fixture_bind(f, 100005)",
        "show variable_instance_get(100005, \"phy_rotation\")",
        "variable_instance_set(100005, \"phy_speed_x\", 2)",
        "show variable_instance_get(100005, \"phy_kinematic\")",
        "show variable_instance_get(100005, \"phy_linear_velocity_x\")",
        // Colour 0x0000ff, alpha 1: red 255, written as 0xffff0000.
        "p = physics_particle_create(0, 10, 10, 0, 0, 255, 1, 7)",
        "b = buffer_create(16, 1, 1)",
        "buffer_seek(b, 0, 4)",
        "physics_particle_get_data(b, 24)",
        "show buffer_tell(b)",
        "show buffer_peek(b, 4, 5)",
        "show buffer_peek(b, 8, 6)",
        "physics_particle_group_begin(0, 0, 32, 32, 90, 0, 0, 0, 255, 1, 1, 0)",
        "physics_particle_group_box(4, 4, 0)",
        "g = physics_particle_group_end()",
        "show g",
        "show physics_particle_group_get_angle(g)",
        "show physics_particle_group_end()",
        "physics_particle_group_delete(g)",
        "show physics_particle_group_end()",
        "show \"made\"",
    });
    program.step = callscript::Assemble({
        "show variable_instance_get(100004, \"y\")",
        "show variable_instance_get(100005, \"x\")",
        "show variable_instance_get(100005, \"image_angle\")",
    });
    const assemblygame::Run run = assemblygame::BuildAndRun(dir.Path(), program);
    assemblygame::ExpectOrderlyEnd(run, false);
    // The first step event runs before any physics step; the second after
    // one: 10 m/s^2 over two steps of 1/60 s is (1 + 2) x 10 / 3600 metres,
    // 0.0833 pixels; 6 m/s kinematic over 1/30 s is 2 pixels. A real that
    // single precision leaves a hair off a whole number shows two decimals.
    assemblygame::ExpectLines(run, {"0", "0", "0", "-1", "50", "50", "-45", "45", "4", "0", "1", "-90", "1", "60",
                                    "4", "4294901760", "7", "0", "-90.00", "1", "0", "made"});
    assemblygame::ExpectLines(run, {"Entering main loop.", "**********************************.", "0", "0", "90",
                                    "0.08", "2.00", "90"});
}

// Errors raised by the runner's own work between events (the particle
// update at the step's end, a layer's draw) after obj_main's create and step
// events ran: the report names no event, rather than the last one that ran,
// and its message ends its line before the closing rule.
TEST_F(MiscGame, AnErrorOutsideAnyEventNamesNoEvent) {
    const struct {
        const char* what;
        std::vector<std::string> create;
        const char* message;
    } cases[] = {
        {"a particle that spawns its own type",
         {"t = part_type_create()", "part_type_life(t, 10, 10)", "part_type_step(t, 1, t)",
          "s = part_system_create()", "part_particles_create(s, 0, 0, t, 2)"},
         "Error: a particle cannot spawn another of the same type"},
        {"a layer drawn through no shader",
         {"layer_create(0, \"A\")", "layer_shader(\"A\", 99999)"},
         "Illegal shader handle"},
    };
    const std::string rule(92, '#');
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        assemblygame::Program program;
        program.main = callscript::Assemble(c.create);
        program.step = callscript::Assemble({"show \"step\""});
        // A time line, never run: preparing it at load must not leave it
        // named either.
        assemblygame::RunOptions options;
        options.chunks = R"(  {"id": "TMLN", "timelines": [{"name": "tl_idle", "moments": [{"time": 5, "code": 0}]}]},)";
        const assemblygame::Run run = assemblygame::BuildAndRun(dir.Path(), program, options);
        assemblygame::ExpectOrderlyEnd(run, true);
        assemblygame::ExpectLines(run, {"step"});
        EXPECT_NE(run.output.find("ERROR in\nthe runner, outside any event:\n\n\n" + std::string(c.message) +
                                  "\n" + rule + "\n"),
                  std::string::npos)
            << run.output;
        EXPECT_EQ(run.output.find("Create Event"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("tl_idle"), std::string::npos) << run.output;
    }
}

// A wheel's spring given a negative damping ratio by its creator and by
// physics_joint_set_value: both read back as given (the setter refused them).
TEST_F(MiscGame, JointSpringValuesBelowZeroAreTakenByTheSetterAsByTheCreator) {
    assemblygame::Program program;
    program.main = callscript::Assemble({
        "physics_world_create(0.1)",
        "f = physics_fixture_create()",
        "physics_fixture_set_circle_shape(f, 4)",
        "physics_fixture_bind(f, 100001)",
        "physics_fixture_bind(f, 100002)",
        "w = physics_joint_wheel_create(100001, 100002, 0, 0, 0, 1, 0, 0, 0, 4, -0.5, 0)",
        "show physics_joint_get_value(w, 17)",
        "physics_joint_set_value(w, 17, -0.25)",
        "show physics_joint_get_value(w, 17)",
        "physics_joint_set_value(w, 18, -2)",
        "show physics_joint_get_value(w, 18)",
        "show \"set\"",
    });
    const assemblygame::Run run = assemblygame::BuildAndRun(dir.Path(), program);
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run, {"-0.50", "-0.25", "-2", "set"});
}

// A game that ends on a runtime error while joints exist: the world is not
// torn down on that way out, and the joint records go with the process
// rather than being left for the leak check (the sanitizer build ended 134).
TEST_F(MiscGame, AnErrorEndWithJointsAliveFreesTheirRecords) {
    assemblygame::Program program;
    program.main = callscript::Assemble({
        "physics_world_create(0.1)",
        "f = physics_fixture_create()",
        "physics_fixture_set_circle_shape(f, 4)",
        "physics_fixture_bind(f, 100001)",
        "physics_fixture_bind(f, 100002)",
        "physics_fixture_bind(f, 100003)",
        "show physics_joint_distance_create(100001, 100002, 0, 0, 30, 40, 0)",
        "show physics_joint_rope_create(100002, 100003, 0, 0, 30, 40, 60, 0)",
        "show physics_joint_get_value(999, 15)",
        "show \"not reached\"",
    });
    const assemblygame::Run run = assemblygame::BuildAndRun(dir.Path(), program);
    assemblygame::ExpectOrderlyEnd(run, true);
    EXPECT_EQ(WEXITSTATUS(run.status), 1) << run.output;
    assemblygame::ExpectLines(run, {"1", "2"});
    EXPECT_NE(run.output.find("A joint does not exist"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("not reached"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("LeakSanitizer"), std::string::npos) << run.output;
}

// About 2,800 physics particles laid 0.075 pixels apart, then given a radius
// of 50 pixels, so that all of them sit in one cell of the neighbour grid:
// the runner's step costs about the memory of the same particles left
// small. The pair finder reserved a pair for every two particles of a
// cell, 160 MB for these.
TEST_F(MiscGame, PhysicsParticlesCrowdedIntoOneCellCostNoMoreMemoryThanSpreadOnes) {
    long peak[2] = {0, 0};
    for (int crowded = 0; crowded < 2; ++crowded) {
        SCOPED_TRACE(crowded ? "crowded" : "spread");
        assemblygame::Program program;
        program.main = callscript::Assemble({
            "physics_world_create(0.1)",
            "physics_particle_set_radius(0.05)",
            "physics_particle_group_begin(0, 0, 32, 32, 0, 0, 0, 0, 255, 1, 1, 0)",
            "physics_particle_group_box(2, 2, 0)",
            "g = physics_particle_group_end()",
            crowded ? "physics_particle_set_radius(50)" : "show 0",
            "show physics_particle_count()",
        });
        program.step = callscript::Assemble({"show physics_particle_count()"});
        const assemblygame::Run run = assemblygame::BuildAndRun(dir.Path(), program);
        assemblygame::ExpectOrderlyEnd(run, false);
        ASSERT_NE(run.output.find("Entering main loop."), std::string::npos) << run.output;
        peak[crowded] = run.peakKilobytes;
    }
    EXPECT_GT(peak[0], 0);
    EXPECT_LT(peak[1], peak[0] + 48 * 1024) << "crowded " << peak[1] << " kB, spread " << peak[0] << " kB";
}

// A path made and deleted over and over, as a planner does every step,
// leaves nothing of itself behind: a million of them cost the runner no
// more memory than ten, while the indexes still rise and are never handed
// out again.
TEST_F(MiscGame, PathsAddedAndDeletedOverAndOverKeepNoMemory) {
    // Freed blocks are given back at once, so the peak counts only what is kept.
    const char* inherited = std::getenv("ASAN_OPTIONS");
    assemblygame::RunOptions options;
    options.environment = {"ASAN_OPTIONS=" +
                           std::string(inherited && *inherited ? std::string(inherited) + ":" : "") +
                           "quarantine_size_mb=0"};
    long peak[2] = {0, 0};
    const int counts[2] = {10, 1000000};
    for (int many = 0; many < 2; ++many) {
        SCOPED_TRACE(counts[many]);
        assemblygame::Program program;
        program.main = "    push.i " + std::to_string(counts[many]) + R"(
    conv.i.v
    pop.v.v self.left
again:
    call.i path_add 0
    call.i path_delete 1
    popz.v
    push.v self.left
    push.i.e 1
    conv.i.v
    sub.v.v
    pop.v.v self.left
    push.v self.left
    push.i.e 0
    conv.i.v
    set.v.v gt
    bt again
)" + callscript::Assemble({"p = path_add()", "show p", "show path_exists(p)", "show path_exists(0)",
                           "show path_get_name(p)", "show path_delete(p)", "show path_exists(p)",
                           "show path_add()"});
        const assemblygame::Run run = assemblygame::BuildAndRun(dir.Path(), program, options);
        assemblygame::ExpectOrderlyEnd(run, false);
        const std::string index = std::to_string(counts[many]);
        assemblygame::ExpectLines(run, {index, "1", "0", "__newpath" + index, "1", "0",
                                        std::to_string(counts[many] + 1)});
        peak[many] = run.peakKilobytes;
    }
    EXPECT_GT(peak[0], 0);
    EXPECT_LT(peak[1], peak[0] + 8 * 1024) << "a million paths " << peak[1] << " kB, ten " << peak[0] << " kB";
}

// A room whose physics world comes from the data file (gravity 10, 0.1
// metres a pixel) with objects whose bodies come from their physics data
// (their instances need a sprite for that):
// a ball (a circle of radius 8 centred on (8, 8)) falls onto the ground (a
// static 32 x 32 box); their collision events with each other give them
// categories that collide, so both events run in the step they touch, with
// one contact point on the ground's top edge, and the ball comes to rest
// with its instance 8 above the circle's centre. A ghost with the same body
// but no collision events gets no category and falls into the ground.
TEST_F(MiscGame, PhysicsRoomOfTheDataFileRaisesCollisionsBetweenItsObjects) {
    const std::pair<const char*, std::vector<std::string>> code[] = {
        {"qvl_Object_obj_ball_Collision_obj_ground",
         {"show \"ball hit\"", "show builtin.phy_collision_points", "show round(builtin.phy_collision_y)",
          "show abs(builtin.phy_col_normal_y)"}},
        {"qvl_Object_obj_ground_Collision_obj_ball", {"show \"ground hit\"", "show builtin.phy_collision_points"}},
        {"qvl_Object_obj_ball_Step_0", {"show \"ball\"", "show round(builtin.y)"}},
        {"qvl_Object_obj_ghost_Step_0", {"show \"ghost\"", "show round(builtin.y)"}},
    };
    std::string entries;
    for (size_t i = 0; i < std::size(code); ++i) {
        const std::string file = "code" + std::to_string(i) + ".asm";
        std::ofstream(dir.Path() / file) << callscript::Assemble(code[i].second);
        entries += std::string(i ? ", " : "") + R"({"name": ")" + code[i].first + R"(", "assembly": ")" + file +
                   R"("})";
    }
    assemblygame::Build(dir.Path(), R"({"chunks": [
  {"id": "GEN8", "bytecodeVersion": 17, "debugByte": 0, "gameFileName": "physgame", "configName": "Default",
   "projectName": "PhysicsGame", "displayName": "Physics Game", "majorVersion": 2, "windowWidth": 64,
   "windowHeight": 64, "gameId": 9, "roomOrder": [0], "gameSpeed": 30},
  {"id": "CODE", "layout": "new", "entries": [)" + entries + R"(]},
  {"id": "VARI", "layout": "new", "globals": 0, "instances": 0, "locals": 0, "variables": []},
  {"id": "FUNC", "layout": "new", "functions": []},
  {"id": "TPAG", "entries": [{"sourceWidth": 1, "sourceHeight": 1, "page": 0}]},
  {"id": "TXTR", "pages": [{"raw": {"width": 1, "height": 1, "pixels": [4294967295]}}]},
  {"id": "SPRT", "newMode": true, "sprites": [{"name": "spr_dot", "width": 1, "height": 1, "frames": [0]}]},
  {"id": "OBJT", "objects": [
    {"name": "obj_ground", "sprite": 0, "physics": {"shape": "box", "points": [[0, 0], [32, 0], [32, 32], [0, 32]],
     "density": 0}, "events": [{"type": 4, "subtype": 1, "code": 1}]},
    {"name": "obj_ball", "sprite": 0, "physics": {"shape": "circle", "points": [[8, 8], [8, 0]], "density": 1,
     "restitution": 0}, "events": [{"type": 4, "subtype": 0, "code": 0}, {"type": 3, "subtype": 0, "code": 2}]},
    {"name": "obj_ghost", "sprite": 0, "physics": {"shape": "circle", "points": [[8, 8], [8, 0]], "density": 1},
     "events": [{"type": 3, "subtype": 0, "code": 3}]}]},
  {"id": "ROOM", "rooms": [{"name": "rm_physics", "width": 64, "height": 160, "speed": 30, "physics": true,
     "gravity": [0, 10], "pixelsToMetres": 0.1, "instances": [
     {"x": 0, "y": 40, "object": 0, "id": 100001}, {"x": 8, "y": 16, "object": 1, "id": 100002},
     {"x": 16, "y": 24, "object": 2, "id": 100003}]}]},
  {"id": "STRG"}
]})");
    const assemblygame::Run run = assemblygame::RunData(dir.Path(), {}, {"RUNNER_FRAMES=20", "RUNNER_FAKE_CLOCK=1"});
    assemblygame::ExpectOrderlyEnd(run, false);
    // Both events of the first touch, one after the other in either order.
    const auto ball = std::find(run.lines.begin(), run.lines.end(), "ball hit");
    const auto ground = std::find(run.lines.begin(), run.lines.end(), "ground hit");
    ASSERT_NE(ball, run.lines.end()) << run.output;
    ASSERT_NE(ground, run.lines.end()) << run.output;
    ASSERT_GE(run.lines.end() - ball, 4) << run.output;
    EXPECT_EQ(std::vector<std::string>(ball + 1, ball + 4), (std::vector<std::string>{"1", "40", "1"})) << run.output;
    EXPECT_EQ(*(ground + 1), "1") << run.output;
    EXPECT_TRUE(ground == ball + 4 || ball == ground + 2) << run.output;
    // Where each instance was at the last step.
    const auto last = [&](const char* name) {
        const auto at = std::find(run.lines.rbegin(), run.lines.rend(), name);
        return at == run.lines.rend() || at == run.lines.rbegin() ? std::string() : *(at - 1);
    };
    EXPECT_EQ(last("ball"), "24") << run.output;
    // The ghost started resting on the ground's top edge and is now inside it.
    EXPECT_GT(std::stod("0" + last("ghost")), 40.0) << run.output;
}

// Colours and text through the renderer the runner installs. Merged
// channels round half to even and keep their low 8 bits (an amount of 2 or
// -1 is not clamped); an alpha byte never reaches the merged word; hue 85
// is green and 255 red again; grey has no saturation. Then, read back from
// a surface drawn on llvmpipe: a font added from a font file in the game's folder
// draws its full block (U+2588) in the drawing colour from its glyph cache;
// the corner colours of draw_text_colour blend across the line, red at its
// left and blue at its right; a sprite font made from one green 4 x 4 frame
// draws A, skips the space (shift 4 + separation 1) and draws A again; and
// surface_copy puts the pixels 10 to the right and leaves the projection
// as it was.
TEST_F(MiscGame, ColoursTextFontFilesAndSpriteFontsReachTheSurface) {
    std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
                               dir.Path() / "DejaVuSansMono.ttf");
    assemblygame::Program program;
    program.main = callscript::Assemble({
        "show merge_colour(0, 16777215, 0.5)",
        "show merge_colour(0, 65793, 0.5)",
        "show merge_colour(0, 255, 2)",
        "show merge_colour(0, 255, -1)",
        "show merge_colour(4278190080, 4278190080, 0.5)",
        "show make_colour_hsv(85, 255, 255)",
        "show make_colour_hsv(255, 255, 255)",
        "show colour_get_hue(255)",
        "show colour_get_saturation(8421504)",
        "show colour_get_value(8421504)",
        "show \"colours\"",
        "s = surface_create(64, 32)",
        "u = surface_create(4, 4)",
        "surface_set_target(u)",
        "draw_clear(65280)",
        "surface_reset_target()",
        "spr = sprite_create_from_surface(u, 0, 0, 4, 4, 0, 0, 0, 0)",
        "surface_set_target(s)",
        "draw_clear(0)",
        "f = font_add(\"DejaVuSansMono.ttf\", 12, 0, 0, 32, 128)",
        "show f",
        "draw_set_font(f)",
        "draw_set_colour(255)",
        "draw_text(0, 0, \"\u2588\")",
        "draw_text_colour(20, 0, \"\u2588\u2588\", 255, 16711680, 16711680, 255, 1)",
        "show font_add_sprite(spr, 65, 0, 1)",
        "draw_set_font(1)",
        "draw_set_colour(16777215)",
        "draw_text(40, 20, \"A A\")",
        "surface_reset_target()",
        "show surface_getpixel(s, 4, 8)",
        "show surface_getpixel(s, 15, 8)",
        "show colour_get_red(surface_getpixel(s, 22, 8))",
        "show colour_get_blue(surface_getpixel(s, 22, 8))",
        "show colour_get_red(surface_getpixel(s, 37, 8))",
        "show colour_get_blue(surface_getpixel(s, 37, 8))",
        "show surface_getpixel(s, 41, 21)",
        "show surface_getpixel(s, 46, 21)",
        "show surface_getpixel(s, 51, 21)",
        "t = surface_create(64, 32)",
        "m = matrix_get(1)",
        "surface_copy(t, 10, 0, s)",
        "show array_equals(m, matrix_get(1))",
        "show surface_getpixel(t, 14, 8)",
        "show \"end\"",
    });
    assemblygame::RunOptions options;
    options.environment = assemblygame::GlEnvironment();
    const assemblygame::Run run = assemblygame::BuildAndRun(dir.Path(), program, options);
    if (assemblygame::NoGlContext(run)) GTEST_SKIP() << "no OpenGL context here\n" << run.output;
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run, {"8421504", "0", "254", "1", "0", "65280", "255", "0", "0", "128", "colours",
                                    "0", "1", "255", "0"});
    const auto at = std::find(std::find(run.lines.begin(), run.lines.end(), "colours"), run.lines.end(), "1");
    ASSERT_GE(run.lines.end() - at, 13) << run.output;
    const auto number = [&](int i) { return std::stod(*(at + 3 + i)); };
    EXPECT_GT(number(0), number(1)) << run.output; // left glyph: more red than blue
    EXPECT_LT(number(2), number(3)) << run.output; // right glyph: more blue than red
    EXPECT_EQ(std::vector<std::string>(at + 7, at + 13),
              (std::vector<std::string>{"65280", "0", "65280", "1", "255", "end"}))
        << run.output;
}

// A sprite made from a surface keeps the pixels' own alpha when its
// background stays; with the background removed the pixels are made opaque
// first, so a surface of one half-transparent colour loses every pixel.
TEST_F(MiscGame, SpritesFromSurfacesKeepTheirAlphaUnlessTheBackgroundGoes) {
    assemblygame::Program program;
    program.main = callscript::Assemble({
        "u = surface_create(4, 4)",
        "surface_set_target(u)",
        "draw_clear_alpha(255, 0.5)",
        "surface_reset_target()",
        "a = sprite_create_from_surface(u, 0, 0, 4, 4, 0, 0, 0, 0)",
        "b = sprite_create_from_surface(u, 0, 0, 4, 4, 1, 0, 0, 0)",
        "t = surface_create(8, 4)",
        "surface_set_target(t)",
        "draw_clear(0)",
        "draw_sprite(a, 0, 0, 0)",
        "draw_sprite(b, 0, 4, 0)",
        "surface_reset_target()",
        "show colour_get_red(surface_getpixel(t, 1, 1))",
        "show surface_getpixel(t, 5, 1)",
        "show \"end\"",
    });
    assemblygame::RunOptions options;
    options.environment = assemblygame::GlEnvironment();
    const assemblygame::Run run = assemblygame::BuildAndRun(dir.Path(), program, options);
    if (assemblygame::NoGlContext(run)) GTEST_SKIP() << "no OpenGL context here\n" << run.output;
    assemblygame::ExpectOrderlyEnd(run, false);
    const auto end = std::find(run.lines.begin(), run.lines.end(), "end");
    ASSERT_GE(end - run.lines.begin(), 2) << run.output;
    // Half of full red over black.
    const double red = std::stod(*(end - 2));
    EXPECT_GE(red, 126) << run.output;
    EXPECT_LE(red, 129) << run.output;
    EXPECT_EQ(*(end - 1), "0") << run.output;
}

// A game drawing into a surface on llvmpipe while its room's one view
// shows (128, 128)-(192, 192): a sprite at (8, 8) of the surface, far
// outside that view, and one drawn with the game's own view matrix that
// puts room (128, 128) at the surface's corner, at room (150, 150), outside
// the surface's own area. Neither may be culled; the surface then drawn at
// (160, 160) shows both in the captured frame.
TEST_F(MiscGame, SpritesDrawnIntoASurfaceAreNotCulledByAView) {
    // A fresh start's GPU states, as the runner leaves them for the game.
    std::ofstream(dir.Path() / "create.asm") << callscript::Assemble({
        "s = surface_create(32, 32)",
        "show gpu_get_zfunc()",
        "show gpu_get_cullmode()",
        "show gpu_get_blendenable()",
        "show gpu_get_tex_max_mip()",
        "show gpu_get_tex_mip_enable()",
        // A triangle of the lit layout (position, normal, colour, texture)
        // at room (160, 128), (192, 128), (160, 160), facing the viewer.
        "vertex_format_begin()",
        "vertex_format_add_position_3d()",
        "vertex_format_add_normal()",
        "vertex_format_add_colour()",
        "vertex_format_add_texcoord()",
        "f = vertex_format_end()",
        "vb = vertex_create_buffer()",
        "vertex_begin(vb, f)",
        "vertex_position_3d(vb, 160, 128, 0)", "vertex_normal(vb, 0, 0, -1)", "vertex_colour(vb, 16777215, 1)",
        "vertex_texcoord(vb, 0, 0)",
        "vertex_position_3d(vb, 192, 128, 0)", "vertex_normal(vb, 0, 0, -1)", "vertex_colour(vb, 16777215, 1)",
        "vertex_texcoord(vb, 0, 0)",
        "vertex_position_3d(vb, 160, 160, 0)", "vertex_normal(vb, 0, 0, -1)", "vertex_colour(vb, 16777215, 1)",
        "vertex_texcoord(vb, 0, 0)",
        "vertex_end(vb)",
    });
    // In the GUI pass, resetting the last target brings the GUI view back.
    std::ofstream(dir.Path() / "gui.asm") << callscript::Assemble({
        "surface_set_target(s)",
        "surface_reset_target()",
        "draw_sprite(0, 0, 2, 2)",
    });
    std::ofstream(dir.Path() / "draw.asm") << callscript::Assemble({
        "surface_set_target(s)",
        "draw_clear(0)",
        "draw_sprite(0, 0, 8, 8)",
        "matrix_set(0, matrix_build_lookat(144, 144, -16000, 144, 144, 0, 0, 1, 0))",
        "draw_sprite(0, 0, 150, 150)",
        // Refused while the surface is the target (and off it, were it drawn).
        "draw_surface(s, 0, 0)",
        "surface_reset_target()",
        "show surface_getpixel(s, 9, 9)",
        "show surface_getpixel(s, 23, 23)",
        "draw_surface(s, 160, 160)",
        // Lit by a red light shining into the screen, with no ambient light.
        "draw_set_lighting(1)",
        "draw_light_define_ambient(0)",
        "draw_light_define_direction(0, 0, 0, 1, 255)",
        "draw_light_enable(0, 1)",
        "vertex_submit(vb, 4, -1)",
        "draw_set_lighting(0)",
        // Fogged whole: its distance from the eye is past the fog's end.
        "gpu_set_fog(1, 255, 0, 1)",
        "draw_sprite(0, 0, 148, 132)",
        "gpu_set_fog(0, 0, 0, 1)",
    });
    std::string pixels;
    for (int i = 0; i < 16; ++i)
        pixels += std::string(i ? ", " : "") + "4294967295";
    assemblygame::Build(dir.Path(), R"({"chunks": [
  {"id": "GEN8", "bytecodeVersion": 17, "debugByte": 0, "gameFileName": "cullgame", "configName": "Default",
   "projectName": "CullGame", "displayName": "Cull Game", "majorVersion": 2, "windowWidth": 64,
   "windowHeight": 64, "infoFlags": 0, "gameId": 9, "roomOrder": [0], "gameSpeed": 30},
)" + assemblygame::MainEventChunks({{0, 0, "create.asm"}, {8, 0, "draw.asm"}, {8, 64, "gui.asm"}}, R"(
  {"id": "TPAG", "entries": [{"sourceX": 0, "sourceY": 0, "sourceWidth": 4, "sourceHeight": 4, "page": 0}]},
  {"id": "TXTR", "pages": [{"flags": 1, "raw": {"width": 4, "height": 4, "pixels": [)" + pixels + R"(]}}]},
  {"id": "SPRT", "newMode": true, "sprites": [{"name": "spr_box", "width": 4, "height": 4, "bbox": [0, 0, 3, 3],
     "frames": [0]}]},
)") + R"(
  {"id": "ROOM", "rooms": [{"name": "rm_only", "width": 256, "height": 256, "flags": 1,
     "views": [{"visible": true, "view": [128, 128, 64, 64], "port": [0, 0, 64, 64]}],
     "instances": [{"x": 0, "y": 0, "object": 0, "id": 100001}]}]},
  {"id": "STRG"}
]})");
    const auto frames = dir.Path() / "frames";
    const assemblygame::Run run = assemblygame::RunData(
        dir.Path(), {},
        assemblygame::GlEnvironment({"RUNNER_FRAMES=2", "RUNNER_CAPTURE=" + frames.string() + ":1"}));
    if (!std::filesystem::exists(frames / "frame-00001.png") && run.output.find("OpenGL") != std::string::npos)
        GTEST_SKIP() << "no OpenGL context here\n" << run.output;
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run, {"4", "0", "1", "16", "2"});
    // A new surface has a depth buffer, so its own texture is refused as that.
    EXPECT_NE(run.output.find("Trying to set texture that is also bound as depth buffer - bailing...\n"),
              std::string::npos)
        << run.output;
    assemblygame::ExpectLines(run, {"16777215", "16777215"});
    // Window pixel (x, y) shows room (128 + x, 128 + y); the surface lies
    // at (32, 32)-(63, 63), the lit triangle's corner at (32, 0), the
    // fogged box at (20, 4)-(23, 7) and the GUI's box at (2, 2)-(5, 5).
    SCOPED_TRACE(run.output);
    capturedframe::ExpectPixels(capturedframe::Read(frames / "frame-00001.png"), 64, 64,
                                {{41, 41, 0xFFFFFF}, {55, 55, 0xFFFFFF}, {38, 38, 0}, {48, 48, 0}, {3, 3, 0xFFFFFF},
                                 {36, 4, 0x0000FF}, {21, 5, 0x0000FF}});
}

// A sprite of no frames is a sprite the runner loads: it has no images to
// draw and none to collide with.
TEST_F(MiscGame, ASpriteWithoutFramesLoadsAndDrawsNothing) {
    assemblygame::RunOptions options;
    options.chunks =
        R"({"id": "SPRT", "newMode": true, "sprites": [{"name": "spr_none", "width": 4, "height": 4,
     "frames": []}, {"name": "spr_later", "width": 2, "height": 2, "frames": []}]},)";
    const assemblygame::Run run = RunStatements({"show sprite_exists(1)", "show sprite_get_number(0)",
                                                 "show sprite_get_width(1)", "draw_sprite(0, 0, 5, 5)"},
                                                options);
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run, {"1", "0", "2", "end"});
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

// The game-end code (script at_end) runs when obj_main's first step calls
// game_end. A game_end from inside it changes nothing: no room change is
// pending yet, so the obj_main it makes runs its create event, and the game
// still ends after that step, its end code run once.
TEST_F(MiscGame, GameEndFromTheGameEndCodeDoesNothingMore) {
    assemblygame::Program program;
    program.main = callscript::Assemble({"show \"created\""});
    program.step = callscript::Assemble({"show \"step\"", "game_end()", "show \"after game_end\""});
    program.scripts = {
        {"at_end", callscript::Assemble({"show \"end code\"", "game_end()",
                                         "instance_create_depth(0, 0, 0, 0)", "show \"end code done\""})}};
    assemblygame::RunOptions options;
    options.chunks = R"({"id": "GMEN", "code": [1]},)";
    options.environment = {"RUNNER_FRAMES=4"};
    const assemblygame::Run run = assemblygame::BuildAndRun(dir.Path(), program, options);
    assemblygame::ExpectOrderlyEnd(run, false);
    std::vector<std::string> shown;
    for (const std::string& line : run.lines)
        if (line == "created" || line == "step" || line.rfind("end code", 0) == 0 || line == "after game_end")
            shown.push_back(line);
    EXPECT_EQ(shown, (std::vector<std::string>{"created", "step", "end code", "created", "end code done",
                                               "after game_end"}))
        << run.output;
}

// The input family as the runner installs it. The simulated keys arrive as
// the window's key messages do, whatever window system runs (none here):
// the game sees them from the next step on, through the key map, for any
// key code. Step 1 presses, step 2 sees them and releases one, step 3 sees
// the release.
TEST_F(MiscGame, InputDialogAndPadBuiltinsAsTheRunnerInstallsThem) {
    auto statements = [](const std::vector<std::string>& lines) {
        const std::string code = callscript::Assemble(lines);
        return code.substr(0, code.rfind("    exit.i\n"));
    };
    // Runs the statements in the step whose number is n, then counts it.
    auto onStep = [&](int n, const std::vector<std::string>& lines) {
        const std::string skip = "skip" + std::to_string(n);
        return "    push.v self.n\n    push.d " + std::to_string(n) + "\n    conv.d.v\n    set.v.v eq\n    bf " +
               skip + "\n" + statements(lines) + skip + ":\n";
    };
    assemblygame::Program program;
    program.main = callscript::Assemble({
        "n = 1",
        "show keyboard_check(0)",
        "show keyboard_check_pressed(256)",
        "show keyboard_check_pressed(-5)",
        "show mouse_check_button(0)",
        "keyboard_set_map(65, 37)",
        "show keyboard_get_map(65)",
        "show keyboard_get_map(300)",
        "show builtin.event_data",
        // Dialogs answer their defaults at once in a run nobody watches;
        // file dialogs are cancelled.
        "show get_integer(\"n\", 5)",
        "show get_integer(\"n\", \"12ab\")",
        "show get_string(\"s\", \"abc\")",
        "show show_question(\"q\")",
        "show get_open_filename(\"Text|*.txt\", \"\")",
        "show load_info(\"x\")",
        "show highscore_name(11)",
        // Twelve pad slots; the first four have no product GUID.
        "show gamepad_get_device_count()",
        "show gamepad_get_guid(0)",
        "show gamepad_get_guid(99)",
        "show gamepad_get_mapping(99)",
        "show gamepad_is_connected(0)",
        "show gamepad_set_option(0, \"led\", 1)",
        "show gamepad_get_option(0, \"led\")",
        // The mapping database: the latest first, marks not written back.
        "gamepad_add_hardware_mapping_from_string(\"abc,Test,platform:windows,leftx:-a2,a:b1\")",
        "gamepad_add_hardware_mapping_from_string(\"nocomma\")",
        "show string_copy(gamepad_get_hardware_mappings(), 1, 40)",
        "show gamepad_add_hardware_mapping_from_file(\"gamecontrollerdb.txt\")",
        "show \"created\"",
    });
    program.step = statements({
                       "show \"step\"",
                       "show keyboard_check(75)",
                       "show keyboard_check_pressed(75)",
                       "show keyboard_check_released(75)",
                       "show keyboard_check(37)",
                       "show keyboard_check(65)",
                       "show keyboard_check(200)",
                       "show keyboard_check(0)",
                       "show builtin.keyboard_lastkey",
                   }) +
                   onStep(1, {"keyboard_key_press(75)", "show keyboard_check(75)", "keyboard_key_press(65)",
                              "keyboard_key_press(200)"}) +
                   onStep(2, {"keyboard_key_release(75)"}) +
                   "    push.v self.n\n    push.d 1\n    conv.d.v\n    add.v.v\n    pop.v.v self.n\n    exit.i\n";
    assemblygame::RunOptions options;
    options.environment = {"RUNNER_FRAMES=3"};
    const assemblygame::Run run = assemblygame::BuildAndRun(dir.Path(), program, options);
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run, {"1", "0", "0", "1", "37", "300", "-1", "5", "12", "abc",
                                    "Finished dialog - IDOK", "1", "", "load_info(str) not supported", "0", "",
                                    "12", "none", "device index out of range", "device index out of range", "0",
                                    "Failed to set option 'led' for gamepad 0.", "0",
                                    "Could not get option 'led' for gamepad 0.", "undefined",
                                    "Unable to parse mapping string - nocomma",
                                    "abc,Test,platform:Windows,a:b1,leftx:a2,", "0", "created"});
    // Pressed in step 1 (not seen there), down in step 2, released in step 3.
    assemblygame::ExpectLines(run, {"step", "0", "0", "0", "0", "0", "0", "1", "0", "0",   //
                                    "step", "1", "1", "0", "1", "0", "1", "0", "200",      //
                                    "step", "0", "0", "1", "1", "0", "1", "0", "200"});
}

// The per-device mouse checks answer as mouse_check_button does: with no
// button held, mb_none (0) holds and mb_any (-1) does not, on any device,
// and a device past the last one has no button held.
TEST_F(MiscGame, DeviceMouseChecksAnswerAnyAndNoneAsTheMouseChecksDo) {
    struct MouseCase {
        const char* statement;
        const char* answer;
    };
    const MouseCase cases[] = {
        {"show mouse_check_button(0)", "1"},
        {"show device_mouse_check_button(0, 0)", "1"},
        {"show device_mouse_check_button_pressed(0, 0)", "1"},
        {"show device_mouse_check_button_released(0, 0)", "1"},
        {"show device_mouse_check_button(3, 0)", "1"},
        {"show device_mouse_check_button(20, 0)", "1"},
        {"show device_mouse_check_button_pressed(-1, 0)", "1"},
        {"show device_mouse_check_button_released(20, 0)", "1"},
        {"show device_mouse_check_button(0, -1)", "0"},
        {"show device_mouse_check_button_pressed(0, -1)", "0"},
        {"show device_mouse_check_button_released(20, -1)", "0"},
        {"show device_mouse_check_button(0, 1)", "0"},
        {"show device_mouse_check_button(0, 4)", "0"},
    };
    std::vector<std::string> statements;
    std::vector<std::string> expected;
    for (const MouseCase& c : cases) {
        statements.push_back(c.statement);
        expected.push_back(c.answer);
    }
    const assemblygame::Run run = RunStatements(statements);
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run, expected);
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
        {"draw_sprite(99, 0, 0, 0)", "Trying to draw non-existing sprite."},
        {"draw_sprite_ext(99, -1, 0, 0, 1, 1, 0, 16777215, 1)", "Trying to draw non-existing sprite."},
        {"layer_get_id()", "layer_get_id() - wrong number of arguments"},
        {"layer_get_id(\"a\", \"b\")", "layer_get_id() - wrong number of arguments"},
    };
    for (const MiscError& c : cases) {
        SCOPED_TRACE(c.statement);
        const assemblygame::Run run = RunStatements({"date_set_timezone(1)", c.statement});
        assemblygame::ExpectOrderlyEnd(run, true);
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("\nend\n"), std::string::npos) << run.output;
    }
}

// The layer, tilemap and tile built-ins on the layers of the data file's
// room: Tiles (id 10, depth 100, at x 20, a 10 x 10 map of 16-pixel tiles
// from a tileset of 4), Assets (11, depth 200, sprites s1, s2, s3),
// Background (12, depth 300) and Instances (13, depth 0, obj_main). The
// first run-time layer takes the id after the largest of the file.
TEST_F(MiscGame, LayerBuiltinsActOnTheRoomsLayersFromTheDataFile) {
    std::ofstream(dir.Path() / "main.asm") << callscript::Assemble({
        "show layer_get_id(\"tiles\")",
        // A number is a name to layer_get_id, an id to layer_get_depth.
        "show layer_get_id(11)",
        "show layer_get_depth(11)",
        "a = layer_create(100)",
        "show a",
        "show layer_get_name(a)",
        "ids = layer_get_id_at_depth(100)",
        "show array_length(ids)",
        "show array_get(ids, 0)",
        "show array_get(ids, 1)",
        // These never test their count; a room that does not exist means
        // the current one.
        "layer_set_target_room(999, 1)",
        "show layer_get_target_room(7)",
        "show layer_get_depth(\"Assets\")",
        "layer_reset_target_room(1)",
        "show layer_get_target_room()",
        "layer_force_draw_depth(1, 20000)",
        "show layer_get_forced_depth(1)",
        "show layer_is_draw_depth_forced(0)",
        "layer_force_draw_depth(0, 0)",
        "show tilemap_get_global_mask(0)",
        // The map at (100, 50) on its layer at (20, 0).
        "t = layer_tilemap_get_id(\"Tiles\")",
        "tilemap_x(t, 100)",
        "tilemap_y(t, 50)",
        "show tilemap_get_cell_x_at_pixel(t, 120, 60)",
        "show tilemap_get_cell_x_at_pixel(t, 135.9, 60)",
        "show tilemap_get_cell_x_at_pixel(t, 136, 60)",
        "show tilemap_get_cell_x_at_pixel(t, 119.9, 60)",
        "show tilemap_get_cell_x_at_pixel(t, 280, 60)",
        "show tilemap_get_cell_y_at_pixel(t, 120, 60)",
        "show tilemap_set(t, 4, 0, 0)",
        "tilemap_set_mask(t, 0)",
        "show tilemap_set(t, -1, 1, 0)",
        "show tilemap_get(t, 1, 0)",
        "show tile_get_rotate(tilemap_get(t, 1, 0))",
        "tilemap_set(t, 3, 0, 0)",
        "tilemap_set_width(t, 0)",
        "show tilemap_get_width(t)",
        "show tilemap_get(t, 0, 0)",
        "tilemap_set_width(t, 2)",
        "show tilemap_get(t, 1, 0)",
        "show tile_set_flip(0, 0.5)",
        "show tile_set_flip(0, 0.51)",
        "show tile_get_index(-1)",
        "show tile_set_index(536870912, 524289)",
        "show tile_get_empty(1879048192)",
        "b = layer_background_create(a, 0)",
        "show layer_background_get_id(a)",
        "show layer_background_get_blend(b)",
        "s = layer_sprite_create(a, 0, 0, 0)",
        "show layer_sprite_get_blend(s)",
        "show layer_tile_exists(s)",
        "show layer_tile_exists(a, s)",
        "show layer_get_element_type(s)",
        // A script value reads back as it was given.
        "layer_script_begin(a, -1.5)",
        "show layer_get_script_begin(a)",
        // No line break after the message.
        "layer_sequence_x(s, 5)",
        "show \"x\"",
        // The asset layer's sprites in the order the file lists them.
        "e = layer_get_all_elements(\"Assets\")",
        "show array_length(e)",
        "show array_get(e, 0)",
        "show layer_sprite_get_id(\"Assets\", \"s1\")",
        "show array_get(e, 1)",
        "show layer_sprite_get_id(\"Assets\", \"s2\")",
        "show array_get(e, 2)",
        "show layer_sprite_get_id(\"Assets\", \"s3\")",
        // The data file's curves: linear, smooth and Bezier (all handles 0:
        // the polyline through its points).
        "show animcurve_channel_evaluate(animcurve_get_channel(0, 0), 0.25)",
        "show animcurve_channel_evaluate(animcurve_get_channel(0, 0), -1)",
        "show animcurve_channel_evaluate(animcurve_get_channel(0, 0), 2)",
        "show animcurve_channel_evaluate(animcurve_get_channel(1, 0), 0.5)",
        "show animcurve_channel_evaluate(animcurve_get_channel(2, 0), 0.5)",
        "show animcurve_channel_evaluate(animcurve_get_channel(2, 0), 0.75)",
        "show \"end\"",
        // The quoted form of the single-tile accessors' count message.
        "layer_tile_blend(s)",
    });
    std::string cells;
    for (int i = 0; i < 100; ++i)
        cells += i ? ", 0" : "0";
    assemblygame::Build(dir.Path(), assemblygame::ManifestHead() + assemblygame::kSpriteAndTileset + R"(
  {"id": "ACRV", "curves": [
     {"name": "lin", "channels": [{"type": 0, "points": [[0, 0], [1, 10]]}]},
     {"name": "smooth", "channels": [{"type": 1, "iterations": 16, "points": [[0, 0], [1, 1]]}]},
     {"name": "bez", "channels": [{"type": 2, "iterations": 4, "points": [[0, 0], [0.5, 10], [1, 0]]}]}]},
)" + assemblygame::MainEventChunks({{0, 0, "main.asm"}}) +
                                        R"(
  {"id": "ROOM", "rooms": [{"name": "rm_only", "width": 64, "height": 64, "instances": [
     {"x": 0, "y": 0, "object": 0, "id": 100001}], "layers": [
     {"name": "Tiles", "id": 10, "type": 4, "depth": 100, "x": 20, "tileset": 0, "width": 10, "height": 10,
      "cells": [)" + cells + R"(]},
     {"name": "Assets", "id": 11, "type": 3, "depth": 200, "sprites": [
       {"name": "s1", "sprite": 0}, {"name": "s2", "sprite": 0}, {"name": "s3", "sprite": 0}]},
     {"name": "Background", "id": 12, "type": 1, "depth": 300, "background": {"sprite": 0}},
     {"name": "Instances", "id": 13, "type": 2, "depth": 0, "instances": [100001]}]}]},
  {"id": "STRG"}
]})");
    const assemblygame::Run run = assemblygame::RunData(dir.Path(), {}, {"RUNNER_FRAMES=2"});
    assemblygame::ExpectOrderlyEnd(run, true);
    EXPECT_EQ(run.output.find("refused"), std::string::npos) << run.output;
    assemblygame::ExpectLines(
        run, {"10", "-1", "200", "14", "_layer_e", "2", "10", "14", "999", "200", "-1", "16000", "1",
              "2147483647", "0", "0", "1", "-1", "-1", "0", "tilemap_set() - tile index outside tile set size",
              "0", "1", "4294967295", "1", "1", "3", "0", "0", "536870912", "524287", "537395201", "1", "-1",
              "-1", "4294967295", "1", "0", "4", "-1.50", "layer_sequence_x() - invalid sequence element specifiedx",
              "3"});
    // Each listed element is the sprite of the name at that place.
    const auto at = std::find(run.lines.begin(), run.lines.end(), "layer_sequence_x() - invalid sequence element specifiedx");
    ASSERT_GE(run.lines.end() - at, 15) << run.output;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(at[2 + 2 * i], at[3 + 2 * i]) << "sprite s" << i + 1 << "\n" << run.output;
    // The curves: 2.5, clamped to 0 and 10, the smooth middle sample, and
    // two points of the Bezier polyline.
    EXPECT_EQ(std::vector<std::string>(at + 8, at + 15),
              (std::vector<std::string>{"2.50", "0", "10", "0.50", "10", "5", "end"}))
        << run.output;
    EXPECT_NE(run.output.find("\"layer_tile_blend\"() - wrong number of arguments"), std::string::npos)
        << run.output;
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
    options.environment = assemblygame::GlEnvironment();
    const assemblygame::Run run = assemblygame::BuildAndRun(dir.Path(), program, options);
    if (assemblygame::NoGlContext(run, "non-existing surface"))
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
    assemblygame::Build(dir.Path(),
                        assemblygame::ManifestHead() +
                            assemblygame::MainEventChunks({{8, 0, "draw.asm"}, {8, 77, "post.asm"}}) + R"(
  {"id": "ROOM", "rooms": [{"name": "rm_views", "width": 256, "height": 64, "colour": 4210752, "flags": 1,
     "views": [{"visible": true, "view": [0, 0, 32, 64], "port": [0, 0, 32, 64]},
               {"visible": true, "view": [100, 0, 32, 64], "port": [32, 0, 32, 64]}],
     "instances": [{"x": 0, "y": 0, "object": 0, "id": 100001}]}]},
  {"id": "STRG"}
]})");
    const assemblygame::Run run =
        assemblygame::RunData(dir.Path(), {},
                              assemblygame::GlEnvironment({"RUNNER_FRAMES=2"}));
    if (assemblygame::NoGlContext(run, "Unbalanced"))
        GTEST_SKIP() << "no OpenGL context here\n" << run.output;
    assemblygame::ExpectOrderlyEnd(run, true);
    // The draw event once per view, then red in view 0's port, blue in view
    // 1's, the room's colour elsewhere.
    assemblygame::ExpectLines(run, {"0", "1", "255", "16711680", "4210752", "4210752"});
    EXPECT_NE(run.output.find("Unbalanced surface stack. You MUST use surface_reset_target() for each set."),
              std::string::npos)
        << run.output;
}

// The platform queries and url_open as a game reaches them. Language and
// region come from the locale (Upper Sorbian answers the first row of its
// identifier, "dsb"); a maximised GUI forgets the size set before it; the
// runner hands the system opener (a recording stand-in first on PATH) the
// cleaned URL, a redirect address in the query keeps its "//", and a saved
// file goes as a file URL. Without an achievement service, posts do nothing
// and the cache file outlives the run unchanged.
TEST_F(MiscGame, PlatformQueriesAndUrlOpenThroughTheShippedRunner) {
    const std::filesystem::path bin = dir.Path() / "bin";
    const std::filesystem::path opened = dir.Path() / "opened.txt";
    std::filesystem::create_directories(bin);
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened.string() << "'\n";
    std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
    // An achievement cache of two entries: type 1 "a" 5, type 2 "bc" 1.5f.
    const std::string cache("\x01\0\0\0a\0\x05\0\0\0\x02\0\0\0bc\0\0\0\xc0\x3f", 21);
    const std::filesystem::path cacheFile = dir.Path() / "save" / "BytecodeGame" / "playerachievementcache.dat";
    std::filesystem::create_directories(cacheFile.parent_path());
    std::ofstream(cacheFile, std::ios::binary) << cache;
    const char* path = std::getenv("PATH");
    assemblygame::RunOptions options;
    options.environment = {"PATH=" + bin.string() + ":" + (path ? path : "/usr/bin:/bin"), "LC_ALL=hsb_DE.UTF-8"};
    const assemblygame::Run run = callscript::RunStatements(
        dir.Path(),
        {
            "f = file_text_open_write(\"notes.txt\")",
            "file_text_write_string(f, \"saved\")",
            "file_text_close(f)",
            "show url_open(\"https://jam.example//auth?r=http://127.0.0.1:5000/cb\")",
            "show url_open_ext(\"http://host.example//a///b\", \"_blank\")",
            "show url_open_full(\"notes.txt\", \"_self\", \"\")",
            "show url_get_domain(7)",
            "show os_get_language()",
            "show os_get_region()",
            "show builtin.os_type",
            "show builtin.os_device",
            "show builtin.os_browser",
            "show device_mouse_raw_x(10)",
            "show device_mouse_raw_y(-1)",
            "show ds_map_find_value(os_get_info(), \"is64bit\")",
            "show os_get_info()",
            "show os_get_info()",
            "show display_get_gui_width()",
            "display_set_gui_size(320, 120)",
            "show display_get_gui_width()",
            "display_set_gui_maximise(2, 2)",
            "show display_get_gui_width()",
            "show achievement_available()",
            "show achievement_post(\"a\", 50)",
            "show cloud_synchronise()",
            "show cloud_synchronise()",
            "show cloud_string_save(5, \"d\")",
        },
        options);
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run, {"0", "0", "0", "localhost", "dsb", "DE", "6", "-1", "-1", "0", "0", "1"});
    const auto at = std::find(run.lines.begin(), run.lines.end(), "localhost");
    ASSERT_GE(run.lines.end() - at, 15) << run.output;
    EXPECT_NE(at[9], at[10]) << "two os_get_info maps";
    EXPECT_EQ(at[12], "320");
    EXPECT_EQ(at[13], at[11]) << "the surface's width again";
    EXPECT_NE(at[11], "320");
    ASSERT_GE(run.lines.end() - at, 20) << run.output;
    EXPECT_EQ(at[14], "0") << "no achievement service";
    EXPECT_EQ(at[15], "0");
    // The cloud calls answer the next request id without taking it.
    EXPECT_EQ(at[16], at[17]);
    EXPECT_EQ(at[17], at[18]);
    EXPECT_EQ(at[19], "end");
    // The cache was restored at start and written back at shutdown, in order.
    EXPECT_EQ(childprogram::ReadText(cacheFile), cache);
    // The openers run on their own; wait for all three lines.
    std::vector<std::string> lines;
    for (int i = 0; i < 100 && lines.size() < 3; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        lines.clear();
        std::ifstream in(opened);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "http://host.example/a/b");
    EXPECT_EQ(lines[2], "https://jam.example/auth?r=http://127.0.0.1:5000/cb");
    const std::string saved = "file:" + (dir.Path() / "save").string() + "/";
    EXPECT_EQ(lines[0].rfind(saved, 0), 0u) << lines[0];
    EXPECT_EQ(lines[0].substr(lines[0].size() - 10), "/notes.txt") << lines[0];
}

} // namespace

// The GUI maximise built-ins take up to four arguments by count, under
// either spelling: a bytecode game calling them with three or four loads and
// runs, the offsets moving the GUI's origin; a fifth is refused at load.
TEST_F(MiscGame, GuiMaximiseTakesItsOffsetsFromBytecode) {
    const struct {
        const char* what;
        const char* call;
        const char* x;
        const char* y;
    } cases[] = {
        {"four arguments", "display_set_gui_maximise(1, 1, 10, 20)", "-10", "-20"},
        {"three, the other spelling", "display_set_gui_maximize(1, 1, 5)", "-5", nullptr},
        {"none", "display_set_gui_maximise()", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The mouse (at the window's corner) in GUI terms once a frame has
        // drawn its GUI pass.
        assemblygame::Program program;
        program.main = callscript::Assemble({c.call, "show \"set\""});
        program.step = callscript::Assemble(
            {"show \"step\"", "show device_mouse_x_to_gui(0)", "show device_mouse_y_to_gui(0)"});
        assemblygame::RunOptions options;
        options.environment = assemblygame::GlEnvironment({"RUNNER_FRAMES=2"});
        const std::filesystem::path game = dir.Path() / c.call;
        std::filesystem::create_directories(game);
        const assemblygame::Run run = assemblygame::BuildAndRun(game, program, options);
        if (assemblygame::NoGlContext(run, "set")) GTEST_SKIP() << "no OpenGL context here\n" << run.output;
        assemblygame::ExpectOrderlyEnd(run, false);
        const auto last = std::find(run.lines.rbegin(), run.lines.rend(), "step");
        ASSERT_GE(last - run.lines.rbegin(), 2) << run.output;
        if (c.x) {
            EXPECT_EQ(*(last - 1), c.x) << run.output;
        }
        if (c.y) {
            EXPECT_EQ(*(last - 2), c.y) << run.output;
        }
    }

    std::filesystem::create_directories(dir.Path() / "five");
    const assemblygame::Run five =
        callscript::RunStatements(dir.Path() / "five", {"display_set_gui_maximise(1, 1, 10, 20, 30)"});
    EXPECT_NE(five.status, 0) << five.output;
    EXPECT_NE(five.output.find("with 5 arguments, not 0 to 4"), std::string::npos) << five.output;
}

// Without a display the mode built-ins answer the desktop the window system
// reports (1920 x 1080 at 60 Hz, 32 bits), as display_get_width does. Full
// screen switched on and off in one step leaves the window its size after
// the deferred reset; full screen alone takes the desktop.
TEST_F(MiscGame, HeadlessDisplayModesAgreeAndFullScreenComesBack) {
    const struct {
        const char* what;
        std::vector<std::string> switches;
        const char* width;
    } cases[] = {
        {"on and off in one step", {"window_set_fullscreen(1)", "window_set_fullscreen(0)"}, nullptr},
        {"on", {"window_set_fullscreen(1)"}, "1920"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> statements = {
            "show display_get_width()",          "show display_get_height()",
            "show display_set_size(1920, 1080)", "show display_test_all(1920, 1080, 60, 32)",
            "show display_set_size(1024, 768)",  "show display_get_frequency()",
            "show display_get_colordepth()",     "show window_get_width()",
        };
        statements.insert(statements.end(), c.switches.begin(), c.switches.end());
        assemblygame::Program program;
        program.main = callscript::Assemble(statements);
        program.step = callscript::Assemble({"show \"step\"", "show window_get_width()"});
        assemblygame::RunOptions options;
        options.environment = {"RUNNER_FRAMES=16"};
        const std::filesystem::path game = dir.Path() / (c.width ? "on" : "onoff");
        std::filesystem::create_directories(game);
        const assemblygame::Run run = assemblygame::BuildAndRun(game, program, options);
        assemblygame::ExpectOrderlyEnd(run, false);
        assemblygame::ExpectLines(run, {"1920", "1080", "1", "1", "0", "60", "32"});
        const auto first = std::find(run.lines.begin(), run.lines.end(), "32");
        ASSERT_GE(run.lines.end() - first, 4) << run.output;
        const std::string windowed = first[1];
        const auto last = std::find(run.lines.rbegin(), run.lines.rend(), "step");
        ASSERT_NE(last, run.lines.rbegin()) << run.output;
        EXPECT_EQ(*(last - 1), c.width ? c.width : windowed) << run.output;
        EXPECT_NE(windowed, "1920");
    }
}

// The application surface read after the views in the usual case (the
// surface is the window's size, the room clears it, no post-draw event):
// the next step and the Draw GUI event read the room's pixels, and a
// screenshot saved from the GUI event shows the room, not a blank image.
TEST_F(MiscGame, TheApplicationSurfaceHoldsTheRoomAfterTheViews) {
    std::ofstream(dir.Path() / "draw.asm") << callscript::Assemble({
        "draw_set_colour(255)",
        "draw_rectangle(0, 0, 7, 7, 0)",
    });
    // Before the first frame's drawing there is no application surface (its
    // id reads as a negative number): the first step reads a surface of
    // its own instead.
    std::ofstream(dir.Path() / "create.asm") << callscript::Assemble({"spare = surface_create(1, 1)"});
    const std::vector<std::string> reads = {
        "show surface_getpixel(max(builtin.application_surface, spare), 2, 2)",
        "show surface_getpixel(max(builtin.application_surface, spare), 20, 20)",
    };
    std::vector<std::string> step = {"show \"step\""};
    step.insert(step.end(), reads.begin(), reads.end());
    std::vector<std::string> gui = {"show \"gui\""};
    gui.insert(gui.end(), reads.begin(), reads.end());
    gui.push_back("surface_save(builtin.application_surface, \"shot.png\")");
    std::ofstream(dir.Path() / "step.asm") << callscript::Assemble(step);
    std::ofstream(dir.Path() / "gui.asm") << callscript::Assemble(gui);
    assemblygame::Build(
        dir.Path(),
        assemblygame::ManifestHead() +
            assemblygame::MainEventChunks(
                {{8, 0, "draw.asm"}, {3, 0, "step.asm"}, {8, 64, "gui.asm"}, {0, 0, "create.asm"}}) +
            assemblygame::MainRoom("rm_plain", R"("colour": 4210752, )"));
    const assemblygame::Run run =
        assemblygame::RunData(dir.Path(), {}, assemblygame::GlEnvironment({"RUNNER_FRAMES=3"}));
    if (assemblygame::NoGlContext(run, "gui")) GTEST_SKIP() << "no OpenGL context here\n" << run.output;
    assemblygame::ExpectOrderlyEnd(run, false);
    // Red where the draw event drew, the room's colour elsewhere: in the
    // first frame's GUI event and in the steps after it.
    assemblygame::ExpectLines(run, {"gui", "255", "4210752", "step", "255", "4210752", "gui", "255",
                                    "4210752", "step", "255", "4210752"});
    const std::string png = childprogram::ReadText(dir.Path() / "save" / "BytecodeGame" / "shot.png");
    const DecodedImage image = PNG_Decode(reinterpret_cast<const uint8_t*>(png.data()), png.size(), false);
    ASSERT_EQ(image.width, 64) << run.output;
    ASSERT_EQ(image.height, 64) << run.output;
    const auto rgb = [&](int x, int y) {
        const uint8_t* p = image.pixels.get() + (size_t(y) * 64 + size_t(x)) * 4;
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    };
    EXPECT_EQ(rgb(2, 2), 0xFF0000u);
    EXPECT_EQ(rgb(20, 20), 0x404040u);
    EXPECT_EQ(rgb(63, 63), 0x404040u);
}

// A perspective camera keeps its matrices through the frame: the draw event
// sees the camera's projection in force (not the flat one of a 2D view), and
// still after a surface target set and reset inside it.
TEST_F(MiscGame, APerspectiveCameraKeepsItsMatricesThroughTheViewAndATarget) {
    std::ofstream(dir.Path() / "create.asm") << callscript::Assemble({
        "c = camera_get_default()",
        "camera_set_proj_mat(c, matrix_build_projection_perspective_fov(60, 1, 1, 1000))",
        "s = surface_create(8, 8)",
    });
    const std::vector<std::string> read = {
        "show array_get(camera_get_proj_mat(c), 11)",
        "show array_get(matrix_get(1), 11)",
        "show array_get(camera_get_proj_mat(c), 0)",
        "show array_get(matrix_get(1), 0)",
    };
    std::vector<std::string> draw = {"show \"draw\""};
    draw.insert(draw.end(), read.begin(), read.end());
    draw.push_back("surface_set_target(s)");
    draw.push_back("surface_reset_target()");
    draw.push_back("show \"reset\"");
    draw.insert(draw.end(), read.begin(), read.end());
    std::ofstream(dir.Path() / "draw.asm") << callscript::Assemble(draw);
    assemblygame::Build(dir.Path(),
                        assemblygame::ManifestHead() +
                            assemblygame::MainEventChunks({{0, 0, "create.asm"}, {8, 0, "draw.asm"}}) +
                            assemblygame::MainRoom("rm_plain"));
    const assemblygame::Run run =
        assemblygame::RunData(dir.Path(), {}, assemblygame::GlEnvironment({"RUNNER_FRAMES=1"}));
    if (assemblygame::NoGlContext(run, "draw")) GTEST_SKIP() << "no OpenGL context here\n" << run.output;
    assemblygame::ExpectOrderlyEnd(run, false);
    auto at = std::find(run.lines.begin(), run.lines.end(), "draw");
    ASSERT_GE(run.lines.end() - at, 11) << run.output;
    const std::string perspective = at[1], scale = at[3];
    EXPECT_NE(perspective, "0") << "a perspective projection";
    assemblygame::ExpectLines(run, {"draw", perspective, perspective, scale, scale, "reset", perspective,
                                    perspective, scale, scale});
}

// A grab wholly outside a surface gives a cleared block of the size asked
// for; a display reset takes the game's surfaces with it (the application
// surface comes back, made anew by the pipeline).
TEST_F(MiscGame, GrabsOutsideASurfaceAreClearedAndADisplayResetFreesSurfaces) {
    assemblygame::Program program;
    program.main = callscript::Assemble({
        "s = surface_create(8, 8)",
        "spr = sprite_create_from_surface(s, 100, 100, 4, 3, 0, 0, 0, 0)",
        "show sprite_get_width(spr)",
        "show sprite_get_height(spr)",
        "show sprite_get_number(spr)",
        "show surface_exists(s)",
        "display_reset(0, 0)",
    });
    program.step = callscript::Assemble({
        "show \"step\"",
        "show surface_exists(s)",
        "show surface_exists(builtin.application_surface)",
    });
    assemblygame::RunOptions options;
    options.environment = assemblygame::GlEnvironment({"RUNNER_FRAMES=3"});
    const assemblygame::Run run = assemblygame::BuildAndRun(dir.Path(), program, options);
    if (assemblygame::NoGlContext(run, "step")) GTEST_SKIP() << "no OpenGL context here\n" << run.output;
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run, {"4", "3", "1", "1"});
    // The reset comes before the first step; the pipeline makes the
    // application surface again at the first frame's drawing.
    assemblygame::ExpectLines(run, {"step", "0", "0", "step", "0", "1", "step", "0", "1"});
    // A reset in the middle of the frame's drawing (display_set_size runs
    // one at once) takes the application surface while it is the target:
    // the frame ends without an unbalanced stack, the next makes it anew.
    const std::filesystem::path mid = dir.Path() / "mid";
    std::filesystem::create_directories(mid);
    std::ofstream(mid / "draw.asm") << callscript::Assemble({
        "show display_set_size(1920, 1080)",
        "show surface_exists(builtin.application_surface)",
    });
    assemblygame::Build(mid, assemblygame::ManifestHead() +
                                 assemblygame::MainEventChunks({{8, 0, "draw.asm"}}) +
                                 assemblygame::MainRoom("rm_plain", R"("colour": 4210752, )"));
    const assemblygame::Run reset = assemblygame::RunData(mid, {}, assemblygame::GlEnvironment({"RUNNER_FRAMES=2"}));
    assemblygame::ExpectOrderlyEnd(reset, false);
    EXPECT_EQ(reset.output.find("Unbalanced"), std::string::npos) << reset.output;
    assemblygame::ExpectLines(reset, {"1", "0", "1", "0"});
}

// A mirror-tiled nine-slice centre cut short shows the image's far end: a
// 4 x 2 sprite of columns red, green, blue, yellow drawn 6 wide gives
// R G B Y and then the mirrored copy's first two columns, Y B.
TEST_F(MiscGame, AMirroredNineSliceTileCutShortKeepsTheFarEnd) {
    std::ofstream(dir.Path() / "main.asm") << callscript::Assemble({
        "s = surface_create(8, 2)",
        "surface_set_target(s)",
        "draw_clear_alpha(0, 0)",
        "draw_sprite_stretched(0, 0, 0, 0, 6, 2)",
        "surface_reset_target()",
        "show surface_getpixel(s, 0, 1)",
        "show surface_getpixel(s, 1, 1)",
        "show surface_getpixel(s, 2, 1)",
        "show surface_getpixel(s, 3, 1)",
        "show surface_getpixel(s, 4, 1)",
        "show surface_getpixel(s, 5, 1)",
        "show surface_getpixel_ext(s, 6, 1)",
    });
    // Pixels as words with red in the low byte.
    const std::string column = "4278190335, 4278255360, 4294901760, 4278255615";
    assemblygame::Build(dir.Path(), assemblygame::ManifestHead() +
                                        assemblygame::MainEventChunks({{0, 0, "main.asm"}},
                                                                      R"(
  {"id": "TPAG", "entries": [{"sourceWidth": 4, "sourceHeight": 2, "page": 0}]},
  {"id": "TXTR", "layout": "new", "pages": [{"raw": {"width": 4, "height": 2, "pixels": [)" +
                                                                          column + ", " + column + R"(]}}]},
  {"id": "SPRT", "sprites": [
     {"name": "spr_nine", "width": 4, "height": 2, "bbox": [0, 0, 3, 1], "version": 3, "frames": [0],
      "nineSlice": [0, 0, 0, 0, 1, 0, 0, 0, 0, 2]}]},
)") + assemblygame::MainRoom());
    const assemblygame::Run run =
        assemblygame::RunData(dir.Path(), {}, assemblygame::GlEnvironment({"RUNNER_FRAMES=1"}));
    if (assemblygame::NoGlContext(run, "65535")) GTEST_SKIP() << "no OpenGL context here\n" << run.output;
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run, {"255", "65280", "16711680", "65535", "65535", "16711680", "0"});
}

// A sprite whose page entry names a page the file does not have draws
// nothing and says so, even where the page number is the id of a texture
// the runner made itself (the particle shapes come first).
TEST_F(MiscGame, ASpriteOnAMissingPageDrawsNothingWhateverTexturesExist) {
    std::ofstream(dir.Path() / "main.asm") << callscript::Assemble({
        "s = surface_create(8, 8)",
        "surface_set_target(s)",
        "draw_clear_alpha(0, 0)",
        "draw_sprite_stretched(0, 0, 0, 0, 8, 8)",
        "surface_reset_target()",
        "show surface_getpixel_ext(s, 4, 4)",
    });
    assemblygame::Build(dir.Path(),
                        assemblygame::ManifestHead() + assemblygame::MainEventChunks({{0, 0, "main.asm"}}, R"(
  {"id": "TPAG", "entries": [{"sourceWidth": 4, "sourceHeight": 4, "page": 3}]},
  {"id": "TXTR", "layout": "new", "pages": [{"raw": {"width": 1, "height": 1, "pixels": [4294967295]}}]},
  {"id": "SPRT", "sprites": [{"name": "spr_lost", "width": 4, "height": 4, "bbox": [0, 0, 3, 3], "frames": [0]}]},
)") + assemblygame::MainRoom());
    const assemblygame::Run run =
        assemblygame::RunData(dir.Path(), {}, assemblygame::GlEnvironment({"RUNNER_FRAMES=1"}));
    if (run.output.find("what!!!!") != std::string::npos && run.output.find("OpenGL") != std::string::npos &&
        run.output.find("Error attempting") == std::string::npos && run.lines.size() < 3)
        GTEST_SKIP() << "no OpenGL context here\n" << run.output;
    assemblygame::ExpectOrderlyEnd(run, false);
    EXPECT_NE(run.output.find("what!!!!"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Error attempting to draw sprite spr_lost"), std::string::npos) << run.output;
    assemblygame::ExpectLines(run, {"Error attempting to draw sprite spr_lost", "0"});
}

// Copies take their ids from the rooms' counter: ten copies of the game's
// instance give eleven instances, no two sharing an id, each found by it.
TEST_F(MiscGame, InstanceCopiesTakeIdsNoLiveInstanceHolds) {
    std::vector<std::string> lines;
    for (int i = 0; i < 10; ++i)
        lines.push_back("c" + std::to_string(i) + " = instance_copy(0)");
    lines.push_back("show instance_number(-3)");
    for (int i = 0; i < 11; ++i)
        lines.push_back("show instance_id_get(" + std::to_string(i) + ")");
    for (int i = 0; i < 10; ++i)
        lines.push_back("show instance_exists(c" + std::to_string(i) + ")");
    lines.push_back("show \"end\"");
    assemblygame::Program program;
    program.main = callscript::Assemble(lines);
    const assemblygame::Run run = assemblygame::BuildAndRun(dir.Path(), program);
    assemblygame::ExpectOrderlyEnd(run, false);
    const auto end = std::find(run.lines.begin(), run.lines.end(), "end");
    ASSERT_GE(end - run.lines.begin(), 22) << run.output;
    const auto first = end - 22;
    const int count = std::stoi(*first);
    ASSERT_GE(count, 11) << run.output;
    std::set<std::string> ids(first + 1, first + 12);
    EXPECT_EQ(ids.size(), 11u) << "two instances share an id\n" << run.output;
    for (auto it = first + 12; it != end; ++it)
        EXPECT_EQ(*it, "1") << run.output;
}

// position_meeting over obj_main's 4 x 4 sprite at (0, 0), then moved to
// (20, 20): all (-3) matches any instance at the point, as instance_position
// and position_empty see it; an object, an id or self only their own.
TEST_F(MiscGame, PositionMeetingWithAllFindsAnyInstanceAtThePoint) {
    struct Probe {
        const char* call;
        const char* answer;
    };
    const Probe probes[] = {
        {"position_meeting(2, 2, -3)", "1"},
        {"position_meeting(3.9, 0, -3)", "1"},
        {"position_meeting(4, 2, -3)", "0"},
        {"instance_position(2, 2, -3)", "100006"},
        {"position_empty(2, 2)", "0"},
        {"position_meeting(2, 2, 0)", "1"},
        {"position_meeting(2, 2, 100006)", "1"},
        {"position_meeting(2, 2, -1)", "1"},
        // obj_three has no sprite, so nothing of it covers a point.
        {"position_meeting(2, 2, 1)", "0"},
        {"position_meeting(2, 2, 100001)", "0"},
        {"position_meeting(2, 2, -4)", "0"},
        {"builtin.x = 20", ""},
        {"builtin.y = 20", ""},
        {"position_meeting(2, 2, -3)", "0"},
        {"position_meeting(21, 22, -3)", "1"},
        {"position_empty(21, 22)", "0"},
    };
    std::vector<std::string> statements, expected;
    for (const Probe& p : probes) {
        statements.push_back(*p.answer ? std::string("show ") + p.call : std::string(p.call));
        if (*p.answer) expected.push_back(p.answer);
    }
    expected.push_back("end");
    assemblygame::RunOptions options;
    options.chunks = assemblygame::kSpriteAndTileset;
    options.mainSprite = 0;
    const assemblygame::Run run = RunStatements(statements, options);
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run, expected);
}

// instance_create_layer with a layer id no layer has makes nothing and
// raises nothing: it writes its line, without a line end, to the console
// show_debug_message writes to (the "-output" file), not the runner's own
// ("-debugoutput").
TEST_F(MiscGame, ACreationOnAMissingLayerIdWritesToTheGamesOutput) {
    const std::filesystem::path shownFile = dir.Path() / "shown.txt", loggedFile = dir.Path() / "logged.txt";
    assemblygame::RunOptions options;
    options.arguments = {"-output", shownFile.string(), "-debugoutput", loggedFile.string()};
    const assemblygame::Run run =
        RunStatements({"show instance_create_layer(0, 0, 12345, 1)", "show instance_number(1)"}, options);
    assemblygame::ExpectOrderlyEnd(run, false);
    const std::string shown = childprogram::ReadText(shownFile), logged = childprogram::ReadText(loggedFile);
    EXPECT_NE(shown.find("Specified layer does not exist-4\n3\nend\n"), std::string::npos) << shown;
    EXPECT_EQ(logged.find("Specified layer"), std::string::npos) << logged;
    EXPECT_NE(logged.find("Create Window"), std::string::npos) << logged;
}

// collision_ellipse against an instance whose box is (-10, -10)-(0, 5) (an
// 8 x 8 sprite at (-10, -10) scaled 1.375 by 2): when the ellipse's centre
// lies beyond the box on both axes, a box corner must lie in the ellipse,
// whose centre and radii are integer halves of its rounded rectangle,
// truncated towards zero.
TEST_F(MiscGame, CollisionEllipseTestsTheBoxCornersAgainstIntegerHalves) {
    struct Probe {
        const char* rectangle;
        bool hit;
    };
    const Probe probes[] = {
        // Centre 5, radii 5: the corner (0, 5) is on the rim.
        {"0, 0, 11, 11", true},
        {"0, 0, 10, 10", true},
        {"0, 0, 12, 12", false},
        // Centre (-17, -10) (not -18), radii 7 and 14: (-10, -10) is on the rim.
        {"-25, -25, -10, 4", true},
        {"-25, -26, -10, 4", false},
        // A one-pixel height has no integer radius; its real half stands in,
        // which puts (-10, -10) on the rim (this pins a departure).
        {"-20, -11, -0.5, -10", true},
    };
    std::vector<std::string> statements = {"builtin.x = -10", "builtin.y = -10", "builtin.image_xscale = 1.375",
                                           "builtin.image_yscale = 2", "show builtin.bbox_left",
                                           "show builtin.bbox_top", "show builtin.bbox_right",
                                           "show builtin.bbox_bottom"};
    std::vector<std::string> expected = {"-10", "-10", "0", "5"};
    for (const Probe& p : probes) {
        statements.push_back(std::string("show collision_ellipse(") + p.rectangle + ", 0, 0, 0)");
        expected.push_back(p.hit ? "100006" : "-4");
    }
    expected.push_back("end");
    assemblygame::RunOptions options;
    options.chunks = R"(
  {"id": "TPAG", "entries": [{"page": 0, "sourceWidth": 8, "sourceHeight": 8}]},
  {"id": "TXTR", "pages": [{"raw": {"width": 8, "height": 8, "pixels": [)" +
                     [] {
                         std::string pixels = "4294967295";
                         for (int i = 1; i < 64; ++i)
                             pixels += ", 4294967295";
                         return pixels;
                     }() +
                     R"(]}}]},
  {"id": "SPRT", "newMode": true, "sprites": [{"name": "spr_box", "width": 8, "height": 8, "bbox": [0, 0, 7, 7],
                                               "frames": [0]}]},)";
    options.mainSprite = 0;
    const assemblygame::Run run = RunStatements(statements, options);
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run, expected);
}
