#include "script/text/UTF8.h"

#include <unicode/uchar.h>

#include <cstring>

namespace {

// The character at a NUL-terminated p: its code point and byte count, or
// 0 and 0 at the terminator or a sequence the terminator cuts short.
uint32_t PeekC(const char* p, int* bytes) {
    const unsigned char lead = static_cast<unsigned char>(*p);
    *bytes = 0;
    if (lead == 0) return 0;
    const int n = UTF8_SequenceLength(lead);
    for (int k = 1; k < n; ++k)
        if (p[k] == 0) return 0;
    *bytes = n;
    return UTF8_Decode(p, n);
}

// The character at p inside [p, end), as PeekC.
uint32_t PeekBounded(const char* p, const char* end, int* bytes) {
    const int n = UTF8_CharBytes(p, end);
    *bytes = n;
    return n ? UTF8_Decode(p, n) : 0;
}

uint64_t Load8(const char* p) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

constexpr uint64_t kHighBits = 0x8080808080808080ull;

} // namespace

uint32_t UTF8_Decode(const char* p, int n) {
    const auto* s = reinterpret_cast<const unsigned char*>(p);
    switch (n) {
    case 1:
        return s[0];
    case 2:
        return (uint32_t(s[0] & 0x1F) << 6) | (s[1] & 0x3F);
    case 3:
        return (uint32_t(s[0] & 0x0F) << 12) | (uint32_t(s[1] & 0x3F) << 6) | (s[2] & 0x3F);
    default:
        return (uint32_t(s[0] & 0x07) << 18) | (uint32_t(s[1] & 0x3F) << 12) | (uint32_t(s[2] & 0x3F) << 6) |
               (s[3] & 0x3F);
    }
}

uint32_t UTF8_GetChar(const char** cursor) {
    const char* p = *cursor;
    if (*p == 0) {
        *cursor = p + 1;
        return 0;
    }
    const int n = UTF8_SequenceLength(static_cast<unsigned char>(*p));
    for (int k = 1; k < n; ++k) {
        if (p[k] == 0) {
            // The text ends inside the sequence: stop on the terminator.
            *cursor = p + k;
            return 0;
        }
    }
    *cursor = p + n;
    return UTF8_Decode(p, n);
}

void UTF8_PutChar(char** cursor, uint32_t cp) {
    auto* out = reinterpret_cast<unsigned char*>(*cursor);
    if (cp < 0x80) {
        *out++ = static_cast<unsigned char>(cp);
    } else if (cp < 0x800) {
        *out++ = static_cast<unsigned char>(0xC0 | (cp >> 6));
        *out++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out++ = static_cast<unsigned char>(0xE0 | ((cp >> 12) & 0x0F));
        *out++ = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    } else {
        *out++ = static_cast<unsigned char>(0xF0 | ((cp >> 18) & 0x07));
        *out++ = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
        *out++ = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    }
    *cursor = reinterpret_cast<char*>(out);
}

int UTF8_Length(const char* text) {
    if (!text) return 0;
    return static_cast<int>(UTF8_CountChars(text, text + std::strlen(text)));
}

int UTF8_CompareN(const char* a, const char* b, int n) {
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

int UTF8_CompareNoCase(const char* a, const char* b) {
    int na = 0, nb = 0;
    uint32_t ca = PeekC(a, &na);
    uint32_t cb = PeekC(b, &nb);
    while (na && nb) {
        if (u_tolower(static_cast<UChar32>(ca)) != u_tolower(static_cast<UChar32>(cb))) break;
        a += na;
        b += nb;
        ca = PeekC(a, &na);
        cb = PeekC(b, &nb);
    }
    return static_cast<int>(ca) - static_cast<int>(cb);
}

const char* UTF8_Find(const char* text, const char* substring) {
    if (!text || !*text || !substring) return nullptr;
    const char* end = text + std::strlen(text);
    const char* subEnd = substring + std::strlen(substring);
    for (const char* p = text; p < end;) {
        if (UTF8_MatchesAt(p, end, substring, subEnd)) return p;
        const int n = UTF8_CharBytes(p, end);
        if (n == 0) break;
        p += n;
    }
    return nullptr;
}

int UTF8_IndexOf(const char* substring, const char* text) {
    if (!substring || !text || !*substring || !*text) return -1;
    const char* found = UTF8_Find(text, substring);
    return found ? static_cast<int>(UTF8_CountChars(text, found)) : -1;
}

const char* UTF8_FindLastOf(const char* text, char c1, char c2) {
    if (!text) return nullptr;
    // Walking forward finds the same character positions a backward walk
    // would, without guessing where a malformed sequence starts.
    const char* last = nullptr;
    const char* end = text + std::strlen(text);
    for (const char* p = text; p < end;) {
        const int n = UTF8_CharBytes(p, end);
        if (n == 0) break;
        if (n == 1 && (*p == c1 || *p == c2)) last = p;
        p += n;
    }
    return last;
}

const char* UTF8_Skip(const char* p, const char* end, int64_t count, int64_t* moved) {
    int64_t done = 0;
    while (done < count) {
        if (count - done >= 8 && end - p >= 8 && (Load8(p) & kHighBits) == 0) {
            p += 8;
            done += 8;
            continue;
        }
        const int n = UTF8_CharBytes(p, end);
        if (n == 0) break;
        p += n;
        ++done;
    }
    if (moved) *moved = done;
    return p;
}

int64_t UTF8_CountChars(const char* p, const char* end) {
    int64_t count = 0;
    for (;;) {
        if (end - p >= 8 && (Load8(p) & kHighBits) == 0) {
            p += 8;
            count += 8;
            continue;
        }
        const int n = UTF8_CharBytes(p, end);
        if (n == 0) return count;
        p += n;
        ++count;
    }
}

bool UTF8_MatchesAt(const char* p, const char* end, const char* sub, const char* subEnd) {
    for (;;) {
        int ns;
        const uint32_t cs = PeekBounded(sub, subEnd, &ns);
        if (ns == 0) return true; // every character of sub matched
        int np;
        const uint32_t cp = PeekBounded(p, end, &np);
        if (cp != cs) return false;
        // Equal zeros read as both texts ending, as in UTF8_CompareN.
        if (cp == 0) return true;
        p += np;
        sub += ns;
    }
}

int64_t UTF8_FindFrom(const char** cursor, const char* end, int64_t index, const char* sub, const char* subEnd) {
    const char* p = *cursor;
    const int firstBytes = UTF8_CharBytes(sub, subEnd);
    if (firstBytes == 0) {
        if (UTF8_CharBytes(p, end) == 0) {
            *cursor = end;
            return -1;
        }
        return index;
    }
    const uint32_t first = UTF8_Decode(sub, firstBytes);
    // Eight ASCII bytes are eight characters; skip them whole when none can
    // be the first character of sub.
    const uint64_t firstPattern = 0x0101010101010101ull * (first & 0x7F);
    for (;;) {
        if (end - p >= 8) {
            const uint64_t word = Load8(p);
            if ((word & kHighBits) == 0) {
                const uint64_t x = word ^ firstPattern;
                const bool mayHold = first < 0x80 && ((x - 0x0101010101010101ull) & ~x & kHighBits) != 0;
                if (!mayHold) {
                    p += 8;
                    index += 8;
                    continue;
                }
            }
        }
        const int n = UTF8_CharBytes(p, end);
        if (n == 0) break;
        if (UTF8_Decode(p, n) == first && UTF8_MatchesAt(p, end, sub, subEnd)) {
            *cursor = p;
            return index;
        }
        p += n;
        ++index;
    }
    *cursor = end;
    return -1;
}
