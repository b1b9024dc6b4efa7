/*
 * Computes MD5 digests piece by piece in a context the caller holds. Md5_Init comes first, then
 * any number of Md5_Update calls, then Md5_Final. Md5_Update keeps an incomplete block in the
 * context's buffer and runs Transform on each full 64 bytes; Md5_Final sends its padding and
 * length through the same path.
 */
#include "core/base/Md5.h"

#include <cstring>

namespace {
// floor(|sin(i + 1)| * 2^32) for i = 0..63.
constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};
constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// bits must be 1 to 31, as a shift by 32 is undefined; the kShift amounts run from 4 to 23.
uint32_t Rotl(uint32_t v, int bits) {
    return (v << bits) | (v >> (32 - bits));
}

// One step of round R on the word order of that round; everything but the
// block's words is a constant, so the compiler unrolls all 64 steps.
template <int R> inline void Step(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, const uint32_t* x, int i) {
    uint32_t f;
    int g;
    if constexpr (R == 0) {
        f = (b & c) | (~b & d);
        g = i;
    } else if constexpr (R == 1) {
        f = (b & d) | (c & ~d);
        // Visits all 16 words in a different order: i = 16 takes word 1, i = 17 word 6, i = 18
        // word 11.
        g = (5 * i + 1) & 15;
    } else if constexpr (R == 2) {
        f = b ^ c ^ d;
        g = (3 * i + 5) & 15;
    } else {
        f = c ^ (b | ~d);
        g = (7 * i) & 15;
    }
    a = b + Rotl(a + f + x[g] + kSine[i], kShift[R][i & 3]);
}

template <int R> inline void Round(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, const uint32_t* x) {
    for (int i = 16 * R; i < 16 * R + 16; i += 4) {
        // The registers change roles instead of values: each step overwrites another one, and
        // after four steps the roles are back where they began.
        Step<R>(a, b, c, d, x, i);
        Step<R>(d, a, b, c, x, i + 1);
        Step<R>(c, d, a, b, x, i + 2);
        Step<R>(b, c, d, a, x, i + 3);
    }
}

void Transform(uint32_t state[4], const uint8_t block[64]) {
    uint32_t x[16];
    for (int k = 0; k < 16; ++k) {
        const uint8_t* b = block + 4 * k;
        // Assembling the word from bytes gives the same result on any byte order and alignment.
        x[k] = uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    Round<0>(a, b, c, d, x);
    Round<1>(a, b, c, d, x);
    Round<2>(a, b, c, d, x);
    Round<3>(a, b, c, d, x);
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}
} // namespace

void Md5_Init(Md5Context* context) {
    if (!context) return;
    context->count[0] = 0;
    context->count[1] = 0;
    context->state[0] = 0x67452301u;
    context->state[1] = 0xEFCDAB89u;
    context->state[2] = 0x98BADCFEu;
    context->state[3] = 0x10325476u;
    std::memset(context->buffer, 0, sizeof context->buffer);
    std::memset(context->digest, 0, sizeof context->digest);
}

void Md5_Update(Md5Context* context, const void* bytes, size_t count) {
    if (!context || !bytes || count == 0) return;
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    // Bytes waiting in the buffer, derived from the bit count: after 70 bytes the count is 560,
    // and 560 / 8 modulo 64 is 6.
    size_t used = (context->count[0] >> 3) & 63;
    // The bit count is kept modulo 2^64 as the standard says.
    const uint64_t bits = ((uint64_t(context->count[1]) << 32) | context->count[0]) + (uint64_t(count) << 3);
    context->count[0] = static_cast<uint32_t>(bits);
    context->count[1] = static_cast<uint32_t>(bits >> 32);

    size_t i = 0;
    // With 60 bytes waiting and 10 arriving, 4 complete the block and the last 6 start the next
    // one. Later full blocks are transformed straight from the input.
    if (used + count >= 64) {
        i = 64 - used;
        std::memcpy(context->buffer + used, p, i);
        Transform(context->state, context->buffer);
        for (; i + 64 <= count; i += 64)
            Transform(context->state, p + i);
        used = 0;
    }
    std::memcpy(context->buffer + used, p + i, count - i);
}

void Md5_Final(Md5Context* context) {
    if (!context) return;
    // The length is saved before padding, because the Md5_Update calls below advance the count.
    uint8_t lengthBytes[8];
    for (int k = 0; k < 8; ++k)
        lengthBytes[k] = static_cast<uint8_t>(context->count[k / 4] >> (8 * (k % 4)));
    // Pad to 56 bytes modulo 64, then the 64-bit length.
    static constexpr uint8_t kPadding[64] = {0x80};
    const size_t used = (context->count[0] >> 3) & 63;
    // With 3 bytes used, 53 reach offset 56. With 60 used, the length no longer fits, so 60 more
    // reach offset 56 of the next block. The maximum is 64, at 56 used.
    const size_t padLength = used < 56 ? 56 - used : 120 - used;
    Md5_Update(context, kPadding, padLength);
    // These 8 bytes complete the block, so the last Transform runs here and the state is final
    // before it is copied out.
    Md5_Update(context, lengthBytes, 8);
    for (int k = 0; k < 16; ++k)
        context->digest[k] = static_cast<uint8_t>(context->state[k / 4] >> (8 * (k % 4)));
    std::memset(context->buffer, 0, sizeof context->buffer);
}
