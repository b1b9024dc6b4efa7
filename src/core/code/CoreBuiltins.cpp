/*
 * Passes constant row tables to the built-in registry, where an argument count of -1 accepts any
 * number of arguments.
 */
#include "core/code/CoreBuiltins.h"

#include "core/code/BuiltinRegistry.h"
#include "core/code/CallStack.h"
#include "core/gc/GCBuiltins.h"

void Core_RegisterBuiltins(int majorVersion) {
    static const BuiltinRow kCallStack[] = {{"debug_get_callstack", debug_get_callstack, -1}};
    Builtin_Register(kCallStack);
    if (majorVersion > 1) Builtin_Register(kGCBuiltins);
}
