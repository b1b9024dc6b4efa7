// The names other platforms serve: Windows 8 and UWP store-app features,
// Windows Phone live tiles and local push notifications. Each answers with
// a neutral value and, for most, says on the debug console that the feature
// is not supported.
#include "core/base/Console.h"
#include "core/code/ArgumentReaders.h"
#include "core/code/BuiltinRegistry.h"
#include "core/error/RuntimeError.h"
#include "net/platformservices/PlatformBuiltins.h"
#include "net/platformservices/PlatformInternal.h"

namespace {

// The line is passed as an argument to "%s" and not as the format, so a percent sign added to it
// would print as it stands.
constexpr const char* kOtherWinPhoneLine = "Windows Phone functionality not supported on this platform\n";

// Shared by all rows of the Win8 list. It reads no argument, so one function can stand behind
// names with different argument counts.
void Win8_NotSupported(RValue* result, CInstance*, CInstance*, int, RValue*) {
    PlatformBuiltin_SetReal(result, 0.0);
    PlatformLog("Windows8 functionality not supported\n");
}

// The UWP counterpart, kept apart so that the console line names the right platform.
void UWP_NotSupported(RValue* result, CInstance*, CInstance*, int, RValue*) {
    PlatformBuiltin_SetReal(result, 0.0);
    PlatformLog("Windows UWP functionality not supported\n");
}

void Push_LocalNotification(RValue* result, CInstance*, CInstance*, int, RValue*) {
    PlatformBuiltin_SetReal(result, 0.0);
    PlatformLog("Push notification functionality not supported on this platform\n");
}

// Answers -1 and prints nothing, unlike push_local_notification, which answers 0 and logs a line.
void Push_Unavailable(RValue* result, CInstance*, CInstance*, int, RValue*) {
    PlatformBuiltin_SetReal(result, -1.0);
}

// The string_view compares the characters; comparing two const char pointers would compare
// addresses. A name added to the push list gets the quiet -1 unless it is given a case here.
BuiltinRoutine Push_FunctionOf(const char* name) {
    return std::string_view(name) == "push_local_notification" ? Push_LocalNotification : Push_Unavailable;
}

std::vector<BuiltinRow> Other_MakePush() {
    std::vector<BuiltinRow> rows;
// Including the list with this macro defined turns each push row into a push_back. The comma
// inside __VA_OPT__ appears only when a row has further fields, so a short row leaves the
// remaining members at their defaults.
#define PLATFORM_PUSH_ROW(name, count, ...) rows.push_back({name, Push_FunctionOf(name), count __VA_OPT__(, ) __VA_ARGS__});
#include "net/platformservices/PlatformBuiltinLists.inc"
    return rows;
}

// The same list file expanded into a constant array; here the function is fixed, so no name has to
// be looked at.
const BuiltinRow kOtherWin8Rows[] = {
#define PLATFORM_WIN8_ROW(name, count, ...) {name, Win8_NotSupported, count __VA_OPT__(, ) __VA_ARGS__},
#include "net/platformservices/PlatformBuiltinLists.inc"
};

const BuiltinRow kOtherUwpRows[] = {
#define PLATFORM_UWP_ROW(name, count, ...) {name, UWP_NotSupported, count __VA_OPT__(, ) __VA_ARGS__},
#include "net/platformservices/PlatformBuiltinLists.inc"
};

// The one-argument tile setters: a string argument, else their own line.
void WinPhone_Setter(RValue* result, int argc, RValue* args, const char* usage) {
    // Set before the check, so the script gets 0 whether or not its arguments were right. A wrong
    // argument costs a console line, not a script error.
    PlatformBuiltin_SetReal(result, 0.0);
    // The count is tested first, so args[0] is read only when it exists.
    if (argc == 1 && args[0].Kind() == RValueKind::String)
        PlatformLog("%s", kOtherWinPhoneLine);
    else
        PlatformLog("incorrect arguments to %s\n", usage);
}

} // namespace

// Needs a count pointer that is not null, since each branch writes it. A list that is not one of
// these three gives null and 0.
const BuiltinRow* PlatformOther_List(PlatformList list, int* count) {
    // Built on the first call, whichever list is asked for, and not changed afterwards. The row
    // pointers handed out therefore stay valid for later users.
    static const std::vector<BuiltinRow> push = Other_MakePush();
    switch (list) {
    case PlatformList::Push: *count = int(push.size()); return push.data();
    case PlatformList::Win8: *count = int(std::size(kOtherWin8Rows)); return kOtherWin8Rows;
    case PlatformList::Uwp: *count = int(std::size(kOtherUwpRows)); return kOtherUwpRows;
    default: *count = 0; return nullptr;
    }
}

void Push_Register() {
    g_StartupConsole->Output("InitPushFunctions...");
    int count = 0;
    const BuiltinRow* rows = PlatformOther_List(PlatformList::Push, &count);
    // The count is written by the call above, so the two lines must stay in this order.
    Builtin_Register(rows, size_t(count));
}

// One shell hook covers two lists: the Win8 rows go in first, then rows and count are refilled for
// the UWP ones.
void Win8_Register() {
    int count = 0;
    const BuiltinRow* rows = PlatformOther_List(PlatformList::Win8, &count);
    Builtin_Register(rows, size_t(count));
    rows = PlatformOther_List(PlatformList::Uwp, &count);
    Builtin_Register(rows, size_t(count));
}

// Nothing queues local notifications here.
void Push_Process() {}
// Kept as a function because the shell's pushNotificationsFree hook is pointed at it.
void Push_Shutdown() {}

// Leaves the result as the caller set it, as do the two colour functions below.
void F_WinphoneTileCount(RValue*, CInstance*, CInstance*, int, RValue*) {
    PlatformLog("%s", kOtherWinPhoneLine);
}
void F_WinphoneTileBackgroundColor(RValue*, CInstance*, CInstance*, int, RValue*) {
    PlatformLog("%s", kOtherWinPhoneLine);
}
void F_WinphoneTileBackgroundColour(RValue*, CInstance*, CInstance*, int, RValue*) {
    PlatformLog("%s", kOtherWinPhoneLine);
}
// Unlike the three functions above, this one also writes 0 to the result.
void F_WinphoneTileWideContent(RValue* result, CInstance*, CInstance*, int, RValue*) {
    PlatformBuiltin_SetReal(result, 0.0);
    PlatformLog("%s", kOtherWinPhoneLine);
}

// Generates one built-in per line below. The usage text is used only in the message for wrong
// arguments, so it should match the name that scripts call.
#define WINPHONE_SETTER(function, usage)                                                                     \
    void function(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {                          \
        WinPhone_Setter(result, argc, args, usage);                                                          \
    }
WINPHONE_SETTER(F_WinphoneTileTitle, "winphone_tile_title( title )")
WINPHONE_SETTER(F_WinphoneTileBackTitle, "winphone_tile_back_title( title )")
WINPHONE_SETTER(F_WinphoneTileBackContent, "winphone_tile_back_content( content )")
WINPHONE_SETTER(F_WinphoneTileBackContentWide, "winphone_tile_back_content_wide( content )")
WINPHONE_SETTER(F_WinphoneTileFrontImage, "winphone_tile_front_image( filename )")
WINPHONE_SETTER(F_WinphoneTileFrontImageSmall, "winphone_tile_front_image_small( filename )")
WINPHONE_SETTER(F_WinphoneTileFrontImageWide, "winphone_tile_front_image_wide( filename )")
WINPHONE_SETTER(F_WinphoneTileBackImage, "winphone_tile_back_image( filename )")
WINPHONE_SETTER(F_WinphoneTileBackImageWide, "winphone_tile_back_image_wide( filename )")
WINPHONE_SETTER(F_WinphoneTileIconImage, "winphone_tile_icon_image( filename )")
WINPHONE_SETTER(F_WinphoneTileSmallIconImage, "winphone_tile_small_icon_image( filename )")
WINPHONE_SETTER(F_WinphoneTileSmallBackgroundImage, "winphone_tile_small_background_image( filename )")
#undef WINPHONE_SETTER

void F_WinphoneTileCycleImages(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    PlatformBuiltin_SetReal(result, 0.0);
    // One to nine arguments pass, and only the first is checked for being a string: a number as
    // the second is accepted.
    if (argc >= 1 && argc <= 9 && args[0].Kind() == RValueKind::String) {
        PlatformLog("%s", kOtherWinPhoneLine);
        return;
    }
    // Reached with no argument, with ten or more, or when the first is not a string. Here a script
    // error follows the console line, where the one-argument setters stop at the line.
    PlatformLog("incorrect arguments to winphone_tile_cycle_images( filename1, filename2, ... up to filename9 )\n");
    Error_Report("Illegal argument count");
}
