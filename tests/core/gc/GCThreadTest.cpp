// "GC Thread": its pacing and the hand-over of freed objects, strings and
// arrays back to the main thread.
#include "core/support/GCTestSupport.h"
#include "support/ReusePolicy.h"

#include "core/base/Thread.h"
#include "core/object/Array.h"
#include "core/services/ShellServices.h"
#include "core/value/RefCountedString.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include <algorithm>
#include <atomic>
#include <limits>
#include <thread>
#include <unordered_set>

using namespace gctest;

namespace {

class GCThread : public GCFixture {};

struct IntervalCase {
    const char* name;
    double fps;
    bool batchWaiting;
    int64_t sinceLastTurn;
    int64_t interval;
};

} // namespace

TEST(GCThreadPacing, IntervalFollowsTheGameSpeedAndIsCapped) {
    const IntervalCase cases[] = {
        {"60 fps, idle", 60.0, false, 5000, 1000000 / 60},
        {"10 fps, capped at 40 ms", 10.0, false, 5000, 40000},
        {"30 fps, batch waiting: time since the last turn", 30.0, true, 5000, 5000},
        {"batch waiting, long gap: one frame", 60.0, true, 90000, 1000000 / 60},
        {"below 2 fps counts as 1", 1.5, false, 0, 40000},
        {"fractional fps truncated", 59.9, false, 0, 1000000 / 59},
        // A data file's game speed past int range: one microsecond.
        {"2.15e9 fps", 2.15176e9, false, 0, 1},
        {"infinite fps", std::numeric_limits<double>::infinity(), false, 0, 1},
        {"not a number counts as 1", std::numeric_limits<double>::quiet_NaN(), false, 0, 40000},
        {"negative counts as 1", -1e300, false, 0, 40000},
    };
    for (const IntervalCase& c : cases) {
        const int64_t now = 1000000;
        EXPECT_EQ(GC_ThreadInterval(now, now - c.sinceLastTurn, c.batchWaiting, c.fps), c.interval) << c.name;
    }
}

TEST(GCThreadPacing, SleepFollowsSeventyPercentOfTheRemainingTimeSmoothly) {
    struct Case {
        int64_t previous;
        int64_t remaining;
        int64_t sleep;
    } const cases[] = {
        {-1, 16000, 0},       // first sleep
        {10000, 10000, 7000}, // previous above 70%: cut to 70%
        {1000, 11000, 1200},  // 1000 + (11000 - 1000) * 0.02
        {0, 16666, 333},      // 16666 * 0.02 truncated
        {5000, -3000, 0},     // deadline passed
    };
    for (const auto& c : cases)
        EXPECT_EQ(GC_ThreadSleepLength(c.previous, c.remaining), c.sleep) << c.previous << " " << c.remaining;
}

TEST(GCThreadPacing, GameSpeedTimerGivesFramesPerSecond) {
    EXPECT_EQ(GameSpeedTimer::GetFPS(), 30.0);
    GameSpeedTimer::SetFPS(60.0);
    EXPECT_EQ(GameSpeedTimer::GetFPS(), 60.0);
    GameSpeedTimer::SetFPS(0.0);
    EXPECT_EQ(GameSpeedTimer::GetFPS(), 30.0);
}

TEST_F(GCThread, FreedObjectsComeBackAsCachedObjectsAndTheirStringsAreReleasedOnTheMainThread) {
    ReusePolicyScope reuse;
    GC_StartThread();
    RefCountedString* shared = RefCountedString_Create("shared text");
    RValue text;
    text.kind = static_cast<uint32_t>(RValueKind::String);
    text.flags = 0;
    text.str = shared;

    KXObjectBase* dead = NewStruct();
    Store(dead, 1, text); // the struct holds a second reference
    RefDynamicArrayOfRValue* array = RefArray_Create();
    ASSERT_TRUE(array->Grow(2));
    GC_PushRoot(array);
    array->ElementAt(0)->Assign(&text);
    GC_PopRoots(1);
    RValue arrayValue;
    arrayValue.kind = static_cast<uint32_t>(RValueKind::Array);
    arrayValue.flags = 0;
    arrayValue.array = array;
    Store(dead, 2, arrayValue);
    arrayValue.Free();
    EXPECT_EQ(shared->RefCount(), 3);

    GC_Collect(0);
    EXPECT_FALSE(InTable(dead));
    EXPECT_FALSE(InTable(array));
    GC_WaitForThread();
    EXPECT_EQ(shared->RefCount(), 1);
    EXPECT_EQ(KXObjectBase_FreeCacheHead(kObjectKindStruct), dead);
    EXPECT_EQ(g_GC.completed.load(), g_GC.requested.load());
    shared->Release();
}

#if defined(__SANITIZE_ADDRESS__)
// Checked builds: a struct the collector frees is held off limits, its record
// and its variables' slots, whether the main thread or the collector's
// thread freed it; the next structs made take other memory.
TEST_F(GCThread, FreedObjectsAndTheirSlotsAreHeldOffLimits) {
    ASSERT_TRUE(MemoryQuarantine_On());
    for (const bool onThread : {false, true}) {
        SCOPED_TRACE(onThread ? "freed by the collector's thread" : "freed by the main thread");
        if (onThread) GC_StartThread();
        KXObjectBase* dead = NewStruct();
        RValue number;
        RValue_MakeReal(&number, 5.0);
        Store(dead, 1, number);
        const RValue* slot = dead->FindSlot(1);
        ASSERT_NE(slot, nullptr);
        GC_Collect(0);
        EXPECT_FALSE(InTable(dead));
        if (onThread) GC_WaitForThread();
        EXPECT_TRUE(__asan_address_is_poisoned(dead));
        EXPECT_TRUE(__asan_address_is_poisoned(&dead->variables));
        EXPECT_TRUE(__asan_address_is_poisoned(slot));
        for (int i = 0; i < 50; ++i)
            EXPECT_NE(NewStruct(), dead) << i;
    }
}
#endif

namespace {
std::atomic<const RefCountedString*> g_lastHeld{nullptr};
std::atomic<bool> g_lastHeldFreed{false};
std::thread::id g_lastHeldFreedOn;
void NoteLastHeldFree(const RefCountedString* record) {
    if (record != g_lastHeld.load()) return;
    g_lastHeldFreedOn = std::this_thread::get_id();
    g_lastHeldFreed = true;
}
} // namespace

TEST_F(GCThread, AStringWhoseLastHolderTheThreadFreesIsFreedOnTheMainThread) {
    GC_StartThread();
    GameSpeedTimer::SetFPS(1000.0); // short turns
    RValue text;
    text.kind = static_cast<uint32_t>(RValueKind::String);
    text.flags = 0;
    text.str = RefCountedString_Create("held by the dead struct alone");
    g_lastHeld = text.str;
    g_lastHeldFreed = false;
    RefCountedString_SetFreeHook(NoteLastHeldFree);
    KXObjectBase* dead = NewStruct();
    Store(dead, 1, text);
    text.Free();
    ASSERT_FALSE(g_lastHeldFreed.load());

    // The thread takes the batch (the main thread only waits, it does not
    // run it): the struct's memory goes, its string is left for later.
    GC_Collect(0);
    for (int waited = 0; g_GC.completed.load() != g_GC.requested.load() && waited < 5000; ++waited)
        Thread_Sleep(1);
    ASSERT_EQ(g_GC.completed.load(), g_GC.requested.load());
    EXPECT_FALSE(g_lastHeldFreed.load()) << "released on the collector thread";
    GC_ProcessDeferred();
    EXPECT_TRUE(g_lastHeldFreed.load());
    EXPECT_EQ(g_lastHeldFreedOn, std::this_thread::get_id());
    RefCountedString_SetFreeHook(nullptr);
    g_lastHeld = nullptr;
    GameSpeedTimer::SetFPS(0.0);
}

TEST_F(GCThread, ManyCyclesWithTheThreadFreeEverythingUnreachable) {
    GC_StartThread();
    GameSpeedTimer::SetFPS(1000.0); // short turns
    KXObjectBase* keep = NewStruct();
    StoreObject(global, 1, keep);
    for (int cycle = 0; cycle < 40; ++cycle) {
        for (int i = 0; i < 200; ++i) {
            KXObjectBase* o = NewStruct();
            o->AddString("name", "temporary", 0);
            if (i % 10 == 0) StoreObject(keep, 1 + i, o); // replaces the last round's
        }
        GC_Collect(cycle % 5);
    }
    GC_CollectAll();
    // The global object, keep and its 20 members.
    EXPECT_EQ(g_GCObjectTable.liveCount - liveBefore, 22);
    GameSpeedTimer::SetFPS(0.0);
}

TEST_F(GCThread, StopJoinsAndARestartedThreadTakesBatchesAgain) {
    GC_StartThread();
    NewStruct();
    GC_Collect(0);
    GC_StopThread();
    EXPECT_EQ(g_GC.completed.load(), g_GC.requested.load());
    GC_StartThread();
    KXObjectBase* dead = NewStruct();
    GC_Collect(0);
    GC_WaitForThread();
    EXPECT_FALSE(InTable(dead));
}

namespace {

// The struct free cache's records, each once; a record met twice (a batch
// freed twice) stops the walk and is counted in repeats.
struct CacheWalk {
    int length = 0;
    int repeats = 0;
};
CacheWalk WalkStructCache() {
    CacheWalk walk;
    std::unordered_set<const KXObjectBase*> seen;
    for (const KXObjectBase* o = KXObjectBase_FreeCacheHead(kObjectKindStruct); o; o = o->cacheLink) {
        if (!seen.insert(o).second) {
            ++walk.repeats;
            break;
        }
        ++walk.length;
    }
    return walk;
}

} // namespace

TEST_F(GCThread, ABatchIsFreedOnceWhetherTheThreadOrTheWaitingMainThreadRunsIt) {
    ReusePolicyScope reuse;
    // Short turns: the thread often takes a batch while the main thread is
    // on its way to run it itself.
    GC_StartThread();
    GameSpeedTimer::SetFPS(1000000.0);
    constexpr int kDead = 300;
    for (int cycle = 0; cycle < 60; ++cycle) {
        SCOPED_TRACE(cycle);
        const int cachedBefore = WalkStructCache().length;
        for (int i = 0; i < kDead; ++i)
            NewStruct()->AddString("name", "temporary", 0);
        const int taken = std::min(cachedBefore, kDead);
        GC_Collect(0);
        // Every second cycle the thread gets a head start.
        if (cycle % 2) Thread_Sleep(1);
        GC_WaitForThread();
        EXPECT_EQ(g_GC.completed.load(), g_GC.requested.load());
        const CacheWalk after = WalkStructCache();
        ASSERT_EQ(after.repeats, 0);
        EXPECT_EQ(after.length, cachedBefore - taken + kDead);
    }
    GameSpeedTimer::SetFPS(0.0);
}
