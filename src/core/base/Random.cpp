/*
 * Expands a seed into sixteen state words, then steps them as a ring to produce 32-bit values.
 * Integer and real draws each consume one step, so the order and number of draws decide what later
 * callers get. Reseeding replaces the words, index and remembered seed together.
 */
#include "core/base/Random.h"

#include <cstring>

namespace {
struct Well512State {
    uint32_t words[16];
    uint32_t index;
    uint32_t seed;
};

constexpr Well512State SeededState(uint32_t seed) {
    Well512State s{};
    uint32_t v = seed;
    for (int k = 0; k < 16; ++k) {
        // The shifted value feeds the next round, so each word stays below 65536: seed 0 gives 38,
        // then 162.
        v = (v * 214013u + 2531011u) >> 16;
        s.words[k] = v;
    }
    s.index = 0;
    s.seed = seed;
    return s;
}

// Constant-initialised so that code running during static initialisation
// already sees the seed-0 sequence.
constinit Well512State g_random = SeededState(0);
} // namespace

void Random_SetSeed(uint32_t seed) {
    g_random = SeededState(seed);
}

uint32_t Random_Next() {
    uint32_t* state = g_random.words;
    uint32_t i = g_random.index;
    uint32_t a = state[i];
    uint32_t c = state[(i + 13) & 15];
    const uint32_t b = a ^ c ^ (a << 16) ^ (c << 15);
    c = state[(i + 9) & 15];
    c ^= c >> 11;
    a = b ^ c;
    state[i] = a;
    const uint32_t d = a ^ ((a << 5) & 0xDA442D24u);
    // The index moves back one place, 0 wrapping to 15; the word rewritten there is the result.
    i = (i + 15) & 15;
    a = state[i];
    state[i] = a ^ b ^ d ^ (a << 2) ^ (b << 18) ^ (c << 28);
    g_random.index = i;
    return state[i];
}

uint32_t Random_Int(int32_t n) {
    if (n == 0) return 0;
    // |INT32_MIN| does not fit an int32; the unsigned negation does.
    const uint32_t range = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
    return Random_Next() % range;
}

double Random_Real(double x) {
    // A 32-bit word fits a double exactly, so unit stays below 1; a negative x gives results from
    // above x up to 0.
    const double unit = static_cast<double>(Random_Next()) * (1.0 / 4294967296.0);
    return unit * x;
}

uint32_t Random_GetSeed() {
    return g_random.seed;
}

int Random_GetState(uint32_t state[16]) {
    std::memcpy(state, g_random.words, sizeof g_random.words);
    return static_cast<int>(g_random.index);
}
