#include "core/gc/GCGeneration.h"

#include "core/gc/GCState.h"

GCGeneration g_GCGenerations[kGCGenerationCount];

void GCGeneration::AddObject(KXObjectBase* object) {
    const uint8_t bit = uint8_t(1u << number);
    if (frozen) {
        // The bit says it is a member or waits to be one: no duplicate. A
        // member of a set being moved up is no member after the move.
        if ((object->rememberedIn & bit) && !moving) return;
        if (!GC_GrowBlock(pendingAdds, pendingAddCapacity, pendingAddCount + 1, 16)) return;
        pendingAdds[pendingAddCount++] = object;
        object->rememberedIn |= bit;
        // Queued now, as the walk may have passed the slot it takes later.
        if (!moving) GC_MarkObjectGray(object, true);
        return;
    }
    if (remembered.Capacity() == 0) remembered.InitObjectSet(kRememberedCapacity);
    if (remembered.Insert(object, object)) object->rememberedIn |= bit;
}

void GCGeneration::RemoveObject(KXObjectBase* object) {
    // Most dead objects are in no remembered set: no lookup for them.
    const uint8_t bit = uint8_t(1u << number);
    const bool member = (object->rememberedIn & bit) != 0;
    // A moved member has lost its bit but may wait in the list again.
    if (!member && !(frozen && moving)) return;
    object->rememberedIn &= uint8_t(~bit);
    if (!frozen) {
        remembered.Erase(object);
        return;
    }
    // A member keeps its entry, emptied, so no other entry moves under the
    // walk; one still waiting is dropped from the list. An emptied entry
    // with the same key was an object freed at this address.
    const int slot = member ? remembered.FindIndex(object) : -1;
    if (slot >= 0 && remembered.EntryAt(slot).value) {
        remembered.EntryAt(slot).value = nullptr;
        if (GC_GrowBlock(pendingErases, pendingEraseCapacity, pendingEraseCount + 1, 16))
            pendingErases[pendingEraseCount++] = object;
        else
            remembered.EraseAt(slot); // no memory: as before the walk could move entries
        if (!moving) return;
    }
    for (int i = 0; i < pendingAddCount; ++i)
        if (pendingAdds[i] == object) pendingAdds[i] = nullptr;
}

void GCGeneration::Thaw() {
    if (!frozen) return;
    frozen = false;
    if (moving) {
        // Every member was moved up (or removed): a new table takes the
        // waiting ones, with no pass over the old one.
        moving = false;
        remembered.InitObjectSet(kRememberedCapacity);
    } else {
        for (int i = 0; i < pendingEraseCount; ++i)
            remembered.Erase(pendingErases[i]);
    }
    pendingEraseCount = 0;
    for (int i = 0; i < pendingAddCount; ++i) {
        KXObjectBase* object = pendingAdds[i];
        if (!object) continue;
        object->rememberedIn &= uint8_t(~(1u << number));
        AddObject(object);
    }
    pendingAddCount = 0;
}

void GCGeneration::ClearRemembered() {
    Thaw();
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
