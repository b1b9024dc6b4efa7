// The timer, the compiled-code check, the release-mode and application
// surface switches, virtual keys, analytics and the store-service built-ins
// (advertising, clickables, ratings, permissions) that do nothing here.
#include "assets/options/OptionsIni.h"
#include "core/base/Timing.h"
#include "core/code/ArgumentReaders.h"
#include "core/error/RuntimeError.h"
#include "core/object/Array.h"
#include "net/platformservices/PlatformBackend.h"
#include "net/platformservices/PlatformBuiltins.h"
#include "net/platformservices/PlatformInternal.h"
#include "shell/Runner.h"
#include "shell/WindowGeometry.h"
#include "shell/services/RenderControls.h"
#include "shell/services/ShellHooks.h"
#include "world/run/RunState.h"
#include "world/save/VirtualButtons.h"
#include "world/variables/BuiltinVariableFamilies.h"

#include <algorithm>

namespace {

// Slots run from 0 to 4.
constexpr int kPlatformAdSlots = 5;

// Reports the script error itself and returns false, so callers need only skip their own work.
bool PlatformService_CheckSlot(int slot) {
    if (slot < 0 || slot >= kPlatformAdSlots) {
        Error_Report("Illegal advertising slot number");
        return false;
    }
    return true;
}

// The record of a script's virtual-key handle, or null after the error.
// Handles run to the table's count: 0 while there is no table, and what a
// loaded saved game gave it.
VirtualButton* PlatformService_VirtualKey(int argc, RValue* args) {
    // Handles count from 1; INT_MIN must not wrap on the way down.
    const int64_t index = int64_t(Arg_GetInt32(args, argc, 0)) - 1;
    // The count can come from a loaded game, so it is capped at the table's capacity; otherwise a
    // large one would let a handle index past the end.
    const int count = std::min(VirtualButton_Count(), kVirtualButtonCapacity);
    // Handle 1 is index 0. Handle 0 becomes -1 and is refused, as is every handle while the count
    // is 0.
    if (index < 0 || index >= count) {
        Error_Report("Illegal virtual key handle");
        return nullptr;
    }
    // Only the range decides: a record whose flags are 0 is returned too. The pointer leads into
    // the shared table, so callers change the key itself.
    return &VirtualButton_Table()[index];
}

void PlatformService_SetArray(RValue* result, const double* values, int count) {
    RefDynamicArrayOfRValue* array = RefArray_Create();
    // Releases the old value before its fields are overwritten; what it held could not be released
    // afterwards.
    result->Free();
    result->kind = static_cast<uint32_t>(RValueKind::Array);
    result->flags = 0;
    result->array = array;
    if (!array) return;
    // Counts the reference that the result now holds.
    array->IncRef();
    // The highest index goes first, so the first write already needs the full length and the later
    // ones fall inside it. Four values are written as 3, 2, 1, 0.
    for (int i = count - 1; i >= 0; --i) {
        RValue v;
        RValue_MakeReal(&v, values[i]);
        RefArray_SetElement(result, &v, nullptr, i);
    }
}

} // namespace

void F_GetTimer(RValue* result, CInstance*, CInstance*, int, RValue*) {
    // A double holds whole numbers exactly up to 2^53, so the conversion loses nothing below that.
    PlatformBuiltin_SetReal(result, double(Timing_Time()));
}

void F_CodeIsCompiled(RValue* result, CInstance*, CInstance*, int, RValue*) {
    PlatformBuiltin_SetReal(result, 1.0);
}

void F_QvlReleaseMode(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    // The sense is inverted: 0 switches release mode on and 1 switches it off.
    Runner_SetReleaseMode(Arg_GetReal(args, argc, 0) < 0.5);
}

void F_ApplicationSurfaceEnable(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const bool on = Arg_GetReal(args, argc, 0) > 0.5;
    // With a renderer its hook decides; without one the wish is kept in the run state.
    // F_ApplicationSurfaceIsEnabled chooses its source in the same way, and the two must stay
    // matched or a script would not read back what it set.
    if (const RenderControls& c = Render_Controls(); c.enableAppSurface)
        c.enableAppSurface(on);
    else
        Run_State().applicationSurfaceEnabled = on;
}

void F_ApplicationSurfaceIsEnabled(RValue* result, CInstance*, CInstance*, int, RValue*) {
    const RenderControls& c = Render_Controls();
    // Asks the renderer when it has a hook, since the run-state flag is not updated while the
    // renderer takes the switch.
    const bool on = c.appSurfaceEnabled ? c.appSurfaceEnabled() : Run_State().applicationSurfaceEnabled;
    PlatformBuiltin_SetReal(result, on ? 1.0 : 0.0);
}

void F_ApplicationSurfaceDrawEnable(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    Shell_Call(Render_Controls().setAppSurfaceAutoDraw, Arg_GetReal(args, argc, 0) > 0.5);
}

void F_ApplicationGetPosition(RValue* result, CInstance*, CInstance*, int, RValue*) {
    int left = 0, top = 0, right = 0, bottom = 0;
    Display_GetLetterboxRect(&left, &top, &right, &bottom);
    // The script gets an array of four reals in this order, the last two being edges and not a
    // width and height.
    const double rect[4] = {double(left), double(top), double(right), double(bottom)};
    PlatformService_SetArray(result, rect, 4);
}

void F_VirtualKeyAdd(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    // All five arguments are read before a record is looked for, so the table is touched only once
    // the values are ready.
    const int32_t x = Arg_GetInt32(args, argc, 0), y = Arg_GetInt32(args, argc, 1);
    const int32_t w = Arg_GetInt32(args, argc, 2), h = Arg_GetInt32(args, argc, 3);
    const int32_t key = Arg_GetInt32(args, argc, 4);
    // -1 while there is no table (before the input layer starts) or it is full.
    const int i = IO_FindFreeVirtualButton();
    // The handle is the index plus one, so the first record is handle 1.
    // PlatformService_VirtualKey takes the one off again.
    PlatformBuiltin_SetReal(result, i < 0 ? -1.0 : double(i + 1));
    if (i < 0) return;
    VirtualButton& b = VirtualButton_Table()[i];
    b.x = x;
    b.y = y;
    b.width = w;
    b.height = h;
    b.key = key;
    // Edges past the int range wrap as 32-bit sums do (as a loaded table's).
    b.right = int32_t(uint32_t(x) + uint32_t(w));
    b.bottom = int32_t(uint32_t(y) + uint32_t(h));
    // Assigned and not or-ed, so bits left by a former user of the record do not carry over.
    b.flags = kVirtualButtonInUse;
    b.second = int16_t(i);
    b.u = b.v = 0;
    b.mouseButton = 0;
}

void F_VirtualKeyDelete(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    // Clears every bit, the in-use one included. The other fields keep their values until
    // F_VirtualKeyAdd fills the record again.
    if (VirtualButton* b = PlatformService_VirtualKey(argc, args)) b->flags = 0;
}

void F_VirtualKeyShow(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    // Sets the bit of value 2 and leaves the others. The cast is there because the or is computed
    // as int.
    if (VirtualButton* b = PlatformService_VirtualKey(argc, args)) b->flags = int16_t(b->flags | 2);
}

void F_VirtualKeyHide(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    // Removes only the bit that F_VirtualKeyShow sets: flags of 3 become 1, so the record stays in
    // use.
    if (VirtualButton* b = PlatformService_VirtualKey(argc, args)) b->flags = int16_t(b->flags & ~2);
}

void F_AnalyticsEvent(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    // The text is dropped. What remains of the call is whatever the reader does about a missing or
    // wrong argument; the advertising functions below read theirs in the same way.
    Arg_GetString(args, argc, 0);
}

void F_AnalyticsEventExt(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    Arg_GetString(args, argc, 0);
    // Arguments after the name are taken in twos, and an odd one at the end is ignored: with 6
    // arguments, (6 - 1) / 2 = 2 pairs cover args 1 to 4. The test on argc gives no pairs when
    // there is only a name or nothing.
    const int pairs = argc > 1 ? (argc - 1) / 2 : 0;
    bool malformed = false;
    for (int i = 0; i < pairs; ++i) {
        const RValue& key = args[1 + 2 * i];
        const RValue& value = args[2 + 2 * i];
        // The flag gathers the outcome over all pairs, so several bad ones still give a single
        // error after the loop.
        if (key.Kind() != RValueKind::String || value.Kind() != RValueKind::Real) malformed = true;
    }
    if (malformed) Error_Report("malformed analytics parameter must be string, number pair");
    // No analytics service takes the event here.
}

void F_AdsEnable(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    for (int i = 0; i < 3; ++i) Arg_GetInt32(args, argc, i);
}

void F_NimbEnableAds(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    Arg_GetInt32(args, argc, 0);
    Arg_GetInt32(args, argc, 1);
}

void F_AdsDisable(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    // Nimb_DisableAds is registered without an argument: slot 0 then.
    PlatformService_CheckSlot(argc > 0 ? Arg_GetInt32(args, argc, 0) : 0);
}

void F_AdsGetDisplayWidth(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    // With an illegal slot the error is reported and the result is left unwritten; otherwise the
    // width is 0, as no advert is shown.
    if (PlatformService_CheckSlot(Arg_GetInt32(args, argc, 0))) PlatformBuiltin_SetReal(result, 0.0);
}

void F_AdsGetDisplayHeight(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    if (PlatformService_CheckSlot(Arg_GetInt32(args, argc, 0))) PlatformBuiltin_SetReal(result, 0.0);
}

void F_AdsMove(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    Arg_GetInt32(args, argc, 0);
    Arg_GetInt32(args, argc, 1);
    // The slot is the third argument here, after the position, and not the first as in the size
    // functions.
    PlatformService_CheckSlot(Arg_GetInt32(args, argc, 2));
}

void F_AdsEvent(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    Arg_GetString(args, argc, 0);
}

void F_AdsEventPreload(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    Arg_GetString(args, argc, 0);
}

void F_AdsSetup(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    Arg_GetString(args, argc, 0);
}

// Answers 0 so that a script which asks first does not go on to wait for an advert.
void F_AdsInterstitialAvailable(RValue* result, CInstance*, CInstance*, int, RValue*) {
    PlatformBuiltin_SetReal(result, 0.0);
}
void F_AdsInterstitialDisplay(RValue* result, CInstance*, CInstance*, int, RValue*) {
    PlatformBuiltin_SetReal(result, 0.0);
}
void F_AdsEngagementAvailable(RValue* result, CInstance*, CInstance*, int, RValue*) {
    PlatformBuiltin_SetReal(result, 0.0);
}
void F_AdsEngagementActive(RValue* result, CInstance*, CInstance*, int, RValue*) {
    PlatformBuiltin_SetReal(result, 0.0);
}
void F_AdsEngagementLaunch(RValue*, CInstance*, CInstance*, int, RValue*) {}
void F_AdsSetRewardCallback(RValue*, CInstance*, CInstance*, int, RValue*) {}

// This and the clickable functions below have empty bodies: arguments are not read and the result
// stays as the caller set it, F_ClickableExists included.
void F_ClickableAdd(RValue*, CInstance*, CInstance*, int, RValue*) {}
void F_ClickableAddExt(RValue*, CInstance*, CInstance*, int, RValue*) {}
void F_ClickableChange(RValue*, CInstance*, CInstance*, int, RValue*) {}
void F_ClickableChangeExt(RValue*, CInstance*, CInstance*, int, RValue*) {}
void F_ClickableDelete(RValue*, CInstance*, CInstance*, int, RValue*) {}
void F_ClickableExists(RValue*, CInstance*, CInstance*, int, RValue*) {}
void F_ClickableSetStyle(RValue*, CInstance*, CInstance*, int, RValue*) {}

void F_ShopLeaveRating(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    // Four strings are read and dropped; no rating page is opened.
    for (int i = 0; i < 4; ++i) Arg_GetString(args, argc, i);
}

void F_NimbGetPlatform(RValue* result, CInstance*, CInstance*, int, RValue*) {
    PlatformBuiltin_SetReal(result, 0.0);
}
void F_NimbGetSessionKey(RValue* result, CInstance*, CInstance*, int, RValue*) {
    PlatformBuiltin_SetReal(result, 0.0);
}
void F_NimbGetCPUDetails(RValue* result, CInstance*, CInstance*, int, RValue*) {
    PlatformBuiltin_SetReal(result, 0.0);
}
void F_OsRequestPermission(RValue* result, CInstance*, CInstance*, int, RValue*) {
    // Answers 0 at once; nothing is requested, and no event is started from here.
    PlatformBuiltin_SetReal(result, 0.0);
}
void F_OsCheckPermission(RValue* result, CInstance*, CInstance*, int, RValue*) {
    PlatformBuiltin_SetReal(result, 0.0);
}

void F_OsPowersaveEnable(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    Arg_GetBool(args, argc, 0);
}

void F_OsLockOrientation(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    // Written before the branch, so locking and unlocking both answer 0.
    PlatformBuiltin_SetReal(result, 0.0);
    const int flag = Arg_GetInt32(args, argc, 0);
    // Anything below 1, negative numbers included, unlocks; 1 and above lock.
    if (flag < 1) {
        // Unlocked: what the game's options allow.
        const int* allowed = Options_IniSettings().orientation;
        Platform_SetOrientation(allowed[0] != 0, allowed[1] != 0, allowed[2] != 0, allowed[3] != 0);
        return;
    }
    const int current = Platform_GetOrientation();
    // Locking allows just the orientation the device has now: a current value of 2 gives false,
    // false, true, false. The argument's own value does not choose the orientation.
    Platform_SetOrientation(current == 0, current == 1, current == 2, current == 3);
}

void F_ExtensionStubfuncReal(RValue* result, CInstance*, CInstance*, int, RValue*) {
    PlatformBuiltin_SetReal(result, 0.0);
}

// The string twin of the function above: the result has string type, so a script that joins it to
// other text does not meet a number.
void F_ExtensionStubfuncString(RValue* result, CInstance*, CInstance*, int, RValue*) {
    PlatformBuiltin_SetString(result, "");
}
