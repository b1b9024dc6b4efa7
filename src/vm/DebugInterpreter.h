#pragma once
// The debugging interpreter: while a debugger server exists bytecode runs
// through the shared loop with a check before every instruction (steps,
// a stop request, serving the debugger from long-running code) and every
// instruction dispatched by its opcode, so breakpoint words in the code are
// honoured. A breakpoint word is the break instruction with sub-operation
// 0, which lands in VM_DebugBreak.

#include <cstdint>

class CCode;
class VMRun;
struct RValue;

// Runs the invocation; with disposeLocals the locals object it was not
// given goes when the run ends.
void VM_InterpretDebug(VMRun* run, RValue* result, bool disposeLocals);
// Whether bytecode runs through VM_InterpretDebug (a debugger server exists).
bool VM_DebugLoopActive();

// The break instruction's debugger sub-operation at run->current: decides
// whether to stop (a breakpoint's condition), waits in the debugger's pause
// loop, then runs the instruction the break word stands for.
uint8_t* VM_DebugBreak(uint32_t word, uint8_t* sp, VMRun* run);

// Where the innermost running code is: its source text and line (none and
// -1 without debug information) and the call depth (frames over every
// nested invocation). All empty when no bytecode runs.
struct VMDebugPosition {
    CCode* code = nullptr;
    int32_t offset = -1;
    const char* source = nullptr;
    int32_t line = -1;
    int32_t depth = 0;
};
VMDebugPosition VM_DebugCurrentPosition();

// While one lives, code does not serve the debugger from inside (code run
// for a request that is being handled).
struct VMDebugServingHold {
    VMDebugServingHold();
    ~VMDebugServingHold();
    VMDebugServingHold(const VMDebugServingHold&) = delete;
    VMDebugServingHold& operator=(const VMDebugServingHold&) = delete;
};

// Instructions run by the debugging loop since start-up.
uint64_t VM_DebugInstructionCount();
void VM_ResetDebugInstructionCount();

// Every stop of the debugging interpreter is told here before it waits
// (tests follow the stops); none: nothing is told.
using VMDebugStopObserver = void (*)(const VMDebugPosition& where, bool breakpoint);
void VM_SetDebugStopObserver(VMDebugStopObserver observer);
