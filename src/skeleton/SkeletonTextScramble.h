#pragma once
// The scrambling of a skeleton record's JSON and atlas texts in the data
// file: each byte is stored plus a running key that starts at a fixed seed
// for each text and steps by an 8-bit recurrence after every byte. The data
// file writer and the loader both use this.

#include <cstddef>
#include <cstdint>

namespace skeleton_text {

constexpr uint8_t kSeed = 0x5A;
// Full period over the 256 key values (multiplier 1 mod 4, odd increment).
constexpr uint8_t NextKey(uint8_t key) {
    return uint8_t(key * 73u + 41u);
}

inline void Scramble(uint8_t* text, size_t length) {
    uint8_t key = kSeed;
    for (size_t i = 0; i < length; ++i, key = NextKey(key))
        text[i] = uint8_t(text[i] + key);
}

inline void Unscramble(uint8_t* text, size_t length) {
    uint8_t key = kSeed;
    for (size_t i = 0; i < length; ++i, key = NextKey(key))
        text[i] = uint8_t(text[i] - key);
}

} // namespace skeleton_text
