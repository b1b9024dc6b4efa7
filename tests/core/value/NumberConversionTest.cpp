/*
 * Checks the number conversions on boundary values and malformed text: doubles truncated to
 * integers, and text parsed to doubles or to 64-bit and 32-bit integers. Most tests walk a table
 * of inputs with expected results. The parsing tables also give how many characters must be
 * consumed, measured from the end pointer the parser hands back, so a right value with a wrong
 * stopping point still fails. The last test repeats some double parsing under a process locale
 * with a decimal comma, which its fixture installs and later restores.
 */
#include "core/value/NumberConversion.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The two minimums serve two purposes: they are the lower saturation limit when parsing text, and
// the answer of a truncation whose input is NaN or does not fit, even when that input is positive.
constexpr int32_t kI32Min = std::numeric_limits<int32_t>::min();
constexpr int32_t kI32Max = std::numeric_limits<int32_t>::max();
constexpr int64_t kI64Min = std::numeric_limits<int64_t>::min();
constexpr int64_t kI64Max = std::numeric_limits<int64_t>::max();

// The range applies to the value after the fraction is dropped: 2147483647.99 becomes 2147483647
// and fits. A result of kI32Min alone therefore cannot tell a genuine -2^31 from a rejected input.
TEST(NumberConversion, Int32TruncationAtTheBoundaries) {
    const struct {
        double value;
        int32_t expected;
    } rows[] = {
        {kNaN, kI32Min},
        {kInf, kI32Min},
        {-kInf, kI32Min},
        {2147483647.0, kI32Max},
        {2147483647.99, kI32Max},
        {2147483648.0, kI32Min}, // 2^31 does not fit
        {-2147483648.0, kI32Min},
        {-2147483648.99, kI32Min}, // truncates to -2^31, which fits
        {-2147483649.0, kI32Min},
        {-2.7, -2},
        {2.7, 2},
        {-0.0, 0},
        {1e300, kI32Min},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Double_ToInt32Truncated(row.value), row.expected) << row.value;
}

TEST(NumberConversion, Int64TruncationAtTheBoundaries) {
    // Doubles just inside 2^63 in magnitude are 1024 apart, so the neighbour of -2^63 towards zero
    // is kI64Min + 1024. The neighbour away from zero lies outside the range and gives kI64Min.
    const double twoTo63 = std::ldexp(1.0, 63);
    const struct {
        double value;
        int64_t expected;
    } rows[] = {
        {kNaN, kI64Min},
        {kInf, kI64Min},
        {-kInf, kI64Min},
        {twoTo63, kI64Min},
        // The largest double below 2^63 is 2^63 - 1024.
        {std::nextafter(twoTo63, 0.0), kI64Max - 1023},
        {-twoTo63, kI64Min},
        {std::nextafter(-twoTo63, 0.0), kI64Min + 1024},
        {std::nextafter(-twoTo63, -kInf), kI64Min},
        {-2.9, -2},
        {3e10, 30000000000},
        {-1e19, kI64Min},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Double_ToInt64Truncated(row.value), row.expected) << row.value;
}

struct DoubleRow {
    const char* text;
    double value;
    // Counted from the start of the text, leading white space and sign included; 0 means no number
    // was accepted and the end pointer stays at the start.
    int consumed;
};

void ExpectDouble(const DoubleRow& row) {
    const char* end = nullptr;
    double value = Number_StrToDouble(row.text, &end);
    // NaN compares unequal to itself, so it needs its own check. The other values are compared
    // exactly, with no tolerance, but 0.0 equals -0.0 there, so a row cannot check the sign of a
    // zero.
    if (std::isnan(row.value))
        EXPECT_TRUE(std::isnan(value)) << '"' << row.text << "\" gave " << value;
    else
        EXPECT_EQ(value, row.value) << '"' << row.text << '"';
    EXPECT_EQ(end - row.text, row.consumed) << '"' << row.text << '"';
}

// An incomplete tail is given back rather than rejecting the number: "1e+" yields 1 after one
// character, and "infinit" yields infinity after three. In "  -2.5e2x" the two blanks, the sign
// and "2.5e2" make 8.
TEST(NumberConversion, StrToDoubleFollowsStrtodPrefixRules) {
    const DoubleRow rows[] = {
        {"1.5", 1.5, 3},
        {"  -2.5e2x", -250.0, 8},
        {"\t\n\v\f\r+.5", 0.5, 8},
        {"5.", 5.0, 2},
        {"1e", 1.0, 1},
        {"1e+", 1.0, 1},
        {"1e+2", 100.0, 4},
        {"1,5", 1.0, 1},
        {"0.1", 0.1, 3},
        {"0x1F", 31.0, 4},
        {"0X1.8p1", 3.0, 7},
        {"0x1p+3", 8.0, 6},
        {"-0x1P-1", -0.5, 7},
        // An exponent takes one sign at most; a bad one leaves the "p" unread.
        {"0x1p+-3", 1.0, 3},
        {"0x1p-+3", 1.0, 3},
        {"0x1p--3", 1.0, 3},
        {"0x1.8p+-1", 1.5, 5},
        {"0x1.8p", 1.5, 5},
        {"0x1p+", 1.0, 3},
        {"-0x10", -16.0, 5},
        {"0x.8", 0.5, 4},
        {"0x", 0.0, 1},  // the 0 alone
        {"0xg", 0.0, 1}, // the 0 alone
        {"inf", kInf, 3},
        {"INFINITY", kInf, 8},
        {"-Infinity", -kInf, 9},
        {"infinit", kInf, 3},
        {"nan", kNaN, 3},
        {"NaN(abc_1)", kNaN, 10},
        {"nan(", kNaN, 3},
        {".", 0.0, 0},
        {"+", 0.0, 0},
        {"-", 0.0, 0},
        {"+-1", 0.0, 0},
        {"- 1", 0.0, 0},
        {"abc", 0.0, 0},
        {"", 0.0, 0},
        {"in", 0.0, 0},
        {"1.7976931348623157e308", std::numeric_limits<double>::max(), 22},
        {"4.9406564584124654e-324", std::numeric_limits<double>::denorm_min(), 23},
    };
    for (const auto& row : rows)
        ExpectDouble(row);
}

TEST(NumberConversion, StrToDoubleOutOfRangeGivesInfinityOrZero) {
    // These strings must outlive the rows, which keep only their c_str pointers. They stand for
    // 10^400 and 10^-401, out of range by digit count alone with no exponent, and all 401 and 403
    // characters must still be consumed.
    const std::string hugeDigits = "1" + std::string(400, '0');
    const std::string tinyDigits = "0." + std::string(400, '0') + "1";
    const DoubleRow rows[] = {
        {"1e400", kInf, 5},
        {"-1e400", -kInf, 6},
        {"1e-400", 0.0, 6},
        {"1.7976931348623159e308", kInf, 22}, // beyond halfway to the next power of two
        {"0x1p99999", kInf, 9},
        {"0x1p-99999", 0.0, 10},
        {hugeDigits.c_str(), kInf, 401},
        {tinyDigits.c_str(), 0.0, 403},
    };
    for (const auto& row : rows)
        ExpectDouble(row);
    // The sign survives underflow and a plain negative zero; signbit is needed because -0.0 ==
    // 0.0.
    EXPECT_TRUE(std::signbit(Number_StrToDouble("-1e-400", nullptr)));
    EXPECT_TRUE(std::signbit(Number_StrToDouble("-0", nullptr)));
}

TEST(NumberConversion, StrToDoubleOfNullAcceptsNothing) {
    // Starts non-null so that the null seen afterwards proves the parser wrote it.
    const char* end = "sentinel";
    EXPECT_EQ(Number_StrToDouble(nullptr, &end), 0.0);
    EXPECT_EQ(end, nullptr);
}

// Overflow saturates but still consumes every digit, 23 in the longest row. Base 0 takes the base
// from the prefix, so "010" is octal 8, while base 10 stops "0x10" after the 0. Bases 1 and 37
// fall outside 2 to 36 and accept nothing.
TEST(NumberConversion, StrToIntegerFollowsStrtolRules) {
    const struct {
        const char* text;
        int base;
        int64_t value;
        int consumed;
    } rows[] = {
        {"42abc", 10, 42, 2},
        {"  -17", 10, -17, 5},
        {"+5", 10, 5, 2},
        {"9223372036854775807", 10, kI64Max, 19},
        {"9223372036854775808", 10, kI64Max, 19},
        {"-9223372036854775808", 10, kI64Min, 20},
        {"-9223372036854775809", 10, kI64Min, 20},
        {"99999999999999999999999", 10, kI64Max, 23},
        {"0x10", 10, 0, 1},
        {"abc", 10, 0, 0},
        {"-", 10, 0, 0},
        {" ", 10, 0, 0},
        {"ff", 16, 255, 2},
        {"0xff", 16, 255, 4},
        {"0XfF", 16, 255, 4},
        {"0x", 16, 0, 1},
        {"-ff", 16, -255, 3},
        {"FFFFFFFFFFFFFFFF", 16, kI64Max, 16},
        {"g", 16, 0, 0},
        {"010", 0, 8, 3},
        {"0x1A", 0, 26, 4},
        {"12", 0, 12, 2},
        {"z", 36, 35, 1},
        {"12", 1, 0, 0},
        {"12", 37, 0, 0},
    };
    for (const auto& row : rows) {
        const char* end = nullptr;
        EXPECT_EQ(Number_StrToInt64(row.text, &end, row.base), row.value) << row.text << " base " << row.base;
        EXPECT_EQ(end - row.text, row.consumed) << row.text << " base " << row.base;
    }
}

TEST(NumberConversion, StrToInt32SaturatesLikeA32BitLong) {
    EXPECT_EQ(Number_StrToInt32("2147483647", nullptr, 10), kI32Max);
    // 2^31 would fit a 64-bit integer, so this fails if the 32-bit limit is not applied; the last
    // check overflows 64 bits as well.
    EXPECT_EQ(Number_StrToInt32("2147483648", nullptr, 10), kI32Max);
    EXPECT_EQ(Number_StrToInt32("-2147483648", nullptr, 10), kI32Min);
    EXPECT_EQ(Number_StrToInt32("-2147483649", nullptr, 10), kI32Min);
    EXPECT_EQ(Number_StrToInt32("99999999999999999999999", nullptr, 10), kI32Max);
}

// Switches LC_ALL to a locale whose decimal separator is a comma for the
// test's duration; none installed skips the test.
class NumberConversionLocale : public ::testing::Test {
protected:
    void SetUp() override {
        const char* current = std::setlocale(LC_ALL, nullptr);
        // Copied because later setlocale calls may overwrite the string returned by this query.
        m_saved = current ? current : "C";
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR.utf8", "fr_FR",
                                 "ru_RU.UTF-8", "nl_NL.UTF-8", "es_ES.UTF-8", "it_IT.UTF-8"}) {
            // A successful switch is not enough: the separator is checked too, and the first match
            // stays active for the test.
            if (std::setlocale(LC_ALL, name) && std::localeconv()->decimal_point[0] == ',') return;
        }
        // A candidate that was accepted but lacks the comma would still be active here.
        std::setlocale(LC_ALL, m_saved.c_str());
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    }
    // The locale is process-wide, so leaving it switched would affect later tests.
    void TearDown() override { std::setlocale(LC_ALL, m_saved.c_str()); }

    std::string m_saved;
};

TEST_F(NumberConversionLocale, ParsingIgnoresTheDecimalComma) {
    // The C runtime's own strtod follows the locale: proof the switch took.
    ASSERT_EQ(std::strtod("1.5", nullptr), 1.0);
    const char* end = nullptr;
    EXPECT_EQ(Number_StrToDouble("1.5", &end), 1.5);
    EXPECT_STREQ(end, "");
    // A parser that followed the locale would read 1.5 here; the expected one stops at the comma,
    // one character in.
    const char* comma = "1,5";
    EXPECT_EQ(Number_StrToDouble(comma, &end), 1.0);
    EXPECT_EQ(end, comma + 1);
    EXPECT_EQ(Number_StrToDouble("-2.25e1", nullptr), -22.5);
}

} // namespace
