#include "core/base/Timing.h"

#include "core/services/ShellServices.h"
#include "platform/Clock.h"

#include <atomic>

namespace {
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

// Sleeps to a time of Timing_Time. Absolute, so a late start of the sleep is
// not added to it.
void SleepUntil(int64_t time) {
    if (t_testPlatform) {
        const int64_t left = time - Timing_Time();
        if (left > 0) t_testPlatform->sleep(left, t_testPlatform->user);
    } else {
        platform::SleepUntilMicroseconds(time + ClockStart());
    }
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
    Timing_WaitFrom(Timing_Time(), us, spin);
}

void Timing_WaitFrom(int64_t start, int64_t us, bool spin) {
    if (us <= 0) return;
    if (us > kTimingMaxWaitMicroseconds) us = kTimingMaxWaitMicroseconds;
    if (!spin) {
        const int64_t left = start + us - Timing_Time();
        if (left > 0) SleepFor(left);
        return;
    }
    // The kernel timer is trusted to the margin in whole milliseconds; the
    // rest is pumped without sleeping, since any sleep may wake late on a
    // loaded machine and the frame loop never gets that time back.
    const int64_t deadline = start + us;
    // A negative margin would sleep past the deadline, as far as it reaches.
    const int64_t marginMs = Runner_Options().sleepMarginMs > 0 ? Runner_Options().sleepMarginMs : 0;
    const int64_t sleepMs = (us - marginMs * 1000) / 1000;
    if (sleepMs > 0) SleepUntil(start + sleepMs * 1000);
    for (;;) {
        Platform_ProcessMessages();
        const int64_t now = Timing_Time();
        if (now < start || now >= deadline) break;
    }
}

void Timing_Sleep(int64_t us, bool spin) {
    Timing_Wait(us, spin);
}

void Timing_SetPlatformForTest(const TimingPlatform* platform) {
    t_testPlatform = platform;
    if (platform) t_testStart = platform->now(platform->user);
}
