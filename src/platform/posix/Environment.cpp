/*
 * Answers questions about the process's surroundings: environment variables as text or bounded
 * whole numbers, the kernel release, and whether a tracer is attached.
 */
#include "platform/Environment.h"

#include <sys/utsname.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

// The returned pointer belongs to the environment and may stop being valid once the variable is
// changed.
const char* ReadEnvironmentVariable(const char* name) {
    if (!name) return nullptr;
    // The environment holds bytes; on this system they are UTF-8 already.
    return std::getenv(name);
}

WholeNumber ReadEnvironmentWholeNumber(const char* name, uint64_t low, uint64_t high, uint64_t* value) {
    const char* text = ReadEnvironmentVariable(name);
    if (!text) return WholeNumber::Unset;
    // strtoull alone would take a sign or leading blanks.
    if (*text < '0' || *text > '9') return WholeNumber::Invalid;
    errno = 0;
    char* end = nullptr;
    const unsigned long long number = std::strtoull(text, &end, 10);
    // Rejects overflow through errno, trailing text such as "12a", and values outside the
    // inclusive range; value is written only on success.
    if (errno != 0 || !end || *end != '\0' || number < low || number > high) return WholeNumber::Invalid;
    *value = uint64_t(number);
    return WholeNumber::Read;
}

int OperatingSystemVersion() {
    utsname names;
    if (uname(&names) != 0) return -1;
    // The release starts "major.minor" ("6.1.0-18-amd64").
    char* end = nullptr;
    const long major = std::strtol(names.release, &end, 10);
    if (end == names.release) return -1;
    long minor = 0;
    if (end && *end == '.') minor = std::strtol(end + 1, nullptr, 10);
    // The bounds keep the packed result a non-negative int with minor in the low 16 bits: 6.1
    // gives 6 * 65536 + 1 = 393217.
    if (major < 0 || major > 0x7FFF || minor < 0 || minor > 0xFFFF) return -1;
    return int(major * 65536 + minor);
}

bool DebuggerAttached() {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return false;
    char line[256];
    // The kernel reports 0 when nothing traces the process, so a missing line also counts as no
    // debugger.
    long tracer = 0;
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, "TracerPid:", 10) == 0) {
            tracer = std::strtol(line + 10, nullptr, 10);
            break;
        }
    std::fclose(status);
    return tracer != 0;
}

bool SignalDebuggerBreak() {
    // Without a debugger to catch it, SIGTRAP would by default end the process.
    if (!DebuggerAttached()) return false;
    std::raise(SIGTRAP);
    return true;
}

} // namespace platform
