#include "script/builtins/MathDirect.h"

#include "core/base/Random.h"
#include "core/value/MathEpsilon.h"
#include "core/value/RefCountedString.h"
#include "script/support/ReferenceWell512.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

using bt::ReferenceWell512;

::testing::AssertionResult SameFloat(float got, float expected) {
    if (got == expected && std::signbit(got) == std::signbit(expected)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << got << ", expected " << expected;
}

struct DirectionCase {
    float x2, y2;
    float expected;
};

TEST(MathPointDirection, CountsCounterClockwiseOnAScreen) {
    const DirectionCase rows[] = {
        {1, 0, -0.0f}, // -a with a = 0
        {0, -1, 90},   {-1, 0, 180}, {0, 1, 270}, {0, 0, 0}, {1, 1, 315}, {1, -1, 45},
    };
    for (const DirectionCase& row : rows)
        EXPECT_TRUE(SameFloat(Math_PointDirection(0, 0, row.x2, row.y2), row.expected))
            << row.x2 << "," << row.y2;
    EXPECT_TRUE(SameFloat(Math_PointDirection(5, 5, 6, 5), -0.0f)) << "only the differences count";
}

TEST(MathLengthdir, SnapsValuesJustAboveAnInteger) {
    EXPECT_TRUE(SameFloat(Math_LengthdirX(10, 90), -0.0f)) << "-4.37e-7 has a tiny fraction, integer part -0";
    EXPECT_TRUE(SameFloat(Math_LengthdirX(3, 0), 3.0f));
    EXPECT_TRUE(SameFloat(Math_LengthdirY(2, 90), -2.0f));
    EXPECT_TRUE(SameFloat(Math_LengthdirY(5, 0), -0.0f));
    EXPECT_TRUE(SameFloat(Math_LengthdirX(3.00001f, 0), 3.0f)) << "just above an integer";
    EXPECT_TRUE(SameFloat(Math_LengthdirX(-3.00001f, 0), -3.0f)) << "just above a negative integer in size";
    EXPECT_TRUE(SameFloat(Math_LengthdirX(2.99999f, 0), 2.99999f)) << "just below is kept";
    // 60 degrees: the single-precision product is not near an integer.
    const float a = 60.0f * 3.1415927f / 180.0f;
    EXPECT_TRUE(SameFloat(Math_LengthdirX(1, 60), static_cast<float>(std::cos(static_cast<double>(a)))));
}

TEST(MathDegToRad, DoublePrecision) {
    EXPECT_EQ(Math_DegToRad(90), 3.141592653589793 * 90 / 180);
}

TEST(MathRandomDirect, DrawsMatchTheReferenceGenerator) {
    Random_SetSeed(4242);
    ReferenceWell512 ref(4242);
    EXPECT_EQ(Math_Random(8), ref.Real(1.0) * 8);
    EXPECT_EQ(Math_RandomRange(9, 3), 3 + ref.Real(1.0) * 6);
    EXPECT_EQ(Math_IRandom(6), static_cast<double>(ref.Draw63() % 7));
    EXPECT_EQ(Math_IRandomRange(-4, 4), -4 + static_cast<double>(ref.Draw63() % 9));
    EXPECT_EQ(Random_Int64(1000000007), static_cast<int64_t>(ref.Draw63() % 1000000007));
    EXPECT_EQ(Random_Int64(-10), -static_cast<int64_t>(ref.Draw63() % 10));
    EXPECT_EQ(Random_Next(), ref.Next());
}

TEST(MathRandomDirect, DegenerateBounds) {
    Random_SetSeed(1);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(Math_IRandom(0), 0);
        EXPECT_EQ(Math_IRandomRange(3, 3), 3);
    }
    // The extreme bounds must not divide by zero or overflow.
    const int64_t lo = std::numeric_limits<int64_t>::min();
    const int64_t hi = std::numeric_limits<int64_t>::max();
    const int64_t drawn = Random_Int64(lo);
    EXPECT_LE(drawn, 0);
    Random_SetSeed(1);
    ReferenceWell512 ref(1);
    const uint64_t r = ref.Draw63();
    EXPECT_EQ(Math_IRandomRange(lo, hi),
              static_cast<double>(static_cast<int64_t>(static_cast<uint64_t>(lo) + r)));
}

// Bounds whose span is 2^63 or more: the bound n + 1, or hi - lo + 1, is no
// int64, and the 63-bit draw must still land in the range, not wrap below it.
TEST(MathRandomDirect, SpansOfTwoToThe63AndMoreStayInTheirRange) {
    const int64_t max = std::numeric_limits<int64_t>::max();
    const int64_t min = std::numeric_limits<int64_t>::min();
    struct Case {
        const char* label;
        bool range; // irandom_range(lo, hi), else irandom(hi)
        int64_t lo, hi;
    };
    const Case cases[] = {
        {"irandom of the maximum", false, 0, max},
        {"irandom of a bound rounding to 2^63", false, 0, max - 500},
        {"0 to the maximum", true, 0, max},
        {"-1 to the maximum", true, -1, max},
        {"minus the maximum to the maximum", true, -max, max},
        {"the minimum to 0", true, min, 0},
        {"the minimum to 1", true, min, 1},
    };
    for (const Case& c : cases) {
        Random_SetSeed(99);
        ReferenceWell512 ref(99);
        for (int i = 0; i < 20; ++i) {
            const uint64_t r = ref.Draw63();
            const double drawn = c.range ? Math_IRandomRange(c.hi, c.lo) : Math_IRandom(c.hi);
            // Every span here is at least 2^63, above any 63-bit draw: lo plus
            // the draw itself.
            EXPECT_EQ(drawn, static_cast<double>(static_cast<int64_t>(static_cast<uint64_t>(c.lo) + r)))
                << c.label << " draw " << i;
            EXPECT_GE(drawn, static_cast<double>(c.lo)) << c.label;
            EXPECT_LE(drawn, static_cast<double>(c.hi)) << c.label;
        }
    }
    // The negative side of irandom reaches the minimum without overflow.
    Random_SetSeed(5);
    for (int i = 0; i < 20; ++i) {
        const double drawn = Math_IRandom(min);
        EXPECT_LE(drawn, 0);
        EXPECT_GE(drawn, static_cast<double>(min));
    }
}

TEST(MathChooseDirect, CopiesOneValueOrGivesZero) {
    RValue result;
    RValue_InitUnset(&result);
    Math_Choose(&result, 0, nullptr);
    EXPECT_EQ(result.Kind(), RValueKind::Real);
    EXPECT_EQ(result.real, 0);

    RValue values[3];
    for (int i = 0; i < 3; ++i)
        RValue_MakeString(&values[i], i == 0 ? "zero" : i == 1 ? "one" : "two");
    RValue* pointers[3] = {&values[0], &values[1], &values[2]};
    Random_SetSeed(77);
    ReferenceWell512 ref(77);
    for (int i = 0; i < 10; ++i) {
        const uint32_t index = ref.Next() % 3;
        Math_Choose(&result, 3, pointers);
        ASSERT_EQ(result.Kind(), RValueKind::String);
        EXPECT_EQ(result.str, values[index].str) << "a copy shares the record";
    }
    EXPECT_EQ(values[0].str->RefCount() + values[1].str->RefCount() + values[2].str->RefCount(), 4)
        << "the result released what it held before";
    result.Free();
    for (RValue& v : values)
        v.Free();
}

} // namespace
