#include "core/base/Timing.h"

#include "core/services/ShellServices.h"
#include "platform/Clock.h"

#include <algorithm>
#include <atomic>

namespace {
// How often the last part of a wait pumps messages.
constexpr int64_t kTimingPumpMicroseconds = 250;
// The end of a wait that is pumped without sleeping.
constexpr int64_t kTimingSpinMicroseconds = 100;

// Written by Timing_Init before other threads run; atomic so a late re-init
// (tests) is still a clean read on the collector thread.
std::atomic<int64_t> g_startMicroseconds{0};

thread_local const TimingPlatform* t_testPlatform = nullptr;
thread_local int64_t t_testStart = 0;

int64_t ClockNow() {
    if (t_testPlatform) return t_testPlatform->now(t_testPlatform->user);
    return platform::MonotonicMicroseconds();
}

int64_t ClockStart() {
    if (t_testPlatform) return t_testStart;
    return g_startMicroseconds.load(std::memory_order_relaxed);
}

void SleepFor(int64_t us) {
    if (t_testPlatform)
        t_testPlatform->sleep(us, t_testPlatform->user);
    else
        platform::SleepMicroseconds(us);
}
} // namespace

void Timing_Init() {
    if (t_testPlatform)
        t_testStart = ClockNow();
    else
        g_startMicroseconds.store(platform::MonotonicMicroseconds(), std::memory_order_relaxed);
}

int64_t Timing_Time() {
    return ClockNow() - ClockStart();
}

int64_t Timing_StartCounter() {
    return ClockStart();
}

void Timing_Wait(int64_t us, bool spin) {
    if (us <= 0) return;
    if (us > kTimingMaxWaitMicroseconds) us = kTimingMaxWaitMicroseconds;
    if (!spin) {
        SleepFor(us);
        return;
    }
    const int64_t marginUs = static_cast<int64_t>(Runner_Options().sleepMarginMs) * 1000;
    if (t_testPlatform) {
        // A test clock is slept in whole milliseconds up to the margin, then
        // pumped to the deadline.
        const int64_t start = Timing_Time();
        const int64_t deadline = start + us;
        const int64_t sleepMs = (us - marginUs) / 1000;
        if (sleepMs > 0) SleepFor(sleepMs * 1000);
        for (;;) {
            Platform_ProcessMessages();
            const int64_t now = Timing_Time();
            if (now < start || now >= deadline) break;
        }
        return;
    }
    // An absolute deadline: time lost to the wake-up is not added again.
    // The kernel timer is trusted to the margin; the rest pumps messages
    // and yields the processor in short sleeps, which wake on time where a
    // busy yield would hand a loaded processor to others for a whole slice.
    const int64_t start = platform::MonotonicMicroseconds();
    const int64_t deadline = start + us;
    if (us > marginUs) platform::SleepUntilMicroseconds(deadline - marginUs);
    for (;;) {
        Platform_ProcessMessages();
        const int64_t now = platform::MonotonicMicroseconds();
        if (now < start || now >= deadline) break;
        // The last moments are pumped without sleeping: a wake-up is never
        // quite on time.
        if (deadline - now > kTimingSpinMicroseconds)
            platform::SleepUntilMicroseconds(std::min(deadline - kTimingSpinMicroseconds, now + kTimingPumpMicroseconds));
    }
}

void Timing_Sleep(int64_t us, bool spin) {
    Timing_Wait(us, spin);
}

void Timing_SetPlatformForTest(const TimingPlatform* platform) {
    t_testPlatform = platform;
    if (platform) t_testStart = platform->now(platform->user);
}
