#include "platform/Environment.h"

#include <cstdlib>

namespace platform {

const char* ReadEnvironmentVariable(const char* name) {
    if (!name) return nullptr;
    // The environment holds bytes; on this system they are UTF-8 already.
    return std::getenv(name);
}

} // namespace platform
