/*
 * Hands out slots in a growable pointer array, where a null entry marks a free slot. Add pops the
 * stack of freed indices first and scans the array only when the stack yields nothing usable;
 * Release and Grow refill that stack. The stack is only a shortcut, so a lost or stale entry does
 * no harm.
 */
#include "core/gc/GCObjectTable.h"

#include "core/memory/MemoryManager.h"

GCObjectTable g_GCObjectTable;

bool GCObjectTable::Grow(int newCapacity) {
    if (newCapacity < kMinimumCapacity) newCapacity = kMinimumCapacity;
    auto* grown = static_cast<KXObjectBase**>(
        MemoryManager::ReAlloc(objects, sizeof(KXObjectBase*) * size_t(newCapacity), __FILE__, __LINE__));
    if (!grown) return false;
    // Add takes null as free, so the new tail must be cleared.
    for (int i = capacity; i < newCapacity; ++i)
        grown[i] = nullptr;
    objects = grown;
    const int oldCapacity = capacity;
    capacity = newCapacity;
    // Highest first, so the lowest new index is on top.
    for (int i = newCapacity - 1; i >= oldCapacity; --i)
        if (!PushFree(i)) break;
    return true;
}

bool GCObjectTable::PushFree(int index) {
    if (freeCount == freeCapacity) {
        int grown = freeCapacity < 64 ? 64 : freeCapacity * 2;
        auto* block = static_cast<int*>(
            MemoryManager::ReAlloc(freeStack, sizeof(int) * size_t(grown), __FILE__, __LINE__));
        if (!block) return false; // the index is still found by the scans
        freeStack = block;
        freeCapacity = grown;
    }
    freeStack[freeCount++] = index;
    return true;
}

int GCObjectTable::Add(KXObjectBase* object, int low, int high) {
    const int g = high - low;
    // More than g free slots means at least one lies outside the range, so the scans cannot miss.
    // A full table of 1024 with an empty range grows to 1536.
    if (liveCount >= capacity - g && !Grow((g + capacity) * 3 / 2)) return -1;
    const auto outside = [&](int i) { return i < low || i >= high; };

    int found = -1;
    while (freeCount > 0) {
        int i = freeStack[--freeCount];
        // Unusable indices are dropped, not pushed back; the scans can still find them later.
        if (i >= 0 && i < capacity && outside(i) && !objects[i]) {
            found = i;
            break;
        }
    }
    if (found < 0) {
        // Below the sweep range from the hint; then from above it upwards,
        // wrapping to the start; then the part between the range and the hint.
        const int end1 = capacity < low ? capacity : low;
        for (int i = hint; i < end1 && found < 0; ++i)
            if (!objects[i]) found = i;
        if (found < 0) {
            const int s = hint > high ? hint : high;
            // With capacity 1024, range 100 to 200 and hint 300, count is 824: slots 300 to 1023,
            // then 0 to 99.
            const int count = capacity - s + high - g;
            for (int k = 0, i = s; k < count && found < 0; ++k, ++i) {
                if (i >= capacity) i = 0;
                if (!objects[i]) found = i;
            }
        }
        if (found < 0) {
            const int end3 = capacity < hint ? capacity : hint;
            for (int i = high; i < end3 && found < 0; ++i)
                if (!objects[i]) found = i;
        }
        if (found < 0) return -1;
    }
    objects[found] = object;
    ++liveCount;
    ++addedTotal;
    hint = found;
    return found;
}

void GCObjectTable::Release(int index) {
    // A repeated release stops here, keeping liveCount right.
    if (index < 0 || index >= capacity || !objects[index]) return;
    objects[index] = nullptr;
    --liveCount;
    PushFree(index);
    if (index < hint) hint = index;
}

void GCObjectTable::Destroy() {
    MemoryManager::Free(objects);
    MemoryManager::Free(freeStack);
    objects = nullptr;
    freeStack = nullptr;
    // addedTotal keeps running; a later Add starts again from capacity zero.
    capacity = liveCount = hint = freeCount = freeCapacity = 0;
}
