#pragma once
// What the miscellaneous built-ins need of subsystems built later: the event
// runners (instances and events), the shell's debug flags and the
// interpreter's flags, resource counts, the clipboard and the extension
// options. MiscServices_Default.cpp holds the bodies used until the upper
// areas install theirs (and in this area's own tests).

class CInstance;
class IniFile;

// The event runners of the world area, which installs them (the area lies
// above this one); until then the default records the calls.
struct MiscEventRunners {
    // Runs event (type, number) of the object for self and other, skipping
    // clean-up events while an error is pending and most events while a
    // room change is pending.
    void (*performChecked)(CInstance* self, CInstance* other, int objectIndex, int eventType,
                           int eventNumber);
    // Runs self's object's event the same way; a script exception goes to
    // VM_ReportUnhandledException instead of on.
    void (*performCatch)(CInstance* self, CInstance* other, int eventType, int eventNumber);
};
void Misc_SetEventRunners(const MiscEventRunners* runners); // null: the default's
void Misc_PerformEventChecked(CInstance* self, CInstance* other, int objectIndex, int eventType,
                              int eventNumber);
void Misc_PerformEventCatch(CInstance* self, CInstance* other, int eventType, int eventNumber);

// Flags of the shell: bit 1 of the overlay flags shows the debug overlay.
int& Shell_DebugOverlayFlags();
bool& Shell_DebugOutputFlag();
bool& Shell_BreakOnErrorFlag();

// The interpreter's bytecode trace and bad-reference flags.
#include "data/misc/VMFlags.h"

// The debugger's message queue.
#include "data/misc/DebugMessages.h"

// Counts of resources the later subsystems own, for "ResourceCounts".
enum class ResourceKind {
    MPGrids,
    Sprites,
    Surfaces,
    Paths,
    Fonts,
    Rooms,
    Timelines,
    AudioEmitters,
    ParticleSystems,
    ParticleTypes,
    ParticleEmitters
};
int Resource_Count(ResourceKind kind);
// The area that owns a kind installs its count (null removes it); a kind
// without one counts 0.
void Resource_SetCounter(ResourceKind kind, int (*count)());

// The pointer values of window_handle and window_device: the main window
// (null without one) and the renderer's device, which the renderer sets
// (null until it does, and headless).
void* Window_HandlePointer();
void* Window_DevicePointer();
void Window_SetDevicePointer(void* device);

// The system clipboard's text.
bool Clipboard_HasText();
void Clipboard_SetText(const char* text);
// The text (empty when none); valid until the next clipboard call.
const char* Clipboard_GetText();

// The game's extension options: one section per extension; none when the game
// has none. The extension packages install where the options come from.
IniFile* Extension_Options();
void Extension_SetOptionsSource(IniFile* (*source)());
