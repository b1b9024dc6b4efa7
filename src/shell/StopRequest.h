#pragma once
// A request from outside the process to end it (SIGTERM or SIGINT) ends the
// game the way closing its window does: the message pump takes it up on the
// main thread, the frame loop stops, the game end events run and the runner
// shuts down and returns the game's exit code. A script still running half a
// second after the request is left at the interpreter's next periodic message
// pump by RunInterrupted. A second request ends the process at once.

#include <cstdint>

// Thrown out of a script that outlived its grace; only the frame loop and
// the start catch it. Not a script exception: no script's try sees it.
struct RunInterrupted {};

// How long a script may still run once the request is taken up.
constexpr int64_t kStopRequestScriptGraceUs = 500000;

// In a program's main, before the runner starts: the stop signals become
// requests (tests that run the runner in their own process leave them
// alone).
void StopRequest_HandleSignals();
// Puts StopRequest_Pump in the place of the message pump; the calling thread
// is the main thread. Run by Runner_InstallFloors after the platform's install.
void StopRequest_Install();
// The platform's message pump, then a new request taken up: running flag
// cleared and the quit noted, as for the window's close. Main thread only.
void StopRequest_Pump();
// Whether a request ended this process's game (no next game then).
bool StopRequest_Taken();

// While set, a script that outlives the grace is interrupted; set only where
// RunInterrupted is caught (the start, the frame loop).
class StopRequest_InterruptibleScope {
public:
    StopRequest_InterruptibleScope();
    ~StopRequest_InterruptibleScope();
    StopRequest_InterruptibleScope(const StopRequest_InterruptibleScope&) = delete;
    StopRequest_InterruptibleScope& operator=(const StopRequest_InterruptibleScope&) = delete;

private:
    bool m_saved;
};
// Whether the running script must end now (asked by the interpreter at its
// periodic message pump).
bool StopRequest_ScriptMustEnd();
