#pragma once
// Runs a helper program found on PATH and collects what it writes to its
// standard output, keeping at most a given number of bytes (the rest is read
// and dropped, so the program never blocks on a full pipe).

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

struct ChildProcessResult {
    bool started = false;   // false: the program could not be run
    int exitCode = -1;      // -1 when it ended by a signal
    std::string output;     // standard output, at most the limit
    bool truncated = false; // the program wrote more than the limit
};

// arguments[0] is the program name; standard input and error are /dev/null.
ChildProcessResult ChildProcess_Run(const std::vector<std::string>& arguments, size_t outputLimit);

// The full path of a program on PATH, or "" when there is none.
std::string ChildProcess_FindOnPath(const char* program);

} // namespace platform
