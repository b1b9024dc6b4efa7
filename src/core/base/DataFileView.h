#pragma once
// Bounded reading of untrusted data-file bytes: little-endian words from a
// view that can never be read past, and texts located by offset that must end
// inside the data.

#include "core/base/CString.h"

#include <cstddef>
#include <cstdint>

struct DataWordReader {
    const uint8_t* bytes;
    size_t size;
    size_t pos = 0;

    size_t Remaining() const { return pos < size ? size - pos : 0; }
    bool Read(uint32_t* out) {
        if (!bytes || Remaining() < 4) return false;
        const uint8_t* b = bytes + pos;
        *out = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
        pos += 4;
        return true;
    }
};

// The NUL-terminated text at offset in the data, or none when the offset or
// the text runs outside it.
inline const char* DataFile_TextAt(const uint8_t* base, size_t baseSize, uint32_t offset) {
    if (!base || offset >= baseSize) return nullptr;
    const char* text = reinterpret_cast<const char*>(base + offset);
    return String_LengthBounded(text, baseSize - offset) < baseSize - offset ? text : nullptr;
}
