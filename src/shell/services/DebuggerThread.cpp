/*
 * Forwards thread start and stop to one replaceable pair of hooks.
 */
#include "shell/services/DebuggerThread.h"

namespace {

DebuggerThreadHooks g_hooks{};

} // namespace

void Debug_SetThreadHooks(const DebuggerThreadHooks* hooks) {
    // Copied, so the caller's struct need not outlive the call.
    g_hooks = hooks ? *hooks : DebuggerThreadHooks{};
}

void Debug_StartThread() {
    if (g_hooks.start) g_hooks.start();
}

void Debug_StopThread() {
    if (g_hooks.stop) g_hooks.stop();
}
