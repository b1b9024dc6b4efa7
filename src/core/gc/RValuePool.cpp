// The value slots of variable maps: 16-byte blocks from a bucket of their own
// plus a list of released slots, which is used first. Main thread only; the
// collector thread hands its slots back through a chain of its own.
#include "core/gc/GarbageCollector.h"
#include "core/memory/MemoryManager.h"
#include "core/memory/Quarantine.h"
#include "core/value/RValue.h"

namespace {

CBucket<16, 1048576, false>& Pool() {
    static CBucket<16, 1048576, false> pool;
    return pool;
}

RValuePoolChain g_released;
// Slots held back before they join the released list (checked builds).
MemoryQuarantineQueue g_heldSlots;

// Free slots are linked through their payload.
RValue*& NextOf(RValue* slot) {
    return *reinterpret_cast<RValue**>(&slot->ptr);
}

void PushFront(RValuePoolChain& chain, RValue* slot) {
    NextOf(slot) = chain.head;
    if (!chain.head) chain.tail = slot;
    chain.head = slot;
}

// Holds a released slot back; the oldest joins the released list once more
// than the bound is held, open again.
void HoldBackSlot(RValue* slot) {
    MemoryQuarantine_CheckOpen(slot); // a slot released twice is reported here
    g_heldSlots.Push(slot, sizeof(RValue));
    while (void* oldest = g_heldSlots.TakeOverflow(sizeof(RValue))) {
        MemoryQuarantine_Unpoison(oldest, sizeof(RValue));
        PushFront(g_released, static_cast<RValue*>(oldest));
    }
}

} // namespace

RValue* RValuePool_Alloc() {
    if (RValue* slot = g_released.head) {
        g_released.head = NextOf(slot);
        if (!g_released.head) g_released.tail = nullptr;
        return slot;
    }
    return static_cast<RValue*>(Pool().AllocBlock());
}

void RValuePool_Free(RValue* slot) {
    if (!slot) return;
    if (MemoryQuarantine_On())
        HoldBackSlot(slot);
    else
        PushFront(g_released, slot);
}

void RValuePool_Free(RValue* slot, RValuePoolChain* list) {
    if (!list)
        RValuePool_Free(slot);
    else if (slot)
        PushFront(*list, slot);
}

// Links a whole chain in front of the released-slot list.
void RValuePool_ReleaseChain(RValuePoolChain* chain) {
    if (!chain || !chain->head) return;
    if (MemoryQuarantine_On()) {
        for (RValue* slot = chain->head; slot;) {
            RValue* next = slot == chain->tail ? nullptr : NextOf(slot);
            HoldBackSlot(slot);
            slot = next;
        }
        chain->head = chain->tail = nullptr;
        return;
    }
    NextOf(chain->tail) = g_released.head;
    if (!g_released.head) g_released.tail = chain->tail;
    g_released.head = chain->head;
    chain->head = chain->tail = nullptr;
}

uint64_t RValuePool_FreeBytes() {
    return static_cast<uint64_t>(Pool().freeCount) * 16u;
}

uint64_t RValuePool_BlockBytes() {
    return static_cast<uint64_t>(Pool().usedCount + Pool().freeCount) * 16u;
}
