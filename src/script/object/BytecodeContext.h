#pragma once
// What the exception search needs of the bytecode machine: its running
// contexts, each with a stack of frames that carry try records. The machine
// installs the hook; without it no bytecode runs and every throw goes to
// the runtime error.

#include <cstdint>

class KXObjectBase;
struct JS_TryRecord;

class VMContext {
public:
    virtual ~VMContext() = default;
    // The context that called this one; none for the outermost.
    virtual VMContext* Caller() = 0;
    virtual int FrameDepth() = 0;
    // The current frame's try-record list head (a reference into the frame);
    // none when the context has no current frame.
    virtual JS_TryRecord** CurrentTryRecords() = 0;
    // Leaves the current frame (its try records go with it).
    virtual void PopFrame() = 0;
    // The program counter becomes target and the current instruction word
    // the code word at target / 4.
    virtual void JumpTo(int target) = 0;
    virtual char* StackBase() = 0;
    // Just past the two arguments of the running "@@try_hook@@" call.
    virtual char* StackTop() = 0;
    virtual int Scope() = 0;
    virtual char* FramePosition() = 0;
    virtual KXObjectBase* Self() = 0;
    virtual KXObjectBase* Other() = 0;
    virtual void SetSelfAndOther(KXObjectBase* self, KXObjectBase* other) = 0;
    // The current frame's locals object, made when the frame has none yet and
    // kept past the frame's end for a function made in it; none when the
    // code runs without one.
    virtual KXObjectBase* CaptureLocals() = 0;
};

using VMCurrentContextHook = VMContext* (*)();
// The innermost running bytecode context; none while only compiled code runs.
VMContext* VM_CurrentContext();
void VM_SetCurrentContextHook(VMCurrentContextHook hook);
