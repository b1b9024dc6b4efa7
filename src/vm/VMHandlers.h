#pragma once
// The instruction handlers: the 32-entry dispatch table and the specialised
// forms, over the interpreter's invocation (Interpreter.h).

#include "vm/Interpreter.h"

#include "core/code/Locals.h"
#include "core/object/Array.h"

#include "core/value/MathEpsilon.h"

#include <cmath>
#include <cstring>

// A frame's header, which lies just below its arguments.
[[gnu::always_inline]] inline VMFrameHeader* VM_HeaderOf(RValue* args) {
    return reinterpret_cast<VMFrameHeader*>(reinterpret_cast<uint8_t*>(args) - sizeof(VMFrameHeader));
}

// Entering a frame: the header keeps the caller's state (the caller's
// position, arguments and buffer given apart, as the loop holds them in
// registers). The statics' prototype is the general entry's own.
[[gnu::always_inline]] inline void VM_SaveCaller(const VMRun* run, VMFrameHeader* header, uint8_t* blockEnd,
                                                 int callArgc, int32_t shift, int32_t pc, int32_t current,
                                                 RValue* callerArgs, int callerArgc, VMBuffer* callerBuffer) {
    header->marker = kVMFrameMarker;
    header->savedPc = pc;
    header->savedArgc = callerArgc;
    header->savedLocalsProvided = run->localsProvided ? 1 : 0;
    header->savedArgs = blockEnd - reinterpret_cast<const uint8_t*>(callerArgs);
    header->callerHeader = header->savedArgs + int64_t(sizeof(VMFrameHeader));
    header->savedSelf = run->self;
    header->savedOther = run->other;
    header->savedCode = run->code;
    header->savedBuffer = callerBuffer;
    header->savedLocals = run->locals;
    header->tryChain = nullptr;
    header->shift = shift;
    header->callArgc = callArgc;
    header->savedCurrent = current;
    header->savedPendingLocals = run->pendingLocals;
    header->profiled = 0;
}

// The run takes up a buffer's tables: the code it runs and how.
[[gnu::always_inline]] inline void VM_UseTables(VMRun* run, VMBuffer* buffer) {
    run->buffer = buffer;
    run->codeBytes = buffer->code;
    run->end = buffer->size;
    run->handlers = buffer->handlers;
    run->forms = buffer->forms;
    run->wordMap = buffer->wordMap;
}

// The run goes on at offset at of the buffer's code: its number read from
// the buffer, not back through run, which would wait for the stores above.
[[gnu::always_inline]] inline void VM_GoTo(VMRun* run, const VMBuffer* buffer, int32_t at) {
    run->pc = at;
    run->next = at >= 0 && at < buffer->size ? buffer->wordMap[at / 4] : 0;
}

// The run takes up code at its entry, in the frame under header.
[[gnu::always_inline]] inline void VM_StartCode(VMRun* run, CCode* code, VMBuffer* buffer, VMFrameHeader* header,
                                                RValue* args, int argc) {
    run->code = code;
    run->stackBase = header;
    run->args = args;
    run->argc = argc;
    VM_UseTables(run, buffer);
    VM_GoTo(run, buffer, int32_t(buffer->entryOffset));
}

// Leaving a frame, after its own values went: the callArgc argument slots
// of the caller the call took, from the first'th from the top, read as
// nothing to release (the top one is the return slot, which a return
// overwrites); argsEnd is just past the frame's arguments.
[[gnu::always_inline]] inline void VM_ClearCallSlots(int callArgc, uint8_t* argsEnd, int first) {
    const uint64_t undefined = uint64_t(RValueKind::Undefined) << 32; // flags 0
    for (int i = first; i <= callArgc; ++i) {
        std::memset(argsEnd - 16 * i, 0, 8);
        std::memcpy(argsEnd - 16 * i + 8, &undefined, 8);
    }
}

// The run takes back the caller's code from the header.
[[gnu::always_inline]] inline void VM_RestoreCallerCode(VMRun* run, const VMFrameHeader* header) {
    run->code = header->savedCode;
    run->pendingLocals = header->savedPendingLocals;
}

// And its locals object.
[[gnu::always_inline]] inline void VM_RestoreCallerLocals(VMRun* run, const VMFrameHeader* header) {
    KXObjectBase* locals = header->savedLocals;
    run->locals = locals;
    run->localsProvided = header->savedLocalsProvided != 0;
    run->slotOwner = nullptr;
    Locals_Head = locals;
}

// Leaving a frame, after its own values went: its call slots cleared and
// the caller's whole state back in run. blockEnd is the end of the frame
// block.
[[gnu::always_inline]] inline void VM_ResumeCaller(VMRun* run, const VMFrameHeader* header, uint8_t* argsEnd,
                                                   uint8_t* blockEnd) {
    VM_ClearCallSlots(header->callArgc, argsEnd, 1);
    KXObjectBase* self = header->savedSelf;
    run->self = self;
    run->other = header->savedOther;
    run->current = header->savedCurrent;
    VM_RestoreCallerCode(run, header);
    run->stackBase = reinterpret_cast<VMFrameHeader*>(blockEnd - header->callerHeader);
    run->args = reinterpret_cast<RValue*>(blockEnd - header->savedArgs);
    run->argc = header->savedArgc;
    VM_RestoreCallerLocals(run, header);
    ArrayOwner = int64_t(reinterpret_cast<intptr_t>(self));
    VM_UseTables(run, header->savedBuffer);
    VM_GoTo(run, header->savedBuffer, header->savedPc);
}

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
// The fast and fused forms; they fall back on the entries already filled.
void VM_FillFastHandlers(VMHandlerTable* table);
// The fused element forms (VMArrayHandlers.cpp), over the fast forms.
void VM_FillElementHandlers(VMHandlerTable* table);
// Last: the forms the prepared loop runs inline, by the table's handlers.
void VM_FillInlineForms(VMHandlerTable* table);

// The inline forms of the loop, form 0 calling the instruction's handler.
constexpr int kVMInlineForms = 32;

// Runs the current frame by its prepared handlers, the frequent fast forms
// inline, until its code ends or an exception unwinds; the new stack
// pointer.
uint8_t* VM_RunPrepared(VMRun* run, uint8_t* sp);

// The loop steps of the buffer's prepared code whose jump back lands on a
// test the loop decides with the step, on the value the step stored.
int VM_LinkedLoopSteps(const VMBuffer& buffer);

// The instructions of the buffer's prepared code that read an argument of
// their own frame straight from its argument array.
int VM_ArgumentReads(const VMBuffer& buffer);

// Whether a comparison of kind 1-6 (lt le eq ne ge gt) holds for a
// difference left - right, within the math epsilon; NaN holds for none.
[[gnu::always_inline]] inline bool VM_ComparisonHolds(double d, uint32_t kind) {
    const double e = g_MathEpsilon;
    if (__builtin_expect(e >= 0, true)) {
        // The kinds that hold below, within and above the epsilon's band,
        // by bit: one test of the difference decides them all.
        constexpr uint32_t kBelow = 1u << 1 | 1u << 2 | 1u << 4;
        constexpr uint32_t kWithin = 1u << 2 | 1u << 3 | 1u << 5;
        constexpr uint32_t kAbove = 1u << 4 | 1u << 5 | 1u << 6;
        const uint32_t holds = d < -e ? kBelow : d > e ? kAbove : d == d ? kWithin : 0;
        return (holds >> (kind & 31)) & 1;
    }
    if (std::isnan(d)) return false;
    switch (kind) {
    case 1: return d < -e;
    case 2: return d <= e;
    case 3: return std::fabs(d) <= e;
    case 4: return d < -e || d > e;
    case 5: return d >= -e;
    case 6: return d > e;
    default: return false;
    }
}

// Takes the branch word of the instruction at offset at.
void VM_Branch(VMRun* run, uint32_t word, int32_t at);
// Counts a branch taken: every 4096th, wherever it was taken, is the one
// after which the platform's messages are pumped (true), so that a
// long-running loop stays responsive at the same points however it runs.
extern uint32_t g_VMBranchesTaken;
[[gnu::always_inline]] inline bool VM_CountBranch() {
    return (++g_VMBranchesTaken & 4095) == 0;
}

// A var operand's kind as the arithmetic reads it, with the handler's own
// wording of the failures: "<name> <place> illegal array use" and so on.
// Releases the value at `at`.
void VM_ReleaseSlot(uint8_t* at, uint32_t type);

// Typed reads and writes of stack bytes at any alignment.
template <typename T>
T Load(const uint8_t* at) {
    T v;
    std::memcpy(&v, at, sizeof v);
    return v;
}
template <typename T>
void Store(uint8_t* at, T v) {
    std::memcpy(at, &v, sizeof v);
}

// A value on the VM stack, which may sit on any 4-byte boundary: worked on
// through an aligned copy that is written back when the proxy ends.
class StackVar {
public:
    explicit StackVar(uint8_t* at) : m_at(at) { std::memcpy(static_cast<void*>(&m_value), at, 16); }
    ~StackVar() { std::memcpy(m_at, static_cast<const void*>(&m_value), 16); }
    StackVar(const StackVar&) = delete;
    StackVar& operator=(const StackVar&) = delete;
    RValue* operator->() { return &m_value; }
    RValue& operator*() { return m_value; }
    operator RValue*() { return &m_value; }

private:
    uint8_t* m_at;
    RValue m_value;
};
inline StackVar Var(uint8_t* at) {
    return StackVar(at);
}
