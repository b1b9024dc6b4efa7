// The hook through which the exception search finds the running bytecode.
#include "script/object/BytecodeContext.h"

namespace {
VMCurrentContextHook s_hook = nullptr;
} // namespace

VMContext* VM_CurrentContext() {
    return s_hook ? s_hook() : nullptr;
}

void VM_SetCurrentContextHook(VMCurrentContextHook hook) {
    s_hook = hook;
}
