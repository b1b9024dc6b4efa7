/*
 * Exchanges two rows of 4-byte pixels while trading the first and third byte of each pixel. The
 * exported call picks an eight-pixel or a four-pixel vector loop by what the processor offers, and
 * PixelRows_Tail finishes the pixels left over. Each loop loads both sides before it stores
 * either, which is what lets one row be given twice.
 */
#include "platform/gpu/PixelRows.h"

#include <cstdint>
#include <cstring>
#include <emmintrin.h>
#include <immintrin.h>

namespace gpu {
namespace {

// 0x40302010 becomes 0x40102030: the masks keep bytes 1 and 3 and trade bytes 0 and 2.
inline uint32_t PixelRows_Swap(uint32_t p) {
    return (p & 0xFF00FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16);
}

// From pixel i on, one at a time (loads before stores, so a == b holds).
void PixelRows_Tail(uint8_t* a, uint8_t* b, size_t i, size_t count) {
    for (; i < count; i++) {
        uint32_t p, q;
        std::memcpy(&p, a + i * 4, 4);
        std::memcpy(&q, b + i * 4, 4);
        p = PixelRows_Swap(p), q = PixelRows_Swap(q);
        std::memcpy(a + i * 4, &q, 4);
        std::memcpy(b + i * 4, &p, 4);
    }
}

// Call this only after PixelRows_HasWide says yes: the attribute lets the compiler use AVX2 in
// this one function, and a processor without it would fault here.
__attribute__((target("avx2"))) void PixelRows_SwapRedBlueWide(uint8_t* a, uint8_t* b, size_t count) {
    // The shuffle works on each 16-byte half by itself, so the same order is given twice.
    const __m256i order = _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15, 2, 1, 0, 3, 6, 5, 4,
                                           7, 10, 9, 8, 11, 14, 13, 12, 15);
    size_t i = 0;
    // 19 pixels take two rounds and leave 3 for the tail. Written as a sum because count - 8 would
    // wrap for short rows.
    for (; i + 8 <= count; i += 8) {
        auto* pa = reinterpret_cast<__m256i*>(a + i * 4);
        auto* pb = reinterpret_cast<__m256i*>(b + i * 4);
        const __m256i p = _mm256_loadu_si256(pa), q = _mm256_loadu_si256(pb);
        _mm256_storeu_si256(pa, _mm256_shuffle_epi8(q, order));
        _mm256_storeu_si256(pb, _mm256_shuffle_epi8(p, order));
    }
    PixelRows_Tail(a, b, i, count);
}

bool PixelRows_HasWide() {
    static const bool wide = __builtin_cpu_supports("avx2");
    return wide;
}

} // namespace

void PixelRows_SwapRedBlueNarrow(void* a, void* b, size_t count) {
    auto* ba = static_cast<uint8_t*>(a);
    auto* bb = static_cast<uint8_t*>(b);
    const __m128i keep = _mm_set1_epi32(int(0xFF00FF00u)), low = _mm_set1_epi32(0xFF);
    auto swap = [&](__m128i p) {
        return _mm_or_si128(_mm_and_si128(p, keep), _mm_or_si128(_mm_and_si128(_mm_srli_epi32(p, 16), low),
                                                                  _mm_slli_epi32(_mm_and_si128(p, low), 16)));
    };
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        auto* pa = reinterpret_cast<__m128i*>(ba + i * 4);
        auto* pb = reinterpret_cast<__m128i*>(bb + i * 4);
        const __m128i p = _mm_loadu_si128(pa), q = _mm_loadu_si128(pb);
        _mm_storeu_si128(pa, swap(q));
        _mm_storeu_si128(pb, swap(p));
    }
    PixelRows_Tail(ba, bb, i, count);
}

void PixelRows_SwapRedBlue(void* a, void* b, size_t count) {
    if (PixelRows_HasWide())
        PixelRows_SwapRedBlueWide(static_cast<uint8_t*>(a), static_cast<uint8_t*>(b), count);
    else
        PixelRows_SwapRedBlueNarrow(a, b, count);
}

} // namespace gpu
