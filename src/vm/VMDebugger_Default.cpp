// No debugger connected until one installs: no server, nothing to serve or
// wait for, and a condition (which only a debugger could have set) stops.
#include "vm/VMDebugger.h"

namespace {
VMDebugStepState g_ownStepState;
VMDebuggerHooks g_debuggerHooks{};
} // namespace

void VM_SetDebuggerHooks(const VMDebuggerHooks* hooks) {
    g_debuggerHooks = hooks ? *hooks : VMDebuggerHooks{};
}

VMDebugStepState& VM_DebugStepState() {
    return g_debuggerHooks.state ? *g_debuggerHooks.state() : g_ownStepState;
}

bool VM_DebuggerServing() {
    return g_debuggerHooks.serving && g_debuggerHooks.serving();
}

void VM_DebuggerTick() {
    if (g_debuggerHooks.tick) g_debuggerHooks.tick();
}

bool VM_DebuggerWaitWhilePaused() {
    return g_debuggerHooks.waitWhilePaused && g_debuggerHooks.waitWhilePaused();
}

bool VM_DebuggerConditionStops(const uint8_t* condition, size_t size) {
    return !g_debuggerHooks.conditionStops || g_debuggerHooks.conditionStops(condition, size);
}

void VM_DebuggerProfilerSetPaused(bool paused) {
    if (g_debuggerHooks.profilerSetPaused) g_debuggerHooks.profilerSetPaused(paused);
}
