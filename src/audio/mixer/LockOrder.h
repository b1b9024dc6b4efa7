#pragma once
// Lock order of the audio threads: a stream manager's or sync group's
// "OggMutex" may be held while the mixer's "ALC" is taken, never the other
// way round; the capture ring's lock and a group loader's "TermMutex" are
// leaves (nothing is taken while one is held). Debug builds keep a stack of
// the locks each thread holds and report a violation; release builds only
// take the locks.

#include <atomic>
#include <mutex>

namespace kxal {

enum class AudioLockRank : int { Ogg = 1, Mixer = 2, Leaf = 3 };

// Called on a violation with the lock being taken and the one held that
// forbids it. The default prints both names and aborts.
using AudioLockViolationHandler = void (*)(const char* taking, const char* held);
AudioLockViolationHandler AudioLock_SetViolationHandler(AudioLockViolationHandler handler);

// The held-lock stack of the calling thread (debug builds; no-ops otherwise).
void AudioLock_WillTake(const char* name, AudioLockRank rank, const void* lock);
void AudioLock_Released(const void* lock);
// Locks the calling thread holds now (0 in release builds).
int AudioLock_HeldCount();

// A mutex that reports itself to the held-lock stack.
class AudioRankedMutex {
public:
    AudioRankedMutex(const char* name, AudioLockRank rank) : m_name(name), m_rank(rank) {}
    void lock() {
        AudioLock_WillTake(m_name, m_rank, this);
        m_mutex.lock();
    }
    void unlock() {
        m_mutex.unlock();
        AudioLock_Released(this);
    }
    const char* name() const { return m_name; }

private:
    std::mutex m_mutex;
    const char* m_name;
    AudioLockRank m_rank;
};

// The same for the mixer's re-entrant lock.
class AudioRankedRecursiveMutex {
public:
    AudioRankedRecursiveMutex(const char* name, AudioLockRank rank) : m_name(name), m_rank(rank) {}
    void lock() {
        AudioLock_WillTake(m_name, m_rank, this);
        m_mutex.lock();
    }
    bool try_lock() {
        if (!m_mutex.try_lock()) return false;
        AudioLock_WillTake(m_name, m_rank, this);
        return true;
    }
    void unlock() {
        m_mutex.unlock();
        AudioLock_Released(this);
    }

private:
    std::recursive_mutex m_mutex;
    const char* m_name;
    AudioLockRank m_rank;
};

} // namespace kxal
