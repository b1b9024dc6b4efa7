// The end of a cycle (sweep and compaction) runs in time-boxed slices like
// marking: with a million objects no step does more than its budget allows,
// and the game running between the slices finds a consistent heap.
#include "core/support/GCTestSupport.h"
#include "support/ReusePolicy.h"

#include "core/base/Thread.h"
#include "core/object/Array.h"
#include "core/object/WeakRef.h"
#include "core/services/ObjectLibrary.h"
#include "core/value/RefCountedString.h"

#include <algorithm>
#include <array>
#include <functional>
#include <unordered_set>
#include <vector>

using namespace gctest;

namespace {

RefDynamicArrayOfRValue* ArrayOfStructs(KXObjectBase* global, int id, int count);

class GCSlicedCycle : public GCFixture {
protected:
    // count containers of the oldest generation, each holding in member 1 a
    // young struct only it reaches.
    void MakeOldContainersHoldingYoung(int count, std::vector<KXObjectBase*>& containers,
                                       std::vector<KXObjectBase*>& young) {
        for (int k = 0; k < count; ++k) {
            GC_SetCurrentAllocGeneration(kGCGenerationCount - 1);
            containers.push_back(NewStruct());
            GC_SetCurrentAllocGeneration(0);
            young.push_back(NewStruct());
            StoreObject(containers.back(), 1, young.back());
        }
    }

    // A 4-ary tree of kept structs under the global object, with `garbage`
    // unreachable structs made after each kept one, so the sweep frees and
    // the compaction moves.
    std::vector<KXObjectBase*> BuildTree(int kept, int garbage) {
        std::vector<KXObjectBase*> nodes;
        nodes.reserve(size_t(kept));
        for (int k = 0; k < kept; ++k) {
            KXObjectBase* node = NewStruct();
            if (k == 0)
                StoreObject(global, 1, node);
            else
                StoreObject(nodes[size_t(k - 1) / 4], (k - 1) % 4, node);
            nodes.push_back(node);
            for (int g = 0; g < garbage; ++g)
                NewStruct();
        }
        return nodes;
    }

    // count unreachable structs, each holding a string in member 1 that the
    // test keeps a reference to as well, to see the struct's released.
    static std::vector<RefCountedString*> DeadStructsHoldingStrings(int count) {
        std::vector<RefCountedString*> texts;
        for (int k = 0; k < count; ++k) {
            RefCountedString* text = RefCountedString_Create("held by a dead struct");
            texts.push_back(text);
            RValue value;
            value.flags = 0;
            value.kind = static_cast<uint32_t>(RValueKind::String);
            value.str = text;
            Store(NewStruct(), 1, value);
        }
        return texts;
    }

    // A heap with sliced work for every phase: old containers holding young
    // structs, a wide struct and a long array under the global object, a
    // chain of `chain` links (none when 0), a tree with garbage between its
    // nodes and dead structs holding strings; promoted once, so the next
    // cycle has remembered sets to move up, then 2,000 young structs more.
    struct MixedHeap {
        std::vector<KXObjectBase*> containers, young, nodes;
        KXObjectBase* wide = nullptr;
        RefDynamicArrayOfRValue* array = nullptr;
        KXObjectBase* head = nullptr;
        int chain = 0;
        std::vector<RefCountedString*> texts;
    };
    MixedHeap BuildMixedHeap(int chain) {
        MixedHeap heap;
        MakeOldContainersHoldingYoung(2000, heap.containers, heap.young);
        heap.wide = NewStruct();
        StoreObject(global, 2, heap.wide);
        for (int k = 0; k < 20 * kGCMapMarkSlots; ++k)
            StoreObject(heap.wide, k, NewStruct());
        heap.array = ArrayOfStructs(global, 3, 20 * kGCArrayMarkItems);
        heap.chain = chain;
        if (chain > 0) {
            heap.head = NewStruct();
            StoreObject(global, 4, heap.head);
            KXObjectBase* link = heap.head;
            for (int k = 1; k < chain; ++k) {
                KXObjectBase* next = NewStruct();
                StoreObject(link, 1, next);
                link = next;
            }
        }
        heap.nodes = BuildTree(3000, 2);
        heap.texts = DeadStructsHoldingStrings(2000);
        GC_Collect(1);
        for (int k = 0; k < 2000; ++k)
            NewStruct();
        return heap;
    }
    // Nothing live in the heap was lost; each string was released by its
    // dead struct (and now by the test); the containers go.
    void ExpectMixedHeapKept(const MixedHeap& heap) {
        const auto contents = TableContents();
        for (KXObjectBase* object : heap.young)
            ASSERT_TRUE(contents.count(object));
        for (int k = 0; k < 20 * kGCMapMarkSlots; ++k)
            ASSERT_TRUE(contents.count(LoadObject(heap.wide, k))) << "member " << k;
        for (int i = 0; i < heap.array->length; ++i)
            ASSERT_TRUE(contents.count(heap.array->ElementAt(i)->obj)) << "item " << i;
        int links = 0;
        for (KXObjectBase* at = heap.head; at; at = LoadObject(at, 1), ++links)
            ASSERT_TRUE(contents.count(at)) << "link " << links;
        EXPECT_EQ(links, heap.chain);
        EXPECT_TRUE(TreeIntact(heap.nodes));
        for (RefCountedString* text : heap.texts) {
            EXPECT_EQ(text->RefCount(), 1);
            text->Release();
        }
        for (KXObjectBase* container : heap.containers)
            GC_DisposeObject(container, true);
    }

    static bool TreeIntact(const std::vector<KXObjectBase*>& nodes) {
        for (size_t k = 1; k < nodes.size(); ++k)
            if (LoadObject(nodes[(k - 1) / 4], int(k - 1) % 4) != nodes[k]) return false;
        return true;
    }

    struct SteppedRun {
        int steps = 0;
        int maxEndWork = 0; // largest sweep/compaction work of one step
        int sweepSteps = 0; // steps that ended inside the sweep
        int compactSteps = 0;
        int64_t longest = 0; // fake-clock time of the longest step, when a clock is given
    };

    // A time-boxed (not forced) collection of generations 0 to 3, run step by
    // step to its end; `between` plays the game between two steps.
    static SteppedRun SteppedCycle(const std::function<void()>& between = {},
                                   const FakeClock* clock = nullptr) {
        GC_RequestCollection();
        g_GC.collectionRequested = false; // the planned size only
        SteppedRun run;
        do {
            const int64_t before = clock ? clock->now : 0;
            GC_Collect(-1);
            if (clock) run.longest = std::max(run.longest, clock->now - before);
            ++run.steps;
            run.maxEndWork = std::max(run.maxEndWork, g_GC.stepWork);
            if (!g_GC.cycleInProgress) break;
            if (g_GC.phase == GCPhase::Sweep) ++run.sweepSteps;
            if (g_GC.phase == GCPhase::Compact) ++run.compactSteps;
            if (between) between();
        } while (run.steps < 50000000);
        return run;
    }
};

// A dispose method that takes kDisposeMicroseconds of the fake clock: script
// code whose length the collector cannot know before it has run.
FakeClock* g_slowDisposeClock = nullptr;
int g_slowDisposeCalls = 0;
constexpr int64_t kDisposeMicroseconds = 30;
void SlowDispose(RValue*, KXObjectBase*, KXObjectBase*, int, RValue*) {
    ++g_slowDisposeCalls;
    if (g_slowDisposeClock) g_slowDisposeClock->now += kDisposeMicroseconds;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kKeptObjects = 100000; // the same slicing at a size the sanitizers run quickly
#else
constexpr int kKeptObjects = 500000;
#endif

} // namespace

TEST_F(GCSlicedCycle, CycleOverAMillionObjectsEndsInSlicesThatKeepToTheBudget) {
    const std::vector<KXObjectBase*> nodes = BuildTree(kKeptObjects, 1);
    const int liveKept = g_GCObjectTable.liveCount - kKeptObjects; // without the garbage

    // Every clock reading moves 10 us: a 100 us step reads it about ten times.
    FakeClock clock(10);
    clock.Install();
    GC_SetStepBudget(100);
    const SteppedRun run = SteppedCycle({}, &clock);

    const int readingsPerStep = 100 / 10 + 2;
    EXPECT_LE(run.maxEndWork, readingsPerStep * (kGCSliceCheckWork + kGCDeadObjectWork));
    // Every step, marking and the cycle's start and end included, keeps to
    // the budget but for the readings after its last check.
    EXPECT_LE(run.longest, 100 + 2 * 10);
    EXPECT_GT(run.sweepSteps, 10);
    EXPECT_GT(run.compactSteps, 10);

    // The cycle's result is that of one uninterrupted pass: the garbage freed,
    // the survivors promoted and packed in their order, the tree unchanged.
    EXPECT_EQ(g_GCObjectTable.liveCount, liveKept);
    for (size_t k = 1; k < nodes.size(); ++k)
        ASSERT_LT(nodes[k - 1]->tableIndex, nodes[k]->tableIndex) << k;
    int holes = 0;
    for (int i = nodes.front()->tableIndex; i <= nodes.back()->tableIndex; ++i)
        if (!g_GCObjectTable.At(i)) ++holes;
    EXPECT_EQ(holes, 0);
    EXPECT_EQ(nodes.front()->generation, 1);
    EXPECT_EQ(nodes.back()->generation, 1);
    EXPECT_TRUE(TreeIntact(nodes));
}

TEST_F(GCSlicedCycle, GameBetweenSlicesSeesAConsistentHeap) {
    const std::vector<KXObjectBase*> nodes = BuildTree(3000, 2);
    // The last garbage made: the sweep reaches it last.
    KXObjectBase* doomed = NewStruct();
    CWeakRef* weak = WeakRef_Create(doomed);
    StoreObject(global, 2, weak);
    const int doomedIndex = doomed->tableIndex;

    FakeClock clock(10);
    clock.Install();
    GC_SetStepBudget(100);
    bool sawCondemned = false;
    KXObjectBase* madeInSweep = nullptr;
    KXObjectBase* madeInCompaction = nullptr;
    KXObjectBase* holder = nullptr;
    SteppedCycle([&] {
        if (g_GC.phase == GCPhase::Sweep && doomedIndex >= g_GC.cursor && !sawCondemned) {
            // Unreachable and not yet freed: the weak reference reads it as gone.
            ASSERT_EQ(g_GCObjectTable.At(doomedIndex), doomed);
            sawCondemned = true;
            EXPECT_EQ(weak->target, nullptr);
            RValue result;
            RValue_InitUnset(&result);
            CWeakRef_GetRef(weak, nullptr, &result, 0, nullptr);
            EXPECT_EQ(result.Kind(), RValueKind::Pointer);
            EXPECT_EQ(result.ptr, nullptr);
        }
        if (g_GC.phase == GCPhase::Sweep && !madeInSweep) {
            madeInSweep = NewStruct();
            StoreObject(nodes[5], 10, madeInSweep);
        }
        if (g_GC.phase == GCPhase::Compact && !madeInCompaction && nodes.back()->tableIndex > g_GC.cursor) {
            // A survivor the compaction has not promoted yet takes a new object.
            holder = nodes.back();
            ASSERT_EQ(holder->generation, 0);
            madeInCompaction = NewStruct();
            StoreObject(holder, 10, madeInCompaction);
        }
    });
    ASSERT_TRUE(sawCondemned);
    ASSERT_NE(madeInSweep, nullptr);
    ASSERT_NE(madeInCompaction, nullptr);
    EXPECT_EQ(weak->target, nullptr);
    EXPECT_EQ(holder->generation, 1);

    // A young collection reaches the new objects only through the remembered
    // sets: what was stored while the cycle ended must be found there.
    FakeClock::Remove();
    GC_Collect(0);
    EXPECT_TRUE(Registered(madeInCompaction));
    EXPECT_EQ(LoadObject(holder, 10), madeInCompaction);
    EXPECT_TRUE(Registered(madeInSweep));
    EXPECT_EQ(LoadObject(nodes[5], 10), madeInSweep);
    EXPECT_TRUE(TreeIntact(nodes));
}

TEST_F(GCSlicedCycle, ForcedCollectionDuringTheCompactionFinishesIt) {
    const std::vector<KXObjectBase*> nodes = BuildTree(4000, 1);
    FakeClock clock(10);
    clock.Install();
    GC_SetStepBudget(100);
    GC_RequestCollection();
    g_GC.collectionRequested = false;
    int steps = 0;
    while (!(g_GC.cycleInProgress && g_GC.phase == GCPhase::Compact) && steps++ < 100000)
        GC_Collect(-1);
    ASSERT_TRUE(g_GC.cycleInProgress);
    ASSERT_EQ(nodes.back()->generation, 0) << "the compaction should not have reached the last node";

    GC_Collect(0);
    EXPECT_FALSE(g_GC.cycleInProgress);
    EXPECT_EQ(nodes.back()->generation, 1);
    EXPECT_TRUE(TreeIntact(nodes));
    for (KXObjectBase* node : nodes)
        ASSERT_TRUE(Registered(node));
}

TEST_F(GCSlicedCycle, CompactionPassesALongRunOfOlderObjectsInSlices) {
    // A survivor, a dead object (the hole the next survivor slides into),
    // a long run of objects of a generation the cycle leaves in place, then
    // more survivors: the search for each one's free slot passes the run.
    constexpr int kOlderRun = 20000;
    constexpr int kLate = 50;
    std::vector<KXObjectBase*> survivors;
    survivors.push_back(NewStruct());
    StoreObject(global, 1, survivors.back());
    const int hole = NewStruct()->tableIndex;
    GC_SetCurrentAllocGeneration(kGCGenerationCount - 1);
    for (int k = 0; k < kOlderRun; ++k)
        NewStruct();
    GC_SetCurrentAllocGeneration(0);
    for (int k = 0; k < kLate; ++k) {
        survivors.push_back(NewStruct());
        StoreObject(global, 2 + k, survivors.back());
    }

    FakeClock clock(10);
    clock.Install();
    GC_SetStepBudget(100);
    int compactSteps = 0;
    int largestAdvance = 0; // slots one step took the search and the walk on
    int lastNext = -1, lastCursor = -1;
    // The step after the last one seen in the compaction finished it: its
    // advance is read from where the walk and the search stopped.
    const auto noteAdvance = [&] {
        if (lastNext >= 0)
            largestAdvance =
                std::max(largestAdvance, (g_GC.compactNext - lastNext) + (g_GC.cursor - lastCursor));
        lastNext = -1;
        if (g_GC.cycleInProgress && g_GC.phase == GCPhase::Compact) {
            lastNext = g_GC.compactNext;
            lastCursor = g_GC.cursor;
            ++compactSteps;
        }
    };
    SteppedCycle(noteAdvance);
    noteAdvance();
    FakeClock::Remove();

    const int readingsPerStep = 100 / 10 + 2;
    EXPECT_GT(compactSteps, 2);
    EXPECT_LE(largestAdvance, readingsPerStep * 2 * kGCSliceCheckWork);
    // The survivors keep their order, the first late one fills the hole and
    // the rest close up behind the run.
    EXPECT_EQ(survivors[1]->tableIndex, hole);
    for (size_t k = 2; k < survivors.size(); ++k) {
        ASSERT_TRUE(Registered(survivors[k])) << k;
        ASSERT_EQ(survivors[k]->tableIndex, survivors[k - 1]->tableIndex + (k == 2 ? kOlderRun + 1 : 1)) << k;
    }
    for (size_t k = 0; k < survivors.size(); ++k)
        EXPECT_EQ(survivors[k]->generation, 1) << k;
}

TEST_F(GCSlicedCycle, DeadMethodValuesAndWeakReferencesAreFreedInSlices) {
    // Both are freed by the main thread when the cycle ends: many of them
    // must not make one long step.
    const std::vector<KXObjectBase*> nodes = BuildTree(1000, 0);
    // A weak reference to a survivor lives on and still reads its target; a
    // kept method value too (whatever the first of each kind sets up stays).
    CWeakRef* kept = WeakRef_Create(nodes.back());
    KXObjectBase* keptMethod = KXObjectBase_Alloc(0, RValueKind::Unset, kObjectKindScriptRef, false);
    StoreObject(global, 3, keptMethod);
    const int liveAfter = g_GCObjectTable.liveCount;
    constexpr int kEach = 6000;
    for (int k = 0; k < kEach; ++k) {
        KXObjectBase_Alloc(0, RValueKind::Unset, kObjectKindScriptRef, false);
        WeakRef_Create(NewStruct());
    }

    FakeClock clock(10);
    clock.Install();
    GC_SetStepBudget(100);
    int releaseSteps = 0;
    const SteppedRun run = SteppedCycle([&] {
        if (g_GC.phase == GCPhase::Release) ++releaseSteps;
    });
    FakeClock::Remove();
    GC_WaitForThread();

    const int readingsPerStep = 100 / 10 + 2;
    EXPECT_LE(run.maxEndWork, readingsPerStep * (kGCSliceCheckWork + kGCDeadObjectWork));
    EXPECT_GT(releaseSteps, 2);
    EXPECT_EQ(g_GCObjectTable.liveCount, liveAfter);
    EXPECT_TRUE(Registered(kept));
    EXPECT_TRUE(Registered(keptMethod));
    EXPECT_EQ(kept->target, nodes.back());
    EXPECT_TRUE(TreeIntact(nodes));
}

TEST_F(GCSlicedCycle, SlicesStopBeforeTheirDeadlineNotAfterIt) {
    // Clocks whose readings come 7, 10 and 30 us apart against a 100 us
    // budget: a slice that checks only whether the deadline has passed ends
    // one run of work past it; one that foresees the next run ends inside.
    for (const int64_t perReading : {7, 10, 30}) {
        SCOPED_TRACE(perReading);
        BuildTree(20000, 1);
        // Each round starts unpaced, as a game's first cycle does: the steps
        // that keep pace with the burst just built have their own test.
        g_GC.previousLive = -1;
        g_GC.workEstimate = 0.0;
        FakeClock clock(perReading);
        clock.Install();
        GC_SetStepBudget(100);
        GC_RequestCollection();
        g_GC.collectionRequested = false;
        int steps = 0, sliced = 0;
        do {
            const int64_t before = clock.now;
            GC_Collect(-1);
            ++steps;
            if (!g_GC.cycleInProgress) break;
            ++sliced;
            // The readings of a step past its last check: its bookkeeping.
            EXPECT_LE(clock.now - before, 100 + 2 * perReading) << "step " << steps;
        } while (steps < 1000000);
        FakeClock::Remove();
        EXPECT_FALSE(g_GC.cycleInProgress);
        EXPECT_GT(sliced, 10);
    }
}

TEST_F(GCSlicedCycle, DisposeCallsAndTheReleasesOfTheDeadRunInSlicesToo) {
    // Without the thread the main thread makes every release of the dead;
    // with dispose calls on, each unreachable struct with a method is asked.
    GC_SetThreadEnabled(false);
    GC_SetDisposeEnabled(true);
    const std::vector<KXObjectBase*> nodes = BuildTree(2000, 0);
    constexpr int kDisposable = 2000;
    constexpr int kTexts = 20000;
    for (int k = 0; k < kDisposable; ++k) {
        KXObjectBase* s = NewStruct();
        s->AddObject("dispose", JS_NewBuiltinFunction(SlowDispose, 0, false), 0);
    }
    std::vector<RefCountedString*> texts = DeadStructsHoldingStrings(kTexts);

    FakeClock clock(10);
    g_slowDisposeClock = &clock;
    g_slowDisposeCalls = 0;
    clock.Install();
    constexpr int64_t kBudget = 100;
    GC_SetStepBudget(kBudget);
    GC_RequestCollection();
    g_GC.collectionRequested = false;
    int steps = 0, callSteps = 0, releaseSteps = 0;
    int64_t longest = 0;
    int maxWork = 0;
    do {
        const int64_t before = clock.now;
        GC_Collect(-1);
        longest = std::max(longest, clock.now - before);
        maxWork = std::max(maxWork, g_GC.stepWork);
        if (g_GC.cycleInProgress && g_GC.phase == GCPhase::DisposeCall) ++callSteps;
        if (g_GC.cycleInProgress && g_GC.phase == GCPhase::Release) ++releaseSteps;
    } while (g_GC.cycleInProgress && ++steps < 10000000);
    g_slowDisposeClock = nullptr;

    // A step overruns its budget by at most the readings after its last check.
    EXPECT_LE(longest, kBudget + 3 * 10);
    EXPECT_LE(maxWork, (kBudget / 10 + 2) * (kGCSliceCheckWork + kGCDeadObjectWork));
    EXPECT_EQ(g_slowDisposeCalls, kDisposable);
    EXPECT_GT(callSteps, 10);
    EXPECT_GT(releaseSteps, 1);
    for (RefCountedString* text : texts) {
        EXPECT_EQ(text->RefCount(), 1) << "every release of the dead is made by the cycle's end";
        text->Release();
    }
    EXPECT_TRUE(TreeIntact(nodes));

    // The structs that were asked are freed by the next cycle, unasked again.
    FakeClock::Remove();
    GC_Collect(3);
    GC_WaitForThread();
    EXPECT_EQ(g_slowDisposeCalls, kDisposable);
    EXPECT_EQ(g_GCObjectTable.liveCount, liveBefore + 1 + int(nodes.size()));
}

TEST_F(GCSlicedCycle, RememberedRootsAreQueuedInSlicesAndWritesMeanwhileAreKept) {
    // Old containers, each holding a young struct only they reach: the
    // remembered set the cycle ends at names every container.
    constexpr int kContainers = 20000;
    std::vector<KXObjectBase*> containers;
    std::vector<KXObjectBase*> young;
    MakeOldContainersHoldingYoung(kContainers, containers, young);
    GCGeneration& last = g_GCGenerations[3];
    ASSERT_EQ(last.remembered.Count(), kContainers);

    FakeClock clock(10);
    clock.Install();
    GC_SetStepBudget(100);
    int rootSteps = 0;
    KXObjectBase* disposed = nullptr;
    KXObjectBase* readded = nullptr;
    std::vector<KXObjectBase*> storedMeanwhile;
    const SteppedRun run = SteppedCycle([&] {
        if (g_GC.phase != GCPhase::Roots) return;
        ++rootSteps;
        if (rootSteps == 1) {
            // Containers on both sides of the walk take new young structs;
            // one container is freed, and one leaves the set and comes back.
            for (const int k : {0, 1, kContainers / 2, kContainers - 1}) {
                storedMeanwhile.push_back(NewStruct());
                StoreObject(containers[size_t(k)], 2, storedMeanwhile.back());
            }
            readded = containers[kContainers / 3];
            last.RemoveObject(readded);
            last.AddObject(readded);
            // A container made now, of the old generation, stores a young one.
            GC_SetCurrentAllocGeneration(kGCGenerationCount - 1);
            containers.push_back(NewStruct());
            GC_SetCurrentAllocGeneration(0);
            storedMeanwhile.push_back(NewStruct());
            StoreObject(containers.back(), 2, storedMeanwhile.back());
            // Last, so no struct made here takes its memory.
            disposed = containers[7];
            GC_DisposeObject(disposed, true);
            containers.erase(containers.begin() + 7);
            young.erase(young.begin() + 7); // its young struct dies with it
        }
    });
    FakeClock::Remove();

    EXPECT_GT(rootSteps, 2);
    const int readingsPerStep = 100 / 10 + 2;
    EXPECT_LE(run.maxEndWork, readingsPerStep * (kGCSliceCheckWork + kGCDeadObjectWork));
    // Nothing lost: every young struct an old container holds survived.
    for (KXObjectBase* object : young)
        ASSERT_TRUE(Registered(object));
    for (KXObjectBase* object : storedMeanwhile)
        ASSERT_TRUE(Registered(object));
    // Nothing counted twice, nothing freed left behind: each container is in
    // the set once, with its bit, and the freed one is gone.
    EXPECT_FALSE(last.frozen);
    EXPECT_EQ(last.remembered.Count(), int(containers.size()));
    for (KXObjectBase* container : containers) {
        ASSERT_TRUE(last.Remembers(container));
        ASSERT_TRUE(container->rememberedIn & (1u << 3));
    }
    int entries = 0;
    int cursor = 0;
    while (auto* entry = last.remembered.NextEntry(&cursor)) {
        ++entries;
        ASSERT_NE(entry->key, disposed);
        ASSERT_EQ(entry->value, entry->key);
    }
    EXPECT_EQ(entries, int(containers.size()));

    // The next young collection still finds the young structs through the
    // sets the writes made.
    GC_Collect(0);
    GC_WaitForThread();
    for (KXObjectBase* object : storedMeanwhile)
        ASSERT_TRUE(Registered(object));
}

TEST_F(GCSlicedCycle, RememberedSetsMoveUpInSlicesAndWritesMeanwhileLandInTheRightSet) {
    // Old containers each holding a young struct: generation 0's set names
    // the young ones, generations 1 to 3 the containers. A cycle over
    // generations 0 to 3 moves sets 1 and 0 up one as it promotes.
    constexpr int kContainers = 20000;
    std::vector<KXObjectBase*> containers;
    std::vector<KXObjectBase*> young;
    MakeOldContainersHoldingYoung(kContainers, containers, young);
    ASSERT_EQ(g_GCGenerations[0].remembered.Count(), kContainers);
    ASSERT_EQ(g_GCGenerations[1].remembered.Count(), kContainers);

    FakeClock clock(10);
    clock.Install();
    GC_SetStepBudget(100);
    int promoteSteps = 0;
    KXObjectBase* disposed = nullptr;
    KXObjectBase* fresh = nullptr;         // made during the move: stays in generation 0
    KXObjectBase* freshHolder = nullptr;   // the container it is stored into
    KXObjectBase* promotedChild = nullptr; // a survivor stored into another container
    KXObjectBase* promotedHolder = nullptr;
    const SteppedRun run = SteppedCycle([&] {
        if (g_GC.phase != GCPhase::Promote) return;
        if (++promoteSteps != 2) return;
        // Set 1 is part moved, set 0 not yet.
        fresh = NewStruct();
        freshHolder = containers[kContainers / 2];
        StoreObject(freshHolder, 2, fresh);
        promotedChild = young[3];
        promotedHolder = containers[kContainers - 1];
        StoreObject(promotedHolder, 2, promotedChild);
        disposed = containers[kContainers / 4];
        StoreObject(disposed, 1, nullptr);
        GC_DisposeObject(disposed, true);
        containers.erase(containers.begin() + kContainers / 4);
    });
    FakeClock::Remove();
    GC_WaitForThread();

    EXPECT_GT(promoteSteps, 2);
    const int readingsPerStep = 100 / 10 + 2;
    EXPECT_LE(run.maxEndWork, readingsPerStep * (kGCSliceCheckWork + kGCDeadObjectWork));
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->generation, 0);
    for (const KXObjectBase* object : young)
        ASSERT_EQ(object->generation, 1);

    // Set 0 holds what was stored meanwhile into generation 0, and only that;
    // set 1 the promoted young structs; set 2 the containers, once each.
    const auto members = [](int g) {
        std::vector<KXObjectBase*> keys;
        int cursor = 0;
        while (auto* entry = g_GCGenerations[g].remembered.NextEntry(&cursor)) {
            EXPECT_EQ(entry->value, entry->key);
            EXPECT_TRUE(entry->key->rememberedIn & (1u << g)) << g;
            keys.push_back(entry->key);
        }
        std::sort(keys.begin(), keys.end());
        EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end())
            << "set " << g << " names one twice";
        return keys;
    };
    EXPECT_EQ(members(0), std::vector<KXObjectBase*>{fresh});
    const std::vector<KXObjectBase*> set1 = members(1);
    for (KXObjectBase* object : young)
        ASSERT_TRUE(std::binary_search(set1.begin(), set1.end(), object));
    // Storing a generation-0 struct named its holder in sets 1 to 3 again.
    EXPECT_TRUE(std::binary_search(set1.begin(), set1.end(), freshHolder));
    EXPECT_EQ(set1.size(), young.size() + 1);
    const std::vector<KXObjectBase*> set2 = members(2);
    EXPECT_EQ(set2.size(), containers.size());
    for (KXObjectBase* container : containers)
        ASSERT_TRUE(std::binary_search(set2.begin(), set2.end(), container));
    EXPECT_FALSE(std::binary_search(set2.begin(), set2.end(), disposed));
    EXPECT_TRUE(g_GCGenerations[1].Remembers(promotedChild));

    // A young collection keeps what only old containers reach, through the
    // sets the move left.
    GC_Collect(0);
    GC_WaitForThread();
    EXPECT_TRUE(Registered(fresh));
    EXPECT_EQ(LoadObject(freshHolder, 2), fresh);
    GC_Collect(1);
    GC_WaitForThread();
    for (KXObjectBase* object : young)
        ASSERT_TRUE(Registered(object));
}

TEST_F(GCSlicedCycle, ForcedCollectionWhileASetIsWalkedLeavesEverySetUsable) {
    // A forced collection abandons the cycle in its roots phase and finishes
    // it in its promotion: either way no set stays held, and what old
    // containers hold lives on through later young collections.
    for (const GCPhase phase : {GCPhase::Roots, GCPhase::Promote}) {
        SCOPED_TRACE(int(phase));
        std::vector<KXObjectBase*> containers;
        std::vector<KXObjectBase*> young;
        MakeOldContainersHoldingYoung(5000, containers, young);
        FakeClock clock(10);
        clock.Install();
        GC_SetStepBudget(100);
        GC_RequestCollection();
        g_GC.collectionRequested = false;
        int steps = 0;
        do
            GC_Collect(-1);
        while (!(g_GC.cycleInProgress && g_GC.phase == phase) && ++steps < 100000);
        ASSERT_TRUE(g_GC.cycleInProgress);
        // Written while the set is walked, then the forced collection.
        KXObjectBase* late = NewStruct();
        StoreObject(containers[10], 2, late);
        FakeClock::Remove();
        GC_Collect(0);
        GC_WaitForThread();
        EXPECT_FALSE(g_GC.cycleInProgress);
        for (const GCGeneration& generation : g_GCGenerations)
            EXPECT_FALSE(generation.frozen) << generation.number;
        for (int g = 0; g < 3; ++g) {
            GC_Collect(g);
            GC_WaitForThread();
        }
        ASSERT_TRUE(Registered(late));
        for (KXObjectBase* object : young)
            ASSERT_TRUE(Registered(object));
        // The containers let go: the next full collection takes all of them.
        for (KXObjectBase* container : containers)
            GC_DisposeObject(container, true);
        GC_Collect(4);
        GC_WaitForThread();
        EXPECT_EQ(g_GCObjectTable.liveCount, liveBefore + 1);
    }
}

namespace {

// An array of `count` young structs under the global object's variable `id`.
RefDynamicArrayOfRValue* ArrayOfStructs(KXObjectBase* global, int id, int count) {
    RefDynamicArrayOfRValue* array = RefArray_Create();
    EXPECT_TRUE(array->Grow(count));
    RValue held;
    held.flags = 0;
    held.kind = static_cast<uint32_t>(RValueKind::Array);
    held.array = array;
    Store(global, id, held);
    GC_PushRoot(array);
    for (int i = 0; i < count; ++i) {
        const RValue item = ObjectValue(NewStruct());
        array->ElementAt(i)->Assign(&item);
    }
    GC_PopRoots(1);
    return array;
}

// Whether the marker has taken up the array and not yet shaded all its items.
bool ArrayHalfMarked(const RefDynamicArrayOfRValue* array) {
    return g_GC.cycleInProgress && g_GC.phase == GCPhase::Mark && GC_IsMarked(array) &&
           (array->flags & kObjectFlagQueued);
}

} // namespace

TEST_F(GCSlicedCycle, LongArrayIsMarkedInPiecesAndItemsMovedMeanwhileSurvive) {
    const int count = kKeptObjects / 2;
    RefDynamicArrayOfRValue* array = ArrayOfStructs(global, 1, count);
    KXObjectBase* moved = array->ElementAt(count - 1)->obj;

    FakeClock clock(10);
    clock.Install();
    GC_SetStepBudget(100);
    GC_RequestCollection();
    g_GC.collectionRequested = false;
    int mostShaded = 0; // gray entries one step queued
    int halfMarkedSteps = 0;
    bool didMove = false;
    int steps = 0;
    do {
        const bool began = !g_GC.cycleInProgress;
        const int queuedBefore = g_GC.queueCount;
        GC_Collect(-1);
        if (!began && g_GC.queueCount > queuedBefore)
            mostShaded = std::max(mostShaded, g_GC.queueCount - queuedBefore);
        if (!ArrayHalfMarked(array)) continue;
        ++halfMarkedSteps;
        if (!didMove) {
            // The last item, not shaded yet, moves to the first slot, already
            // passed; the tail is cleared.
            GC_PushRoot(array);
            const RValue item = ObjectValue(moved);
            array->ElementAt(0)->Assign(&item);
            const RValue none = ObjectValue(nullptr);
            array->ElementAt(count - 1)->Assign(&none);
            GC_PopRoots(1);
            didMove = true;
        }
    } while (g_GC.cycleInProgress && ++steps < 10000000);
    FakeClock::Remove();

    ASSERT_TRUE(didMove);
    EXPECT_GT(halfMarkedSteps, 10);
    // No step shades much more than its clock readings allow pieces for.
    EXPECT_LE(mostShaded, (100 / 10 + 2) * 2 * kGCArrayMarkItems);
    const auto contents = TableContents();
    EXPECT_TRUE(contents.count(moved)) << "an item moved behind the marker was freed";
    for (int i = 1; i < count - 1; ++i)
        ASSERT_TRUE(contents.count(array->ElementAt(i)->obj)) << i;
    EXPECT_EQ(array->ElementAt(0)->obj, moved);
}

TEST_F(GCSlicedCycle, ArrayFreedWhileHalfMarkedLeavesNoEntryBehind) {
    const int count = 20 * kGCArrayMarkItems;
    RefDynamicArrayOfRValue* array = ArrayOfStructs(global, 1, count);
    KXObjectBase* keeper = NewStruct();
    StoreObject(global, 2, keeper);

    FakeClock clock(10);
    clock.Install();
    GC_SetStepBudget(100);
    GC_RequestCollection();
    g_GC.collectionRequested = false;
    bool freed = false;
    int steps = 0;
    do {
        GC_Collect(-1);
        if (freed || !ArrayHalfMarked(array)) continue;
        // Freed outside the collector, as its owner may: its items with it.
        StoreObject(global, 1, nullptr);
        array->Free(false);
        freed = true;
        // Its remaining items are no entry the marker would read freed memory for.
        for (int i = g_GC.processed; i < g_GC.queueCount; ++i)
            EXPECT_NE(GC_QueueAt(i).object, static_cast<KXObjectBase*>(array));
    } while (g_GC.cycleInProgress && ++steps < 1000000);
    FakeClock::Remove();

    ASSERT_TRUE(freed);
    EXPECT_TRUE(Registered(keeper));
    // The next cycle frees what only the array held.
    GC_CollectAll();
    EXPECT_EQ(g_GCObjectTable.liveCount, liveBefore + 2); // the global object and the keeper
}

namespace {

// What the game does to a large struct while the marker is part way through
// its members: each moves members between map slots.
enum class MapChange { GrowByNewMembers, RemoveMembers };

// Members removed as the remove built-in does: the slot cleared, the entry
// erased (later entries shift back) and the slot returned.
void RemoveMember(KXObjectBase* holder, int id) {
    VariableMap* map = holder->variables;
    const int at = map->FindIndex(id);
    if (at < 0) return;
    RValue* slot = map->EntryAt(at).value;
    slot->Clear();
    map->EraseAt(at);
    RValuePool_Free(slot);
}

bool StructHalfMarked(const KXObjectBase* object) {
    return g_GC.cycleInProgress && g_GC.phase == GCPhase::Mark && GC_IsMarked(object) &&
           (object->flags & kObjectFlagQueued);
}

} // namespace

TEST(GCSlicedCycleMaps, MovesCountChangesOnlyWhenEntriesMayMove) {
    VariableMap map(16);
    const uint64_t start = map.Moves();
    RValue value;
    map.Insert(1, &value);
    const uint64_t inserted = map.Moves();
    EXPECT_NE(inserted, start);
    map.EntryAt(map.FindIndex(1)).value = nullptr; // a value replaced in place moves nothing
    EXPECT_EQ(map.Moves(), inserted);
    map.Erase(1);
    EXPECT_NE(map.Moves(), inserted);
    const uint64_t erased = map.Moves();
    map.Grow();
    EXPECT_NE(map.Moves(), erased);
    // A new block's count differs from any other map's.
    VariableMap other(16);
    EXPECT_NE(other.Moves(), VariableMap(16).Moves());
}

class GCSlicedCycleLargeStruct : public GCSlicedCycle, public ::testing::WithParamInterface<MapChange> {};

TEST_P(GCSlicedCycleLargeStruct, IsMarkedInPiecesAndMembersMovedMeanwhileSurvive) {
    const int count = 40 * kGCMapMarkSlots;
    // Ids a multiple of 4096 apart share a few home slots, so members sit in
    // long runs across the marker's position, and an erase or a rebuild
    // moves them past it.
    const auto idOf = [](int k) { return k * 4096; };
    KXObjectBase* holder = NewStruct();
    StoreObject(global, 1, holder);
    for (int k = 0; k < count; ++k)
        StoreObject(holder, idOf(k), NewStruct());
    // Made before the measured cycle: only its marking keeps them.
    GC_CollectAll();

    FakeClock clock(10);
    clock.Install();
    GC_SetStepBudget(100);
    GC_RequestCollection();
    g_GC.collectionRequested = false;
    int mostShaded = 0;
    int halfMarkedSteps = 0;
    bool changed = false;
    int steps = 0;
    do {
        const bool began = !g_GC.cycleInProgress;
        const int queuedBefore = g_GC.queueCount;
        GC_Collect(-1);
        // Once changed, the map is shaded again whole in one piece.
        if (!began && !changed && g_GC.queueCount > queuedBefore)
            mostShaded = std::max(mostShaded, g_GC.queueCount - queuedBefore);
        if (!StructHalfMarked(holder)) continue;
        ++halfMarkedSteps;
        if (changed || halfMarkedSteps < 2) continue;
        changed = true;
        switch (GetParam()) {
        case MapChange::GrowByNewMembers:
            // Enough to rebuild the map: every member may land behind the marker.
            for (int k = count; k < 3 * count; ++k)
                StoreObject(holder, idOf(k), NewStruct());
            break;
        case MapChange::RemoveMembers:
            // Later entries of a run shift back a slot, some past the marker.
            for (int k = 0; k < count; k += 3)
                RemoveMember(holder, idOf(k));
            break;
        }
    } while (g_GC.cycleInProgress && ++steps < 10000000);
    FakeClock::Remove();

    GC_WaitForThread(); // what the sweep let go is freed
    ASSERT_TRUE(changed);
    EXPECT_GE(halfMarkedSteps, 2);
    // A step's pieces stop at the pace ceiling of five budgets, a clock
    // reading after each.
    EXPECT_LE(mostShaded, (5 * 100 / 10 + 2) * kGCMapMarkSlots);
    const auto contents = TableContents();
    int members = 0;
    int cursor = 0;
    while (auto* entry = holder->variables->NextEntry(&cursor)) {
        ++members;
        ASSERT_EQ(entry->value->Kind(), RValueKind::Object);
        ASSERT_TRUE(contents.count(entry->value->obj)) << "member " << entry->key << " was freed while held";
    }
    EXPECT_GE(members, count / 2);
}

INSTANTIATE_TEST_SUITE_P(Changes, GCSlicedCycleLargeStruct,
                         ::testing::Values(MapChange::GrowByNewMembers, MapChange::RemoveMembers));

TEST_F(GCSlicedCycle, DeadOfACycleAreReusedWhileTheNextOneMarks) {
    ReusePolicyScope reuse;
    GC_StartThread(); // the dead are freed there, their releases come back later
    BuildTree(2000, 0);
    std::unordered_set<const KXObjectBase*> dead;
    for (int k = 0; k < 2000; ++k)
        dead.insert(NewStruct());

    FakeClock clock(10);
    clock.Install();
    GC_SetStepBudget(100);
    SteppedCycle({}, &clock);
    ASSERT_TRUE(g_GC.stepFinished);
    // The thread frees the batch on its own pace; no wait here, which would
    // hand the memory back itself.
    FakeClock::Remove();
    for (int spin = 0; GC_ThreadBusy() && spin < 100000; ++spin)
        Thread_Sleep(1);
    ASSERT_FALSE(GC_ThreadBusy());
    clock.Install();

    // The next cycle's roots are queued in slices; its first step of
    // marking hands the dead back, and what the game makes now takes their
    // memory.
    GC_RequestCollection();
    g_GC.collectionRequested = false;
    int rootSteps = 0;
    do {
        GC_Collect(-1);
    } while (g_GC.phase == GCPhase::Roots && ++rootSteps < 1000);
    GC_Collect(-1);
    ASSERT_TRUE(g_GC.cycleInProgress);
    ASSERT_LE(g_GC.phase, GCPhase::Mark);
    EXPECT_TRUE(dead.count(NewStruct())) << "a new struct took fresh memory while the dead waited";
    CollectUntilCycleEnds();
}

TEST_F(GCSlicedCycle, MarkerKeepingPaceAfterABurstStaysUnderItsCeiling) {
    GC_CollectAll(); // the size the next cycle measures the burst from
    constexpr int kKept = 200000; // bits in over six thousand words
    const std::vector<KXObjectBase*> nodes = BuildTree(kKept, 0);

    FakeClock clock(10);
    clock.Install();
    GC_SetStepBudget(100);
    GC_RequestCollection();
    g_GC.collectionRequested = false;
    int mostMarked = 0;
    int64_t longest = 0;
    bool paced = false;
    int steps = 0;
    do {
        const bool began = !g_GC.cycleInProgress;
        const int processedBefore = began ? 0 : g_GC.processed;
        const int64_t before = clock.now;
        GC_Collect(-1);
        mostMarked = std::max(mostMarked, g_GC.processed - processedBefore);
        longest = std::max(longest, clock.now - before);
        paced = paced || g_GC.workEstimate > 10 * kGCTimeCheckInterval;
    } while (g_GC.cycleInProgress && ++steps < 10000000);
    FakeClock::Remove();

    ASSERT_TRUE(paced) << "the burst did not make the marker keep pace";
    // Past its deadline, but only to the ceiling (and the reading after it).
    const int64_t ceiling = kGCPaceCeilingBudgets * 100;
    EXPECT_LE(longest, ceiling + 2 * 10);
    EXPECT_LE(mostMarked, int(ceiling / 10 + 2) * kGCTimeCheckInterval);
    EXPECT_TRUE(TreeIntact(nodes));
}

namespace {

// A clock that moves a fixed step per reading and notes, per phase, the most
// work the collector did since the reading before: the sliced units it
// counts and the slots the marker shaded.
struct WorkWatchingClock {
    explicit WorkWatchingClock(int64_t perReading) : step(perReading) {}
    static int64_t Now(void* user) {
        auto* clock = static_cast<WorkWatchingClock*>(user);
        if (g_GC.cycleInProgress) {
            const auto phase = size_t(g_GC.phase);
            clock->mostWork[phase] = std::max(clock->mostWork[phase], g_GC.stepWork - clock->lastWork);
            clock->mostSlots[phase] = std::max(clock->mostSlots[phase], g_GC.markItems);
            ++clock->readings[phase];
        }
        clock->lastWork = g_GC.stepWork;
        return clock->now += clock->step;
    }
    static void Sleep(int64_t us, void* user) { static_cast<WorkWatchingClock*>(user)->now += us; }
    // Before each step: the step counts its units from zero.
    void StepBegins() {
        g_GC.stepWork = 0;
        lastWork = 0;
    }
    int64_t now = 0;
    int64_t step;
    int lastWork = 0;
    std::array<int, size_t(GCPhase::Release) + 1> mostWork{};
    std::array<int, size_t(GCPhase::Release) + 1> mostSlots{};
    std::array<int, size_t(GCPhase::Release) + 1> readings{};
    TimingPlatform platform{Now, Sleep, this};
};

const char* PhaseName(GCPhase phase) {
    static const char* const kNames[] = {"roots", "mark",    "dispose scan", "dispose calls", "dispose mark",
                                         "sweep", "promote", "compact",      "release"};
    return kNames[size_t(phase)];
}

} // namespace

TEST_F(GCSlicedCycle, EveryPhaseReadsTheClockAtBoundedWork) {
    // A heap that gives every phase work: old containers holding young
    // structs (remembered roots), a struct with thousands of members and a
    // long array (marked in pieces), a tree with garbage between its nodes
    // (sweep, compaction), dead structs with a dispose method, and dead
    // structs holding strings whose releases the main thread makes.
    GC_SetThreadEnabled(false);
    GC_SetDisposeEnabled(true);
    const MixedHeap heap = BuildMixedHeap(0);
    for (int k = 0; k < 200; ++k)
        NewStruct()->AddObject("dispose", JS_NewBuiltinFunction(SlowDispose, 0, false), 0);

    WorkWatchingClock clock(10);
    Timing_SetPlatformForTest(&clock.platform);
    GC_SetStepBudget(100);
    GC_RequestCollection();
    g_GC.collectionRequested = false;
    int steps = 0;
    do {
        clock.StepBegins();
        GC_Collect(-1);
    } while (g_GC.cycleInProgress && ++steps < 10000000);
    FakeClock::Remove();

    // Past one threshold a run ends with at most one more unit of its phase
    // (or of the phase before, whose units the budget carries over).
    constexpr int kAnyUnit = kGCSliceCheckWork + 2; // a compaction move past a run of older objects
    struct Bound {
        GCPhase phase;
        int work;  // sliced units between two readings
        int slots; // slots shaded between two readings, -1: the phase does not mark
    };
    const Bound bounds[] = {
        {GCPhase::Roots, kGCSliceCheckWork - 1 + kGCRootWork, -1},
        {GCPhase::Mark, kGCSliceCheckWork, 2 * kGCMarkCheckSlots - 1},
        {GCPhase::DisposeScan, kGCSliceCheckWork - 1 + kGCDeadObjectWork, -1},
        {GCPhase::DisposeCall, kGCSliceCheckWork - 1 + kGCDeadObjectWork, -1},
        {GCPhase::DisposeMark, 0, 2 * kGCMarkCheckSlots - 1},
        {GCPhase::Sweep, kGCSliceCheckWork - 1 + kGCDeadObjectWork, -1},
        {GCPhase::Promote, kGCSliceCheckWork - 1 + kAnyUnit, -1},
        {GCPhase::Compact, kGCSliceCheckWork - 1 + kAnyUnit, -1},
        {GCPhase::Release, kGCSliceCheckWork - 1 + kAnyUnit, -1},
    };
    for (const Bound& bound : bounds) {
        SCOPED_TRACE(PhaseName(bound.phase));
        const auto phase = size_t(bound.phase);
        EXPECT_GT(clock.readings[phase], 0) << "the heap gave the phase no work";
        EXPECT_LE(clock.mostWork[phase], bound.work);
        if (bound.slots >= 0) {
            EXPECT_LE(clock.mostSlots[phase], bound.slots);
        }
    }

    // Nothing live was lost on the way.
    ExpectMixedHeapKept(heap);
}

TEST_F(GCSlicedCycle, LargeStructsAndArraysUnderATinyBudgetAreMarkedWhole) {
    // Every reading finds the deadline passed: each step does one run of
    // work and the cycle still ends with every held object kept and every
    // dropped one freed.
    enum class Shape { WideStruct, LongArray, ArrayOfWideStructs };
    for (const Shape shape : {Shape::WideStruct, Shape::LongArray, Shape::ArrayOfWideStructs}) {
        SCOPED_TRACE(int(shape));
        std::vector<KXObjectBase*> held;
        const auto wideStruct = [&](int members) {
            KXObjectBase* holder = NewStruct();
            for (int k = 0; k < members; ++k) {
                held.push_back(NewStruct());
                StoreObject(holder, k * 7, held.back());
            }
            return holder;
        };
        switch (shape) {
        case Shape::WideStruct:
            StoreObject(global, 1, wideStruct(9 * kGCMapMarkSlots + 5));
            break;
        case Shape::LongArray: {
            RefDynamicArrayOfRValue* array = ArrayOfStructs(global, 1, 9 * kGCArrayMarkItems + 5);
            for (int i = 0; i < array->length; ++i)
                held.push_back(array->ElementAt(i)->obj);
            break;
        }
        case Shape::ArrayOfWideStructs: {
            RefDynamicArrayOfRValue* array = ArrayOfStructs(global, 1, 3 * kGCArrayMarkItems);
            GC_PushRoot(array);
            for (int i = 0; i < array->length; i += 40) {
                const RValue item = ObjectValue(wideStruct(3 * kGCMapMarkSlots));
                array->ElementAt(i)->Assign(&item);
            }
            GC_PopRoots(1);
            for (int i = 0; i < array->length; ++i)
                held.push_back(array->ElementAt(i)->obj);
            break;
        }
        }
        GC_CollectAll(); // what the shape replaced goes first
        constexpr int kDropped = 500;
        for (int k = 0; k < kDropped; ++k)
            NewStruct();
        const int liveHeld = g_GCObjectTable.liveCount - kDropped;

        FakeClock clock(10);
        clock.Install();
        GC_SetStepBudget(1);
        const SteppedRun run = SteppedCycle();
        FakeClock::Remove();
        GC_WaitForThread();

        EXPECT_GT(run.steps, 9);
        const auto contents = TableContents();
        for (size_t k = 0; k < held.size(); ++k)
            ASSERT_TRUE(contents.count(held[k])) << "held object " << k << " was freed";
        EXPECT_EQ(g_GCObjectTable.liveCount, liveHeld);
        StoreObject(global, 1, nullptr);
        GC_CollectAll();
    }
}

namespace {

// A clock whose readings come `step` apart, with a stall of `stall` before
// every `every`-th one: the machine taking the processor at moments the
// collector cannot foresee. Notes the span of each step from its first
// reading, per phase the step ended in.
struct StallingClock {
    StallingClock(int64_t perReading, int64_t stallLength, int stallEvery)
        : step(perReading), stall(stallLength), every(stallEvery) {}
    static int64_t Now(void* user) {
        auto* clock = static_cast<StallingClock*>(user);
        clock->now += clock->step;
        if (++clock->readings % clock->every == 0) clock->now += clock->stall;
        if (clock->stepStart < 0) clock->stepStart = clock->now;
        return clock->now;
    }
    static void Sleep(int64_t us, void* user) { static_cast<StallingClock*>(user)->now += us; }
    void StepBegins() { stepStart = -1; }
    int64_t StepSpan() const { return stepStart < 0 ? 0 : now - stepStart; }
    int64_t now = 0;
    int64_t step;
    int64_t stall;
    int every;
    int readings = 0;
    int64_t stepStart = -1;
    TimingPlatform platform{Now, Sleep, this};
};

} // namespace

TEST_F(GCSlicedCycle, StepsEndInsideTheirBudgetThoughTheMachineStallsUnforeseen) {
    // A heap with work for every phase but the dispose calls (script code of
    // unknown length): a wide struct and a long array, a deep chain, old
    // containers holding young structs, a tree with garbage between its
    // nodes, and dead structs holding strings whose releases the main thread
    // makes. A stall shorter than the share of the budget a step keeps in
    // hand never carries a step past its budget, wherever it lands.
    GC_SetThreadEnabled(false);
    const MixedHeap heap = BuildMixedHeap(5000);

    constexpr int64_t kBudget = 100;
    constexpr int64_t kInHand = kBudget / kGCStepMarginDivisor;
    struct Case {
        int64_t perReading;
        int64_t stall;
        int every;
    };
    const Case cases[] = {{3, 0, 1}, {3, kInHand - 8, 5}, {4, kInHand - 8, 7}, {2, kInHand / 2, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.perReading << " us a reading, " << c.stall << " us stalls");
        StallingClock clock(c.perReading, c.stall, c.every);
        Timing_SetPlatformForTest(&clock.platform);
        GC_SetStepBudget(kBudget);
        GC_RequestCollection();
        g_GC.collectionRequested = false;
        std::array<int64_t, size_t(GCPhase::Release) + 1> longest{};
        std::array<int, size_t(GCPhase::Release) + 1> steps{};
        int total = 0;
        do {
            clock.StepBegins();
            const GCPhase before = g_GC.phase;
            GC_Collect(-1);
            const auto phase = size_t(before);
            longest[phase] = std::max(longest[phase], clock.StepSpan());
            ++steps[phase];
        } while (g_GC.cycleInProgress && ++total < 10000000);
        FakeClock::Remove();
        for (const GCPhase phase : {GCPhase::Mark, GCPhase::Sweep, GCPhase::Compact})
            EXPECT_GT(steps[size_t(phase)], 1) << PhaseName(phase) << ": the heap gave the phase no sliced work";
        for (size_t phase = 0; phase < longest.size(); ++phase)
            EXPECT_LE(longest[phase], kBudget) << "a step begun in " << PhaseName(GCPhase(phase));
    }

    ExpectMixedHeapKept(heap);
}

TEST_F(GCSlicedCycle, MarkBitsGrowWithTheTableNotInTheCyclesFirstStep) {
    // The table grows while the game allocates, before a cycle and in the
    // middle of one: the mark bits cover it at once, so no step reallocates
    // them (fresh pages faulted in inside a step), and what a cycle already
    // marked survives their growth.
    const std::vector<KXObjectBase*> nodes = BuildTree(2000, 0);
    const auto grow = [](int times) {
        int grown = 0;
        for (int capacity = g_GCObjectTable.capacity; grown < times;) {
            NewStruct();
            if (g_GCObjectTable.capacity == capacity) continue;
            capacity = g_GCObjectTable.capacity;
            ++grown;
            ASSERT_GE(g_GC.markBitWords * 32, capacity) << "growth " << grown;
        }
    };
    grow(3);
    FakeClock clock(10);
    clock.Install();
    GC_SetStepBudget(100);
    GC_RequestCollection();
    g_GC.collectionRequested = false;
    const uint32_t* bits = g_GC.markBits;
    GC_Collect(-1);
    ASSERT_TRUE(g_GC.cycleInProgress);
    EXPECT_EQ(g_GC.markBits, bits) << "the cycle's first step reallocated the mark bits";
    // Grown again while the cycle marks: the bits set so far are kept.
    grow(1);
    int steps = 0;
    while (g_GC.cycleInProgress && ++steps < 10000000)
        GC_Collect(-1);
    FakeClock::Remove();
    EXPECT_TRUE(TreeIntact(nodes));
    const auto contents = TableContents();
    for (KXObjectBase* node : nodes)
        ASSERT_TRUE(contents.count(node));
}

namespace {

// Counts the mark-bit words with a bit set at every reading: the most that
// went clear between two readings is the longest run of clearing the
// collector did without looking at the clock.
struct BitWatchingClock {
    static int SetWords() {
        int set = 0;
        for (int w = 0; w < g_GC.markBitWords; ++w)
            set += g_GC.markBits[w] != 0;
        return set;
    }
    // Watched from a cycle's first reading to the first one after its roots
    // phase, where the clearing may run: marking only sets bits, so a drop
    // across the start of marking still counts no more than was cleared.
    static int64_t Now(void* user) {
        auto* clock = static_cast<BitWatchingClock*>(user);
        const bool beforeMarking = !g_GC.cycleInProgress || g_GC.phase == GCPhase::Roots;
        int set = -1;
        if (clock->lastSet >= 0 || beforeMarking) set = SetWords();
        if (clock->lastSet >= 0) clock->mostCleared = std::max(clock->mostCleared, clock->lastSet - set);
        clock->lastSet = beforeMarking ? set : -1;
        return clock->now += 30; // a step reads it about twice: its clearing spans several steps
    }
    static void Sleep(int64_t us, void* user) { static_cast<BitWatchingClock*>(user)->now += us; }
    int64_t now = 0;
    int lastSet = -1;
    int mostCleared = 0;
    TimingPlatform platform{Now, Sleep, this};
};

} // namespace

TEST_F(GCSlicedCycle, LastCyclesMarkBitsAreClearedInSlicesBeforeMarking) {
    // A large heap marked whole by a complete collection leaves a bit set in
    // every word; a subtree marked then and dropped after it must still be
    // freed by the next cycle, so every bit is clear before its marking.
    constexpr int kKept = 200000; // bits in over six thousand words
    const std::vector<KXObjectBase*> nodes = BuildTree(kKept, 0);
    KXObjectBase* dropped = NewStruct();
    StoreObject(global, 2, dropped);
    std::vector<KXObjectBase*> droppedObjects{dropped};
    for (int k = 0; k < 1000; ++k) {
        droppedObjects.push_back(NewStruct());
        StoreObject(droppedObjects[size_t(k) / 4], k % 4, droppedObjects.back());
    }
    GC_CollectAll();
    ASSERT_GT(BitWatchingClock::SetWords(), kKept / 64) << "the complete collection left no marks";
    StoreObject(global, 2, nullptr);

    BitWatchingClock clock;
    Timing_SetPlatformForTest(&clock.platform);
    GC_SetStepBudget(100);
    const SteppedRun run = SteppedCycle();
    FakeClock::Remove();
    GC_WaitForThread();

    EXPECT_GT(run.steps, 2);
    // One run between readings clears at most a check's worth of units and one more.
    EXPECT_LE(clock.mostCleared, (kGCSliceCheckWork + 1) * kGCClearWordsPerUnit);
    const auto contents = TableContents();
    for (KXObjectBase* object : droppedObjects)
        ASSERT_FALSE(contents.count(object)) << "an object the last cycle marked outlived its drop";
    EXPECT_TRUE(TreeIntact(nodes));
    for (KXObjectBase* node : nodes)
        ASSERT_TRUE(contents.count(node));
}

// A game making objects while a cycle runs: from the end of the roots phase
// to the end of the sweep they take free slots inside the cycle's range,
// born marked, so the slots the last cycle freed are used again instead of
// the table running on above the range. Whatever is stored into them
// afterwards is kept, and once unreachable they go with the next cycle.
TEST_F(GCSlicedCycle, ObjectsMadeWhileACycleRunsReuseItsFreedSlotsAndAreKept) {
    const std::vector<KXObjectBase*> nodes = BuildTree(2000, 2);
    GC_Collect(0); // the garbage between the nodes leaves free slots behind
    GC_WaitForThread();
    for (int g = 0; g < 2000; ++g)
        NewStruct(); // garbage of the next cycle, in half the freed slots
    const int capacity = g_GCObjectTable.capacity;

    FakeClock clock(10);
    clock.Install();
    GC_SetStepBudget(100);
    KXObjectBase* madeInMark = nullptr;
    KXObjectBase* heldByIt = nullptr;
    KXObjectBase* madeInSweep = nullptr;
    bool markInRange = false, sweepInRange = false;
    SteppedCycle([&] {
        if (g_GC.phase == GCPhase::Mark && !madeInMark) {
            madeInMark = NewStruct();
            markInRange = GC_InSweepRange(madeInMark->tableIndex);
            StoreObject(nodes[3], 11, madeInMark);
            heldByIt = NewStruct();
            StoreObject(madeInMark, 1, heldByIt);
        }
        if (g_GC.phase == GCPhase::Sweep && !madeInSweep) {
            madeInSweep = NewStruct();
            sweepInRange = GC_InSweepRange(madeInSweep->tableIndex);
            StoreObject(nodes[4], 11, madeInSweep);
        }
    });
    FakeClock::Remove();
    ASSERT_NE(madeInMark, nullptr);
    ASSERT_NE(madeInSweep, nullptr);
    EXPECT_TRUE(markInRange);
    EXPECT_TRUE(sweepInRange);
    EXPECT_TRUE(Registered(madeInMark));
    EXPECT_TRUE(Registered(heldByIt));
    EXPECT_TRUE(Registered(madeInSweep));
    EXPECT_EQ(LoadObject(madeInMark, 1), heldByIt);
    EXPECT_TRUE(TreeIntact(nodes));
    EXPECT_EQ(g_GCObjectTable.capacity, capacity);

    // Born marked for one cycle only: dropped, the next cycle frees it.
    RValue zero;
    RValue_InitUnset(&zero);
    Store(nodes[3], 11, *RValue_MakeReal(&zero, 0));
    GC_Collect(3);
    GC_WaitForThread();
    EXPECT_FALSE(InTable(madeInMark));
    EXPECT_FALSE(InTable(heldByIt));
    EXPECT_TRUE(Registered(madeInSweep));
}

// The game making objects faster than a budget's slice frees them: each
// step of the end of a cycle does at least its share of work for every
// object made since the step before, however early the clock says stop.
TEST_F(GCSlicedCycle, EndOfCycleStepsKeepPaceWithWhatTheGameMakes) {
    BuildTree(1000, 20);
    FakeClock clock(1000); // every reading finds the deadline passed
    clock.Install();
    GC_SetStepBudget(100);
    int paced = 0;
    int made = 0;
    SteppedCycle([&] {
        if (made > 0 && g_GC.phase == GCPhase::Sweep) {
            // The step after the game made `made` objects.
            EXPECT_GE(g_GC.stepWork, made * kGCPaceWorkPerObject);
            ++paced;
        }
        made = 0;
        if (g_GC.phase == GCPhase::Sweep) {
            for (; made < 300; ++made)
                NewStruct();
        }
    });
    FakeClock::Remove();
    EXPECT_GT(paced, 2);
}
