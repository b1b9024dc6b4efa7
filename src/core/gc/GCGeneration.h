#pragma once
// GCGeneration: one of the collector's five generations (0 youngest to 4).
// Its remembered set holds the objects that count as roots when the
// generations up to this one are collected: young objects stored into older
// ones, and older containers that reference younger generations. It also
// keeps the index range of its objects and the statistics the collection
// policy reads.

#include "core/base/OpenHashMap.h"
#include "core/gc/GarbageCollector.h"

#include <cstdint>

using GCObjectSet = OpenHashMap<KXObjectBase*, KXObjectBase*>;

constexpr int kGCRangeEmptyLowest = 0x7FFFFFFF;
constexpr float kGCFreeRatioUnknown = 4096.0f;

struct GCGeneration {
    static constexpr int kRememberedCapacity = 16;

    GCObjectSet remembered;
    KXObjectBase** roots = nullptr; // extra roots of a collection ending here
    int rootCount = 0;
    int rootCapacity = 0;
    int number = 0;
    int lowest = kGCRangeEmptyLowest;
    int highest = -1;
    int lastCollection = -1;
    int markedAtReference = 0;
    int freedAtReference = 0;
    int markedLast = 0;
    int freedLast = 0;
    float freeRatio = kGCFreeRatioUnknown;
    int previousAge = 0;
    int age = 0;
    int referenceGeneration = 0;
    int64_t time = 0; // microseconds of the last collection ending here
    int reserved[3] = {};

    // While a cycle walks this set in slices (queueing its members as roots,
    // or moving them up a generation), the set keeps its layout: objects
    // added meanwhile wait in a list (their bit set), and removed members
    // stay as entries with no value until Thaw.
    bool frozen = false;
    // Walked to move its members up: the set's members then are those added
    // meanwhile only, and Thaw drops the walked table.
    bool moving = false;
    KXObjectBase** pendingAdds = nullptr;
    int pendingAddCount = 0;
    int pendingAddCapacity = 0;
    KXObjectBase** pendingErases = nullptr; // keys only: never read through
    int pendingEraseCount = 0;
    int pendingEraseCapacity = 0;

    void AddObject(KXObjectBase* object);
    void RemoveObject(KXObjectBase* object);
    void Freeze(bool forMove) {
        frozen = true;
        moving = forMove;
    }
    // Applies what waited: the removals first, then the additions.
    void Thaw();
    // Empties the set, clearing its members' bits.
    void ClearRemembered();
    bool Remembers(KXObjectBase* object) const { return remembered.Contains(object); }
    void ExtendSlotRange(int index) {
        if (index < lowest) lowest = index;
        if (index > highest) highest = index;
    }
    void ClearSlotRange() {
        lowest = kGCRangeEmptyLowest;
        highest = -1;
    }
    // Accepts only objects of this generation unless forced.
    void AddRoot(KXObjectBase* object, bool forced);
    // Remembered set emptied (capacity kept), roots, range and statistics reset.
    void Reset();
};

extern GCGeneration g_GCGenerations[kGCGenerationCount];
