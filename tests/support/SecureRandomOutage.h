#pragma once
// Makes the system's secure random source fail for the life of the object:
// getrandom answers ENOSYS and the fallback device is missing.

#include "platform/SecureRandom.h"

#include <cerrno>

class SecureRandomOutage {
public:
    SecureRandomOutage() {
        platform::SetSecureRandomCall([](void*, size_t) -> ssize_t {
            errno = ENOSYS;
            return -1;
        });
        platform::SetSecureRandomDevice("/nonexistent/secure-random-outage");
    }
    ~SecureRandomOutage() {
        platform::SetSecureRandomCall(nullptr);
        platform::SetSecureRandomDevice(nullptr);
    }
    SecureRandomOutage(const SecureRandomOutage&) = delete;
    SecureRandomOutage& operator=(const SecureRandomOutage&) = delete;
};
