#pragma once
// The monotonic clock and a plain relative wait.
// Back end: src/platform/posix/Clock.cpp.

#include <cstdint>

namespace platform {

// Microseconds on a clock that never steps backwards, from an arbitrary origin.
int64_t MonotonicMicroseconds();

// Sleeps for the given microseconds (nothing when not positive); a signal
// does not cut the wait short.
void SleepMicroseconds(int64_t us);

// Sleeps until the monotonic clock reads the given microseconds (nothing
// when that has passed); a signal does not cut the wait short.
void SleepUntilMicroseconds(int64_t monotonicUs);
// How late the kernel may end the calling thread's sleeps so as to group
// wake-ups: fine (about a microsecond) while a timer period is set, else
// the system's default.
void SetFineTimerSlack(bool fine);

} // namespace platform
