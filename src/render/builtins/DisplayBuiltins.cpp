// The display and window built-ins: display modes and frame pacing, the main
// window's geometry, caption, colour and cursor, and the mouse in screen,
// window and view terms.
#include "render/builtins/GraphicsRegistration.h"

#include "assets/builtins/ResourceValues.h"
#include "core/code/ArgumentReaders.h"
#include "core/code/BuiltinRegistry.h"
#include "core/services/ShellServices.h"
#include "core/value/NumberConversion.h"
#include "core/value/RValue.h"
#include "render/display/DebugOverlay.h"
#include "render/display/DisplayModes.h"
#include "render/gpu/Display.h"
#include "shell/MainLoop.h"
#include "shell/WindowGeometry.h"
#include "world/run/RunState.h"

#include <string>
#include <vector>

namespace {

// Numeric results in this group leave through here. Integer arguments widen to double on the call,
// which holds a 32-bit integer exactly, so a script gets back the same number the display or
// window layer gave.
void DisplayBuiltins_Real(RValue* result, double value) {
    RValue_MakeReal(result, value);
}

void F_DisplayGetWidth(RValue* result, CInstance*, CInstance*, int, RValue*) {
    DisplayBuiltins_Real(result, Display_GetOutputWidth());
}
void F_DisplayGetHeight(RValue* result, CInstance*, CInstance*, int, RValue*) {
    DisplayBuiltins_Real(result, Display_GetOutputHeight());
}
void F_DisplayGetColourDepth(RValue* result, CInstance*, CInstance*, int, RValue*) {
    DisplayBuiltins_Real(result, Display_GetColourDepth());
}
void F_DisplayGetFrequency(RValue* result, CInstance*, CInstance*, int, RValue*) {
    DisplayBuiltins_Real(result, Display_GetFrequency());
}
// Answers a constant 0 without asking the display layer, so a script sees the same value however
// the screen is turned.
void F_DisplayGetOrientation(RValue* result, CInstance*, CInstance*, int, RValue*) {
    DisplayBuiltins_Real(result, 0);
}
// The success flag is taken before Display_Reset and returned after it, so the script learns
// whether the mode change worked, not how the reset went. The colour depth, frequency and set-all
// setters follow the same three steps.
void F_DisplaySetSize(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const bool ok = Display_SetSize(Arg_GetInt32(args, argc, 0), Arg_GetInt32(args, argc, 1));
    // Runs whether or not the size was accepted, so a refused mode still ends in a reset.
    Display_Reset();
    DisplayBuiltins_Real(result, ok ? 1 : 0);
}
void F_DisplaySetColourDepth(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const bool ok = Display_SetColourDepth(Arg_GetInt32(args, argc, 0));
    Display_Reset();
    DisplayBuiltins_Real(result, ok ? 1 : 0);
}
void F_DisplaySetFrequency(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const bool ok = Display_SetFrequency(Arg_GetInt32(args, argc, 0));
    Display_Reset();
    DisplayBuiltins_Real(result, ok ? 1 : 0);
}
// The four integers go on in script order and F_DisplayTestAll takes them in the same order, so a
// script can test a mode and then set it with the same argument list.
void F_DisplaySetAll(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const bool ok = Display_SetAll(Arg_GetInt32(args, argc, 0), Arg_GetInt32(args, argc, 1),
                                   Arg_GetInt32(args, argc, 2), Arg_GetInt32(args, argc, 3));
    Display_Reset();
    DisplayBuiltins_Real(result, ok ? 1 : 0);
}
// Unlike F_DisplaySetAll this makes no Display_Reset call, so asking about a mode does not bring
// on the reset that setting one does.
void F_DisplayTestAll(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    DisplayBuiltins_Real(result, Display_TestAll(Arg_GetInt32(args, argc, 0), Arg_GetInt32(args, argc, 1),
                                                 Arg_GetInt32(args, argc, 2), Arg_GetInt32(args, argc, 3))
                                     ? 1
                                     : 0);
}
// Stores the new antialiasing and vsync settings, then sets two countdowns to 1 instead of calling
// Display_Reset as the mode setters do. Pacing and vsync keep separate countdowns, so both have to
// be set for the two to act on the same request.
void F_DisplayReset(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    // Keeps the low byte of the argument: 4 stays 4, 260 becomes 4 and -1 becomes 255.
    Display_SetMSAA(Arg_GetInt32(args, argc, 0) & 0xFF);
    Display_SetVsync(Arg_GetBool(args, argc, 1));
    Run_Pacing().displayResetCountdown = 1;
    GR_Vsync().resetCountdown = 1;
}
void F_DisplayMouseGetX(RValue* result, CInstance*, CInstance*, int, RValue*) {
    DisplayBuiltins_Real(result, Display_GetMouseX());
}
void F_DisplayMouseGetY(RValue* result, CInstance*, CInstance*, int, RValue*) {
    DisplayBuiltins_Real(result, Display_GetMouseY());
}
void F_DisplayMouseSet(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    Display_SetMousePos(Arg_GetInt32(args, argc, 0), Arg_GetInt32(args, argc, 1));
}
// The number is stored as given, with no clamping, and F_DisplayGetSleepMargin reads the same
// field back, so a script gets exactly the integer it set.
void F_DisplaySetSleepMargin(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    Runner_Options().sleepMarginMs = Arg_GetInt32(args, argc, 0);
}
void F_DisplayGetSleepMargin(RValue* result, CInstance*, CInstance*, int, RValue*) {
    DisplayBuiltins_Real(result, Runner_Options().sleepMarginMs);
}
// The timing choice is held in two places, the run's pacing method and the vsync state's
// sleepTiming flag, and they must agree. Method 0 gives Sleep and true, method 1 gives CountVsyncs
// and false.
void F_DisplaySetTimingMethod(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const int method = Arg_GetInt32(args, argc, 0);
    // Other numbers leave both records as they were, so a bad argument cannot set one and miss the
    // other.
    if (method != 0 && method != 1) return;
    Run_Pacing().method = method == 0 ? TimingMethod::Sleep : TimingMethod::CountVsyncs;
    GR_Vsync().sleepTiming = method == 0;
}
// Reads the pacing record alone, which is enough because the setter changes both together. A
// method other than Sleep is reported as 1.
void F_DisplayGetTimingMethod(RValue* result, CInstance*, CInstance*, int, RValue*) {
    DisplayBuiltins_Real(result, Run_Pacing().method == TimingMethod::Sleep ? 0 : 1);
}
// Shared constant answer for several rows of the table below: two display setters, whose argument
// is ignored, and the getters for border, icons, sizing and stay-on-top, whose setters do nothing
// either.
void F_DisplayZero(RValue* result, CInstance*, CInstance*, int, RValue*) {
    DisplayBuiltins_Real(result, 0);
}
// Only flips the flag in the run state; nothing is drawn or cancelled by the call itself.
void F_DrawEnableDrawEvent(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    Run_State().drawingEnabled = Arg_GetBool(args, argc, 0);
}

// The constant 1 stays consistent because window_set_visible is bound to F_WindowNothing, so a
// script cannot hide the window through this pair.
void F_WindowGetVisible(RValue* result, CInstance*, CInstance*, int, RValue*) {
    DisplayBuiltins_Real(result, 1);
}
// Does nothing and leaves result untouched. Binding a name to it keeps that name callable from
// scripts, with its argument count declared in the table, while the window stays as it is.
void F_WindowNothing(RValue*, CInstance*, CInstance*, int, RValue*) {}
void F_WindowGetFullscreen(RValue* result, CInstance*, CInstance*, int, RValue*) {
    DisplayBuiltins_Real(result, Window_IsFullscreen() ? 1 : 0);
}
void F_WindowSetFullscreen(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const bool on = Arg_GetBool(args, argc, 0);
    // More than a shortcut: if a script asked for full screen twice, the second call would save
    // the full-screen size over the windowed one and the way back would lose the old size.
    if (on == Window_IsFullscreen()) return;
    if (on) {
        // The way back from full screen returns to this size.
        DisplayModeState& state = Display_State();
        // Must run before Window_SetFullscreen, while the window still has its old size. A window
        // of 1280 by 720 is remembered as 1280 and 720. Leaving full screen skips this step, so
        // the saved pair is kept.
        Display_GetWindowArea(&state.sizeBeforeFullscreenWidth, &state.sizeBeforeFullscreenHeight);
    }
    Window_SetFullscreen(on);
}
void F_WindowSetCaption(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    // The local string owns the characters that c_str points to, so the pointer handed on is valid
    // until this function returns.
    const std::string caption = Arg_GetString(args, argc, 0);
    Window_SetCaption(caption.c_str());
}
// The caption is text, so it is assigned as a string and does not pass through
// DisplayBuiltins_Real.
void F_WindowGetCaption(RValue* result, CInstance*, CInstance*, int, RValue*) {
    result->AssignCString(Window_GetCaption());
}
void F_WindowSetCursor(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    Window_SetCursor(Arg_GetInt32(args, argc, 0));
}
void F_WindowGetCursor(RValue* result, CInstance*, CInstance*, int, RValue*) {
    DisplayBuiltins_Real(result, Window_GetCursor());
}
// The cast keeps the bit pattern: an argument that reads as -1 is handed on as 0xFFFFFFFF.
void F_WindowSetColour(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    Window_SetColour(uint32_t(Arg_GetInt32(args, argc, 0)));
}
void F_WindowGetColour(RValue* result, CInstance*, CInstance*, int, RValue*) {
    DisplayBuiltins_Real(result, Window_GetColour());
}
// The minimum and maximum limits are forwarded one at a time by four separate built-ins. None of
// them compares a minimum with its maximum, so a script is free to set them in either order.
void F_WindowSetMinWidth(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    Window_SetMinWidth(Arg_GetInt32(args, argc, 0));
}
void F_WindowSetMaxWidth(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    Window_SetMaxWidth(Arg_GetInt32(args, argc, 0));
}
void F_WindowSetMinHeight(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    Window_SetMinHeight(Arg_GetInt32(args, argc, 0));
}
void F_WindowSetMaxHeight(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    Window_SetMaxHeight(Arg_GetInt32(args, argc, 0));
}
void F_WindowSetPosition(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    Window_SetPosition(Arg_GetInt32(args, argc, 0), Arg_GetInt32(args, argc, 1));
}
void F_WindowSetSize(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    Window_SetSize(Arg_GetInt32(args, argc, 0), Arg_GetInt32(args, argc, 1));
}
void F_WindowSetRectangle(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    Window_SetRectangle(Arg_GetInt32(args, argc, 0), Arg_GetInt32(args, argc, 1), Arg_GetInt32(args, argc, 2),
                        Arg_GetInt32(args, argc, 3));
}
void F_WindowCenter(RValue*, CInstance*, CInstance*, int, RValue*) {
    Window_Center();
}
void F_WindowGetX(RValue* result, CInstance*, CInstance*, int, RValue*) {
    DisplayBuiltins_Real(result, Window_GetX());
}
void F_WindowGetY(RValue* result, CInstance*, CInstance*, int, RValue*) {
    DisplayBuiltins_Real(result, Window_GetY());
}
// Width and height come from the client-area calls, so they measure the drawable inside of the
// window and not its frame.
void F_WindowGetWidth(RValue* result, CInstance*, CInstance*, int, RValue*) {
    DisplayBuiltins_Real(result, Window_GetClientWidth());
}
void F_WindowGetHeight(RValue* result, CInstance*, CInstance*, int, RValue*) {
    DisplayBuiltins_Real(result, Window_GetClientHeight());
}
void F_WindowGetVisibleRects(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const double x1 = Arg_GetReal(args, argc, 0);
    const double y1 = Arg_GetReal(args, argc, 1);
    const double x2 = Arg_GetReal(args, argc, 2);
    const double y2 = Arg_GetReal(args, argc, 3);
    // Filled by the window layer through the pointer and then returned as one flat script array,
    // so the numbers of successive rectangles follow one another without nesting.
    std::vector<double> rects;
    // NaN and values beyond the int range give INT_MIN, as elsewhere.
    Window_GetVisibleRects(Double_ToInt32Truncated(x1), Double_ToInt32Truncated(y1), Double_ToInt32Truncated(x2),
                           Double_ToInt32Truncated(y2), &rects);
    Resource_ReturnRealArray(result, rects);
}
void F_WindowMouseGetX(RValue* result, CInstance*, CInstance*, int, RValue*) {
    DisplayBuiltins_Real(result, Window_GetMouseX());
}
void F_WindowMouseGetY(RValue* result, CInstance*, CInstance*, int, RValue*) {
    DisplayBuiltins_Real(result, Window_GetMouseY());
}
void F_WindowMouseSet(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    Window_SetMousePosition(Arg_GetInt32(args, argc, 0), Arg_GetInt32(args, argc, 1));
}
// The view number is passed on without a range check here, so what an unknown view gives is
// decided by Window_ViewMouseGetX. The y version works the same way.
void F_WindowViewMouseGetX(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    DisplayBuiltins_Real(result, Window_ViewMouseGetX(Arg_GetInt32(args, argc, 0)));
}
void F_WindowViewMouseGetY(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    DisplayBuiltins_Real(result, Window_ViewMouseGetY(Arg_GetInt32(args, argc, 0)));
}
void F_WindowViewsMouseGetX(RValue* result, CInstance*, CInstance*, int, RValue*) {
    // Both coordinates come from one call, so the x and y built-ins each fetch the pair and drop
    // one half. Starting at 0 gives a defined answer even if the call writes nothing.
    int x = 0, y = 0;
    Window_GetDeviceMousePos(&x, &y, 0);
    DisplayBuiltins_Real(result, x);
}
void F_WindowViewsMouseGetY(RValue* result, CInstance*, CInstance*, int, RValue*) {
    int x = 0, y = 0;
    Window_GetDeviceMousePos(&x, &y, 0);
    DisplayBuiltins_Real(result, y);
}

} // namespace

// Takes over the debug overlay's options first, then registers the table, so it must run after the
// options have been read.
void GraphicsBuiltins_RegisterDisplay() {
    // The command line and the options file are read by now.
    DebugOverlay_TakeOptions();
    // A row gives the script name, the function and the number of arguments. Several names may
    // share a function: the colour and color spellings are bound to the same pair, so they cannot
    // drift apart. A new built-in needs a row here or scripts cannot reach it by name.
    static const BuiltinRow kRows[] = {
        {"display_get_width", F_DisplayGetWidth, 0},
        {"display_get_height", F_DisplayGetHeight, 0},
        {"display_get_colordepth", F_DisplayGetColourDepth, 0},
        {"display_get_frequency", F_DisplayGetFrequency, 0},
        {"display_get_orientation", F_DisplayGetOrientation, 0},
        {"display_set_size", F_DisplaySetSize, 2},
        {"display_set_colordepth", F_DisplaySetColourDepth, 1},
        {"display_set_frequency", F_DisplaySetFrequency, 1},
        {"display_set_all", F_DisplaySetAll, 4},
        {"display_test_all", F_DisplayTestAll, 4},
        {"display_reset", F_DisplayReset, 2},
        {"display_mouse_get_x", F_DisplayMouseGetX, 0},
        {"display_mouse_get_y", F_DisplayMouseGetY, 0},
        {"display_mouse_set", F_DisplayMouseSet, 2},
        {"display_set_sleep_margin", F_DisplaySetSleepMargin, 1},
        {"display_get_sleep_margin", F_DisplayGetSleepMargin, 0},
        {"display_set_timing_method", F_DisplaySetTimingMethod, 1},
        {"display_get_timing_method", F_DisplayGetTimingMethod, 0},
        {"display_set_ui_visibility", F_DisplayZero, 1},
        {"display_set_windows_alternate_sync", F_DisplayZero, 1},
        {"draw_enable_drawevent", F_DrawEnableDrawEvent, 1},
        {"window_get_visible", F_WindowGetVisible, 0},
        {"window_set_visible", F_WindowNothing, 1},
        {"window_get_fullscreen", F_WindowGetFullscreen, 0},
        {"window_set_fullscreen", F_WindowSetFullscreen, 1},
        {"window_get_showborder", F_DisplayZero, 0},
        {"window_set_showborder", F_WindowNothing, 1},
        {"window_get_showicons", F_DisplayZero, 0},
        {"window_set_showicons", F_WindowNothing, 1},
        {"window_get_sizeable", F_DisplayZero, 0},
        {"window_set_sizeable", F_WindowNothing, 1},
        {"window_get_stayontop", F_DisplayZero, 0},
        {"window_set_stayontop", F_WindowNothing, 1},
        {"window_set_caption", F_WindowSetCaption, 1},
        {"window_get_caption", F_WindowGetCaption, 0},
        {"window_set_cursor", F_WindowSetCursor, 1},
        {"window_get_cursor", F_WindowGetCursor, 0},
        {"window_set_colour", F_WindowSetColour, 1},
        {"window_set_color", F_WindowSetColour, 1},
        {"window_get_colour", F_WindowGetColour, 0},
        {"window_get_color", F_WindowGetColour, 0},
        {"window_set_min_width", F_WindowSetMinWidth, 1},
        {"window_set_max_width", F_WindowSetMaxWidth, 1},
        {"window_set_min_height", F_WindowSetMinHeight, 1},
        {"window_set_max_height", F_WindowSetMaxHeight, 1},
        {"window_set_position", F_WindowSetPosition, 2},
        {"window_set_size", F_WindowSetSize, 2},
        {"window_set_rectangle", F_WindowSetRectangle, 4},
        {"window_center", F_WindowCenter, 0},
        {"window_default", F_WindowNothing, 0},
        {"window_get_x", F_WindowGetX, 0},
        {"window_get_y", F_WindowGetY, 0},
        {"window_get_width", F_WindowGetWidth, 0},
        {"window_get_height", F_WindowGetHeight, 0},
        {"window_get_visible_rects", F_WindowGetVisibleRects, 4},
        {"window_mouse_get_x", F_WindowMouseGetX, 0},
        {"window_mouse_get_y", F_WindowMouseGetY, 0},
        {"window_mouse_set", F_WindowMouseSet, 2},
        {"window_view_mouse_get_x", F_WindowViewMouseGetX, 1},
        {"window_view_mouse_get_y", F_WindowViewMouseGetY, 1},
        {"window_views_mouse_get_x", F_WindowViewsMouseGetX, 0},
        {"window_views_mouse_get_y", F_WindowViewsMouseGetY, 0},
        {"window_view_mouse_set", F_WindowNothing, 3},
        {"window_views_mouse_set", F_WindowNothing, 2},
    };
    // The array is passed without a count, so added rows are picked up with no number to update.
    Builtin_Register(kRows);
}
