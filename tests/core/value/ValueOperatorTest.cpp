// Arithmetic on values: the compound operators by left kind x right kind, the
// two-operand forms, string repeat and its cap, the invalid operand report and
// integer division that never traps. Expected values are worked out by hand
// from the operator rules (left kind decides the result kind; integers wrap).
#include "core/support/ValueOperatorTestSupport.h"

#include "core/value/ValueOperators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

// The folder's test files compile as one unit: this file's helpers and
// using-directives stay in a namespace of its own.
namespace value_operator_cases {

using namespace optest;

namespace {

// AddInt and AddReal are separate entries because those operators take a plain number instead of a
// value, which lets the table show where they differ from Add. One difference is in the reports: a
// plain int32 on the right is printed as type 0, the Real kind, where an Int32 value is printed as
// type 7.
enum class Op { Add, AddInt, AddReal, Sub, Mul, Div };

// One row of the compound operator table. In the rows with an error, expected repeats left, since
// a failed operation must not change its target; a null error means that any report fails the
// test.
struct OpCase {
    // Also becomes part of the test's name, so it must be unique in the table and use only
    // letters, digits and underscores.
    const char* name;
    Op op;
    V left;
    V right; // AddInt: I32; AddReal: Real
    // Carries the kind as well as the number: I32(5) plus Real(2) must be Real(7), and an Int32 7
    // would not do.
    V expected;
    const char* error; // the report, when the operation reports
};

// GoogleTest uses this operator to print the parameter of a failing test; without it the row would
// be shown as raw bytes.
std::ostream& operator<<(std::ostream& out, const OpCase& c) {
    return out << c.name;
}

// Runs one operator in place: left is both operand and result, and right is only read.
void Apply(Op op, RValue* left, RValue* right) {
    switch (op) {
    case Op::Add:
        left->AddAssign(right);
        break;
    case Op::AddInt:
        // Reads the field directly, with no look at the kind, so an AddInt row must have an I32 on
        // its right. Another kind would pass whatever those bytes hold.
        left->AddAssignInt(right->i32);
        break;
    case Op::AddReal:
        // The same condition for the double: the right side of an AddReal row must be a Real.
        left->AddAssignReal(right->real);
        break;
    case Op::Sub:
        left->SubAssign(right);
        break;
    case Op::Mul:
        left->MulAssign(right);
        break;
    case Op::Div:
        left->DivAssign(right);
        break;
    }
}

// The low 32 bits are all zero, which makes cutting visible: I32(5) += I64(2^32) stays 5, while
// I32(5) *= I64(2^32) widens to int64 and gives 5 * 2^32.
constexpr int64_t k2p32 = int64_t(1) << 32;
// Needs more than 32 bits yet is exact in a double, so adding 1 to it as a Real gives exactly
// 1099511627777.
constexpr int64_t k2p40 = int64_t(1) << 40;
// Division by a zero Real is not reported: 1 / 0 gives this value and "-1" / 0 gives its negative.
constexpr double kInf = std::numeric_limits<double>::infinity();
// Serves as a repeat count, which must give the empty text, and as the expected result of 0 / 0,
// where ExpectValue has to accept NaN for NaN.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Has no positive counterpart in 32 bits, so dividing it by I32(-1) is reported. By I64(-1) the
// division is done in 64 bits and gives 2^31 = 2147483648.
constexpr int32_t kI32Min = std::numeric_limits<int32_t>::min();
// Adding 1 wraps to kI32Min without a report; in the integer rows only division reports an
// overflow.
constexpr int32_t kI32Max = std::numeric_limits<int32_t>::max();
// Dividing by -1 is reported whether the divisor is int32 or int64, because no wider integer kind
// is there to take the result.
constexpr int64_t kI64Min = std::numeric_limits<int64_t>::min();
constexpr int64_t kI64Max = std::numeric_limits<int64_t>::max();

// The rules are not symmetric across operators. A String on the left joins only with another
// String under +=, even if its text is a number; -= and /= parse it and give a Real, and *=
// refuses it. Int32 with Int64 stays Int32 under += and -=, with the right side cut to 32 bits,
// but becomes Int64 under *= and /=. A Bool on the right keeps an Int32 under += and makes it a
// Real under *=.
const OpCase kCases[] = {
    // += : a Real or Bool left side stays itself; the right side goes through ToReal.
    {"RealPlusReal", Op::Add, Real(1.5), Real(2.25), Real(3.75), nullptr},
    {"RealPlusInt32", Op::Add, Real(1), I32(2), Real(3), nullptr},
    {"RealPlusInt64", Op::Add, Real(1), I64(k2p40), Real(1099511627777.0), nullptr},
    {"RealPlusNumericString", Op::Add, Real(1), Str("10"), Real(11), nullptr},
    {"RealPlusBool", Op::Add, Real(1), Bool(1), Real(2), nullptr},
    {"RealPlusBadString", Op::Add, Real(1), Str("abc"), Real(1),
     "unable to convert string \"abc\" to number"},
    {"RealPlusUndefined", Op::Add, Real(1), Undef(), Real(1), "REAL argument is undefined"},
    {"BoolTruePlusOneStaysBoolTwo", Op::Add, Bool(1), I32(1), Bool(2), nullptr},
    {"StringPlusString", Op::Add, Str("ab"), Str("cd"), Str("abcd"), nullptr},
    {"StringPlusEmptyString", Op::Add, Str("ab"), Str(""), Str("ab"), nullptr},
    {"NoRecordPlusString", Op::Add, StrNoRecord(), Str("x"), Str("x"), nullptr},
    {"StringPlusNullText", Op::Add, Str("x"), Str(nullptr), Str("x"), nullptr},
    {"NullTextPlusNullText", Op::Add, Str(nullptr), StrNoRecord(), Str(nullptr), nullptr},
    {"StringPlusReal", Op::Add, Str("ab"), Real(4), Str("ab"), "unable to add a number to string"},
    {"NumericStringPlusInt32", Op::Add, Str("10"), I32(4), Str("10"), "unable to add a number to string"},
    {"StringPlusUndefined", Op::Add, Str("ab"), Undef(), Str("ab"), "unable to add a number to string"},
    {"Int32PlusInt64CutsTheRightTo32Bits", Op::Add, I32(5), I64(k2p32), I32(5), nullptr},
    {"Int32PlusRealBecomesReal", Op::Add, I32(5), Real(2), Real(7), nullptr},
    {"Int32PlusFractionBecomesReal", Op::Add, I32(5), Real(0.5), Real(5.5), nullptr},
    {"Int32PlusInt32Wraps", Op::Add, I32(kI32Max), I32(1), I32(kI32Min), nullptr},
    {"Int32PlusNumericString", Op::Add, I32(5), Str("10"), I32(15), nullptr},
    {"Int32PlusBool", Op::Add, I32(5), Bool(1), I32(6), nullptr},
    {"Int32PlusBadString", Op::Add, I32(5), Str("x"), I32(5), "unable to convert string \"x\" to integer"},
    {"Int32PlusUndefined", Op::Add, I32(5), Undef(), I32(5), "I32 argument is undefined"},
    {"Int64PlusInt32", Op::Add, I64(k2p40), I32(-1), I64(k2p40 - 1), nullptr},
    {"Int64PlusInt64Wraps", Op::Add, I64(kI64Max), I64(1), I64(kI64Min), nullptr},
    {"Int64PlusRealBecomesReal", Op::Add, I64(3), Real(0.5), Real(3.5), nullptr},
    {"Int64PlusNumericString", Op::Add, I64(3), Str("7"), I64(10), nullptr},
    {"UndefinedPlusNumber", Op::Add, Undef(), Real(1), Undef(), "unable to add undefined to a string"},
    {"NumberPlusUndefinedLeftKind", Op::Add, Of(RValueKind::Vec3), Undef(), Of(RValueKind::Vec3),
     "unable to add undefined to a string"},
    {"ArrayPlusNumber", Op::Add, Arr(1), Real(1), Arr(1),
     "invalid type for += lhs=[  ] (type=2), rhs=1 (type=0)"},
    {"NullPointerPlusString", Op::Add, Ptr(0), Str("s"), Ptr(0),
     "invalid type for += lhs=null (type=3), rhs=s (type=1)"},
    {"NullObjectPlusFraction", Op::Add, Obj(0), Real(0.5), Obj(0),
     "invalid type for += lhs=null (type=6), rhs=0.50 (type=0)"},
    {"Vec3PlusInt64", Op::Add, Of(RValueKind::Vec3), I64(-3), Of(RValueKind::Vec3),
     "invalid type for += lhs= (type=4), rhs=-3 (type=10)"},

    // += with a plain int32.
    {"AddIntToReal", Op::AddInt, Real(1.5), I32(2), Real(3.5), nullptr},
    {"AddIntToBool", Op::AddInt, Bool(0), I32(1), Bool(1), nullptr},
    {"AddIntToString", Op::AddInt, Str("1"), I32(1), Str("1"), "unable to add a number to string"},
    {"AddIntToInt32Wraps", Op::AddInt, I32(kI32Max), I32(1), I32(kI32Min), nullptr},
    {"AddIntToInt64SignExtends", Op::AddInt, I64(10), I32(-20), I64(-10), nullptr},
    {"AddIntToArray", Op::AddInt, Arr(0), I32(3), Arr(0),
     "invalid type for += lhs=\"Warning: recursive array found\" (type=2), rhs=3 (type=0)"},

    // += with a double.
    {"AddRealToInt32BecomesReal", Op::AddReal, I32(2), Real(0.5), Real(2.5), nullptr},
    {"AddRealToInt64BecomesReal", Op::AddReal, I64(2), Real(0.25), Real(2.25), nullptr},
    {"AddRealToBool", Op::AddReal, Bool(1), Real(0.5), Bool(1.5), nullptr},
    {"AddRealToString", Op::AddReal, Str("a"), Real(1), Str("a"), "unable to add a number to string"},
    {"AddRealToNullPointer", Op::AddReal, Ptr(0), Real(2.5), Ptr(0),
     "invalid type for += lhs=null (type=3), rhs=2.50 (type=0)"},

    // -=
    {"RealMinusInt32", Op::Sub, Real(5), I32(2), Real(3), nullptr},
    {"BoolMinusOne", Op::Sub, Bool(1), I32(1), Bool(0), nullptr},
    {"NumericStringMinusInt32BecomesReal", Op::Sub, Str("10"), I32(4), Real(6), nullptr},
    {"StringMinusString", Op::Sub, Str("10"), Str("2.5"), Real(7.5), nullptr},
    {"BadStringMinusNumber", Op::Sub, Str("abc"), I32(1), Str("abc"),
     "unable to convert string \"abc\" to number"},
    {"Int32MinusRealBecomesReal", Op::Sub, I32(5), Real(0.5), Real(4.5), nullptr},
    {"Int32MinusInt32Wraps", Op::Sub, I32(kI32Min), I32(1), I32(kI32Max), nullptr},
    {"Int32MinusInt64CutTo32Bits", Op::Sub, I32(5), I64(k2p32 + 1), I32(4), nullptr},
    {"Int64MinusInt32", Op::Sub, I64(5), I32(7), I64(-2), nullptr},
    {"Int64MinusRealBecomesReal", Op::Sub, I64(5), Real(0.5), Real(4.5), nullptr},
    {"Int64MinusInt64Wraps", Op::Sub, I64(kI64Min), I64(1), I64(kI64Max), nullptr},
    {"UndefinedMinusNumber", Op::Sub, Undef(), I32(1), Undef(), "unable to add undefined to a string"},
    {"ArrayMinusNumber", Op::Sub, Arr(1), I32(1), Arr(1),
     "invalid type for -= lhs=[  ] (type=2), rhs=1 (type=7)"},

    // *=: a number times a String repeats the text.
    {"RealTimesStringRepeats", Op::Mul, Real(3), Str("ab"), Str("ababab"), nullptr},
    {"StringTimesNumber", Op::Mul, Str("ababab"), Real(3), Str("ababab"),
     "invalid type for *= lhs=ababab (type=1), rhs=3 (type=0)"},
    {"FractionalCountTruncates", Op::Mul, Real(2.9), Str("ab"), Str("abab"), nullptr},
    {"ZeroCountGivesEmptyText", Op::Mul, Real(0), Str("ab"), Str(""), nullptr},
    {"NegativeCountGivesEmptyText", Op::Mul, Real(-1), Str("ab"), Str(""), nullptr},
    {"NaNCountGivesEmptyText", Op::Mul, Real(kNaN), Str("ab"), Str(""), nullptr},
    {"CountTimesNullTextGivesEmptyText", Op::Mul, Real(3), Str(nullptr), Str(""), nullptr},
    {"CountTimesNoRecordGivesEmptyText", Op::Mul, Real(3), StrNoRecord(), Str(""), nullptr},
    {"BoolTimesStringRepeatsOnce", Op::Mul, Bool(1), Str("ab"), Str("ab"), nullptr},
    {"Int32TimesStringRepeats", Op::Mul, I32(3), Str("xy"), Str("xyxyxy"), nullptr},
    {"Int64CountIsCutTo32Bits", Op::Mul, I64(k2p32 + 2), Str("ab"), Str("abab"), nullptr},
    {"RealTimesInt32", Op::Mul, Real(1.5), I32(3), Real(4.5), nullptr},
    {"BoolTimesReal", Op::Mul, Bool(1), Real(3), Bool(3), nullptr},
    {"Int32TimesInt64BecomesInt64", Op::Mul, I32(5), I64(k2p32), I64(5 * k2p32), nullptr},
    {"Int32TimesInt32Wraps", Op::Mul, I32(65536), I32(65536), I32(0), nullptr},
    {"Int32TimesInt32Negative", Op::Mul, I32(-7), I32(6), I32(-42), nullptr},
    {"Int32TimesRealBecomesReal", Op::Mul, I32(3), Real(1.5), Real(4.5), nullptr},
    {"Int32TimesBoolBecomesReal", Op::Mul, I32(3), Bool(1), Real(3), nullptr},
    {"Int64TimesInt32", Op::Mul, I64(3), I32(-2), I64(-6), nullptr},
    {"Int64TimesInt64Wraps", Op::Mul, I64(int64_t(1) << 62), I64(4), I64(0), nullptr},
    {"Int64TimesRealBecomesReal", Op::Mul, I64(3), Real(0.5), Real(1.5), nullptr},
    {"UndefinedTimesNumber", Op::Mul, Undef(), I32(2), Undef(), "unable to add undefined to a string"},
    {"NullPointerTimesNumber", Op::Mul, Ptr(0), I32(2), Ptr(0),
     "invalid type for *= lhs=null (type=3), rhs=2 (type=7)"},

    // /=: real division is IEEE; integer division truncates and never traps.
    {"RealOverReal", Op::Div, Real(1), Real(4), Real(0.25), nullptr},
    {"RealOverZeroIsInfinity", Op::Div, Real(1), Real(0), Real(kInf), nullptr},
    {"ZeroOverZeroIsNaN", Op::Div, Real(0), Real(0), Real(kNaN), nullptr},
    {"RealOverPointerIsInvalid", Op::Div, Real(1), Ptr(0), Real(1),
     "invalid type for /= lhs=1 (type=0), rhs=null (type=3)"},
    {"BoolOverPointerIsInvalid", Op::Div, Bool(1), Ptr(0), Bool(1),
     "invalid type for /= lhs=1 (type=13), rhs=null (type=3)"},
    {"Int32OverPointerIsReal", Op::Div, I32(1), Ptr(4), Real(0.25), nullptr},
    {"BoolOverInt32", Op::Div, Bool(1), I32(2), Bool(0.5), nullptr},
    {"NumericStringOverInt32", Op::Div, Str("9"), I32(2), Real(4.5), nullptr},
    {"StringOverZero", Op::Div, Str("-1"), Real(0), Real(-kInf), nullptr},
    {"Int32OverInt32Truncates", Op::Div, I32(7), I32(2), I32(3), nullptr},
    {"NegativeInt32OverInt32TruncatesTowardZero", Op::Div, I32(-7), I32(2), I32(-3), nullptr},
    {"Int32OverInt64BecomesInt64", Op::Div, I32(7), I64(-2), I64(-3), nullptr},
    {"Int32MinimumOverInt64MinusOne", Op::Div, I32(kI32Min), I64(-1), I64(int64_t(1) << 31), nullptr},
    {"Int32OverRealBecomesReal", Op::Div, I32(7), Real(2), Real(3.5), nullptr},
    {"Int32OverZero", Op::Div, I32(7), I32(0), I32(7), "integer division by zero"},
    {"Int32OverInt64Zero", Op::Div, I32(7), I64(0), I32(7), "integer division by zero"},
    {"Int32MinimumOverMinusOne", Op::Div, I32(kI32Min), I32(-1), I32(kI32Min),
     "integer division overflow: -2147483648 / -1"},
    {"Int64OverInt64", Op::Div, I64(-7), I64(2), I64(-3), nullptr},
    {"Int64OverInt32", Op::Div, I64(k2p40), I32(-4), I64(-(k2p40 / 4)), nullptr},
    {"Int64OverInt32Zero", Op::Div, I64(7), I32(0), I64(7), "integer division by zero"},
    {"Int64MinimumOverMinusOne", Op::Div, I64(kI64Min), I64(-1), I64(kI64Min),
     "integer division overflow: -9223372036854775808 / -1"},
    {"Int64MinimumOverInt32MinusOne", Op::Div, I64(kI64Min), I32(-1), I64(kI64Min),
     "integer division overflow: -9223372036854775808 / -1"},
    {"Int64OverPointerIsInvalid", Op::Div, I64(7), Ptr(0), I64(7),
     "invalid type for /= lhs=7 (type=10), rhs=null (type=3)"},
    {"Int64OverRealBecomesReal", Op::Div, I64(7), Real(2), Real(3.5), nullptr},
    {"ArrayOverNumber", Op::Div, Arr(1), I32(1), Arr(1),
     "invalid type for /= lhs=[  ] (type=2), rhs=1 (type=7)"},
};

// Runs each row of kCases as a test of its own, with a fresh fixture, so a failing row does not
// stop the others.
class ValueOperatorTable : public ::testing::TestWithParam<OpCase> {
protected:
    // Both operands are built with this. As a fixture member it outlives them, since they are
    // locals of the test body.
    Objects objects;
};

// Builds both operands anew from the row, applies the operator under Capture and then checks the
// report before the value. The last check runs for both outcomes, since expected already holds the
// old left side in the rows that report.
TEST_P(ValueOperatorTable, GivesTheResultOrTheReport) {
    const OpCase& c = GetParam();
    Value left(c.left, objects);
    Value right(c.right, objects);
    // The lambda works on the values by reference, so left can still be inspected after the
    // operation has reported.
    Outcome outcome = Capture([&] { Apply(c.op, left.get(), right.get()); });
    if (c.error) {
        EXPECT_TRUE(outcome.reported);
        EXPECT_EQ(outcome.message, c.error);
    } else {
        EXPECT_FALSE(outcome.reported) << outcome.message;
    }
    // After a report the left side keeps the value it had.
    ExpectValue(left.get(), c.expected);
}

// Generates one test per row, named after the row, so a single case can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Cases, ValueOperatorTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<OpCase>& info) {
                             return std::string(info.param.name);
                         });

// --- Details the table does not show ---------------------------------------------

TEST(ValueOperator, ConcatenationMakesANewRecordAndReleasesTheOldOne) {
    // Strings are shared by reference count, so += must not append in place: shared points to the
    // same record and would change too. The old record goes from two references to one, and left
    // ends with a new record that it alone holds.
    RValue left;
    // Gives the value a defined kind before anything is stored in it.
    RValue_InitUnset(&left);
    RValue_MakeString(&left, "ab");
    RValue shared;
    RValue_InitUnset(&shared);
    shared.CopyFrom(&left);
    // A bare pointer that holds no reference. It remains valid after left moves to its new record
    // only because shared still keeps the old one alive.
    RefCountedString* old = left.str;
    // Stops the test here if the record is not shared, since the counts checked below make sense
    // only from a start of two.
    ASSERT_EQ(old->RefCount(), 2);
    left.AddAssign(&shared);
    EXPECT_NE(left.str, old);
    EXPECT_EQ(old->RefCount(), 1);
    EXPECT_STREQ(shared.str->Text(), "ab");
    EXPECT_STREQ(left.str->Text(), "abab");
    EXPECT_EQ(left.str->RefCount(), 1);
    // By now the two values hold different records with one reference each, so both must be freed.
    left.Free();
    shared.Free();
}

// Left and right are the same value, so both halves must be read before the old record is
// released. The length 3 + 3 = 6 is checked next to the text because the record stores it
// separately.
TEST(ValueOperator, AddingAStringToItselfDoublesIt) {
    RValue value;
    RValue_InitUnset(&value);
    RValue_MakeString(&value, "xyz");
    value.AddAssign(&value);
    EXPECT_STREQ(value.str->Text(), "xyzxyz");
    EXPECT_EQ(value.str->Length(), 6);
    value.Free();
}

// When the result changes kind, the kind word is written afresh but the flags stay. Int32 2 plus
// Real 0.5 gives Real 2.5, and the mark in the top bit is gone because it belonged to the old
// content.
TEST(ValueOperator, KeepsTheFlagsAndDropsContainerMarksWhenTheKindChanges) {
    RValue value;
    value.i32 = 2;
    value.flags = 6;
    // The fields are filled by hand because the test needs a kind word and flags that the usual
    // makers would not produce together.
    value.kind = static_cast<uint32_t>(RValueKind::Int32) | 0x80000000u;
    RValue half{};
    half.real = 0.5;
    half.kind = static_cast<uint32_t>(RValueKind::Real);
    value.AddAssign(&half);
    // Compares the whole word and not Kind(), which masks the marks away and would pass even if
    // one were left behind.
    EXPECT_EQ(value.kind, static_cast<uint32_t>(RValueKind::Real));
    EXPECT_EQ(value.flags, 6u);
    EXPECT_EQ(value.real, 2.5);
}

// For AddAssignInt (and AddAssignReal) this pins a listed departure: the
// kind is read through the mask, not from the whole word.
TEST(ValueOperator, ReadsTheKindThroughTheMask) {
    // The counterpart of the test above: here the kind stays Real, so only the number may be
    // written. 1 + 2 gives 3, then 0.5 makes 3.5, and the mark must survive both calls.
    RValue value;
    value.real = 1;
    value.flags = 0;
    value.kind = static_cast<uint32_t>(RValueKind::Real) | 0x40000000u;
    value.AddAssignInt(2);
    EXPECT_EQ(value.Kind(), RValueKind::Real);
    EXPECT_EQ(value.real, 3);
    // The mask picks out the top byte, where the marks lie; the kind itself was checked two lines
    // up.
    EXPECT_EQ(value.kind & 0xff000000u, 0x40000000u); // kind unchanged, marks kept
    value.AddAssignReal(0.5);
    EXPECT_EQ(value.real, 3.5);
    EXPECT_EQ(value.kind & 0xff000000u, 0x40000000u);
}

// Takes one row for each way of failing: division by zero, division overflow, a number added to a
// string, an unsupported left kind and an undefined left side. With suppression on, control
// returns from the operator, so the left side could be overwritten after the failure; each row
// checks that it was not.
TEST(ValueOperator, SuppressedReportsLeaveTheLeftSideAsItWas) {
    SuppressionScope suppressed(true);
    struct Row {
        V left;
        V right;
        Op op;
    } rows[] = {
        {I32(7), I32(0), Op::Div},  {I64(kI64Min), I64(-1), Op::Div}, {Str("ab"), Real(1), Op::Add},
        {Arr(1), Real(1), Op::Add}, {Undef(), Real(1), Op::Mul},
    };
    Objects objects;
    for (const Row& row : rows) {
        // Cleared for each row; otherwise the mark left by the first failure would satisfy the
        // check for the rest.
        Error_Pending = false;
        Value left(row.left, objects);
        Value right(row.right, objects);
        Apply(row.op, left.get(), right.get());
        EXPECT_TRUE(Error_Pending) << row.left;
        // The row's own left operand is the expected value, so both kind and content must be as
        // they were.
        ExpectValue(left.get(), row.left);
    }
}

TEST(ValueOperator, RepeatBeyondTheLongestStringReportsAndKeepsTheCount) {
    // Pins a departure: the message "unable to repeat string: result of" is the runner's own.
    Objects objects;
    // 2^30 copies of a two-byte text make 2^31 = 2147483648 bytes, one more than an int32 length
    // can hold. The product has to be formed in 64 bits, or it would wrap before the check.
    Value count(I32(1 << 30), objects);
    Value text(Str("ab"), objects);
    Outcome outcome = Capture([&] { RValue_RepeatString(count.get(), text.get()); });
    EXPECT_TRUE(outcome.reported);
    EXPECT_EQ(outcome.message, "unable to repeat string: result of 2147483648 bytes is too long");
    ExpectValue(count.get(), I32(1 << 30));

    // Comes after the Capture above, which needs the report to be raised. From here on a failure
    // only sets Error_Pending.
    SuppressionScope suppressed(true);
    // The same operands through the operator this time: *= with a String on the right must apply
    // the same limit and leave the count an Int32.
    count->MulAssign(text.get());
    EXPECT_TRUE(Error_Pending);
    ExpectValue(count.get(), I32(1 << 30));
}

// The count is also the destination: it goes in as Real 2 and comes out as the String "abab". The
// source text still has one reference afterwards, so the result has a record of its own and keeps
// no hold on the source.
TEST(ValueOperator, RepeatOfTheNumberReleasesWhatItHeld) {
    Objects objects;
    Value count(Real(2), objects);
    Value text(Str("ab"), objects);
    RValue_RepeatString(count.get(), text.get());
    ExpectValue(count.get(), Str("abab"));
    EXPECT_EQ(text->str->RefCount(), 1);
}

TEST(ValueOperator, ConcatenationBeyondTheLongestStringReports) {
    // Pins a departure: the message "unable to add strings: result of" is the runner's own.
    // A record that claims a length near the limit; nothing is read from it
    // because the length check comes before any copy.
    Objects objects;
    // Two real bytes on each side, so a sum that exceeds the limit can come only from the changed
    // length field.
    Value left(Str("ab"), objects);
    Value right(Str("cd"), objects);
    // Saved because the record must get its true length back before it is used again.
    int32_t realLength = left->str->m_length;
    // The limit less one is 2147483646; with the two bytes of the right side the sum is
    // 2147483648, one above the int32 maximum and exactly the number in the message.
    left->str->m_length = std::numeric_limits<int32_t>::max() - 1;
    Outcome outcome = Capture([&] { left->AddAssign(right.get()); });
    // Must run before the checks below: ExpectValue reads the string, and with the false length it
    // could run far past the two bytes that exist.
    left->str->m_length = realLength;
    EXPECT_TRUE(outcome.reported);
    EXPECT_EQ(outcome.message, "unable to add strings: result of 2147483648 bytes is too long");
    ExpectValue(left.get(), Str("ab"));
}

// --- Two-operand forms ----------------------------------------------------------------

struct BinaryCase {
    const char* name;
    // A plain function pointer, so RValue_Add fits directly and the plain-number forms fit through
    // lambdas, which must capture nothing. The result comes first, and both operands are const.
    void (*run)(RValue* result, const RValue* left, const RValue* right);
    V left;
    V right;
    V expected;
};

// Lets GoogleTest print the row by name when a test fails.
std::ostream& operator<<(std::ostream& out, const BinaryCase& c) {
    return out << c.name;
}

// The plain-number forms read their number from the row's value.
const BinaryCase kBinaryCases[] = {
    {"AddKeepsLeftKind", RValue_Add, I32(5), I64(k2p32), I32(5)},
    {"AddStrings", RValue_Add, Str("a"), Str("b"), Str("ab")},
    {"AddInt", [](RValue* r, const RValue* l, const RValue* x) { RValue_AddInt(r, l, x->i32); }, I64(1),
     I32(-3), I64(-2)},
    {"Sub", RValue_Sub, Str("10"), I32(4), Real(6)},
    {"SubIntIsARealRight", [](RValue* r, const RValue* l, const RValue* x) { RValue_SubInt(r, l, x->i32); },
     I32(5), I32(2), Real(3)},
    {"MulIntIsARealRight", [](RValue* r, const RValue* l, const RValue* x) { RValue_MulInt(r, l, x->i32); },
     I32(3), I32(2), Real(6)},
    {"DivRealOnIntegers", [](RValue* r, const RValue* l, const RValue* x) { RValue_DivReal(r, l, x->real); },
     I32(7), Real(2), Real(3.5)},
};

// Like ValueOperatorTable, but for functions that write to a third value and must leave both
// operands alone.
class ValueOperatorBinary : public ::testing::TestWithParam<BinaryCase> {
protected:
    Objects objects;
};

// Besides the result, both operands are compared with the row again. A form that worked directly
// on left would give the right result and still fail there.
TEST_P(ValueOperatorBinary, WritesTheResultAndLeavesTheOperands) {
    const BinaryCase& c = GetParam();
    Value left(c.left, objects);
    Value right(c.right, objects);
    RValue result;
    // The result starts out unset, so the kind found afterwards was written by the call.
    RValue_InitUnset(&result);
    c.run(&result, left.get(), right.get());
    ExpectValue(&result, c.expected);
    ExpectValue(left.get(), c.left);
    ExpectValue(right.get(), c.right);
    // A string result must be held by this value alone. A higher count would mean that a temporary
    // reference was never given back, and its memory would outlast the Free below.
    if (result.Kind() == RValueKind::String) {
        EXPECT_EQ(result.str->RefCount(), 1);
    }
    // The result is a bare RValue without a wrapper, unlike left and right, so the test releases
    // it itself.
    result.Free();
}

INSTANTIATE_TEST_SUITE_P(Forms, ValueOperatorBinary, ::testing::ValuesIn(kBinaryCases),
                         [](const ::testing::TestParamInfo<BinaryCase>& info) {
                             // Row names become test names here as well, so the same limits on
                             // characters and uniqueness hold.
                             return std::string(info.param.name);
                         });

// A failing two-operand form must not write its destination at all, neither an unset value nor a
// copy of left.
TEST(ValueOperator, TwoOperandFormLeavesTheResultUntouchedWhenItReports) {
    Objects objects;
    Value left(Str("ab"), objects);
    Value right(Real(1), objects);
    RValue result;
    // A recognisable number is stored beforehand; had the function copied left into the result
    // before failing, the String "ab" would be found here instead of 42.
    result.real = 42;
    result.flags = 0;
    result.kind = static_cast<uint32_t>(RValueKind::Real);
    Outcome outcome = Capture([&] { RValue_Add(&result, left.get(), right.get()); });
    EXPECT_EQ(outcome.message, "unable to add a number to string");
    ExpectValue(&result, Real(42));
    EXPECT_EQ(left->str->RefCount(), 1); // the temporary copy was released
}

} // namespace

} // namespace value_operator_cases
