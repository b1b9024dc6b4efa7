/*
 * Builds bytecode bytes from 32-bit words by shifting, so the result does not depend on the host's
 * byte order.
 */
#pragma once
// Bytecode as little-endian bytes from a list of words.

#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

// The word 0x01020304 comes out as 04 03 02 01.
inline std::vector<uint8_t> Words(std::span<const uint32_t> words) {
    std::vector<uint8_t> bytes;
    bytes.reserve(words.size() * 4);
    for (uint32_t w : words)
        for (int b = 0; b < 4; ++b)
            bytes.push_back(uint8_t(w >> (8 * b)));
    return bytes;
}
inline std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
    return Words(std::span<const uint32_t>(words.begin(), words.size()));
}
