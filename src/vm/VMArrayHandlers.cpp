// Fused handlers for an element of a local array indexed by a local or an
// argument: "push.v slot, conv.v.i, push.v local.a[]" and the same ending in
// "pop.v.v local.a[]". A loop over an array runs one handler where it ran
// three. Each takes only the case where nothing but the element changes (a
// real index within the array, a plain value, no copy to make); anything else
// runs the push's own handler and leaves the rest to the loop, so errors,
// copy-on-write and growth are the general handlers' own.
#include "vm/VMFormat.h"
#include "vm/VMHandlers.h"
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

// The layout the choice checked: push.v slot (8 bytes), conv.v.i (4), then
// the element's push.v or pop.v.v (8).
constexpr int kElementConvAt = 4;    // from the first operand
constexpr int kElementAccessAt = 8;  // the element instruction's word
constexpr int kElementEnd = 16;      // past the element instruction
constexpr int kElementSteps = 3;

// The index the slot gives conv.v.i when it holds a real (or a bool) that
// truncates to a non-negative int; -1 otherwise, for the general handlers.
inline __attribute__((always_inline)) int32_t ElementIndexOf(VMRun* run, int32_t scope, uint32_t ref) {
    const RValue* slot = VM_SlotOf(run, scope, ref);
    if (!slot || !VM_IsRealValue(slot)) return -1;
    const double x = slot->real;
    // Negative ones, NaN and those past the int range take the general path.
    if (!(x >= 0.0 && x < 2147483648.0)) return -1;
    return int32_t(x);
}

// The array a local holds as the element instruction at `at` names it.
inline __attribute__((always_inline)) RefDynamicArrayOfRValue* ElementArrayAt(VMRun* run, const uint8_t* at) {
    const RValue* slot = VM_LocalSlot(run, int(Data_ReadLE32(at + 4) & kVarRefIdMask));
    if (!slot || VM_ValueKind(slot) != uint32_t(RValueKind::Array)) return nullptr;
    return slot->array;
}

void ElementContinue(VMRun* run, const uint8_t* operand) {
    run->pc = int32_t(operand + kElementEnd - run->codeBytes);
    run->next += kElementSteps - 1;
}

// The element pushed, as the general push leaves it.
uint8_t* ElementPush(VMRun* run, RefDynamicArrayOfRValue* array, int32_t index, uint8_t* sp,
                     const uint8_t* operand) {
    array->SetOwnerIfUnset();
    Variable_ElementResultArray = nullptr;
    sp -= 16;
    VM_CopyValueTo(sp, &array->items[index]);
    ElementContinue(run, operand);
    return sp;
}

// push.v slot, conv.v.i, push.v local.a[]
uint8_t* PushSlotElement(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context) {
    auto* run = static_cast<VMRun*>(context);
    const int32_t index = ElementIndexOf(run, VM_Imm16(word), Data_ReadLE32(operand));
    RefDynamicArrayOfRValue* array = index < 0 ? nullptr : ElementArrayAt(run, operand + kElementAccessAt);
    if (!array || index >= array->length || !array->items || !VM_CopyableAsBytes(&array->items[index]))
        return s_elementPushFallback(word, sp, operand, context);
    return ElementPush(run, array, index, sp, operand);
}

// What follows the element's push in s = s + a[i]: add.v.v, pop.v.v local.
constexpr int kSumAddAt = kElementEnd;
constexpr int kSumPopAt = kElementEnd + 4;
constexpr int kSumEnd = kElementEnd + 12;

// left + a[i] stored into the local the pop names, for the index push
// whose operand is at; false when a value is no real or the local holds
// something to release.
bool ElementSumInto(VMRun* run, double left, int32_t scope, const uint8_t* at) {
    const int32_t index = ElementIndexOf(run, scope, Data_ReadLE32(at));
    RefDynamicArrayOfRValue* array = index < 0 ? nullptr : ElementArrayAt(run, at + kElementAccessAt);
    if (!array || index >= array->length || !array->items) return false;
    const RValue* element = &array->items[index];
    if (!VM_IsRealValue(element)) return false;
    RValue* target = VM_LocalSlot(run, int(Data_ReadLE32(at + kSumPopAt + 4) & kVarRefIdMask));
    if (!target || !VM_Overwritable(target)) return false;
    array->SetOwnerIfUnset();
    Variable_ElementResultArray = nullptr;
    const double sum = left + element->real;
    RValue_MakeReal(target, sum);
    return true;
}

// The same, then add.v.v and pop.v.v into a local: s = s + a[i] with the
// sum of two reals stored straight into a local holding nothing to release.
// Other values stop after the element's push.
uint8_t* PushSlotElementSum(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context) {
    auto* run = static_cast<VMRun*>(context);
    if (VM_IsRealKind(Load<uint32_t>(sp + 12) & kRValueKindMask) &&
        ElementSumInto(run, Load<double>(sp), VM_Imm16(word), operand)) {
        run->pc = int32_t(operand + kSumEnd - run->codeBytes);
        run->next += 4;
        return sp + 16;
    }
    return PushSlotElement(word, sp, operand, context);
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
    RefDynamicArrayOfRValue* array = index < 0 ? nullptr : ElementArrayAt(run, at + kElementAccessAt);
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
uint8_t* PopSlotElement(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context) {
    auto* run = static_cast<VMRun*>(context);
    RValue value;
    std::memcpy(static_cast<void*>(&value), sp, 16);
    if (!ElementStore(run, &value, VM_Imm16(word), operand)) return s_elementPushFallback(word, sp, operand, context);
    ElementContinue(run, operand);
    return sp + 16;
}

// The forms above with the push of a slot before them, the value stored or
// the left operand of the sum: a[i] = x and s = s + a[i] whole.
constexpr int kSlotPrefix = 8; // the second push's operand, from the first's
const RValue* ElementValueSlot(VMRun* run, uint32_t word, const uint8_t* operand) {
    return VM_SlotOf(run, VM_Imm16(word), Data_ReadLE32(operand));
}

uint8_t* StoreSlotToElement(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context) {
    auto* run = static_cast<VMRun*>(context);
    const RValue* slot = ElementValueSlot(run, word, operand);
    const uint8_t* at = operand + kSlotPrefix;
    if (!slot || !ElementStore(run, slot, VM_Imm16(Data_ReadLE32(at - 4)), at))
        return s_elementPushFallback(word, sp, operand, context);
    run->pc = int32_t(at + kElementEnd - run->codeBytes);
    run->next += kElementSteps;
    return sp;
}

uint8_t* SumSlotElement(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context) {
    auto* run = static_cast<VMRun*>(context);
    const RValue* slot = ElementValueSlot(run, word, operand);
    const uint8_t* at = operand + kSlotPrefix;
    if (!slot || !VM_IsRealValue(slot) ||
        !ElementSumInto(run, slot->real, VM_Imm16(Data_ReadLE32(at - 4)), at))
        return s_elementPushFallback(word, sp, operand, context);
    run->pc = int32_t(at + kSumEnd - run->codeBytes);
    run->next += 5;
    return sp;
}

// An element instruction of a local's array indexed from the stack.
bool IsLocalElement(uint32_t word, uint32_t ref, uint32_t op) {
    if (VM_Opcode(word) != op || VM_Type1(word) != kVMVar || !(word & kVMOperandBit) || VM_Imm16(word) != -7)
        return false;
    if (op == kOpPop && VM_Type2(word) != kVMVar) return false;
    return (ref & kElementRefBits) ==
           kVarRefImmediateInstance;
}

enum class ElementForm { None, Push, Sum, Store, SlotStore, SlotSum };

// The form of the sequence at a push.v of a slot; one push of a slot may
// come first (prefixed) when slotFirst.
ElementForm ChooseElementForm(uint32_t word, const uint8_t* operand, const uint8_t* end, bool slotFirst) {
    if (!end || operand + kElementEnd > end || VM_InstructionLength(word) != 8) return ElementForm::None;
    const uint32_t second = Data_ReadLE32(operand + 4);
    if (VM_Opcode(second) == kOpPush && VM_Type1(second) == kVMVar && (second & kVMOperandBit) &&
        (VM_Imm16(second) == -7 || VM_Imm16(second) == -13) &&
        (Data_ReadLE32(operand + 8) & kElementRefBits) == (kVarRefImmediateInstance | kVarRefNoIndex)) {
        if (!slotFirst) return ElementForm::None;
        const ElementForm after = ChooseElementForm(second, operand + kSlotPrefix, end, false);
        if (after == ElementForm::Store) return ElementForm::SlotStore;
        if (after == ElementForm::Sum) return ElementForm::SlotSum;
        return ElementForm::None;
    }
    const uint32_t conv = Data_ReadLE32(operand + kElementConvAt);
    if (VM_Opcode(conv) != kOpConv || VM_Mode(conv) != 0 || VM_TypeByte(conv) != 0x25 ||
        VM_InstructionLength(conv) != 4)
        return ElementForm::None;
    const uint32_t access = Data_ReadLE32(operand + kElementAccessAt);
    const uint32_t ref = Data_ReadLE32(operand + kElementAccessAt + 4);
    if (VM_InstructionLength(access) != 8) return ElementForm::None;
    if (IsLocalElement(access, ref, kOpPop)) return ElementForm::Store;
    if (!IsLocalElement(access, ref, kOpPush)) return ElementForm::None;
    if (operand + kSumEnd <= end) {
        const uint32_t add = Data_ReadLE32(operand + kSumAddAt);
        const uint32_t pop = Data_ReadLE32(operand + kSumPopAt);
        const uint32_t popRef = Data_ReadLE32(operand + kSumPopAt + 4);
        if (VM_Opcode(add) == kOpAdd && VM_TypeByte(add) == 0x55 && VM_Mode(add) == 0 && VM_Opcode(pop) == kOpPop &&
            VM_Type1(pop) == kVMVar && VM_Type2(pop) == kVMVar && VM_Imm16(pop) == -7 && (pop & kVMOperandBit) &&
            (popRef & kElementRefBits) ==
                (kVarRefImmediateInstance | kVarRefNoIndex))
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
