#pragma once
// A scratch folder of a fuzz process's own, for targets that write files:
// memory-backed (/dev/shm) where the machine has it, since a save syncs
// each file it writes and a disk sync costs far more than the target's own
// work.

#include <cstdlib>
#include <string>

#include <unistd.h>

namespace fuzzscratch {

// Makes and returns <base>/<prefix>XXXXXX; aborts when it cannot.
inline std::string MakeDir(const char* prefix) {
    const char* base = ::access("/dev/shm", W_OK | X_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/" + prefix + "XXXXXX";
    if (!mkdtemp(pattern.data())) std::abort();
    return pattern;
}

} // namespace fuzzscratch
