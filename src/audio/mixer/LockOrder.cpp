/*
 * Checks that each thread takes its locks in strictly rising rank. AudioLock_WillTake compares the
 * new lock with those the thread already holds, reports the first conflict to a replaceable
 * handler and then records the lock; AudioLock_Released removes it. The stack is thread-local, so
 * it needs no lock itself.
 */
#include "audio/mixer/LockOrder.h"

#include <cstdio>
#include <cstdlib>

namespace kxal {

namespace {

void LockOrder_DefaultViolation(const char* taking, const char* held) {
    std::fprintf(stderr, "audio lock order: taking \"%s\" while holding \"%s\"\n", taking, held);
    std::abort();
}

// A function-local static is built on first use, so locks taken during static initialisation find
// a valid handler.
std::atomic<AudioLockViolationHandler>& LockOrder_Handler() {
    static std::atomic<AudioLockViolationHandler> handler{LockOrder_DefaultViolation};
    return handler;
}

#ifndef NDEBUG
struct LockOrderEntry {
    const void* lock;
    const char* name;
    AudioLockRank rank;
};
// Deep enough for every path: an "OggMutex", "ALC" taken re-entrantly a few
// times, and a leaf.
constexpr int kLockOrderDepth = 32;
thread_local LockOrderEntry t_lockOrderHeld[kLockOrderDepth];
thread_local int t_lockOrderCount = 0;
#endif

} // namespace

AudioLockViolationHandler AudioLock_SetViolationHandler(AudioLockViolationHandler handler) {
    // Null restores the default, so the stored handler is always callable.
    return LockOrder_Handler().exchange(handler ? handler : LockOrder_DefaultViolation);
}

#ifndef NDEBUG
void AudioLock_WillTake(const char* name, AudioLockRank rank, const void* lock) {
    for (int i = 0; i < t_lockOrderCount; ++i) {
        const LockOrderEntry& held = t_lockOrderHeld[i];
        // Re-entering the one re-entrant lock is fine.
        if (held.lock == lock && rank == AudioLockRank::Mixer) continue;
        // Equal ranks conflict too: holding Ogg (1) allows Mixer (2), but not a second Ogg.
        if (int(held.rank) >= int(rank)) {
            LockOrder_Handler().load()(name, held.name);
            break;
        }
    }
    // A full stack drops the entry but still counts it, keeping takes and releases paired.
    if (t_lockOrderCount < kLockOrderDepth) t_lockOrderHeld[t_lockOrderCount] = {lock, name, rank};
    ++t_lockOrderCount;
}

void AudioLock_Released(const void* lock) {
    // The most recent entry of this lock goes (locks may be released out of order).
    const int top = t_lockOrderCount < kLockOrderDepth ? t_lockOrderCount : kLockOrderDepth;
    for (int i = top - 1; i >= 0; --i) {
        if (t_lockOrderHeld[i].lock != lock) continue;
        // Closing the gap keeps the order: releasing B from A, B, C leaves A, C.
        for (int j = i; j + 1 < top; ++j)
            t_lockOrderHeld[j] = t_lockOrderHeld[j + 1];
        break;
    }
    if (t_lockOrderCount > 0) --t_lockOrderCount;
}

int AudioLock_HeldCount() {
    return t_lockOrderCount;
}
#else
void AudioLock_WillTake(const char*, AudioLockRank, const void*) {}
void AudioLock_Released(const void*) {}
int AudioLock_HeldCount() {
    return 0;
}
#endif

} // namespace kxal
