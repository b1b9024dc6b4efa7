#pragma once
// Bounded reading of untrusted data-file bytes: little-endian words from a
// view that can never be read past, and texts located by offset that must end
// inside the data. Every offset and length is checked in 64 bits, so a word
// near 4 GiB cannot wrap a sum; fields may be unaligned, so they are copied
// out with memcpy.

#include "core/base/CString.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

inline uint16_t Data_ReadLE16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) v = uint16_t(v >> 8 | v << 8);
    return v;
}

inline uint32_t Data_ReadLE32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    return v;
}

inline uint64_t Data_ReadLE64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}

inline float Data_ReadLEFloat(const uint8_t* p) {
    return std::bit_cast<float>(Data_ReadLE32(p));
}

inline void Data_WriteLE32(uint8_t* p, uint32_t v) {
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    std::memcpy(p, &v, sizeof v);
}

// A range of bytes [base, base + size) that every read is checked against.
// Offsets are relative to base.
struct DataView {
    const uint8_t* base = nullptr;
    uint64_t size = 0;

    // Whether [offset, offset + length) lies inside the view.
    bool Contains(uint64_t offset, uint64_t length) const {
        return base && offset <= size && length <= size - offset;
    }
    // The address of [offset, offset + length), or none when it leaves the view.
    const uint8_t* At(uint64_t offset, uint64_t length) const {
        return Contains(offset, length) ? base + offset : nullptr;
    }
    // A sub-view; an empty view (base none) when the range leaves this one.
    DataView Sub(uint64_t offset, uint64_t length) const {
        return Contains(offset, length) ? DataView{base + offset, length} : DataView{};
    }

    bool U8(uint64_t offset, uint8_t* out) const {
        const uint8_t* p = At(offset, 1);
        if (p) *out = *p;
        return p != nullptr;
    }
    bool U16(uint64_t offset, uint16_t* out) const {
        const uint8_t* p = At(offset, 2);
        if (p) *out = Data_ReadLE16(p);
        return p != nullptr;
    }
    bool U32(uint64_t offset, uint32_t* out) const {
        const uint8_t* p = At(offset, 4);
        if (p) *out = Data_ReadLE32(p);
        return p != nullptr;
    }
    bool I32(uint64_t offset, int32_t* out) const {
        uint32_t v = 0;
        if (!U32(offset, &v)) return false;
        *out = static_cast<int32_t>(v);
        return true;
    }
    bool U64(uint64_t offset, uint64_t* out) const {
        const uint8_t* p = At(offset, 8);
        if (p) *out = Data_ReadLE64(p);
        return p != nullptr;
    }
    bool F32(uint64_t offset, float* out) const {
        const uint8_t* p = At(offset, 4);
        if (p) *out = Data_ReadLEFloat(p);
        return p != nullptr;
    }

    // The NUL-terminated text at offset, which must end inside the view; none
    // when it does not.
    const char* TextAt(uint64_t offset) const {
        if (!base || offset >= size) return nullptr;
        const char* text = reinterpret_cast<const char*>(base + offset);
        const uint64_t room = size - offset;
        return String_LengthBounded(text, static_cast<size_t>(room)) < room ? text : nullptr;
    }
    // A text reference of the file: offset 0 is none (true, *out none); any
    // other offset must name a text inside the view (false when it does not).
    bool Text(uint32_t offset, const char** out) const {
        *out = nullptr;
        if (offset == 0) return true;
        *out = TextAt(offset);
        return *out != nullptr;
    }
    // A pointer-list count at offset: true when count words of 4 bytes fit
    // after it.
    bool ListCount(uint64_t offset, uint32_t* count) const {
        return U32(offset, count) && Contains(offset + 4, uint64_t(*count) * 4);
    }
};

struct DataWordReader {
    const uint8_t* bytes;
    size_t size;
    size_t pos = 0;

    size_t Remaining() const { return pos < size ? size - pos : 0; }
    bool Read(uint32_t* out) {
        if (!bytes || Remaining() < 4) return false;
        *out = Data_ReadLE32(bytes + pos);
        pos += 4;
        return true;
    }
};

// The NUL-terminated text at offset in the data, or none when the offset or
// the text runs outside it.
inline const char* DataFile_TextAt(const uint8_t* base, size_t baseSize, uint32_t offset) {
    return DataView{base, baseSize}.TextAt(offset);
}
