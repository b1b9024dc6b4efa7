#pragma once
// The miscellaneous group of built-ins: events, external library calls,
// debug output and commands, GIF recording, alarms, variables by name, the
// collector, clipboard and window queries, dates, game speed and extension
// options, registered in one fixed order.

#include "core/code/BuiltinFunction.h"

// What the loaded game decides about the group: the general chunk's major
// version (the GIF and collector built-ins need one above 1) and the Steam
// flag (info-flags bit 0x1000 or "-steam": no external calls).
struct MiscGameSettings {
    int majorVersion = 2;
    bool steam = false;
};
MiscGameSettings& Misc_GameSettings();

// Registers the group by Misc_GameSettings.
void InitMiscFunctions();

// Prints the value's text on the debug console (long texts in 1023-character
// pieces) and queues it for the remote debugger.
void Misc_ShowDebugMessage(const RValue* value);

#define MISC_BUILTIN(name)                                                                                   \
    void name(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args)
MISC_BUILTIN(F_EventInherited);
MISC_BUILTIN(F_EventPerform);
MISC_BUILTIN(F_EventUser);
MISC_BUILTIN(F_EventPerformObject);
MISC_BUILTIN(F_ExternalDefine);
MISC_BUILTIN(F_ExternalCall);
MISC_BUILTIN(F_ExternalFree);
MISC_BUILTIN(F_WindowHandle);
MISC_BUILTIN(F_WindowDevice);
MISC_BUILTIN(F_ShowDebugMessage);
MISC_BUILTIN(F_ShowDebugOverlay);
MISC_BUILTIN(F_DebugEvent);
MISC_BUILTIN(F_AlarmSet);
MISC_BUILTIN(F_AlarmGet);
MISC_BUILTIN(F_ClipboardHasText);
MISC_BUILTIN(F_ClipboardSetText);
MISC_BUILTIN(F_ClipboardGetText);
MISC_BUILTIN(F_GameSetSpeed);
MISC_BUILTIN(F_GameGetSpeed);
MISC_BUILTIN(F_ExtensionGetString);
#undef MISC_BUILTIN
