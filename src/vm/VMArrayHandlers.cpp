// Fused handlers for an element of a local array indexed by a local or an
// argument: "push.v slot, conv.v.i, push.v local.a[]" and the same ending in
// "pop.v.v local.a[]". A loop over an array runs one handler where it ran
// three. Each takes only the case where nothing but the element changes (a
// real index within the array, a plain value, no copy to make); anything else
// runs the push's own handler and leaves the rest to the loop, so errors,
// copy-on-write and growth are the general handlers' own.
#include "vm/VMFormat.h"
#include "vm/VMHandlers.h"
#include "vm/VMElementForms.h"
#include "vm/VMFastValues.h"

#include "core/base/DataFileView.h"
#include "core/code/VariableSlot.h"
#include "core/object/Array.h"
#include "core/object/KXObjectBase.h"

#include <cstring>

namespace {

// The bits of a variable reference that say where it points and whether it
// is indexed.
constexpr uint32_t kElementRefBits = kVarRefImmediateInstance | kVarRefNoIndex | kVarRefBit28 | kVarRefInstanceId;

// The push's handler, which the fused forms fall back on.
VMHandler s_elementPushFallback = nullptr;

inline __attribute__((always_inline)) int32_t ElementIndexOf(VMRun* run, int32_t scope, uint32_t ref) {
    const RValue* slot = VM_SlotOf(run, scope, ref);
    return slot ? VM_ElementIndexIn(slot) : -1;
}

// The array a local holds as the element instruction at `at` names it.
inline __attribute__((always_inline)) RefDynamicArrayOfRValue* ElementArrayAt(VMRun* run, const uint8_t* at) {
    const RValue* slot = VM_LocalSlot(run, int(Data_ReadLE32(at + 4) & kVarRefIdMask));
    if (!slot || VM_ValueKind(slot) != uint32_t(RValueKind::Array)) return nullptr;
    return slot->array;
}

// --- The way for everything else ----------------------------------------------
// Each slot found (or made) as the general handlers find it, which brings
// the cache up to date; the push's general handler when the values are not
// for the fused form.

void ElementContinue(VMRun* run, const uint8_t* operand) {
    run->pc = int32_t(operand + kVMElementEnd - run->codeBytes);
    run->next += kVMElementSteps - 1;
}

// The element pushed, as the general push leaves it.
inline __attribute__((always_inline)) uint8_t*
ElementPush(VMRun* run, RefDynamicArrayOfRValue* array, int32_t index, uint8_t* sp, const uint8_t* operand) {
    VM_MarkElementRead(array);
    sp -= 16;
    VM_CopyValueTo(sp, &array->items[index]);
    ElementContinue(run, operand);
    return sp;
}

// push.v slot, conv.v.i, push.v local.a[]
__attribute__((noinline)) uint8_t* PushSlotElementFound(uint32_t word, uint8_t* sp, const uint8_t* operand,
                                                        VMContext* context) {
    auto* run = static_cast<VMRun*>(context);
    const int32_t index = ElementIndexOf(run, VM_Imm16(word), Data_ReadLE32(operand));
    RefDynamicArrayOfRValue* array = index < 0 ? nullptr : ElementArrayAt(run, operand + kVMElementAccessAt);
    if (!array || index >= array->length || !array->items || !VM_CopyableAsBytes(&array->items[index]))
        return s_elementPushFallback(word, sp, operand, context);
    return ElementPush(run, array, index, sp, operand);
}

// left + a[i] stored into the local the pop names, for the index push
// whose operand is at; false when a value is no real or the local holds
// something to release.
bool ElementSumInto(VMRun* run, double left, int32_t scope, const uint8_t* at) {
    const int32_t index = ElementIndexOf(run, scope, Data_ReadLE32(at));
    RefDynamicArrayOfRValue* array = index < 0 ? nullptr : ElementArrayAt(run, at + kVMElementAccessAt);
    if (!array || index >= array->length || !array->items) return false;
    const RValue* element = &array->items[index];
    if (!VM_IsRealValue(element)) return false;
    RValue* target = VM_LocalSlot(run, int(Data_ReadLE32(at + kVMSumPopAt + 4) & kVarRefIdMask));
    if (!target || !VM_Overwritable(target)) return false;
    VM_MarkElementRead(array);
    const double sum = left + element->real;
    RValue_MakeReal(target, sum);
    return true;
}

void ElementSumContinue(VMRun* run, const uint8_t* at, int steps) {
    run->pc = int32_t(at + kVMSumEnd - run->codeBytes);
    run->next += steps;
}

__attribute__((noinline)) uint8_t* PushSlotElementSumFound(uint32_t word, uint8_t* sp, const uint8_t* operand,
                                                           VMContext* context) {
    auto* run = static_cast<VMRun*>(context);
    if (VM_IsRealKind(Load<uint32_t>(sp + 12) & kRValueKindMask) &&
        ElementSumInto(run, Load<double>(sp), VM_Imm16(word), operand)) {
        ElementSumContinue(run, operand, 4);
        return sp + 16;
    }
    return PushSlotElementFound(word, sp, operand, context);
}

// The value stored into a[i] for the index push whose operand is at, when
// it holds no reference and the element it replaces holds none either;
// false leaves everything to the general store, which also copies a shared
// array the running context does not own and makes the blocks an append
// may need (or refuses them).
bool ElementStore(VMRun* run, const RValue* from, int32_t scope, const uint8_t* at) {
    RValue value;
    std::memcpy(static_cast<void*>(&value), static_cast<const void*>(from), 16);
    if (!VM_Overwritable(&value) || VM_ValueKind(&value) == uint32_t(RValueKind::Unset)) return false;
    const int32_t index = ElementIndexOf(run, scope, Data_ReadLE32(at));
    RefDynamicArrayOfRValue* array = index < 0 ? nullptr : ElementArrayAt(run, at + kVMElementAccessAt);
    if (!array || array->IsImmutable() || (array->owner != ArrayOwner && array->refcount != 1)) return false;
    if (index < array->length) {
        if (!array->items || !VM_Overwritable(&array->items[index])) return false;
    } else if (!array->GrowsInPlace(int64_t(index) + 1)) {
        return false;
    }
    array->SetOwnerIfUnset();
    array->Grow(int64_t(index) + 1);
    VM_AsStored(&value);
    std::memcpy(static_cast<void*>(&array->items[index]), static_cast<const void*>(&value), 16);
    return true;
}

// push.v slot, conv.v.i, pop.v.v local.a[], the value below.
__attribute__((noinline)) uint8_t* PopSlotElementFound(uint32_t word, uint8_t* sp, const uint8_t* operand,
                                                       VMContext* context) {
    auto* run = static_cast<VMRun*>(context);
    RValue value;
    std::memcpy(static_cast<void*>(&value), sp, 16);
    if (!ElementStore(run, &value, VM_Imm16(word), operand)) return s_elementPushFallback(word, sp, operand, context);
    ElementContinue(run, operand);
    return sp + 16;
}

const RValue* ElementValueSlot(VMRun* run, uint32_t word, const uint8_t* operand) {
    return VM_SlotOf(run, VM_Imm16(word), Data_ReadLE32(operand));
}

void SlotStoreContinue(VMRun* run, const uint8_t* at) {
    run->pc = int32_t(at + kVMElementEnd - run->codeBytes);
    run->next += kVMElementSteps;
}

__attribute__((noinline)) uint8_t* StoreSlotToElementFound(uint32_t word, uint8_t* sp, const uint8_t* operand,
                                                           VMContext* context) {
    auto* run = static_cast<VMRun*>(context);
    const RValue* slot = ElementValueSlot(run, word, operand);
    const uint8_t* at = operand + kVMSlotPrefix;
    if (!slot || !ElementStore(run, slot, VM_Imm16(Data_ReadLE32(at - 4)), at))
        return s_elementPushFallback(word, sp, operand, context);
    SlotStoreContinue(run, at);
    return sp;
}

__attribute__((noinline)) uint8_t* SumSlotElementFound(uint32_t word, uint8_t* sp, const uint8_t* operand,
                                                       VMContext* context) {
    auto* run = static_cast<VMRun*>(context);
    const RValue* slot = ElementValueSlot(run, word, operand);
    const uint8_t* at = operand + kVMSlotPrefix;
    if (!slot || !VM_IsRealValue(slot) ||
        !ElementSumInto(run, slot->real, VM_Imm16(Data_ReadLE32(at - 4)), at))
        return s_elementPushFallback(word, sp, operand, context);
    ElementSumContinue(run, at, 5);
    return sp;
}

// --- The handlers: the cached way first -----------------------------------------

// push.v slot, conv.v.i, push.v local.a[]
uint8_t* PushSlotElement(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context) {
    auto* run = static_cast<VMRun*>(context);
    if (RValue* const* slots = VM_TrustedSlots(run)) {
        if (const RValue* indexSlot = VM_CachedSlot(VM_SlotsOf(run, slots), VM_Imm16(word), Data_ReadLE32(operand))) {
            const int32_t index = VM_ElementIndexIn(indexSlot);
            RefDynamicArrayOfRValue* array = VM_CachedArrayAt(slots, operand + kVMElementAccessAt);
            const RValue* element = VM_CachedElement(array, index);
            if (element && VM_CopyableAsBytes(element)) return ElementPush(run, array, index, sp, operand);
        }
    }
    return PushSlotElementFound(word, sp, operand, context);
}

// The same, then add.v.v and pop.v.v into a local: s = s + a[i] with the
// sum of two reals stored straight into a local holding nothing to release.
// Other values stop after the element's push.
uint8_t* PushSlotElementSum(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context) {
    auto* run = static_cast<VMRun*>(context);
    RValue* const* slots = VM_TrustedSlots(run);
    if (slots && VM_IsRealKind(Load<uint32_t>(sp + 12) & kRValueKindMask) &&
        VM_CachedSumAt(VM_SlotsOf(run, slots), Load<double>(sp), VM_Imm16(word), operand)) {
        ElementSumContinue(run, operand, 4);
        return sp + 16;
    }
    return PushSlotElementSumFound(word, sp, operand, context);
}

// push.v slot, conv.v.i, pop.v.v local.a[], the value below.
uint8_t* PopSlotElement(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context) {
    auto* run = static_cast<VMRun*>(context);
    RValue* const* slots = VM_TrustedSlots(run);
    if (slots && VM_CachedStoreAt(VM_SlotsOf(run, slots), sp, VM_Imm16(word), operand)) {
        ElementContinue(run, operand);
        return sp + 16;
    }
    return PopSlotElementFound(word, sp, operand, context);
}

// a[i] = x and s = s + a[i] whole, x and s a local or an argument.
uint8_t* StoreSlotToElement(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context) {
    auto* run = static_cast<VMRun*>(context);
    RValue* const* slots = VM_TrustedSlots(run);
    if (slots && VM_SlotStoreCommon(VM_SlotsOf(run, slots), word, operand)) {
        SlotStoreContinue(run, operand + kVMSlotPrefix);
        return sp;
    }
    return StoreSlotToElementFound(word, sp, operand, context);
}

uint8_t* SumSlotElement(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context) {
    auto* run = static_cast<VMRun*>(context);
    RValue* const* slots = VM_TrustedSlots(run);
    if (slots && VM_SlotSumCommon(VM_SlotsOf(run, slots), word, operand)) {
        ElementSumContinue(run, operand + kVMSlotPrefix, kVMSlotSumSteps - 1);
        return sp;
    }
    return SumSlotElementFound(word, sp, operand, context);
}

// An element instruction of a local's array indexed from the stack.
bool IsLocalElement(uint32_t word, uint32_t ref, uint32_t op) {
    if (VM_Opcode(word) != op || VM_Type1(word) != kVMVar || !(word & kVMOperandBit) ||
        VM_Imm16(word) != kScopeLocal)
        return false;
    if (op == kOpPop && VM_Type2(word) != kVMVar) return false;
    return (ref & kElementRefBits) ==
           kVarRefImmediateInstance;
}

enum class ElementForm { None, Push, Sum, Store, SlotStore, SlotSum };

// The form of the sequence at a push.v of a slot; one push of a slot may
// come first (prefixed) when slotFirst.
ElementForm ChooseElementForm(uint32_t word, const uint8_t* operand, const uint8_t* end, bool slotFirst) {
    if (!end || operand + kVMElementEnd > end || VM_InstructionLength(word) != 8) return ElementForm::None;
    const uint32_t second = Data_ReadLE32(operand + 4);
    if (VM_Opcode(second) == kOpPush && VM_Type1(second) == kVMVar && (second & kVMOperandBit) &&
        (VM_Imm16(second) == kScopeLocal || VM_Imm16(second) == kScopeArgument) &&
        (Data_ReadLE32(operand + 8) & kElementRefBits) == (kVarRefImmediateInstance | kVarRefNoIndex)) {
        if (!slotFirst) return ElementForm::None;
        const ElementForm after = ChooseElementForm(second, operand + kVMSlotPrefix, end, false);
        if (after == ElementForm::Store) return ElementForm::SlotStore;
        if (after == ElementForm::Sum) return ElementForm::SlotSum;
        return ElementForm::None;
    }
    const uint32_t conv = Data_ReadLE32(operand + kVMElementConvAt);
    if (VM_Opcode(conv) != kOpConv || VM_Mode(conv) != 0 || VM_TypeByte(conv) != 0x25 ||
        VM_InstructionLength(conv) != 4)
        return ElementForm::None;
    const uint32_t access = Data_ReadLE32(operand + kVMElementAccessAt);
    const uint32_t ref = Data_ReadLE32(operand + kVMElementAccessAt + 4);
    if (VM_InstructionLength(access) != 8) return ElementForm::None;
    if (IsLocalElement(access, ref, kOpPop)) return ElementForm::Store;
    if (!IsLocalElement(access, ref, kOpPush)) return ElementForm::None;
    if (operand + kVMSumEnd <= end) {
        const uint32_t add = Data_ReadLE32(operand + kVMSumAddAt);
        const uint32_t pop = Data_ReadLE32(operand + kVMSumPopAt);
        const uint32_t popRef = Data_ReadLE32(operand + kVMSumPopAt + 4);
        if (VM_Opcode(add) == kOpAdd && VM_TypeByte(add) == 0x55 && VM_Mode(add) == 0 &&
            VM_Opcode(pop) == kOpPop && VM_Type1(pop) == kVMVar && VM_Type2(pop) == kVMVar &&
            VM_Imm16(pop) == kScopeLocal && (pop & kVMOperandBit) &&
            (popRef & kElementRefBits) == (kVarRefImmediateInstance | kVarRefNoIndex))
            return ElementForm::Sum;
    }
    return ElementForm::Push;
}

} // namespace

VMHandler VM_ChooseElementHandler(const VMHandlerTable& table, uint32_t word, const uint8_t* operand,
                                  const uint8_t* end) {
    switch (ChooseElementForm(word, operand, end, true)) {
    case ElementForm::Push: return table.pushSlotElementFast;
    case ElementForm::Sum: return table.pushSlotElementSumFast;
    case ElementForm::Store: return table.popSlotElementFast;
    case ElementForm::SlotStore: return table.storeSlotElementFast;
    case ElementForm::SlotSum: return table.sumSlotElementFast;
    case ElementForm::None: break;
    }
    return nullptr;
}

void VM_FillElementHandlers(VMHandlerTable* table) {
    s_elementPushFallback = table->pushSlotFast ? table->pushSlotFast : table->dispatch[kOpPush];
    table->pushSlotElementFast = PushSlotElement;
    table->pushSlotElementSumFast = PushSlotElementSum;
    table->storeSlotElementFast = StoreSlotToElement;
    table->sumSlotElementFast = SumSlotElement;
    table->popSlotElementFast = PopSlotElement;
}
