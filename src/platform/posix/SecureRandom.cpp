#include "platform/SecureRandom.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

namespace platform {

namespace {

std::atomic<SecureRandomCall> s_randomCall{nullptr};
std::atomic<const char*> s_randomDevice{nullptr};

ssize_t SecureRandom_System(void* out, size_t count) {
    return getrandom(out, count, 0);
}

// getrandom is missing on old kernels and may be filtered out of a sandbox;
// the device gives the same pool there.
bool SecureRandom_FromDevice(uint8_t* bytes, size_t count) {
    const char* device = s_randomDevice.load();
    const int fd = ::open(device ? device : "/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    while (count > 0) {
        const ssize_t got = ::read(fd, bytes, count);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        bytes += got;
        count -= size_t(got);
    }
    ::close(fd);
    return count == 0;
}

} // namespace

bool SecureRandom(void* out, size_t count) {
    auto* bytes = static_cast<uint8_t*>(out);
    const SecureRandomCall hooked = s_randomCall.load();
    const SecureRandomCall call = hooked ? hooked : SecureRandom_System;
    while (count > 0) {
        // A request over 256 bytes may come back in parts: a signal cuts it,
        // and one call gives 32 MiB at most.
        const ssize_t got = call(bytes, count);
        if (got > 0) {
            bytes += got;
            count -= size_t(got);
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            return SecureRandom_FromDevice(bytes, count);
        }
    }
    return true;
}

void SetSecureRandomCall(SecureRandomCall call) {
    s_randomCall.store(call);
}

void SetSecureRandomDevice(const char* path) {
    s_randomDevice.store(path);
}

} // namespace platform
