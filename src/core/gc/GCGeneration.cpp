#include "core/gc/GCGeneration.h"

#include "core/gc/GCState.h"

GCGeneration g_GCGenerations[kGCGenerationCount];

void GCGeneration::AddObject(KXObjectBase* object) {
    if (remembered.Capacity() == 0) remembered.InitObjectSet(kRememberedCapacity);
    if (remembered.Insert(object, object)) object->rememberedIn |= uint8_t(1u << number);
}

void GCGeneration::RemoveObject(KXObjectBase* object) {
    // Most dead objects are in no remembered set: no lookup for them.
    const uint8_t bit = uint8_t(1u << number);
    if (!(object->rememberedIn & bit)) return;
    remembered.Erase(object);
    object->rememberedIn &= uint8_t(~bit);
}

void GCGeneration::ClearRemembered() {
    const uint8_t bit = uint8_t(1u << number);
    int cursor = 0;
    while (auto* entry = remembered.NextEntry(&cursor))
        entry->key->rememberedIn &= uint8_t(~bit);
    if (remembered.Capacity() > 0) remembered.Clear();
}

void GCGeneration::AddRoot(KXObjectBase* object, bool forced) {
    if (!object || (!forced && object->generation != number)) return;
    if (!GC_GrowBlock(roots, rootCapacity, rootCount + 1)) return;
    roots[rootCount++] = object;
}

void GCGeneration::Reset() {
    ClearRemembered();
    const int capacity = remembered.Capacity();
    remembered.Init(capacity > 0 ? capacity : kRememberedCapacity);
    rootCount = 0;
    ClearSlotRange();
    lastCollection = -1;
    markedAtReference = freedAtReference = markedLast = freedLast = 0;
    freeRatio = kGCFreeRatioUnknown;
    previousAge = age = 0;
    referenceGeneration = 0;
    time = 0;
}

// Defined after the array in the same unit, so it runs after its construction.
static const bool s_generationsNumbered = [] {
    for (int i = 0; i < kGCGenerationCount; ++i)
        g_GCGenerations[i].number = i;
    return true;
}();
