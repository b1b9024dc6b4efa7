#pragma once
// Operating-system threads and locks behind the runtime's Mutex and CThread.
// Back end: src/platform/posix/Threads.cpp.

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace platform {

// A re-entrant lock for one critical section. It spins a bounded number of
// times before yielding the processor, like a Windows critical section with a
// spin count; the owner may lock it again without blocking.
class CriticalSection {
public:
    explicit CriticalSection(uint32_t spinCount = 1024) : m_spin(spinCount) {}
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Enter() {
        const uintptr_t self = CurrentThreadToken();
        if (m_owner.load(std::memory_order_relaxed) == self) {
            ++m_depth;
            return;
        }
        uintptr_t expected = 0;
        if (!m_owner.compare_exchange_strong(expected, self, std::memory_order_acquire,
                                             std::memory_order_relaxed))
            EnterContended(self);
        m_depth = 1;
    }

    bool TryEnter();

    void Leave() {
        if (--m_depth == 0) m_owner.store(0, std::memory_order_release);
    }

    bool HeldByCurrentThread() const {
        return m_owner.load(std::memory_order_relaxed) == CurrentThreadToken();
    }

    // A non-zero value unique to the calling thread while it lives.
    static uintptr_t CurrentThreadToken() {
        static thread_local char token;
        return reinterpret_cast<uintptr_t>(&token);
    }

private:
    void EnterContended(uintptr_t self);

    std::atomic<uintptr_t> m_owner{0};
    uint32_t m_depth = 0;
    uint32_t m_spin;
};

// A joinable operating-system thread running entry(arg).
class NativeThread {
public:
    using Entry = void* (*)(void*);
    enum class Priority { BelowNormal, Normal, TimeCritical, Default };

    // Starts the thread. The name (cut to the system's 15 characters) and the
    // priority are applied by the new thread itself before entry runs, so the
    // entry already sees them. Priorities are best effort: a system that
    // refuses one leaves the thread at the inherited priority. False with the
    // system error code in *error on failure.
    bool Start(Entry entry, void* arg, const char* name, Priority priority, int* error);
    void Join();
    bool Joinable() const { return m_started; }

private:
    uint64_t m_handle = 0;
    bool m_started = false;
};

void YieldProcessor();

// The calling thread's scheduling niceness (higher is lower priority) and
// name; for checks that a started thread got what it asked for.
int CurrentThreadNiceValue();
void CurrentThreadName(char* buffer, size_t size);

// Test hook: makes the next NativeThread::Start fail with the given error code.
void InjectThreadStartFailure(int error);

} // namespace platform
