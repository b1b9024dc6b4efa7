/*
 * Turns a stop signal counted by the platform layer into the end of the game's run. The pump,
 * installed in place of the platform's own, notes the first request with its time and clears the
 * running flag. From then on the interpreter can ask whether a script has used up its grace.
 */
#include "shell/StopRequest.h"

#include "core/base/Console.h"
#include "core/services/ShellServices.h"
#include "platform/Clock.h"
#include "platform/ProcessSignals.h"
#include "shell/Platform.h"
#include "world/run/RunState.h"

#include <csignal>
#include <thread>

namespace {

std::thread::id s_stopMainThread;
bool s_stopTaken = false;
int64_t s_stopTakenAt = 0;
bool s_stopInterruptible = false;

const char* StopRequest_SignalName(int signal) {
    switch (signal) {
    case SIGTERM:
        return "SIGTERM";
    case SIGINT:
        return "SIGINT";
    default:
        return "a stop signal";
    }
}

} // namespace

void StopRequest_HandleSignals() {
    platform::InstallStopSignalHandlers();
}

void StopRequest_Install() {
    s_stopMainThread = std::this_thread::get_id();
    Platform_SetMessagePump(StopRequest_Pump);
}

void StopRequest_Pump() {
    Platform_PumpMessages();
    if (s_stopTaken || platform::StopSignalsReceived() == 0) return;
    // A pump on another thread leaves the request pending for the main thread's next one.
    if (std::this_thread::get_id() != s_stopMainThread) return;
    s_stopTaken = true;
    // The real clock: a stuck script never moves the fake one.
    s_stopTakenAt = platform::MonotonicMicroseconds();
    g_LogConsole->Output("%s received: the game ends as if its window closed\n",
                         StopRequest_SignalName(platform::FirstStopSignal()));
    RunState& state = Run_State();
    state.running = false;
    state.quitReceived = true;
}

bool StopRequest_Taken() {
    return s_stopTaken;
}

// Scopes nest: each puts back the value it found, so the end of an inner one leaves the outer one
// in force.
StopRequest_InterruptibleScope::StopRequest_InterruptibleScope() : m_saved(s_stopInterruptible) {
    s_stopInterruptible = true;
}

StopRequest_InterruptibleScope::~StopRequest_InterruptibleScope() {
    s_stopInterruptible = m_saved;
}

// A request taken up at 2,000,000 microseconds makes this true from 2,500,000 on, inside a scope.
bool StopRequest_ScriptMustEnd() {
    if (std::this_thread::get_id() != s_stopMainThread) return false;
    return s_stopTaken && s_stopInterruptible &&
           platform::MonotonicMicroseconds() - s_stopTakenAt >= kStopRequestScriptGraceUs;
}
