#pragma once
// Mutex: one re-entrant critical section. The name labels the lock at its
// creation site only; it is not stored.

#include "platform/Threads.h"

class Mutex {
public:
    Mutex() = default;
    explicit Mutex(const char* name) { Init(name); }
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    // For a Mutex its owner allocated lazily: makes the critical section.
    void Init(const char* name);

    bool Lock() {
        m_section->Enter();
        return true;
    }
    void Unlock() { m_section->Leave(); }
    bool IsInitialised() const { return m_section != nullptr; }
    bool HeldByCurrentThread() const { return m_section && m_section->HeldByCurrentThread(); }

private:
    platform::CriticalSection* m_section = nullptr;
};

// Scoped Lock/Unlock.
class MutexLock {
public:
    explicit MutexLock(Mutex& m) : m_mutex(m) { m_mutex.Lock(); }
    ~MutexLock() { m_mutex.Unlock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    Mutex& m_mutex;
};

// Creates *slot on first use (system heap) and returns it. Threads that come
// first at once (a library's thread raising an event) get the same lock.
Mutex* Mutex_CreateLazily(Mutex*& slot, const char* name);

// The shared-string lock, made at start-up. No string release takes it: a
// string's reference count is atomic.
void RefStringLock_Init();
