// The interpreter's invocation, loop, frames, calls and exception resumption.
#include "vm/Interpreter.h"

#include "vm/DebugInfo.h"
#include "vm/DebugInterpreter.h"
#include "vm/Disassembler.h"
#include "vm/VMCode.h"
#include "vm/VMError.h"
#include "vm/VMFormat.h"
#include "vm/VMHandlers.h"

#include "assets/options/OptionsIni.h"
#include "core/base/Console.h"
#include "core/base/DataFileView.h"
#include "core/code/BuiltinFunction.h"
#include "core/code/BuiltinRegistry.h"
#include "core/code/CCode.h"
#include "core/code/CallStack.h"
#include "core/code/CompiledCalls.h"
#include "core/code/Locals.h"
#include "core/code/ScriptRegistry.h"
#include "core/profiler/Profiler.h"
#include "core/code/VariableRegistry.h"
#include "core/error/RuntimeError.h"
#include "core/gc/GCRunningCodeRoots.h"
#include "core/gc/BarrierOwnerScope.h"
#include "core/gc/GarbageCollector.h"
#include "core/object/Array.h"
#include "core/object/ScriptRef.h"
#include "core/services/ShellServices.h"
#include "core/services/VMServices.h"
#include "core/value/HeldValue.h"
#include "core/value/RefCountedString.h"
#include "data/misc/MiscServices.h"
#include "data/misc/VMFlags.h"
#include "platform/MessageBox.h"
#include "script/object/Exceptions.h"
#include "script/object/FunctionObject.h"
#include "script/object/ObjectModel.h"
#include "shell/CommandLine.h"
#include "shell/StopRequest.h"
#include "shell/services/ShellHooks.h"

#include <malloc.h>
#include <pthread.h>
#include <sys/mman.h>

#include <algorithm>
#include <exception>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

VMRun* s_current = nullptr;
size_t s_blockCap = kVMDefaultBlockCap;
int64_t s_stepBudget = -1;
// Set when a run's step budget is spent: the error then leaves every run of
// the chain, try blocks or not (a try that caught it would run on with no
// budget left); the chain's outermost run clears it.
bool s_budgetSpent = false;
int s_nesting = 0;
VMOverflowHook s_overflowHook = nullptr;
bool s_plainDispatch = false;

// Native stack left below which a nested invocation is a stack overflow.
constexpr size_t kNativeStackReserve = 256 * 1024;
// Nested invocations allowed whatever the native stack says.
constexpr int kMaxNesting = 4096;

// --- The frame pool: blocks of kVMBlockSize kept for reuse --------------------

struct FramePool {
    std::vector<uint8_t*> blocks;
    ~FramePool() {
        for (uint8_t* b : blocks)
            std::free(b);
    }
};

std::vector<uint8_t*>& FreeBlocks() {
    static FramePool pool;
    return pool.blocks;
}
constexpr size_t kPoolKeep = 32;

// Blocks from this size on are the grown stacks of deep recursion: on huge
// pages where the system gives them, a first deep run takes a fault per
// 2 MB it reaches instead of one per 4 KB (a 200,000-deep run once spent
// most of its time there).
constexpr size_t kHugePage = size_t(2) << 20;

uint8_t* NewBlock(size_t size) {
    if (size >= kHugePage) {
        const size_t rounded = (size + kHugePage - 1) & ~(kHugePage - 1);
        void* p = std::aligned_alloc(kHugePage, rounded);
        // Advice only: without huge pages the block is as any other.
        if (p) madvise(p, rounded, MADV_HUGEPAGE);
        return static_cast<uint8_t*>(p);
    }
    void* p = std::aligned_alloc(16, size);
    return static_cast<uint8_t*>(p);
}

uint8_t* TakeBlock(size_t size, bool* fromPool) {
    if (size <= kVMBlockSize) {
        *fromPool = true;
        if (!FreeBlocks().empty()) {
            uint8_t* b = FreeBlocks().back();
            FreeBlocks().pop_back();
            return b;
        }
        return NewBlock(kVMBlockSize);
    }
    *fromPool = false;
    return NewBlock(size);
}

// The largest grown block given back, kept for the next stack that grows: a
// deep recursion run again then neither copies its stack through every size
// nor faults fresh pages in. Only one is kept.
struct SpareBlock {
    uint8_t* block = nullptr;
    size_t size = 0;
    ~SpareBlock() { std::free(block); }
};
SpareBlock& Spare() {
    static SpareBlock spare;
    return spare;
}

void GiveBlock(uint8_t* block, bool fromPool) {
    if (!block) return;
    if (fromPool) {
        if (FreeBlocks().size() < kPoolKeep) FreeBlocks().push_back(block);
        else std::free(block);
        return;
    }
    SpareBlock& spare = Spare();
    const size_t size = malloc_usable_size(block) & ~size_t(15);
    if (size > spare.size) std::swap(block, spare.block), spare.size = size;
    std::free(block);
}

// --- Native stack -------------------------------------------------------------

struct NativeStack {
    uintptr_t low = 0;
    bool known = false;
};

uintptr_t NativeStackLow() {
    thread_local NativeStack stack;
    if (!stack.known) {
        stack.known = true;
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            void* addr = nullptr;
            size_t size = 0;
            if (pthread_attr_getstack(&attr, &addr, &size) == 0) stack.low = reinterpret_cast<uintptr_t>(addr);
            pthread_attr_destroy(&attr);
        }
    }
    return stack.low;
}

bool NativeStackLow_Exceeded() {
    const uintptr_t low = NativeStackLow();
    if (!low) return false;
    char here;
    const uintptr_t at = reinterpret_cast<uintptr_t>(&here);
    return at < low + kNativeStackReserve;
}

void StackOverflow(const char* codeName) {
    const char* name = codeName ? codeName : "<unknown>";
    std::fputs("Stack Overflow detected!!! exiting...\n", stdout);
    std::fflush(stdout);
    g_DebugConsole->Output("Stack Overflow detected!!! exiting...\n");
    if (s_overflowHook) {
        s_overflowHook(name);
        return;
    }
    if (Runner_Options().headless) {
        Error_Report("Stack overflow detected - %s", name);
        return;
    }
    Display_BeforeDialog();
    platform::ShowMessageBox("Stack overflow...", name);
    Error_Exit(1);
}

// A frame header read back: a wrong marker means the stack was overwritten.
void CheckMarker(const VMFrameHeader* header) {
    if (header->marker == kVMLeanFrameMarker) {
        std::fputs("bytecode frame header read before the loop finished it\n", stderr);
        std::fflush(stderr);
        std::abort();
    }
    if (header->marker != kVMFrameMarker) {
        std::fprintf(stderr, "bytecode frame header damaged (marker %08x)\n", header->marker);
        std::fflush(stderr);
        std::abort();
    }
}

void DeleteTryChain(VMFrameHeader* header) {
    while (JS_TryRecord* record = header->tryChain) {
        header->tryChain = record->previous;
        delete record;
    }
}

bool HasStaticPrototype(const CCode* code) {
    return code && (uint32_t(code->codeIndex) & 0x80000000u) != 0;
}

uint8_t* BlockEnd(VMRun* run) {
    return run->block + run->blockSize;
}

// The exception value goes onto the handler frame's stack; its arguments
// come back. The exception stays pending until the catch or finally code
// finishes it.
uint8_t* Resume(VMRun* run) {
    uint8_t* sp = static_cast<uint8_t*>(JS_ResumeStackPosition);
    VM_FreeWithStatesAbove(run, sp);
    VM_ReleaseOperands(run, run->block, sp);
    sp -= 16;
    RValue copy;
    RValue_InitUnset(&copy);
    copy.CopyFrom(&JS_ExceptionValue);
    std::memcpy(sp, static_cast<const void*>(&copy), 16);
    run->argc = JS_ResumeScope;
    run->args = static_cast<RValue*>(JS_ResumeFramePosition);
    JS_Unwinding = false;
    JS_HandlerFrame = nullptr;
    Locals_Head = run->locals;
    ArrayOwner = int64_t(reinterpret_cast<intptr_t>(run->self));
    return sp;
}

bool RunHasHandler(VMRun* run) {
    VMFrameHeader* header = run->stackBase;
    for (int d = run->depth; header; --d) {
        CheckMarker(header);
        if (header->tryChain) {
            const JS_TryRecord* r = header->tryChain;
            return r->catchTarget != -1 || r->finallyTarget != -1;
        }
        if (d <= 0 || header->callerHeader < 0) break;
        header = reinterpret_cast<VMFrameHeader*>(BlockEnd(run) - header->callerHeader);
    }
    return false;
}

} // namespace

void VM_ReleaseOperands(VMRun* run, const uint8_t* low, const uint8_t* high, bool atEnd) {
    if (low >= high || !run->buffer || !run->stackBase) return;
    const VMStackTypes types = run->buffer->TypesAt(atEnd ? uint32_t(run->end) : uint32_t(run->current));
    uint8_t* base = reinterpret_cast<uint8_t*>(run->stackBase);
    for (size_t i = 0; i < types.size; ++i) {
        const uint8_t tag = types[i];
        if ((tag & 15) != 0) continue;
        uint8_t* at = base - 4 * (i + 1);
        if (at < low || at >= high) continue;
        const uint32_t type = tag >> 4;
        if (type == kVMVar) {
            StackVar v(at);
            v->Free();
            RValue_MakeUndefined(v);
        } else if (type == kVMString) {
            RefCountedString* str;
            std::memcpy(&str, at, sizeof str);
            RefCountedString_Free(str);
            str = nullptr;
            std::memcpy(at, &str, sizeof str);
        }
    }
}

namespace {

// The values a frame holds as operands, by the verified types at its
// instruction, that lie in [low, stackBase).
void MarkOperands(const VMBuffer* buffer, int32_t at, const uint8_t* low, uint8_t* stackBase) {
    const VMStackTypes types = buffer ? buffer->TypesAt(uint32_t(at)) : VMStackTypes();
    for (size_t i = 0; i < types.size; ++i) {
        const uint8_t tag = types[i];
        uint8_t* slot = stackBase - 4 * (i + 1);
        if ((tag & 15) != 0 || (tag >> 4) != kVMVar || slot < low) continue;
        RValue value;
        std::memcpy(static_cast<void*>(&value), slot, 16);
        GC_MarkValueGray(&value);
    }
}

void MarkFrameValues(RValue* args, int argc, KXObjectBase* locals, KXObjectBase* self, KXObjectBase* other) {
    for (int i = 0; args && i < argc; ++i)
        GC_MarkValueGray(&args[i]);
    GC_MarkObjectGray(locals, false);
    // The scope the running function was made in, which nothing else may
    // hold while it runs.
    if (locals) GC_MarkObjectGray(static_cast<KXObjectBase*>(locals->secondLink), false);
    GC_MarkObjectGray(self, false);
    GC_MarkObjectGray(other, false);
}

// The collector's roots in running bytecode: every frame of every open
// invocation, innermost first, with the arguments of a built-in call in
// progress and an element write's arrays.
void MarkRunningCode() {
    for (VMRun* run = s_current; run; run = run->caller) {
        if (!run->stackBase) continue;
        for (int i = 0; run->builtinArgs && i < run->builtinArgc; ++i)
            GC_MarkValueGray(&run->builtinArgs[i]);
        GC_MarkValueGray(&run->returnValue);
        GC_MarkObjectGray(run->currentArray, false);
        GC_MarkObjectGray(run->savedArray, false);
        uint8_t* end = BlockEnd(run);
        const uint8_t* low = run->builtinArgs ? reinterpret_cast<uint8_t*>(run->builtinArgs + run->builtinArgc)
                                              : run->block;
        const VMBuffer* buffer = run->ended ? nullptr : run->buffer;
        int32_t at = run->current;
        VMFrameHeader* header = run->stackBase;
        RValue* args = run->args;
        int argc = run->argc;
        MarkFrameValues(args, argc, run->locals, run->self, run->other);
        for (int d = run->depth; header; --d) {
            CheckMarker(header);
            MarkOperands(buffer, at, low, reinterpret_cast<uint8_t*>(header));
            if (!header->savedBuffer || d <= 0 || header->callerHeader < 0) break;
            // The caller: its operands lie above the slots the call took.
            low = reinterpret_cast<uint8_t*>(args + argc) + header->shift;
            buffer = header->savedBuffer;
            at = header->savedCurrent;
            args = reinterpret_cast<RValue*>(end - header->savedArgs);
            argc = header->savedArgc;
            MarkFrameValues(args, argc, header->savedLocals, header->savedSelf, header->savedOther);
            header = reinterpret_cast<VMFrameHeader*>(end - header->callerHeader);
        }
    }
}

} // namespace

// --- VMContext ----------------------------------------------------------------

KXObjectBase* VMRun::Locals() {
    if (!locals && pendingLocals > 0) {
        locals = VM_CreateLocals(pendingLocals);
        pendingLocals = 0;
        slotOwner = nullptr; // the new object may sit where a freed one was
        Locals_Head = locals;
    }
    return locals;
}

KXObjectBase* VMRun::CaptureLocals() {
    if (!stackBase || ended) return nullptr;
    KXObjectBase* captured = Locals();
    if (captured) captured->flags |= kObjectFlagCaptured;
    return captured;
}

VMContext* VMRun::Caller() {
    return caller;
}

JS_TryRecord** VMRun::CurrentTryRecords() {
    return stackBase ? &stackBase->tryChain : nullptr;
}

void VMRun::PopFrame() {
    if (depth <= 0) return;
    // Unwinding: what the frame's code had on its stack goes with it, but
    // for the arguments of the call in progress, which the call releases.
    const uint8_t* low = builtinArgs ? reinterpret_cast<uint8_t*>(builtinArgs + builtinArgc) : block;
    VM_ReleaseOperands(this, low, reinterpret_cast<uint8_t*>(stackBase));
    sp = VM_PopFrame(sp, this);
}

void VMRun::JumpTo(int target) {
    VM_GoTo(this, buffer, target);
}

char* VMRun::StackTop() {
    return reinterpret_cast<char*>(builtinArgs + builtinArgc);
}

VMRun* VM_Current() {
    return s_current;
}
void VM_SetCurrent(VMRun* run) {
    s_current = run;
}

void VM_SetBlockCap(size_t bytes) {
    s_blockCap = bytes;
}
void VM_SetStepBudget(int64_t steps) {
    s_stepBudget = steps;
}
int64_t VM_StepBudget() {
    return s_stepBudget;
}
void VM_SetPlainDispatch(bool plain) {
    s_plainDispatch = plain;
}
void VM_SetOverflowHook(VMOverflowHook hook) {
    s_overflowHook = hook;
}

bool VM_InTryBlock() {
    for (VMRun* run = s_current; run; run = run->caller)
        if (RunHasHandler(run)) return true;
    return false;
}

// --- Frames -------------------------------------------------------------------

uint8_t* VM_GrowStack(uint8_t* sp, VMRun* run, size_t need) {
    const size_t used = size_t(BlockEnd(run) - sp);
    if (size_t(sp - run->block) >= need + 64) return sp;
    // Doubling keeps deep recursion linear: each byte is copied a bounded
    // number of times however deep the stack gets.
    // Sizes stay multiples of 16, so the block's end keeps the alignment
    // that positions counted from it assume.
    const size_t least = (used + need + 64 + 15) & ~size_t(15);
    // Past the huge-page size a block grows fourfold: a deep first run then
    // copies and clears less on its way down.
    const size_t growth = run->blockSize >= kHugePage ? 2 * kVMBlockGrowth : kVMBlockGrowth;
    size_t size = std::min(std::max(run->blockSize * growth, least), s_blockCap);
    if (least > s_blockCap) {
        StackOverflow(run->code ? run->code->name : nullptr);
        VM_Error(run, "stack overflow in %s", run->code && run->code->name ? run->code->name : "<unknown>");
        return sp;
    }
    SpareBlock& spare = Spare();
    uint8_t* block;
    if (spare.block && spare.size >= least) {
        block = std::exchange(spare.block, nullptr);
        size = std::exchange(spare.size, 0);
    } else {
        block = NewBlock(size);
    }
    if (!block) {
        VM_Error(run, "out of memory growing the VM stack to %zu bytes", size);
        return sp;
    }
    std::memcpy(block + size - used, sp, used);
    const ptrdiff_t shift = (block + size) - BlockEnd(run);
    auto move = [shift](auto* p) { return p ? reinterpret_cast<decltype(p)>(reinterpret_cast<uint8_t*>(p) + shift) : p; };
    run->stackBase = move(run->stackBase);
    run->args = move(run->args);
    if (run->builtinArgs) run->builtinArgs = move(run->builtinArgs);
    GiveBlock(run->block, run->blockFromPool);
    run->block = block;
    run->blockSize = size;
    run->blockFromPool = false;
    return block + size - used;
}

uint8_t* VM_EnterCode(CCode* code, int argc, uint8_t* sp, VMRun* run, KXObjectBase* locals,
                      KXObjectBase* argumentsObject, bool localsOwned, KXObjectBase* self, int padTo) {
    // Prepared code has its handlers; anything else goes through preparing.
    if (!(code->buffer && code->buffer->handlers) && !VM_PrepareCode(code)) return sp;
    VMBuffer* buffer = code->buffer;
    const int n = std::max({argc, code->argumentCount, padTo});
    const size_t need = size_t(n - argc) * 16 + sizeof(VMFrameHeader) + size_t(std::max(buffer->maxDepth, 0)) + 40;
    if (size_t(sp - run->block) < need + 64) sp = VM_GrowStack(sp, run, need);
    // The argument array is 8-byte aligned: values above a lone 4-byte one
    // move down by 4, and the return slot moves back up on return.
    const size_t shift = reinterpret_cast<uintptr_t>(sp) & 7;
    RValue* args = reinterpret_cast<RValue*>(sp - shift) - (n - argc);
    if (n > argc || shift) {
        std::memmove(static_cast<void*>(args), sp, size_t(argc) * 16);
        for (int i = argc; i < n; ++i)
            RValue_MakeUndefined(&args[i]);
    }
    auto* header = reinterpret_cast<VMFrameHeader*>(reinterpret_cast<uint8_t*>(args) - sizeof(VMFrameHeader));
    VM_SaveCaller(run, header, BlockEnd(run), argc, int32_t(shift), run->pc, run->current, run->args, run->argc,
                  run->buffer);
    if (self) run->self = self;
    // Read back only when the callee's statics replace it.
    header->savedPrototype = HasStaticPrototype(code) && run->self ? run->self->prototype : nullptr;
    header->unused = 0;
    VM_StartCode(run, code, buffer, header, args, n);
    if (HasStaticPrototype(code) && run->self) run->self->prototype = code->GetStatic();
    ArrayOwner = int64_t(reinterpret_cast<intptr_t>(run->self));

    if (code->flags & 4) {
        run->locals = nullptr;
        run->localsProvided = true;
    } else if (locals) {
        run->locals = locals;
        run->localsProvided = !localsOwned;
    } else {
        run->locals = nullptr;
        run->localsProvided = false;
    }
    run->pendingLocals = run->locals || (code->flags & 4) ? 0 : std::max(code->localsCount, 1);
    // Only in the arguments mode, and only into a locals object given.
    if (argumentsObject && run->locals && VM_ArgumentsMode()) {
        RValue value;
        value.obj = argumentsObject;
        value.flags = 0;
        value.kind = uint32_t(RValueKind::Object);
        if (RValue* slot = run->locals->GetOrAllocSlot(0)) {
            *slot = value;
            GC_WriteBarrier(run->locals, argumentsObject);
        }
    }
    run->slotOwner = nullptr;
    Locals_Head = run->locals;
    ++run->depth;
    // A script called from bytecode is a scope of the profile of its own.
    if (g_ProfilerActive) [[unlikely]] {
        Profiler::Get().Push(kProfileCode, code->codeIndex);
        header->profiled = 1;
    }
    return reinterpret_cast<uint8_t*>(header);
}

uint8_t* VM_EnterMethod(VMRun* run, CScriptRef* method, KXObjectBase* self, int argc, uint8_t* sp) {
    // A bound function places its bound values first: the object library
    // calls it, as it does compiled bodies.
    if (!method->script || (method->flags & kFunctionFlagBound)) return nullptr;
    CCode* code = method->script->GetCode();
    if (!code || !code->bytecode || code->HasCompiledFunction()) return nullptr;
    if (!(code->buffer && code->buffer->handlers) && !VM_PrepareCode(code)) return nullptr;
    if (method->boundSelf.Kind() == RValueKind::Object && method->boundSelf.obj) self = method->boundSelf.obj;
    const int padTo = ObjectModel_PaddedArgumentCount(method, argc);
    uint8_t* args = sp + 32;
    // Both objects made here stay rooted until the frame holds them; the
    // method, still on the stack, is a root of its own.
    KXObjectBase* locals = nullptr;
    if (!(code->flags & 4)) { // bit 2: the code runs without a locals object
        locals = VM_CreateLocals(std::max(code->localsCount, 1));
        if (locals && method->outerScope.Kind() == RValueKind::Object && method->outerScope.obj)
            locals->secondLink = method->outerScope.obj;
    }
    const BarrierOwnerScope localsRoot(locals);
    HeldValue arguments;
    if (code->flags & kCodeFlagUsesArguments) {
        // The arguments as the call passes them: padded, in order, aligned.
        std::vector<RValue> values(static_cast<size_t>(padTo));
        if (argc > 0) std::memcpy(static_cast<void*>(values.data()), args, size_t(argc) * 16);
        for (int i = argc; i < padTo; ++i)
            RValue_MakeUndefined(&values[size_t(i)]);
        JS_CreateArgumentsObject(&arguments.value, method, padTo, values.data(), false);
    }
    KXObjectBase* argumentsObject = arguments.value.Kind() == RValueKind::Object ? arguments.value.obj : nullptr;
    const BarrierOwnerScope argumentsRoot(argumentsObject);
    // The method and the self value go; the arguments stay where they are.
    for (uint8_t* slot : {sp, sp + 16}) {
        RValue value;
        std::memcpy(static_cast<void*>(&value), slot, 16);
        value.Free();
        RValue_MakeUndefined(&value);
        std::memcpy(slot, static_cast<const void*>(&value), 16);
    }
    if (VM_TraceFlag()) g_DebugConsole->Output("script call = %s\n", method->script->name ? method->script->name : "");
    // Locals the code's closures keep outlive the call; others go with it.
    const bool dispose = locals && !(code->flags & kCodeFlagKeepsLocals);
    return VM_EnterCode(code, argc, args, run, locals, argumentsObject, dispose, self, padTo);
}

uint8_t* VM_CallScript(CScript* script, int argc, uint8_t* sp, VMRun* run, KXObjectBase* locals,
                       KXObjectBase* argumentsObject) {
    if (!script) {
        VM_Error(run, "call to non-existent script\n");
        return sp;
    }
    CCode* code = script->GetCode();
    if (VM_TraceFlag()) g_DebugConsole->Output("script call = %s\n", script->name ? script->name : "");
    if (!code || !code->bytecode || code->HasCompiledFunction()) {
        // Nothing to run in this loop: the arguments go, undefined comes back.
        for (int i = 0; i < argc; ++i)
            Var(sp + 16 * i)->Free();
        sp += size_t(argc) * 16;
        sp -= 16;
        RValue_MakeUndefined(Var(sp));
        return sp;
    }
    return VM_EnterCode(code, argc, sp, run, locals, argumentsObject, false);
}

uint8_t* VM_PopFrame(uint8_t* sp, VMRun* run) {
    VMFrameHeader* header = run->stackBase;
    CheckMarker(header);
    --run->depth;
    if (!header->savedBuffer) return reinterpret_cast<uint8_t*>(header + 1);
    // Only what this frame pushed, and only while the frame is profiled:
    // a pause since has emptied the profile's stack.
    if (header->profiled && g_ProfilerActive) Profiler::Get().Pop();
    header->profiled = 0;
    uint8_t* argsEnd = reinterpret_cast<uint8_t*>(run->args + run->argc) + header->shift;
    if (!run->withs.empty()) VM_FreeWithStatesAbove(run, argsEnd);
    if (HasStaticPrototype(run->code) && run->self) run->self->prototype = header->savedPrototype;
    if (!run->localsProvided) VM_DisposeLocals(run->locals);
    DeleteTryChain(header);
    for (int i = 0; i < run->argc; ++i) {
        // Numbers and undefined hold nothing: most arguments skip the call.
        const RValueKind k = RValueKind(run->args[i].kind & kRValueKindMask);
        if (!RValueKind_IsNumber(k) && k != RValueKind::Undefined) run->args[i].Free();
    }
    VM_ResumeCaller(run, header, argsEnd, BlockEnd(run));
    (void)sp;
    return argsEnd;
}

void VM_PumpMessages() {
    Platform_ProcessMessages();
    // Never while an exception unwinds: a script run from a destructor then
    // just finishes.
    if (StopRequest_ScriptMustEnd() && std::uncaught_exceptions() == 0) throw RunInterrupted{};
}

// --- The loop -----------------------------------------------------------------

void VM_RunLoop(VMRun* run, RValue* result, VMStepHook hook) {
    s_current = run;
    uint8_t* sp = run->sp;
    // A hook sees every instruction: fused handlers would skip some, so it
    // and the plain-dispatch comparison go by opcode.
    const VMHandler* byOpcode = (hook || s_plainDispatch) ? VM_Handlers().dispatch : nullptr;
    const bool checked = hook || run->budget >= 0;
    for (;;) {
        try {
            for (;;) {
                if (!checked && !byOpcode) {
                    // The common case, kept free of the checks below. The
                    // stack pointer lives here: nothing reads run->sp while a
                    // handler runs, and every way out stores it.
                    sp = VM_RunPrepared(run, sp);
                    run->sp = sp;
                    if (__builtin_expect(JS_Unwinding, false)) {
                        if (JS_HandlerFrame != run) return;
                        sp = Resume(run);
                        run->sp = sp;
                        continue;
                    }
                }
                while (run->pc < run->end) {
                    // current names the instruction whose entry types
                    // describe the stack, also for a stop or an error here.
                    const int32_t at = run->pc;
                    run->current = at;
                    if (checked) {
                        if (hook && !hook(run)) {
                            run->pc = run->end;
                            run->ended = true; // the stack is the instruction's, not the end's
                            break;
                        }
                        if (run->budget >= 0 && --run->budget < 0) {
                            run->sp = sp;
                            s_budgetSpent = true;
                            VM_Error(run, "step budget of the run exhausted");
                        }
                    }
                    const uint8_t* bytes = run->codeBytes + at;
                    const uint32_t word = Data_ReadLE32(bytes);
                    const VMHandler handler = byOpcode ? byOpcode[VM_Opcode(word)] : run->handlers[run->next];
                    ++run->next;
                    run->pc = at + VM_InstructionLength(word);
                    sp = handler(word, sp, bytes + 4, run);
                    run->sp = sp;
                    if (JS_Unwinding) {
                        if (JS_HandlerFrame != run) return;
                        sp = Resume(run);
                        run->sp = sp;
                    }
                }
                // What the code left on its stack goes.
                if (!run->ended) VM_ReleaseOperands(run, run->block, reinterpret_cast<uint8_t*>(run->stackBase), true);
                if (run->depth <= 0) break;
                // A called script ran off its end: it returns the real 0.
                sp = VM_PopFrame(sp, run) - 16;
                RValue_MakeReal(Var(sp), 0.0);
                run->sp = sp;
            }
            break;
        } catch (const KXQVLException& e) {
            s_current = run;
            if (s_budgetSpent || !VM_InTryBlock()) throw;
            RValue thrown = e.value;
            JS_ThrowValue(&thrown);
            if (!JS_Unwinding || JS_HandlerFrame != run) return;
            sp = Resume(run);
            run->sp = sp;
        } catch (const ScriptUnwinding&) {
            // Code a built-in ran threw past it: the try is this run's, or
            // the run ends and its own caller passes the throw on.
            s_current = run;
            if (!JS_Unwinding || JS_HandlerFrame != run) return;
            sp = Resume(run);
            run->sp = sp;
        }
    }
    if (result && run->returned) {
        result->Free();
        *result = run->returnValue;
        RValue_MakeUndefined(&run->returnValue);
        run->returned = false;
    }
}

// --- The invocation -------------------------------------------------------------

namespace {

bool RunBytecode(CCode* code, KXObjectBase* self, KXObjectBase* other, RValue* result, KXObjectBase* locals,
                 int argc, RValue* argv, KXObjectBase* argumentsObject) {
    if (!code) return false;
    // The options file is read with the game, after start-up: its "Trace"
    // joins the flag on the first run after each reading (a game restarted
    // into another reads that game's file).
    static uint32_t s_iniTraceRead = 0;
    if (s_iniTraceRead != Options_IniSettings().reads) {
        s_iniTraceRead = Options_IniSettings().reads;
        if (Options_IniSettings().trace) VM_TraceFlag() = true;
    }
    if (VM_TraceFlag()) g_DebugConsole->Output("script = %s\n", code->name ? code->name : "");
    // Listed before it is checked, so refused code can be read too.
    if (VM_DisassemblyFlag())
        if (const VMBuffer* listed = VM_CodeBuffer(code)) VM_DisassembleCode(code->name, *listed, g_DebugConsole);
    if (!VM_PrepareCode(code)) return false;
    VMBuffer* buffer = code->buffer;
    if (!buffer) return true;
    if (s_nesting >= kMaxNesting || NativeStackLow_Exceeded()) {
        StackOverflow(code->name);
        return false;
    }
    if (argc < 0 || !argv) argc = 0;
    if (argc > kVMMaxCallArguments) {
        Error_Report("%s called with %d arguments, more than the %d a call passes", code->name ? code->name : "<unknown>",
                     argc, kVMMaxCallArguments);
        return false;
    }

    VMRun run;
    RValue_MakeUndefined(&run.returnValue);
    const int n = std::max(argc, code->argumentCount);
    const size_t need = 16 + size_t(n) * 16 + sizeof(VMFrameHeader) + size_t(std::max(buffer->maxDepth, 0)) + 64;
    if (need > s_blockCap) {
        StackOverflow(code->name);
        return false;
    }
    run.block = TakeBlock(need, &run.blockFromPool);
    if (!run.block) {
        Error_Report("out of memory for the VM stack of %s", code->name ? code->name : "<unknown>");
        return false;
    }
    run.blockSize = run.blockFromPool ? kVMBlockSize : need;
    uint8_t* end = BlockEnd(&run);
    RValue* args = reinterpret_cast<RValue*>(end - 16) - n;
    if (argc > 0) std::memcpy(static_cast<void*>(args), argv, size_t(argc) * 16);
    for (int i = argc; i < n; ++i)
        RValue_MakeUndefined(&args[i]);
    auto* header = reinterpret_cast<VMFrameHeader*>(reinterpret_cast<uint8_t*>(args) - sizeof(VMFrameHeader));
    std::memset(static_cast<void*>(header), 0, sizeof *header);
    header->marker = kVMFrameMarker;
    header->callerHeader = -1;
    header->savedArgc = n;
    header->savedArgs = end - reinterpret_cast<uint8_t*>(args);

    run.caller = s_current;
    if (run.caller) run.caller->callee = &run;
    run.code = code;
    VM_UseTables(&run, buffer);
    VM_GoTo(&run, buffer, int32_t(buffer->entryOffset));
    run.stackBase = header;
    run.args = args;
    run.argc = n;
    run.self = self;
    run.other = other;
    run.sp = reinterpret_cast<uint8_t*>(header);
    run.budget = s_stepBudget;
    if (locals) {
        run.locals = locals;
        run.localsProvided = true;
    } else if (!(code->flags & 4)) {
        run.locals = VM_CreateLocals(std::max(code->localsCount, 1));
    } else {
        run.localsProvided = true;
    }
    if (argumentsObject && run.locals && VM_ArgumentsMode())
        if (RValue* slot = run.locals->GetOrAllocSlot(0)) {
            slot->Free();
            slot->obj = argumentsObject;
            slot->flags = 0;
            slot->kind = uint32_t(RValueKind::Object);
            GC_WriteBarrier(run.locals, argumentsObject);
        }

    KXObjectBase* savedLocalsHead = Locals_Head;
    const int64_t savedOwner = ArrayOwner;
    BuiltinFunction* savedBuiltin = Builtin_Current;
    CallStackFrame** head = CallStack_HeadAddress();
    CallStackFrame* savedCallStack = head ? *head : nullptr;
    Locals_Head = run.locals;
    ArrayOwner = int64_t(reinterpret_cast<intptr_t>(self));
    // The frame's arguments are the current ones until it ends.
    RValue* const savedArgArray = Script_ArgumentArray;
    const int savedArgCount = Script_ArgumentCount;
    Script_ArgumentArray = args;
    Script_ArgumentCount = n;
    if (!run.caller) s_budgetSpent = false;
    ++s_nesting;
    // Only a built-in's own tentative read is quiet (is_nan): errors of the
    // game code it runs (a struct's toString) are the game's.
    const bool savedSuppressed = Error_Suppressed;
    if (run.caller) Error_Suppressed = false;

    // Every way out: frames left, arguments back to the caller, the block
    // and the locals given back.
    struct Finish {
        VMRun& run;
        RValue* argv;
        int argc;
        int n;
        KXObjectBase* savedLocalsHead;
        int64_t savedOwner;
        BuiltinFunction* savedBuiltin;
        CallStackFrame** head;
        CallStackFrame* savedCallStack;
        RValue* savedArgArray;
        int savedArgCount;
        bool savedSuppressed;
        ~Finish() {
            // Left by an error or by an exception caught further out: each
            // frame's values go with it.
            const bool abandoned = std::uncaught_exceptions() > 0 || JS_Unwinding;
            if (abandoned) VM_ReleaseOperands(&run, run.block, reinterpret_cast<uint8_t*>(run.stackBase));
            while (run.depth > 0) {
                run.sp = VM_PopFrame(run.sp, &run);
                if (abandoned) VM_ReleaseOperands(&run, run.block, reinterpret_cast<uint8_t*>(run.stackBase));
            }
            VM_FreeWithStatesAbove(&run, run.block + run.blockSize);
            DeleteTryChain(run.stackBase);
            // The caller's array takes the frame's values back (their
            // references move with them); padding the code added goes.
            if (argc > 0) std::memcpy(static_cast<void*>(argv), run.args, size_t(argc) * 16);
            for (int i = argc; i < n; ++i)
                run.args[i].Free();
            run.returnValue.Free();
            if (!run.localsProvided) VM_DisposeLocals(run.locals);
            GiveBlock(run.block, run.blockFromPool);
            s_current = run.caller;
            if (run.caller) run.caller->callee = nullptr;
            Locals_Head = savedLocalsHead;
            ArrayOwner = savedOwner;
            Builtin_Current = savedBuiltin;
            if (head) *head = savedCallStack;
            Script_ArgumentArray = savedArgArray;
            Script_ArgumentCount = savedArgCount;
            --s_nesting;
            if (!run.caller) s_budgetSpent = false;
            Error_Suppressed = savedSuppressed;
        }
    } finish{run, argv, argc, n, savedLocalsHead, savedOwner, savedBuiltin, head, savedCallStack,
             savedArgArray, savedArgCount, savedSuppressed};

    if (VM_DebugLoopActive()) VM_InterpretDebug(&run, result, false);
    else VM_RunLoop(&run, result, nullptr);
    return true;
}

} // namespace

bool VM_ExecuteBytecode(CCode* code, KXObjectBase* self, KXObjectBase* other, RValue* result, KXObjectBase* locals,
                        int argc, RValue* argv, int, KXObjectBase* argumentsObject) {
    const bool unwindingBefore = JS_Unwinding;
    const bool ran = RunBytecode(code, self, other, result, locals, argc, argv, argumentsObject);
    // A throw this run started and no try of its own caught is headed for a
    // run further out: the native code between goes with it.
    if (JS_Unwinding && !unwindingBefore && std::uncaught_exceptions() == 0) throw ScriptUnwinding{};
    return ran;
}

// --- Hooks of the core --------------------------------------------------------

namespace {

VMContext* CurrentContextHook() {
    return s_current;
}

KXObjectBase* RunningStaticHook() {
    return s_current && s_current->code ? s_current->code->GetStatic() : nullptr;
}

// The local names of the innermost running code: a local's id is 100000 plus
// its place in that list.
bool RunningLocalsHook(VMRunningLocals* out) {
    if (!s_current) return false;
    if (s_current->code) Code_Variable_FindLocals(s_current->code->name, &out->names, &out->count);
    return true;
}

bool ErrorPlaceHook(VMErrorPlace* place) {
    if (!s_current) return false;
    CCode* code = s_current->code;
    place->codeName = code ? code->name : nullptr;
    place->self = s_current->self;
    place->other = s_current->other;
    // Code with debug information names the line that failed and its text.
    if (code && code->debugInfo) {
        static std::string s_lineText; // read by the reporter before the next error
        const char* source = Code_GetSourceText(code->codeIndex);
        const uint8_t* pair = DebugInfo_FindEntry(code->debugInfo, uint32_t(s_current->current));
        s_lineText = Source_GetLineText(pair, source);
        place->hasDebugInfo = true;
        place->line = Source_GetLineNumber(pair, source, nullptr);
        place->sourceLine = s_lineText.c_str();
    }
    return true;
}

} // namespace

void VM_InstallInterpreter() {
    VM_SetHandlerTable(&VM_InterpreterHandlers());
    VM_SetCurrentContextHook(CurrentContextHook);
    VM_SetRunningStaticHook(RunningStaticHook);
    VM_SetRunningLocalsHook(RunningLocalsHook);
    VM_SetExecuteHook(VM_ExecuteBytecode);
    VM_SetErrorPlaceHook(ErrorPlaceHook);
    GC_SetRunningCodeRootsHook(MarkRunningCode);
    ShellHooks hooks = Shell_Hooks();
    hooks.vmInit = VM_Init;
    Shell_SetHooks(hooks);
}

void VM_Init() {
    if (FreeBlocks().empty())
        if (uint8_t* b = NewBlock(kVMBlockSize)) FreeBlocks().push_back(b);
    if (Shell_Options().trace) VM_TraceFlag() = true;
    VM_ResetDebugInstructionCount();
}
