// Stand-in for the bytecode interpreter's services: no bytecode runs unless a
// hook says so.
#include "core/services/VMServices.h"

#include "core/error/RuntimeError.h"

static VMRunningLocalsHook s_runningLocalsHook = nullptr;
static VMRunningStaticHook s_runningStaticHook = nullptr;
static VMPrepareHook s_prepareHook = nullptr;

void VM_SetPrepareHook(VMPrepareHook hook) {
    s_prepareHook = hook;
}

void VM_SetRunningLocalsHook(VMRunningLocalsHook hook) {
    s_runningLocalsHook = hook;
}

// A null out fails before the hook is reached, so an installed hook can rely on a valid, freshly
// cleared structure.
bool VM_RunningLocals(VMRunningLocals* out) {
    if (!out) return false;
    *out = VMRunningLocals{};
    return s_runningLocalsHook && s_runningLocalsHook(out);
}

void VM_SetRunningStaticHook(VMRunningStaticHook hook) {
    s_runningStaticHook = hook;
}

KXObjectBase* VM_RunningStatic() {
    return s_runningStaticHook ? s_runningStaticHook() : nullptr;
}

// Only code is looked at; result is never written, so the caller must have given it a value
// beforehand.
bool VM_ExecuteCode(CCode* code, KXObjectBase*, KXObjectBase*, RValue*, KXObjectBase*, int, RValue*, int,
                    KXObjectBase*) {
    // Null code skips the prepare hook and goes straight to the report.
    if (s_prepareHook && code && !s_prepareHook(code)) return false;
    Error_Report("bytecode execution is not available");
    return false;
}
