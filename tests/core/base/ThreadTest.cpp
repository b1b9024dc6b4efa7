/*
 * Tests the thread wrapper, its thread-local slots and the sleep call with real threads. Each
 * CThread test passes an Observed object as the user value; the entry function records what it
 * sees there, and the test reads it after Join or polls its atomic flags. Observed is declared
 * before the CThread that uses it, so the thread object is destroyed first and the record outlives
 * the worker.
 */
#include "core/base/Thread.h"

#include "platform/Threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Polls cond until it holds or a generous deadline passes (a loaded CI box
// may take a while to schedule the thread).
template <class Cond> bool EventuallyTrue(Cond cond) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Shared between a test and its worker. The atomics may be read while the worker runs; the plain
// fields only after Join. tlsValue starts as a non-null marker, so finding null later proves that
// the worker stored what it read.
struct Observed {
    std::atomic<bool> ran{false};
    std::atomic<bool> release{false};
    std::atomic<int> nice{0};
    void* userValue = nullptr;
    void* tlsValue = reinterpret_cast<void*>(0x1234);
    char name[32] = {};
};

int RecordingEntry(CThread* thread) {
    auto* seen = static_cast<Observed*>(thread->UserValue());
    seen->userValue = thread->UserValue();
    seen->nice = platform::CurrentThreadNiceValue();
    seen->tlsValue = Thread_GetTlsValue(Thread_RuntimeTlsSlot());
    platform::CurrentThreadName(seen->name, sizeof seen->name);
    seen->ran = true;
    return 7;
}

// Leaves its loop only on release and does not look at StopRequested, so a test must set release
// before it joins.
int WaitForReleaseEntry(CThread* thread) {
    auto* seen = static_cast<Observed*>(thread->UserValue());
    seen->ran = true;
    while (!seen->release)
        Thread_Sleep(1);
    return 0;
}

// The counterpart that ends only on a stop request, used to show that the destructor makes one.
int LoopUntilStopEntry(CThread* thread) {
    auto* seen = static_cast<Observed*>(thread->UserValue());
    seen->ran = true;
    while (!thread->StopRequested())
        Thread_Sleep(1);
    return 0;
}

TEST(ThreadCThread, RunningFlagClearsWhenEntryReturnsBeforeJoin) {
    Observed seen;
    CThread thread;
    ASSERT_TRUE(thread.Start(WaitForReleaseEntry, &seen, "worker", CThread::kPriorityNormal));
    ASSERT_TRUE(EventuallyTrue([&] { return seen.ran.load(); }));
    EXPECT_TRUE(thread.IsRunning()); // the entry is still inside its loop
    seen.release = true;
    // Polled without Join, because the flag has to clear when the entry returns and not when
    // somebody joins.
    EXPECT_TRUE(EventuallyTrue([&] { return !thread.IsRunning(); }));
    thread.Join();
    EXPECT_FALSE(thread.IsRunning());
}

TEST(ThreadCThread, EntryReceivesUserValue) {
    Observed seen;
    CThread thread;
    ASSERT_TRUE(thread.Start(RecordingEntry, &seen, "worker", CThread::kPriorityNormal));
    thread.Join();
    EXPECT_TRUE(seen.ran);
    EXPECT_EQ(seen.userValue, &seen);
    EXPECT_EQ(thread.UserValue(), &seen);
}

// A class value outside the named ones must not make Start fail; the worker then runs with the
// niceness of its creator.
TEST(ThreadCThread, UnknownPriorityClassStartsAtDefaultPriority) {
    const int creatorNice = platform::CurrentThreadNiceValue();
    Observed seen;
    CThread thread;
    EXPECT_TRUE(thread.Start(RecordingEntry, &seen, "worker", 5));
    thread.Join();
    EXPECT_TRUE(seen.ran);
    EXPECT_EQ(seen.nice, creatorNice);
}

// Whether this process may raise a thread's priority (lower its niceness),
// tried on a thread of its own.
bool ThreadPriorityCanBeRaised() {
    bool raised = false;
    std::thread probe([&] {
        // On Linux, setpriority with a thread id changes that one thread, so the attempt ends with
        // the probe thread and the test's own priority stays as it was. A niceness of -20 is
        // already the highest priority and cannot be raised.
        const id_t tid = static_cast<id_t>(::syscall(SYS_gettid));
        const int nice = platform::CurrentThreadNiceValue();
        raised = nice > -20 && ::setpriority(PRIO_PROCESS, tid, nice - 1) == 0 &&
                 platform::CurrentThreadNiceValue() == nice - 1;
    });
    probe.join();
    return raised;
}

TEST(ThreadCThread, PriorityClassesStartAndOrderNiceness) {
    const int creatorNice = platform::CurrentThreadNiceValue();
    const bool raisable = ThreadPriorityCanBeRaised();
    struct Case {
        const char* label;
        int priorityClass;
    } cases[] = {{"below normal", CThread::kPriorityBelowNormal},
                 {"normal", CThread::kPriorityNormal},
                 {"time critical", CThread::kPriorityTimeCritical}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Observed seen;
        CThread thread;
        ASSERT_TRUE(thread.Start(RecordingEntry, &seen, "worker", c.priorityClass));
        thread.Join();
        ASSERT_TRUE(seen.ran);
        if (c.priorityClass == CThread::kPriorityBelowNormal) {
            // 19 is the lowest priority there is, so a creator already at 19 leaves no room for a
            // lower one.
            if (creatorNice < 19) {
                EXPECT_GT(seen.nice, creatorNice);
            }
        } else if (c.priorityClass == CThread::kPriorityNormal) {
            EXPECT_EQ(seen.nice, creatorNice);
        } else if (raisable && creatorNice > -20) {
            EXPECT_LT(seen.nice, creatorNice) << "time critical runs above its creator";
        } else {
            // Without the privilege to raise a thread's priority the class
            // cannot show; it is never lowered.
            EXPECT_LE(seen.nice, creatorNice);
        }
    }
}

// The injected error makes Start fail without using up system threads. After it the running flag
// must be clear, Join must return at once, and the same object must start normally.
TEST(ThreadCThread, FailedStartKeepsErrorAndClearsRunning) {
    Observed seen;
    CThread thread;
    platform::InjectThreadStartFailure(EAGAIN);
    EXPECT_FALSE(thread.Start(RecordingEntry, &seen, "worker", CThread::kPriorityNormal));
    EXPECT_EQ(thread.LastError(), EAGAIN);
    EXPECT_FALSE(thread.IsRunning());
    thread.Join(); // nothing to wait for
    EXPECT_FALSE(seen.ran);

    // The object stays usable after a failure.
    ASSERT_TRUE(thread.Start(RecordingEntry, &seen, "worker", CThread::kPriorityNormal));
    thread.Join();
    EXPECT_TRUE(seen.ran);
}

// The refused Start must leave the first worker alone: it is still running afterwards, and the
// second entry never runs.
TEST(ThreadCThread, SecondStartWhileRunningIsRefused) {
    Observed seen;
    CThread thread;
    ASSERT_TRUE(thread.Start(WaitForReleaseEntry, &seen, "worker", CThread::kPriorityNormal));
    Observed other;
    EXPECT_FALSE(thread.Start(RecordingEntry, &other, "worker", CThread::kPriorityNormal));
    EXPECT_EQ(thread.LastError(), EBUSY);
    EXPECT_TRUE(thread.IsRunning());
    seen.release = true;
    thread.Join();
    EXPECT_FALSE(other.ran);
}

// The first thread has ended but nobody joined it. Start must accept the object again, since only
// a running thread blocks it.
TEST(ThreadCThread, RestartAfterEntryReturnedWithoutJoin) {
    Observed first, second;
    CThread thread;
    ASSERT_TRUE(thread.Start(RecordingEntry, &first, "worker", CThread::kPriorityNormal));
    ASSERT_TRUE(EventuallyTrue([&] { return !thread.IsRunning(); }));
    ASSERT_TRUE(thread.Start(RecordingEntry, &second, "worker", CThread::kPriorityNormal));
    thread.Join();
    EXPECT_TRUE(first.ran);
    EXPECT_TRUE(second.ran);
}

TEST(ThreadCThread, DestructorStopsAndJoinsALoopingThread) {
    Observed seen;
    {
        CThread thread;
        ASSERT_TRUE(thread.Start(LoopUntilStopEntry, &seen, "looper", CThread::kPriorityNormal));
        ASSERT_TRUE(EventuallyTrue([&] { return seen.ran.load(); }));
    } // would hang here if the stop flag were not set
    EXPECT_TRUE(seen.ran);
}

// Linux thread names hold 16 bytes including the terminator, so 15 characters remain and a longer
// name is cut instead of rejected.
TEST(ThreadCThread, NameIsAppliedAndCutToFifteenCharacters) {
    struct Case {
        const char* given;
        const char* expected;
    } cases[] = {{"GC Thread", "GC Thread"}, {"a name longer than fifteen", "a name longer t"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        Observed seen;
        CThread thread;
        ASSERT_TRUE(thread.Start(RecordingEntry, &seen, c.given, CThread::kPriorityNormal));
        thread.Join();
        EXPECT_STREQ(seen.name, c.expected);
    }
}

// The main thread's mark is its own: a worker reads null there (a fresh
// thread's slots start empty, so the entry's clearing cannot show here; a
// slot shared between threads, or an entry that copied the creator's value,
// would).
TEST(ThreadCThread, RuntimeTlsSlotIsNullInNewThreads) {
    Thread_InitMainThread();
    ASSERT_NE(Thread_RuntimeTlsSlot(), kThreadInvalidTlsSlot);
    EXPECT_EQ(Thread_GetTlsValue(Thread_RuntimeTlsSlot()), reinterpret_cast<void*>(1));
    Observed seen;
    CThread thread;
    ASSERT_TRUE(thread.Start(RecordingEntry, &seen, "worker", CThread::kPriorityNormal));
    thread.Join();
    EXPECT_EQ(seen.tlsValue, nullptr);
    // The main thread's value is untouched by the worker's clearing.
    EXPECT_EQ(Thread_GetTlsValue(Thread_RuntimeTlsSlot()), reinterpret_cast<void*>(1));
}

TEST(ThreadTls, ValuesArePerThreadAndInvalidSlotsAreIgnored) {
    Thread_TlsSlot slot = Thread_AllocTlsSlot();
    ASSERT_NE(slot, kThreadInvalidTlsSlot);
    int marker = 0;
    Thread_SetTlsValue(slot, &marker);
    // Starts non-null so that the null expected below must come from the read on the other thread.
    void* seenOnOther = reinterpret_cast<void*>(0x1);
    std::thread other([&] {
        seenOnOther = Thread_GetTlsValue(slot);
        Thread_SetTlsValue(slot, reinterpret_cast<void*>(0x2));
    });
    other.join();
    EXPECT_EQ(seenOnOther, nullptr);
    EXPECT_EQ(Thread_GetTlsValue(slot), &marker);
    Thread_FreeTlsSlot(slot);
    EXPECT_EQ(Thread_GetTlsValue(slot), nullptr);

    // Setting a value in a slot outside the valid range has to be ignored, and reading one gives
    // null.
    for (Thread_TlsSlot bad : {kThreadInvalidTlsSlot, kThreadMaxTlsSlots, 1000}) {
        Thread_SetTlsValue(bad, &marker); // must not write out of bounds
        EXPECT_EQ(Thread_GetTlsValue(bad), nullptr);
    }
}

TEST(ThreadTls, ReallocatedSlotReadsNullAndExhaustionIsReported) {
    std::vector<Thread_TlsSlot> taken;
    for (;;) {
        Thread_TlsSlot slot = Thread_AllocTlsSlot();
        if (slot == kThreadInvalidTlsSlot) break;
        // Ends the loop if allocation never reports that the slots have run out.
        ASSERT_LE(taken.size(), static_cast<size_t>(kThreadMaxTlsSlots));
        taken.push_back(slot);
    }
    ASSERT_FALSE(taken.empty()) << "no slot was free";
    int marker = 0;
    // The value is set before the slot is freed and all others are taken, so the next allocation
    // must return this same slot, and a leftover value would show.
    Thread_SetTlsValue(taken[0], &marker);
    Thread_FreeTlsSlot(taken[0]);
    Thread_TlsSlot again = Thread_AllocTlsSlot();
    EXPECT_EQ(again, taken[0]);                    // the only free slot
    EXPECT_EQ(Thread_GetTlsValue(again), nullptr); // not the old owner's value
    // Gives every slot back, including the one allocated again, so that later tests in the process
    // find free ones.
    for (Thread_TlsSlot slot : taken)
        Thread_FreeTlsSlot(slot);
}

TEST(ThreadSleep, SleepsAtLeastTheRequestAndNonPositiveOnlyYields) {
    using Clock = std::chrono::steady_clock;
    // The steady clock is not moved by changes to the system time, so the differences are real
    // waiting time.
    auto t0 = Clock::now();
    Thread_Sleep(20);
    EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(20));

    // A negative count must not turn into an enormous unsigned sleep.
    t0 = Clock::now();
    Thread_Sleep(0);
    Thread_Sleep(-5);
    // Read as an unsigned 32-bit count, -5 would be 4294967291 ms, about 49 days; five seconds
    // leaves ample room for a slow machine.
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(5));
}

} // namespace
