#pragma once
// Requests from outside the process to end it (SIGTERM, SIGINT). The handler
// only counts them: the main thread polls the count and ends the game itself.
// A request arriving while one is already counted ends the process at once,
// by the signal's own default action.
// Back end: src/platform/posix/ProcessSignals.cpp.

namespace platform {

// Puts the handler in place for both signals (again: nothing changes).
void InstallStopSignalHandlers();
// Gives both signals back the handling they had before the install.
void RemoveStopSignalHandlers();

// Requests counted since the install; safe from any thread.
int StopSignalsReceived();
// The signal of the first request, 0 before any.
int FirstStopSignal();

} // namespace platform
