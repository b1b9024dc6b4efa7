/*
 * Implements the waiting side of a recursive lock, and threads that carry a name and a priority.
 * Start hands a heap record to ThreadTrampoline, which owns it from then on, sets name and
 * niceness from inside the new thread and runs the entry. Priorities are shifts from the niceness
 * inherited from the creator, not absolute levels.
 */
#include "platform/Threads.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

namespace {
// Holds one error code for one use: the next Start swaps it back to 0 and fails with it.
std::atomic<int> g_injectedStartFailure{0};

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}
} // namespace

// Returns once m_owner holds self; m_depth is not touched here. The plain load comes first so that
// waiters do not fight over the cache line with failing exchanges, and a spurious failure of the
// weak exchange just costs another round.
void CriticalSection::EnterContended(uintptr_t self) {
    uint32_t spins = 0;
    for (;;) {
        uintptr_t expected = 0;
        if (m_owner.load(std::memory_order_relaxed) == 0 &&
            m_owner.compare_exchange_weak(expected, self, std::memory_order_acquire,
                                          std::memory_order_relaxed))
            return;
        if (spins < m_spin) {
            ++spins;
            CpuRelax();
        } else {
            // Past m_spin rounds the owner may be off the processor; yielding gives it a chance to
            // run and release.
            sched_yield();
        }
    }
}

bool CriticalSection::TryEnter() {
    const uintptr_t self = CurrentThreadToken();
    // Only the owner can find its own token here, so a relaxed read is enough and m_depth needs no
    // atomic.
    if (m_owner.load(std::memory_order_relaxed) == self) {
        ++m_depth;
        return true;
    }
    uintptr_t expected = 0;
    if (!m_owner.compare_exchange_strong(expected, self, std::memory_order_acquire,
                                         std::memory_order_relaxed))
        return false;
    m_depth = 1;
    return true;
}

namespace {
// Nice steps for the priority classes. One step changes a thread's share of
// the processor by only ~10%, so "below normal" takes several.
constexpr int kBelowNormalNiceDelta = 5;
constexpr int kTimeCriticalNiceDelta = -10;

struct StartRecord {
    NativeThread::Entry entry;
    void* arg;
    NativeThread::Priority priority;
    char name[16]; // Linux limits thread names to 15 characters
};

// Linux keeps niceness per thread, so the calls below take this id; the process id would reach
// only the main thread.
pid_t CurrentTid() {
    return static_cast<pid_t>(syscall(SYS_gettid));
}

// The result is held within -20 to 19: niceness 17 shifted by 5 gives 22 and becomes 19.
void ShiftCurrentThreadNice(int delta) {
    int target = CurrentThreadNiceValue() + delta;
    if (target > 19) target = 19;
    if (target < -20) target = -20;
    // Raising priority needs privileges; without them the thread keeps the
    // priority it inherited.
    setpriority(PRIO_PROCESS, static_cast<id_t>(CurrentTid()), target);
}

void* ThreadTrampoline(void* p) {
    // Copied and freed before the entry runs, so nothing leaks if the entry ends the thread
    // without returning.
    StartRecord record = *static_cast<StartRecord*>(p);
    delete static_cast<StartRecord*>(p);
    if (record.name[0]) pthread_setname_np(pthread_self(), record.name);
    switch (record.priority) {
    case NativeThread::Priority::BelowNormal:
        ShiftCurrentThreadNice(kBelowNormalNiceDelta);
        break;
    case NativeThread::Priority::TimeCritical:
        ShiftCurrentThreadNice(kTimeCriticalNiceDelta);
        break;
    case NativeThread::Priority::Normal:
    case NativeThread::Priority::Default:
        break; // the creator's priority, inherited
    }
    return record.entry(record.arg);
}
} // namespace

// On failure the object is left unchanged and error, if given, receives an errno value.
bool NativeThread::Start(Entry entry, void* arg, const char* name, Priority priority, int* error) {
    int injected = g_injectedStartFailure.exchange(0);
    if (injected != 0) {
        if (error) *error = injected;
        return false;
    }
    StartRecord* record = new (std::nothrow) StartRecord{entry, arg, priority, {}};
    if (!record) {
        if (error) *error = ENOMEM;
        return false;
    }
    if (name) {
        // Cut to 15 characters because pthread_setname_np rejects a longer name instead of
        // shortening it.
        std::strncpy(record->name, name, sizeof record->name - 1);
        record->name[sizeof record->name - 1] = '\0';
    }
    pthread_t thread;
    int rc = pthread_create(&thread, nullptr, ThreadTrampoline, record);
    if (rc != 0) {
        // No thread was made to take the record over, so it is still owned here.
        delete record;
        if (error) *error = rc;
        return false;
    }
    m_handle = static_cast<uint64_t>(thread);
    m_started = true;
    return true;
}

void NativeThread::Join() {
    // Makes a second Join harmless; joining the same pthread twice is undefined.
    if (!m_started) return;
    pthread_join(static_cast<pthread_t>(m_handle), nullptr);
    m_started = false;
}

void YieldProcessor() {
    sched_yield();
}

int CurrentThreadNiceValue() {
    // -1 is also a valid niceness; only errno tells a failure apart.
    errno = 0;
    int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(CurrentTid()));
    return (nice == -1 && errno != 0) ? 0 : nice;
}

void CurrentThreadName(char* buffer, size_t size) {
    if (!buffer || size == 0) return;
    buffer[0] = '\0';
    char name[16] = {};
    if (pthread_getname_np(pthread_self(), name, sizeof name) != 0) return;
    std::strncpy(buffer, name, size - 1);
    buffer[size - 1] = '\0';
}

void InjectThreadStartFailure(int error) {
    g_injectedStartFailure.store(error);
}

} // namespace platform
