/*
 * Builds the message of a corrupt-file refusal and throws it, with helpers that turn a chunk id
 * into letters and a body pointer into a file offset.
 */
#include "core/base/DataFileError.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>

void DataFile_Refuse(uint32_t chunkId, uint64_t offset, const char* format, ...) {
    char what[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(what, sizeof what, format, args);
    va_end(args);
    // Holds the longest case: 511 characters of message plus the fixed words, four letters and a
    // 20-digit offset make 572.
    char text[640];
    if (chunkId)
        std::snprintf(text, sizeof text, "corrupt data file: %s (chunk %s, offset %" PRIu64 ")", what,
                      ChunkName(chunkId).c_str(), offset);
    else
        std::snprintf(text, sizeof text, "corrupt data file: %s (offset %" PRIu64 ")", what, offset);
    throw DataFileError(text);
}

std::string ChunkName(uint32_t id) {
    std::string name(4, '?');
    for (int i = 0; i < 4; ++i) {
        const char c = char((id >> (8 * i)) & 0xFF);
        if (c >= 0x20 && c < 0x7F) name[size_t(i)] = c;
    }
    return name;
}

uint64_t DataFile_OffsetOf(const uint8_t* body, uint64_t at, const uint8_t* base, uint64_t baseSize) {
    const auto b = reinterpret_cast<uintptr_t>(body), start = reinterpret_cast<uintptr_t>(base);
    // A body 100 bytes into the image with at = 8 gives 108.
    if (body && base && b >= start && b - start <= baseSize) return uint64_t(b - start) + at;
    return at;
}
