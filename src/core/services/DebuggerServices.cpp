/*
 * Forwards debugger queries and console text to the installed hooks; a null entry means not
 * connected, or text dropped.
 */
#include "core/services/DebuggerServices.h"

namespace {

DebuggerServiceHooks g_hooks{};

} // namespace

void Debug_SetServiceHooks(const DebuggerServiceHooks* hooks) {
    g_hooks = hooks ? *hooks : DebuggerServiceHooks{};
}

bool Debug_IsConnected() {
    return g_hooks.isConnected && g_hooks.isConnected();
}

void Debug_QueueOutput(const char* text) {
    if (g_hooks.queueOutput) g_hooks.queueOutput(text);
}
