#pragma once
// The collector's state shared by its files (marking, sweeping, policy,
// thread, disposal). Everything here belongs to the main thread except the
// hand-over with "GC Thread": the published batch, the deferred list and the
// per-kind hand-back lists, guarded by the requested/completed counters.

#include "core/base/Timing.h"
#include "core/gc/GCGeneration.h"
#include "core/gc/GCObjectTable.h"
#include "core/gc/GarbageCollector.h"
#include "core/object/KXObjectBase.h"

#include "core/memory/MemoryManager.h"

#include <atomic>
#include <cstdint>
#include <unordered_map>

// One queued object; forced entries are marked whatever their generation.
// What a gray entry asks of the marker.
enum GCGrayPart : uint8_t {
    kGCGrayWhole = 0,      // mark the object
    kGCGrayArrayItems = 1, // an array already marked: shade its items from `resume` on
    kGCGrayMapEntries = 2, // an object already marked: shade its members, g_GC.mapScans[resume]
};

struct GCGrayEntry {
    KXObjectBase* object; // none: dropped (the object was disposed meanwhile)
    int32_t resume;
    uint8_t forced;
    uint8_t part;
};

// Where the shading of a large member map goes on: the map, its move count
// when the shading began and the next slot.
struct GCMapScan {
    const VariableMap* map;
    uint64_t moves;
    int next;
};

// Objects the thread freed, per kind, for the main thread's free caches.
struct GCKindList {
    KXObjectBase* head = nullptr;
    KXObjectBase* tail = nullptr;
};

// Tunables.
// Gray entries between the marker's clock readings (fewer when their slots
// reach kGCMarkCheckSlots): a reading costs tens of nanoseconds, a marked
// object's misses far more, and the step ends at most one interval past its
// deadline.
constexpr int kGCTimeCheckInterval = 8;
constexpr double kGCWorkEstimateFactor = 3.0;
constexpr double kGCWorkEstimateWeight = 0.02;
// Keeping pace with the game's allocation may stretch a step, but never past
// this many times what a step aims at (its budget less the margin below): a
// burst of allocation must not become a pause.
constexpr int64_t kGCPaceCeilingBudgets = 5;
constexpr int64_t kGCDefaultStepBudget = 100;
// A step aims this share of its budget short of it: the machine's stalls (the
// host taking the processor, the caches refilled after it) land unannounced
// in the run after a step's last check, and steps aimed at the whole budget
// passed it at every such stall. Half: aimed at two thirds, one step in a
// hundred still passed the budget on a busy machine.
constexpr int64_t kGCStepMarginDivisor = 2;
constexpr float kGCSurvivorGrowthLimit = 2.0f;
constexpr int kGCSmallCollectionObjects = 200;
constexpr float kGCFreeRateLimit = 4.0f;
constexpr int64_t kGCSmallCollectionTime = 500;
constexpr float kGCRatioOfRatesLimit = 0.5f;
constexpr float kGCFreeRatioDecay = 1.1f;
constexpr double kGCTimeRatioLimit = 2.0;
constexpr int kGCNoLimitGeneration = 5;
// Work units between clock readings of the end-of-cycle slices: a table slot
// visited costs one, a dead object disposed kGCDeadObjectWork. Small, since
// with a large heap nearly every object visited is a cache miss, and a miss
// on a loaded machine costs far more than a clock reading.
constexpr int kGCSliceCheckWork = 32;
// Mark-bit words cleared as one work unit: 256 bytes, about as long as a
// table slot's visit.
constexpr int kGCClearWordsPerUnit = 64;
// How far ahead of the walks the objects' records are fetched into the cache.
constexpr int kGCPrefetchDistance = 16;
constexpr int kGCDeadObjectWork = 16;
// The sliced phases' work a step owes for each object made since the last
// step: three dead objects' worth, so a cycle frees garbage faster than the
// game makes it whatever the clock allows.
constexpr int kGCPaceWorkPerObject = 3 * kGCDeadObjectWork;
// A remembered object queued costs as much as a dead one released: its
// record is read and written. An empty slot of the set costs one.
constexpr int kGCRootWork = 4;
// Array items and map slots the marker shades between two clock readings,
// whatever number of gray entries they came from: each may hold an object
// whose record is a miss of its own, so a run is bounded by slots, not
// entries.
constexpr int kGCMarkCheckSlots = 64;
// Items of an array one gray entry marks: a longer array queues the rest
// behind itself, so a single entry is no longer than a run between two
// clock readings.
constexpr int kGCArrayMarkItems = kGCMarkCheckSlots;
// Slots of an object's member map shaded in one piece, for the same reason.
constexpr int kGCMapMarkSlots = kGCMarkCheckSlots;

// Where a cycle stands. Before marking the remembered roots are queued, and
// after it the dispose calls, the sweep and the compaction run, each in
// time-boxed slices like marking, the game running between.
enum class GCPhase : uint8_t {
    Roots, // queueing the members of the remembered set the cycle ends at
    Mark,
    DisposeScan, // finding dead structs with a "dispose" method
    DisposeCall, // their calls, as many a step as its budget allows
    DisposeMark, // marking what the dispose calls reach
    Sweep,
    Promote, // moving the remembered sets of the promoted generations up
    Compact,
    Release, // the releases of the dead (without the thread), then their memory
};

struct GCState {
    bool enabled = true;
    bool autoCollect = true;
    bool threadOn = true; // taken over from pendingThreadOn at each sweep
    bool pendingThreadOn = true;
    bool collectionRequested = false;
    bool stepFinished = false;
    bool disposeEnabled = false;
    bool forced = false; // the object being marked came from a forced entry
    bool cycleInProgress = false;
    bool globalEverSet = false;
    int epoch = 1;
    int highestMarked = kGCNoLimitGeneration;
    int cycleGeneration = 0;
    int processed = 0;
    int sweepLow = 0; // sweep range [low, high); empty when equal
    int sweepHigh = 0;
    int markedCount = 0;
    int plannedSize = 0;
    int collectionCounter = 0;
    int lastGenerationCollected = -1;
    int allocGeneration = 0;
    int64_t stepBudget = kGCDefaultStepBudget;
    int previousLive = -1;
    double workEstimate = 0.0;
    int largestAge = 0;

    GCPhase phase = GCPhase::Mark;
    int cursor = 0;           // next table index of the phase's walk
    int clearNext = 0;        // next mark-bit word the roots phase clears
    int sweepSeen = 0;        // occupied slots the sweep has passed
    int sweepLiveAtStart = 0; // live count when the sweep began
    bool sweepUseThread = false;
    int compactHigh = -1; // last index the compaction walks
    int compactNext = 0;  // lowest index a survivor may slide down to
    int promoteSet = -1;  // the remembered set the promotion walks (down to 0)
    int promoteCursor = 0;
    int* disposeCandidates = nullptr;
    int disposeCount = 0;
    int disposeCapacity = 0;
    int disposeNext = 0;               // the next candidate to call
    int stepWork = 0;                  // sliced work units of the last step (roots, end of cycle)
    int paceFloor = 0;                 // units a step does before its clock may stop it
    unsigned long long addedAtStep = 0; // the object table's added count at the last step
    KXObjectBase** heldDead = nullptr; // swept method values and weak references
    int heldDeadCount = 0;
    int heldDeadCapacity = 0;
    int heldDeadNext = 0; // the next one the release slices dispose

    uint32_t* markBits = nullptr;
    int markBitWords = 0;

    // The gray queue in fixed chunks: growing it adds a chunk instead of
    // copying a block of a million entries (and faulting in its pages) in
    // one marking step.
    GCGrayEntry** queueChunks = nullptr;
    int queueChunkCount = 0;
    int queueChunkCapacity = 0;
    int queueCount = 0;
    int queueCapacity = 0;         // entries the chunks hold
    int markItems = 0;             // array items and map slots marked since the marker last read its clock
    GCMapScan* mapScans = nullptr; // of this cycle's large maps shaded in pieces
    int mapScanCount = 0;
    int mapScanCapacity = 0;

    KXObjectBase** ownerStack = nullptr; // barrier-owner stack
    int ownerCount = 0;
    int ownerCapacity = 0;

    KXObjectBase* globalObject = nullptr;
    KXObjectBase* extraRoots[kGCExtraRootCount] = {};

    // Hand-over with "GC Thread".
    KXObjectBase** batch = nullptr;
    int batchCount = 0;
    int batchCapacity = 0;
    std::atomic<uint32_t> requested{0};
    std::atomic<uint32_t> completed{0};
    std::atomic<uint32_t> lastWorkTime{0};
    GCKindList threadLists[kObjectKindCacheCount];
    GCDeferredFreeList deferred;
};

extern GCState g_GC;

constexpr int kGCQueueChunkShift = 14; // 16384 entries, 256 KiB a chunk
inline GCGrayEntry& GC_QueueAt(int index) {
    return g_GC.queueChunks[index >> kGCQueueChunkShift][index & ((1 << kGCQueueChunkShift) - 1)];
}

// Makes a memory-manager block of T hold at least needed elements, doubling
// from minimum; false (block unchanged) when memory ran out.
template <class T> bool GC_GrowBlock(T*& block, int& capacity, int needed, int minimum = 1) {
    if (needed <= capacity) return true;
    int grown = capacity < minimum ? minimum : capacity;
    while (grown < needed)
        grown *= 2;
    auto* bigger =
        static_cast<T*>(MemoryManager::ReAlloc(block, sizeof(T) * size_t(grown), __FILE__, __LINE__));
    if (!bigger) return false;
    block = bigger;
    capacity = grown;
    return true;
}

// A slice ends before its deadline rather than at the first check past it:
// it stops once the longest run between two of its checks no longer fits.
// The clock reads whole microseconds, and the step has its bookkeeping to do
// after its last check: that much is kept in hand.
constexpr int64_t kGCSliceClockSlack = 2;
// A step's deadline: half its budget from its start. A budget a game sets
// may be any size; the sums saturate rather than wrap into the past.
inline int64_t GC_StepDeadline(int64_t stepStart, int64_t budget) {
    int64_t deadline;
    if (__builtin_add_overflow(stepStart, budget - budget / kGCStepMarginDivisor, &deadline)) return INT64_MAX;
    return deadline;
}

// How far past the deadline the marker may go while short of its pace.
inline int64_t GC_StepCeiling(int64_t stepStart, int64_t deadline) {
    int64_t span, ceiling;
    if (__builtin_mul_overflow(kGCPaceCeilingBudgets, deadline - stepStart, &span) ||
        __builtin_add_overflow(stepStart, span, &ceiling))
        return INT64_MAX;
    return ceiling;
}

struct GCSliceClock {
    int64_t deadline;
    int64_t last; // the previous check (the step's start before the first)
    int64_t longest = 0;
    bool Expired() {
        const int64_t now = Timing_Time();
        if (now - last > longest) longest = now - last;
        last = now;
        return now + longest + kGCSliceClockSlack > deadline;
    }
};

// Asks for the record's lines before a walk reaches it: a plain record is
// 160 bytes, so it spans three lines, and the collector's fields lie in the
// last one.
inline void GC_Prefetch(const KXObjectBase* object) {
    const char* bytes = reinterpret_cast<const char*>(object);
    __builtin_prefetch(bytes);
    __builtin_prefetch(bytes + 64);
    __builtin_prefetch(&object->rememberedIn);
}

inline bool GC_InSweepRange(int index) {
    return index >= g_GC.sweepLow && index < g_GC.sweepHigh;
}
inline bool GC_IsMarked(const KXObjectBase* object) {
    return object->markEpoch == g_GC.epoch;
}
// Whether the write barrier still shades children: only while marking can
// take them in.
inline bool GC_Marking() {
    return g_GC.cycleInProgress && g_GC.phase <= GCPhase::DisposeMark;
}
// An object's generation as the collector sees it: one the compaction in
// progress has not reached yet counts as already promoted, since the
// remembered sets are moved up before the compaction walks.
inline int GC_Generation(const KXObjectBase* object) {
    int generation = object->generation;
    if ((g_GC.phase == GCPhase::Promote || g_GC.phase == GCPhase::Compact) &&
        generation < g_GC.cycleGeneration - 1 && object->tableIndex >= g_GC.cursor &&
        object->tableIndex <= g_GC.compactHigh)
        ++generation;
    return generation;
}

// A cycle step over generations 0..n; finish: no time limit.
void GC_MarkSweep(int n, int collectionCounter, bool finish);
// Processes the gray queue; false when the deadline passed first.
bool GC_ProcessGrayQueue(bool finish, int64_t deadline, int64_t stepStart, GCGeneration& generation);
// Drops the cycle in progress: queue emptied, sweep range cleared.
void GC_AbandonCycle();
// Empties the queue, clearing the queued flag of what is left in it.
void GC_ClearGrayQueue();
// Drops a disposed object from the queue.
void GC_ForgetQueued(KXObjectBase* object);
// Whether a batch can go to a running "GC Thread".
bool GC_ThreadRunning();
// Appends an object to the batch the next sweep publishes.
bool GC_AddToBatch(KXObjectBase* object);
// Publishes the batch (requested + 1).
void GC_PublishBatch();
bool GC_ThreadBusy();
// The struct's callable "dispose" member when dispose calls apply to it.
bool GC_FindDisposeMethod(KXObjectBase* object, RValue* method);
// What the "dispose" lookup found from each object of a prototype chain
// already walked (unset: nothing). Valid while no script code runs: a scan
// keeps one per slice, so that the structs of one long chain cost one walk
// of it instead of one each.
struct GCDisposeLookups {
    std::unordered_map<KXObjectBase*, RValue> found;
};
// As GC_FindDisposeMethod, answering from the lookups and adding to them.
bool GC_FindDisposeMethod(KXObjectBase* object, RValue* method, GCDisposeLookups& lookups);
// GC_ProcessDeferred a slice at a time: with a clock it stops once that has
// expired (read every kGCSliceCheckWork releases); true once the list is empty.
bool GC_ProcessDeferredSlice(GCSliceClock* clock);
// Calls dispose with the object as self; exceptions are logged and dropped.
void GC_CallDispose(KXObjectBase* object, RValue* method);
