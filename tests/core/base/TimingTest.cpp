#include "core/base/Timing.h"

#include "core/services/ShellServices.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace {

// A clock that only moves when the wait sleeps or pumps: sleeping advances it
// by the requested time, each pump by pumpStep.
struct FakeClock {
    int64_t now = 5000000; // an arbitrary origin, far from zero
    int64_t pumpStep = 1000;
    int64_t pumpJumpBack = 0; // when non-zero the first pump moves back this far
    int64_t oversleep = 0;    // how late every sleep wakes
    std::vector<int64_t> sleeps;
    int pumps = 0;
};

FakeClock* g_fake = nullptr;

int64_t FakeNow(void* user) {
    return static_cast<FakeClock*>(user)->now;
}
void FakeSleep(int64_t us, void* user) {
    auto* fake = static_cast<FakeClock*>(user);
    fake->sleeps.push_back(us);
    fake->now += us + fake->oversleep;
}
void FakePump() {
    ++g_fake->pumps;
    if (g_fake->pumpJumpBack && g_fake->pumps == 1)
        g_fake->now -= g_fake->pumpJumpBack;
    else
        g_fake->now += g_fake->pumpStep;
}

class TimingWait : public ::testing::Test {
protected:
    void SetUp() override {
        g_fake = &fake;
        platform = {FakeNow, FakeSleep, &fake};
        Timing_SetPlatformForTest(&platform);
        Platform_SetMessagePump(FakePump);
        savedMargin = Runner_Options().sleepMarginMs;
        Runner_Options().sleepMarginMs = 10;
    }
    void TearDown() override {
        Runner_Options().sleepMarginMs = savedMargin;
        Platform_SetMessagePump(nullptr);
        Timing_SetPlatformForTest(nullptr);
        g_fake = nullptr;
    }
    int64_t Elapsed() const { return fake.now - 5000000; }

    FakeClock fake;
    TimingPlatform platform{};
    int savedMargin = 10;
};

TEST_F(TimingWait, SpinOf20msWithMargin10SleepsAbout10msThenPumpsToTheDeadline) {
    Timing_Wait(20000, true);
    ASSERT_EQ(fake.sleeps.size(), 1u);
    EXPECT_EQ(fake.sleeps[0], 10000);
    // 10 ms left, pumped 1 ms at a time.
    EXPECT_EQ(fake.pumps, 10);
    EXPECT_EQ(Elapsed(), 20000);
}

TEST_F(TimingWait, SpinOf9msWithMargin10DoesNotSleepAndPumpsToTheDeadline) {
    Timing_Wait(9000, true);
    EXPECT_TRUE(fake.sleeps.empty());
    EXPECT_EQ(fake.pumps, 9);
    EXPECT_EQ(Elapsed(), 9000);
}

TEST_F(TimingWait, SleepPartIsWholeMillisecondsBeforeTheMargin) {
    struct Case {
        const char* label;
        int64_t us;
        int marginMs;
        int64_t expectedSleep; // 0: no sleep at all
        int expectedPumps;     // 1 ms per pump until the deadline, at least one
    } cases[] = {
        {"10.5 ms leaves half a millisecond, truncated to none", 10500, 10, 0, 11},
        {"12.999 ms sleeps 2 whole ms", 12999, 10, 2000, 11},
        {"margin 0 sleeps the whole request and still pumps once", 20000, 0, 20000, 1},
        {"margin 3 on 20 ms", 20000, 3, 17000, 3},
        {"over 3 s is capped before the margin is taken", 5000000, 10, 2990000, 10},
        // A negative margin (a game's display_set_sleep_margin, the command
        // line, the options) counts as none: never a sleep past the deadline.
        {"margin -4000 on 33 ms sleeps no longer than the request", 33000, -4000, 33000, 1},
        {"the most negative margin", 20000, -2147483647 - 1, 20000, 1},
        {"margin -1 over 3 s", 5000000, -1, 3000000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fake.sleeps.clear();
        fake.pumps = 0;
        Runner_Options().sleepMarginMs = c.marginMs;
        Timing_Wait(c.us, true);
        if (c.expectedSleep == 0) {
            EXPECT_TRUE(fake.sleeps.empty());
        } else {
            ASSERT_EQ(fake.sleeps.size(), 1u);
            EXPECT_EQ(fake.sleeps[0], c.expectedSleep);
        }
        EXPECT_EQ(fake.pumps, c.expectedPumps);
    }
}

// A sleep that wakes late within the margin costs the wait nothing: the
// pumping that follows ends at the deadline, not a fixed time after the
// wake-up. Only a wake-up past the deadline makes the wait late.
TEST_F(TimingWait, ALateWakeUpWithinTheMarginStillEndsAtTheDeadline) {
    struct Case {
        const char* label;
        int64_t us;
        int marginMs;
        int64_t oversleep;
        int64_t expectedEnd; // elapsed when the wait returns
    } cases[] = {
        {"a frame's wait, margin 1, 150 us late", 16661, 1, 150, 16661},
        {"a frame's wait, margin 1, 999 us late", 16661, 1, 999, 16661},
        {"margin 10, 3 ms late", 20000, 10, 3000, 20000},
        {"late past the deadline: ends at the first pump after it", 16661, 1, 2000, 17000 + 1},
    };
    fake.pumpStep = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fake.now = 5000000;
        fake.sleeps.clear();
        fake.oversleep = c.oversleep;
        Runner_Options().sleepMarginMs = c.marginMs;
        Timing_Wait(c.us, true);
        ASSERT_EQ(fake.sleeps.size(), 1u);
        EXPECT_EQ(Elapsed(), c.expectedEnd);
    }
}

TEST_F(TimingWait, PlainWaitOf5SecondsWaits3Seconds) {
    Timing_Wait(5000000, false);
    ASSERT_EQ(fake.sleeps.size(), 1u);
    EXPECT_EQ(fake.sleeps[0], 3000000);
    EXPECT_EQ(fake.pumps, 0);
}

TEST_F(TimingWait, PlainWaitSleepsTheWholeRequestInOneGo) {
    Timing_Wait(16667, false);
    ASSERT_EQ(fake.sleeps.size(), 1u);
    EXPECT_EQ(fake.sleeps[0], 16667);
    EXPECT_EQ(fake.pumps, 0);
}

TEST_F(TimingWait, NonPositiveRequestsReturnAtOnce) {
    for (int64_t us : {int64_t{0}, int64_t{-1}, int64_t{-3000000}, INT64_MIN}) {
        for (bool spin : {false, true}) {
            SCOPED_TRACE(testing::Message() << us << (spin ? " spin" : " plain"));
            Timing_Wait(us, spin);
            Timing_Sleep(us, spin);
            EXPECT_TRUE(fake.sleeps.empty());
            EXPECT_EQ(fake.pumps, 0);
            EXPECT_EQ(Elapsed(), 0);
        }
    }
}

TEST_F(TimingWait, ClockGoingBackwardsStopsTheSpin) {
    fake.pumpJumpBack = 1;
    Timing_Wait(9000, true);
    EXPECT_EQ(fake.pumps, 1);
}

TEST_F(TimingWait, SleepIsTheSameAsWait) {
    Timing_Sleep(20000, true);
    ASSERT_EQ(fake.sleeps.size(), 1u);
    EXPECT_EQ(fake.sleeps[0], 10000);
    EXPECT_EQ(fake.pumps, 10);
    fake.sleeps.clear();
    Timing_Sleep(5000000, false);
    ASSERT_EQ(fake.sleeps.size(), 1u);
    EXPECT_EQ(fake.sleeps[0], 3000000);
}

TEST_F(TimingWait, TimeCountsFromInit) {
    EXPECT_EQ(Timing_Time(), 0);
    fake.now += 123456;
    EXPECT_EQ(Timing_Time(), 123456);
    Timing_Init();
    EXPECT_EQ(Timing_Time(), 0);
    fake.now += 7;
    EXPECT_EQ(Timing_Time(), 7);
}

TEST(TimingClock, RealClockAdvancesAndSpinWaitReachesItsDeadline) {
    // The only real-time check: lower bounds are exact, the upper one generous.
    const auto before = std::chrono::steady_clock::now();
    Timing_Init();
    const int64_t t0 = Timing_Time();
    // Counted from Timing_Init: no more than the wall time since just before it
    // (both truncated to whole microseconds, so one may lead by one).
    EXPECT_LE(t0,
              std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - before)
                      .count() +
                  1);
    const auto wall0 = std::chrono::steady_clock::now();
    Timing_Wait(20000, true);
    const int64_t t1 = Timing_Time();
    EXPECT_GE(t1 - t0, 20000);
    EXPECT_LT(std::chrono::steady_clock::now() - wall0, std::chrono::seconds(5));
    Timing_Wait(2000, false);
    EXPECT_GE(Timing_Time() - t1, 2000);
}

} // namespace

namespace {

int g_realPumps = 0;
void CountRealPump() {
    ++g_realPumps;
}

// On the real clock a wait never ends before its deadline, whatever the
// margin, and pumps messages while it nears it.
TEST(TimingWaitRealClock, AWaitEndsNoEarlierThanItsDeadlineAndPumps) {
    Timing_Init();
    Platform_SetMessagePump(CountRealPump);
    const int saved = Runner_Options().sleepMarginMs;
    for (int margin : {0, 1, 10}) {
        SCOPED_TRACE(margin);
        Runner_Options().sleepMarginMs = margin;
        g_realPumps = 0;
        const int64_t start = Timing_Time();
        Timing_Wait(3000, true);
        EXPECT_GE(Timing_Time() - start, 3000);
        EXPECT_GE(g_realPumps, 1);
    }
    Runner_Options().sleepMarginMs = saved;
    Platform_SetMessagePump(nullptr);
}

} // namespace
