// The collector's cycle: registration, the mark-and-sweep step, promotion
// and compaction of the survivors, the statistics the policy reads, and the
// roots the runtime hands in (global object, extra roots).
#include "core/gc/GarbageCollector.h"
#include "core/gc/GCRunningCodeRoots.h"

#include "core/base/Console.h"
#include "core/base/Timing.h"
#include "core/gc/GCState.h"
#include "core/memory/MemoryManager.h"
#include "core/object/ObjectContainer.h"
#include "core/object/WeakRef.h"
#include "core/services/Instance.h"

#include <cstring>

GCState g_GC;

namespace {
void SizeMarkBits();
}

// --- Registration -----------------------------------------------------------

void GC_RegisterObject(KXObjectBase* object) {
    if (!object || object->tableIndex >= 0) return;
    // From the end of the roots phase to the end of the sweep a new object
    // may take any free slot, the sweep range's too, born marked: the sweep
    // keeps it and the barrier shades what is stored into it, as for one
    // outside the range. Kept outside, new objects ran on above the range
    // while a sliced cycle lasted, and the next range spanned the empty
    // slots between the old survivors and them: a longer walk every cycle.
    const bool anywhere = g_GC.cycleInProgress && g_GC.phase >= GCPhase::Mark && g_GC.phase <= GCPhase::Sweep;
    const int index = g_GC.cycleInProgress && !anywhere
                          ? g_GCObjectTable.Add(object, g_GC.sweepLow, g_GC.sweepHigh)
                          : g_GCObjectTable.Add(object, 0, 0);
    if (index < 0) return; // no memory: the object stays unregistered and uncollected
    // The mark bits grow with the table, here where the game pays for its
    // growth: grown at a cycle's start they faulted in fresh pages inside
    // the step (a millisecond and more on a virtual machine).
    if (g_GCObjectTable.capacity > g_GC.markBitWords * 32) SizeMarkBits();
    object->tableIndex = index;
    object->markEpoch = 0;
    object->flags &= ~kObjectFlagQueued;
    if (g_GC.enabled) {
        const int generation = GC_CurrentAllocGeneration();
        object->generation = generation;
        object->creationEpoch = g_GC.epoch;
        g_GCGenerations[generation].ExtendSlotRange(index);
    }
    if (anywhere && GC_InSweepRange(index)) {
        object->markEpoch = g_GC.epoch;
        GC_SetMarkBit(g_GC.markBits, g_GC.markBitWords * 32, object);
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

KXObjectBase* GC_GetExtraRoot(int slot) {
    return slot >= 0 && slot < kGCExtraRootCount ? g_GC.extraRoots[slot] : nullptr;
}

namespace {
GCRunningCodeRootsHook s_runningCodeRoots = nullptr;
}

void GC_SetRunningCodeRootsHook(GCRunningCodeRootsHook hook) {
    s_runningCodeRoots = hook;
}

// --- The cycle --------------------------------------------------------------

namespace {

// Grows the mark bits to cover the table; the new words are clear.
void SizeMarkBits() {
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

    // The remembered set of the generation the cycle ends at supplies its
    // roots: queued in slices, the set held still meanwhile.
    g_GC.largestAge = 0;
    g_GC.phase = GCPhase::Roots;
    g_GC.cursor = 0;
    g_GC.clearNext = 0;
    g_GCGenerations[n].Freeze(false);
}

void QueueExtraRoots(GCGeneration& generation) {
    generation.rootCount = 0;
    if (s_runningCodeRoots) s_runningCodeRoots();
    if (!Run_CurrentRoom()) return;
    for (KXObjectBase* root : g_GC.extraRoots) {
        if (!root) continue;
        generation.AddRoot(root, true);
        GC_MarkObjectGray(root, true);
    }
}

void DropDisposeCandidates() {
    MemoryManager::Free(g_GC.disposeCandidates);
    g_GC.disposeCandidates = nullptr;
    g_GC.disposeCount = g_GC.disposeCapacity = 0;
}

// Counts a slice's work and, every kGCSliceCheckWork units, reads the clock:
// true once the deadline has passed, and from then on without reading it, so
// a phase that ends on the very unit that spent the budget does not carry
// the next one a run of work past it. A finishing step never stops.
struct SliceBudget {
    bool finish;
    GCSliceClock clock;
    int work = 0;
    bool spent = false;
    bool Spend(int units) {
        work += units;
        g_GC.stepWork += units;
        if (spent) return true;
        if (finish || work < kGCSliceCheckWork) return false;
        work = 0;
        // Short of the pace the slice goes on past the deadline.
        if (g_GC.stepWork < g_GC.paceFloor) return false;
        spent = clock.Expired();
        return spent;
    }
    // A piece of work of unknown length: the clock is read at once.
    bool SpendCall() {
        g_GC.stepWork += kGCDeadObjectWork;
        work = 0;
        if (!spent) spent = !finish && clock.Expired();
        return spent;
    }
};

// One slice of clearing the last cycle's mark bits; true when all are clear.
// Nothing sets a bit before marking begins, so the roots phase clears them
// ahead of its queueing: a million-object table's bits cleared in one piece
// took tens of microseconds of the cycle's first step, more as the table grows.
bool ClearMarkBitsSlice(SliceBudget& budget) {
    while (g_GC.clearNext < g_GC.markBitWords) {
        const int from = g_GC.clearNext;
        const int end = g_GC.markBitWords - from > kGCClearWordsPerUnit ? from + kGCClearWordsPerUnit
                                                                        : g_GC.markBitWords;
        std::memset(g_GC.markBits + from, 0, sizeof(uint32_t) * size_t(end - from));
        g_GC.clearNext = end;
        if (budget.Spend(1)) break;
    }
    return g_GC.clearNext >= g_GC.markBitWords;
}

// One slice of queueing the remembered roots; true when the set is done.
// Members removed meanwhile are entries with no value: skipped. What the
// game stores into old objects meanwhile the barrier shades itself.
bool QueueRememberedSlice(GCGeneration& generation, SliceBudget& budget) {
    GCObjectSet& remembered = generation.remembered;
    const int capacity = remembered.Capacity();
    int i = g_GC.cursor;
    bool stop = false;
    while (!stop && i < capacity) {
        if (i + kGCPrefetchDistance < capacity) {
            const auto& ahead = remembered.EntryAt(i + kGCPrefetchDistance);
            if (ahead.hash > 0 && ahead.value) GC_Prefetch(ahead.key);
        }
        const auto& entry = remembered.EntryAt(i++);
        if (entry.hash <= 0 || !entry.value) {
            stop = budget.Spend(1);
            continue;
        }
        KXObjectBase* object = entry.key;
        const int age = g_GC.epoch - object->creationEpoch;
        if (age > g_GC.largestAge) g_GC.largestAge = age;
        GC_MarkObjectGray(object, true);
        stop = budget.Spend(kGCRootWork);
    }
    g_GC.cursor = i;
    return i >= capacity;
}

// Dead structs with a "dispose" method get their call before the sweep. They
// and everything they reach are marked, together with whatever the calls
// stored, so nothing a dispose call can see is freed in this cycle; their
// flag (set after the marking, which clears it) lets the next cycle that
// finds them unreachable free them. Finding them walks the range in slices.
bool ScanDisposeCandidates(int n, SliceBudget& budget) {
    int i = g_GC.cursor;
    // Script code runs between slices only: what one slice found holds for it.
    GCDisposeLookups lookups;
    while (i < g_GC.sweepHigh) {
        KXObjectBase* object = g_GCObjectTable.At(i);
        int units = 1;
        RValue method;
        if (object && !BitSet(i) && object->generation <= n && GC_FindDisposeMethod(object, &method, lookups)) {
            if (GC_GrowBlock(g_GC.disposeCandidates, g_GC.disposeCapacity, g_GC.disposeCount + 1, 16))
                g_GC.disposeCandidates[g_GC.disposeCount++] = i;
            units = kGCDeadObjectWork;
        }
        ++i;
        if (budget.Spend(units)) break;
    }
    g_GC.cursor = i;
    return i >= g_GC.sweepHigh;
}

// The calls themselves, a slice at a time: each is script code of unknown
// length, so the clock is read after every one. A called struct is queued
// for marking at once; what later calls store is shaded by the barrier.
bool RunDisposeCalls(SliceBudget& budget) {
    while (g_GC.disposeNext < g_GC.disposeCount) {
        KXObjectBase* object = g_GCObjectTable.At(g_GC.disposeCandidates[g_GC.disposeNext++]);
        RValue method;
        if (object && GC_FindDisposeMethod(object, &method)) GC_CallDispose(object, &method);
        if (object) GC_MarkObjectGray(object, true);
        if (budget.SpendCall()) return g_GC.disposeNext >= g_GC.disposeCount;
    }
    return true;
}

void FlagDisposeCandidates() {
    for (int k = 0; k < g_GC.disposeCount; ++k)
        if (KXObjectBase* object = g_GCObjectTable.At(g_GC.disposeCandidates[k]))
            object->flags |= kObjectFlagDisposeCalled;
    DropDisposeCandidates();
}

// Weak references to what this sweep will free read as gone from its start,
// as if it freed everything at once: the game running between its slices
// can never take such a target up again.
void ClearWeakReferencesToTheDead(int n) {
    for (CWeakRef* weak = WeakRef_First(); weak; weak = weak->registryNext) {
        KXObjectBase* target = weak->target;
        if (!target || !GC_InSweepRange(target->tableIndex) || BitSet(target->tableIndex) ||
            target->generation > n)
            continue;
        target->RemoveWeakRef(weak);
        weak->target = nullptr;
    }
}

void BeginSweep(int n, GCGeneration& generation) {
    ClearWeakReferencesToTheDead(n);
    g_GC.phase = GCPhase::Sweep;
    g_GC.highestMarked = kGCNoLimitGeneration;
    g_GC.threadOn = g_GC.pendingThreadOn;
    g_GC.sweepUseThread = g_GC.threadOn && GC_ThreadRunning();
    generation.freedLast = 0;
    g_GC.batchCount = 0;
    g_GC.sweepLiveAtStart = g_GCObjectTable.liveCount;
    g_GC.sweepSeen = 0;
    g_GC.cursor = g_GC.sweepLow;
}

// One slice of the sweep; true when the range is done.
bool SweepSlice(int n, GCGeneration& generation, SliceBudget& budget) {
    int i = g_GC.cursor;
    bool stop = false;
    while (!stop && i < g_GC.sweepHigh && g_GC.sweepSeen < g_GC.sweepLiveAtStart) {
        // A marked object's record is not read: only the others are fetched.
        if (!BitSet(i + kGCPrefetchDistance))
            if (KXObjectBase* ahead = g_GCObjectTable.At(i + kGCPrefetchDistance)) GC_Prefetch(ahead);
        KXObjectBase* object = g_GCObjectTable.At(i);
        if (!object) {
            stop = budget.Spend(1);
            ++i;
            continue;
        }
        // One made during the cycle was not among the live at its start.
        if (object->creationEpoch != g_GC.epoch) ++g_GC.sweepSeen;
        if (BitSet(i) || object->generation > n) {
            stop = budget.Spend(1);
            ++i;
            continue;
        }
        if (object->tableIndex != i) {
            g_LogConsole->Output("Entry in wrong slot - entry = %d, actual = %d\n", object->tableIndex, i);
            object->tableIndex = i; // release the slot the object really holds
        }
        // Its remembered sets it leaves in GC_ReleaseIndex.
        const int kind = object->objectKind;
        if (kind == kObjectKindScriptRef || kind == kObjectKindWeakRef) {
            // Method values and weak references are deleted on this thread,
            // when the cycle ends: no memory of this cycle's dead is handed
            // out again while the game runs between its slices.
            GC_ReleaseIndex(object);
            if (!GC_GrowBlock(g_GC.heldDead, g_GC.heldDeadCapacity, g_GC.heldDeadCount + 1, 16))
                GC_DisposeObject(object, true);
            else
                g_GC.heldDead[g_GC.heldDeadCount++] = object;
        } else {
            object->PreFree();
            GC_ReleaseIndex(object);
            // Without the thread its path runs here, and the deferred
            // releases wait for the end of the cycle: arrays are deleted
            // only after every release, so none is decremented after its
            // deletion.
            if (!g_GC.sweepUseThread || !GC_AddToBatch(object))
                GC_DisposeObjectOnGCThread(object, true, &g_GC.deferred);
        }
        ++generation.freedLast;
        stop = budget.Spend(kGCDeadObjectWork);
        ++i;
    }
    g_GC.cursor = i;
    return i >= g_GC.sweepHigh || g_GC.sweepSeen >= g_GC.sweepLiveAtStart;
}

// The cycle's dead are freed at its end, as if the sweep had freed them all
// at once: without the thread the deferred releases run here in slices, and
// no memory of the dead is handed out again before the last of them (the
// kind lists reach the free caches then). The held method values and weak
// references go after that, in slices of their own (each is freed whole, with
// no release left waiting), and only then does the batch go to the thread (a
// weak reference unlinks itself from its target, which the batch may free).
void BeginRelease() {
    g_GC.phase = GCPhase::Release;
}

bool ReleaseSlice(SliceBudget& budget) {
    const bool batch = g_GC.sweepUseThread && g_GC.batchCount > 0;
    if (!batch) {
        if (g_GC.sweepUseThread) g_GC.lastWorkTime.store(0, std::memory_order_relaxed);
        if (!GC_ProcessDeferredSlice(budget.finish ? nullptr : &budget.clock)) return false;
    }
    // Many method values may die in one cycle: they go in slices as well.
    while (g_GC.heldDeadNext < g_GC.heldDeadCount) {
        GC_DisposeObject(g_GC.heldDead[g_GC.heldDeadNext++], true);
        if (budget.Spend(kGCDeadObjectWork) && g_GC.heldDeadNext < g_GC.heldDeadCount) return false;
    }
    g_GC.heldDeadCount = 0;
    g_GC.heldDeadNext = 0;
    if (batch) GC_PublishBatch();
    return true;
}

// Survivors slide down to the lowest free indices in their order; the
// generations below n - 1 move up one, with their remembered sets. The sets
// move first, then the walk over the table, both in slices; new objects are
// kept out of the range it walks. Every set that moves is held still from
// the start: what the game adds to one meanwhile belongs to it after the move.
void BeginPromote(int n) {
    g_GC.phase = GCPhase::Promote;
    for (int g = n - 2; g >= 0; --g)
        g_GCGenerations[g].Freeze(true);
    g_GC.promoteSet = n - 2;
    g_GC.promoteCursor = 0;
    int low = kGCRangeEmptyLowest;
    int high = -1;
    for (int g = 0; g <= n; ++g) {
        if (g_GCGenerations[g].lowest < low) low = g_GCGenerations[g].lowest;
        if (g_GCGenerations[g].highest > high) high = g_GCGenerations[g].highest;
        g_GCGenerations[g].ClearSlotRange();
    }
    if (high >= g_GCObjectTable.capacity) high = g_GCObjectTable.capacity - 1;
    if (low > high) low = high + 1;
    g_GC.cursor = low;
    g_GC.compactNext = low;
    g_GC.compactHigh = high;
    g_GC.sweepLow = low;
    g_GC.sweepHigh = high + 1;
}

// One slice of moving the remembered sets up; true when all have moved.
bool PromoteSlice(SliceBudget& budget) {
    while (g_GC.promoteSet >= 0) {
        GCGeneration& from = g_GCGenerations[g_GC.promoteSet];
        GCGeneration& to = g_GCGenerations[g_GC.promoteSet + 1];
        const uint8_t bit = uint8_t(1u << from.number);
        const int capacity = from.remembered.Capacity();
        int i = g_GC.promoteCursor;
        bool stop = false;
        while (!stop && i < capacity) {
            if (i + kGCPrefetchDistance < capacity) {
                const auto& ahead = from.remembered.EntryAt(i + kGCPrefetchDistance);
                if (ahead.hash > 0 && ahead.value) GC_Prefetch(ahead.key);
            }
            const auto& entry = from.remembered.EntryAt(i++);
            if (entry.hash <= 0 || !entry.value) {
                stop = budget.Spend(1);
                continue;
            }
            KXObjectBase* object = entry.key;
            object->rememberedIn &= uint8_t(~bit);
            to.AddObject(object);
            stop = budget.Spend(kGCRootWork);
        }
        g_GC.promoteCursor = i;
        if (i < capacity) return false;
        from.Thaw();
        --g_GC.promoteSet;
        g_GC.promoteCursor = 0;
        if (stop && g_GC.promoteSet >= 0) return false;
    }
    return true;
}

// One slice of the compaction walk; true when it is done.
bool CompactSlice(int n, SliceBudget& budget) {
    KXObjectBase** objects = g_GCObjectTable.objects;
    const int high = g_GC.compactHigh;
    int next = g_GC.compactNext;
    int i = g_GC.cursor;
    bool stop = false;
    while (!stop && i <= high) {
        // The walk reads an object's generation and index only: one line.
        if (i + kGCPrefetchDistance <= high)
            if (KXObjectBase* ahead = objects[i + kGCPrefetchDistance]) __builtin_prefetch(&ahead->generation);
        KXObjectBase* object = objects[i];
        int passed = 0;
        if (object && object->generation <= n) {
            // The search for the free slot passes objects the walk left in
            // place (older generations): a long run of them is paid for in
            // slices too, and this object is taken up again where it stopped.
            while (next < i && objects[next] && passed < kGCSliceCheckWork) {
                ++next;
                ++passed;
            }
            if (next < i && objects[next]) {
                stop = budget.Spend(passed);
                continue;
            }
            if (object->generation < n - 1) ++object->generation;
            if (next < i) {
                objects[next] = object;
                objects[i] = nullptr;
                object->tableIndex = next;
            }
            g_GCGenerations[object->generation].ExtendSlotRange(object->tableIndex);
            next = object->tableIndex + 1;
        }
        ++i;
        // Set before the clock is read, so GC_Generation never sees an
        // object counted twice.
        g_GC.cursor = i;
        stop = budget.Spend((object ? 2 : 1) + passed);
    }
    g_GC.compactNext = next;
    return i > high;
}

void FinishCompact() {
    const int low = g_GC.sweepLow;
    if (low < g_GC.sweepHigh && low < g_GCObjectTable.hint) g_GCObjectTable.hint = low;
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

namespace {

void EndCycle() {
    g_GC.cycleInProgress = false;
    g_GC.phase = GCPhase::Mark;
    g_GC.sweepLow = g_GC.sweepHigh = 0;
    g_GC.compactHigh = -1;
}

// The phases after marking, as far as the budget goes; true when the cycle's
// work is done. Each phase leaves its cursor where the next step goes on.
bool RunEndOfCycle(int n, GCGeneration& generation, bool finish, int64_t deadline, int64_t stepStart) {
    SliceBudget budget{finish, {deadline, stepStart}};
    // A phase that ended with the budget spent leaves the next one to the
    // next step, set up to begin.
    if (g_GC.phase == GCPhase::DisposeScan) {
        if (!ScanDisposeCandidates(n, budget)) return false;
        g_GC.phase = GCPhase::DisposeCall;
        g_GC.disposeNext = 0;
        if (budget.spent) return false;
    }
    if (g_GC.phase == GCPhase::DisposeCall) {
        if (!RunDisposeCalls(budget)) return false;
        g_GC.phase = GCPhase::DisposeMark;
        if (budget.spent) return false;
    }
    if (g_GC.phase == GCPhase::DisposeMark) {
        if (!GC_ProcessGrayQueue(finish, deadline, stepStart, generation)) return false;
        FlagDisposeCandidates();
        BeginSweep(n, generation);
    }
    if (g_GC.phase == GCPhase::Sweep) {
        if (!SweepSlice(n, generation, budget)) return false;
        if (n >= 2)
            BeginPromote(n);
        else
            BeginRelease();
        if (budget.spent) return false;
    }
    if (g_GC.phase == GCPhase::Promote) {
        if (!PromoteSlice(budget)) return false;
        g_GC.phase = GCPhase::Compact;
        if (budget.spent) return false;
    }
    if (g_GC.phase == GCPhase::Compact) {
        if (!CompactSlice(n, budget)) return false;
        FinishCompact();
        BeginRelease();
        if (budget.spent) return false;
    }
    return g_GC.phase == GCPhase::Release && ReleaseSlice(budget);
}

} // namespace

void GC_MarkSweep(int n, int collectionCounter, bool finish) {
    if (n < 0 || n >= kGCGenerationCount) return;
    const bool newCycle = !g_GC.cycleInProgress;
    const int64_t stepStart = Timing_Time();
    SizeMarkBits();
    const int64_t deadline = GC_StepDeadline(stepStart, g_GC.stepBudget);
    g_GC.stepWork = 0;
    // What the game made since the last step of this cycle sets the least
    // work of this one; a new cycle owes nothing for the time before it.
    const unsigned long long added = g_GCObjectTable.addedTotal;
    const unsigned long long made = newCycle ? 0 : added - g_GC.addedAtStep;
    g_GC.addedAtStep = added;
    constexpr unsigned long long kMostMade = (0x7fffffff - kGCSliceCheckWork) / kGCPaceWorkPerObject;
    g_GC.paceFloor = int(made < kMostMade ? made : kMostMade) * kGCPaceWorkPerObject;
    if (newCycle) StartCycle(n);
    // A forced collection abandons a cycle of another size; n names the new one.
    n = g_GC.cycleGeneration;
    GCGeneration& generation = g_GCGenerations[n];

    if (g_GC.phase == GCPhase::Roots) {
        SliceBudget budget{finish, {deadline, stepStart}};
        const bool cleared = ClearMarkBitsSlice(budget);
        if (!cleared || budget.spent || !QueueRememberedSlice(generation, budget)) {
            generation.time += Timing_Time() - stepStart;
            return;
        }
        generation.Thaw();
        g_GC.phase = GCPhase::Mark;
        if (budget.spent) {
            generation.time += Timing_Time() - stepStart;
            return;
        }
    }
    if (g_GC.phase == GCPhase::Mark) {
        QueueExtraRoots(generation);
        const int live = g_GCObjectTable.liveCount;
        if (g_GC.previousLive >= 0) {
            const int grown = live > g_GC.previousLive ? live - g_GC.previousLive : 0;
            g_GC.workEstimate = grown * kGCWorkEstimateFactor * kGCWorkEstimateWeight +
                                (1.0 - kGCWorkEstimateWeight) * g_GC.workEstimate;
        }
        g_GC.previousLive = live;

        // The last cycle's dead return to the free caches as soon as the
        // thread is done with them: the game reuses their memory while this
        // cycle marks instead of growing the pools until its end.
        if (!finish && !GC_ThreadBusy()) {
            GCSliceClock releaseClock{deadline, stepStart};
            if (!GC_ProcessDeferredSlice(&releaseClock)) {
                generation.time += Timing_Time() - stepStart;
                return;
            }
        }
        if (!GC_ProcessGrayQueue(finish, deadline, stepStart, generation)) return;
        if (GC_ThreadBusy() && !finish && g_GC.threadOn) {
            generation.time += Timing_Time() - stepStart;
            return;
        }
        // The last cycle's releases, in slices while the thread is idle.
        GCSliceClock clock{deadline, stepStart};
        if (GC_ThreadBusy()) {
            GC_WaitForThread();
        } else if (!GC_ProcessDeferredSlice(finish ? nullptr : &clock)) {
            generation.time += Timing_Time() - stepStart;
            return;
        }
        if (g_GC.disposeEnabled) {
            g_GC.phase = GCPhase::DisposeScan;
            g_GC.cursor = g_GC.sweepLow;
            g_GC.disposeCount = 0;
            g_GC.disposeNext = 0;
        } else {
            BeginSweep(n, generation);
        }
    }
    if (!RunEndOfCycle(n, generation, finish, deadline, stepStart)) {
        if (g_GC.phase != GCPhase::DisposeMark) generation.time += Timing_Time() - stepStart;
        return;
    }
    RecordStatistics(n, collectionCounter, stepStart);
    EndCycle();
    g_GC.stepFinished = true;
}

// --- Reset and shutdown -----------------------------------------------------

void GC_AbandonCycle() {
    // Once the sweep has begun its work is finished, not dropped: swept
    // objects wait in the batch and the compaction has moved remembered sets
    // ahead of the objects. The statistics stay those of a dropped cycle.
    if (g_GC.cycleInProgress && g_GC.phase >= GCPhase::Sweep) {
        GCGeneration& generation = g_GCGenerations[g_GC.cycleGeneration];
        RunEndOfCycle(g_GC.cycleGeneration, generation, true, 0, Timing_Time());
    }
    if (g_GC.cycleInProgress) g_GCGenerations[g_GC.cycleGeneration].Thaw();
    DropDisposeCandidates();
    GC_ClearGrayQueue();
    EndCycle();
    g_GC.highestMarked = kGCNoLimitGeneration;
}

void GC_Reset() {
    GC_DropDisposeError();
    if (g_GC.cycleInProgress) GC_AbandonCycle();
    GC_WaitForThread();
    g_GC.plannedSize = 0;
    g_GC.collectionCounter = 0;
    // A restarted game starts its pacing afresh, as at start-up.
    g_GC.previousLive = -1;
    g_GC.workEstimate = 0.0;
    for (GCGeneration& generation : g_GCGenerations)
        generation.Reset();
}

void GC_FreeAll() {
    GC_DropDisposeError();
    if (!g_GC.enabled) return;
    GC_WaitForThread();
    GC_UnlinkObject(g_GC.globalObject);
    g_GC.globalObject = nullptr;
    g_GC.globalEverSet = false;
    ObjectContainer_SetGlobal(nullptr);
    // What a run rooted goes with it; a later run in the same process must
    // not mark objects the end of this one let go.
    for (KXObjectBase*& root : g_GC.extraRoots)
        root = nullptr;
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
