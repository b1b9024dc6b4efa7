#pragma once
// The process environment. Back end: src/platform/posix/Environment.cpp.

#include <cstdint>

namespace platform {

// The variable's value, or null when it is unset (or the name is null). The
// text belongs to the environment: copy it before the environment changes.
const char* ReadEnvironmentVariable(const char* name);

// A setting given as a whole number: Unset when the variable is not set,
// Invalid when it is not plain decimal digits naming a number from low to
// high (a sign, blanks or a suffix make it invalid); Read puts it in value.
enum class WholeNumber { Unset, Invalid, Read };
WholeNumber ReadEnvironmentWholeNumber(const char* name, uint64_t low, uint64_t high, uint64_t* value);

// The running kernel's version as major x 65536 + minor; -1 when unknown.
int OperatingSystemVersion();

// Whether a debugger traces this process.
bool DebuggerAttached();
// Stops in an attached debugger; without one nothing happens (a trap
// signal nobody catches would end the process). True when it signalled.
bool SignalDebuggerBreak();

} // namespace platform
