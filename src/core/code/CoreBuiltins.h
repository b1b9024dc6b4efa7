#pragma once
// Registration of the built-ins the runtime core itself provides; the
// shell's start-up registration (InitQVLFunctions) calls it.

// Registers debug_get_callstack (any number of arguments) and the
// collector's gc_* built-ins, which exist only for data files of a major
// version above 1.
void Core_RegisterBuiltins(int majorVersion);
