// Stand-in until the bytecode machine lands: no context runs unless a hook
// (the machine, or a test's fake machine) is installed.
#include "script/object/BytecodeContext.h"

namespace {
VMCurrentContextHook s_hook = nullptr;
}

VMContext* VM_CurrentContext() {
    return s_hook ? s_hook() : nullptr;
}

void VM_SetCurrentContextHook(VMCurrentContextHook hook) {
    s_hook = hook;
}
