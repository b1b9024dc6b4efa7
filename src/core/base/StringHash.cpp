/*
 * Hashes bytes with 32-bit MurmurHash3 and compares texts exactly. Whole 4-byte blocks are
 * scrambled and folded into the running hash in order, then the one to three left-over bytes, the
 * length and a final mix that spreads every bit.
 */
#include "core/base/StringHash.h"

#include <cstring>

namespace {

constexpr uint32_t kC1 = 0xcc9e2d51u;
constexpr uint32_t kC2 = 0x1b873593u;

inline uint32_t Rotl32(uint32_t x, int r) {
    return (x << r) | (x >> (32 - r));
}

inline uint32_t MixKey(uint32_t k) {
    k *= kC1;
    k = Rotl32(k, 15);
    return k * kC2;
}

inline uint32_t FinalMix(uint32_t h) {
    h ^= h >> 16;
    h *= 0x85ebca6bu;
    h ^= h >> 13;
    h *= 0xc2b2ae35u;
    h ^= h >> 16;
    return h;
}

} // namespace

uint32_t MurmurHash3_x86_32(const void* data, size_t length, uint32_t seed) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    const size_t blocks = length / 4;
    uint32_t h = seed;

    for (size_t i = 0; i < blocks; ++i) {
        const uint8_t* b = bytes + i * 4;
        // Assembled from single bytes, so data needs no alignment.
        uint32_t k = uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
        h ^= MixKey(k);
        h = Rotl32(h, 13);
        h = h * 5 + 0xe6546b64u;
    }

    const uint8_t* tail = bytes + blocks * 4;
    uint32_t k = 0;
    // A length of 7 leaves 3 bytes: the cases fall through from 3 to 1, and MixKey runs once on
    // the combined value.
    switch (length & 3) {
    case 3:
        k ^= uint32_t(tail[2]) << 16;
        [[fallthrough]];
    case 2:
        k ^= uint32_t(tail[1]) << 8;
        [[fallthrough]];
    case 1:
        k ^= tail[0];
        h ^= MixKey(k);
        break;
    default:
        break;
    }

    // The reference mixes in the length as a 32-bit value.
    h ^= static_cast<uint32_t>(length);
    return FinalMix(h);
}

uint32_t String_Hash(const char* text) {
    if (!text) return MurmurHash3_x86_32("", 0, 0);
    return MurmurHash3_x86_32(text, std::strlen(text), 0);
}

bool String_Equal(const char* a, const char* b) {
    // Also covers two nulls; the next test keeps a single null away from strcmp.
    if (a == b) return true;
    if (!a || !b) return false;
    return std::strcmp(a, b) == 0;
}
