/*
 * Gives scripts the splash, show and info functions on a platform that displays none of them.
 * Setters store their argument in one shared settings object, and the show_ functions write some
 * of the same fields before calling a back end. Each back end's answer goes through one finishing
 * step, which reports a failure and then clears the input. Registration joins these functions with
 * the highscore ones in a fixed order.
 */
#include "world/highscore/ShowBuiltins.h"

#include "core/base/Console.h"
#include "core/code/ArgumentReaders.h"
#include "core/code/BuiltinRegistry.h"
#include "core/error/RuntimeError.h"
#include "core/services/ShellServices.h"
#include "core/value/RValue.h"
#include "world/highscore/Highscore.h"

namespace {

// Values last until the next write, so a show_ call also changes what an earlier splash_set_ call
// stored.
SplashSettings g_showSplash;

constexpr const char* kShowNoVideo = "Video file not found (or name too long).";
constexpr const char* kShowNoImage = "Image file not found.";
constexpr const char* kShowNoText = "Text file not found.";

// The text goes through "%s" so that a percent sign in it is not taken as a format. On success the
// report is skipped and the input is cleared at once.
void Show_Finish(bool shown, const char* failure) {
    if (!shown) Error_Report("%s", failure);
    IO_Clear();
}

void F_SplashSetCaption(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    g_showSplash.caption = Arg_GetString(args, argc, 0);
    // Tells a caption set to empty text from one that was never set.
    g_showSplash.hasCaption = true;
}
void F_SplashSetFullscreen(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    g_showSplash.fullscreen = Arg_GetBool(args, argc, 0);
}
void F_SplashSetBorder(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    g_showSplash.border = Arg_GetBool(args, argc, 0);
}
void F_SplashSetSize(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    // Both numbers are stored as converted, with no range check, so a reader of the settings must
    // expect zero or negative sizes.
    g_showSplash.width = Arg_GetInt32(args, argc, 0);
    g_showSplash.height = Arg_GetInt32(args, argc, 1);
}
void F_SplashSetAdapt(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    g_showSplash.adapt = Arg_GetBool(args, argc, 0);
}
void F_SplashSetTop(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    g_showSplash.top = Arg_GetBool(args, argc, 0);
}
void F_SplashSetColour(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    g_showSplash.colour = Arg_GetInt32(args, argc, 0);
}
void F_SplashSetMain(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    g_showSplash.main = Arg_GetBool(args, argc, 0);
}
void F_SplashSetScale(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    g_showSplash.scale = Arg_GetReal(args, argc, 0);
}
void F_SplashSetCursor(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    g_showSplash.cursor = Arg_GetBool(args, argc, 0);
}
void F_SplashSetInterrupt(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    g_showSplash.interrupt = Arg_GetBool(args, argc, 0);
}
void F_SplashSetStopKey(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    g_showSplash.stopKey = Arg_GetBool(args, argc, 0);
}
void F_SplashSetStopMouse(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    g_showSplash.stopMouse = Arg_GetBool(args, argc, 0);
}

// The arguments still go through the readers although the back end takes none, so any effect of
// converting them is kept; the results are dropped.
void F_SplashShowVideo(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    (void)Arg_GetString(args, argc, 0);
    (void)Arg_GetBool(args, argc, 1);
    Show_Finish(Splash_ShowVideo(), kShowNoVideo);
}
void F_SplashShowImage(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    (void)Arg_GetString(args, argc, 0);
    (void)Arg_GetInt32(args, argc, 1);
    Show_Finish(Splash_ShowImage(), kShowNoImage);
}
void F_SplashShowText(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    (void)Arg_GetString(args, argc, 0);
    (void)Arg_GetInt32(args, argc, 1);
    Show_Finish(Splash_ShowText(), kShowNoText);
}

// Keeps the two flags opposite: true gives fullscreen on and main off, false the reverse. The
// splash setters write each flag alone, so code reading the settings cannot rely on that pairing.
void Show_KeepFullscreen(bool fullscreen) {
    g_showSplash.fullscreen = fullscreen;
    g_showSplash.main = !fullscreen;
}

void F_ShowImage(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    (void)Arg_GetString(args, argc, 0);
    // The choice outlives this call: later splash functions find the fullscreen and main values
    // left here.
    Show_KeepFullscreen(Arg_GetBool(args, argc, 1));
    (void)Arg_GetInt32(args, argc, 2);
    Show_Finish(Splash_ShowImage(), kShowNoImage);
}
void F_ShowVideo(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    (void)Arg_GetString(args, argc, 0);
    Show_KeepFullscreen(Arg_GetBool(args, argc, 1));
    (void)Arg_GetBool(args, argc, 2);
    Show_Finish(Splash_ShowVideo(), kShowNoVideo);
}
void F_ShowText(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    (void)Arg_GetString(args, argc, 0);
    Show_KeepFullscreen(Arg_GetBool(args, argc, 1));
    // The same field that splash_set_color writes, so the later of the two calls wins.
    g_showSplash.colour = Arg_GetInt32(args, argc, 2);
    (void)Arg_GetInt32(args, argc, 3);
    Show_Finish(Splash_ShowText(), kShowNoText);
}

// Needs no argument and ignores those given; the input is cleared even though nothing was shown.
void F_ShowInfo(RValue*, CInstance*, CInstance*, int, RValue*) {
    g_DebugConsole->Output("show_info(str) not supported\n");
    IO_Clear();
}
// Answers 0 after the console message and, unlike show_info, leaves the input state alone.
void F_LoadInfo(RValue* result, CInstance*, CInstance*, int, RValue*) {
    g_DebugConsole->Output("load_info(str) not supported\n");
    RValue_MakeReal(result, 0.0);
}

} // namespace

// Hands out the live object, not a copy, so a caller's change is seen by the functions above.
SplashSettings& Splash_Settings() {
    return g_showSplash;
}

// The three back ends always succeed here, so the failure texts are not reported; one that
// returned false would reach the report in Show_Finish.
bool Splash_ShowImage() {
    return true;
}
bool Splash_ShowVideo() {
    return true;
}
bool Splash_ShowText() {
    return true;
}

void Show_RegisterFunctions() {
    static const BuiltinRow kRows[] = {
        {"splash_set_caption", F_SplashSetCaption, 1},
        {"splash_set_fullscreen", F_SplashSetFullscreen, 1},
        {"splash_set_border", F_SplashSetBorder, 1},
        {"splash_set_size", F_SplashSetSize, 2},
        {"splash_set_adapt", F_SplashSetAdapt, 1},
        {"splash_set_top", F_SplashSetTop, 1},
        {"splash_set_color", F_SplashSetColour, 1},
        {"splash_set_main", F_SplashSetMain, 1},
        {"splash_set_scale", F_SplashSetScale, 1},
        {"splash_set_cursor", F_SplashSetCursor, 1},
        {"splash_set_interrupt", F_SplashSetInterrupt, 1},
        {"splash_set_stop_key", F_SplashSetStopKey, 1},
        {"splash_set_stop_mouse", F_SplashSetStopMouse, 1},
        {"splash_show_video", F_SplashShowVideo, 2},
        {"splash_show_image", F_SplashShowImage, 2},
        {"splash_show_text", F_SplashShowText, 2},
        {"show_image", F_ShowImage, 3},
        {"show_video", F_ShowVideo, 3},
        {"show_text", F_ShowText, 4},
    };
    // Kept apart from the first table because the highscore rows are registered between the two.
    static const BuiltinRow kInfoRows[] = {
        {"show_info", F_ShowInfo, 0},
        {"load_info", F_LoadInfo, 1, 0, 1},
    };
    // The order of these three calls fixes the order of the rows in the registry, so moving one
    // shifts the rows after it.
    Builtin_Register(kRows);
    Highscore_RegisterBuiltins();
    Builtin_Register(kInfoRows);
}
