// The write barrier and the barrier-owner stack. During a cycle the barrier
// shades a child stored into an object the marker has already passed; across
// generations it records old-to-young references in the remembered sets.
#include "core/gc/GCState.h"
#include "core/object/Array.h"

#include <cassert>

void GC_WriteBarrier(KXObjectBase* container, KXObjectBase* child) {
    if (!g_GC.enabled || !container || !child) return;
    bool queued = false;
    bool childWhite = false;
    if (GC_Marking()) {
        childWhite = GC_InSweepRange(child->tableIndex) && !GC_IsMarked(child) &&
                     child->generation <= g_GC.cycleGeneration;
        if (childWhite && (GC_IsMarked(container) || !GC_InSweepRange(container->tableIndex))) {
            GC_MarkObjectGray(child, false);
            queued = true;
        }
    }
    const int young = GC_Generation(child);
    const int old = GC_Generation(container);
    if (young < old) {
        if (young >= 0 && young < kGCGenerationCount) g_GCGenerations[young].AddObject(child);
        if (childWhite && !queued) GC_MarkObjectGray(child, false);
        for (int g = young + 1; g < old && g < kGCGenerationCount; ++g)
            if (g >= 0) g_GCGenerations[g].AddObject(container);
    }
}

void GC_WriteBarrierArray(KXObjectBase* container, RefDynamicArrayOfRValue* array) {
    GC_WriteBarrier(container, array);
}

KXObjectBase* GC_PushRoot(KXObjectBase* object) {
    if (!g_GC.enabled) return object;
    if (!GC_GrowBlock(g_GC.ownerStack, g_GC.ownerCapacity, g_GC.ownerCount + 1)) return object;
    g_GC.ownerStack[g_GC.ownerCount++] = object;
    return object;
}

void GC_PopRoots(int count) {
    if (count <= 0) return;
    g_GC.ownerCount = count >= g_GC.ownerCount ? 0 : g_GC.ownerCount - count;
}

KXObjectBase* GC_RootStackTop() {
    return g_GC.ownerCount > 0 ? g_GC.ownerStack[g_GC.ownerCount - 1] : nullptr;
}

KXObjectBase* GC_BarrierContainer() {
    if (g_GC.ownerCount > 0) return GC_RootStackTop();
    // Once a game has a global object, a copy with no container named is a
    // fault of its caller; before that (start-up, unit tests of values) there
    // is nothing to record.
    assert(g_GC.globalObject || !g_GC.globalEverSet || !g_GC.enabled);
    return g_GC.globalObject;
}

void GC_UnlinkObject(KXObjectBase* object) {
    if (!object) return;
    // Every set, not only those up to its generation: a compaction in
    // progress may have moved its entries up before promoting it.
    for (int g = 0; g < kGCGenerationCount; ++g) {
        GCGeneration& generation = g_GCGenerations[g];
        // Most objects are in no set: a call only for a member, or while the
        // list of a set being moved up may hold it.
        if ((object->rememberedIn & (1u << g)) || (generation.frozen && generation.moving))
            generation.RemoveObject(object);
    }
}
