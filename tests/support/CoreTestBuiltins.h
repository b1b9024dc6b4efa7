#pragma once
// The core's own built-ins for tests that load a data file without the
// shell's start-up registration: debug_get_callstack and, for data files of
// a major version above 1, the collector's gc_* built-ins.

#include "core/code/BuiltinRegistry.h"
#include "core/code/CallStack.h"
#include "core/gc/GCBuiltins.h"

inline void RegisterCoreTestBuiltins(int majorVersion) {
    if (Builtin_Count() != 0) return;
    static const BuiltinRow kCallStack[] = {{"debug_get_callstack", debug_get_callstack, -1}};
    Builtin_Register(kCallStack);
    if (majorVersion > 1) Builtin_Register(kGCBuiltins);
}
