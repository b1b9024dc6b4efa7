#pragma once
// The runtime clock (microseconds since Timing_Init) and the frame wait,
// which sleeps most of a period and spins through the message pump for the
// last few milliseconds.

#include <cstdint>

// Longest wait; longer requests are cut to it.
constexpr int64_t kTimingMaxWaitMicroseconds = 3000000;

// Starts the clock. Runs once at start-up before anything reads the clock.
void Timing_Init();
// Microseconds since Timing_Init. Safe from any thread.
int64_t Timing_Time();
// The raw clock reading Timing_Init took (microseconds); randomize mixes it
// into its seed.
int64_t Timing_StartCounter();
// Waits us microseconds (capped at 3 s; nothing when not positive). With
// spin, sleeps whole milliseconds to the sleep margin ("-sleepmargin")
// before the deadline, then pumps messages without sleeping until it
// passes; main thread only.
void Timing_Wait(int64_t us, bool spin);
void Timing_Sleep(int64_t us, bool spin);
// As Timing_Wait, the wait counted from `start` (a Timing_Time reading), so
// the time spent since that reading does not lengthen it.
void Timing_WaitFrom(int64_t start, int64_t us, bool spin);

// Test seam: a fake clock and sleeper for the calling thread only, so other
// threads keep the real clock. While installed, Timing_Time counts from the
// fake clock's value at installation, and waits take the same steps as on
// the real clock. Null restores the real clock.
struct TimingPlatform {
    int64_t (*now)(void* user);
    void (*sleep)(int64_t us, void* user);
    void* user;
};
void Timing_SetPlatformForTest(const TimingPlatform* platform);
