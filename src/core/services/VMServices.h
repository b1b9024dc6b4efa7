#pragma once
// What the core needs of the bytecode interpreter. A compiled game never runs
// bytecode; the interpreter installs its hooks when it is built, and until
// then the core sees no running bytecode.

class KXObjectBase;

// The local-variable names of the innermost running bytecode code.
struct VMRunningLocals {
    const char* const* names = nullptr;
    int count = 0;
};

// Fills out and returns true while bytecode runs; false otherwise.
using VMRunningLocalsHook = bool (*)(VMRunningLocals* out);
void VM_SetRunningLocalsHook(VMRunningLocalsHook hook);
bool VM_RunningLocals(VMRunningLocals* out);

// The static struct of the innermost running bytecode code; none while only
// compiled code runs (no hook installed).
using VMRunningStaticHook = KXObjectBase* (*)();
void VM_SetRunningStaticHook(VMRunningStaticHook hook);
KXObjectBase* VM_RunningStatic();

class CCode;
struct RValue;

// Readies code's bytecode before it runs (decoded once and verified); false,
// after raising the error, for refused code. The bytecode machine installs it.
using VMPrepareHook = bool (*)(CCode* code);
void VM_SetPrepareHook(VMPrepareHook hook);

// Runs code's bytecode in a new frame with those values and writes its
// return value into result, through the interpreter's hook. Without one,
// code the prepare hook refuses answers false; any other run reports
// "bytecode execution is not available" through Error_Report and answers
// false when the report returns.
using VMExecuteHook = bool (*)(CCode* code, KXObjectBase* self, KXObjectBase* other, RValue* result,
                               KXObjectBase* locals, int argc, RValue* args, int extra,
                               KXObjectBase* argumentsObject);
void VM_SetExecuteHook(VMExecuteHook hook);
bool VM_ExecuteCode(CCode* code, KXObjectBase* self, KXObjectBase* other, RValue* result,
                    KXObjectBase* locals, int argc, RValue* args, int extra, KXObjectBase* argumentsObject);
