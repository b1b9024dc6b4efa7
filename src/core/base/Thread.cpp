/*
 * Runs one worker thread per CThread object and manages numbered thread-local slots. Start stores
 * the entry, raises the running flag and launches a thread that ends up in CThread_EntryPoint,
 * which runs the entry and drops the flag; Join reaps the thread. Slots share a bit mask and
 * generation counters between threads, while the values are per thread and count only if their
 * generation still matches.
 */
#include "core/base/Thread.h"

#include "platform/Clock.h"

#include <cerrno>

namespace {
// Slot s is taken while bit s is set. Each allocation of a slot bumps its
// generation, so values a thread stored under an earlier owner of the slot
// read as null, as a fresh slot must.
std::atomic<uint32_t> g_tlsSlotsInUse{0};
std::atomic<uint32_t> g_tlsSlotGeneration[kThreadMaxTlsSlots];
std::atomic<Thread_TlsSlot> g_runtimeTlsSlot{kThreadInvalidTlsSlot};

struct TlsValue {
    uint32_t generation;
    void* value;
};
thread_local TlsValue t_tlsValues[kThreadMaxTlsSlots];

bool TlsSlotInUse(Thread_TlsSlot slot) {
    // The range test comes first, so the invalid slot -1 never reaches the shift.
    return slot >= 0 && slot < kThreadMaxTlsSlots &&
           (g_tlsSlotsInUse.load(std::memory_order_acquire) & (1u << slot)) != 0;
}

platform::NativeThread::Priority PriorityOfClass(int priorityClass) {
    switch (priorityClass) {
    case CThread::kPriorityBelowNormal:
        return platform::NativeThread::Priority::BelowNormal;
    case CThread::kPriorityNormal:
        return platform::NativeThread::Priority::Normal;
    case CThread::kPriorityTimeCritical:
        return platform::NativeThread::Priority::TimeCritical;
    default:
        return platform::NativeThread::Priority::Default;
    }
}

void* RunCThread(void* arg) {
    int result = CThread_EntryPoint(static_cast<CThread*>(arg));
    return reinterpret_cast<void*>(static_cast<intptr_t>(result));
}
} // namespace

CThread::CThread() : m_termMutex("TermMutex") {}

CThread::~CThread() {
    RequestStop();
    // There is no time-out: an entry that ignores StopRequested holds the destructor until it
    // returns.
    Join();
}

bool CThread::Start(EntryFunction entry, void* userValue, const char* name, int priorityClass) {
    if (m_thread.Joinable()) {
        // One thread per object: a finished one is reaped, a live one refuses
        // the second start instead of losing its handle.
        if (IsRunning()) {
            m_lastError = EBUSY;
            return false;
        }
        m_thread.Join();
    }
    m_userValue = userValue;
    m_entry = entry;
    // Raised before the launch. Set afterwards, it could overwrite the clear of an entry that had
    // already finished, and IsRunning would stay true.
    m_running.store(true, std::memory_order_release);
    int error = 0;
    if (!m_thread.Start(RunCThread, this, name, PriorityOfClass(priorityClass), &error)) {
        m_lastError = error;
        m_running.store(false, std::memory_order_release);
        return false;
    }
    return true;
}

void CThread::Join() {
    m_thread.Join();
}

int CThread_EntryPoint(CThread* thread) {
    Thread_SetTlsValue(Thread_RuntimeTlsSlot(), nullptr);
    int result = thread->m_entry ? thread->m_entry(thread) : 0;
    // The release pairs with the acquire in IsRunning, so whoever reads false also sees what the
    // entry wrote.
    thread->m_running.store(false, std::memory_order_release);
    return result;
}

void Thread_Sleep(int milliseconds) {
    if (milliseconds <= 0)
        platform::YieldProcessor();
    else
        platform::SleepMicroseconds(static_cast<int64_t>(milliseconds) * 1000);
}

Thread_TlsSlot Thread_AllocTlsSlot() {
    uint32_t used = g_tlsSlotsInUse.load(std::memory_order_relaxed);
    for (;;) {
        Thread_TlsSlot slot = 0;
        while (slot < kThreadMaxTlsSlots && (used & (1u << slot)))
            ++slot;
        if (slot == kThreadMaxTlsSlots) return kThreadInvalidTlsSlot;
        // The generation moves on before the slot is published as taken.
        g_tlsSlotGeneration[slot].fetch_add(1, std::memory_order_acq_rel);
        // A failed exchange reloads used, and the search starts again on the current mask. With
        // used at 0b0111, slot 3 is tried and 0b1111 stored.
        if (g_tlsSlotsInUse.compare_exchange_weak(used, used | (1u << slot), std::memory_order_acq_rel))
            return slot;
    }
}

void Thread_FreeTlsSlot(Thread_TlsSlot slot) {
    if (!TlsSlotInUse(slot) || slot == Thread_RuntimeTlsSlot()) return;
    // Values stay in each thread's table; the generation bump of the next allocation makes them
    // read as null.
    g_tlsSlotsInUse.fetch_and(~(1u << slot), std::memory_order_acq_rel);
}

void Thread_SetTlsValue(Thread_TlsSlot slot, void* value) {
    if (!TlsSlotInUse(slot)) return;
    t_tlsValues[slot] = {g_tlsSlotGeneration[slot].load(std::memory_order_acquire), value};
}

void* Thread_GetTlsValue(Thread_TlsSlot slot) {
    if (!TlsSlotInUse(slot)) return nullptr;
    const TlsValue& entry = t_tlsValues[slot];
    return entry.generation == g_tlsSlotGeneration[slot].load(std::memory_order_acquire) ? entry.value
                                                                                         : nullptr;
}

Thread_TlsSlot Thread_RuntimeTlsSlot() {
    return g_runtimeTlsSlot.load(std::memory_order_acquire);
}

void Thread_InitMainThread() {
    Thread_TlsSlot slot = g_runtimeTlsSlot.load(std::memory_order_acquire);
    // A repeated call keeps the slot and only stores the value again. If no slot was free, slot
    // stays invalid and the store below does nothing.
    if (slot == kThreadInvalidTlsSlot) {
        slot = Thread_AllocTlsSlot();
        g_runtimeTlsSlot.store(slot, std::memory_order_release);
    }
    Thread_SetTlsValue(slot, reinterpret_cast<void*>(static_cast<uintptr_t>(1)));
}
