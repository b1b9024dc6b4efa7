#include "script/text/UTF8.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The character at p inside [p, end): its code point and byte count, or 0
// and 0 at the end or a sequence the end cuts short.
uint32_t PeekBounded(const char* p, const char* end, int* bytes) {
    const int n = UTF8_CharBytes(p, end);
    *bytes = n;
    return n ? UTF8_Decode(p, n) : 0;
}

// Whole 16-byte blocks are walked at once while every byte in them is a
// lead byte or a continuation byte that a lead announces (a character may
// run on into the next block). Characters then start exactly at the
// non-continuation bytes, which is where the lead-by-lead walk lands.
struct BlockMasks {
    uint32_t starts;   // bit i: a character starts at byte i
    uint32_t expected; // bits of continuation bytes the leads announce, up to 3 past the block
    uint32_t cont;     // bit i: byte i is a continuation byte (10xxxxxx)
    uint32_t overlong; // leads that may not be shortest forms, or decode like another lead
};

#if defined(__SSE2__)
inline uint32_t Mask(__m128i bytes) {
    return static_cast<uint32_t>(_mm_movemask_epi8(bytes));
}
inline uint32_t MaskedEqual(__m128i x, int mask, int value) {
    return Mask(_mm_cmpeq_epi8(_mm_and_si128(x, _mm_set1_epi8(static_cast<char>(mask))),
                               _mm_set1_epi8(static_cast<char>(value))));
}
constexpr bool kBlocks = true;

inline BlockMasks ScanBlock(const char* p) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const uint32_t high = Mask(x);
    if (high == 0) return {0xFFFFu, 0, 0, 0};
    const uint32_t cont = MaskedEqual(x, 0xC0, 0x80);
    const uint32_t lead3 = MaskedEqual(x, 0xE0, 0xE0); // 3 or 4 bytes (0xF8-0xFF count as 3)
    const uint32_t lead4 = MaskedEqual(x, 0xF8, 0xF0);
    const uint32_t lead = high & ~cont;
    const uint32_t expected = (lead << 1) | (lead3 << 2) | (lead4 << 3);
    return {~cont & 0xFFFFu, expected, cont, 0};
}

// Adds the overlong mask: C0, C1, F8-FF always; E0 and F0 when the next
// byte makes the sequence longer than needed. The next byte past the block
// is read only when it lies before end.
inline void AddOverlong(BlockMasks* m, const char* p, const char* end) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    uint32_t risky = MaskedEqual(x, 0xFE, 0xC0) | MaskedEqual(x, 0xF8, 0xF8);
    const uint32_t e0 = MaskedEqual(x, 0xFF, 0xE0), f0 = MaskedEqual(x, 0xFF, 0xF0);
    if (e0 | f0) {
        if (end - p >= 17) {
            const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
            risky |= (e0 & MaskedEqual(next, 0xE0, 0x80)) | (f0 & MaskedEqual(next, 0xF0, 0x80));
        } else {
            risky |= e0 | f0;
        }
    }
    m->overlong = risky;
}

inline uint32_t BytesEqual(const char* p, unsigned char value) {
    return Mask(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                               _mm_set1_epi8(static_cast<char>(value))));
}
#else
// Without SSE2 every walk goes character by character.
constexpr bool kBlocks = false;
inline BlockMasks ScanBlock(const char*) {
    return {0, 0xFFFFFFFFu, 0, 0xFFFFu};
}
inline void AddOverlong(BlockMasks*, const char*, const char*) {}
inline uint32_t BytesEqual(const char*, unsigned char) {
    return 0;
}
#endif

// Walks whole blocks from the boundary p while they are well formed and the
// count stays within limit; returns a character boundary (never inside a
// character) with *count increased by the characters passed. A character
// running past the last block walked is finished, or, when the text ends
// inside it, not counted.
const char* WalkBlocks(const char* p, const char* end, int64_t limit, int64_t* count) {
    if (!kBlocks) return p;
    int64_t n = *count;
    uint32_t carry = 0;
    const char* lastStart = p;
    while (end - p >= 16) {
        const BlockMasks m = ScanBlock(p);
        if (((m.expected | carry) & 0xFFFFu) != m.cont) break;
        const int chars = __builtin_popcount(m.starts);
        if (n + chars > limit) break;
        if (m.starts) lastStart = p + (31 - __builtin_clz(m.starts));
        carry = m.expected >> 16;
        n += chars;
        p += 16;
    }
    if (carry) {
        const int rest = __builtin_popcount(carry);
        if (end - p >= rest) {
            p += rest;
        } else {
            p = lastStart; // cut short by the end: no character
            --n;
        }
    }
    *count = n;
    return p;
}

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

// Also the terminator, which UTF8_GetChar leaves to it.
uint32_t UTF8_GetCharMultiByte(const char** cursor) {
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

void UTF8_PutCharMultiByte(char** cursor, uint32_t cp) {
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

const char* UTF8_Skip(const char* p, const char* end, int64_t count, int64_t* moved) {
    int64_t done = 0;
    while (done < count) {
        p = WalkBlocks(p, end, count, &done);
        // An ill-formed block, the tail, or fewer characters left than a
        // block holds: one character at a time through the next 16 bytes.
        const char* stop = p + 16;
        while (done < count && p < stop) {
            const int n = UTF8_CharBytes(p, end);
            if (n == 0) {
                if (moved) *moved = done;
                return p;
            }
            p += n;
            ++done;
        }
    }
    if (moved) *moved = done;
    return p;
}

int64_t UTF8_CountChars(const char* p, const char* end) {
    int64_t count = 0;
    for (;;) {
        p = WalkBlocks(p, end, INT64_MAX, &count);
        const char* stop = p + 16;
        while (p < stop) {
            const int n = UTF8_CharBytes(p, end);
            if (n == 0) return count;
            p += n;
            ++count;
        }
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
        // Equal zeros read as both texts ending.
        if (cp == 0) return true;
        p += np;
        sub += ns;
    }
}

int64_t UTF8_FindFrom(const char** cursor, const char* end, int64_t index, const char* sub,
                      const char* subEnd) {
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
    // In a block of shortest-form characters only a character whose lead byte
    // is the lead of first's shortest form can decode to first.
    char encoded[4];
    char* w = encoded;
    UTF8_PutChar(&w, first);
    const unsigned char firstLead = static_cast<unsigned char>(encoded[0]);
    // The same holds for the character after first, firstLength bytes on;
    // where that byte lies past the block, candidates are kept.
    const int firstLength = UTF8_EncodedLength(first);
    uint32_t unknownSecond = 0xFFFFu;
    unsigned char secondLead = 0;
    if (const int secondBytes = UTF8_CharBytes(sub + firstBytes, subEnd)) {
        w = encoded;
        UTF8_PutChar(&w, UTF8_Decode(sub + firstBytes, secondBytes));
        secondLead = static_cast<unsigned char>(encoded[0]);
        unknownSecond = (0xFFFFu << (16 - firstLength)) & 0xFFFFu;
    }
    for (;;) {
        // Blocks of well-formed shortest-form characters: only characters
        // led by first's own lead byte can be first.
        uint32_t carry = 0;
        const char* lastStart = p;
        while (kBlocks && end - p >= 16) {
            BlockMasks m = ScanBlock(p);
            if (((m.expected | carry) & 0xFFFFu) != m.cont) break;
            AddOverlong(&m, p, end);
            if (m.overlong & m.starts) break;
            // A character running past the block is not known to be in
            // shortest form until the next block checks its continuation
            // bytes, so it never rules a candidate out as a second character.
            const uint32_t straddler = (m.expected >> 16) ? 1u << (31 - __builtin_clz(m.starts)) : 0;
            uint32_t candidates = BytesEqual(p, firstLead) & m.starts;
            if (candidates && unknownSecond != 0xFFFFu)
                candidates &= ((BytesEqual(p, secondLead) | straddler) >> firstLength) | unknownSecond;
            while (candidates) {
                const int bit = __builtin_ctz(candidates);
                if (UTF8_MatchesAt(p + bit, end, sub, subEnd)) {
                    *cursor = p + bit;
                    return index + __builtin_popcount(m.starts & ((1u << bit) - 1));
                }
                candidates &= candidates - 1;
            }
            if (m.starts) lastStart = p + (31 - __builtin_clz(m.starts));
            carry = m.expected >> 16;
            index += __builtin_popcount(m.starts);
            p += 16;
        }
        if (carry) {
            // The character running past the last block walked was never
            // checked whole: the character walk below tests it again.
            p = lastStart;
            --index;
        }
        const char* stop = p + 16;
        while (p < stop) {
            const int n = UTF8_CharBytes(p, end);
            if (n == 0) {
                *cursor = end;
                return -1;
            }
            if (UTF8_Decode(p, n) == first && UTF8_MatchesAt(p, end, sub, subEnd)) {
                *cursor = p;
                return index;
            }
            p += n;
            ++index;
        }
    }
}
