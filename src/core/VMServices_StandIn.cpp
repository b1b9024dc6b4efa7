// Stand-in for the bytecode interpreter's services: no bytecode runs unless a
// hook says so.
#include "core/VMServices.h"

static VMRunningLocalsHook s_runningLocalsHook = nullptr;

void VM_SetRunningLocalsHook(VMRunningLocalsHook hook) {
    s_runningLocalsHook = hook;
}

bool VM_RunningLocals(VMRunningLocals* out) {
    if (!out) return false;
    *out = VMRunningLocals{};
    return s_runningLocalsHook && s_runningLocalsHook(out);
}
