#pragma once
// GCObjectTable: every registered object's slot. An object's table index is
// its slot here and its bit in the collector's mark bits. Indices inside the
// range a cycle is sweeping are never handed out, so an object made during a
// cycle cannot be taken for a dead one.

class KXObjectBase;

struct GCObjectTable {
    // Capacity never falls below this, so small games never grow the table.
    static constexpr int kMinimumCapacity = 1024;

    KXObjectBase** objects = nullptr; // index -> object or none
    int capacity = 0;
    int liveCount = 0;
    // Objects ever added: the collector paces the end of a cycle by them.
    unsigned long long addedTotal = 0;
    int hint = 0; // lowest index that may be free
    int* freeStack = nullptr;
    int freeCount = 0;
    int freeCapacity = 0;

    // Stores the object in a free slot outside the sweep range [low, high)
    // (empty range: low == high), growing the table when needed. -1 when
    // memory ran out.
    int Add(KXObjectBase* object, int low, int high);
    // Empties the slot and offers the index again.
    void Release(int index);
    // Forgets every freed index (compaction moved objects around).
    void ClearFreeStack() { freeCount = 0; }
    KXObjectBase* At(int index) const { return index >= 0 && index < capacity ? objects[index] : nullptr; }
    // Frees the arrays; the objects are not touched.
    void Destroy();

private:
    bool Grow(int newCapacity);
    bool PushFree(int index);
};

extern GCObjectTable g_GCObjectTable;
