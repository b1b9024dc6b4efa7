/*
 * Runs the numeric built-ins by their registered names and compares results, kinds and error texts
 * with exact expectations. The fixture fills the built-in table once per process and gives each
 * test the default math epsilon, a global that changes both results and accepted input ranges.
 * Tables of rows go through CallArgs, and on success through Real, before SameReal compares them
 * bit-strictly. Other tests call a built-in directly, where the kind of the result or a change to
 * the epsilon matters.
 */
#include "script/builtins/MathBuiltins.h"

#include "core/value/MathEpsilon.h"
#include "script/builtins/FunctionMath.h"
#include "script/support/BuiltinTestSupport.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace bt;

// Expected values built from this constant are compared without a tolerance, so its last digits
// matter.
constexpr double kPi = 3.141592653589793;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Fixture that isolates tests from one another: the table of built-ins is kept between them, while
// the epsilon is put back after each.
class MathBuiltins : public BuiltinFixture {
protected:
    void RegisterOnce() override {
        // Static because GoogleTest builds a new fixture object for each test, so a member flag
        // would start false again and another 138 entries would be appended.
        static bool done = false;
        if (!done) {
            Function_Math_Init();
        }
        done = true;
    }
    void SetUp() override {
        BuiltinFixture::SetUp();
        // The current value is saved before it is overwritten, so that TearDown can hand back what
        // was there before the test.
        m_epsilon = g_MathEpsilon;
        g_MathEpsilon = kMathEpsilonDefault;
    }
    void TearDown() override {
        // Undone in the reverse order of SetUp: the global is restored first, then the base
        // fixture is torn down.
        g_MathEpsilon = m_epsilon;
        BuiltinFixture::TearDown();
    }

    // Turns a run-time list into the braced argument list that Call is given, one case per length.
    // A row must hold 0 to 4 arguments or exactly 6, since the default case reads a[0] to a[5].
    const Outcome& CallArgs(const char* function, const std::vector<Arg>& a) {
        switch (a.size()) {
        case 0:
            return Call(function, {});
        case 1:
            return Call(function, {a[0]});
        case 2:
            return Call(function, {a[0], a[1]});
        case 3:
            return Call(function, {a[0], a[1], a[2]});
        case 4:
            return Call(function, {a[0], a[1], a[2], a[3]});
        default:
            return Call(function, {a[0], a[1], a[2], a[3], a[4], a[5]});
        }
    }

    // Calls a built-in that is expected to succeed with a real. The checks are non-fatal, so after
    // a failure the value is still returned and the caller's comparison may report a second
    // failure for the same row.
    double Real(const char* function, std::vector<Arg> args) {
        const Outcome& out = CallArgs(function, args);
        EXPECT_EQ(out.error, "") << function;
        EXPECT_TRUE(out.IsReal()) << function;
        return out.value.real;
    }

private:
    double m_epsilon = 0;
};

// One table-driven case: name labels a failure, while function is the registered name that gets
// called. Several rows may share a function.
struct Row {
    const char* name;
    const char* function;
    std::vector<Arg> args;
    double expected;
};

// Same value, NaN equal to NaN and the sign of zero told apart.
::testing::AssertionResult SameReal(double got, double expected) {
    // NaN needs its own branch because it never equals itself. Otherwise == accepts infinities but
    // also treats -0.0 and 0.0 as equal, so the sign bit is compared as well: a result of -0.0
    // fails a row that expects 0.
    if (std::isnan(expected) ? std::isnan(got)
                             : got == expected && std::signbit(got) == std::signbit(expected))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << got << ", expected " << expected;
}

TEST_F(MathBuiltins, RegistersBothGroupsInOrder) {
    // The groups' places in the one registration the runner makes.
    const int first = Builtin_Count();
    // Called directly, past the flag in RegisterOnce, so a fresh block of 138 entries is appended
    // at first and the checks below read that block.
    Function_Math_Init();
    ASSERT_EQ(Builtin_Count(), first + 138);
    // The scalar group fills offsets 44 to 93: random is at 44 and ptr, the last of its 50 names,
    // at 44 + 49 = 93.
    int before = first + 44;
    const std::vector<std::string> scalar = {"random",
                                             "random_range",
                                             "irandom",
                                             "irandom_range",
                                             "random_set_seed",
                                             "random_get_seed",
                                             "randomize",
                                             "randomise",
                                             "abs",
                                             "round",
                                             "floor",
                                             "ceil",
                                             "sign",
                                             "frac",
                                             "sqrt",
                                             "sqr",
                                             "exp",
                                             "ln",
                                             "log2",
                                             "log10",
                                             "sin",
                                             "cos",
                                             "tan",
                                             "arcsin",
                                             "arccos",
                                             "arctan",
                                             "arctan2",
                                             "dsin",
                                             "dcos",
                                             "dtan",
                                             "darcsin",
                                             "darccos",
                                             "darctan",
                                             "darctan2",
                                             "degtorad",
                                             "radtodeg",
                                             "power",
                                             "logn",
                                             "min",
                                             "max",
                                             "mean",
                                             "median",
                                             "choose",
                                             "clamp",
                                             "lerp",
                                             "real",
                                             "bool",
                                             "string",
                                             "int64",
                                             "ptr"};
    // Comparing the whole list catches a swapped, missing or renamed entry, which would shift the
    // function numbers after it.
    EXPECT_EQ(TableNames(before, 50), scalar);
    EXPECT_EQ(Builtin_Get(before + 6)->function, Builtin_Get(before + 7)->function)
        << "randomize = randomise";
    // Index 38 in the list above is min, which takes any number of arguments; index 26 on the next
    // line is arctan2, which takes two.
    EXPECT_EQ(Builtin_Get(before + 38)->argumentCount, -1);
    EXPECT_EQ(Builtin_Get(before + 26)->argumentCount, 2);

    // The vector group is not adjacent to the scalar one: it starts at 121 and its 14 names end at
    // 134 with angle_difference.
    before = first + 121;
    const std::vector<std::string> vector = {"point_distance",
                                             "point_direction",
                                             "lengthdir_x",
                                             "lengthdir_y",
                                             "point_distance_3d",
                                             "dot_product",
                                             "dot_product_normalised",
                                             "dot_product_normalized",
                                             "dot_product_3d",
                                             "dot_product_3d_normalised",
                                             "dot_product_3d_normalized",
                                             "math_set_epsilon",
                                             "math_get_epsilon",
                                             "angle_difference"};
    EXPECT_EQ(TableNames(before, 14), vector);
    // Same order as the names above, so a name inserted there needs its count at the same index
    // here.
    const int counts[14] = {4, 4, 2, 2, 6, 4, 4, 4, 6, 6, 6, 1, 0, 1};
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ(Builtin_Get(before + i)->argumentCount, counts[i]) << vector[i];
    // Indexes 6 and 7 are now the two spellings of dot_product_normalised, since before was moved
    // to the vector group.
    EXPECT_EQ(Builtin_Get(before + 6)->function, Builtin_Get(before + 7)->function);
}

TEST_F(MathBuiltins, OneArgumentFunctions) {
    // Rounded to float on purpose: cos is expected to give the single-precision value, and the
    // unrounded double, 0.5403023058681398, would fail the exact comparison.
    const float cosOfOne = static_cast<float>(std::cos(1.0));
    // The rows fix edge cases as well as plain values. Ties round to the even neighbour, so 2.5
    // gives 2 and 3.5 gives 4, while NaN, infinity and 1e300 round to 0. The sign of NaN is -1. An
    // arcsin input of 1.000001 exceeds 1 by less than the epsilon of 1e-5, so it counts as 1 and
    // gives pi / 2.
    const Row rows[] = {
        {"abs", "abs", {R(-2.5)}, 2.5},
        {"floor", "floor", {R(-2.5)}, -3},
        {"ceil", "ceil", {R(-2.5)}, -2},
        {"round 2.5 to even", "round", {R(2.5)}, 2},
        {"round 3.5 to even", "round", {R(3.5)}, 4},
        {"round -2.5 to even", "round", {R(-2.5)}, -2},
        {"round 2.4", "round", {R(2.4)}, 2},
        {"round -0.6", "round", {R(-0.6)}, -1},
        {"round NaN", "round", {R(kNaN)}, 0},
        {"round 1e300", "round", {R(1e300)}, 0},
        {"round -inf", "round", {R(-kInf)}, 0},
        {"sign positive", "sign", {R(3)}, 1},
        {"sign of -0", "sign", {R(-0.0)}, 0},
        {"sign of NaN", "sign", {R(kNaN)}, -1},
        {"sign negative", "sign", {R(-0.1)}, -1},
        {"frac keeps the sign", "frac", {R(-2.25)}, -0.25},
        {"sqrt", "sqrt", {R(16)}, 4},
        {"sqr", "sqr", {R(-3)}, 9},
        {"exp 0", "exp", {R(0)}, 1},
        {"ln e", "ln", {R(std::exp(1.0))}, 1},
        {"ln 0 is -inf", "ln", {R(0)}, -kInf},
        {"log2 of 8", "log2", {R(8)}, 3},
        {"log10 of 1000", "log10", {R(1000)}, 3},
        {"sin of pi snaps to 0", "sin", {R(kPi)}, 0},
        {"cos in single precision", "cos", {R(1)}, 0.5403022766113281},
        {"cos matches float cosine", "cos", {R(1)}, static_cast<double>(cosOfOne)},
        {"tan 0", "tan", {R(0)}, 0},
        {"arcsin slightly above 1", "arcsin", {R(1.000001)}, kPi / 2},
        {"arccos -1", "arccos", {R(-1)}, kPi},
        {"arctan 1", "arctan", {R(1)}, kPi / 4},
        {"dsin 30", "dsin", {R(30)}, std::sin(30 * kPi / 180)},
        {"dcos 90 snaps", "dcos", {R(90)}, 0},
        {"dtan 180 snaps", "dtan", {R(180)}, 0},
        {"darcsin 1", "darcsin", {R(1)}, 90},
        {"darccos 0", "darccos", {R(0)}, 90},
        {"darctan 1", "darctan", {R(1)}, 45},
        // the snap comes after the conversion to degrees: 5e-6 radians is
        // below the epsilon, its 2.9e-4 degrees are not
        {"darctan snaps the degrees", "darctan", {R(5e-6)}, std::atan(5e-6) * 180 / kPi},
        {"darcsin snaps the degrees", "darcsin", {R(5e-6)}, std::asin(5e-6) * 180 / kPi},
        {"darctan below the epsilon in degrees", "darctan", {R(1e-8)}, 0},
        {"degtorad 180", "degtorad", {R(180)}, kPi},
        {"radtodeg pi", "radtodeg", {R(kPi)}, 180},
    };
    // The match is exact, so expectations such as 30 * kPi / 180 depend on their order of
    // operations; regrouping one may change its last bit and fail the row.
    for (const Row& row : rows)
        EXPECT_TRUE(SameReal(Real(row.function, row.args), row.expected)) << row.name;
}

TEST_F(MathBuiltins, TwoArgumentAndVectorFunctions) {
    // Some results rest on a convention. Y grows downwards, so going from (0, 0) to (0, -1) is
    // direction 90 and lengthdir_y(2, 90) is -2. For angle_difference, 10 - 350 = -340 wraps to
    // 20, and a half turn gives -180, not 180. An even median takes index 4 / 2 = 2 of the sorted
    // 1, 2, 3, 4, which is 3. With crossed bounds clamp lets the upper one win: 5 is raised to 10,
    // then cut to 0. Empty argument lists give 0.
    const Row rows[] = {
        {"arctan2", "arctan2", {R(1), R(1)}, kPi / 4},
        {"darctan2", "darctan2", {R(-1), R(0)}, -90},
        {"darctan2 snaps the degrees", "darctan2", {R(5e-6), R(1)}, std::atan2(5e-6, 1) * 180 / kPi},
        {"power", "power", {R(2), R(10)}, 1024},
        {"power of negative to fraction is NaN", "power", {R(-8), R(0.5)}, kNaN},
        {"logn base 2 of 8", "logn", {R(2), R(8)}, 3},
        {"angle_difference 10 350", "angle_difference", {R(10), R(350)}, 20},
        {"angle_difference 350 10", "angle_difference", {R(350), R(10)}, -20},
        {"angle_difference 180 0", "angle_difference", {R(180), R(0)}, -180},
        {"point_distance 3-4-5", "point_distance", {R(1), R(1), R(4), R(5)}, 5},
        {"point_distance single precision",
         "point_distance",
         {R(0), R(0), R(1), R(1)},
         static_cast<double>(std::sqrt(2.0f))},
        {"point_distance_3d", "point_distance_3d", {R(0), R(0), R(0), R(2), R(3), R(6)}, 7},
        {"point_direction up", "point_direction", {R(0), R(0), R(0), R(-1)}, 90},
        {"lengthdir_x", "lengthdir_x", {R(3), R(0)}, 3},
        {"lengthdir_y up", "lengthdir_y", {R(2), R(90)}, -2},
        {"dot_product", "dot_product", {R(1), R(2), R(3), R(4)}, 11},
        {"dot_product_3d", "dot_product_3d", {R(1), R(2), R(3), R(4), R(5), R(6)}, 32},
        {"dot_product_normalised", "dot_product_normalised", {R(2), R(0), R(0), R(5)}, 0},
        {"dot_product_normalized parallel", "dot_product_normalized", {R(3), R(4), R(6), R(8)}, 1},
        {"dot_product_normalised zero vector", "dot_product_normalised", {R(0), R(0), R(1), R(0)}, kNaN},
        {"dot_product_3d_normalised", "dot_product_3d_normalised", {R(0), R(0), R(2), R(0), R(0), R(-7)}, -1},
        {"clamp inside", "clamp", {R(5), R(0), R(10)}, 5},
        {"clamp low", "clamp", {R(-5), R(0), R(10)}, 0},
        {"clamp with lo above hi gives hi", "clamp", {R(5), R(10), R(0)}, 0},
        {"lerp", "lerp", {R(10), R(20), R(0.25)}, 12.5},
        {"mean", "mean", {R(1), R(2), R(6)}, 3},
        {"mean of none", "mean", {}, 0},
        {"median odd", "median", {R(3), R(1), R(2)}, 2},
        {"median even takes the upper middle", "median", {R(3), R(1), R(2), R(4)}, 3},
        {"median of none", "median", {}, 0},
        {"median sorts NaN last", "median", {R(kNaN), R(5), R(1)}, 5},
        {"min of none", "min", {}, 0},
        {"choose of none", "choose", {}, 0},
    };
    // SameReal lets the NaN rows pass here, such as the zero vector, whose normalised product has
    // no defined value.
    for (const Row& row : rows)
        EXPECT_TRUE(SameReal(Real(row.function, row.args), row.expected)) << row.name;
}

// Arguments are compared as numbers, yet the winner comes back unconverted: "7" beats 3 in max and
// is still a string.
TEST_F(MathBuiltins, MinAndMaxReturnTheWinningArgumentWithItsKind) {
    const Outcome& low = Call("min", {S("7"), R(3)});
    EXPECT_TRUE(low.IsReal());
    EXPECT_EQ(low.Real(), 3);
    const Outcome& high = Call("max", {S("7"), R(3)});
    EXPECT_EQ(high.Text(), "7");
    // Strict comparison: the earliest of equal values wins.
    const Outcome& tie = Call("max", {S("5"), R(5)});
    EXPECT_EQ(tie.Text(), "5");
    // Here "1" replaces 2, and the later real 1 only ties with it, so the result stays the string.
    EXPECT_EQ(Call("min", {R(2), S("1"), R(1)}).Text(), "1");
}

// Checks the full error text, because a wrong argument number or kind in it would mislead whoever
// reads it.
TEST_F(MathBuiltins, ErrorsOfDomainAndArgumentKinds) {
    struct ErrorRow {
        const char* function;
        std::vector<Arg> args;
        const char* message;
    };
    // Arguments are numbered from 1. One that was not passed is reported as unknown, while a
    // passed undefined value is reported as undefined. The degree versions darcsin and darccos
    // report under the names arcsin and arccos. NaN fails the domain checks just as out-of-range
    // numbers do. The ending in brackets differs between functions and is absent for irandom, so
    // it has to match per function.
    const ErrorRow rows[] = {
        {"sqrt", {R(-1)}, "Cannot apply sqrt to negative number."},
        {"sqrt", {R(kNaN)}, "Cannot apply sqrt to negative number."},
        {"arcsin", {R(1.1)}, "Error in function arcsin()."},
        {"darcsin", {R(-1.1)}, "Error in function arcsin()."},
        {"arccos", {R(kNaN)}, "Error in function arccos()."},
        {"darccos", {R(2)}, "Error in function arccos()."},
        {"abs", {S("abc")}, "abs argument 1 incorrect type (string) expecting a Number (KXGR)"},
        {"abs", {}, "abs argument 1 incorrect type (unknown) expecting a Number (KXGR)"},
        {"angle_difference",
         {R(10)},
         "angle_difference argument 2 incorrect type (unknown) expecting a Number (KXGF)"},
        {"point_distance",
         {R(0), R(0), Undef(), R(0)},
         "point_distance argument 3 incorrect type (undefined) expecting a Number (KXGF)"},
        {"min", {R(1), Undef()}, "min argument 2 incorrect type (undefined) expecting a Number (KXGR)"},
        {"irandom", {Undef()}, "irandom argument 1 incorrect type (undefined) expecting a Number"},
    };
    // Goes through CallArgs and not Real, which would itself fail on a non-empty error.
    for (const ErrorRow& row : rows)
        EXPECT_EQ(CallArgs(row.function, row.args).error, row.message) << row.function;
}

// The steps build on one another: each call starts from the epsilon left by the one before, so
// they cannot be reordered freely.
TEST_F(MathBuiltins, EpsilonSnapsAndIsSetWithinItsRange) {
    EXPECT_EQ(Real("math_get_epsilon", {}), 1e-05);
    // With the default tolerance cos(pi/2) = 6.1e-17 snaps; with 1e-20 it does not.
    Call("math_set_epsilon", {R(1e-20)});
    // Reads the global directly to show that the built-in writes the same variable that the
    // fixture saves and restores.
    EXPECT_EQ(g_MathEpsilon, 1e-20);
    EXPECT_EQ(Real("dcos", {R(90)}), std::cos(90 * kPi / 180));
    // Zero is accepted but stored as 1e-11. This is no general lower limit, since the smaller
    // 1e-20 was kept as given above.
    Call("math_set_epsilon", {R(0)});
    EXPECT_EQ(Real("math_get_epsilon", {}), 1e-11);
    // In double precision the sine of kPi is about 1.2e-16, still below 1e-11, so it snaps. A sine
    // taken of pi rounded to float, about -8.7e-8, would not.
    EXPECT_EQ(Real("sin", {R(kPi)}), 0);
    // Negative values, NaN and values from 1 upwards leave the epsilon as it was; 1.0 itself is
    // already refused.
    for (double ignored : {1.0, -0.5, 2.0, kNaN}) {
        Call("math_set_epsilon", {R(ignored)});
        EXPECT_EQ(g_MathEpsilon, 1e-11) << ignored;
    }
    // A wider tolerance widens the arcsin domain.
    Call("math_set_epsilon", {R(0.2)});
    // 1.1 lies within 1 + 0.2 and is treated as 1, whereas under the default epsilon the same call
    // ends in an error.
    EXPECT_EQ(Real("arcsin", {R(1.1)}), kPi / 2);
}

// Looks at the kind as well as the value, since a bool or an int64 with the right number but the
// wrong kind would otherwise pass.
TEST_F(MathBuiltins, ConversionsGiveTheirKinds) {
    const Outcome& r = Call("real", {S("2.5")});
    EXPECT_TRUE(r.IsReal());
    EXPECT_EQ(r.Real(), 2.5);
    // A bool keeps its value in the real field as 1.0 or 0.0. The input is not tested for being
    // non-zero: 0.7 is true but 0.2, below, is false.
    const Outcome& b = Call("bool", {R(0.7)});
    EXPECT_EQ(b.value.Kind(), RValueKind::Bool);
    EXPECT_EQ(b.value.real, 1.0);
    const Outcome& f = Call("bool", {R(0.2)});
    EXPECT_EQ(f.value.real, 0.0);
    // The fraction is dropped towards zero; rounding down would give -8.
    const Outcome& i = Call("int64", {R(-7.9)});
    EXPECT_EQ(i.value.Kind(), RValueKind::Int64);
    EXPECT_EQ(i.value.i64, -7);
    // The number itself becomes the address. It is merely cast back for the comparison and must
    // not be dereferenced.
    const Outcome& p = Call("ptr", {R(4096)});
    EXPECT_EQ(p.value.Kind(), RValueKind::Pointer);
    EXPECT_EQ(reinterpret_cast<intptr_t>(p.value.ptr), 4096);
    // A whole number prints without decimals, while 1.5 on the next line gets two.
    EXPECT_EQ(Call("string", {R(42)}).Text(), "42");
    EXPECT_EQ(Call("string", {R(1.5)}).Text(), "1.50");
    // The two escaped bytes are one UTF-8 character, which must come through unchanged.
    EXPECT_EQ(Call("string", {S("h\xC3\xA9")}).Text(), "h\xC3\xA9");
    // Requires that some error is raised but leaves its wording open.
    EXPECT_NE(Call("real", {S("abc")}).error, "") << "the conversion's error applies";
}

} // namespace
