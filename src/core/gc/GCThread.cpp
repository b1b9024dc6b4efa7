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

// Frees the published batch (on the thread, or on the main thread when the
// thread is gone) and reports it completed.
void RunBatch() {
    for (int i = 0; i < g_GC.batchCount; ++i)
        GC_DisposeObjectOnGCThread(g_GC.batch[i], true, &g_GC.deferred);
    g_GC.completed.fetch_add(1, std::memory_order_release);
}

bool BatchWaiting() {
    return g_GC.completed.load(std::memory_order_acquire) != g_GC.requested.load(std::memory_order_acquire);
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
        if (waiting) RunBatch();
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
        if (!g_thread) {
            RunBatch(); // the thread was never there to take it
            break;
        }
        Thread_Sleep(0);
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
