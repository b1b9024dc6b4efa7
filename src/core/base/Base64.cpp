/*
 * Turns bytes into padded Base64 text and back, and works out a decoded size from the text alone.
 * Encoding indexes the alphabet table; decoding and sizing share SextetOf, its inverse. No state
 * is kept between calls, and results go into caller-owned buffers: the encoder is given no size to
 * check, while the decoder drops bytes beyond its capacity.
 */
#include "core/base/Base64.h"

#include <cstdint>
#include <cstring>

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The 6-bit value of an alphabet character, -1 for anything else ('=' included).
int SextetOf(char ch) {
    if (ch >= 'A' && ch <= 'Z') return ch - 'A';
    if (ch >= 'a' && ch <= 'z') return ch - 'a' + 26;
    if (ch >= '0' && ch <= '9') return ch - '0' + 52;
    if (ch == '+') return 62;
    if (ch == '/') return 63;
    return -1;
}
} // namespace

void Base64_Encode(const void* bytes, size_t count, char* out) {
    if (!out) return;
    const uint8_t* in = static_cast<const uint8_t*>(bytes);
    // Null input counts as empty, so out receives just the NUL.
    if (!in) count = 0;
    size_t o = 0;
    size_t i = 0;
    for (; i + 3 <= count; i += 3) {
        const uint32_t v = (uint32_t(in[i]) << 16) | (uint32_t(in[i + 1]) << 8) | in[i + 2];
        out[o++] = kAlphabet[(v >> 18) & 63];
        out[o++] = kAlphabet[(v >> 12) & 63];
        out[o++] = kAlphabet[(v >> 6) & 63];
        out[o++] = kAlphabet[v & 63];
    }
    const size_t rest = count - i;
    if (rest > 0) {
        // The missing bytes count as zero bits: "M" becomes "TQ==" and "Ma" becomes "TWE=".
        const uint32_t v = (uint32_t(in[i]) << 16) | (rest == 2 ? uint32_t(in[i + 1]) << 8 : 0u);
        out[o++] = kAlphabet[(v >> 18) & 63];
        out[o++] = kAlphabet[(v >> 12) & 63];
        out[o++] = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out[o++] = '=';
    }
    out[o] = '\0';
}

size_t Base64_Decode(const char* text, void* out, size_t capacity, bool terminate) {
    if (!text || !out) return 0;
    uint8_t* dst = static_cast<uint8_t*>(out);
    size_t written = 0;
    auto store = [&](uint8_t b) {
        if (written < capacity) dst[written++] = b;
    };

    uint32_t group = 0;
    int filled = 0;
    for (const char* p = text; *p; ++p) {
        const int v = SextetOf(*p);
        if (v < 0) break;
        group = (group << 6) | static_cast<uint32_t>(v);
        if (++filled == 4) {
            store(static_cast<uint8_t>(group >> 16));
            store(static_cast<uint8_t>(group >> 8));
            store(static_cast<uint8_t>(group));
            group = 0;
            filled = 0;
        }
    }
    // A partial group of k characters carries k - 1 whole bytes.
    if (filled == 2) {
        // Two characters hold 12 bits, of which the low 4 are padding: "TQ" gives 1232, and 1232
        // >> 4 is 77, "M". A single leftover character has only 6 bits and yields no byte.
        store(static_cast<uint8_t>(group >> 4));
    } else if (filled == 3) {
        store(static_cast<uint8_t>(group >> 10));
        store(static_cast<uint8_t>(group >> 2));
    }
    // Testing capacity first keeps capacity - 1 from wrapping at zero. To be sure of a NUL, a
    // caller needs room for two bytes more than the data.
    if (terminate && capacity > 0 && written < capacity - 1) dst[written] = '\0';
    return written;
}

int Base64_DecodedLength(const char* text) {
    if (!text) return 0;
    const size_t length = std::strlen(text);
    if (length == 0) return 0;
    const size_t rounded = (length + 3) & ~size_t(3);
    // Groups before the last count as three bytes without being examined; the loop adds one for
    // each valid character after the first of the last group. "TWFuTQ==" gives 3 + 1 = 4. Empty
    // text has returned already, as the subtraction would wrap.
    size_t count = 3 * (rounded / 4 - 1);
    for (size_t pos = rounded - 3; pos < rounded && pos < length; ++pos) {
        if (SextetOf(text[pos]) < 0) break;
        ++count;
    }
    return static_cast<int>(count);
}
