#pragma once
// The run's cache of local slots, shared by the fast and fused forms: a hit
// costs a few compares, a miss finds (or makes) the slot and remembers it.

#include "vm/Interpreter.h"

#include "core/code/VariableSlot.h"
#include "core/object/KXObjectBase.h"

// Finds the slot in the locals object and refreshes the cache (out of line,
// so the hit path stays small where it is inlined).
RValue* VM_LocalSlotFind(VMRun* run, int id);

// A local's slot: the cached one while the frame's locals object and its
// variable map are as the cache saw them.
inline RValue* VM_LocalSlot(VMRun* run, int id) {
    KXObjectBase* locals = run->locals;
    if (locals && locals == run->slotOwner && unsigned(id) < unsigned(VMRun::kSlotCacheSize)) {
        const VariableMap* map = locals->variables;
        if (map == run->slotMap && map->Count() == run->slotMapCount)
            if (RValue* slot = run->slotCache[id]) return slot;
    }
    return VM_LocalSlotFind(run, id);
}

// The cached slots by id when the cache holds for the frame's locals object
// as it is now, else null: a handler that reads several locals checks once.
// Valid until something finds or makes a slot (VM_LocalSlotFind).
inline RValue* const* VM_TrustedSlots(VMRun* run) {
    KXObjectBase* locals = run->locals;
    if (!locals || locals != run->slotOwner) return nullptr;
    const VariableMap* map = locals->variables;
    return map == run->slotMap && map->Count() == run->slotMapCount ? run->slotCache : nullptr;
}
