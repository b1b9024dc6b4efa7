/*
 * Computes SHA-1 incrementally. Update counts the length in bits, tops up a partly filled 64-byte
 * block, hashes whole blocks straight from the input and keeps the rest in the context; Final pads
 * that rest and hashes the last one or two blocks. Both reach the block code through one
 * dispatcher, which reads a process-wide flag to choose portable rounds or SHA instructions. The
 * two give the same hash words, so the flag may change between calls. A context needs Init first,
 * and Final before its digest bytes are read.
 */
#include "core/base/Sha1.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include <cpuid.h>
#include <immintrin.h>

#include <utility>

namespace {
// bits must be 1 to 31; 0 would shift v right by 32, which is undefined.
uint32_t Sha1Rotl(uint32_t v, int bits) {
    return (v << bits) | (v >> (32 - bits));
}

template <int Part> inline uint32_t Mix(uint32_t b, uint32_t c, uint32_t d) {
    if constexpr (Part == 0)
        return (b & c) | (~b & d);
    else if constexpr (Part == 2)
        return (b & c) | (b & d) | (c & d);
    else
        return b ^ c ^ d;
}

// Part selects both the mixing function and the constant. Part 2 runs rounds 40 to 59. The
// variables are references, so the next part carries on from them.
template <int Part>
inline void Rounds(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, uint32_t& e, const uint32_t* w) {
    static constexpr uint32_t kConstants[4] = {0x5A827999u, 0x6ED9EBA1u, 0x8F1BBCDCu, 0xCA62C1D6u};
    for (int t = 20 * Part; t < 20 * Part + 20; ++t) {
        const uint32_t temp = Sha1Rotl(a, 5) + Mix<Part>(b, c, d) + e + w[t] + kConstants[Part];
        e = d;
        d = c;
        c = Sha1Rotl(b, 30);
        b = a;
        a = temp;
    }
}

void ProcessBlocksPortable(uint32_t hash[5], const uint8_t* block, size_t count) {
    for (; count > 0; --count, block += 64) {
        uint32_t w[80];
        for (int t = 0; t < 16; ++t) {
            const uint8_t* b = block + t * 4;
            // Big-endian whatever the host order: bytes 61 62 63 80 give 0x61626380.
            w[t] = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
        }
        for (int t = 16; t < 80; ++t)
            w[t] = Sha1Rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
        uint32_t a = hash[0], b = hash[1], c = hash[2], d = hash[3], e = hash[4];
        Rounds<0>(a, b, c, d, e, w);
        Rounds<1>(a, b, c, d, e, w);
        Rounds<2>(a, b, c, d, e, w);
        Rounds<3>(a, b, c, d, e, w);
        hash[0] += a;
        hash[1] += b;
        hash[2] += c;
        hash[3] += d;
        hash[4] += e;
    }
}

// The processor's SHA instructions: four rounds per instruction. Step K
// covers rounds 4K to 4K + 3; the message schedule runs in four registers.
#define SHA1_TARGET __attribute__((target("sha,ssse3,sse4.1")))

// The roles of the four registers rotate with K: msg[a] holds this step's words and msg[b] those
// of step K + 1. At K = 5, a is 1 and b is 2.
template <int K>
SHA1_TARGET inline void ShaNiStep(__m128i& abcd, __m128i& e0, __m128i& e1, __m128i* msg,
                                  const uint8_t* block) {
    constexpr int a = K % 4, b = (K + 1) % 4, c = (K + 2) % 4, d = (K + 3) % 4;
    if constexpr (K < 4) {
        const __m128i order = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
        // The mask reverses all 16 bytes, which makes each word big-endian and puts the earliest
        // word in the top lane, where the SHA instructions expect it.
        msg[a] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * K)), order);
    }
    __m128i& e = K % 2 == 0 ? e0 : e1;
    __m128i& next = K % 2 == 0 ? e1 : e0;
    if constexpr (K == 0)
        e = _mm_add_epi32(e, msg[a]);
    else
        e = _mm_sha1nexte_epu32(e, msg[a]);
    // Saved before the rounds overwrite abcd: its top lane, rotated by 30, is E four rounds later.
    // sha1nexte does that rotation in the next step; step 0 has E itself and only adds.
    next = abcd;
    // The words of step S are built in three earlier steps: msg1 at S - 3, the xor at S - 2, msg2
    // here at S - 1. The bounds on K keep this to S = 4 to 19.
    if constexpr (K >= 3 && K <= 18) msg[b] = _mm_sha1msg2_epu32(msg[b], msg[a]);
    // K / 5 picks the round function and constant, so steps 5 to 9 (rounds 20 to 39) use 1. It
    // must be a compile-time constant, hence the template.
    abcd = _mm_sha1rnds4_epu32(abcd, e, K / 5);
    if constexpr (K >= 1 && K <= 16) msg[d] = _mm_sha1msg1_epu32(msg[d], msg[a]);
    if constexpr (K >= 2 && K <= 17) msg[c] = _mm_xor_si128(msg[c], msg[a]);
}

template <size_t... K>
SHA1_TARGET inline void ShaNiSteps(__m128i& abcd, __m128i& e0, __m128i& e1, __m128i* msg,
                                   const uint8_t* block, std::index_sequence<K...>) {
    (ShaNiStep<static_cast<int>(K)>(abcd, e0, e1, msg, block), ...);
}

SHA1_TARGET void ProcessBlocksShaNi(uint32_t hash[5], const uint8_t* block, size_t count) {
    // 0x1B reverses the four lanes, since the instructions want A in the top lane and the load
    // puts hash[0] in the bottom one.
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(hash)), 0x1B);
    __m128i e0 = _mm_set_epi32(static_cast<int>(hash[4]), 0, 0, 0);
    for (; count > 0; --count, block += 64) {
        const __m128i abcdSaved = abcd;
        const __m128i eSaved = e0;
        __m128i e1 = _mm_setzero_si128();
        __m128i msg[4];
        ShaNiSteps(abcd, e0, e1, msg, block, std::make_index_sequence<20>());
        // After step 19, e0 holds abcd from before the last four rounds. Rotating its top lane
        // gives the final E, and eSaved is added in the same instruction.
        e0 = _mm_sha1nexte_epu32(e0, eSaved);
        abcd = _mm_add_epi32(abcd, abcdSaved);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(hash), _mm_shuffle_epi32(abcd, 0x1B));
    hash[4] = static_cast<uint32_t>(_mm_extract_epi32(e0, 3));
}
#undef SHA1_TARGET

// All three features are required because the SHA path is compiled for all three. A processor
// without CPUID leaf 7 answers false.
bool HasShaInstructions() {
    unsigned eax, ebx, ecx, edx;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    const bool ssse3 = ecx & (1u << 9), sse41 = ecx & (1u << 19);
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
    return ssse3 && sse41 && (ebx & (1u << 29));
}

// Relaxed access is enough: the flag guards no other data.
std::atomic<bool> s_useShaNi{HasShaInstructions()};

void ProcessBlocks(uint32_t hash[5], const uint8_t* block, size_t count) {
    if (s_useShaNi.load(std::memory_order_relaxed))
        ProcessBlocksShaNi(hash, block, count);
    else
        ProcessBlocksPortable(hash, block, count);
}

void ProcessBlock(Sha1Context* ctx) {
    ProcessBlocks(ctx->intermediateHash, ctx->messageBlock, 1);
    ctx->messageBlockIndex = 0;
}

void PadMessage(Sha1Context* ctx) {
    // The 0x80 marker, zeros, then the 64-bit length in the last 8 bytes; a
    // block too full for the length spills into one more block.
    ctx->messageBlock[ctx->messageBlockIndex++] = 0x80;
    // With 55 bytes waiting, the marker makes 56 and the length still fits; with 56 it makes 57
    // and a second block is needed.
    if (ctx->messageBlockIndex > 56) {
        while (ctx->messageBlockIndex < 64)
            ctx->messageBlock[ctx->messageBlockIndex++] = 0;
        ProcessBlock(ctx);
    }
    while (ctx->messageBlockIndex < 56)
        ctx->messageBlock[ctx->messageBlockIndex++] = 0;
    const uint32_t words[2] = {ctx->lengthHigh, ctx->lengthLow};
    // High word first, each word big-endian: a 3-byte message has 24 bits, so byte 63 is 0x18 and
    // the other seven are 0.
    for (int k = 0; k < 8; ++k)
        ctx->messageBlock[56 + k] = static_cast<uint8_t>(words[k / 4] >> (24 - 8 * (k % 4)));
    ProcessBlock(ctx);
}
} // namespace

void Sha1_UseProcessorInstructions(bool use) {
    // The processor test is repeated, so asking for the instructions where they are absent keeps
    // the portable code.
    s_useShaNi.store(use && HasShaInstructions(), std::memory_order_relaxed);
}

void Sha1_Init(Sha1Context* context) {
    if (!context) return;
    context->intermediateHash[0] = 0x67452301u;
    context->intermediateHash[1] = 0xEFCDAB89u;
    context->intermediateHash[2] = 0x98BADCFEu;
    context->intermediateHash[3] = 0x10325476u;
    context->intermediateHash[4] = 0xC3D2E1F0u;
    context->lengthLow = 0;
    context->lengthHigh = 0;
    std::memset(context->messageBlock, 0, sizeof context->messageBlock);
    context->messageBlockIndex = 0;
    context->computed = 0;
    context->corrupted = 0;
}

void Sha1_Update(Sha1Context* context, const void* bytes, size_t count) {
    // An empty update returns before the state test, so it does not corrupt a finished context.
    if (!context || count == 0) return;
    if (context->computed || context->corrupted) {
        context->corrupted = 1;
        return;
    }
    if (!bytes) return;
    // The message length in bits may not reach 2^64: the byte that gets it
    // there still goes in, then the context is corrupted.
    const uint64_t bits = (uint64_t(context->lengthHigh) << 32) | context->lengthLow;
    // Unsigned wrap-around gives 2^64 - bits. With 16 bits left the result is 2, so a count of 5
    // is cut to 2 and overflow is set.
    const uint64_t bytesToLimit = (0 - bits) >> 3; // 0 stands for 2^61 bytes
    bool overflow = false;
    if (bytesToLimit != 0 && count >= bytesToLimit) {
        count = static_cast<size_t>(bytesToLimit);
        overflow = true;
    }
    const uint64_t total = bits + (uint64_t(count) << 3);
    context->lengthLow = static_cast<uint32_t>(total);
    context->lengthHigh = static_cast<uint32_t>(total >> 32);

    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    if (context->messageBlockIndex > 0) {
        // With 60 bytes waiting and 10 given, 4 complete the block and 6 go on to the code below.
        const size_t take = std::min<size_t>(count, 64 - context->messageBlockIndex);
        std::memcpy(context->messageBlock + context->messageBlockIndex, p, take);
        context->messageBlockIndex += static_cast<int>(take);
        p += take;
        count -= take;
        if (context->messageBlockIndex < 64) {
            if (overflow) context->corrupted = 1;
            return;
        }
        ProcessBlock(context);
    }
    // Whole blocks straight from the input.
    ProcessBlocks(context->intermediateHash, p, count / 64);
    // For 150 bytes, 128 were hashed above and 22 are kept for the next call.
    p += count / 64 * 64;
    count %= 64;
    std::memcpy(context->messageBlock, p, count);
    context->messageBlockIndex = static_cast<int>(count);
    if (overflow) context->corrupted = 1;
}

int Sha1_Final(Sha1Context* context) {
    if (!context || context->corrupted) return 0;
    // Padding twice would change the digest, so later calls skip it.
    if (!context->computed) {
        PadMessage(context);
        // The message is not needed any more; do not leave it in memory.
        std::memset(context->messageBlock, 0, sizeof context->messageBlock);
        context->lengthLow = 0;
        context->lengthHigh = 0;
        context->computed = 1;
    }
    return 1;
}

void Sha1_GetDigestBytes(const Sha1Context* context, uint8_t out[20]) {
    for (int k = 0; k < 20; ++k)
        out[k] = static_cast<uint8_t>(context->intermediateHash[k / 4] >> (24 - 8 * (k % 4)));
}
