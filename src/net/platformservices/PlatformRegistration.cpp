/*
 * Gathers the family's built-ins and constants into tables and connects them to the shell, the
 * world step, the data-file loader and the async phase. PlatformServices_Install must run first:
 * it only sets hooks, and the registrations happen when those hooks are called. Flags read from a
 * game's header are kept in a static by the registration, and the constant set-up reads them at
 * the next start-up. The two result setters serve the built-ins throughout the family.
 */
#include "assets/datafile/DataFileLoader.h"
#include "assets/options/Options.h"
#include "core/base/Console.h"
#include "core/code/BuiltinRegistry.h"
#include "core/services/ShellServices.h"
#include "data/services/AsyncRequests.h"
#include "data/misc/MiscBuiltins.h"
#include "net/platformservices/PlatformBackend.h"
#include "net/platformservices/PlatformBuiltins.h"
#include "net/platformservices/PlatformInternal.h"
#include "net/platformservices/PlatformServices.h"
#include "script/object/SupportBuiltins.h"
#include "shell/WindowGeometry.h"
#include "shell/services/ShellHooks.h"
#include "world/step/WorldStep.h"

namespace {

// Each live row names its own function, so adding a built-in takes a line in the list file and a
// declared function.
const BuiltinRow kPlatformLiveRows[] = {
#define PLATFORM_LIVE_ROW(name, count, function, ...) {name, function, count __VA_OPT__(, ) __VA_ARGS__},
#include "net/platformservices/PlatformBuiltinLists.inc"
};

const BuiltinRow kPlatformStubRows[] = {
// A stub reads no argument: a call with any count answers -1.
#define PLATFORM_STUB_ROW(name, count) {name, Platform_UnsupportedStub, count, 0, kAnyArgumentCount},
#include "net/platformservices/PlatformBuiltinLists.inc"
};

const ConstantRow kPlatformConstantRows[] = {
#include "net/platformservices/PlatformConstantRows.inc"
};

// Taking the array by reference lets the compiler deduce its length. A plain pointer does not
// compile here, where a sizeof division would give a wrong count.
template <size_t N> int PlatformRegistration_Count(const BuiltinRow (&)[N]) {
    return int(N);
}

// The flags of the last game's header; the first start-up of a process has
// seen none.
ConstantFlags& PlatformRegistration_HeaderFlags() {
    // A function-local static lasts as long as the process, which is what carries the flags from
    // one game to the next.
    static ConstantFlags flags;
    return flags;
}

void PlatformRegistration_RegisterFromShell() {
    // The header was read before the built-ins: remember its flags for the
    // constants of the next start-up.
    PlatformRegistration_HeaderFlags() = ConstantFlags{Misc_GameSettings().majorVersion > 1, Misc_GameSettings().steam};
    PlatformServices_Register();
}

// Hooked to the start of the async phase; the script callbacks are run here, after the push step.
void PlatformRegistration_AsyncPhaseStart() {
    Push_Process();
    ScriptCallbacks_Run();
}

bool PlatformRegistration_PrepareConstants() {
    return Code_Constant_PrepareNames(Game_Options().constantNames);
}

} // namespace

// The count pointer may be null. The returned rows live in static storage, so callers need not
// copy or free them.
const BuiltinRow* PlatformServices_List(PlatformList list, int* count) {
    const BuiltinRow* rows = nullptr;
    int n = 0;
    switch (list) {
    case PlatformList::Live:
        rows = kPlatformLiveRows;
        n = PlatformRegistration_Count(kPlatformLiveRows);
        break;
    case PlatformList::Stub:
        rows = kPlatformStubRows;
        n = PlatformRegistration_Count(kPlatformStubRows);
        break;
    case PlatformList::Push:
    case PlatformList::Win8:
    case PlatformList::Uwp: rows = PlatformOther_List(list, &n); break;
    }
    if (count) *count = n;
    return rows;
}

void Platform_UnsupportedStub(RValue* result, CInstance*, CInstance*, int, RValue*) {
    PlatformBuiltin_SetReal(result, -1.0);
}

void PlatformBuiltin_SetReal(RValue* result, double value) {
    RValue_AssignReal(result, value);
}

void PlatformBuiltin_SetString(RValue* result, const char* text) {
    // A null text becomes an empty string, so built-ins may pass on a platform's pointer without
    // testing it.
    RValue_SetString(result, text ? text : "");
}

void PlatformServices_Register() {
    // Must come before Achievement_ReadCache, which restores only into an empty queue. In the
    // other order the entries just restored would be wiped.
    Achievement_ResetQueue();
    ScriptCallbacks_Reset();
    Achievement_ReadCache();
    Platform_Init();
    int count = 0;
    const BuiltinRow* rows = PlatformServices_List(PlatformList::Live, &count);
    Builtin_Register(rows, size_t(count));
    rows = PlatformServices_List(PlatformList::Stub, &count);
    Builtin_Register(rows, size_t(count));
    JS_RegisterSupportFunctions();
}

void PlatformServices_RegisterConstants(const ConstantFlags& flags) {
    Platform_InitConstants();
    Code_Constant_AddRows(kPlatformConstantRows, int(sizeof kPlatformConstantRows / sizeof kPlatformConstantRows[0]),
                          flags);
}

ConstantFlags PlatformServices_ConstantFlags() {
    // Works on a copy, so adding the runner's option does not alter the remembered header flags.
    ConstantFlags flags = PlatformRegistration_HeaderFlags();
    // Either source is enough: a header without the flag and a runner option with it give true.
    flags.steam = flags.steam || Runner_Options().steam;
    return flags;
}

void PlatformServices_InitConstants() {
    Code_Constant_Init(PlatformServices_ConstantFlags());
}

void PlatformServices_Install() {
    Code_Constant_SetPlatformHook(PlatformServices_RegisterConstants);
    // A copy is edited and set back whole, so hooks that other code installed earlier stay.
    // Starting from an empty ShellHooks would clear them. The step hooks below follow the same
    // pattern.
    ShellHooks shell = Shell_Hooks();
    shell.constantsInit = PlatformServices_InitConstants;
    shell.constantsFree = Code_Constant_Free;
    shell.registerPushNotifications = Push_Register;
    shell.registerPlatformServices = PlatformRegistration_RegisterFromShell;
    shell.registerWin8 = Win8_Register;
    shell.platformServicesFree = PlatformServices_Shutdown;
    shell.pushNotificationsFree = Push_Shutdown;
    Shell_SetHooks(shell);
    StepHooks step = WorldStep_Hooks();
    step.platformTick = PlatformServices_Process;
    WorldStep_SetHooks(step);
    DataFile_SetPrepareStep(PrepareStep::Constants, PlatformRegistration_PrepareConstants);
    PlatformServices_SetPauseReceiver(PlatformServices_RegisterPauseEvent);
    Async_SetPhaseStartHook(PlatformRegistration_AsyncPhaseStart);
}
