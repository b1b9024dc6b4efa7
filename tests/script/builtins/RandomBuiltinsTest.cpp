#include "script/builtins/MathBuiltins.h"

#include "core/base/Random.h"
#include "core/base/Timing.h"
#include "script/builtins/FunctionMath.h"
#include "script/support/BuiltinTestSupport.h"
#include "script/support/ReferenceWell512.h"

#include <cmath>
#include <vector>

namespace {

using namespace bt;

class RandomBuiltins : public BuiltinFixture {
protected:
    void RegisterOnce() override {
        static bool done = false;
        if (!done) Function_Math_Init();
        done = true;
    }
    double Real(const char* function, std::initializer_list<Arg> args) {
        const Outcome& out = Call(function, args);
        EXPECT_EQ(out.error, "") << function;
        EXPECT_TRUE(out.IsReal()) << function;
        return out.value.real;
    }
};

TEST(ReferenceWell512Check, MatchesThePublishedSeedZeroDraws) {
    // The first draws after seed 0 from a Python transcription of the
    // published algorithm (also pinned by the core's generator tests).
    ReferenceWell512 ref(0);
    for (uint32_t expected : {0xcf0c5fecu, 0xe6e40fceu, 0x4d8d590eu, 0xee447205u, 0x8ca676e8u})
        EXPECT_EQ(ref.Next(), expected);
}

TEST_F(RandomBuiltins, RandomScalesOneWordByItsArgument) {
    Real("random_set_seed", {R(1234)});
    ReferenceWell512 ref(1234);
    for (double x : {1.0, 10.0, -5.0, 1e6}) {
        const double got = Real("random", {R(x)});
        EXPECT_EQ(got, ref.Real(1.0) * x) << x;
    }
}

TEST_F(RandomBuiltins, RandomRangeOrdersItsBounds) {
    Real("random_set_seed", {R(99)});
    ReferenceWell512 ref(99);
    EXPECT_EQ(Real("random_range", {R(10), R(20)}), 10 + ref.Real(1.0) * 10);
    EXPECT_EQ(Real("random_range", {R(20), R(10)}), 10 + ref.Real(1.0) * 10);
    EXPECT_EQ(Real("random_range", {R(-3), R(-3)}), -3);
}

TEST_F(RandomBuiltins, IRandomDrawsSixtyThreeBitsModuloTheBound) {
    Real("random_set_seed", {R(7)});
    ReferenceWell512 ref(7);
    EXPECT_EQ(Real("irandom", {R(100)}), static_cast<double>(ref.Draw63() % 101));
    // Negative n: bound n - 1, the remainder negated: in [n, 0].
    EXPECT_EQ(Real("irandom", {R(-3)}), -static_cast<double>(ref.Draw63() % 4));
    EXPECT_EQ(Real("irandom_range", {R(5), R(1)}), 1 + static_cast<double>(ref.Draw63() % 5));
    EXPECT_EQ(Real("irandom_range", {R(-10), R(10)}), -10 + static_cast<double>(ref.Draw63() % 21));
    EXPECT_EQ(Real("irandom", {R(0)}), 0);
    ref.Draw63();
    // The generator moved exactly as the reference did.
    EXPECT_EQ(Random_Next(), ref.Next());
}

TEST_F(RandomBuiltins, IRandomStaysInItsRange) {
    Real("random_set_seed", {R(2024)});
    for (int i = 0; i < 200; ++i) {
        const double a = Real("irandom", {R(-3)});
        EXPECT_TRUE(a >= -3 && a <= 0 && a == std::floor(a)) << a;
        const double b = Real("irandom_range", {R(5), R(1)});
        EXPECT_TRUE(b >= 1 && b <= 5 && b == std::floor(b)) << b;
        EXPECT_EQ(Real("irandom", {R(0)}), 0);
    }
}

TEST_F(RandomBuiltins, ChoosePicksByOneWordModuloTheCount) {
    Real("random_set_seed", {R(31337)});
    ReferenceWell512 ref(31337);
    for (int i = 0; i < 20; ++i) {
        const uint32_t index = ref.Next() % 3;
        const Outcome& out = Call("choose", {S("a"), R(10), S("c")});
        if (index == 1) {
            EXPECT_EQ(out.Real(), 10);
        } else {
            EXPECT_EQ(out.Text(), index == 0 ? "a" : "c");
        }
    }
}

TEST_F(RandomBuiltins, SameSeedReproducesTheSequence) {
    auto run = [this] {
        std::vector<double> values;
        Real("random_set_seed", {R(555)});
        for (int i = 0; i < 5; ++i) {
            values.push_back(Real("random", {R(1)}));
            values.push_back(Real("irandom", {R(1000)}));
            values.push_back(Call("choose", {R(1), R(2), R(3), R(4)}).Real());
        }
        return values;
    };
    EXPECT_EQ(run(), run());
}

TEST_F(RandomBuiltins, SeedIsReportedAsUnsigned) {
    Real("random_set_seed", {R(-1)});
    EXPECT_EQ(Real("random_get_seed", {}), 4294967295.0);
    Real("random_set_seed", {R(42)});
    EXPECT_EQ(Real("random_get_seed", {}), 42);
}

struct FakeClock {
    int64_t now = 0;
};
int64_t FakeNow(void* user) {
    return static_cast<FakeClock*>(user)->now;
}
void FakeSleep(int64_t, void*) {}

TEST_F(RandomBuiltins, RandomizeSeedsFromTheClock) {
    // The clock starts at 0x100 and reads 0x0000000500012345 raw: elapsed
    // time plus the start reading is the raw value. lo = 0x12345, hi = 5:
    // (0x12345 + 5) ^ rotl(0x12345, 16) = 0x1234A ^ 0x23450001 = 0x2344234B.
    FakeClock clock{0x100};
    const TimingPlatform platform{FakeNow, FakeSleep, &clock};
    Timing_SetPlatformForTest(&platform);
    clock.now = 0x0000000500012345;
    const double seed = Real("randomize", {});
    // lo = 0xFFFFFFF0, hi = 0x10: the sum wraps to 0, leaving rotl(lo, 16).
    clock.now = 0x00000010FFFFFFF0;
    const double wrapped = Real("randomise", {});
    Timing_SetPlatformForTest(nullptr);
    EXPECT_EQ(seed, static_cast<double>(0x2344234Bu));
    EXPECT_EQ(wrapped, static_cast<double>(0xFFF0FFFFu));
    EXPECT_EQ(Random_GetSeed(), 0xFFF0FFFFu);
    ReferenceWell512 ref(0xFFF0FFFFu);
    EXPECT_EQ(Random_Next(), ref.Next());
}

} // namespace
