// Keyboard, mouse, dialog, gamepad, highscore and splash built-ins that no
// other game of the tests calls, each family a game built by the databuild
// tool and run by the shipped runner, its printed lines checked.

#include "support/AssemblyGame.h"
#include "support/CallScript.h"
#include "support/TableGame.h"

#include "world/input/InputState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

class ShellAndInputGame : public ::testing::Test {
protected:
    void Check(const std::vector<tablegame::Case>& cases) { tablegame::Check(dir.Path(), cases); }

    assemblygame::GameDirectory dir{"shell-input-game"};
};

// The lock and direct-read queries see no key held in a run nobody types
// into; a map set and then unset gives every key back as itself; the
// released-button checks answer any and none as the other mouse checks do;
// the on-screen keyboard, double-click and browser capture built-ins leave
// their result undefined.
TEST_F(ShellAndInputGame, KeyboardAndMouseQueriesWithNothingHeld) {
    Check({{"keys",
            {"show keyboard_get_numlock()",
             // The lock state is the system's: asking to set it changes nothing.
             "keyboard_set_numlock(1)", "show keyboard_get_numlock()", "keyboard_set_map(65, 37)",
             "keyboard_set_map(66, 38)", "show keyboard_get_map(65)", "keyboard_unset_map()",
             "show keyboard_get_map(65)", "show keyboard_get_map(66)", "show keyboard_check_direct(65)",
             "show keyboard_check_direct(1)", "show keyboard_check_direct(-3)",
             "show keyboard_check_direct(256)", "show mouse_check_button_released(0)",
             "show mouse_check_button_released(-1)", "show mouse_check_button_released(1)",
             "show mouse_check_button_released(3)", "show mouse_check_button_released(7)",
             "show keyboard_virtual_show(0, 0, 0, 0)", "show keyboard_virtual_hide()",
             "show keyboard_virtual_status()", "show keyboard_virtual_height()",
             "show device_mouse_dbclick_enable()", "show browser_input_capture(1)"},
            {"0",         "0",         "37",        "65",        "66",        "0",        "0",
             "0",         "0",         "1",         "0",         "0",         "0",        "0",
             "undefined", "undefined", "undefined", "undefined", "undefined", "undefined"}}});
}

// A key pressed by the game is down from the next step on; a built-in that
// clears the input state makes it read as up at once. Each step reads the
// key, runs the built-in, reads it again and presses it: the first step
// sees it up twice, the second down, then up.
struct ShellAndInputGame_Clearing {
    const char* what;
    std::vector<std::string> call;
    // What the second step reads after the call: 0 when it cleared the key.
    const char* after;
    // What the call prints itself (a dialog run nobody watches prints what
    // it shows or how it ended), when anything.
    const char* said = nullptr;
};

tablegame::Case ShellAndInputGame_ClearingCase(const ShellAndInputGame_Clearing& c) {
    std::vector<std::string> step = {"show \"step\"", "show keyboard_check(75)"};
    step.insert(step.end(), c.call.begin(), c.call.end());
    step.push_back("show keyboard_check(75)");
    step.push_back("keyboard_key_press(75)");
    std::vector<std::string> lines = {"step", "0"};
    if (c.said) lines.push_back(c.said);
    lines.insert(lines.end(), {"0", "step", "1"});
    if (c.said) lines.push_back(c.said);
    lines.push_back(c.after);
    return {c.what, {}, {}, {}, {}, false, step, lines};
}

TEST_F(ShellAndInputGame, InputClearedByTheBuiltinsThatClearIt) {
    const ShellAndInputGame_Clearing clearing[] = {
        {"keyboard_clear", {"keyboard_clear(75)"}, "0"},
        {"keyboard_clear of another key", {"keyboard_clear(76)"}, "1"},
        {"io_clear", {"io_clear()"}, "0"},
        // Clearing the mouse leaves the keys alone.
        {"mouse_clear", {"mouse_clear(-1)", "mouse_clear(1)"}, "1"},
        {"show_image", {"show_image(\"none.png\", 0, 0)"}, "0"},
        {"show_video", {"show_video(\"none.mp4\", 1, 0)"}, "0"},
        {"show_text", {"show_text(\"none.txt\", 0, 255, 0)"}, "0"},
        {"splash_show_image", {"splash_show_image(\"none.png\", 0)"}, "0"},
        {"splash_show_video", {"splash_show_video(\"none.mp4\", 0)"}, "0"},
        {"splash_show_text", {"splash_show_text(\"none.txt\", 0)"}, "0"},
        {"show_message_async", {"show_message_async(\"m\")"}, "0", "Bytecode Game: m"},
        {"show_question_async", {"show_question_async(\"q\")"}, "0", "Finished dialog - IDOK"},
        // The input and login forms leave the keys as they are.
        {"get_integer_async", {"get_integer_async(\"n\", 1)"}, "1"},
        {"get_string_async", {"get_string_async(\"s\", \"a\")"}, "1"},
        {"get_login_async", {"get_login_async(\"u\", \"p\")"}, "1"},
        {"show_message", {"show_message(\"m\")"}, "0", "Bytecode Game: m"},
        {"get_open_filename_ext", {"get_open_filename_ext(\"Text|*.txt\", \"a.txt\", \"\", \"Pick\")"}, "0"},
        {"get_save_filename", {"get_save_filename(\"Text|*.txt\", \"a\")"}, "0"},
        {"get_save_filename_ext", {"get_save_filename_ext(\"Text|*.txt\", \"a\", \"\", \"Keep\")"}, "0"},
    };
    std::vector<tablegame::Case> cases;
    for (const ShellAndInputGame_Clearing& c : clearing)
        cases.push_back(ShellAndInputGame_ClearingCase(c));
    Check(cases);
}

// The file choosers are cancelled in a run nobody watches: each gives the
// empty string. The mouse stays clear after mouse_clear.
TEST_F(ShellAndInputGame, FileChoosersCancelledGiveTheEmptyString) {
    Check({{"choosers",
            {"show get_open_filename_ext(\"Text files|*.txt|All files|*.*\", \"a.txt\", \"\", \"Open\")",
             "show string_length(get_save_filename(\"Text files|*.txt\", \"notes\"))",
             "show get_save_filename_ext(\"Text files|*.txt\", \"notes\", \"\", \"Save\")", "mouse_clear(-1)",
             "show mouse_check_button(0)", "show mouse_check_button(-1)"},
            {"", "0", "", "1", "0"}}});
}

// The splash setters keep what they are given and show nothing; the show
// built-ins display nothing and succeed, whatever the file; show_info says
// it is not supported.
TEST_F(ShellAndInputGame, SplashAndShowBuiltinsShowNothingAndSucceed) {
    Check({{"splash",
            {"splash_set_caption(\"Intro\")",
             "splash_set_caption(\"Second\")",
             "splash_set_fullscreen(1)",
             "splash_set_border(0)",
             "splash_set_size(320, 200)",
             "splash_set_adapt(0)",
             "splash_set_top(0)",
             "splash_set_color(255)",
             "splash_set_main(0)",
             "splash_set_scale(2.5)",
             "splash_set_cursor(0)",
             "splash_set_interrupt(0)",
             "splash_set_stop_key(0)",
             "splash_set_stop_mouse(0)",
             "show splash_show_video(\"missing.mp4\", 1)",
             "show splash_show_image(\"missing.png\", 10)",
             "show splash_show_text(\"missing.txt\", 10)",
             "show show_image(\"missing.png\", 1, 10)",
             "show show_video(\"missing.mp4\", 0, 1)",
             "show show_text(\"missing.txt\", 1, 65280, 10)",
             "show \"info\"",
             "show_info()",
             "show \"shown\""},
            {"undefined", "undefined", "undefined", "undefined", "undefined", "undefined", "info",
             "show_info(str) not supported", "shown"}}});
}

// Clearing the table leaves ten entries of "<nobody>" with score 0, the
// names added before it gone.
TEST_F(ShellAndInputGame, HighscoreClearedToNobody) {
    Check({{"highscore",
            {"highscore_add(\"ann\", 50)", "highscore_add(\"bob\", 70)", "show highscore_name(1)",
             "show highscore_value(2)", "highscore_clear()", "show highscore_name(1)",
             "show highscore_value(1)", "show highscore_name(2)", "show highscore_value(2)",
             "show highscore_name(10)", "show highscore_value(10)", "highscore_add(\"cy\", 5)",
             "show highscore_name(1)", "show highscore_name(2)"},
            {"bob", "50", "<nobody>", "0", "<nobody>", "0", "<nobody>", "0", "cy", "<nobody>"}}});
}

// gamepad_is_supported answers 1 exactly when the pad back end was loaded;
// a runner without it says so once when a pad built-in first needs it. A
// slot's own mapping, tried from text, is written back as the mapping
// database writes its lines, is not added to the database, and goes again
// when removed or when a text without its two commas is tried; the colour
// is accepted and answers 0.
TEST_F(ShellAndInputGame, GamepadSupportMappingTrialAndColour) {
    const assemblygame::Run run = callscript::RunStatements(
        dir.Path(),
        {"show \"pads\"", "show gamepad_is_supported()", "show gamepad_get_mapping(0)",
         "show string_length(gamepad_get_hardware_mappings())",
         "gamepad_test_mapping(0, \"abc,Test,platform:linux,a:b1,b:b2\")", "show gamepad_get_mapping(0)",
         "show string_length(gamepad_get_hardware_mappings())", "gamepad_remove_mapping(0)",
         "show gamepad_get_mapping(0)", "gamepad_test_mapping(0, \"abc,Test,platform:linux,a:b1,b:b2\")",
         "gamepad_test_mapping(0, \"nocomma\")", "show gamepad_get_mapping(0)",
         "show gamepad_set_colour(0, 255)", "show gamepad_button_check(0, 32769)",
         "show gamepad_button_check(0, 32769)", "show \"polled\""});
    assemblygame::ExpectOrderlyEnd(run, false);
    const bool missing = run.output.find("not found. Gamepad support disabled") != std::string::npos;
    const auto pads = std::find(run.lines.begin(), run.lines.end(), "pads");
    ASSERT_GE(run.lines.end() - pads, 5) << run.output;
    const std::string database = pads[3];
    assemblygame::ExpectLines(run, {"pads", missing ? "0" : "1", "no mapping", database,
                                    "abc,Test,platform:linux,a:b1,b:b2,", database, "no mapping",
                                    "Unable to parse mapping string - nocomma", "no mapping"});
    assemblygame::ExpectLines(run, {"0", "0", "0", "polled"});
}

// The asynchronous dialogs, answered at once with their defaults in a run
// nobody watches, queue in call order and deliver one dialog event each,
// oldest first, the ids consecutive: the input forms their default text and
// its value, the question Yes, the message OK and the login its defaults
// with the user name's length + 1 as its status.
TEST_F(ShellAndInputGame, AsynchronousDialogsDeliverTheirAnswersInCallOrder) {
    const std::filesystem::path d = dir.Path();
    std::ofstream(d / "create.asm") << callscript::Assemble({
        "a = get_integer_async(\"How many?\", 5)",
        "b = get_string_async(\"Name?\", \"abc\")",
        "c = show_message_async(\"Hello\")",
        "q = show_question_async(\"Sure?\")",
        "l = get_login_async(\"ab\", \"pw\")",
        "e = get_login_async(\"\", \"pw\")",
        "show \"ids\"",
        "show a",
        "show b",
        "show c",
        "show q",
        "show l",
        "show e",
    });
    std::ofstream(d / "step.asm") << callscript::Assemble({"show \"step\""});
    std::ofstream(d / "dialog.asm") << callscript::Assemble({
        "show \"dialog\"",
        "show ds_map_find_value(builtin.async_load, \"id\")",
        "show ds_map_find_value(builtin.async_load, \"status\")",
        "show ds_map_find_value(builtin.async_load, \"result\")",
        "show ds_map_find_value(builtin.async_load, \"value\")",
        "show ds_map_find_value(builtin.async_load, \"username\")",
        "show ds_map_find_value(builtin.async_load, \"password\")",
    });
    assemblygame::Build(
        d, assemblygame::NetworkGameManifest("dialoggame", "DialogGame", "Dialog Game", 63, "dialog.asm"));
    const assemblygame::Run run = assemblygame::RunData(d, {}, {"RUNNER_FRAMES=10"});
    assemblygame::ExpectOrderlyEnd(run, false);
    const auto ids = std::find(run.lines.begin(), run.lines.end(), "ids");
    ASSERT_GE(run.lines.end() - ids, 7) << run.output;
    const int first = std::stoi(ids[1]);
    std::vector<std::string> expected = {"ids"};
    for (int i = 0; i < 6; ++i)
        expected.push_back(std::to_string(first + i));
    assemblygame::ExpectLines(run, expected);
    const std::string u = "undefined";
    const std::vector<std::vector<std::string>> events = {
        {"1", "5", "5", u, u}, {"1", "abc", "0", u, u}, {"1", u, u, u, u},
        {"1", "1", "1", u, u}, {"3", u, u, "ab", "pw"}, {"0", u, u, "", "pw"},
    };
    std::vector<std::string> delivered;
    for (size_t i = 0; i < events.size(); ++i) {
        delivered.push_back("dialog");
        delivered.push_back(std::to_string(first + int(i)));
        delivered.insert(delivered.end(), events[i].begin(), events[i].end());
    }
    std::vector<std::string> seen;
    for (auto at = run.lines.begin(); at != run.lines.end(); ++at)
        if (*at == "dialog")
            for (int k = 0; k < 7 && at + k != run.lines.end(); ++k)
                seen.push_back(at[k]);
    EXPECT_EQ(seen, delivered) << run.output;
    // The question was answered Yes.
    EXPECT_NE(run.output.find("Finished dialog - IDOK\n"), std::string::npos) << run.output;
}

// Going back from the first room of the order is a runtime error that ends
// the game: nothing after the call runs.
TEST_F(ShellAndInputGame, PreviousRoomBeforeTheFirstIsAnError) {
    const assemblygame::Run run =
        callscript::RunStatements(dir.Path(), {"show \"going\"", "room_goto_previous()"});
    assemblygame::ExpectOrderlyEnd(run, true);
    assemblygame::ExpectLines(run, {"going"});
    EXPECT_NE(run.output.find("Moving to previous room before the first room."), std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("\nend\n"), std::string::npos) << run.output;
}

// The input variables: keyboard_key takes keys 0..255 only, the mouse
// variables buttons 1 to 3 only, keyboard_lastchar keeps the first letter of
// a text and keyboard_string the whole text.
TEST_F(ShellAndInputGame, InputVariablesTakeWhatTheirRangesAllow) {
    Check({{"variables",
            {"builtin.keyboard_key = 70",
             "show builtin.keyboard_key",
             "builtin.keyboard_key = 300",
             "show builtin.keyboard_key",
             "builtin.keyboard_lastkey = 66",
             "show builtin.keyboard_lastkey",
             "builtin.keyboard_lastchar = \"xyz\"",
             "show builtin.keyboard_lastchar",
             "builtin.keyboard_lastchar = 5",
             "show builtin.keyboard_lastchar",
             "builtin.keyboard_string = \"h\u00e9llo\"",
             "show builtin.keyboard_string",
             "show string_length(builtin.keyboard_string)",
             "builtin.mouse_button = 2",
             "show builtin.mouse_button",
             "builtin.mouse_button = 5",
             "show builtin.mouse_button",
             "builtin.mouse_button = 0",
             "show builtin.mouse_button",
             "builtin.mouse_lastbutton = 3",
             "show builtin.mouse_lastbutton",
             "builtin.mouse_lastbutton = 4",
             "show builtin.mouse_lastbutton"},
            {"70", "70", "66", "x", "x", "h\u00e9llo", "5", "2", "2", "2", "3", "3"}}});
}

// A run with "-record" writes one record of 5086 bytes for each step: the
// keyboard string as 32-bit code units at offset 4, the key down flags
// from offset 4112. The key pressed in the first step is down in the
// second step's record, not in the first's.
TEST_F(ShellAndInputGame, RecordedRunWritesOneRecordEachStep) {
    constexpr size_t kRecord = 5086;
    const std::filesystem::path file = dir.Path() / "input.rec";
    assemblygame::Program program;
    program.main = callscript::Assemble({"builtin.keyboard_string = \"ab\""});
    program.step = callscript::Assemble({"show \"step\"", "keyboard_key_press(75)"});
    assemblygame::RunOptions options;
    options.arguments = {"-record", file.string()};
    options.environment = {"RUNNER_FRAMES=3"};
    const assemblygame::Run run = assemblygame::BuildAndRun(dir.Path(), program, options);
    assemblygame::ExpectOrderlyEnd(run, false);
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t steps = size_t(std::count(run.lines.begin(), run.lines.end(), "step"));
    ASSERT_GE(steps, 2u) << run.output;
    ASSERT_EQ(bytes.size(), steps * kRecord) << run.output;
    for (size_t r = 0; r < steps; ++r) {
        SCOPED_TRACE(r);
        const char* at = bytes.data() + r * kRecord;
        EXPECT_EQ(std::string(at + 4, 12), std::string("a\0\0\0b\0\0\0\0\0\0\0", 12));
        EXPECT_EQ(at[4112 + 75], r == 0 ? 0 : 1);
        EXPECT_EQ(at[4112 + 76], 0);
    }
}

// The list forms of the position queries append the instances found to the
// game's list, after what it already holds, ordered by distance from the
// query point when asked: at (3, 3), the 4 x 4 masks placed at (1, 1),
// (2, 0) and (0, 0) are 8, 10 and 18 squared pixels away. The count is of
// the instances found now.
TEST_F(ShellAndInputGame, PositionListsAppendTheInstancesFoundNearestFirst) {
    assemblygame::RunOptions options;
    options.chunks = assemblygame::kSpriteAndTileset;
    options.mainSprite = 0;
    const assemblygame::Run run =
        callscript::RunStatements(dir.Path(),
                                  {"a = instance_create_depth(2, 0, 0, 1)",
                                   "variable_instance_set(a, \"sprite_index\", 0)",
                                   "b = instance_create_depth(1, 1, 0, 1)",
                                   "variable_instance_set(b, \"sprite_index\", 0)",
                                   "show \"ids\"",
                                   "show a",
                                   "show b",
                                   "show builtin.id",
                                   "l = ds_list_create()",
                                   "ds_list_add(l, -7)",
                                   "show instance_position_list(3, 3, -3, l, 1)",
                                   "show ds_list_size(l)",
                                   "show ds_list_find_value(l, 0)",
                                   "show ds_list_find_value(l, 1)",
                                   "show ds_list_find_value(l, 2)",
                                   "show ds_list_find_value(l, 3)",
                                   "c = ds_list_create()",
                                   "show collision_point_list(3, 3, -3, 0, 0, c, 1)",
                                   "show ds_list_find_value(c, 0)",
                                   "show ds_list_find_value(c, 1)",
                                   "show ds_list_find_value(c, 2)",
                                   "u = ds_list_create()",
                                   "show instance_position_list(3, 3, -3, u, 0)",
                                   "show ds_list_size(u)",
                                   "show instance_position_list(40, 40, -3, u, 1)",
                                   "show ds_list_size(u)"},
                                  options);
    assemblygame::ExpectOrderlyEnd(run, false);
    const auto ids = std::find(run.lines.begin(), run.lines.end(), "ids");
    ASSERT_GE(run.lines.end() - ids, 4) << run.output;
    const std::string a = ids[1], b = ids[2], self = ids[3];
    assemblygame::ExpectLines(run, {self, "3", "4", "-7", b, a, self, "3", b, a, self, "3", "3", "0", "3"});
}

// After window_set_size the mouse maps into the room through the window's
// new size: with keep-aspect the 64 x 64 room sits in the middle of the
// 128 x 64 window, so the window's x 32 is the room's 0 and a point in the
// left margin is left of the room. The positions come from a playback
// recording, after the deferred reset has run.
TEST_F(ShellAndInputGame, TheMouseMapsThroughTheSizeWindowSetSizeGave) {
    std::ofstream(dir.Path() / "create.asm") << callscript::Assemble({"window_set_size(128, 64)"});
    std::ofstream(dir.Path() / "step.asm") << callscript::Assemble({
        "show \"mouse\"",
        "show window_get_width()",
        "show builtin.mouse_x",
        "show builtin.mouse_y",
    });
    assemblygame::Build(dir.Path(), assemblygame::ManifestHead(0x10) +
                                        assemblygame::MainEventChunks({{0, 0, "create.asm"}, {3, 0, "step.asm"}}) +
                                        assemblygame::MainRoom());
    const struct {
        int x, y;
    } points[] = {{0, 10}, {64, 32}, {127, 63}};
    {
        std::ofstream input(dir.Path() / "input.rec", std::ios::binary);
        for (int step = 0; step < 18; ++step) {
            IOState state{};
            if (step >= 15) {
                state.windowMouseX = points[step - 15].x;
                state.windowMouseY = points[step - 15].y;
            }
            std::vector<uint8_t> record(kInputRecordSize);
            IO_EncodeRecord(state, record.data());
            input.write(reinterpret_cast<const char*>(record.data()), std::streamsize(record.size()));
        }
    }
    const assemblygame::Run run =
        assemblygame::RunData(dir.Path(), {"-playback", (dir.Path() / "input.rec").string()}, {"RUNNER_FRAMES=18"});
    assemblygame::ExpectOrderlyEnd(run, false);
    // The last three steps: room x = window x - 32 (a scale of 1); y has no
    // margin.
    std::vector<std::string> last;
    for (size_t i = 0; i + 3 < run.lines.size(); ++i)
        if (run.lines[i] == "mouse")
            last.insert(last.end(), run.lines.begin() + long(i) + 1, run.lines.begin() + long(i) + 4);
    ASSERT_GE(last.size(), 9u) << run.output;
    EXPECT_EQ(std::vector<std::string>(last.end() - 9, last.end()),
              (std::vector<std::string>{"128", "-32", "10", "128", "32", "32", "128", "95", "63"}))
        << run.output;
}

} // namespace
