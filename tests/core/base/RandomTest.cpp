#include "core/base/Random.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

namespace {

// The generator as it is before any test runs (taken during static
// initialisation of this file), to check the start-up state.
struct StartupSnapshot {
    uint32_t state[16];
    int index;
    uint32_t seed;
    StartupSnapshot() : index(Random_GetState(state)), seed(Random_GetSeed()) {}
};
const StartupSnapshot g_startup;

// State words after seeding with 0, worked out by hand from
// s = ((s * 214013 + 2531011) mod 2^32) >> 16 starting at s = 0:
//   (0 * 214013 + 2531011) >> 16 = 2531011 >> 16 = 38
//   (38 * 214013 + 2531011) >> 16 = 10663505 >> 16 = 162
//   (162 * 214013 + 2531011) >> 16 = 37201117 >> 16 = 567
// and the rest with a separate script.
const uint32_t kSeedZeroState[16] = {38,   162,   567,   1890,  6210, 20317, 849, 2811,
                                     9218, 30140, 32927, 42028, 6212, 20324, 872, 2886};

// First words of Lomont's WELL512a after seed 0, from an independent Python
// transcription of the published algorithm.
const uint32_t kSeedZeroDraws[5] = {0xcf0c5fec, 0xe6e40fce, 0x4d8d590e, 0xee447205, 0x8ca676e8};

TEST(RandomSeed, StartupStateIsSeedZeroWithStoredSeedZero) {
    EXPECT_EQ(g_startup.seed, 0u);
    EXPECT_EQ(g_startup.index, 0);
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(g_startup.state[k], kSeedZeroState[k]) << "word " << k;
}

TEST(RandomSeed, SeedZeroFillsStateFromLcg) {
    Random_SetSeed(12345);
    Random_Next();
    Random_SetSeed(0);
    uint32_t state[16];
    EXPECT_EQ(Random_GetState(state), 0);
    EXPECT_EQ(state[0], 38u);
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(state[k], kSeedZeroState[k]) << "word " << k;
    EXPECT_EQ(Random_GetSeed(), 0u);
}

TEST(RandomSeed, SetSeedIsRemembered) {
    Random_SetSeed(0xDEADBEEFu);
    EXPECT_EQ(Random_GetSeed(), 0xDEADBEEFu);
    Random_Next();
    EXPECT_EQ(Random_GetSeed(), 0xDEADBEEFu);
}

TEST(RandomNext, SeedZeroSequenceMatchesReferenceWell512a) {
    Random_SetSeed(0);
    for (uint32_t expected : kSeedZeroDraws)
        EXPECT_EQ(Random_Next(), expected);
}

TEST(RandomNext, OtherSeedMatchesReference) {
    // Seed 12345: state begins 40352, 739, 2451 (same LCG); draws from the Python reference.
    Random_SetSeed(12345);
    uint32_t state[16];
    Random_GetState(state);
    EXPECT_EQ(state[0], 40352u);
    EXPECT_EQ(state[1], 739u);
    EXPECT_EQ(state[2], 2451u);
    EXPECT_EQ(Random_Next(), 0x9f2e1bc8u);
    EXPECT_EQ(Random_Next(), 0xea6d9b00u);
    EXPECT_EQ(Random_Next(), 0x3610b680u);
}

TEST(RandomNext, ReseedingRestartsThePublishedSequence) {
    // Seed 777 from the same Python reference: draws 1-4 and 100.
    const uint32_t kFirst[4] = {0xaac66936u, 0xfbf72704u, 0x82363772u, 0xc5a5c08cu};
    const uint32_t kHundredth = 0xe91d9ea8u;
    for (int run = 0; run < 2; ++run) {
        Random_SetSeed(777);
        std::vector<uint32_t> draws;
        for (int i = 0; i < 100; ++i)
            draws.push_back(Random_Next());
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(draws[k], kFirst[k]) << "run " << run << ", draw " << k + 1;
        EXPECT_EQ(draws[99], kHundredth) << "run " << run;
    }
}

TEST(RandomInt, NegativeAndPositiveBoundDrawTheSameRange) {
    std::vector<uint32_t> positive, negative;
    Random_SetSeed(42);
    for (int i = 0; i < 200; ++i)
        positive.push_back(Random_Int(6));
    Random_SetSeed(42);
    for (int i = 0; i < 200; ++i)
        negative.push_back(Random_Int(-6));
    EXPECT_EQ(positive, negative);
    bool seen[6] = {};
    for (uint32_t v : positive) {
        ASSERT_LT(v, 6u);
        seen[v] = true;
    }
    for (bool s : seen)
        EXPECT_TRUE(s);
}

TEST(RandomInt, IsNextWordModuloBound) {
    Random_SetSeed(0);
    EXPECT_EQ(Random_Int(1000), kSeedZeroDraws[0] % 1000u);
    EXPECT_EQ(Random_Int(INT_MIN), kSeedZeroDraws[1] % 0x80000000u);
}

TEST(RandomInt, ZeroBoundAnswersZeroWithoutDrawing) {
    Random_SetSeed(0);
    EXPECT_EQ(Random_Int(0), 0u);
    EXPECT_EQ(Random_Next(), kSeedZeroDraws[0]);
}

TEST(RandomReal, IsNextWordScaledByTwoToMinus32) {
    Random_SetSeed(0);
    EXPECT_DOUBLE_EQ(Random_Real(1), kSeedZeroDraws[0] / 4294967296.0);
    EXPECT_DOUBLE_EQ(Random_Real(10), kSeedZeroDraws[1] / 4294967296.0 * 10);
}

TEST(RandomReal, UnitNeverReachesOne) {
    // The largest word scales to 1 - 2^-32, which a double holds exactly.
    EXPECT_LT(4294967295.0 * (1.0 / 4294967296.0), 1.0);
    Random_SetSeed(99);
    for (int i = 0; i < 100000; ++i) {
        const double r = Random_Real(1);
        ASSERT_GE(r, 0.0);
        ASSERT_LT(r, 1.0);
    }
}

} // namespace
