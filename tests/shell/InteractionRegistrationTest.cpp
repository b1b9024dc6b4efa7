// The interaction family's registration order, read back from the built-in
// table: compiled code and saved data know built-ins by index, so the order
// is part of the runner's interface.

#include "core/code/BuiltinRegistry.h"
#include "shell/Interaction.h"

#include <gtest/gtest.h>

#include <iterator>

namespace {

// Compares the rows that one registration call appends to the built-in table with a list written
// out by hand. The test notes the table's length, calls Interaction_RegisterFunctions and reads
// the new entries from that position on, so what was registered before does not matter. Each entry
// must match its row in name and argument count and must have a function.
struct FamilyRow {
    const char* name;
    int count;
};

// Row i stands for the built-in at the family's start plus i, so rows may not be moved or sorted:
// show_image is row 16, after the 16 splash rows. A row put in between would shift the index of
// every one after it.
const FamilyRow kFamily[] = {
    // Splash.
    {"splash_set_caption", 1},
    {"splash_set_fullscreen", 1},
    {"splash_set_border", 1},
    {"splash_set_size", 2},
    {"splash_set_adapt", 1},
    {"splash_set_top", 1},
    {"splash_set_color", 1},
    {"splash_set_main", 1},
    {"splash_set_scale", 1},
    {"splash_set_cursor", 1},
    {"splash_set_interrupt", 1},
    {"splash_set_stop_key", 1},
    {"splash_set_stop_mouse", 1},
    {"splash_show_video", 2},
    {"splash_show_image", 2},
    {"splash_show_text", 2},
    // Show.
    {"show_image", 3},
    {"show_video", 3},
    {"show_text", 4},
    // Highscore.
    {"highscore_clear", 0},
    {"highscore_add", 2},
    {"highscore_value", 1},
    {"highscore_name", 1},
    {"draw_highscore", 4},
    // Info.
    {"show_info", 0},
    {"load_info", 1},
    // Dialogs, then the file-name dialogs.
    {"get_integer", 2},
    {"get_string", 2},
    {"show_message", 1},
    {"show_question", 1},
    {"get_integer_async", 2},
    {"get_string_async", 2},
    {"show_message_async", 1},
    {"show_question_async", 1},
    {"get_login_async", 2},
    {"show_error", 2},
    {"get_open_filename", 2},
    {"get_open_filename_ext", 4},
    {"get_save_filename", 2},
    {"get_save_filename_ext", 4},
    // Keyboard and mouse.
    {"keyboard_get_numlock", 0},
    {"keyboard_set_numlock", 1},
    {"keyboard_key_press", 1},
    {"keyboard_key_release", 1},
    {"keyboard_set_map", 2},
    {"keyboard_get_map", 1},
    {"keyboard_unset_map", 0},
    {"keyboard_check", 1},
    {"keyboard_check_pressed", 1},
    {"keyboard_check_released", 1},
    {"keyboard_check_direct", 1},
    {"mouse_check_button", 1},
    {"mouse_check_button_pressed", 1},
    {"mouse_check_button_released", 1},
    {"mouse_wheel_up", 0},
    {"mouse_wheel_down", 0},
    {"keyboard_virtual_show", 4},
    {"keyboard_virtual_hide", 0},
    {"keyboard_virtual_status", 0},
    {"keyboard_virtual_height", 0},
    {"keyboard_clear", 1},
    {"mouse_clear", 1},
    {"io_clear", 0},
    {"device_mouse_dbclick_enable", 0},
    {"browser_input_capture", 1},
};

TEST(InteractionRegistration, TheFamilyRegistersItsFortyRowsThenTheKeyboardAndMouseRows) {
    // The 40 rows up to get_save_filename_ext and the 25 for keyboard and mouse make 65.
    static_assert(std::size(kFamily) == 65);
    const int first = Builtin_Count();
    Interaction_RegisterFunctions();
    // This has to stop the test: with a different number of new rows the loop would compare
    // entries that do not belong together or ask for ones past the end.
    ASSERT_EQ(Builtin_Count() - first, int(std::size(kFamily)));
    for (int i = 0; i < int(std::size(kFamily)); ++i) {
        const BuiltinFunction* entry = Builtin_Get(first + i);
        ASSERT_NE(entry, nullptr);
        EXPECT_STREQ(entry->name, kFamily[i].name) << "row " << i;
        EXPECT_EQ(entry->argumentCount, kFamily[i].count) << kFamily[i].name;
        EXPECT_NE(entry->function, nullptr) << kFamily[i].name;
    }
}

} // namespace
