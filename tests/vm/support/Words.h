#pragma once
// Bytecode as little-endian bytes from a list of words.

#include <cstdint>
#include <initializer_list>
#include <vector>

inline std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> bytes;
    for (uint32_t w : words)
        for (int b = 0; b < 4; ++b)
            bytes.push_back(uint8_t(w >> (8 * b)));
    return bytes;
}
