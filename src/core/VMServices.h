#pragma once
// What the core needs of the bytecode interpreter. A compiled game never runs
// bytecode; the interpreter installs its hooks when it is built, and until
// then the core sees no running bytecode.

// The local-variable names of the innermost running bytecode code.
struct VMRunningLocals {
    const char* const* names = nullptr;
    int count = 0;
};

// Fills out and returns true while bytecode runs; false otherwise.
using VMRunningLocalsHook = bool (*)(VMRunningLocals* out);
void VM_SetRunningLocalsHook(VMRunningLocalsHook hook);
bool VM_RunningLocals(VMRunningLocals* out);
