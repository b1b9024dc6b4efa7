#pragma once
// The instruction handlers: the 32-entry dispatch table and the specialised
// forms, over the interpreter's invocation (Interpreter.h).

#include "vm/Interpreter.h"

// The interpreter's handler table.
const VMHandlerTable& VM_InterpreterHandlers();

// With-block states on the stack above addr (closer to the top) go: their
// candidate arrays are freed. Leaving frames and resuming a catch use it.
void VM_FreeWithStatesAbove(VMRun* run, const uint8_t* addr);

// Whether a runtime error would be caught by a try block of any running
// invocation.
bool VM_InTryBlock();

// The interpreter's entry (the core's VM_ExecuteCode hook).
bool VM_ExecuteBytecode(CCode* code, KXObjectBase* self, KXObjectBase* other, RValue* result,
                        KXObjectBase* locals, int argc, RValue* argv, int extra, KXObjectBase* argumentsObject);

// Handlers by family (each file fills its part of the table).
void VM_FillArithmeticHandlers(VMHandlerTable* table);
void VM_FillVariableHandlers(VMHandlerTable* table);
void VM_FillCallHandlers(VMHandlerTable* table);

// A var operand's kind as the arithmetic reads it, with the handler's own
// wording of the failures: "<name> <place> illegal array use" and so on.
// Releases the value at `at`.
void VM_ReleaseSlot(uint8_t* at, uint32_t type);
