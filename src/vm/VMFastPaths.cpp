// Fast forms of frequent instructions and fused handlers for the sequences
// loops and recursion are made of. Each handles real values only and, for
// anything else, runs its first instruction's general handler, which then
// leaves the rest of the sequence to the loop as usual.
#include "vm/VMFormat.h"
#include "vm/VMHandlers.h"
#include "vm/VMElementForms.h"
#include "vm/VMFastValues.h"
#include "vm/VMSlotCache.h"

#include "core/base/DataFileView.h"
#include "core/code/CCode.h"
#include "core/code/Locals.h"
#include "core/code/ScriptRegistry.h"
#include "core/profiler/Profiler.h"
#include "core/code/VariableSlot.h"
#include "core/object/Array.h"
#include "core/object/KXObjectBase.h"
#include "core/services/ShellServices.h"
#include "core/value/NumberConversion.h"
#include "core/value/RefCountedString.h"
#include "data/misc/VMFlags.h"
#include "script/object/Exceptions.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>

__attribute__((noinline)) RValue* VM_LocalSlotFind(VMRun* run, int id) {
    KXObjectBase* locals = run->locals ? run->locals : run->Locals();
    if (!locals) return nullptr;
    RValue* slot = locals->FindOrAllocSlot(id);
    const VariableMap* map = locals->variables;
    if (!slot || !map || id < 0 || id >= VMRun::kSlotCacheSize) return slot;
    if (run->slotOwner != locals || run->slotMap != map || run->slotMapCount != map->Count()) {
        // Another frame's object, or its variables changed: start over.
        std::memset(static_cast<void*>(run->slotCache), 0, sizeof run->slotCache);
        run->slotOwner = locals;
        run->slotMap = map;
        run->slotMapCount = map->Count();
    }
    run->slotCache[id] = slot;
    return slot;
}

namespace {

// The loop's inline forms.
enum : uint8_t {
    kFormGeneral, // the instruction's own handler, called
    kFormSlotConstBranch, // refined by its branch's sense before it is kept
    kFormArithmetic,
    kFormPushSlot,
    kFormCallScript,
    kFormRet,
    // a[i] = x and s = s + a[i], with x, i and s locals or arguments.
    kFormSlotStoreElement,
    kFormSlotSumElement,
    // A slot and an int constant, refined by the instructions that follow
    // (the branch's sense, a loop's step that ends in its jump back) and by
    // the constant's width: each form for push.i.e has the one for push.i
    // next to it.
    kFormSlotConst,
    kFormSlotConstWide,
    kFormSlotConstPop,
    kFormSlotConstPopWide,
    kFormSlotConstPopJump,
    kFormSlotConstPopJumpWide,
    kFormSlotConstBranchIfTrue,
    kFormSlotConstBranchIfTrueWide,
    kFormSlotConstBranchIfFalse,
    kFormSlotConstBranchIfFalseWide,
    // A loop's step whose jump back lands on a test of the local it stores
    // (LinkForms finds the pair once every form is known).
    kFormSlotConstLoop,
    kFormSlotConstLoopWide,
    // The forms of a push of a slot and of a slot and a push.i.e constant
    // (but the stores) when the slot is an argument of the frame's own (id
    // under 256): read from the argument array, with no look-up by scope.
    // Wide constants keep the slot forms: more labels cost the loop's hot
    // state its registers.
    kFormPushArgument,
    kFormArgumentConst,
    kFormArgumentConstBranchIfTrue,
    kFormArgumentConstBranchIfFalse,
    kFormCount,
};
static_assert(kFormSlotConstBranchIfTrueWide == kFormSlotConstBranchIfTrue + 1 &&
                  kFormSlotConstBranchIfFalse == kFormSlotConstBranchIfTrue + 2 &&
                  kFormSlotConstBranchIfFalseWide == kFormSlotConstBranchIfTrue + 3,
              "the loop's test forms by sense, each narrow then wide");

// The general handlers the fast forms fall back on.
VMHandler s_generalPush = nullptr;
VMHandler s_generalPopLocal = nullptr;
VMHandler s_general[32] = {};

void FastStoreReal(RValue* slot, double x) {
    uint8_t* to = reinterpret_cast<uint8_t*>(slot);
    Store<double>(to, x);
    Store<uint64_t>(to + 8, uint64_t(RValueKind::Real) << 32); // flags 0, kind Real
}

double FastReal(const uint8_t* at) {
    return Load<double>(at);
}

uint32_t FastKindAt(const uint8_t* at) {
    return Load<uint32_t>(at + 12) & kRValueKindMask;
}

bool FastIsRealAt(const uint8_t* at) {
    return VM_IsRealKind(FastKindAt(at));
}

// Written as two 8-byte words, the width the next reads of the value use:
// a read wider than the stores before it waits for them to reach the cache.
void FastMakeRealAt(uint8_t* at, double x) {
    Store<double>(at, x);
    Store<uint64_t>(at + 8, uint64_t(RValueKind::Real) << 32); // flags 0, kind Real
}

// A value held in two registers while its slot moves: read as the two
// 8-byte words it was written as. Kept out of vector registers, whose one
// 16-byte read of the two stores would wait for both to reach the cache.
struct HeldWords {
    uint64_t payload, tag;
};

HeldWords FastHoldValue(const uint8_t* from) {
    HeldWords v{Load<uint64_t>(from), Load<uint64_t>(from + 8)};
    asm("" : "+r"(v.payload), "+r"(v.tag));
    return v;
}

void FastPlaceValue(uint8_t* to, HeldWords v) {
    Store<uint64_t>(to, v.payload);
    Store<uint64_t>(to + 8, v.tag);
}

uint8_t* PushSlotFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context) {
    auto* run = static_cast<VMRun*>(context);
    const RValue* slot = VM_SlotOf(run, VM_Imm16(word), Data_ReadLE32(operand));
    if (!slot || !VM_CopyableAsBytes(slot)) return s_generalPush(word, sp, operand, context);
    sp -= 16;
    VM_CopyValueTo(sp, slot);
    return sp;
}

template <uint32_t Op>
uint8_t* ArithVarFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context) {
    if (!FastIsRealAt(sp) || !FastIsRealAt(sp + 16)) return s_general[Op](word, sp, operand, context);
    const double right = FastReal(sp), left = FastReal(sp + 16);
    const double r = Op == kOpAdd ? left + right : Op == kOpSub ? left - right : left * right;
    FastMakeRealAt(sp + 16, r);
    return sp + 16;
}

uint8_t* CompareVarFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context) {
    if (!FastIsRealAt(sp) || !FastIsRealAt(sp + 16)) return s_general[kOpSet](word, sp, operand, context);
    const double y = FastReal(sp), x = FastReal(sp + 16);
    double d = x - y;
    if (std::isnan(d) && std::isinf(x) && std::isinf(y)) d = 0;
    Store<int32_t>(sp + 28, VM_ComparisonHolds(d, (word >> 8) & 0xF));
    return sp + 28;
}

// The parts of a fused sequence after its push.v: the int constant, and the
// words of the operation and of what follows it.
struct FusedTail {
    int32_t constant;
    const uint8_t* opAt; // the add, sub or set word
};

template <bool kWide>
FusedTail ReadFusedTailOf(const uint8_t* operand) {
    const uint8_t* at = operand + 4;
    FusedTail t;
    if constexpr (kWide) {
        t.constant = int32_t(Data_ReadLE32(at + 4));
        t.opAt = at + 12; // past push.i, its constant and conv.i.v
    } else {
        t.constant = VM_Imm16(Data_ReadLE32(at));
        t.opAt = at + 8;
    }
    return t;
}

bool FusedConstantIsWide(const uint8_t* operand) {
    return VM_Opcode(Data_ReadLE32(operand + 4)) != kOpPushI;
}

FusedTail ReadFusedTail(const uint8_t* operand) {
    return FusedConstantIsWide(operand) ? ReadFusedTailOf<true>(operand) : ReadFusedTailOf<false>(operand);
}

// What a fused step computes from its slot's real: x + c or x - c.
inline __attribute__((always_inline)) double FusedStepValue(double x, const FusedTail& t) {
    const uint32_t op = VM_Opcode(Data_ReadLE32(t.opAt));
    return op == kOpAdd ? x + double(t.constant) : x - double(t.constant);
}

// Whether a fused test's comparison of its slot's real with c holds.
inline __attribute__((always_inline)) bool FusedTestHolds(double x, const FusedTail& t) {
    return VM_ComparisonHolds(x - double(t.constant), (Data_ReadLE32(t.opAt) >> 8) & 0xF);
}

void FastContinueAt(VMRun* run, const uint8_t* at, int instructions) {
    run->pc = int32_t(at - run->codeBytes);
    run->next += instructions;
}

// push.v slot, push.i c, conv.i.v, add.v.v or sub.v.v.
uint8_t* SlotConstFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context) {
    auto* run = static_cast<VMRun*>(context);
    const RValue* slot = VM_SlotOf(run, VM_Imm16(word), Data_ReadLE32(operand));
    if (!slot || !VM_IsRealValue(slot)) return s_generalPush(word, sp, operand, context);
    const FusedTail t = ReadFusedTail(operand);
    sp -= 16;
    FastMakeRealAt(sp, FusedStepValue(slot->real, t));
    FastContinueAt(run, t.opAt + 4, 3);
    return sp;
}

// The same, then pop.v.v into a local.
uint8_t* SlotConstPopFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context) {
    auto* run = static_cast<VMRun*>(context);
    RValue* slot = VM_SlotOf(run, VM_Imm16(word), Data_ReadLE32(operand));
    if (!slot || !VM_IsRealValue(slot)) return s_generalPush(word, sp, operand, context);
    const FusedTail t = ReadFusedTail(operand);
    const double r = FusedStepValue(slot->real, t);
    const uint8_t* popAt = t.opAt + 4;
    const uint32_t popRef = Data_ReadLE32(popAt + 4);
    // i = i + c: the slot just read is the one written.
    RValue* target = VM_Imm16(word) == kScopeLocal && popRef == Data_ReadLE32(operand)
                         ? slot
                         : VM_SlotOf(run, kScopeLocal, popRef);
    if (!target || !VM_Overwritable(target)) return s_generalPush(word, sp, operand, context);
    FastStoreReal(target, r);
    // A loop's step ends with its jump back: taken here, it costs no dispatch.
    const uint8_t* after = popAt + 8;
    if (after + 4 <= run->codeBytes + run->end) {
        const uint32_t jump = Data_ReadLE32(after);
        if (VM_TopByte(jump) == 0xB6) {
            VM_Branch(run, jump, int32_t(after - run->codeBytes));
            return sp;
        }
    }
    FastContinueAt(run, after, 4);
    return sp;
}

// push.v slot, push.i c, conv.i.v, set.v.v, bt or bf.
uint8_t* SlotConstBranchFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context) {
    auto* run = static_cast<VMRun*>(context);
    const RValue* slot = VM_SlotOf(run, VM_Imm16(word), Data_ReadLE32(operand));
    if (!slot || !VM_IsRealValue(slot)) return s_generalPush(word, sp, operand, context);
    const FusedTail t = ReadFusedTail(operand);
    const uint8_t* branchAt = t.opAt + 4;
    const uint32_t branch = Data_ReadLE32(branchAt);
    if (FusedTestHolds(slot->real, t) == (VM_Opcode(branch) == kOpBT))
        VM_Branch(run, branch, int32_t(branchAt - run->codeBytes));
    else
        FastContinueAt(run, branchAt + 4, 4);
    return sp;
}

uint8_t* ConvVarToIntFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context) {
    if (!FastIsRealAt(sp)) return s_general[kOpConv](word, sp, operand, context);
    Store<int32_t>(sp + 12, Double_ToInt32Truncated(FastReal(sp)));
    return sp + 12;
}

// The array a local holds, for an element access at index; none when the
// general handler has more to do (a slot that is no array, a copy to make).
RefDynamicArrayOfRValue* FastArrayOf(const RValue* slot) {
    if (!slot || VM_ValueKind(slot) != uint32_t(RValueKind::Array)) return nullptr;
    return slot->array;
}

uint8_t* PushElementFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context) {
    auto* run = static_cast<VMRun*>(context);
    const int32_t index = Load<int32_t>(sp);
    RefDynamicArrayOfRValue* array = FastArrayOf(VM_LocalSlot(run, int(Data_ReadLE32(operand) & kVarRefIdMask)));
    if (!array || index < 0 || index >= array->length || !array->items || !VM_CopyableAsBytes(&array->items[index]))
        return s_generalPush(word, sp, operand, context);
    array->SetOwnerIfUnset();
    Variable_ElementResultArray = nullptr;
    sp -= 12; // the index goes, the value comes
    VM_CopyValueTo(sp, &array->items[index]);
    return sp;
}

// pop.v.v into an unindexed local holding nothing to release: the value
// moves from the stack (a string keeps its one reference).
uint8_t* PopLocalValueFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context) {
    const uint32_t ref = Data_ReadLE32(operand);
    if ((ref & (kVarRefImmediateInstance | kVarRefNoIndex | kVarRefBit28)) != (kVarRefImmediateInstance | kVarRefNoIndex))
        return s_generalPopLocal(word, sp, operand, context);
    RValue value;
    std::memcpy(static_cast<void*>(&value), sp, 16);
    RValue* slot = VM_LocalSlot(static_cast<VMRun*>(context), int(ref & kVarRefIdMask));
    if (!slot || !VM_Overwritable(slot) || !VM_CopyableAsBytes(&value))
        return s_generalPopLocal(word, sp, operand, context);
    VM_AsStored(&value);
    *slot = value;
    return sp + 16;
}

// A number stored into an element the array has or appends: no copy of a
// shared array, no reference to take.
uint8_t* PopElementFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context) {
    auto* run = static_cast<VMRun*>(context);
    const int32_t index = Load<int32_t>(sp);
    RValue value;
    std::memcpy(static_cast<void*>(&value), sp + 4, 16);
    RefDynamicArrayOfRValue* array = FastArrayOf(VM_LocalSlot(run, int(Data_ReadLE32(operand) & kVarRefIdMask)));
    if (!array || !VM_Overwritable(&value) || VM_ValueKind(&value) == uint32_t(RValueKind::Unset) || index < 0 ||
        index > array->length || array->IsImmutable() || (array->owner != ArrayOwner && array->refcount != 1))
        return s_generalPopLocal(word, sp, operand, context);
    array->SetOwnerIfUnset();
    // A refused growth was reported; the store then does nothing, as the
    // general path does.
    if (index == array->length && !array->Grow(int64_t(index) + 1)) return sp + 20;
    RValue* element = array->items ? &array->items[index] : nullptr;
    if (!element || !VM_Overwritable(element)) return s_generalPopLocal(word, sp, operand, context);
    VM_AsStored(&value);
    *element = value;
    return sp + 20;
}

} // namespace

namespace {

// The handlers the loop runs inline, by a hash of their address: preparing
// asks for the form of every instruction, and most have none.
struct FormEntry {
    VMHandler handler;
    uint8_t form;
};
constexpr size_t kFormSlots = 32;
FormEntry s_formTable[kFormSlots] = {};

size_t FormSlot(VMHandler h) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(h);
    return (a ^ (a >> 5) ^ (a >> 11)) & (kFormSlots - 1);
}

void AddForm(VMHandler h, uint8_t form) {
    size_t i = FormSlot(h);
    while (s_formTable[i].handler && s_formTable[i].handler != h)
        i = (i + 1) & (kFormSlots - 1);
    s_formTable[i] = {h, form};
}

uint8_t HandlerForm(VMHandler h) {
    for (size_t i = FormSlot(h);; i = (i + 1) & (kFormSlots - 1)) {
        if (s_formTable[i].handler == h) return h ? s_formTable[i].form : uint8_t(kFormGeneral);
        if (!s_formTable[i].handler) return kFormGeneral;
    }
}

// The loop's inline form of an instruction with handler h, numbered as its
// table of labels has them. A fused sequence's handler was chosen for the
// whole sequence, so the words it reads are there.
uint8_t InlineForm(VMHandler h, uint32_t word, const uint8_t* operand, const uint8_t* end) {
    const uint8_t form = HandlerForm(h);
    // Ids from 256 name the arguments of a frame further out.
    const bool argument = operand && operand + 4 <= end && VM_Imm16(word) == kScopeArgument &&
                          (Data_ReadLE32(operand) & kVarRefIdMask) < 256;
    if (form == kFormPushSlot && argument) return kFormPushArgument;
    if (!operand || (form != kFormSlotConstBranch && form != kFormSlotConstPop && form != kFormSlotConst))
        return form;
    // The handler's choice read the sequence within end; checked again all
    // the same, as the loop takes the form's words on trust.
    if (operand + 8 > end) return kFormGeneral;
    const uint8_t wide = FusedConstantIsWide(operand) ? 1 : 0;
    if (operand + (wide ? 16 : 12) + 4 > end) return kFormGeneral; // the operation's word
    const FusedTail t = ReadFusedTail(operand);
    const bool narrowArgument = argument && !wide;
    if (form == kFormSlotConst) return narrowArgument ? kFormArgumentConst : kFormSlotConst + wide;
    if (form == kFormSlotConstBranch) {
        const uint8_t* branchAt = t.opAt + 4;
        if (branchAt + 4 > end) return kFormGeneral;
        const bool ifTrue = VM_Opcode(Data_ReadLE32(branchAt)) == kOpBT;
        if (narrowArgument) return ifTrue ? kFormArgumentConstBranchIfTrue : kFormArgumentConstBranchIfFalse;
        return (ifTrue ? kFormSlotConstBranchIfTrue : kFormSlotConstBranchIfFalse) + wide;
    }
    const uint8_t* after = t.opAt + 4 + 8; // past the pop and its reference
    if (after > end) return kFormGeneral;
    if (after + 4 <= end && VM_TopByte(Data_ReadLE32(after)) == 0xB6) return kFormSlotConstPopJump + wide;
    return kFormSlotConstPop + wide;
}

// A loop's step and the test its jump back lands on, when the test reads
// the local the step stores: the loop then decides the test on the value it
// stored, with no dispatch or look-up of the test's own.
void LinkForms(const uint8_t* code, uint32_t size, uint8_t* forms) {
    const int64_t words = size / 4;
    for (int64_t w = 0; w < words; ++w) {
        const uint8_t form = forms[w];
        if (form != kFormSlotConstPopJump && form != kFormSlotConstPopJumpWide) continue;
        // InlineForm found the step's words and its jump within the code.
        const uint8_t* popAt = ReadFusedTail(code + 4 * w + 4).opAt + 4;
        const uint8_t* after = popAt + 8;
        const int64_t target = (after - code) / 4 + VM_BranchWords(Data_ReadLE32(after));
        if (target < 0 || target >= words) continue;
        const uint8_t test = forms[target];
        if (test < kFormSlotConstBranchIfTrue || test > kFormSlotConstBranchIfFalseWide) continue;
        const uint8_t* testAt = code + 4 * target;
        if (VM_Imm16(Data_ReadLE32(testAt)) != kScopeLocal || Data_ReadLE32(testAt + 4) != Data_ReadLE32(popAt + 4))
            continue;
        forms[w] = uint8_t(kFormSlotConstLoop + (form - kFormSlotConstPopJump));
    }
}

} // namespace

void VM_FillFastHandlers(VMHandlerTable* t) {
    std::memcpy(s_general, t->dispatch, sizeof s_general);
    s_generalPush = t->dispatch[kOpPush];
    s_generalPopLocal = t->popLocalFast;
    t->popLocalFast = PopLocalValueFast;
    t->convVarToIntFast = ConvVarToIntFast;
    t->pushElementFast = PushElementFast;
    t->popElementFast = PopElementFast;
    t->pushSlotFast = PushSlotFast;
    t->addVarFast = ArithVarFast<kOpAdd>;
    t->subVarFast = ArithVarFast<kOpSub>;
    t->mulVarFast = ArithVarFast<kOpMul>;
    t->compareVarFast = CompareVarFast;
    t->slotConstFast = SlotConstFast;
    t->slotConstPopFast = SlotConstPopFast;
    t->slotConstBranchFast = SlotConstBranchFast;
}

void VM_FillInlineForms(VMHandlerTable* t) {
    std::memset(static_cast<void*>(s_formTable), 0, sizeof s_formTable);
    AddForm(SlotConstBranchFast, kFormSlotConstBranch);
    AddForm(SlotConstPopFast, kFormSlotConstPop);
    AddForm(SlotConstFast, kFormSlotConst);
    AddForm(ArithVarFast<kOpAdd>, kFormArithmetic);
    AddForm(ArithVarFast<kOpSub>, kFormArithmetic);
    AddForm(PushSlotFast, kFormPushSlot);
    AddForm(t->callScriptFast, kFormCallScript);
    AddForm(t->dispatch[kOpRet], kFormRet);
    AddForm(t->storeSlotElementFast, kFormSlotStoreElement);
    AddForm(t->sumSlotElementFast, kFormSlotSumElement);
    t->inlineForm = InlineForm;
    t->linkForms = LinkForms;
}

int VM_LinkedLoopSteps(const VMBuffer& buffer) {
    if (!buffer.forms) return 0;
    const uint8_t* forms = buffer.forms;
    return int(std::count_if(forms, forms + buffer.size / 4,
                             [](uint8_t f) { return f == kFormSlotConstLoop || f == kFormSlotConstLoopWide; }));
}

int VM_ArgumentReads(const VMBuffer& buffer) {
    if (!buffer.forms) return 0;
    const uint8_t* forms = buffer.forms;
    return int(std::count_if(forms, forms + buffer.size / 4, [](uint8_t f) {
        return f >= kFormPushArgument && f <= kFormArgumentConstBranchIfFalse;
    }));
}

// --- The prepared loop ----------------------------------------------------------

namespace {

// The loop's calls and returns in the common case, as VM_EnterCode and
// VM_PopFrame would make and leave the frame but with less to check and
// none of their rarer work; kept here so that they join the loop.

// What a call of one script needs to know of its code, found once while
// the loop calls it again and again.
struct LeanCallee {
    int32_t script = -1;
    CCode* code = nullptr; // null: the instruction's own handler calls it
    VMBuffer* buffer = nullptr;
    // Bytes a frame needs below the arguments; SIZE_MAX when the code binds
    // a locals object of its own or has statics to put in place, which only
    // VM_EnterCode does.
    size_t need = SIZE_MAX;
    int argumentCount = 0;
    int32_t entry = 0; // in words
};

LeanCallee FindCallee(int32_t script) {
    LeanCallee c;
    c.script = script;
    // A trace names every call and a profile makes each a scope: the
    // instruction's own handler does both. Only an out-of-line handler or a
    // message pump switches either on, and the loop asks again after one,
    // so the calls it makes inline test neither.
    if (VM_TraceFlag() || g_ProfilerActive) return c;
    const CScript* s = Script_Get(script);
    CCode* code = s ? s->GetCode() : nullptr;
    if (!code || !code->bytecode || !code->buffer || !code->buffer->handlers || code->HasCompiledFunction()) return c;
    c.code = code;
    c.buffer = code->buffer;
    if (!(code->flags & 4) && (uint32_t(code->codeIndex) & 0x80000000u) == 0)
        c.need = sizeof(VMFrameHeader) + size_t(std::max(c.buffer->maxDepth, 0)) + 40 + 64;
    c.argumentCount = code->argumentCount;
    c.entry = int32_t(c.buffer->entryOffset / 4);
    return c;
}

// The inline forms of a push of a slot and of a call stand only for words
// with their operand: a variable reference, a function index.
constexpr int32_t kPushSlotLength = 4 + 4;
constexpr int32_t kCallLength = 4 + 4;

// Whether a frame's arguments hold nothing to release.
inline __attribute__((always_inline)) bool ArgumentsKept(const RValue* args, int argc) {
    // Most are numbers: asked first, with no table of kinds to shift.
    auto kept = [](const RValue* a) {
        const uint32_t kind = a->kind & kRValueKindMask;
        return kind == uint32_t(RValueKind::Real) || VM_IsPlainKind(kind);
    };
    // Most scripts take one argument or none.
    if (argc <= 1) return argc == 0 || kept(args);
    for (int i = 0; i < argc; ++i)
        if (!kept(&args[i])) return false;
    return true;
}

// Whether the current frame, under header, can be left without releasing
// anything but what the loop releases itself: no locals object, try record,
// with-block, statics or argument to release, and a sound header.
inline __attribute__((always_inline)) bool CanLeaveLean(const VMRun* run, const VMFrameHeader* header,
                                                        const RValue* args, int argc) {
    // Tested together: each is rare, and none needs the others first.
    const bool plain = (header->marker == kVMFrameMarker) & (header->savedBuffer != nullptr) &
                       (header->tryChain == nullptr) & (header->shift == 0) & (header->profiled == 0) &
                       run->withs.empty() &
                       !(run->locals && !run->localsProvided) & ((uint32_t(run->code->codeIndex) & 0x80000000u) == 0);
    return plain && ArgumentsKept(args, argc);
}

// Leaving the inline forms in a frame deeper than cleanAbove (see the loop):
// the lean headers from the current frame's (under args, argc of them) out
// to the first whole one are finished, and the run's count of locals to
// make is the frame's again. Each such frame was entered by an inline call,
// which takes the arguments as they lie, from a frame that ran only inline
// forms: the run's self and other are its, and it has no locals object.
__attribute__((noinline)) void FinishInlineFrames(VMRun* run, RValue* args, int argc, uint8_t* blockEnd) {
    VMFrameHeader* header = VM_HeaderOf(args);
    while (header->marker == kVMLeanFrameMarker) {
        header->marker = kVMFrameMarker;
        header->callerHeader = header->savedArgs + int64_t(sizeof(VMFrameHeader));
        header->savedSelf = run->self;
        header->savedOther = run->other;
        header->savedLocals = nullptr;
        header->savedLocalsProvided = 0;
        header->savedPendingLocals = std::max(header->savedCode->localsCount, 1);
        header->profiled = 0;
        header->tryChain = nullptr;
        header->shift = 0;
        header->callArgc = argc;
        header->savedCurrent = header->savedPc - kCallLength;
        argc = header->savedArgc;
        header = reinterpret_cast<VMFrameHeader*>(blockEnd - header->callerHeader);
    }
    run->pendingLocals = std::max(run->code->localsCount, 1);
}

// A local's slot with the cache taken on trust: between two out-of-line
// handlers only the fast forms run, and they change no variable map but
// through VM_LocalSlotFind, which brings the cache up to date again. args
// and argc are the frame's, as the loop holds them.
// Finding a slot may make the frame's locals object: the frame is then one
// its return checks whole (cleanAbove, below).
inline RValue* LoopSlot(VMRun* run, RValue* args, int argc, int32_t scope, uint32_t ref, bool& trusted,
                        int& cleanAbove, uint8_t* blockEnd) {
    const int id = int(ref & kVarRefIdMask);
    if (scope == kScopeArgument) return VM_ArgumentSlot(args, argc, id);
    if (trusted && unsigned(id) < unsigned(VMRun::kSlotCacheSize))
        if (RValue* slot = run->slotCache[id]) return slot;
    if (run->depth > cleanAbove) FinishInlineFrames(run, args, argc, blockEnd);
    cleanAbove = run->depth;
    RValue* slot = VM_LocalSlot(run, id);
    trusted = slot && run->locals && run->slotOwner == run->locals;
    return slot;
}

// A loop's step and the test its jump back lands on, read from their words
// once: while the loop runs, each turn adds by to the local and compares
// the sum with limit without reading the words again.
struct DecodedLoop {
    const uint8_t* code = nullptr; // none read yet
    int32_t stepIp = -1;
    int32_t backIp = 0; // the jump back
    int32_t testIp = 0; // where it lands
    int32_t exitIp = 0; // the test's branch target
    int32_t bodyIp = 0; // the word after the test's branch
    int32_t id = 0;     // the local's id, in the step and the test alike
    uint32_t kind = 0;  // the comparison, 1-6
    bool leaves = false; // the branch (out of the loop) is taken when the comparison holds
    double by = 0;      // the constant, negated for a sub: x - c is x + -c exactly
    double limit = 0;
};

// The step at word stepIp of code, of form kFormSlotConstLoop or its wide
// twin: false unless it reads the local it stores, which LinkForms leaves
// to the loop.
bool DecodeLoop(const uint8_t* code, const uint8_t* forms, int32_t stepIp, bool wide, DecodedLoop* d) {
    const uint8_t* operand = code + 4 * size_t(stepIp) + 4;
    // Checked first: a loop over another scope's variable comes here at
    // every turn and goes the usual way.
    if (VM_Imm16(Data_ReadLE32(operand - 4)) != kScopeLocal) return false;
    const uint32_t ref = Data_ReadLE32(operand);
    const FusedTail step = wide ? ReadFusedTailOf<true>(operand) : ReadFusedTailOf<false>(operand);
    const uint8_t* popAt = step.opAt + 4;
    if (Data_ReadLE32(popAt + 4) != ref) return false;
    const uint8_t* backAt = popAt + 8;
    const int32_t backIp = int32_t((backAt - code) >> 2);
    const int32_t testIp = backIp + VM_BranchWords(Data_ReadLE32(backAt));
    // LinkForms found a test of this local there.
    const uint8_t test = forms[testIp];
    const uint8_t* testOperand = code + 4 * size_t(testIp) + 4;
    const FusedTail t = ((test - kFormSlotConstBranchIfTrue) & 1) ? ReadFusedTailOf<true>(testOperand)
                                                                  : ReadFusedTailOf<false>(testOperand);
    const uint8_t* exitAt = t.opAt + 4;
    d->code = code;
    d->stepIp = stepIp;
    d->backIp = backIp;
    d->testIp = testIp;
    d->exitIp = int32_t((exitAt - code) >> 2) + VM_BranchWords(Data_ReadLE32(exitAt));
    d->bodyIp = int32_t((exitAt - code) >> 2) + 1;
    d->id = int32_t(ref & kVarRefIdMask);
    d->kind = (Data_ReadLE32(t.opAt) >> 8) & 0xF;
    d->leaves = test < kFormSlotConstBranchIfFalse;
    d->by = VM_Opcode(Data_ReadLE32(step.opAt)) == kOpAdd ? double(step.constant) : -double(step.constant);
    d->limit = double(t.constant);
    return true;
}

} // namespace

uint8_t* VM_RunPrepared(VMRun* run, uint8_t* sp) {
    // The frame's fields live in locals here. The tables the frame runs by
    // and where it is are the loop's alone while it runs inline (calls and
    // returns included): every out-of-line handler sees them stored first,
    // and may change them.
    // Where the frame is, in words: the forms are kept by word, so only a
    // handler needs the instruction's number. Pointer-wide, as it indexes
    // the forms and the code at every dispatch.
    intptr_t ip = run->pc / 4;
    const uint8_t* code = run->codeBytes;
    const uint8_t* forms = run->forms;
    // The rest of the frame's tables are its buffer's.
    const VMBuffer* buffer = run->buffer;
    RValue* args = run->args;
    int argc = run->argc;
    // The frame block: it moves only while the stack grows, out of line.
    uint8_t* blockLow = run->block;
    uint8_t* blockEnd = run->block + run->blockSize;
    bool trusted = false;
    uint32_t word = 0;
    const uint8_t* operand = nullptr;
    // The script called inline last: nothing the inline forms run can bind a
    // script anew, so it holds until the next out-of-line handler.
    LeanCallee callee;
    // Whether an inline call or return took the loop into other tables than
    // the run has.
    bool moved = false;
    // Frames deeper than this the loop entered itself, and they have run
    // nothing but its inline forms since: no handler that could open a try
    // or with-block, make a locals object or change self or other. Their
    // return skips those checks and leaves self and other as they are.
    int cleanAbove = run->depth;
    // The loop run last, read once. Code is read again after an out-of-line
    // handler, which could have freed the code it was read from.
    DecodedLoop loop;
    // After an out-of-line handler: the frame as run has it now.
    auto reload = [&]() {
        loop.code = nullptr;
        ip = run->pc / 4;
        code = run->codeBytes;
        forms = run->forms;
        buffer = run->buffer;
        args = run->args;
        argc = run->argc;
        blockLow = run->block;
        blockEnd = run->block + run->blockSize;
        trusted = false;
        moved = false;
        cleanAbove = run->depth;
    };
    // Before one, and on the way out: the tables and where the frame is go
    // back into the run, where only an inline call or return since the last
    // store left them behind. Always inlined: called out of line, it took
    // the addresses of the frame's variables it names, which then lived in
    // memory for the whole loop (four instructions a script call).
    auto store = [&]() __attribute__((always_inline)) {
        if (!moved) return;
        moved = false;
        if (run->depth > cleanAbove) FinishInlineFrames(run, args, argc, blockEnd);
        VM_UseTables(run, const_cast<VMBuffer*>(buffer));
        run->stackBase = VM_HeaderOf(args);
        run->args = args;
        run->argc = argc;
    };
    // Into a frame's code, its tables from the buffer.
    auto take = [&](const VMBuffer* to) {
        moved = true;
        buffer = to;
        code = to->code;
        forms = to->forms;
        trusted = false;
    };
    // The word of a position in the code.
    auto wordOf = [&](const uint8_t* at) { return int32_t((at - code) >> 2); };
    // The branch at branchAt, which the instruction at ip started, is taken;
    // true when messages were pumped after it.
    auto jumpTo = [&](int32_t target) __attribute__((always_inline)) {
        const int32_t at = ip;
        ip = target;
        if (__builtin_expect(VM_CountBranch(), false)) {
            store();
            run->current = at * 4;
            run->JumpTo(ip * 4);
            VM_PumpMessages();
            callee.script = -1;
            return true;
        }
        return false;
    };
    auto jump = [&](uint32_t branch, const uint8_t* branchAt) __attribute__((always_inline)) {
        return jumpTo(wordOf(branchAt) + VM_BranchWords(branch));
    };
    // The forms of a slot and a constant come in pairs by the constant's
    // width, their code shared with the width as a type.
    constexpr std::false_type kNarrow;
    constexpr std::true_type kWide;
    // push.v slot, push.i c, conv.i.v, set.v.v: whether the comparison holds
    // (holdsResult), and where the branch after it is; false when the
    // slot's value is not a number the form takes.
    bool holdsResult = false;
    // A loop's step on its way to loopTest: where it is, its jump back, the
    // local it stored and the value.
    int32_t stepIp = 0;
    const uint8_t* backAt = nullptr;
    RValue* counter = nullptr;
    double counted = 0;
    // The slot of an argument form: an id under 256, as preparing saw.
    auto argumentSlot = [&]() __attribute__((always_inline)) -> const RValue* {
        const int id = int(Data_ReadLE32(operand) & kVarRefIdMask);
        if (id >= argc) return nullptr;
        // A frame with arguments has their array: the forms' null test of
        // the slot then folds away.
        if (!args) __builtin_unreachable();
        return &args[id];
    };
    auto slotConstHolds = [&](auto wide, const RValue* slot, const uint8_t*& branchAt) __attribute__((always_inline)) {
        if (!slot || !VM_IsRealValue(slot)) return false;
        const FusedTail t = ReadFusedTailOf<decltype(wide)::value>(operand);
        branchAt = t.opAt + 4;
        holdsResult = FusedTestHolds(slot->real, t);
        return true;
    };
    // The word of a position in the current instruction's sequence, counted
    // from its operand (at ip + 1): a constant distance the compiler folds,
    // where one from the code's start needs the code.
    auto wordAfterOperand = [&](const uint8_t* at) __attribute__((always_inline)) {
        return ip + 1 + int32_t((at - operand) >> 2);
    };
    // The branch at branchAt, the last of five instructions, taken or not.
    auto branchIf = [&](bool taken, const uint8_t* branchAt) __attribute__((always_inline)) {
        const int32_t branchIp = wordAfterOperand(branchAt);
        if (taken)
            jumpTo(branchIp + VM_BranchWords(Data_ReadLE32(branchAt)));
        else
            ip = branchIp + 1;
    };
    // push.v slot, push.i c, conv.i.v, add.v.v or sub.v.v: the value.
    auto slotConstValue = [&](auto wide, const RValue* slot, const uint8_t*& opAt) __attribute__((always_inline)) {
        const FusedTail t = ReadFusedTailOf<decltype(wide)::value>(operand);
        opAt = t.opAt;
        return FusedStepValue(slot->real, t);
    };
    // The same, then pop.v.v local: stored, and where the code goes on;
    // false when a value is not one the form takes.
    auto slotConstStore = [&](auto wide, const uint8_t*& after, RValue*& stored, double& r)
                              __attribute__((always_inline)) {
        RValue* slot = LoopSlot(run, args, argc, VM_Imm16(word), Data_ReadLE32(operand), trusted, cleanAbove, blockEnd);
        if (!slot || !VM_IsRealValue(slot)) return false;
        const uint8_t* opAt;
        r = slotConstValue(wide, slot, opAt);
        const uint8_t* popAt = opAt + 4;
        const uint32_t popRef = Data_ReadLE32(popAt + 4);
        RValue* target = VM_Imm16(word) == kScopeLocal && popRef == Data_ReadLE32(operand)
                             ? slot
                             : LoopSlot(run, args, argc, kScopeLocal, popRef, trusted, cleanAbove, blockEnd);
        if (!target || !VM_Overwritable(target)) return false;
        FastStoreReal(target, r);
        after = popAt + 8;
        stored = target;
        return true;
    };
    // Each form's code ends in a dispatch of its own, so that the jump to
    // the next form is predicted from where it is taken. The word after the
    // code has the end's form, a label like the others: the forms read the
    // instruction themselves, so nothing is read past the code. A byte
    // indexes the table whole, with no mask to apply.
    static_assert(kFormCount <= kVMFormEnd && kVMFormEnd == kVMInlineForms - 1,
                  "a label for every form, in the forms' order, and the end last");
#define VM_GENERAL8 &&general, &&general, &&general, &&general, &&general, &&general, &&general, &&general
#define VM_GENERAL32 VM_GENERAL8, VM_GENERAL8, VM_GENERAL8, VM_GENERAL8
    static const void* const kForms[256] = {
        &&general,       &&general,          &&arithmetic,       &&pushSlot,
        &&callScript,    &&ret,              &&slotStoreElement, &&slotSumElement,
        &&slotConst,     &&slotConstWide,    &&slotConstPop,     &&slotConstPopWide,
        &&slotConstPopJump, &&slotConstPopJumpWide, &&slotConstBranchIfTrue, &&slotConstBranchIfTrueWide,
        &&slotConstBranchIfFalse, &&slotConstBranchIfFalseWide, &&slotConstLoop, &&slotConstLoopWide,
        &&pushArgument,  &&argumentConst,    &&argumentConstBranchIfTrue, &&argumentConstBranchIfFalse,
        &&general,       &&general,          &&general,          &&general,
        &&general,       &&general,          &&general,          &&finished,
        VM_GENERAL32,    VM_GENERAL32,       VM_GENERAL32,       VM_GENERAL32,
        VM_GENERAL32,    VM_GENERAL32,       VM_GENERAL32};
#undef VM_GENERAL32
#undef VM_GENERAL8
// The word itself is read by the forms that use it: the end's form has
// none to read.
#define VM_FETCH() (operand = code + 4 * size_t(ip) + 4)
#define VM_WORD() (word = Data_ReadLE32(operand - 4))
// The form a fast form's result most often feeds, entered without the table.
#define VM_DISPATCH_PREFERRING(form, label)                                                                            \
    do {                                                                                                               \
        if (forms[ip] == (form)) {                                                                                     \
            VM_FETCH();                                                                                                \
            goto label;                                                                                                \
        }                                                                                                              \
        VM_DISPATCH();                                                                                                 \
    } while (0)
#define VM_DISPATCH()                                                                                                  \
    do {                                                                                                               \
        const uint8_t form = forms[ip];                                                                                \
        VM_FETCH();                                                                                                    \
        /* a mark of its own, so that no two dispatches are merged into one jump */                                    \
        asm("" ::"i"(__COUNTER__));                                                                                    \
        goto* kForms[form];                                                                                            \
    } while (0)

    VM_DISPATCH();

// The slot found by find: a local or argument, or an argument of the
// frame's own.
#define VM_SLOT_CONST_BRANCH(wide, sense, find)                                                                        \
    do {                                                                                                               \
        const uint8_t* branchAt;                                                                                       \
        if (!slotConstHolds(wide, find, branchAt)) goto general;                                                       \
        branchIf(holdsResult == (sense), branchAt);                                                                    \
        VM_DISPATCH();                                                                                                 \
    } while (0)
#define VM_LOOP_SLOT() LoopSlot(run, args, argc, VM_Imm16(word), Data_ReadLE32(operand), trusted, cleanAbove, blockEnd)
slotConstBranchIfTrue:
    VM_WORD();
    VM_SLOT_CONST_BRANCH(kNarrow, true, VM_LOOP_SLOT());
slotConstBranchIfTrueWide:
    VM_WORD();
    VM_SLOT_CONST_BRANCH(kWide, true, VM_LOOP_SLOT());
slotConstBranchIfFalse:
    VM_WORD();
    VM_SLOT_CONST_BRANCH(kNarrow, false, VM_LOOP_SLOT());
slotConstBranchIfFalseWide:
    VM_WORD();
    VM_SLOT_CONST_BRANCH(kWide, false, VM_LOOP_SLOT());
argumentConstBranchIfTrue:
    VM_SLOT_CONST_BRANCH(kNarrow, true, argumentSlot());
argumentConstBranchIfFalse:
    VM_SLOT_CONST_BRANCH(kNarrow, false, argumentSlot());
#undef VM_SLOT_CONST_BRANCH
// A store, and a loop's step that ends in its jump back (preparing tells
// them apart).
#define VM_SLOT_CONST_POP(wide, jumps)                                                                                 \
    do {                                                                                                               \
        const uint8_t* after;                                                                                          \
        RValue* stored;                                                                                                \
        double r;                                                                                                      \
        if (!slotConstStore(wide, after, stored, r)) goto general;                                                     \
        if (jumps) jump(Data_ReadLE32(after), after);                                                                  \
        else ip = wordOf(after);                                                                                       \
        VM_DISPATCH();                                                                                                 \
    } while (0)
slotConstPop:
    VM_WORD();
    VM_SLOT_CONST_POP(kNarrow, false);
slotConstPopWide:
    VM_WORD();
    VM_SLOT_CONST_POP(kWide, false);
slotConstPopJump:
    VM_WORD();
    VM_SLOT_CONST_POP(kNarrow, true);
slotConstPopJumpWide:
    VM_WORD();
    VM_SLOT_CONST_POP(kWide, true);
#undef VM_SLOT_CONST_POP
// A loop's step whose jump back lands on a test of the local it stores: on
// to loopTest, unless the jump pumped messages, which could have changed
// the locals (the test then runs as usual).
#define VM_SLOT_CONST_LOOP(wide)                                                                                       \
    do {                                                                                                               \
        const uint8_t* after;                                                                                          \
        if (!slotConstStore(wide, after, counter, counted)) goto general;                                              \
        stepIp = ip;                                                                                                   \
        backAt = after;                                                                                                \
        if (jump(Data_ReadLE32(after), after)) VM_DISPATCH();                                                          \
        goto loopTest;                                                                                                 \
    } while (0)
slotConstLoop:
    VM_WORD();
    if ((loop.code == code && loop.stepIp == ip) || DecodeLoop(code, forms, ip, false, &loop)) goto decodedLoop;
    VM_SLOT_CONST_LOOP(kNarrow);
slotConstLoopWide:
    VM_WORD();
    if ((loop.code == code && loop.stepIp == ip) || DecodeLoop(code, forms, ip, true, &loop)) goto decodedLoop;
    VM_SLOT_CONST_LOOP(kWide);
#undef VM_SLOT_CONST_LOOP
// The step at ip and its test as loop read them, whatever the body between.
decodedLoop : {
    RValue* slot = LoopSlot(run, args, argc, kScopeLocal, uint32_t(loop.id), trusted, cleanAbove, blockEnd);
    // A real or a bool: a slot the store may overwrite.
    if (!slot || !VM_IsRealValue(slot)) goto general;
    const double next = slot->real + loop.by;
    FastStoreReal(slot, next);
    if (jumpTo(loop.testIp)) VM_DISPATCH();
    if (VM_ComparisonHolds(next - loop.limit, loop.kind) == loop.leaves) {
        jumpTo(loop.exitIp);
        VM_DISPATCH();
    }
    const uint8_t body = forms[loop.bodyIp];
    if (__builtin_expect(body == kFormSlotSumElement || body == kFormSlotStoreElement, false)) {
        // loopTest runs such a body whole with the step and the test.
        counter = slot;
        counted = next;
        stepIp = loop.stepIp;
        backAt = code + 4 * size_t(loop.backIp);
        goto loopTest;
    }
    ip = loop.bodyIp;
    VM_DISPATCH();
}
// The test at ip of the value a loop's step (at stepIp, its jump back at
// backAt) stored in counter. A body of one element form that ends at the
// step runs whole here with the step and the test, the form's slots looked
// up once.
loopTest : {
    const uint8_t test = forms[ip];
    VM_FETCH();
    const FusedTail t =
        ((test - kFormSlotConstBranchIfTrue) & 1) ? ReadFusedTailOf<true>(operand) : ReadFusedTailOf<false>(operand);
    const bool leaves = test < kFormSlotConstBranchIfFalse;
    const uint8_t* const exitAt = t.opAt + 4;
    if (FusedTestHolds(counted, t) == leaves) {
        jump(Data_ReadLE32(exitAt), exitAt);
        VM_DISPATCH();
    }
    ip = wordOf(exitAt) + 1;
    const uint8_t body = forms[ip];
    if (__builtin_expect(body != kFormSlotSumElement && body != kFormSlotStoreElement, true)) VM_DISPATCH();
    // i = i + c: the step reads the local it stores.
    const uint8_t* const stepOperand = code + 4 * size_t(stepIp) + 4;
    if (VM_Imm16(Data_ReadLE32(stepOperand - 4)) != kScopeLocal || Data_ReadLE32(stepOperand) != Data_ReadLE32(backAt - 4))
        VM_DISPATCH();
    const FusedTail step = FusedConstantIsWide(stepOperand) ? ReadFusedTailOf<true>(stepOperand)
                                                            : ReadFusedTailOf<false>(stepOperand);
    VM_FETCH();
    VM_WORD();
    const int32_t bodyIp = ip;
    const bool sum = body == kFormSlotSumElement;
    RValue* const* slots = trusted ? run->slotCache : VM_TrustedSlots(run);
    VMElementSlots resolved;
    if (wordOf(operand + kVMSlotPrefix + (sum ? kVMSumEnd : kVMElementEnd)) != stepIp || !slots ||
        !VM_ResolveElementSlots(VMSlots{slots, args, argc}, word, operand, sum, &resolved))
        goto* kForms[body];
    const bool adds = VM_Opcode(Data_ReadLE32(step.opAt)) == kOpAdd;
    const double by = double(step.constant);
    const int32_t backIp = wordOf(backAt) + VM_BranchWords(Data_ReadLE32(backAt));
    for (;;) {
        if (!VM_ElementFormResolved(resolved)) {
            ip = bodyIp;
            VM_FETCH();
            goto general;
        }
        ip = stepIp;
        if (!VM_IsRealValue(counter)) {
            VM_FETCH();
            goto general;
        }
        const double next = adds ? counter->real + by : counter->real - by;
        FastStoreReal(counter, next);
        if (__builtin_expect(VM_CountBranch(), false)) {
            // The jump's pump, as jump() does it; the loop goes on the usual way.
            store();
            run->current = stepIp * 4;
            ip = backIp;
            run->JumpTo(ip * 4);
            VM_PumpMessages();
            callee.script = -1;
            VM_DISPATCH();
        }
        ip = backIp;
        if (FusedTestHolds(next, t) == leaves) {
            jump(Data_ReadLE32(exitAt), exitAt);
            VM_DISPATCH();
        }
    }
}
#define VM_SLOT_CONST(wide, find)                                                                                      \
    do {                                                                                                               \
        const RValue* slot = find;                                                                                     \
        if (!slot || !VM_IsRealValue(slot)) goto general;                                                              \
        const uint8_t* opAt;                                                                                           \
        const double r = slotConstValue(wide, slot, opAt);                                                             \
        sp -= 16;                                                                                                      \
        FastMakeRealAt(sp, r);                                                                                         \
        ip = wordAfterOperand(opAt) + 1;                                                                               \
        /* f(n - 1) */                                                                                                 \
        VM_DISPATCH_PREFERRING(kFormCallScript, callScript);                                                           \
    } while (0)
slotConst:
    VM_WORD();
    VM_SLOT_CONST(kNarrow, VM_LOOP_SLOT());
slotConstWide:
    VM_WORD();
    VM_SLOT_CONST(kWide, VM_LOOP_SLOT());
argumentConst:
    VM_SLOT_CONST(kNarrow, argumentSlot());
#undef VM_SLOT_CONST
arithmetic : {
    VM_WORD();
    if (!FastIsRealAt(sp) || !FastIsRealAt(sp + 16)) goto general;
    const double right = FastReal(sp), left = FastReal(sp + 16);
    FastMakeRealAt(sp + 16, VM_Opcode(word) == kOpAdd ? left + right : left - right);
    sp += 16;
    ip += (word & kVMOperandBit) ? 1 + VM_OperandSize(kVMVar) / 4 : 1;
    VM_DISPATCH_PREFERRING(kFormRet, ret);
}
#define VM_PUSH_SLOT(find)                                                                                             \
    do {                                                                                                               \
        const RValue* slot = find;                                                                                     \
        if (!slot) goto general;                                                                                       \
        /* a number, the most frequent, copied with no other kind's work */                                            \
        const HeldWords held = FastHoldValue(reinterpret_cast<const uint8_t*>(slot));                                  \
        if (uint32_t(held.tag >> 32 & kRValueKindMask) == uint32_t(RValueKind::Real)) {                                \
            sp -= 16;                                                                                                  \
            FastPlaceValue(sp, {held.payload, held.tag & ~uint64_t(kRValueFlagOwnedPointer)});                         \
        } else {                                                                                                       \
            if (!VM_CopyableAsBytes(slot)) goto general;                                                               \
            sp -= 16;                                                                                                  \
            VM_CopyValueTo(sp, slot);                                                                                  \
        }                                                                                                              \
        ip += kPushSlotLength / 4;                                                                                     \
        VM_DISPATCH_PREFERRING(kFormRet, ret);                                                                         \
    } while (0)
pushSlot:
    VM_WORD();
    VM_PUSH_SLOT(VM_LOOP_SLOT());
pushArgument:
    VM_PUSH_SLOT(argumentSlot());
#undef VM_PUSH_SLOT
#undef VM_LOOP_SLOT
callScript : {
    VM_WORD();
    // A call of a script whose bytecode is prepared goes straight into its
    // frame.
    const int32_t index = int32_t(Data_ReadLE32(operand)) - kVMScriptBase;
    if (index != callee.script) callee = FindCallee(index);
    if (!callee.code) goto general;
    const int callArgc = int(word & 0xFFFF);
    const int32_t after = ip * 4 + kCallLength;
    if (callArgc >= callee.argumentCount && (reinterpret_cast<uintptr_t>(sp) & 7) == 0 &&
        size_t(sp - blockLow) >= callee.need) {
        auto* header = reinterpret_cast<VMFrameHeader*>(sp - sizeof(VMFrameHeader));
        // The callee's count of locals to make is set when the loop leaves
        // the inline forms (FinishInlineFrames).
        if (run->depth > cleanAbove) {
            // A clean caller has no locals object, and its self and other
            // are the run's: the header gets them, and the rest its return
            // does not read, when the loop leaves the inline forms.
            header->marker = kVMLeanFrameMarker;
            header->savedPc = after;
            header->savedArgc = argc;
            header->savedArgs = blockEnd - reinterpret_cast<const uint8_t*>(args);
            header->savedCode = run->code;
            header->savedBuffer = const_cast<VMBuffer*>(buffer);
        } else {
            VM_SaveCaller(run, header, blockEnd, callArgc, 0, after, ip * 4, args, argc,
                          const_cast<VMBuffer*>(buffer));
            // The callee starts clean: no locals object, and arrays it
            // makes are its self's.
            run->locals = nullptr;
            run->localsProvided = false;
            run->slotOwner = nullptr;
            Locals_Head = nullptr;
            ArrayOwner = int64_t(reinterpret_cast<intptr_t>(run->self));
        }
        args = reinterpret_cast<RValue*>(sp);
        argc = callArgc;
        run->code = callee.code;
        ++run->depth;
        take(callee.buffer);
        ip = callee.entry;
        sp = reinterpret_cast<uint8_t*>(header);
        VM_DISPATCH();
    }
    // Padding, alignment or a larger block: the general entry.
    store();
    run->current = ip * 4;
    run->pc = after;
    run->next = run->wordMap[ip] + 1;
    sp = VM_EnterCode(callee.code, callArgc, sp, run, nullptr, nullptr, false);
    if (__builtin_expect(JS_Unwinding, false)) return sp;
    reload();
    VM_DISPATCH();
}
slotStoreElement : {
    VM_WORD();
    // a[i] = x whole, when the element handler's common case holds. The
    // loop's own trust in the cache spares checking it again.
    RValue* const* slots = trusted ? run->slotCache : VM_TrustedSlots(run);
    if (!slots || !VM_SlotStoreCommon(VMSlots{slots, args, argc}, word, operand)) goto general;
    ip = wordOf(operand + kVMSlotPrefix + kVMElementEnd);
    VM_DISPATCH();
}
slotSumElement : {
    VM_WORD();
    // s = s + a[i] whole, likewise.
    RValue* const* slots = trusted ? run->slotCache : VM_TrustedSlots(run);
    if (!slots || !VM_SlotSumCommon(VMSlots{slots, args, argc}, word, operand)) goto general;
    ip = wordOf(operand + kVMSlotPrefix + kVMSumEnd);
    VM_DISPATCH();
}
ret : {
    VM_WORD();
    // ret.v of a frame with nothing else on its stack: the value takes the
    // caller's slot.
    VMFrameHeader* header = VM_HeaderOf(args);
    if (VM_TypeByte(word) != kVMVar || run->depth <= 0 || sp + 16 != reinterpret_cast<uint8_t*>(header))
        goto general;
    const HeldWords value = FastHoldValue(sp);
    const bool clean = run->depth > cleanAbove;
    if (clean ? ArgumentsKept(args, argc) : CanLeaveLean(run, header, args, argc)) {
        --run->depth;
        uint8_t* argsEnd = reinterpret_cast<uint8_t*>(args + argc);
        // A clean frame took its arguments as they lay.
        VM_ClearCallSlots(clean ? argc : header->callArgc, argsEnd, 2);
        // The instruction the caller was at is set again before its next
        // handler. A clean frame left self and other alone, and a clean
        // caller has no locals object to take back (nor a count of locals to
        // make in its header, which FinishInlineFrames sets in the run).
        run->code = header->savedCode;
        args = reinterpret_cast<RValue*>(blockEnd - header->savedArgs);
        argc = header->savedArgc;
        if (!clean) {
            run->self = header->savedSelf;
            run->other = header->savedOther;
            ArrayOwner = int64_t(reinterpret_cast<intptr_t>(run->self));
        }
        if (run->depth <= cleanAbove) {
            run->pendingLocals = header->savedPendingLocals;
            VM_RestoreCallerLocals(run, header);
        }
        take(header->savedBuffer);
        ip = int32_t(uint32_t(header->savedPc) / 4);
        sp = argsEnd - 16;
    } else {
        // Disposing of a locals object is the one step of leaving that may
        // reach beyond the frame.
        if (!run->localsProvided && run->locals) callee.script = -1;
        store();
        run->current = ip * 4;
        sp = VM_PopFrame(sp + 16, run) - 16;
        reload();
    }
    FastPlaceValue(sp, value);
    VM_DISPATCH();
}
general : {
    VM_WORD();
    // Anything else, or a fast form's value of another kind: the
    // instruction's own handler, with the frame as the loop has it.
    store();
    const int32_t n = run->wordMap[ip];
    run->current = ip * 4;
    run->pc = ip * 4 + VM_InstructionLength(word);
    run->next = n + 1;
    sp = run->handlers[n](word, sp, operand, run);
    if (__builtin_expect(JS_Unwinding, false)) return sp;
    reload();
    callee.script = -1;
    VM_DISPATCH();
}
#undef VM_DISPATCH
#undef VM_DISPATCH_PREFERRING
#undef VM_FETCH
#undef VM_WORD
finished:
    store();
    run->JumpTo(ip * 4);
    return sp;
}
