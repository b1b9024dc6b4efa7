#include "core/code/CoreBuiltins.h"

#include "core/code/BuiltinRegistry.h"
#include "core/code/CallStack.h"
#include "core/gc/GCBuiltins.h"

void Core_RegisterBuiltins(int majorVersion) {
    Code_Function_Add("debug_get_callstack", debug_get_callstack, -1, true);
    if (majorVersion > 1) {
        for (const GCBuiltinEntry& entry : kGCBuiltins)
            Code_Function_Add(entry.name, entry.routine, entry.argumentCount, true);
    }
}
