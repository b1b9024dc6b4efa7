// "GC Thread": frees the objects of each batch the sweep publishes, pacing
// itself to about one turn per frame. It touches only the batch, the deferred
// list and its per-kind lists; the requested/completed counters hand them
// over (release/acquire).
#include "core/base/Thread.h"
#include "core/base/Timing.h"
#include "core/gc/GCState.h"
#include "core/services/ShellServices.h"

namespace {

constexpr int64_t kGCThreadMaxInterval = 40000;
constexpr double kGCThreadSleepShare = 0.7;
constexpr double kGCThreadSleepWeight = 0.02;

CThread* g_thread = nullptr;

// Freeing an object reads its record, its variable map, the map's entries
// and the slots they name: four misses in a row, each at an address the one
// before gives. They are fetched in stages, each for an object nearer the
// loop than the stage before, so every read finds its line on the way.
constexpr int kRecordAhead = 32;
constexpr int kMapAhead = 22;
constexpr int kEntriesAhead = 14;
constexpr int kSlotsAhead = 7;
constexpr int kSlotsFetched = 16; // of a larger map, its first entries only

// Inlined by force: as a call of its own it reads as free of effects, and
// the compiler drops it.
[[gnu::always_inline]] inline void PrefetchForFree(KXObjectBase* const* batch, int count, int i) {
    if (i + kRecordAhead < count) GC_Prefetch(batch[i + kRecordAhead]);
    if (i + kMapAhead < count)
        if (const VariableMap* map = batch[i + kMapAhead]->variables) __builtin_prefetch(map);
    if (i + kEntriesAhead < count)
        if (const VariableMap* map = batch[i + kEntriesAhead]->variables; map && map->Capacity() > 0) {
            const char* entries = reinterpret_cast<const char*>(map->Entries());
            __builtin_prefetch(entries);
            __builtin_prefetch(entries + 64);
        }
    if (i + kSlotsAhead < count)
        if (const VariableMap* map = batch[i + kSlotsAhead]->variables) {
            const int n = map->Capacity() < kSlotsFetched ? map->Capacity() : kSlotsFetched;
            for (int k = 0; k < n; ++k)
                if (const auto& entry = map->EntryAt(k); entry.hash > 0 && entry.value)
                    __builtin_prefetch(entry.value);
        }
}

// Frees the published batch (on the thread, or on the main thread when it
// waits for it) and reports it completed.
void RunBatch() {
    for (int i = 0; i < g_GC.batchCount; ++i) {
        PrefetchForFree(g_GC.batch, g_GC.batchCount, i);
        GC_DisposeObjectOnGCThread(g_GC.batch[i], true, &g_GC.deferred);
    }
    g_GC.completed.fetch_add(1, std::memory_order_release);
}

bool BatchWaiting() {
    return g_GC.completed.load(std::memory_order_acquire) != g_GC.requested.load(std::memory_order_acquire);
}

// Whoever takes this runs the waiting batch: the thread on its turn, or the
// main thread when it has to wait for the batch anyway, rather than wait for
// a thread that may be asleep until its next turn.
std::atomic<bool> g_batchTaken{false};

void TakeAndRunBatch() {
    if (g_batchTaken.exchange(true, std::memory_order_acquire)) return;
    // The other side may have run it while the flag was taken.
    if (BatchWaiting()) RunBatch();
    g_batchTaken.store(false, std::memory_order_release);
}

} // namespace

int GC_ThreadLoop(CThread* thread) {
    bool first = true;
    int64_t previousTurn = 0;
    int64_t previousSleep = -1;
    while (!thread->StopRequested()) {
        const int64_t now = Timing_Time();
        const bool waiting = BatchWaiting();
        int64_t deadline = now;
        if (!first) deadline = now + GC_ThreadInterval(now, previousTurn, waiting, GameSpeedTimer::GetFPS());
        if (waiting) TakeAndRunBatch();
        previousTurn = now;
        if (first) {
            first = false;
            continue;
        }
        const int64_t after = Timing_Time();
        g_GC.lastWorkTime.store(static_cast<uint32_t>(after - now), std::memory_order_relaxed);
        previousSleep = GC_ThreadSleepLength(previousSleep, deadline - after);
        Timing_Sleep(previousSleep, false);
    }
    return 0;
}

namespace {

// A thread left running at exit would free into a dying process.
struct ThreadStopper {
    ~ThreadStopper() {
        if (!g_thread) return;
        g_thread->RequestStop();
        g_thread->Join();
    }
} g_threadStopper;

} // namespace

int64_t GC_ThreadInterval(int64_t now, int64_t previousTurn, bool batchWaiting, double framesPerSecond) {
    // The rate is the game's (data file, script): one too large for an int
    // is the fastest pace, one that is not a number the slowest.
    int fps = 1;
    if (framesPerSecond >= 1000000.0)
        fps = 1000000;
    else if (framesPerSecond >= 2.0)
        fps = static_cast<int>(framesPerSecond);
    const int64_t period = 1000000 / fps;
    int64_t interval = batchWaiting ? now - previousTurn : period;
    if (interval > period) interval = period;
    if (interval > kGCThreadMaxInterval) interval = kGCThreadMaxInterval;
    return interval;
}

int64_t GC_ThreadSleepLength(int64_t previousSleep, int64_t remaining) {
    int64_t sleep;
    if (previousSleep < 0)
        sleep = 0;
    else if (double(previousSleep) > double(remaining) * kGCThreadSleepShare)
        sleep = static_cast<int64_t>(double(remaining) * kGCThreadSleepShare);
    else
        sleep = static_cast<int64_t>(double(previousSleep) +
                                     double(remaining - previousSleep) * kGCThreadSleepWeight);
    return sleep < 0 ? 0 : sleep;
}

bool GC_ThreadRunning() {
    return g_thread != nullptr;
}

bool GC_ThreadBusy() {
    return BatchWaiting();
}

bool GC_AddToBatch(KXObjectBase* object) {
    if (!GC_GrowBlock(g_GC.batch, g_GC.batchCapacity, g_GC.batchCount + 1, 64)) return false;
    g_GC.batch[g_GC.batchCount++] = object;
    return true;
}

void GC_PublishBatch() {
    g_GC.requested.fetch_add(1, std::memory_order_release);
}

void GC_WaitForThread() {
    while (BatchWaiting()) {
        TakeAndRunBatch();
        if (BatchWaiting()) Thread_Sleep(0); // the thread has it
    }
    // A cycle that has begun its sweep keeps its releases until it ends (see
    // the sweep); nothing of the thread's is waiting meanwhile.
    if (g_GC.phase != GCPhase::Sweep && g_GC.phase != GCPhase::Promote && g_GC.phase != GCPhase::Compact)
        GC_ProcessDeferred();
}

void GC_StartThread() {
    if (g_thread) return;
    auto* thread = new CThread();
    if (!thread->Start(GC_ThreadLoop, nullptr, "GC Thread", CThread::kPriorityNormal)) {
        delete thread;
        return;
    }
    g_thread = thread;
}

void GC_StopThread() {
    if (!g_thread) return;
    GC_WaitForThread();
    g_thread->RequestStop();
    g_thread->Join();
    delete g_thread;
    g_thread = nullptr;
}

void GC_SetThreadEnabled(bool enabled) {
    g_GC.pendingThreadOn = enabled;
}

bool GC_ThreadEnabled() {
    return g_GC.pendingThreadOn;
}
