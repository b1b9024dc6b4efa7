#pragma once
// A plain character-by-character comparison of NUL-terminated UTF-8 texts,
// the reference the bounded walkers are checked against.

#include "script/text/UTF8.h"

#include <cstdint>

namespace utf8test {

// The character at p: its code point and byte count, or 0 and 0 at the
// terminator or a sequence the terminator cuts short.
inline uint32_t PeekC(const char* p, int* bytes) {
    const unsigned char lead = static_cast<unsigned char>(*p);
    *bytes = 0;
    if (lead == 0) return 0;
    const int n = UTF8_SequenceLength(lead);
    for (int k = 1; k < n; ++k)
        if (p[k] == 0) return 0;
    *bytes = n;
    return UTF8_Decode(p, n);
}

// At most n characters: 0 when they are equal or both texts end together
// before; else a's code point minus b's at the first difference.
inline int CompareN(const char* a, const char* b, int n) {
    for (int i = 0; i < n; ++i) {
        int na, nb;
        const uint32_t ca = PeekC(a, &na);
        const uint32_t cb = PeekC(b, &nb);
        if (ca != cb) return static_cast<int>(ca) - static_cast<int>(cb);
        if (ca == 0) return 0;
        a += na;
        b += nb;
    }
    return 0;
}

} // namespace utf8test
