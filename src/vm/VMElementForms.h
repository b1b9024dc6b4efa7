#pragma once
// The common case of the fused element forms, shared by their handlers and
// the loop that runs them inline: every slot from the run's cache, checked
// once, and values that are all numbers. Anything else (a slot not cached
// yet, a string, an unset element) is the handlers' slower way.

#include "vm/VMFastValues.h"

#include "core/base/DataFileView.h"
#include "core/code/VariableSlot.h"
#include "core/object/Array.h"

#include <emmintrin.h>

// The layout the choice checked: push.v slot (8 bytes), conv.v.i (4), then
// the element's push.v or pop.v.v (8).
constexpr int kVMElementConvAt = 4;    // from the first operand
constexpr int kVMElementAccessAt = 8;  // the element instruction's word
constexpr int kVMElementEnd = 16;      // past the element instruction
constexpr int kVMElementSteps = 3;

// The index a slot gives conv.v.i when it holds a real (or a bool); -1 for
// other kinds. The conversion truncates, as conv.v.i does, and gives a
// negative int for NaN and what lies outside the int range (x86's
// "indefinite" value), which the general handlers take with the negative
// indices.
inline __attribute__((always_inline)) int32_t VM_ElementIndexIn(const RValue* slot) {
    if (!VM_IsRealValue(slot)) return -1;
    return _mm_cvttsd_si32(_mm_load_sd(&slot->real));
}

// What follows the element's push in s = s + a[i]: add.v.v, pop.v.v local.
constexpr int kVMSumAddAt = kVMElementEnd;
constexpr int kVMSumPopAt = kVMElementEnd + 4;
constexpr int kVMSumEnd = kVMElementEnd + 12;

// The forms above with the push of a slot before them, the value stored or
// the left operand of the sum: a[i] = x and s = s + a[i] whole.
constexpr int kVMSlotPrefix = 8; // the second push's operand, from the first's

constexpr uint32_t VM_KindBit(RValueKind kind) {
    return 1u << uint32_t(kind);
}
// Values that hold nothing to release: stored and overwritten as bytes.
constexpr uint32_t kVMPlainKinds = VM_KindBit(RValueKind::Real) | VM_KindBit(RValueKind::Int32) |
                                 VM_KindBit(RValueKind::Int64) | VM_KindBit(RValueKind::Bool) |
                                 VM_KindBit(RValueKind::Undefined);
inline bool VM_IsPlainKind(uint32_t kind) {
    return kind < 32 && ((kVMPlainKinds >> kind) & 1) != 0;
}

// Where the fused forms find their slots: the run's cached locals and the
// frame's arguments (the prepared loop holds the frame's own).
struct VMSlots {
    RValue* const* cached;
    RValue* args;
    int argc;
};
inline VMSlots VM_SlotsOf(const VMRun* run, RValue* const* cached) {
    return {cached, run->args, run->argc};
}

// The slot of a push or pop operand naming a local (from the cache) or an
// argument; null when the cache has none for it.
inline __attribute__((always_inline)) RValue* VM_CachedSlot(const VMSlots& slots, int32_t scope, uint32_t ref) {
    const uint32_t id = ref & kVarRefIdMask;
    if (scope == kScopeArgument) return VM_ArgumentSlot(slots.args, slots.argc, int(id));
    static_assert(VMRun::kSlotCacheSize == 16, "the ids the cache holds are the low four bits");
    return (ref & kVarRefIdMask & ~15u) == 0 ? slots.cached[ref & 15u] : nullptr;
}

// The array of the local the element instruction at `at` names, from the cache.
inline __attribute__((always_inline)) RefDynamicArrayOfRValue* VM_CachedArrayAt(RValue* const* slots,
                                                                             const uint8_t* at) {
    const uint32_t ref = Data_ReadLE32(at + 4);
    const RValue* slot = (ref & kVarRefIdMask & ~15u) == 0 ? slots[ref & 15u] : nullptr;
    return slot && VM_ValueKind(slot) == uint32_t(RValueKind::Array) ? slot->array : nullptr;
}

// The element a read of index finds, or null for the general path.
inline __attribute__((always_inline)) const RValue* VM_CachedElement(RefDynamicArrayOfRValue* array,
                                                                  int32_t index) {
    // One unsigned compare takes the negative indices too (a length is never negative).
    if (!array || uint32_t(index) >= uint32_t(array->length) || !array->items) return nullptr;
    return &array->items[index];
}

// The read's side effects on the array, as the general push leaves them.
inline __attribute__((always_inline)) void VM_MarkElementRead(RefDynamicArrayOfRValue* array) {
    array->SetOwnerIfUnset();
    Variable_ElementResultArray = nullptr;
}

// left + a[index] into target: both reals, the target holding nothing to
// release; false with nothing changed otherwise.
inline __attribute__((always_inline)) bool VM_CachedSum(double left, RefDynamicArrayOfRValue* array,
                                                     int32_t index, RValue* target) {
    const RValue* element = VM_CachedElement(array, index);
    if (!element || !target || !VM_IsRealValue(element) || !VM_Overwritable(target)) return false;
    VM_MarkElementRead(array);
    RValue_MakeReal(target, left + element->real);
    return true;
}

// a[index] = the value at from, a number or undefined, into an array the
// running context may write in place, over a number or undefined or as the
// next element the block has room for; false with nothing changed
// otherwise (copies, growth by a call, errors: the general store's).
inline __attribute__((always_inline)) bool VM_CachedStore(const void* from, RefDynamicArrayOfRValue* array,
                                                       int32_t index) {
    const auto* bytes = static_cast<const uint8_t*>(from);
    uint64_t payload = Load<uint64_t>(bytes);
    uint64_t tag = Load<uint64_t>(bytes + 8);
    const uint32_t kind = uint32_t(tag >> 32) & kRValueKindMask;
    if (!VM_IsPlainKind(kind) || !array || array->IsImmutable() ||
        (array->owner != ArrayOwner && array->refcount != 1))
        return false;
    RValue* element;
    if (uint32_t(index) < uint32_t(array->length)) { // never for a negative index
        if (!array->items) return false;
        element = &array->items[index];
        if (!VM_IsPlainKind(VM_ValueKind(element))) return false;
    } else if (index != array->length || !(element = array->AppendInPlace())) { // past the end, or negative
        return false;
    }
    array->SetOwnerIfUnset();
    // As a store leaves it: no ownership flag (the low half is the flags),
    // a 32-bit integer widened.
    tag &= ~uint64_t(kRValueFlagOwnedPointer);
    if (kind == uint32_t(RValueKind::Int32)) payload = uint64_t(uint32_t(payload));
    uint8_t* to = reinterpret_cast<uint8_t*>(element);
    Store<uint64_t>(to, payload);
    Store<uint64_t>(to + 8, tag);
    return true;
}

// s = left + a[i] for the index push whose operand is at, from the cache.
inline __attribute__((always_inline)) bool VM_CachedSumAt(const VMSlots& slots, double left, int32_t scope,
                                                       const uint8_t* at) {
    const RValue* indexSlot = VM_CachedSlot(slots, scope, Data_ReadLE32(at));
    return indexSlot && VM_CachedSum(left, VM_CachedArrayAt(slots.cached, at + kVMElementAccessAt),
                                     VM_ElementIndexIn(indexSlot),
                                     VM_CachedSlot(slots, kScopeLocal, Data_ReadLE32(at + kVMSumPopAt + 4)));
}

// a[i] = the value at from for the index push whose operand is at, from the cache.
inline __attribute__((always_inline)) bool VM_CachedStoreAt(const VMSlots& slots, const void* from, int32_t scope,
                                                         const uint8_t* at) {
    const RValue* indexSlot = VM_CachedSlot(slots, scope, Data_ReadLE32(at));
    return indexSlot &&
           VM_CachedStore(from, VM_CachedArrayAt(slots.cached, at + kVMElementAccessAt), VM_ElementIndexIn(indexSlot));
}

// a[i] = x whole (push.v x, push.v i, conv.v.i, pop.v.v local.a[]), x and i
// locals or arguments, operand the first push's, slots the run's cache
// known to hold: done when its common case holds, else false with nothing
// changed.
inline __attribute__((always_inline)) bool VM_SlotStoreCommon(const VMSlots& slots, uint32_t word,
                                                              const uint8_t* operand) {
    const uint8_t* at = operand + kVMSlotPrefix;
    const RValue* from = VM_CachedSlot(slots, VM_Imm16(word), Data_ReadLE32(operand));
    return from && VM_CachedStoreAt(slots, from, VM_Imm16(Data_ReadLE32(at - 4)), at);
}

// s = s + a[i] whole (push.v s, push.v i, conv.v.i, push.v local.a[],
// add.v.v, pop.v.v local), likewise.
inline __attribute__((always_inline)) bool VM_SlotSumCommon(const VMSlots& slots, uint32_t word,
                                                            const uint8_t* operand) {
    const uint8_t* at = operand + kVMSlotPrefix;
    const RValue* left = VM_CachedSlot(slots, VM_Imm16(word), Data_ReadLE32(operand));
    return left && VM_IsRealValue(left) && VM_CachedSumAt(slots, left->real, VM_Imm16(Data_ReadLE32(at - 4)), at);
}

// Instructions each whole form stands for.
constexpr int kVMSlotStoreSteps = 4;
constexpr int kVMSlotSumSteps = 6;

// The slots of a whole form above (a[i] = x or s = s + a[i]) looked up once,
// for a loop that runs the form again and again with nothing else between:
// no handler runs there, so the cache's slots hold.
struct VMElementSlots {
    const RValue* value; // x, or the sum's left operand
    const RValue* index;
    const RValue* array; // the local holding the array
    RValue* target;      // the sum's; null for a store
};
inline bool VM_ResolveElementSlots(const VMSlots& slots, uint32_t word, const uint8_t* operand, bool sum,
                                   VMElementSlots* out) {
    const uint8_t* at = operand + kVMSlotPrefix;
    const uint32_t arrayRef = Data_ReadLE32(at + kVMElementAccessAt + 4);
    out->value = VM_CachedSlot(slots, VM_Imm16(word), Data_ReadLE32(operand));
    out->index = VM_CachedSlot(slots, VM_Imm16(Data_ReadLE32(at - 4)), Data_ReadLE32(at));
    out->array = (arrayRef & kVarRefIdMask & ~15u) == 0 ? slots.cached[arrayRef & 15u] : nullptr;
    out->target = sum ? VM_CachedSlot(slots, kScopeLocal, Data_ReadLE32(at + kVMSumPopAt + 4)) : nullptr;
    return out->value && out->index && out->array && (out->target || !sum);
}
// The form once through its resolved slots: done when its common case
// holds, else false with nothing changed.
inline __attribute__((always_inline)) bool VM_ElementFormResolved(const VMElementSlots& s) {
    if (VM_ValueKind(s.array) != uint32_t(RValueKind::Array)) return false;
    const int32_t index = VM_ElementIndexIn(s.index);
    if (!s.target) return VM_CachedStore(s.value, s.array->array, index);
    return VM_IsRealValue(s.value) && VM_CachedSum(s.value->real, s.array->array, index, s.target);
}
