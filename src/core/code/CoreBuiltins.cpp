#include "core/CoreBuiltins.h"

#include "core/BuiltinRegistry.h"
#include "core/CallStack.h"
#include "core/GCBuiltins.h"

void Core_RegisterBuiltins(int majorVersion) {
    Code_Function_Add("debug_get_callstack", debug_get_callstack, -1, true);
    if (majorVersion > 1) {
        for (const GCBuiltinEntry& entry : kGCBuiltins)
            Code_Function_Add(entry.name, entry.routine, entry.argumentCount, true);
    }
}
