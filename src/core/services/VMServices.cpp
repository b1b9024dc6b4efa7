// The core's side of the bytecode interpreter: hooks the interpreter installs.
#include "core/services/VMServices.h"

#include "core/error/RuntimeError.h"

namespace {
VMRunningLocalsHook s_runningLocalsHook = nullptr;
VMRunningStaticHook s_runningStaticHook = nullptr;
VMPrepareHook s_prepareHook = nullptr;
VMExecuteHook s_executeHook = nullptr;
} // namespace

void VM_SetPrepareHook(VMPrepareHook hook) {
    s_prepareHook = hook;
}

void VM_SetRunningLocalsHook(VMRunningLocalsHook hook) {
    s_runningLocalsHook = hook;
}

// Clears out before asking the hook, so without a hook the caller finds null names and a count of
// 0 rather than old contents.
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

void VM_SetExecuteHook(VMExecuteHook hook) {
    s_executeHook = hook;
}

// The execute hook comes first and gets every argument; the prepare hook isn't called on that
// path, so readying the code is left to the execute hook.
bool VM_ExecuteCode(CCode* code, KXObjectBase* self, KXObjectBase* other, RValue* result, KXObjectBase* locals,
                    int argc, RValue* args, int extra, KXObjectBase* argumentsObject) {
    if (s_executeHook) return s_executeHook(code, self, other, result, locals, argc, args, extra, argumentsObject);
    // A refusal returns before the report below, so the error the prepare hook raised isn't
    // followed by a second one.
    if (s_prepareHook && code && !s_prepareHook(code)) return false;
    Error_Report("bytecode execution is not available");
    return false;
}
