// The three-way comparison by pair of kinds, and the forms compiled code calls
// with the math epsilon. Expected answers follow the pair rules by hand:
// numbers within epsilon, Int32 against Real in single precision, strings by
// unsigned bytes, a number against a string by parsing the string without
// epsilon, -2 for undefined against a number, identity for objects.
#include "core/support/ValueOperatorTestSupport.h"

#include "core/value/MathEpsilon.h"
#include "core/value/ValueOperators.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

// The folder's test files compile as one unit: this file's helpers and
// using-directives stay in a namespace of its own.
namespace value_compare_cases {

using namespace optest;

namespace {

// Equal to kMathEpsilonDefault. With it, 0.1 + 0.2 equals 0.3, as they differ by about 5.6e-17,
// while 1 and 1.00002 differ by 2e-05 and are ordered.
constexpr double kEps = 1e-05;
// Infinity minus itself is NaN, which is not within any epsilon, so equal infinities have to be
// recognised before or apart from the difference.
constexpr double kInf = std::numeric_limits<double>::infinity();
// Each test against NaN is false, so NaN is neither within epsilon nor below. The answer is then 1
// whichever side it stands on, even for NaN against NaN.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The low 32 bits are zero, so a comparison cut to 32 bits would put it below 5 instead of above.
// The 1 is widened before the shift, since shifting a 32-bit int by 32 is undefined.
constexpr int64_t k2p32 = int64_t(1) << 32;
// This is 1099511627776, the number written as text in the table. Its negative has the same zero
// low word, so comparing low words would call the two equal.
constexpr int64_t k2p40 = int64_t(1) << 40;
// 2^53 + 1 has no exact double and rounds to 2^53. That is why the Int64 row equals the Real,
// although the true gap of 1 is far above epsilon.
constexpr int64_t k2p53 = int64_t(1) << 53;

// One row of the table: two operands, the way to compare them, and what must come back. A row with
// an error text is compared twice, once to catch the report and once to read the answer.
struct CompareCase {
    const char* name;
    V left;
    V right;
    // The bound is inclusive: 1 against 1.5 is equal with 0.5 and ordered with 0.25. Pairs of a
    // number and a text ignore it, so 1 against "1.000001" gives -1 although the gap is a tenth of
    // kEps.
    double epsilon;
    // True asks for an ordering, false for equality. Text that is no number, and an array against
    // a number or object, are reported for an ordering and quietly unequal otherwise. The unset
    // errors come either way.
    bool ordered;
    // Swapping the operands does not always flip the sign: distinct arrays and pairs with NaN give
    // 1 in both orders.
    int expected;      // the answer, also when a suppressed report returns
    // Null means that the comparison must finish without any report, which the test checks too.
    const char* error; // the report, when there is one
};

// GoogleTest prints the parameter through this when a test fails. Without it the struct would be
// shown as raw bytes.
std::ostream& operator<<(std::ostream& out, const CompareCase& c) {
    return out << c.name;
}

// Row names become part of test names, so they must be unique and hold no spaces or punctuation.
// Several rows sit on a conversion edge. Int32 16777217 becomes 16777216 in single precision and
// so equals that Real. The text "4294967301" is 2^32 + 5, whose low 32 bits are 5, so it equals
// Int32 5. The Int32 minimum minus 1 would wrap to 2147483647, so integers must be compared and
// not subtracted.
const CompareCase kCases[] = {
    // Unset against a number, array, object or unset is an error with answer 0.
    {"UnsetAgainstReal", Unset(), Real(1), kEps, false, 0, "Cannot compare unset variables"},
    {"RealAgainstUnset", Real(1), Unset(), kEps, true, 0, "Cannot compare unset variables"},
    {"UnsetAgainstUnset", Unset(), Unset(), kEps, false, 0, "Cannot compare unset variables"},
    {"UnsetAgainstArray", Unset(), Arr(1), kEps, false, 0, "Cannot compare unset variables"},
    {"ObjectAgainstUnset", Obj(1), Unset(), kEps, false, 0, "Cannot compare unset variables"},
    {"UnsetAgainstInt32", Unset(), I32(0), kEps, false, 0, "Cannot compare unset variables"},
    {"Int64AgainstUnset", I64(0), Unset(), kEps, false, 0, "Cannot compare unset variables"},
    {"BoolAgainstUnset", Bool(0), Unset(), kEps, false, 0, "Cannot compare unset variables"},
    {"UnsetAgainstStringIsAboveIt", Unset(), Str("a"), kEps, true, 1, nullptr},
    {"StringAgainstUnsetIsAboveIt", Str("a"), Unset(), kEps, true, 1, nullptr},
    {"UnsetAgainstUndefinedIsAboveIt", Unset(), Undef(), kEps, false, 1, nullptr},
    {"PointerAgainstUnsetIsAboveIt", Ptr(8), Unset(), kEps, false, 1, nullptr},

    // Real and Bool: equal within epsilon.
    {"PointOnePlusPointTwoEqualsPointThree", Real(0.1 + 0.2), Real(0.3), kEps, false, 0, nullptr},
    {"OneBelowOnePointZeroZeroZeroTwo", Real(1), Real(1.00002), kEps, false, -1, nullptr},
    {"OnePointZeroZeroZeroTwoAboveOne", Real(1.00002), Real(1), kEps, false, 1, nullptr},
    {"DifferenceEqualToEpsilonIsEqual", Real(1), Real(1.5), 0.5, false, 0, nullptr},
    {"NegativeDifferenceEqualToEpsilonIsEqual", Real(1.5), Real(1), 0.5, false, 0, nullptr},
    {"DifferenceAboveEpsilonIsOrdered", Real(1), Real(1.5), 0.25, true, -1, nullptr},
    {"ZeroEpsilonNeedsExactEquality", Real(1), Real(1), 0, false, 0, nullptr},
    {"PositiveInfinityEqualsItself", Real(kInf), Real(kInf), kEps, false, 0, nullptr},
    {"NegativeInfinityEqualsItself", Real(-kInf), Real(-kInf), kEps, false, 0, nullptr},
    {"PositiveAboveNegativeInfinity", Real(kInf), Real(-kInf), kEps, true, 1, nullptr},
    {"NegativeBelowPositiveInfinity", Real(-kInf), Real(kInf), kEps, true, -1, nullptr},
    {"NaNAgainstNumberGivesOne", Real(kNaN), Real(1), kEps, true, 1, nullptr},
    {"NumberAgainstNaNGivesOne", Real(1), Real(kNaN), kEps, true, 1, nullptr},
    {"NaNAgainstNaNGivesOne", Real(kNaN), Real(kNaN), kEps, false, 1, nullptr},
    {"BoolTrueEqualsRealOne", Bool(1), Real(1), kEps, false, 0, nullptr},
    {"BoolTwoAboveRealOne", Bool(2), Real(1), kEps, false, 1, nullptr},
    {"BoolFalseBelowBoolTrue", Bool(0), Bool(1), kEps, true, -1, nullptr},

    // Int32 against Real: both rounded to single precision.
    {"Int32TwoTo24PlusOneEqualsRealTwoTo24", I32(16777217), Real(16777216), kEps, false, 0, nullptr},
    {"RealTwoTo24EqualsInt32TwoTo24PlusOne", Real(16777216), I32(16777217), kEps, false, 0, nullptr},
    {"Int32EqualsRealThatRoundsToIt", I32(16777216), Real(16777216.9), kEps, false, 0, nullptr},
    {"Int32BelowReal", I32(1), Real(1.5), kEps, true, -1, nullptr},
    {"RealAboveInt32", Real(1.5), I32(1), kEps, true, 1, nullptr},
    {"Int32MinimumBelowOne", I32(std::numeric_limits<int32_t>::min()), Real(1), kEps, true, -1, nullptr},
    {"Int32AgainstNaNGivesOne", I32(0), Real(kNaN), kEps, false, 1, nullptr},
    {"NaNAgainstInt32GivesOne", Real(kNaN), I32(0), kEps, false, 1, nullptr},
    {"Int32BelowRealBeyondSingleRange", I32(1), Real(1e300), kEps, true, -1, nullptr},
    {"Int32AboveNegativeRealBeyondSingleRange", I32(0), Real(-1e300), kEps, true, 1, nullptr},

    // Int64 against Real: the Int64 as a double.
    {"Int64TwoTo53PlusOneEqualsRealTwoTo53", I64(k2p53 + 1), Real(double(k2p53)), kEps, false, 0, nullptr},
    {"Int64AboveReal", I64(3), Real(2.5), kEps, true, 1, nullptr},
    {"RealBelowInt64", Real(2.5), I64(3), kEps, true, -1, nullptr},
    {"Int64AgainstNaNGivesOne", I64(3), Real(kNaN), kEps, false, 1, nullptr},

    // Integers by numeric order; a Bool is truncated first.
    {"Int32EqualsInt64", I32(5), I64(5), kEps, false, 0, nullptr},
    {"Int32BelowInt64BeyondItsRange", I32(-1), I64(k2p32), kEps, true, -1, nullptr},
    {"Int64AboveInt32", I64(k2p32), I32(5), kEps, true, 1, nullptr},
    {"Int64BelowInt64", I64(-k2p40), I64(k2p40), kEps, true, -1, nullptr},
    {"Int32MinimumBelowInt32One", I32(std::numeric_limits<int32_t>::min()), I32(1), kEps, true, -1, nullptr},
    {"BoolTruncatedEqualsInt32", Bool(1.9), I32(1), kEps, false, 0, nullptr},
    {"Int32AboveTruncatedBool", I32(2), Bool(1.9), kEps, true, 1, nullptr},
    {"BoolHalfTruncatesToZero", Bool(0.5), I64(0), kEps, false, 0, nullptr},

    // Strings by unsigned bytes; a null text equals an empty one but is above others,
    // on either side.
    {"StringBelowString", Str("abc"), Str("abd"), kEps, true, -1, nullptr},
    {"StringAboveLongerString", Str("b"), Str("abc"), kEps, true, 1, nullptr},
    {"PrefixBelowLongerString", Str("ab"), Str("abc"), kEps, true, -1, nullptr},
    {"EqualStrings", Str("abc"), Str("abc"), kEps, false, 0, nullptr},
    {"BytesCompareUnsigned", Str("\xc3\xa9"), Str("z"), kEps, true, 1, nullptr},
    {"NullTextEqualsEmptyText", Str(nullptr), Str(""), kEps, false, 0, nullptr},
    {"NoRecordEqualsNullText", StrNoRecord(), Str(nullptr), kEps, false, 0, nullptr},
    {"NullTextAboveNonEmptyText", Str(nullptr), Str("a"), kEps, true, 1, nullptr},
    {"EmptyTextBelowNonEmptyText", Str(""), Str("a"), kEps, true, -1, nullptr},
    {"TextBelowNoRecord", Str("a"), StrNoRecord(), kEps, true, -1, nullptr},
    {"TextBelowNullText", Str("\xff"), Str(nullptr), kEps, true, -1, nullptr},
    {"EmptyTextEqualsNullText", Str(""), Str(nullptr), kEps, false, 0, nullptr},

    // A number against a String: the text parsed by the number's kind, no epsilon.
    {"RealBelowTextJustAboveIt", Real(1), Str("1.000001"), kEps, false, -1, nullptr},
    {"TextJustAboveRealIsAbove", Str("1.000001"), Real(1), kEps, false, 1, nullptr},
    {"RealEqualsItsText", Real(1), Str("1"), kEps, false, 0, nullptr},
    {"RealAgainstTextWithLeadingSpace", Real(2), Str(" 1"), kEps, true, 1, nullptr},
    {"RealAgainstPartlyNumericText", Real(1), Str("12abc"), kEps, true, -1, nullptr},
    {"InfinityEqualsInfText", Real(kInf), Str("inf"), kEps, false, 0, nullptr},
    {"RealAgainstBadTextInEquality", Real(1), Str("abc"), kEps, false, 1, nullptr},
    {"RealAgainstBadTextInOrdering", Real(1), Str("abc"), kEps, true, 1,
     "unable to convert string \"abc\" to float"},
    {"BadTextAgainstRealInOrdering", Str("abc"), Real(1), kEps, true, 1,
     "unable to convert string \"abc\" to float"},
    {"RealAgainstNoRecordInOrdering", Real(0), StrNoRecord(), kEps, true, 1,
     "unable to convert string \"\" to float"},
    {"Int32EqualsItsText", I32(5), Str("5"), kEps, false, 0, nullptr},
    {"Int32AgainstLow32BitsOfText", I32(5), Str("4294967301"), kEps, false, 0, nullptr},
    {"Int32AgainstFractionText", I32(5), Str("5.9"), kEps, false, 0, nullptr},
    {"TextBelowInt32", Str("-3"), I32(5), kEps, true, -1, nullptr},
    {"Int32AgainstBadTextInOrdering", I32(5), Str("x"), kEps, true, 1,
     "unable to convert string \"x\" to int64"},
    {"Int64EqualsItsText", I64(k2p40), Str("1099511627776"), kEps, false, 0, nullptr},
    {"TextAboveInt64", Str("1099511627777"), I64(k2p40), kEps, true, 1, nullptr},
    {"BoolEqualsTrueText", Bool(1), Str("true"), kEps, false, 0, nullptr},
    {"BoolAboveFalseText", Bool(1), Str("FALSE"), kEps, true, 1, nullptr},
    {"BoolBelowNumberTextAboveHalf", Bool(0), Str("0.7"), kEps, true, -1, nullptr},
    {"BadTextAgainstBoolInOrdering", Str("yes"), Bool(1), kEps, true, 1,
     "unable to convert string \"yes\" to bool"},
    {"BadTextAgainstBoolInEquality", Str("yes"), Bool(1), kEps, false, 1, nullptr},

    // Arrays by identity; against numbers and objects an ordering is an error.
    {"ArrayEqualsItself", Arr(1), Arr(1), kEps, false, 0, nullptr},
    {"DistinctArraysDiffer", Arr(1), Arr(2), kEps, true, 1, nullptr},
    {"DistinctArraysDifferTheOtherWay", Arr(2), Arr(1), kEps, true, 1, nullptr},
    {"NullArraysDiffer", Arr(0), Arr(0), kEps, false, 1, nullptr},
    {"NullArrayEqualsUndefined", Arr(0), Undef(), kEps, false, 0, nullptr},
    {"UndefinedEqualsNullArray", Undef(), Arr(0), kEps, false, 0, nullptr},
    {"ArrayAgainstUndefined", Arr(1), Undef(), kEps, false, 1, nullptr},
    {"ArrayAgainstNumberInEquality", Arr(1), Real(1), kEps, false, 1, nullptr},
    {"ArrayAgainstNumberInOrdering", Arr(1), Real(1), kEps, true, 1, "Illegal array use"},
    {"NumberAgainstArrayInOrdering", I32(1), Arr(1), kEps, true, 1, "Illegal array use"},
    {"ArrayAgainstObjectInOrdering", Arr(1), Obj(1), kEps, true, 1, "Illegal array use"},
    {"ArrayAgainstStringInOrdering", Arr(1), Str("a"), kEps, true, 1, nullptr},

    // Undefined: equal to itself, unordered against numbers and objects.
    {"UndefinedEqualsUndefined", Undef(), Undef(), kEps, false, 0, nullptr},
    {"UndefinedAgainstZero", Undef(), Real(0), kEps, true, -2, nullptr},
    {"ZeroAgainstUndefined", Real(0), Undef(), kEps, true, -2, nullptr},
    {"UndefinedAgainstInt32", Undef(), I32(0), kEps, false, -2, nullptr},
    {"Int64AgainstUndefined", I64(0), Undef(), kEps, false, -2, nullptr},
    {"UndefinedAgainstBool", Undef(), Bool(0), kEps, false, -2, nullptr},
    {"UndefinedAgainstObject", Undef(), Obj(1), kEps, false, -2, nullptr},
    {"UndefinedAgainstString", Undef(), Str(""), kEps, false, 1, nullptr},

    // Pointers and objects by identity; the lower address answers 1.
    {"ObjectEqualsItself", Obj(1), Obj(1), kEps, false, 0, nullptr},
    {"PointerEqualsItself", Ptr(0x1000), Ptr(0x1000), kEps, false, 0, nullptr},
    {"LowerPointerAnswersOne", Ptr(0x1000), Ptr(0x2000), kEps, true, 1, nullptr},
    {"HigherPointerAnswersMinusOne", Ptr(0x2000), Ptr(0x1000), kEps, true, -1, nullptr},
    {"PointerAddressesAreUnsigned", Ptr(-1), Ptr(1), kEps, true, -1, nullptr},

    // Every other pair: -1 for a Real left side, else 1.
    {"RealAgainstPointer", Real(1), Ptr(1), kEps, true, -1, nullptr},
    {"PointerAgainstReal", Ptr(1), Real(1), kEps, true, 1, nullptr},
    {"RealAgainstObject", Real(1), Obj(1), kEps, true, -1, nullptr},
    {"ObjectAgainstInt32", Obj(1), I32(1), kEps, true, 1, nullptr},
    {"RealAgainstVec3", Real(0), Of(RValueKind::Vec3), kEps, false, -1, nullptr},
    {"Vec3AgainstVec3", Of(RValueKind::Vec3), Of(RValueKind::Vec3), kEps, false, 1, nullptr},
    {"StringAgainstPointer", Str("a"), Ptr(0), kEps, false, 1, nullptr},
    {"ObjectAgainstString", Obj(1), Str("a"), kEps, false, 1, nullptr},
};

// The operands in a test body are built from this member and are destroyed before it. Both sides
// draw on the same one, so Arr(1) on the left and right is the same array and identity can be
// tested.
class ValueCompareTable : public ::testing::TestWithParam<CompareCase> {
protected:
    Objects objects;
};

// Runs one row through RValue_Compare. Rows without an error check the answer and the silence in
// one go; rows with an error need a second call, because a report that is caught may leave before
// an answer is stored.
TEST_P(ValueCompareTable, AnswersByThePairRules) {
    const CompareCase& c = GetParam();
    Value left(c.left, objects);
    Value right(c.right, objects);
    // 99 is not an answer of any row, so it shows when the comparison stopped before returning.
    int answer = 99;
    Outcome outcome =
        Capture([&] { answer = RValue_Compare(left.get(), right.get(), c.epsilon, c.ordered); });
    if (c.error) {
        EXPECT_TRUE(outcome.reported);
        EXPECT_EQ(outcome.message, c.error);
        // The stated answer holds when the report returns.
        SuppressionScope suppressed(true);
        // With reports suppressed the call comes back, so the answer that running code would go on
        // with can be compared.
        EXPECT_EQ(RValue_Compare(left.get(), right.get(), c.epsilon, c.ordered), c.expected);
        // A suppressed report is not lost: it leaves Error_Pending set.
        EXPECT_TRUE(Error_Pending);
    } else {
        // The message is printed on failure, so an unexpected report can be identified from the
        // log.
        EXPECT_FALSE(outcome.reported) << outcome.message;
        EXPECT_EQ(answer, c.expected);
    }
}

// Each row becomes its own test, named after its first field, so a failure points straight at the
// pair of kinds.
INSTANTIATE_TEST_SUITE_P(Pairs, ValueCompareTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CompareCase>& info) {
                             return std::string(info.param.name);
                         });

// The sign depends on which object has the lower address, and that is not fixed between runs. The
// test therefore asks for a nonzero answer and for opposite signs when the operands are swapped,
// not for a certain sign.
TEST(ValueCompare, DistinctStructsDifferAndAStructEqualsItself) {
    Objects objects;
    Value a(Obj(1), objects);
    Value b(Obj(2), objects);
    EXPECT_NE(RValue_Compare(a.get(), b.get(), kEps, false), 0);
    EXPECT_EQ(RValue_Compare(a.get(), a.get(), kEps, false), 0);
    // Opposite orders give opposite signs.
    EXPECT_EQ(RValue_Compare(a.get(), b.get(), kEps, true), -RValue_Compare(b.get(), a.get(), kEps, true));
}

// The text is parsed to 12 for the comparison, but the string operand must not be turned into a
// number in place. The reference count of 1 shows that no extra holder is left behind.
TEST(ValueCompare, LeavesBothOperandsUnchanged) {
    Objects objects;
    Value text(Str("12"), objects);
    Value number(I32(12), objects);
    EXPECT_EQ(RValue_Compare(number.get(), text.get(), kEps, true), 0);
    ExpectValue(text.get(), Str("12"));
    EXPECT_EQ(text->str->RefCount(), 1);
    ExpectValue(number.get(), I32(12));
}

// --- Compiled-code forms -------------------------------------------------------------

class ValueCompareForms : public ::testing::Test {
protected:
    // The compiled-code forms read the global g_MathEpsilon, and one test below changes it. Saving
    // it here and restoring it in TearDown keeps the change from the other tests, even when a
    // check fails.
    void SetUp() override { m_savedEpsilon = g_MathEpsilon; }
    void TearDown() override { g_MathEpsilon = m_savedEpsilon; }
    Objects objects;

private:
    double m_savedEpsilon = 0;
};

TEST_F(ValueCompareForms, MathEpsilonStartsAtOneHundredThousandth) {
    EXPECT_EQ(kMathEpsilonDefault, 1e-05);
    // This reads the live global and not just the constant, so it holds as long as every test that
    // changes the epsilon puts it back.
    EXPECT_EQ(g_MathEpsilon, kMathEpsilonDefault);
}

// The three-way answer for undefined against a number is -2. It is not 0, so equality is false,
// but it is below 0, so a less-than form that merely tested for a negative answer would be true.
// The form has to tell -2 from -1.
TEST_F(ValueCompareForms, UndefinedIsNeitherEqualNorOrderedAgainstZero) {
    Value undefined(Undef(), objects);
    EXPECT_FALSE(RValue_EqualsInt(undefined.get(), 0));
    EXPECT_FALSE(RValue_LessThanInt(undefined.get(), 0));
    EXPECT_FALSE(RValue_GreaterThanInt(undefined.get(), 0));
}

// 1 against 1 answers 0, so both strict forms are false; 2 against 1 answers 1 and 1 against 2
// answers -1. The Int32 minimum must still be below 1, which a wrapping 32-bit subtraction would
// get wrong.
TEST_F(ValueCompareForms, RelationalFormsFollowTheThreeWayAnswer) {
    Value one(Real(1), objects);
    Value two(Real(2), objects);
    Value minimum(I32(std::numeric_limits<int32_t>::min()), objects);
    EXPECT_FALSE(RValue_GreaterThanInt(one.get(), 1));
    EXPECT_TRUE(RValue_GreaterThanInt(two.get(), 1));
    EXPECT_FALSE(RValue_LessThanInt(one.get(), 1));
    EXPECT_TRUE(RValue_LessThanInt(one.get(), 2));
    EXPECT_TRUE(RValue_LessThanInt(minimum.get(), 1));
}

// The gap between 1.000001 and 1 is about 1e-06: within 1e-05, but outside 1e-11. The second
// answer changes without building the value again, so the epsilon is read at each call.
TEST_F(ValueCompareForms, EqualityUsesTheCurrentMathEpsilon) {
    Value nearOne(Real(1.000001), objects);
    EXPECT_TRUE(RValue_EqualsInt(nearOne.get(), 1));
    g_MathEpsilon = 1e-11;
    EXPECT_FALSE(RValue_EqualsInt(nearOne.get(), 1));
}

TEST_F(ValueCompareForms, OnlyTheRelationalFormsReportBadText) {
    Value text(Str("abc"), objects);
    // The inner check covers the answer and the outer one the silence: equality with unreadable
    // text is false and reports nothing.
    EXPECT_FALSE(Capture([&] { EXPECT_FALSE(RValue_EqualsInt(text.get(), 1)); }).reported);
    // The message says float and not int64, so the integer argument is compared as a Real. An
    // Int32 operand would have the text parsed as int64.
    EXPECT_EQ(Capture([&] { RValue_LessThanInt(text.get(), 1); }).message,
              "unable to convert string \"abc\" to float");
    Value array(Arr(1), objects);
    // Arrays follow the same split as bad text: the greater-than form reports, while the equality
    // form below just answers false.
    EXPECT_EQ(Capture([&] { RValue_GreaterThanInt(array.get(), 1); }).message, "Illegal array use");
    EXPECT_FALSE(Capture([&] { EXPECT_FALSE(RValue_EqualsInt(array.get(), 1)); }).reported);
}

} // namespace

} // namespace value_compare_cases
