#pragma once
// CRC-32 of the buffer checksum built-in and the container file forms. The
// result is never inverted at the end, so it is the bitwise complement of the
// usual CRC-32; saved checksums depend on that.

#include <cstddef>
#include <cstdint>

// Builds the reflected table of polynomial 0xEDB88320. Called at start-up;
// the checksum functions also build it on first use.
void Common_InitCRC32Table();

uint32_t Common_CRC32(const void* bytes, size_t length);

// Checksum of the text up to its terminator; 0xFFFFFFFF for none.
uint32_t Common_CRC32String(const char* text);
