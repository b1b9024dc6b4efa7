/*
 * Runs sample values of many kinds through the conversions to bool, int32, int64, pointer and
 * real, and checks both the result and the exact error text. A table row becomes a live RValue
 * through Make, then Check converts it under ReportOf. A row that expects a report is converted
 * again with Error_Suppressed set, to see which fallback comes back. The later tests call the text
 * parsers directly: the String_ forms return success and write an output, while the VM_ forms
 * return the number, set a failed flag and report only on request. Error_Suppressed and
 * Error_Pending are globals shared by these steps, so the order in which they are set and cleared
 * matters.
 */
#include "core/support/ConversionTestSupport.h"

#include "core/value/ValueConversion.h"

#include <cmath>
#include <limits>
#include <string>

// The folder's test files compile as one unit: this file's helpers and
// using-directives stay in a namespace of its own.
namespace value_conversion_cases {

using namespace convtest;

namespace {

// NaN is unequal to itself under ==, so the struct row of ToRealByKind, which expects NaN, depends
// on Same for its comparison.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Expected for NaN and for reals outside the int32 range. It is also the honest result for
// -2147483648.9, so the number alone does not tell a caller whether the input fitted.
constexpr int32_t kI32Min = std::numeric_limits<int32_t>::min();
constexpr int64_t kI64Min = std::numeric_limits<int64_t>::min();
// Text saturates here: "9223372036854775808" is one above this value and still counts as a
// successful conversion.
constexpr int64_t kI64Max = std::numeric_limits<int64_t>::max();

// Holds the one checking routine that the tables share; the row's type parameter selects the
// result type, and the lambda passed along selects the conversion.
class ValueConversionTable : public ConversionFixture {
protected:
    // Converts once and compares the report. With no message expected, the result must match the
    // row; with one expected, a second, suppressed call must raise Error_Pending and return T{}.
    template <typename T, typename Convert> void Check(const Case<T>& row, Convert convert) {
        SCOPED_TRACE(std::string(row.name) + " (" + ::testing::PrintToString(row.value) + ")");
        RValue* value = Make(row.value);
        // The copy is kept for a byte comparison after the call. It covers the value's own fields
        // only, not the string, array or object they point to.
        RValue before = *value;
        // Starts at zero or false, and the first pass never compares it when a report is expected:
        // only the fallback of the second pass is checked then.
        T result{};
        std::string reported = ReportOf([&] { result = convert(value); });
        EXPECT_EQ(std::memcmp(&before, value, sizeof before), 0) << "the value changed";
        // Rows that leave out the fourth entry take the other branch, where the empty report is
        // itself a check: a conversion that gives the right number but also reports still fails.
        if (row.message) {
            EXPECT_EQ(reported, row.message);
            // Suppression turns the report into a mere mark in Error_Pending. That mark is cleared
            // before the call so that it can only come from this conversion, and suppression ends
            // right after it so that the next row reports again.
            Error_Suppressed = true;
            Error_Pending = false;
            T fallback = convert(value);
            Error_Suppressed = false;
            EXPECT_TRUE(Error_Pending);
            // Compared with T{} and not with row.expected, so the expected entry of a row that has
            // a message is never read.
            EXPECT_TRUE(Same(fallback, T{})) << "fallback " << fallback;
        } else {
            EXPECT_EQ(reported, "");
            EXPECT_TRUE(Same(result, row.expected)) << "got " << result << ", expected " << row.expected;
        }
    }
};

// Numbers are true only when strictly above one half, so 0.5, negatives and NaN all give false.
// Text is tried as the word true or false in any case, then as a number prefix: "1xyz" reads as 1
// and gives true. Undefined gives false without a report, unlike in the numeric conversions below.
TEST_F(ValueConversionTable, ToBoolByKind) {
    const Case<bool> rows[] = {
        {"real 0.5 is not above 0.5", Real(0.5), false},
        {"real just above 0.5", Real(0.500001), true},
        {"negative real", Real(-3), false},
        {"NaN real", Real(kNaN), false},
        {"bool true", Bool(1.0), true},
        {"bool false", Bool(0.0), false},
        {"text TRUE in capitals", Str("TRUE"), true},
        {"text fAlSe", Str("fAlSe"), false},
        {"number text ignores what follows", Str("1xyz"), true},
        {"number text 0.5", Str("0.5"), false},
        {"number text after white space", Str("  2"), true},
        {"white space before a word is refused", Str(" true"), false,
         "unable to convert string \" true\" to bool"},
        {"word text", Str("abc"), false, "unable to convert string \"abc\" to bool"},
        {"empty text", Str(""), false, "unable to convert string \"\" to bool"},
        {"string with a null text", StrNullText(), false},
        {"string without a record", StrNoRecord(), false},
        {"array", ArrayValue(), false, "bool argument is array"},
        {"pointer", Ptr(0x1000), false, "bool argument is ptr"},
        {"undefined", Of(RValueKind::Undefined), false},
        {"struct", Object(Obj::Struct), true},
        {"null object", Object(Obj::None), false},
        {"int32 5", I32(5), true},
        {"int32 0", I32(0), false},
        {"int32 -1", I32(-1), false},
        {"int64 -1", I64(-1), false},
        {"int64 2^40", I64(int64_t(1) << 40), true},
        {"unset", Of(RValueKind::Unset), false, "bool argument is unset"},
        {"vec3", Of(RValueKind::Vec3), false, "bool argument incorrect type 4"},
        {"null kind", Of(RValueKind::Null), false, "bool argument incorrect type 12"},
        {"iterator", Of(RValueKind::Iterator), false, "bool argument incorrect type 14"},
    };
    for (const auto& row : rows)
        Check(row, [](const RValue* v) { return RValue_ToBool(v); });
}

// Three kinds of overflow behave differently. Reals outside the range give the minimum, text
// saturates at the nearer limit, and int64 and pointer values are cut to their low 32 bits, so
// 0x100000005 gives 5 and 0xFFFFFFFF gives -1. The fraction is dropped before the range counts:
// 2147483647.5 still gives 2147483647.
TEST_F(ValueConversionTable, ToInt32ByKind) {
    const Case<int32_t> rows[] = {
        {"real -2.7 truncates toward zero", Real(-2.7), -2},
        {"real 2.7", Real(2.7), 2},
        {"real 3e10 is out of range", Real(3e10), kI32Min},
        {"NaN", Real(kNaN), kI32Min},
        {"just below 2^31", Real(2147483647.5), 2147483647},
        {"-2^31 - 0.9 truncates to -2^31", Real(-2147483648.9), kI32Min},
        {"-2^31 - 1 is out of range", Real(-2147483649.0), kI32Min},
        {"bool true", Bool(1.0), 1},
        {"text 42abc", Str("42abc"), 42},
        {"text with sign and blanks", Str("  -7"), -7},
        {"decimal text stops at the point", Str("3.9"), 3},
        {"too large text saturates", Str("99999999999"), 2147483647},
        {"too small text saturates", Str("-99999999999"), kI32Min},
        {"text abc", Str("abc"), 0, "unable to convert string \"abc\" to integer"},
        {"string with a null text", StrNullText(), 0},
        {"string without a record", StrNoRecord(), 0},
        {"array", ArrayValue(), 0, "I32 argument is array"},
        {"pointer keeps the low 32 bits", Ptr(0x1234567890), 0x34567890},
        {"undefined", Of(RValueKind::Undefined), 0, "I32 argument is undefined"},
        {"instance gives its id", Object(Obj::Instance), 123456},
        {"struct has no number", Object(Obj::Struct), kI32Min},
        {"int32", I32(-5), -5},
        {"int64 keeps the low 32 bits", I64(0x100000005), 5},
        {"int64 0xFFFFFFFF", I64(0xFFFFFFFF), -1},
        {"unset", Of(RValueKind::Unset), 0, "I32 argument is unset"},
        {"vec4", Of(RValueKind::Vec4), 0, "I32 argument incorrect type 8"},
    };
    for (const auto& row : rows)
        Check(row, [](const RValue* v) { return RValue_ToInt32(v); });
}

// A real of 3e10 fits here, while 1e19 lies above 2^63 (about 9.22e18) and gives the minimum. The
// reports do not share one prefix: an array says INT64, but undefined, unset and unsupported kinds
// say I64, and the comparison is exact.
TEST_F(ValueConversionTable, ToInt64ByKind) {
    const Case<int64_t> rows[] = {
        {"real -2.7", Real(-2.7), -2},
        {"real 3e10 fits", Real(3e10), 30000000000},
        {"real 1e19 is out of range", Real(1e19), kI64Min},
        {"NaN", Real(kNaN), kI64Min},
        {"bool", Bool(1.0), 1},
        {"text 12abc", Str("12abc"), 12},
        {"too large text saturates", Str("9223372036854775808"), kI64Max},
        {"text x", Str("x"), 0, "unable to convert string \"x\" to int64"},
        {"string without a record", StrNoRecord(), 0},
        {"array", ArrayValue(), 0, "INT64 argument is array"},
        {"pointer", Ptr(0x123456789A), 0x123456789A},
        {"undefined", Of(RValueKind::Undefined), 0, "I64 argument is undefined"},
        {"instance", Object(Obj::Instance), 123456},
        {"int32 is sign-extended", I32(-5), -5},
        {"int64", I64(kI64Min + 1), kI64Min + 1},
        {"unset", Of(RValueKind::Unset), 0, "I64 argument is unset"},
        {"matrix", Of(RValueKind::Matrix), 0, "I64 argument incorrect type 9"},
    };
    for (const auto& row : rows)
        Check(row, [](const RValue* v) { return RValue_ToInt64(v); });
}

// Reals, text and int64 keep their low 32 bits and are zero-extended, while int32 is
// sign-extended: I64(-1) gives 4294967295 but I32(-1) gives -1. Text is read in base 16, and text
// without a hexadecimal digit gives 0 with no report. The expected addresses above 32 bits need a
// 64-bit intptr_t.
TEST_F(ValueConversionTable, ToPointerByKind) {
    const Case<intptr_t> rows[] = {
        // 30000000000 = 6 * 2^32 + 4230196224: the low 32 bits, not
        // sign-extended (-64771072).
        {"real 3e10 keeps the low 32 bits", Real(3e10), 4230196224},
        {"real -1 keeps the low 32 bits", Real(-1), 0xFFFFFFFF},
        {"text ffffffff keeps the low 32 bits", Str("ffffffff"), 0xFFFFFFFF},
        {"real 7.9", Real(7.9), 7},
        {"text ff is hexadecimal", Str("ff"), 255},
        {"text with 0x prefix", Str("0x10"), 16},
        {"text that is not hexadecimal is 0 silently", Str("zz"), 0},
        {"long hexadecimal text keeps the low 32 bits", Str("100000001"), 1},
        {"string without a record", StrNoRecord(), 0},
        {"array", ArrayValue(), 0, "PTR argument is array"},
        {"pointer", Ptr(0x123456789A), 0x123456789A},
        {"undefined", Of(RValueKind::Undefined), 0, "PTR argument is undefined"},
        {"null object", Object(Obj::None), 0},
        {"int32", I32(-1), -1},
        {"int64 keeps the low 32 bits", I64(0x100000002), 2},
        {"int64 -1 keeps the low 32 bits", I64(-1), 0xFFFFFFFF},
        {"unset", Of(RValueKind::Unset), 0, "PTR argument is unset"},
        {"accessor", Of(RValueKind::Accessor), 0, "PTR argument incorrect type 11"},
    };
    for (const auto& row : rows)
        Check(row, [](const RValue* v) { return RValue_ToPointer(v); });
}

// Only radix 10 writes a minus sign; other radixes print the 32-bit pattern as unsigned, so -1 in
// radix 16 is ffffffff. A radix below 2 or above 36 leaves an empty string.
TEST(ValueConversion, ItoaWritesEveryRadixAsTheCRuntimeDoes) {
    struct Row {
        int value;
        int radix;
        const char* text;
    };
    const Row rows[] = {
        {0, 10, "0"},
        {-123, 10, "-123"},
        {INT32_MIN, 10, "-2147483648"},
        {INT32_MAX, 10, "2147483647"},
        {255, 16, "ff"},
        {-1, 16, "ffffffff"}, // unsigned outside radix 10
        {-1, 2, "11111111111111111111111111111111"},
        {INT32_MIN, 8, "20000000000"},
        {35, 36, "z"},
        {1295, 36, "zz"},
        {5, 1, ""},
        {5, 37, ""},
    };
    for (const Row& row : rows) {
        // The longest text is 32 binary digits plus the terminator, 33 characters. The initial
        // content shows whether a refused radix really writes an empty string or just leaves the
        // buffer alone.
        char buffer[34] = "stale";
        // Both sides are character pointers, so this compares addresses: the function must return
        // the buffer it was given. The text is compared on the next line.
        EXPECT_EQ(itoa(row.value, buffer, row.radix), buffer);
        EXPECT_STREQ(buffer, row.text) << row.value << " radix " << row.radix;
    }
}

// Pointers are read as a signed 32-bit number, so 0xFFFFFFFF gives -1, unlike the zero-extension
// in ToPointerByKind. The int64 row uses 2^53 + 1 = 9007199254740993, which lies halfway between
// two doubles and rounds to the even one, 9007199254740992. A struct gives NaN without a report.
TEST_F(ValueConversionTable, ToRealByKind) {
    const Case<double> rows[] = {
        {"real", Real(2.5), 2.5},
        {"bool", Bool(1.0), 1.0},
        {"text with exponent", Str("1e3"), 1000.0},
        {"text 12abc", Str("12abc"), 12.0},
        {"hexadecimal text", Str("0x10"), 16.0},
        {"text abc", Str("abc"), 0.0, "unable to convert string \"abc\" to number"},
        {"string with a null text", StrNullText(), 0.0},
        {"array", ArrayValue(), 0.0, "REAL argument is array"},
        {"pointer: low 32 bits as a signed number", Ptr(0xFFFFFFFF), -1.0},
        {"pointer above 32 bits", Ptr(0x100000007), 7.0},
        {"undefined", Of(RValueKind::Undefined), 0.0, "REAL argument is undefined"},
        {"instance", Object(Obj::Instance), 123456.0},
        {"struct", Object(Obj::Struct), kNaN},
        {"int32", I32(-5), -5.0},
        {"int64 rounds to the nearest double", I64((int64_t(1) << 53) + 1), 9007199254740992.0},
        {"unset", Of(RValueKind::Unset), 0.0, "REAL argument is unset"},
        {"null kind", Of(RValueKind::Null), 0.0, "REAL argument incorrect type 12"},
    };
    for (const auto& row : rows)
        Check(row, [](const RValue* v) { return RValue_ToReal(v); });
}

// The address is known only at run time, so this case stands outside the table. An object converts
// to the address of the object itself, where the number conversions give an instance's id.
TEST_F(ValueConversionTable, PointerAndObjectGiveTheirAddress) {
    RValue* object = Make(Object(Obj::Struct));
    EXPECT_EQ(RValue_ToPointer(object), reinterpret_cast<intptr_t>(m_struct));
}

// The top bit is set on top of the Int32 kind. Code that compared the whole word with the kind
// would miss the int32 case in each of these three calls.
TEST_F(ValueConversionTable, KindReadsThroughTheMask) {
    RValue* value = Make(I32(7));
    value->kind |= 0x80000000u; // a nested-map mark of the containers
    EXPECT_EQ(RValue_ToInt32(value), 7);
    EXPECT_TRUE(RValue_ToBool(value));
    EXPECT_STREQ(RValue_KindName(value), "int32");
}

// Object values are named after the object they hold: a method gives "method", while a struct, an
// instance and a null object all give "struct". Unset and the out-of-list kind 15 both fall
// through to "unknown".
TEST_F(ValueConversionTable, KindNames) {
    const struct {
        V value;
        const char* name;
    } rows[] = {
        {Real(1), "number"},
        {Str("a"), "string"},
        {ArrayValue(), "array"},
        {Ptr(1), "ptr"},
        {Of(RValueKind::Vec3), "vec3"},
        {Of(RValueKind::Undefined), "undefined"},
        {Object(Obj::Method), "method"},
        {Object(Obj::Struct), "struct"},
        {Object(Obj::Instance), "struct"},
        {Object(Obj::None), "struct"},
        {I32(1), "int32"},
        {Of(RValueKind::Vec4), "vec4"},
        {Of(RValueKind::Matrix), "vec44"},
        {I64(1), "int64"},
        {Of(RValueKind::Accessor), "accessor"},
        {Of(RValueKind::Null), "null"},
        {Bool(1), "bool"},
        {Of(RValueKind::Iterator), "iterator"},
        {Of(RValueKind::Unset), "unknown"},
        {Of(static_cast<RValueKind>(15)), "unknown"},
    };
    for (const auto& row : rows)
        EXPECT_STREQ(RValue_KindName(Make(row.value)), row.name) << row.value;
}

// A null result has three causes that the caller cannot tell apart: a record with null text, no
// record at all, or a value that is not a string. No number is turned into text here.
TEST_F(ValueConversionTable, TextOfStringValues) {
    EXPECT_STREQ(RValue_GetCString(Make(Str("abc"))), "abc");
    EXPECT_EQ(RValue_GetCString(Make(StrNullText())), nullptr);
    EXPECT_EQ(RValue_GetCString(Make(StrNoRecord())), nullptr);
    EXPECT_EQ(RValue_GetCString(Make(Real(1))), nullptr);
}

// Words must match the whole text, so "truex" and " true" fail, while numbers may have leading
// blanks and trailing characters. "nan" parses successfully and is false because it is not above
// 0.5.
TEST(StringParse, BoolTexts) {
    const struct {
        const char* text;
        bool ok;
        bool value;
    } rows[] = {
        {"true", true, true}, {"TRUE", true, true},  {"False", true, false},  {"1xyz", true, true},
        {"0.5", true, false}, {"0.6", true, true},   {" 1", true, true},      {"-3", true, false},
        {"inf", true, true},  {"nan", true, false},  {"truex", false, false}, {" true", false, false},
        {"", false, false},   {"yes", false, false},
    };
    for (const auto& row : rows) {
        // Starts at the opposite of the expected value, so a parser that returns success without
        // writing its output is caught.
        bool value = !row.value;
        EXPECT_EQ(String_ParseBool(row.text, &value), row.ok) << row.text;
        if (row.ok) {
            EXPECT_EQ(value, row.value) << row.text;
        }
    }
    // Null text is refused and the output keeps its old value.
    bool untouched = true;
    EXPECT_FALSE(String_ParseBool(nullptr, &untouched));
    EXPECT_TRUE(untouched);
}

TEST(StringParse, NumberTextsConsumePrefixes) {
    double real = -1;
    EXPECT_TRUE(String_ToReal("12abc", &real));
    EXPECT_EQ(real, 12.0);
    EXPECT_TRUE(String_ToReal("  .25", &real));
    EXPECT_EQ(real, 0.25);
    // The hexadecimal prefix 0x1 is read as 1. Had the exponent been accepted as -3, the result
    // would be 0.125.
    EXPECT_TRUE(String_ToReal("0x1p+-3", &real));
    EXPECT_EQ(real, 1.0) << "a doubled exponent sign ends the number before the p";
    // The output still holds 1.0 from the parse above; -1 makes a zero written on failure visible.
    real = -1;
    EXPECT_FALSE(String_ToReal("abc", &real));
    EXPECT_FALSE(String_ToReal("", &real));
    EXPECT_FALSE(String_ToReal(nullptr, &real));
    EXPECT_EQ(real, -1) << "failure leaves the output";

    int32_t i32 = -1;
    EXPECT_TRUE(String_ToInt32("12abc", &i32));
    EXPECT_EQ(i32, 12);
    // One above the int32 maximum: overflow counts as success and the output saturates.
    EXPECT_TRUE(String_ToInt32("2147483648", &i32));
    EXPECT_EQ(i32, 2147483647);
    EXPECT_FALSE(String_ToInt32("x1", &i32));

    int64_t i64 = -1;
    // Exactly the int64 minimum, so it fits without saturating. Further down, a lone minus sign
    // fails because no digit follows it.
    EXPECT_TRUE(String_ToInt64("-9223372036854775808", &i64));
    EXPECT_EQ(i64, kI64Min);
    EXPECT_TRUE(String_ToInt64("0x10", &i64));
    EXPECT_EQ(i64, 0) << "base 10 stops at the x";
    EXPECT_FALSE(String_ToInt64("-", &i64));
}

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class StringParseVM : public ConversionFixture {};

// The second argument asks for a report and the third receives the failure. A quiet failure still
// returns zero or false and sets the flag, which is then the sole way to tell "abc" from a real 0.
TEST_F(StringParseVM, FailuresReportOnlyWhenAsked) {
    bool failed = false;
    EXPECT_EQ(VM_StringToReal("2.5", true, &failed), 2.5);
    EXPECT_FALSE(failed);
    EXPECT_EQ(VM_StringToInt64("-12z", true, &failed), -12);
    EXPECT_FALSE(failed);
    EXPECT_TRUE(VM_StringToBool("True", true, &failed));
    EXPECT_FALSE(failed);

    // Cleared before each quiet call, because the flag set by one failure would otherwise satisfy
    // the check of the next.
    failed = false;
    EXPECT_EQ(ReportOf([&] { EXPECT_EQ(VM_StringToReal("abc", false, &failed), 0.0); }), "");
    EXPECT_TRUE(failed);
    failed = false;
    EXPECT_EQ(ReportOf([&] { EXPECT_EQ(VM_StringToInt64("abc", false, &failed), 0); }), "");
    EXPECT_TRUE(failed);
    failed = false;
    EXPECT_EQ(ReportOf([&] { EXPECT_FALSE(VM_StringToBool("abc", false, &failed)); }), "");
    EXPECT_TRUE(failed);

    // The wording here is "to float", while RValue_ToReal reports "to number" for the same text.
    EXPECT_EQ(ReportOf([&] { VM_StringToReal("abc", true, &failed); }),
              "unable to convert string \"abc\" to float");
    EXPECT_EQ(ReportOf([&] { VM_StringToInt64("abc", true, &failed); }),
              "unable to convert string \"abc\" to int64");
    EXPECT_EQ(ReportOf([&] { VM_StringToBool("abc", true, &failed); }),
              "unable to convert string \"abc\" to bool");
}

// A null text is reported with empty quotes, the same message that an empty text would give.
TEST_F(StringParseVM, NullTextIsTheEmptyText) {
    bool failed = false;
    EXPECT_EQ(ReportOf([&] { VM_StringToReal(nullptr, true, &failed); }),
              "unable to convert string \"\" to float");
    // With suppression on, the call returns even though a report was requested, so its zero
    // result, the failed flag and Error_Pending can all be checked.
    Error_Suppressed = true;
    failed = false;
    EXPECT_EQ(VM_StringToInt64(nullptr, true, &failed), 0);
    EXPECT_TRUE(failed);
    EXPECT_TRUE(Error_Pending);
}

} // namespace

} // namespace value_conversion_cases
