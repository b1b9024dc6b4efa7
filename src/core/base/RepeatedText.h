#pragma once
// Fills dest (total bytes, a whole number of pieces) with piece repeated,
// by doubling copies: a byte repeated a billion times is some thirty copies,
// not a billion.

#include <algorithm>
#include <cstddef>
#include <cstring>

inline void FillRepeatedText(char* dest, const char* piece, size_t pieceLength, size_t total) {
    if (total == 0 || pieceLength == 0) return;
    std::memcpy(dest, piece, pieceLength);
    for (size_t done = pieceLength; done < total;) {
        const size_t step = std::min(done, total - done);
        std::memcpy(dest + done, dest, step);
        done += step;
    }
}
