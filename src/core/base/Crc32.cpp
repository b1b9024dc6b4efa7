/*
 * Computes a reflected CRC-32 over a buffer or a string, one table lookup per byte. Both checksum
 * functions build the shared table if needed, then run the same loop from an all-ones seed.
 */
#include "core/base/Crc32.h"

#include <cstring>

namespace {
uint32_t g_crcTable[256];
bool g_crcTableBuilt = false;

uint32_t Crc32Continue(uint32_t c, const uint8_t* p, size_t length) {
    for (size_t i = 0; i < length; ++i)
        c = (c >> 8) ^ g_crcTable[(c ^ p[i]) & 0xFF];
    return c;
}
} // namespace

void Common_InitCRC32Table() {
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        g_crcTable[i] = c;
    }
    // Raised after the last entry, so a build that is still running does not count as done.
    g_crcTableBuilt = true;
}

uint32_t Common_CRC32(const void* bytes, size_t length) {
    // A checksum taken before start-up built the table would silently be wrong.
    if (!g_crcTableBuilt) Common_InitCRC32Table();
    // Null gives the untouched seed, the same result as zero bytes.
    if (!bytes) return 0xFFFFFFFFu;
    return Crc32Continue(0xFFFFFFFFu, static_cast<const uint8_t*>(bytes), length);
}

uint32_t Common_CRC32String(const char* text) {
    if (!g_crcTableBuilt) Common_InitCRC32Table();
    if (!text) return 0xFFFFFFFFu;
    return Crc32Continue(0xFFFFFFFFu, reinterpret_cast<const uint8_t*>(text), std::strlen(text));
}
