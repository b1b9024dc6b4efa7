// The collector's cycle: registration, the mark-and-sweep step, promotion
// and compaction of the survivors, the statistics the policy reads, and the
// roots the runtime hands in (global object, extra roots).
#include "core/gc/GarbageCollector.h"

#include "core/base/Console.h"
#include "core/base/Timing.h"
#include "core/gc/GCState.h"
#include "core/memory/MemoryManager.h"
#include "core/object/ObjectContainer.h"
#include "core/services/Instance.h"

#include <cstring>

GCState g_GC;

// --- Registration -----------------------------------------------------------

void GC_RegisterObject(KXObjectBase* object) {
    if (!object || object->tableIndex >= 0) return;
    const int index = g_GC.cycleInProgress ? g_GCObjectTable.Add(object, g_GC.sweepLow, g_GC.sweepHigh)
                                           : g_GCObjectTable.Add(object, 0, 0);
    if (index < 0) return; // no memory: the object stays unregistered and uncollected
    object->tableIndex = index;
    object->markEpoch = 0;
    object->flags &= ~kObjectFlagQueued;
    if (g_GC.enabled) {
        object->generation = g_GC.allocGeneration;
        object->creationEpoch = g_GC.epoch;
        g_GCGenerations[g_GC.allocGeneration].ExtendSlotRange(index);
    }
}

void GC_ReleaseIndex(KXObjectBase* object) {
    if (!object || object->tableIndex < 0) return;
    GC_ForgetQueued(object);
    GC_UnlinkObject(object);
    const int index = object->tableIndex;
    if (g_GCObjectTable.At(index) == object) g_GCObjectTable.Release(index);
    object->tableIndex = -1;
}

int GC_CurrentAllocGeneration() {
    return g_GC.allocGeneration;
}

void GC_SetCurrentAllocGeneration(int generation) {
    if (generation < 0) generation = 0;
    if (generation >= kGCGenerationCount) generation = kGCGenerationCount - 1;
    g_GC.allocGeneration = generation;
}

int GC_CurrentEpoch() {
    return g_GC.epoch;
}

bool GC_IsEnabled() {
    return g_GC.enabled;
}

void GC_SetEnabled(bool enabled) {
    g_GC.enabled = enabled;
}

// --- Roots ------------------------------------------------------------------

KXObjectBase* GC_GlobalObject() {
    return g_GC.globalObject;
}

void GC_SetGlobalObject(KXObjectBase* object) {
    g_GC.globalObject = object;
    // No global object means no game, as before the first one was set.
    g_GC.globalEverSet = object != nullptr;
    if (!object) return;
    if (!g_GC.enabled) return;
    // The global object lives in the oldest generation; a remembered object
    // is never younger than the sets that name it.
    if (object->generation != kGCGenerationCount - 1) {
        object->generation = kGCGenerationCount - 1;
        if (object->tableIndex >= 0)
            g_GCGenerations[kGCGenerationCount - 1].ExtendSlotRange(object->tableIndex);
    }
    g_GCGenerations[kGCGenerationCount - 1].AddObject(object);
}

void GC_SetExtraRoot(int slot, KXObjectBase* object) {
    if (slot < 0 || slot >= kGCExtraRootCount) return;
    g_GC.extraRoots[slot] = object;
}

// --- The cycle --------------------------------------------------------------

namespace {

void SizeMarkBits(bool clearAll) {
    const int words = (g_GCObjectTable.capacity + 31) / 32;
    if (words > g_GC.markBitWords) {
        auto* bits = static_cast<uint32_t*>(
            MemoryManager::ReAlloc(g_GC.markBits, sizeof(uint32_t) * size_t(words), __FILE__, __LINE__));
        if (bits) {
            std::memset(bits + g_GC.markBitWords, 0, sizeof(uint32_t) * size_t(words - g_GC.markBitWords));
            g_GC.markBits = bits;
            g_GC.markBitWords = words;
        }
    }
    if (clearAll && g_GC.markBits)
        std::memset(g_GC.markBits, 0, sizeof(uint32_t) * size_t(g_GC.markBitWords));
}

bool BitSet(int index) {
    return index >= 0 && index < g_GC.markBitWords * 32 && (g_GC.markBits[index >> 5] & (1u << (index & 31)));
}

void StartCycle(int n) {
    ++g_GC.epoch;
    g_GC.cycleGeneration = n;
    g_GCGenerations[n].time = 0;
    int low = kGCRangeEmptyLowest;
    int high = 0;
    for (int g = 0; g <= n; ++g) {
        if (g_GCGenerations[g].lowest < low) low = g_GCGenerations[g].lowest;
        if (g_GCGenerations[g].highest + 1 > high) high = g_GCGenerations[g].highest + 1;
    }
    if (high > g_GCObjectTable.capacity) high = g_GCObjectTable.capacity;
    if (low >= high) low = high = 0;
    g_GC.sweepLow = low;
    g_GC.sweepHigh = high;
    GC_ClearGrayQueue();
    g_GC.cycleInProgress = true;
    g_GC.markedCount = 0;
    g_GC.highestMarked = n;
    g_GC.processed = 0;

    // The remembered set of the generation the cycle ends at supplies its roots.
    g_GC.largestAge = 0;
    GCObjectSet& remembered = g_GCGenerations[n].remembered;
    int cursor = 0;
    while (auto* entry = remembered.NextEntry(&cursor)) {
        KXObjectBase* object = entry->key;
        const int age = g_GC.epoch - object->creationEpoch;
        if (age > g_GC.largestAge) g_GC.largestAge = age;
        GC_MarkObjectGray(object, true);
    }
}

void QueueExtraRoots(GCGeneration& generation) {
    generation.rootCount = 0;
    if (!Run_CurrentRoom()) return;
    for (KXObjectBase* root : g_GC.extraRoots) {
        if (!root) continue;
        generation.AddRoot(root, true);
        GC_MarkObjectGray(root, true);
    }
}

// Dead structs with a "dispose" method get their call before the sweep. They
// and everything they reach are marked, together with whatever the calls
// stored, so nothing a dispose call can see is freed in this cycle; their
// flag (set after the marking, which clears it) lets the next cycle that
// finds them unreachable free them.
void RunDisposeCalls(int n) {
    if (!g_GC.disposeEnabled) return;
    int* candidates = nullptr;
    int count = 0;
    int capacity = 0;
    for (int i = g_GC.sweepLow; i < g_GC.sweepHigh; ++i) {
        KXObjectBase* object = g_GCObjectTable.At(i);
        if (!object || BitSet(i) || object->generation > n) continue;
        RValue method;
        if (!GC_FindDisposeMethod(object, &method)) continue;
        if (!GC_GrowBlock(candidates, capacity, count + 1, 16)) break;
        candidates[count++] = i;
    }
    for (int k = 0; k < count; ++k) {
        KXObjectBase* object = g_GCObjectTable.At(candidates[k]);
        RValue method;
        if (object && GC_FindDisposeMethod(object, &method)) GC_CallDispose(object, &method);
    }
    for (int k = 0; k < count; ++k)
        if (KXObjectBase* object = g_GCObjectTable.At(candidates[k])) GC_MarkObjectGray(object, true);
    GC_ProcessGrayQueue(true, 0, 0, g_GCGenerations[n]);
    for (int k = 0; k < count; ++k)
        if (KXObjectBase* object = g_GCObjectTable.At(candidates[k]))
            object->flags |= kObjectFlagDisposeCalled;
    MemoryManager::Free(candidates);
}

void Sweep(int n, GCGeneration& generation) {
    g_GC.highestMarked = kGCNoLimitGeneration;
    g_GC.threadOn = g_GC.pendingThreadOn;
    const bool useThread = g_GC.threadOn && GC_ThreadRunning();
    generation.freedLast = 0;
    g_GC.batchCount = 0;
    const int liveAtStart = g_GCObjectTable.liveCount;
    int seen = 0;
    for (int i = g_GC.sweepLow; i < g_GC.sweepHigh && seen < liveAtStart; ++i) {
        KXObjectBase* object = g_GCObjectTable.At(i);
        if (!object) continue;
        ++seen;
        if (BitSet(i) || object->generation > n) continue;
        if (object->tableIndex != i) {
            g_LogConsole->Output("Entry in wrong slot - entry = %d, actual = %d\n", object->tableIndex, i);
            object->tableIndex = i; // release the slot the object really holds
        }
        for (int g = 0; g <= n; ++g)
            g_GCGenerations[g].RemoveObject(object);
        const int kind = object->objectKind;
        if (kind == kObjectKindScriptRef || kind == kObjectKindWeakRef) {
            // Method values are deleted at once; weak references are deleted
            // on this thread because no later step would.
            GC_DisposeObject(object, true);
        } else {
            object->PreFree();
            GC_ReleaseIndex(object);
            if (useThread) {
                if (!GC_AddToBatch(object)) GC_DisposeObjectOnGCThread(object, true, &g_GC.deferred);
            } else {
                // The thread's path run here: arrays are deleted only after
                // every release of this sweep, so none is decremented after
                // its deletion.
                GC_DisposeObjectOnGCThread(object, true, &g_GC.deferred);
            }
        }
        ++generation.freedLast;
    }
    if (useThread && g_GC.batchCount > 0) {
        GC_PublishBatch();
    } else {
        if (useThread) g_GC.lastWorkTime.store(0, std::memory_order_relaxed);
        GC_ProcessDeferred();
    }
}

// Survivors slide down to the lowest free indices in their order; the
// generations below n - 1 move up one, with their remembered sets.
void PromoteAndCompact(int n) {
    for (int g = n - 2; g >= 0; --g) {
        GCObjectSet& from = g_GCGenerations[g].remembered;
        int cursor = 0;
        while (auto* entry = from.NextEntry(&cursor))
            g_GCGenerations[g + 1].AddObject(entry->key);
        g_GCGenerations[g].ClearRemembered();
    }
    int low = kGCRangeEmptyLowest;
    int high = -1;
    for (int g = 0; g <= n; ++g) {
        if (g_GCGenerations[g].lowest < low) low = g_GCGenerations[g].lowest;
        if (g_GCGenerations[g].highest > high) high = g_GCGenerations[g].highest;
        g_GCGenerations[g].ClearSlotRange();
    }
    if (high >= g_GCObjectTable.capacity) high = g_GCObjectTable.capacity - 1;
    KXObjectBase** objects = g_GCObjectTable.objects;
    int next = low;
    for (int i = low; i <= high; ++i) {
        KXObjectBase* object = objects[i];
        if (!object || object->generation > n) continue;
        if (object->generation < n - 1) ++object->generation;
        while (next < i && objects[next])
            ++next;
        if (next < i) {
            objects[next] = object;
            objects[i] = nullptr;
            object->tableIndex = next;
        }
        g_GCGenerations[object->generation].ExtendSlotRange(object->tableIndex);
        next = object->tableIndex + 1;
    }
    if (low <= high && low < g_GCObjectTable.hint) g_GCObjectTable.hint = low;
    g_GCObjectTable.ClearFreeStack();
}

void RecordStatistics(int n, int counter, int64_t stepStart) {
    GCGeneration& generation = g_GCGenerations[n];
    const int marked = g_GC.markedCount;
    if (generation.lastCollection == -1) {
        generation.markedAtReference = marked;
        generation.freedAtReference = generation.freedLast;
        generation.referenceGeneration = n;
    } else if (generation.lastCollection < counter - 1) {
        generation.referenceGeneration = n;
        if (n < kGCGenerationCount - 1) {
            for (int j = n + 1; j < kGCGenerationCount; ++j) {
                if (g_GCGenerations[j].lastCollection <= generation.lastCollection) continue;
                generation.markedAtReference = marked;
                generation.freeRatio =
                    marked < 1 ? kGCFreeRatioUnknown : float(generation.freedLast) / float(marked);
                generation.previousAge = generation.age;
                generation.referenceGeneration = j;
            }
        }
    }
    generation.age = g_GC.largestAge;
    generation.lastCollection = counter;
    generation.markedLast = marked;
    generation.time += Timing_Time() - stepStart;
}

} // namespace

void GC_MarkSweep(int n, int collectionCounter, bool finish) {
    if (n < 0 || n >= kGCGenerationCount) return;
    const bool newCycle = !g_GC.cycleInProgress;
    SizeMarkBits(newCycle);
    const int64_t stepStart = Timing_Time();
    const int64_t deadline = stepStart + g_GC.stepBudget;
    if (newCycle) StartCycle(n);
    // A forced collection abandons a cycle of another size; n names the new one.
    n = g_GC.cycleGeneration;
    GCGeneration& generation = g_GCGenerations[n];
    QueueExtraRoots(generation);

    const int live = g_GCObjectTable.liveCount;
    if (g_GC.previousLive >= 0) {
        const int grown = live > g_GC.previousLive ? live - g_GC.previousLive : 0;
        g_GC.workEstimate = grown * kGCWorkEstimateFactor * kGCWorkEstimateWeight +
                            (1.0 - kGCWorkEstimateWeight) * g_GC.workEstimate;
    }
    g_GC.previousLive = live;

    if (!GC_ProcessGrayQueue(finish, deadline, stepStart, generation)) return;
    if (GC_ThreadBusy() && !finish && g_GC.threadOn) {
        generation.time += Timing_Time() - stepStart;
        return;
    }
    GC_WaitForThread();

    RunDisposeCalls(n);
    Sweep(n, generation);
    if (n >= 2) PromoteAndCompact(n);
    RecordStatistics(n, collectionCounter, stepStart);
    g_GC.cycleInProgress = false;
    g_GC.sweepLow = g_GC.sweepHigh = 0;
    g_GC.stepFinished = true;
}

// --- Reset and shutdown -----------------------------------------------------

void GC_AbandonCycle() {
    GC_ClearGrayQueue();
    g_GC.cycleInProgress = false;
    g_GC.sweepLow = g_GC.sweepHigh = 0;
    g_GC.highestMarked = kGCNoLimitGeneration;
}

void GC_Reset() {
    GC_WaitForThread();
    if (g_GC.cycleInProgress) GC_AbandonCycle();
    g_GC.plannedSize = 0;
    g_GC.collectionCounter = 0;
    // A restarted game starts its pacing afresh, as at start-up.
    g_GC.previousLive = -1;
    g_GC.workEstimate = 0.0;
    for (GCGeneration& generation : g_GCGenerations)
        generation.Reset();
}

void GC_FreeAll() {
    if (!g_GC.enabled) return;
    GC_WaitForThread();
    GC_UnlinkObject(g_GC.globalObject);
    g_GC.globalObject = nullptr;
    g_GC.globalEverSet = false;
    ObjectContainer_SetGlobal(nullptr);
}

namespace {
GCShutdownCallback s_shutdownCallback = nullptr;
}

void GC_SetShutdownCallback(GCShutdownCallback callback) {
    s_shutdownCallback = callback;
}

void GC_ShutdownHook() {
    if (s_shutdownCallback) s_shutdownCallback();
}
