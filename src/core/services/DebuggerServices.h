#pragma once
// What the core needs of the remote debugger. The debugger installs its
// entries when its server starts; until then no debugger is connected and
// console text is not queued.

bool Debug_IsConnected();
// Appends console text to the debugger's output buffer.
void Debug_QueueOutput(const char* text);

struct DebuggerServiceHooks {
    bool (*isConnected)();
    void (*queueOutput)(const char* text);
};
// Null restores the dormant entries.
void Debug_SetServiceHooks(const DebuggerServiceHooks* hooks);
