// The value slots of variable maps: 16-byte blocks from a bucket of their own
// plus a list of released slots, which is used first. Main thread only; the
// collector thread hands its slots back through a chain of its own.
#include "core/GarbageCollector.h"
#include "core/MemoryManager.h"
#include "core/RValue.h"

namespace {

CBucket<16, 1048576, false>& Pool() {
    static CBucket<16, 1048576, false> pool;
    return pool;
}

RValuePoolChain g_released;

// Free slots are linked through their payload.
RValue*& NextOf(RValue* slot) {
    return *reinterpret_cast<RValue**>(&slot->ptr);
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
    NextOf(slot) = g_released.head;
    if (!g_released.head) g_released.tail = slot;
    g_released.head = slot;
}

void RValuePool_Free(RValue* slot, RValuePoolChain* list) {
    if (!slot) return;
    if (!list) {
        RValuePool_Free(slot);
        return;
    }
    NextOf(slot) = list->head;
    if (!list->head) list->tail = slot;
    list->head = slot;
}

// Links a whole chain in front of the released-slot list.
void RValuePool_ReleaseChain(RValuePoolChain* chain) {
    if (!chain || !chain->head) return;
    NextOf(chain->tail) = g_released.head;
    if (!g_released.head) g_released.tail = chain->tail;
    g_released.head = chain->head;
    chain->head = chain->tail = nullptr;
}

uint64_t RValuePool_FreeBytes() {
    return static_cast<uint64_t>(Pool().freeCount) * 16u;
}
