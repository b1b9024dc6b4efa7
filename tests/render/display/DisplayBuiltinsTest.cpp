// The display and window built-ins: their rows, and their behaviour on the
// fake display.

#include "render/display/DisplayTestSupport.h"

#include "core/code/BuiltinRegistry.h"
#include "core/object/Array.h"
#include "core/value/RValue.h"
#include "core/value/ValueConversion.h"
#include "render/builtins/GraphicsRegistration.h"
#include "world/run/RunState.h"

#include <string>
#include <vector>

namespace {

// Registers the display rows before each test and lets the tests run them through their table
// entries by name, so a check covers the row and the function behind it together. State is then
// read back through another row or straight from the display, pacing, vsync and fake window
// objects.
class DisplayBuiltins : public DisplayFakeTest {
protected:
    void SetUp() override {
        DisplayFakeTest::SetUp();
        // The registry may already hold rows, so the count taken before registration is the index
        // of the first display row and the difference afterwards is how many were added. Taking it
        // after the registration would leave the range empty.
        m_first = Builtin_Count();
        GraphicsBuiltins_RegisterDisplay();
        m_count = Builtin_Count() - m_first;
    }
    // Calls the row of that name with real arguments; the result's real
    // value (NaN when it is not a number).
    double Call(const char* name, std::vector<double> arguments = {}) {
        // Starting as undefined means a built-in that writes no result gives NaN, not leftover
        // data.
        RValue result;
        RValue_MakeUndefined(&result);
        std::vector<RValue> args(arguments.size());
        for (size_t i = 0; i < arguments.size(); ++i) RValue_MakeReal(&args[i], arguments[i]);
        for (int i = m_first; i < m_first + m_count; ++i) {
            if (std::string(Builtin_Get(i)->name) != name) continue;
            // Null goes in for the second and third parameters, so this helper suits only rows
            // that can do without them.
            Builtin_Get(i)->function(&result, nullptr, nullptr, int(args.size()), args.data());
            // The number is copied out before Free, because the result must not be read after
            // that.
            const double value = result.Kind() == RValueKind::Real ? result.real : std::nan("");
            result.Free();
            return value;
        }
        // A misspelt name fails the test without stopping it. The NaN then fails an EXPECT_EQ on
        // the answer too, since NaN equals nothing.
        ADD_FAILURE() << name << " is not registered";
        return std::nan("");
    }
    int m_first = 0;
    int m_count = 0;
};

// The table has to follow the registration order exactly: a row added, moved or given another
// argument count must be changed here as well.
TEST_F(DisplayBuiltins, RowsAreRegisteredInOrder) {
    const struct {
        const char* name;
        int count;
    } rows[] = {
        {"display_get_width", 0},        {"display_get_height", 0},
        {"display_get_colordepth", 0},   {"display_get_frequency", 0},
        {"display_get_orientation", 0},  {"display_set_size", 2},
        {"display_set_colordepth", 1},   {"display_set_frequency", 1},
        {"display_set_all", 4},          {"display_test_all", 4},
        {"display_reset", 2},            {"display_mouse_get_x", 0},
        {"display_mouse_get_y", 0},      {"display_mouse_set", 2},
        {"display_set_sleep_margin", 1}, {"display_get_sleep_margin", 0},
        {"display_set_timing_method", 1}, {"display_get_timing_method", 0},
        {"display_set_ui_visibility", 1}, {"display_set_windows_alternate_sync", 1},
        {"draw_enable_drawevent", 1},    {"window_get_visible", 0},
        {"window_set_visible", 1},       {"window_get_fullscreen", 0},
        {"window_set_fullscreen", 1},    {"window_get_showborder", 0},
        {"window_set_showborder", 1},    {"window_get_showicons", 0},
        {"window_set_showicons", 1},     {"window_get_sizeable", 0},
        {"window_set_sizeable", 1},      {"window_get_stayontop", 0},
        {"window_set_stayontop", 1},     {"window_set_caption", 1},
        {"window_get_caption", 0},       {"window_set_cursor", 1},
        {"window_get_cursor", 0},        {"window_set_colour", 1},
        {"window_set_color", 1},         {"window_get_colour", 0},
        {"window_get_color", 0},         {"window_set_min_width", 1},
        {"window_set_max_width", 1},     {"window_set_min_height", 1},
        {"window_set_max_height", 1},    {"window_set_position", 2},
        {"window_set_size", 2},          {"window_set_rectangle", 4},
        {"window_center", 0},            {"window_default", 0},
        {"window_get_x", 0},             {"window_get_y", 0},
        {"window_get_width", 0},         {"window_get_height", 0},
        {"window_get_visible_rects", 4}, {"window_mouse_get_x", 0},
        {"window_mouse_get_y", 0},       {"window_mouse_set", 2},
        {"window_view_mouse_get_x", 1},  {"window_view_mouse_get_y", 1},
        {"window_views_mouse_get_x", 0}, {"window_views_mouse_get_y", 0},
        {"window_view_mouse_set", 3},    {"window_views_mouse_set", 2},
    };
    // This must be an ASSERT: the loop runs to m_count and would read past the end of the table if
    // more rows were registered than it lists.
    ASSERT_EQ(m_count, int(std::size(rows)));
    for (int i = 0; i < m_count; ++i) {
        EXPECT_STREQ(Builtin_Get(m_first + i)->name, rows[i].name);
        EXPECT_EQ(Builtin_Get(m_first + i)->argumentCount, rows[i].count) << rows[i].name;
    }
}

// Method 1 goes with sleepTiming off and method 0 with it on, so both the answer and the flag
// behind it are checked.
TEST_F(DisplayBuiltins, TimingMethodTakesOnlyZeroOrOne) {
    EXPECT_EQ(Call("display_get_timing_method"), 1) << "vertical blank at start";
    Call("display_set_timing_method", {0});
    EXPECT_EQ(Call("display_get_timing_method"), 0);
    EXPECT_TRUE(GR_Vsync().sleepTiming);
    // Sent while the method is 0, so a setter that took every nonzero value as 1 would be caught.
    Call("display_set_timing_method", {5});
    EXPECT_EQ(Call("display_get_timing_method"), 0) << "5 changes nothing";
    Call("display_set_timing_method", {1});
    EXPECT_EQ(Call("display_get_timing_method"), 1);
    EXPECT_FALSE(GR_Vsync().sleepTiming);
    Call("display_set_sleep_margin", {4});
    EXPECT_EQ(Call("display_get_sleep_margin"), 4);
}

// One bad dimension rejects the whole call: with width 0 the valid height 300 is dropped too, and
// no reset is scheduled. An accepted size reaches the window at once and starts the countdown at
// 10.
TEST_F(DisplayBuiltins, WindowSizeBelowOneChangesNothing) {
    Call("window_set_size", {0, 300});
    EXPECT_EQ(Run_Pacing().displayResetCountdown, 0);
    EXPECT_EQ(window.clientWidth, 640);
    Call("window_set_size", {800, 600});
    EXPECT_EQ(Run_Pacing().displayResetCountdown, 10);
    EXPECT_EQ(window.clientWidth, 800);
}

TEST_F(DisplayBuiltins, PositionInFullScreenDoesNothing) {
    Call("window_set_fullscreen", {1});
    EXPECT_EQ(Call("window_get_fullscreen"), 1);
    EXPECT_EQ(Run_Pacing().displayResetCountdown, 10);
    EXPECT_EQ(Display_State().sizeBeforeFullscreenWidth, 640) << "the way back is remembered";
    // Forgets the calls made while entering full screen, so that Moves() counts only what
    // window_set_position causes.
    window.calls.clear();
    Call("window_set_position", {10, 10});
    EXPECT_EQ(Moves(), 0);
}

// Each setter is given the opposite of the fixed answer, 1 where the getter says 0 and 0 for
// visibility, since passing the same value would prove nothing.
TEST_F(DisplayBuiltins, FixedAnswersIgnoreTheirSetters) {
    for (const char* flag : {"sizeable", "showborder", "showicons", "stayontop"}) {
        Call(("window_set_" + std::string(flag)).c_str(), {1});
        EXPECT_EQ(Call(("window_get_" + std::string(flag)).c_str()), 0) << flag;
    }
    Call("window_set_visible", {0});
    EXPECT_EQ(Call("window_get_visible"), 1);
    EXPECT_EQ(Call("display_get_orientation"), 0);
    EXPECT_EQ(Call("display_set_ui_visibility", {1}), 0);
    EXPECT_EQ(Call("display_set_windows_alternate_sync", {1}), 0);
}

TEST_F(DisplayBuiltins, ResetStoresOnlySupportedSampleCountsAndResetsBeforeTheNextPresent) {
    Call("display_reset", {3, 1});
    EXPECT_EQ(Display_State().msaaSamples, 0) << "3 is not a supported count";
    EXPECT_TRUE(GR_Vsync().vsyncOption);
    // The countdown is 1 here, not the 10 that a new window size or full screen sets.
    EXPECT_EQ(Run_Pacing().displayResetCountdown, 1);
    // 0x104 is 0x100 + 4. Masked to its low byte it gives 4, which is supported, while the whole
    // value, 260, would not be.
    Call("display_reset", {0x104, 0});
    EXPECT_EQ(Display_State().msaaSamples, 4) << "the low byte is the count";
    EXPECT_FALSE(GR_Vsync().vsyncOption);
}

TEST_F(DisplayBuiltins, ModeSettersAnswerWhetherTheModeWouldStay) {
    outputs.mode = {1920, 1080, 60, 32};
    // A zero leaves that part of the mode as it is, so only the frequency is compared: 75 against
    // 60 is refused, and 60 on the next line is accepted.
    EXPECT_EQ(Call("display_set_all", {0, 0, 75, 0}), 0);
    EXPECT_EQ(Call("display_set_all", {0, 0, 60, 0}), 1);
    EXPECT_EQ(Call("display_test_all", {1920, 1080, 60, 32}), 1);
    EXPECT_EQ(Call("display_set_size", {800, 600}), 0);
    EXPECT_EQ(Call("display_set_frequency", {60}), 1);
    EXPECT_EQ(Call("display_set_colordepth", {16}), 0);
    EXPECT_EQ(Call("display_get_frequency"), 60);
    EXPECT_EQ(Call("display_get_colordepth"), 32);
    // Width and height come from the output rectangles, not from the mode set above, which is why
    // 1920 x 1080 doesn't show up here.
    EXPECT_EQ(Call("display_get_width"), 1024) << "the first output's right edge";
    EXPECT_EQ(Call("display_get_height"), 768);
}

TEST_F(DisplayBuiltins, DrawEventSwitchAndWindowColour) {
    Call("draw_enable_drawevent", {0});
    EXPECT_FALSE(Run_State().drawingEnabled);
    Call("draw_enable_drawevent", {1});
    EXPECT_TRUE(Run_State().drawingEnabled);
    // The top byte is dropped: 0x12345678 & 0xFFFFFF is 0x345678. Writing with one spelling and
    // reading with the other shows that both use the same stored colour.
    Call("window_set_colour", {0x12345678});
    EXPECT_EQ(Call("window_get_color"), 0x345678);
}

TEST_F(DisplayBuiltins, VisibleRectsHoldEightRealsPerOutput) {
    window.displays = {{0, 0, 100, 100}, {100, 0, 200, 100}};
    RValue result;
    RValue_MakeUndefined(&result);
    RValue args[4];
    const double corners[4] = {50, 10, 150, 20};
    for (int i = 0; i < 4; ++i) RValue_MakeReal(&args[i], corners[i]);
    // The row is run by hand because Call would free the array and return NaN for it.
    for (int i = m_first; i < m_first + m_count; ++i)
        if (std::string(Builtin_Get(i)->name) == "window_get_visible_rects")
            Builtin_Get(i)->function(&result, nullptr, nullptr, 4, args);
    ASSERT_EQ(result.Kind(), RValueKind::Array);
    ASSERT_NE(result.array, nullptr);
    ASSERT_EQ(result.array->length, 16);
    // Each output gives four numbers for the part of the area that lies on it, then its own four
    // corners. The area from x 50 to 150 is cut at the border x = 100, giving 50 to 100 on the
    // first output and 100 to 150 on the second; y stays 10 to 20 on both.
    const double expected[16] = {50, 10, 100, 20, 0, 0, 100, 100, 100, 10, 150, 20, 100, 0, 200, 100};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(RValue_ToReal(&result.array->items[i]), expected[i]) << i;
    result.Free();
}

} // namespace
