#pragma once
// Bytes from the system's secure random source, for keys, nonces and tokens
// that a peer must not guess. Back end: src/platform/posix/SecureRandom.cpp.

#include <cstddef>
#include <sys/types.h>

namespace platform {

// Fills all count bytes, or answers false (the bytes then mean nothing).
// Never falls back to anything guessable: a caller that gets false goes
// without its key.
bool SecureRandom(void* out, size_t count);

// Test hooks. The first stands in for getrandom(2) (answer -1 with errno set
// as it would); an error other than EINTR sends the fill to the device, which
// the second names. Null restores each.
using SecureRandomCall = ssize_t (*)(void* out, size_t count);
void SetSecureRandomCall(SecureRandomCall call);
void SetSecureRandomDevice(const char* path);

} // namespace platform
