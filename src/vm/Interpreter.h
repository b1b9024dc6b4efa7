#pragma once
// The bytecode interpreter: one native invocation per VM_ExecuteCode, each
// with its own frame block holding the VM stack (growing downward from the
// block's end). Script-to-script calls inside bytecode push a frame header on
// that stack and continue the same loop; only calls that leave bytecode nest
// invocations. The loop itself (VM_RunLoop) takes a per-instruction hook so
// that a debugging loop can reuse it.

#include "vm/VMBuffer.h"

#include "core/value/RValue.h"
#include "script/object/BytecodeContext.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct CallStackFrame;
class CCode;
class CScript;
class CScriptRef;
struct WithState;
struct JS_TryRecord;

constexpr uint32_t kVMFrameMarker = 0xAABBCCDDu;
// A header the prepared loop wrote for a call from a frame that has run
// only its inline forms: only what its return reads is there (the caller's
// position, code, arguments); the rest the loop knows, and writes, with the
// usual marker, before anything else can read the header.
constexpr uint32_t kVMLeanFrameMarker = 0xAABBCCDEu;
// The first block of an invocation, the factor it grows by and its default cap.
constexpr size_t kVMBlockSize = 32768;
constexpr size_t kVMBlockGrowth = 2;
constexpr size_t kVMDefaultBlockCap = size_t(64) << 20;
// The most arguments one call from outside bytecode passes (16 MB of
// values): a larger array given to script_execute_ext is refused as an
// argument error rather than taken for a stack overflow.
constexpr int kVMMaxCallArguments = 1 << 20;

// A script frame's header on the VM stack, just below its argument array.
// Positions into the block are counted from its end, so they survive a move
// to a larger block.
struct VMFrameHeader {
    uint32_t marker;
    int32_t savedPc;
    int32_t savedArgc;
    int32_t savedLocalsProvided;
    int64_t callerHeader; // from the block's end; -1 for none
    int64_t savedArgs;    // from the block's end
    KXObjectBase* savedSelf;
    KXObjectBase* savedOther;
    CCode* savedCode;
    VMBuffer* savedBuffer; // null marks the base frame
    KXObjectBase* savedLocals;
    KXObjectBase* savedPrototype;
    JS_TryRecord* tryChain;
    int32_t shift;        // bytes the argument array moved down to align it
    int32_t callArgc;     // values the call took from the caller's stack
    int32_t savedCurrent; // the caller's instruction: the call
    int32_t savedPendingLocals;
    int32_t profiled; // nonzero: the frame's code is an open scope of the profile
    int32_t unused;
};
static_assert(sizeof(VMFrameHeader) % 16 == 0, "headers keep the stack 16-byte aligned");

class VMRun final : public VMContext {
public:
    // --- VMContext, read by the exception search
    VMContext* Caller() override;
    int FrameDepth() override { return depth; }
    JS_TryRecord** CurrentTryRecords() override;
    void PopFrame() override;
    void JumpTo(int target) override;
    char* StackBase() override { return reinterpret_cast<char*>(block + blockSize); }
    char* StackTop() override;
    int Scope() override { return argc; }
    char* FramePosition() override { return reinterpret_cast<char*>(args); }
    KXObjectBase* Self() override { return self; }
    KXObjectBase* Other() override { return other; }
    void SetSelfAndOther(KXObjectBase* s, KXObjectBase* o) override {
        self = s;
        other = o;
    }
    KXObjectBase* CaptureLocals() override;

    VMRun* caller = nullptr;
    VMRun* callee = nullptr;
    uint8_t* block = nullptr;
    size_t blockSize = 0;
    bool blockFromPool = false;
    bool localsProvided = false;
    KXObjectBase* locals = nullptr;
    // Slots of the locals object a script frame gets when its code first
    // touches a local (most calls never do); 0: none to make.
    int pendingLocals = 0;
    KXObjectBase* Locals();
    // The frame's local slots by id as the fast paths found them: valid while
    // the frame's locals object is slotOwner and its map keeps the count it
    // had (a slot moves only when a variable is removed). Every change of
    // frame or locals object clears slotOwner.
    static constexpr int kSlotCacheSize = 16;
    KXObjectBase* slotOwner = nullptr;
    const void* slotMap = nullptr;
    int slotMapCount = -1;
    RValue* slotCache[kSlotCacheSize] = {};
    KXObjectBase* self = nullptr;
    KXObjectBase* other = nullptr;
    CCode* code = nullptr;
    VMBuffer* buffer = nullptr;
    RValue* args = nullptr;
    int argc = 0;
    const uint8_t* codeBytes = nullptr;
    VMFrameHeader* stackBase = nullptr; // always just below args (VM_HeaderOf)
    uint8_t* sp = nullptr; // the stack pointer between instructions
    int32_t pc = 0;
    int32_t next = 0;
    int32_t current = 0;
    int32_t end = 0;
    int depth = 0;
    VMHandler* handlers = nullptr;
    const uint8_t* forms = nullptr;
    int32_t* wordMap = nullptr;
    // The built-in call in progress: its arguments (for the try hook) and
    // the call-stack record linked around it.
    RValue* builtinArgs = nullptr;
    int builtinArgc = 0;
    CallStackFrame* builtinRecord = nullptr;
    // Set by ret at depth 0.
    RValue returnValue;
    bool returned = false;
    // The base frame ended with ret or exit (which cleared its stack).
    bool ended = false;
    // Instructions left before the run is refused (fuzzing); negative: none.
    int64_t budget = -1;
    // Open with-blocks, innermost last: each frame's position (from the
    // block's end) and its state, which the frame's first word names.
    struct OpenWith {
        int64_t fromEnd;
        WithState* state;
    };
    std::vector<OpenWith> withs;
    // The array an element write in progress goes into, and its saved copy.
    struct RefDynamicArrayOfRValue* currentArray = nullptr;
    struct RefDynamicArrayOfRValue* savedArray = nullptr;
};

// Installs the handler table and the core's hooks (VM_Install calls it).
void VM_InstallInterpreter();
// The core's call-stack hook: the bytecode frames behind a record a
// built-in call linked, innermost first, at most room of them.
void VM_InterpreterCallStackFrames(const CallStackFrame* record, int room, std::vector<CallStackFrame>* out);
// Start-up: the frame pool and the trace flag from the options.
void VM_Init();

// The innermost running invocation, or none.
VMRun* VM_Current();
// Makes run the innermost invocation: code the debugger runs while another
// is paused starts with no caller.
void VM_SetCurrent(VMRun* run);

// Called before every instruction when set (the debugging loop's seam);
// false stops the run as if it reached its end. A loop with a hook
// dispatches every instruction by its opcode, so words written into the
// code after it was prepared (breakpoints) are honoured.
using VMStepHook = bool (*)(VMRun* run);
// The loop shared by the plain and debugging interpreters; result may be
// null.
void VM_RunLoop(VMRun* run, RValue* result, VMStepHook hook);

// The message pump of a long-running script (every 4096th branch taken):
// the platform's messages, then a stop request the script outlived ends it
// with RunInterrupted, the run's state stored as for an error there.
void VM_PumpMessages();

// Benchmarks: every instruction dispatched by its opcode through the
// 32-entry table instead of the prepared per-instruction handlers.
void VM_SetPlainDispatch(bool plain);

// The block cap (bytes) above which deeper recursion is a stack overflow,
// and the instruction budget of every run (fuzzing; negative: none).
void VM_SetBlockCap(size_t bytes);
void VM_SetStepBudget(int64_t steps);
int64_t VM_StepBudget();

// What a stack overflow does after its message (tests record it): by
// default Error_Report under "-headless", else the message box and exit 1.
using VMOverflowHook = void (*)(const char* codeName);
void VM_SetOverflowHook(VMOverflowHook hook);

// Frame management, shared with the handlers.
uint8_t* VM_CallScript(CScript* script, int argc, uint8_t* sp, VMRun* run, KXObjectBase* locals,
                       KXObjectBase* argumentsObject);
// Enters code as a frame of run over the argc values at sp, padded with
// undefined to its declared count and to padTo; self, when given, is the
// frame's self (the caller's comes back on return).
uint8_t* VM_EnterCode(CCode* code, int argc, uint8_t* sp, VMRun* run, KXObjectBase* locals,
                      KXObjectBase* argumentsObject, bool localsOwned, KXObjectBase* self = nullptr,
                      int padTo = 0);
// A call through a method value over a bytecode script, entered as a frame
// of run: the method on top of the stack at sp, the self value below it,
// then the argc arguments; self is the call's self. Answers the frame's
// stack pointer, or null when the method runs no bytecode here (a bound
// function, a compiled body), which the caller then calls as any method.
uint8_t* VM_EnterMethod(VMRun* run, CScriptRef* method, KXObjectBase* self, int argc, uint8_t* sp);
// Leaves the current script frame; the address just past its argument array.
uint8_t* VM_PopFrame(uint8_t* sp, VMRun* run);
// Moves the stack to a larger block when fewer than need bytes are left.
uint8_t* VM_GrowStack(uint8_t* sp, VMRun* run, size_t need);

// Releases the strings and values of the current frame's operand stack
// that lie in [low, high), by the verified types at the frame's current
// instruction (atEnd: at the end of its code). Released slots read as
// nothing to release afterwards.
void VM_ReleaseOperands(VMRun* run, const uint8_t* low, const uint8_t* high, bool atEnd = false);

// A stack value of type as an RValue (numbers as reals, bool kind 13,
// strings sharing the record, var as its 16 bytes).
void VM_StackValueToRValue(RValue* out, uint32_t type, const uint8_t* at);
