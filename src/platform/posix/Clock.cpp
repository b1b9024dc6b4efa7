/*
 * Reads the monotonic clock and sleeps against it, either for a duration or until a reading of
 * MonotonicMicroseconds.
 */
#include "platform/Clock.h"

#include <cerrno>
#include <ctime>

#include <sched.h>
#include <sys/prctl.h>

namespace platform {

int64_t MonotonicMicroseconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Seconds scaled on their own so the sum stays far from overflow.
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void SleepMicroseconds(int64_t us) {
    if (us <= 0) return;
    // 1500000 microseconds become 1 second and 500000000 nanoseconds. An interrupted sleep writes
    // back what is left, so the retry does not start over.
    timespec remaining{static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000L};
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &remaining, &remaining) == EINTR) {
    }
}

void SleepUntilMicroseconds(int64_t monotonicUs) {
    if (monotonicUs <= 0) return;
    const timespec deadline{static_cast<time_t>(monotonicUs / 1000000),
                            static_cast<long>(monotonicUs % 1000000) * 1000L};
    // The deadline is absolute, so a retry after a signal needs no adjustment.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

// Affects the calling thread only; the fine value is 1000 nanoseconds.
void SetFineTimerSlack(bool fine) {
    // 0 restores the thread's default slack.
    prctl(PR_SET_TIMERSLACK, fine ? 1000UL : 0UL, 0UL, 0UL, 0UL);
}

} // namespace platform
