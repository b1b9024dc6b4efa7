#include "data/buffer/BufferTable.h"

#include "core/base/Mutex.h"
#include "core/error/RuntimeError.h"
#include "core/memory/MemoryManager.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <vector>

namespace {

using Slot = std::atomic<IBuffer*>;

Mutex* s_allocLock = nullptr;
// Readers load the capacity, then the slots: a new table is published before
// its capacity, so a capacity always fits the slots read after it.
std::atomic<Slot*> s_slots{nullptr};
std::atomic<int> s_capacity{0};
// Tables replaced by larger ones; a reader may still hold one. Never
// destroyed, so the tables stay reachable until the process ends.
std::vector<Slot*>& Retired() {
    static auto* retired = new std::vector<Slot*>;
    return *retired;
}
// Every empty slot's id as a min-heap: the lowest is taken in O(log n)
// instead of a walk over the table, which a burst of packet buffers made
// quadratic.
std::vector<int> s_free;

void FreeList_Push(int id) {
    s_free.push_back(id);
    std::push_heap(s_free.begin(), s_free.end(), std::greater<int>());
}

int FreeList_Pop() {
    std::pop_heap(s_free.begin(), s_free.end(), std::greater<int>());
    const int id = s_free.back();
    s_free.pop_back();
    return id;
}

char s_placeholderByte;
IBuffer* Placeholder() {
    return reinterpret_cast<IBuffer*>(&s_placeholderByte);
}

Mutex& AllocLock() {
    return *Mutex_CreateLazily(s_allocLock, "Buffer_Alloc");
}

bool IsBuffer(const IBuffer* buffer) {
    return buffer && buffer != Placeholder();
}

} // namespace

void Buffer_InitTable() {
    AllocLock();
}

namespace {

// The lowest free id, its slot holding occupant. Caller holds AllocLock.
int TakeSlotLocked(IBuffer* occupant) {
    const int capacity = s_capacity.load(std::memory_order_relaxed);
    Slot* slots = s_slots.load(std::memory_order_relaxed);
    if (!s_free.empty()) {
        const int id = FreeList_Pop();
        slots[id].store(occupant, std::memory_order_release);
        return id;
    }
    const int grown = capacity == 0 ? kBufferTableFirstCapacity : capacity * 2;
    Slot* table = new Slot[grown]();
    for (int i = 0; i < capacity; ++i)
        table[i].store(slots[i].load(std::memory_order_relaxed), std::memory_order_relaxed);
    table[capacity].store(occupant, std::memory_order_relaxed);
    s_slots.store(table, std::memory_order_release);
    s_capacity.store(grown, std::memory_order_release);
    if (slots) Retired().push_back(slots);
    for (int i = capacity + 1; i < grown; ++i)
        FreeList_Push(i);
    return capacity;
}

} // namespace

int Buffer_AllocIndex() {
    MutexLock lock(AllocLock());
    return TakeSlotLocked(Placeholder());
}

void Buffer_SetSlot(int id, IBuffer* buffer) {
    MutexLock lock(AllocLock());
    if (id < 0 || id >= s_capacity.load(std::memory_order_relaxed)) return;
    Slot& slot = s_slots.load(std::memory_order_relaxed)[id];
    const IBuffer* before = slot.exchange(buffer, std::memory_order_acq_rel);
    // A reservation given back empty is free again.
    if (before && !buffer) FreeList_Push(id);
}

int Buffer_Add(IBuffer* buffer) {
    // One lock for the id and the slot: a step may add hundreds of packet
    // buffers.
    if (!buffer) {
        // The id of a slot left empty, as before.
        const int id = Buffer_AllocIndex();
        Buffer_SetSlot(id, nullptr);
        return id;
    }
    MutexLock lock(AllocLock());
    return TakeSlotLocked(buffer);
}

int Buffer_Create(int size, int type, int alignment) {
    if (type < 0 || type > buffer_vbuffer) {
        Error_Report(
            "Unknown buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap, buffer_fast, "
            "buffer_vbuffer");
        return -1;
    }
    IBuffer* buffer = type == buffer_fast ? static_cast<IBuffer*>(new Buffer_Fast(size, alignment))
                                          : new Buffer_Standard(size, type, alignment);
    if (!buffer->data) {
        delete buffer;
        return -1;
    }
    return Buffer_Add(buffer);
}

int Buffer_CreateFromMemory(void* bytes, int size, bool owns, int type, int alignment) {
    IBuffer* buffer;
    if (type == buffer_fast) {
        buffer = new Buffer_Fast(size, alignment);
        if (!buffer->data) {
            delete buffer;
            if (owns) MemoryManager::Free(bytes);
            return -1;
        }
        buffer->WriteBytes(buffer_u8, bytes, size);
        if (owns) MemoryManager::Free(bytes);
    } else {
        buffer = new Buffer_Standard(bytes, size, type, alignment, owns);
    }
    buffer->usedSize = buffer->size;
    return Buffer_Add(buffer);
}

IBuffer* Buffer_Get(int id) {
    const int capacity = s_capacity.load(std::memory_order_acquire);
    if (id < 0 || id >= capacity) return nullptr;
    IBuffer* buffer = s_slots.load(std::memory_order_acquire)[id].load(std::memory_order_acquire);
    return IsBuffer(buffer) ? buffer : nullptr;
}

namespace {
// Guarded by the allocation lock; -1 when no event's buffer is held.
int s_eventHold = -1;
} // namespace

void Buffer_Delete(int id) {
    IBuffer* buffer = nullptr;
    {
        MutexLock lock(AllocLock());
        if (id < 0 || id >= s_capacity.load(std::memory_order_relaxed)) return;
        if (id == s_eventHold) s_eventHold = -1;
        Slot& slot = s_slots.load(std::memory_order_relaxed)[id];
        if (!IsBuffer(slot.load(std::memory_order_relaxed))) return;
        buffer = slot.exchange(nullptr, std::memory_order_acq_rel);
        FreeList_Push(id);
    }
    delete buffer;
}

void Buffer_HoldForEvent(int id) {
    MutexLock lock(AllocLock());
    s_eventHold = id;
}

void Buffer_ReleaseEventHold() {
    int held;
    {
        MutexLock lock(AllocLock());
        held = s_eventHold;
        s_eventHold = -1;
    }
    if (held >= 0) Buffer_Delete(held);
}

void Buffer_FreeAll() {
    std::vector<IBuffer*> buffers;
    {
        MutexLock lock(AllocLock());
        s_eventHold = -1;
        const int capacity = s_capacity.load(std::memory_order_relaxed);
        Slot* slots = s_slots.load(std::memory_order_relaxed);
        for (int i = 0; i < capacity; ++i) {
            IBuffer* buffer = slots[i].exchange(nullptr, std::memory_order_acq_rel);
            if (IsBuffer(buffer)) buffers.push_back(buffer);
        }
        s_free.clear();
        for (int i = 0; i < capacity; ++i)
            s_free.push_back(i);
        for (Slot* old : Retired())
            delete[] old;
        Retired().clear();
    }
    for (IBuffer* buffer : buffers)
        delete buffer;
}

int Buffer_CountLive() {
    const int capacity = s_capacity.load(std::memory_order_acquire);
    Slot* slots = s_slots.load(std::memory_order_acquire);
    int live = 0;
    for (int i = 0; i < capacity; ++i)
        if (slots[i].load(std::memory_order_acquire)) ++live;
    return live;
}

int Buffer_TableCapacity() {
    return s_capacity.load(std::memory_order_acquire);
}

int Buffer_WriteValue(int id, int dataType, const RValue* value) {
    IBuffer* buffer = Buffer_Get(id);
    if (!buffer) {
        Error_Report("Illegal Buffer Index %d", id);
        return -1;
    }
    return buffer->Write(dataType, value);
}

int Buffer_WriteBytesById(int id, const void* bytes, int count) {
    IBuffer* buffer = Buffer_Get(id);
    if (!buffer) {
        Error_Report("Illegal Buffer Index %d", id);
        return -1;
    }
    return buffer->WriteBytes(buffer_u8, bytes, count);
}
