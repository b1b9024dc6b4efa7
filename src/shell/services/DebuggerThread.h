#pragma once
// The remote debugger's polling thread, run while a modal dialog blocks the
// main thread so that a connected debugger is still served. The debugger
// installs the entries; without them there is no thread.

void Debug_StartThread();
void Debug_StopThread();

struct DebuggerThreadHooks {
    void (*start)();
    void (*stop)();
};
// Null restores the entries that do nothing.
void Debug_SetThreadHooks(const DebuggerThreadHooks* hooks);
