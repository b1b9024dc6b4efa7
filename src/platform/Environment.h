#pragma once
// The process environment. Back end: src/platform/posix/Environment.cpp.

namespace platform {

// The variable's value, or null when it is unset (or the name is null). The
// text belongs to the environment: copy it before the environment changes.
const char* ReadEnvironmentVariable(const char* name);

// The running kernel's version as major x 65536 + minor; 0 when unknown.
int OperatingSystemVersion();

// Whether a debugger traces this process.
bool DebuggerAttached();
// Stops in an attached debugger; without one nothing happens (a trap
// signal nobody catches would end the process). True when it signalled.
bool SignalDebuggerBreak();

} // namespace platform
