#include "platform/ProcessSignals.h"

#include <atomic>
#include <cerrno>
#include <csignal>

namespace platform {

namespace {

// Touched by the handler: lock-free atomics are all it may use.
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<int> s_stopRequests{0};
std::atomic<int> s_stopFirstSignal{0};

constexpr int kStopSignals[] = {SIGTERM, SIGINT};
struct sigaction s_stopPrevious[2];
bool s_stopInstalled = false;

void StopSignals_OnSignal(int signal) {
    const int savedErrno = errno;
    // Named before it is counted: whoever sees the count sees the name.
    int none = 0;
    s_stopFirstSignal.compare_exchange_strong(none, signal);
    if (s_stopRequests.fetch_add(1) > 0) {
        // The game had its chance: the default action ends the process as
        // soon as this handler returns and the signal is unblocked.
        std::signal(signal, SIG_DFL);
        std::raise(signal);
    }
    errno = savedErrno;
}

} // namespace

void InstallStopSignalHandlers() {
    if (s_stopInstalled) return;
    struct sigaction action{};
    action.sa_handler = StopSignals_OnSignal;
    // Both handlers exclude each other, and other threads' system calls are
    // restarted rather than failed by a request meant for the main thread.
    sigemptyset(&action.sa_mask);
    for (int signal : kStopSignals)
        sigaddset(&action.sa_mask, signal);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 2; ++i)
        sigaction(kStopSignals[i], &action, &s_stopPrevious[i]);
    s_stopInstalled = true;
}

void RemoveStopSignalHandlers() {
    if (!s_stopInstalled) return;
    for (int i = 0; i < 2; ++i)
        sigaction(kStopSignals[i], &s_stopPrevious[i], nullptr);
    s_stopInstalled = false;
}

int StopSignalsReceived() {
    return s_stopRequests.load();
}

int FirstStopSignal() {
    return s_stopFirstSignal.load();
}

} // namespace platform
