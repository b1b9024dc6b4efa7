#pragma once
// The platform-service family: built-ins whose work depends on the device,
// the operating system or a store platform (URLs, timer, OS and device
// queries, achievements and cloud saves, digests, virtual keys, the names
// other platforms serve), its constants and its per-step work. The work
// itself goes through the Platform_ back end (PlatformBackend.h).

#include "core/code/BuiltinRegistry.h"
#include "core/code/ConstantTable.h"

class Mutex;
struct RValue;

enum class PlatformList { Live, Stub, Push, Win8, Uwp };
const BuiltinRow* PlatformServices_List(PlatformList list, int* count);

// Installs the family into the shell, the step, the constants table and the
// game preparation (from Net_Install).
void PlatformServices_Install();

// Creates the locks, restores the achievement cache, starts the back end and
// registers the live names, the stub names and the support built-ins.
void PlatformServices_Register();
// Writes the achievement cache and stops the back end.
void PlatformServices_Shutdown();
// The platform-service constants (after the built-in ones).
void PlatformServices_RegisterConstants(const ConstantFlags& flags);
// The flags the constants table is filled with at the next start-up: the
// last header's format and Steam bit, and "-steam".
ConstantFlags PlatformServices_ConstantFlags();
// Called at every start-up: fills the constants table.
void PlatformServices_InitConstants();

// Answers the real -1 and reads no argument.
void Platform_UnsupportedStub(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);

// The other platforms' families: push names before the platform-service
// registration, Windows 8 and UWP names after it.
void Push_Register();
void Win8_Register();
void Push_Process();
void Push_Shutdown();

// The start of each step: the back end's turn, the achievement cache and
// the pause event.
void PlatformServices_Process();
// The window lost the activation to another program: the next step is paused.
void PlatformServices_RegisterPauseEvent();
bool PlatformServices_IsPaused();
// The script calls a platform service queued for the main thread.
void ScriptCallbacks_Run();
// The queue's ds_queue id (-1: none); a producer appends whole records
// under the callbacks lock.
int& ScriptCallbacks_QueueId();
Mutex& ScriptCallbacks_Lock();
