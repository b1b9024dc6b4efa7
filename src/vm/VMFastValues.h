#pragma once
// What the fast and the fused forms ask of a value before they take it as
// bytes, and the slot of a local or argument operand they read.

#include "vm/VMHandlers.h"
#include "vm/VMSlotCache.h"

#include "core/value/RValue.h"
#include "core/value/RefCountedString.h"

#include <cstddef>

// The checks every fast form makes: always inline, as the prepared loop is
// too large for the compiler to inline them by its own measure.
[[gnu::always_inline]] inline uint32_t VM_ValueKind(const RValue* v) {
    return v->kind & kRValueKindMask;
}

[[gnu::always_inline]] inline bool VM_IsRealKind(uint32_t kind) {
    return kind == uint32_t(RValueKind::Real) || kind == uint32_t(RValueKind::Bool);
}

[[gnu::always_inline]] inline bool VM_IsRealValue(const RValue* v) {
    return VM_IsRealKind(VM_ValueKind(v));
}

// A slot a store may overwrite as bytes: it holds nothing to release, no
// array and no property.
[[gnu::always_inline]] inline bool VM_Overwritable(const RValue* slot) {
    // The numbers and undefined by bit; unset lies past them.
    constexpr uint32_t kKinds = 1u << uint32_t(RValueKind::Real) | 1u << uint32_t(RValueKind::Int32) |
                                1u << uint32_t(RValueKind::Int64) | 1u << uint32_t(RValueKind::Bool) |
                                1u << uint32_t(RValueKind::Undefined);
    static_assert(RValueKind_IsNumber(RValueKind::Real) && RValueKind_IsNumber(RValueKind::Int32) &&
                      RValueKind_IsNumber(RValueKind::Int64) && RValueKind_IsNumber(RValueKind::Bool) &&
                      uint32_t(RValueKind::Unset) >= 32,
                  "the kinds a store may overwrite");
    const uint32_t k = VM_ValueKind(slot);
    return k < 32 ? ((kKinds >> k) & 1) != 0 : k == uint32_t(RValueKind::Unset);
}

// A value whose copy is its bytes (a string adds a holder).
inline bool VM_CopyableAsBytes(const RValue* v) {
    const RValueKind k = RValueKind(VM_ValueKind(v));
    return RValueKind_IsNumber(k) || k == RValueKind::Undefined || k == RValueKind::String;
}

// A value as a store leaves it in its slot: no ownership flag, a 32-bit
// integer widened.
inline void VM_AsStored(RValue* value) {
    value->flags &= ~kRValueFlagOwnedPointer;
    if (VM_ValueKind(value) == uint32_t(RValueKind::Int32)) value->i64 = int64_t(uint64_t(uint32_t(value->i32)));
}

static_assert(offsetof(RValue, flags) == 8 && offsetof(RValue, kind) == 12, "a value's tag word: flags, then kind");

// The value as a read of the slot leaves it (RValue::CopyFrom into a
// cleared value), read and written as two 8-byte words: a read wider than
// the stores before it waits for them to reach the cache.
[[gnu::always_inline]] inline void VM_CopyValueTo(uint8_t* at, const RValue* slot) {
    const uint8_t* from = reinterpret_cast<const uint8_t*>(slot);
    uint64_t payload = Load<uint64_t>(from);
    uint64_t tag = Load<uint64_t>(from + 8);
    const uint32_t kind = uint32_t(tag >> 32) & kRValueKindMask;
    tag &= ~uint64_t(kRValueFlagOwnedPointer); // the flags are the low half
    if (kind == uint32_t(RValueKind::Int32)) payload = uint64_t(uint32_t(payload));
    if (kind == uint32_t(RValueKind::String) && payload) slot->str->AddRef();
    Store<uint64_t>(at, payload);
    Store<uint64_t>(at + 8, tag);
}

// The slot of a push.v or pop.v.v operand naming a local (-7) or an
// argument (-13), or none.
// Argument id of a frame's argc arguments (scope -13), or none.
inline RValue* VM_ArgumentSlot(RValue* args, int argc, int id) {
    return (id >> 8) == 0 && id < argc ? &args[id] : nullptr;
}

inline RValue* VM_SlotOf(VMRun* run, int32_t code, uint32_t ref) {
    const int id = int(ref & kVarRefIdMask);
    if (code == kScopeArgument) return VM_ArgumentSlot(run->args, run->argc, id);
    return VM_LocalSlot(run, id);
}
