#pragma once
// CThread: a named worker thread with an entry function, a user value, a stop
// flag its owner's loop tests, a running flag and a termination mutex. Also
// the runtime's thread-local slot and Thread_Sleep.

#include "core/base/Mutex.h"
#include "platform/Threads.h"

#include <atomic>
#include <cstdint>

class CThread {
public:
    using EntryFunction = int (*)(CThread* thread);

    // Priority classes of Start; any other value keeps the default priority.
    static constexpr int kPriorityBelowNormal = 0;
    static constexpr int kPriorityNormal = 1;
    static constexpr int kPriorityTimeCritical = 2;

    CThread();
    // Sets the stop flag and waits for a thread still attached, so the thread
    // never outlives the object it reads.
    ~CThread();
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    // Runs entry(this) on a new thread named name. False when the thread
    // could not be made: LastError() then holds the system error code and the
    // running flag is clear.
    bool Start(EntryFunction entry, void* userValue, const char* name, int priorityClass);
    // Waits for the thread to end, without time-out.
    void Join();

    bool IsRunning() const { return m_running.load(std::memory_order_acquire); }
    bool StopRequested() const { return m_stop.load(std::memory_order_acquire); }
    void RequestStop() { m_stop.store(true, std::memory_order_release); }
    void* UserValue() const { return m_userValue; }
    int LastError() const { return m_lastError; }
    Mutex& TermMutex() { return m_termMutex; }

private:
    friend int CThread_EntryPoint(CThread* thread);

    platform::NativeThread m_thread;
    int m_lastError = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_running{false};
    void* m_userValue = nullptr;
    EntryFunction m_entry = nullptr;
    Mutex m_termMutex;
};

// The body of every CThread: clears the runtime's thread-local slot for the
// new thread, runs the entry, clears the running flag, returns the entry's
// result.
int CThread_EntryPoint(CThread* thread);

// Sleeps the calling thread; zero or less only yields the processor.
void Thread_Sleep(int milliseconds);

// Thread-local slots: each thread sees its own pointer-sized value per slot,
// null until it stores one.
using Thread_TlsSlot = int;
constexpr Thread_TlsSlot kThreadInvalidTlsSlot = -1;
constexpr int kThreadMaxTlsSlots = 16;

// kThreadInvalidTlsSlot when every slot is taken. A new slot reads null on
// every thread.
Thread_TlsSlot Thread_AllocTlsSlot();
// Gives the slot back; the runtime's own slot is never freed.
void Thread_FreeTlsSlot(Thread_TlsSlot slot);
// Setting a slot that is not allocated does nothing; reading one gives null.
void Thread_SetTlsValue(Thread_TlsSlot slot, void* value);
void* Thread_GetTlsValue(Thread_TlsSlot slot);

// The runtime's own slot, allocated once at start-up by
// Thread_InitMainThread, which also stores 1 in it for the main thread.
// kThreadInvalidTlsSlot before that.
Thread_TlsSlot Thread_RuntimeTlsSlot();
void Thread_InitMainThread();
