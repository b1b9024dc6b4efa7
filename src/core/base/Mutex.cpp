/*
 * Builds critical sections in malloc memory with placement new, so teardown is an explicit
 * destructor call followed by free. Failing to get that memory aborts the process. Lazy creation
 * publishes a finished lock through an atomic slot, so threads racing on first use end up sharing
 * one.
 */
#include "core/base/Mutex.h"

#include <atomic>
#include <cstdlib>
#include <new>

// Spin count 1024 (0x80000400 with the pre-allocation bit of Windows).
static constexpr uint32_t kSpinCount = 1024;

void Mutex::Init(const char* /*name*/) {
    if (m_section) return;
    void* memory = std::malloc(sizeof(platform::CriticalSection));
    if (!memory) std::abort();
    m_section = new (memory) platform::CriticalSection(kSpinCount);
}

Mutex::~Mutex() {
    if (!m_section) return;
    m_section->~CriticalSection();
    std::free(m_section);
    m_section = nullptr;
}

Mutex* Mutex_CreateLazily(Mutex*& slot, const char* name) {
    std::atomic_ref<Mutex*> shared(slot);
    Mutex* current = shared.load(std::memory_order_acquire);
    if (current) return current;
    void* memory = std::malloc(sizeof(Mutex));
    if (!memory) std::abort();
    Mutex* made = new (memory) Mutex(name);
    // Two threads may both come first: one lock is kept, the other undone.
    if (shared.compare_exchange_strong(current, made, std::memory_order_acq_rel, std::memory_order_acquire))
        return made;
    // The failed exchange has loaded the winner's pointer into current; made was never published,
    // so no other thread can hold it.
    made->~Mutex();
    std::free(memory);
    return current;
}

static Mutex* g_refStringLock = nullptr;

static Mutex* RefStringLock() {
    return Mutex_CreateLazily(g_refStringLock, "MemoryManagerMutex");
}

void RefStringLock_Init() {
    RefStringLock();
}
