/*
 * Checks that a mutex may be taken again by its holder, keeps other threads out until the last
 * release, and loses no update under contention. Because the owner can re-enter, exclusion is
 * tested from a second thread, joined before its answer is read.
 */
#include "core/base/Mutex.h"

#include "platform/Threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

// Asks from another thread whether the section can be taken right now.
bool OtherThreadCanEnter(platform::CriticalSection& section) {
    // Written by the other thread and read after the join, which orders the two, so no atomic is
    // needed. A successful try is undone by the thread that made it.
    bool entered = false;
    std::thread other([&] {
        entered = section.TryEnter();
        if (entered) section.Leave();
    });
    other.join();
    return entered;
}

TEST(ThreadMutex, OwnerMayLockAgainAndHoldsUntilLastUnlock) {
    Mutex mutex("TestMutex");
    mutex.Lock();
    mutex.Lock(); // would deadlock on a non-re-entrant lock
    EXPECT_TRUE(mutex.HeldByCurrentThread());
    // Lowers the depth from 2 to 1, so the thread still holds the lock.
    mutex.Unlock();
    EXPECT_TRUE(mutex.HeldByCurrentThread());
    // Starts true so that the check fails if the other thread never stores its answer.
    bool otherGotIt = true;
    std::thread other([&] { otherGotIt = mutex.HeldByCurrentThread(); });
    other.join();
    EXPECT_FALSE(otherGotIt);
    mutex.Unlock();
    EXPECT_FALSE(mutex.HeldByCurrentThread());
}

TEST(ThreadMutex, TryEnterFailsForOthersWhileHeldAtAnyDepth) {
    platform::CriticalSection section;
    EXPECT_TRUE(OtherThreadCanEnter(section));
    ASSERT_TRUE(section.TryEnter());
    ASSERT_TRUE(section.TryEnter()); // owner re-enters through TryEnter too
    EXPECT_FALSE(OtherThreadCanEnter(section));
    section.Leave();
    EXPECT_FALSE(OtherThreadCanEnter(section)); // still one level deep
    section.Leave();
    EXPECT_TRUE(OtherThreadCanEnter(section));
}

TEST(ThreadMutex, FourThreadsIncrementingUnderTheLockLoseNoUpdate) {
    constexpr int kThreads = 4;
    constexpr int kIncrements = 50000;
    Mutex mutex("Counter");
    long counter = 0; // deliberately plain: only the lock protects it
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            // The threads wait for one another, so that the first cannot finish its loop before
            // the last has started.
            ready.fetch_add(1);
            while (ready.load() < kThreads)
                std::this_thread::yield();
            for (int i = 0; i < kIncrements; ++i) {
                MutexLock lock(mutex);
                // A nested take as the memory manager does; must not self-block.
                MutexLock nested(mutex);
                // Read and store are separate steps; without the lock two threads could read the
                // same value and lose an increment.
                long read = counter;
                counter = read + 1;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(counter, static_cast<long>(kThreads) * kIncrements);
}

TEST(ThreadMutex, LazilyCreatedMutexIsMadeOnceAndShared) {
    Mutex* slot = nullptr;
    Mutex* first = Mutex_CreateLazily(slot, "Lazy");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(slot, first);
    EXPECT_EQ(Mutex_CreateLazily(slot, "Lazy"), first);
    EXPECT_TRUE(first->IsInitialised());
    // An explicit destructor call and free stand in for delete, because the mutex was built in
    // memory from the C allocator.
    first->~Mutex();
    std::free(first);
}

} // namespace
