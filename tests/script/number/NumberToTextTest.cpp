#include "script/number/NumberToText.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct TextCase {
    const char* name;
    double value;
    int ndig;
    const char* expected;
};

std::string Format(double value, int ndig, size_t size = 64) {
    char buffer[1024];
    char* end = Dtoa_FormatDouble(buffer, &value, ndig, size);
    if (!end) return "<fail>";
    EXPECT_EQ(*end, '\0');
    return std::string(buffer, end);
}

class NumberTextTable : public ::testing::TestWithParam<TextCase> {};

TEST_P(NumberTextTable, GivesTheTextOfTheRules) {
    const TextCase& c = GetParam();
    EXPECT_EQ(Format(c.value, c.ndig), c.expected) << c.name;
}

// Expected texts written from the layout rules: plain from decpt -5 up to
// k + 20, exponent form with a sign and minimal digits otherwise.
const TextCase kShortestCases[] = {
    {"zero", 0.0, 0, "0"},
    {"negative_zero", -0.0, 0, "-0"},
    {"one_tenth", 0.1, 0, "0.1"},
    {"fraction", 123.456, 0, "123.456"},
    {"half", 0.5, 0, "0.5"},
    {"hundred", 100.0, 0, "100"},
    {"sum_not_exact", 0.1 + 0.2, 0, "0.30000000000000004"},
    {"two_to_53", 9007199254740992.0, 0, "9007199254740992"},
    {"e20_plain", 1e20, 0, "100000000000000000000"},
    {"e21_exponent", 1e21, 0, "1e+21"},
    {"one_and_half_e21_plain", 1.5e21, 0, "1500000000000000000000"},
    {"one_and_half_e22_exponent", 1.5e22, 0, "1.5e+22"},
    {"seventeen_digits_plain", 1.2345678901234568e20, 0, "123456789012345680000"},
    {"e100", 1e100, 0, "1e+100"},
    {"longest_plain", 1.2345678901234567e36, 0, "1234567890123456700000000000000000000"},
    {"past_longest_plain", 1.2345678901234568e37, 0, "1.2345678901234568e+37"},
    {"e_minus5", 0.00001, 0, "0.00001"},
    {"e_minus6_plain", 0.000001, 0, "0.000001"},
    {"decpt_minus5_plain", 1.5e-6, 0, "0.0000015"},
    {"e_minus7_exponent", 1e-7, 0, "1e-7"},
    {"digits_e_minus7", 1.2345e-7, 0, "1.2345e-7"},
    {"smallest_denormal", 5e-324, 0, "5e-324"},
    {"smallest_normal", DBL_MIN, 0, "2.2250738585072014e-308"},
    {"largest", DBL_MAX, 0, "1.7976931348623157e+308"},
    {"negative_largest", -DBL_MAX, 0, "-1.7976931348623157e+308"},
    {"negative", -2.5, 0, "-2.5"},
    {"negative_small", -1e-7, 0, "-1e-7"},
    {"nan", kNaN, 0, "NaN"},
    {"negative_nan", -kNaN, 0, "NaN"},
    {"infinity", kInf, 0, "Infinity"},
    {"negative_infinity", -kInf, 0, "-Infinity"},
    {"negative_ndig_is_shortest", 0.1, -3, "0.1"},
};
INSTANTIATE_TEST_SUITE_P(Shortest, NumberTextTable, ::testing::ValuesIn(kShortestCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Correctly rounded digits, ties to even, trailing zeros dropped.
const TextCase kDigitCases[] = {
    {"one_digit_rounds_down", 123.456, 1, "100"},
    {"one_digit_tenth", 0.1, 1, "0.1"},
    {"one_digit_tie_to_even_down", 2.5, 1, "2"},
    {"one_digit_tie_to_even_up", 3.5, 1, "4"},
    {"one_digit_denormal", 5e-324, 1, "5e-324"},
    {"one_digit_largest", DBL_MAX, 1, "2e+308"},
    {"one_digit_negative", -2.5, 1, "-2"},
    {"one_digit_zero", 0.0, 1, "0"},
    {"one_digit_negative_zero", -0.0, 1, "-0"},
    {"one_digit_e21", 1e21, 1, "1e+21"},
    {"one_digit_nan", kNaN, 1, "NaN"},
    {"one_digit_infinity", -kInf, 1, "-Infinity"},
    {"two_digits", 123.456, 2, "120"},
    {"two_digits_carry", 9.99, 2, "10"},
    {"two_digits_tie", 1.25, 2, "1.2"},
    {"two_digits_e22", 1.5e22, 2, "1.5e+22"},
    {"two_digits_plain_e21", 1.5e21, 2, "1500000000000000000000"},
    {"two_digits_small", 1.2345e-7, 2, "1.2e-7"},
    {"two_digits_micro", 0.000001, 2, "0.000001"},
    {"seventeen_tenth", 0.1, 17, "0.10000000000000001"},
    {"seventeen_exact_enough", 123.456, 17, "123.456"},
    {"seventeen_third", 1.0 / 3.0, 17, "0.33333333333333331"},
    {"seventeen_hundred", 100.0, 17, "100"},
    {"seventeen_e20", 1e20, 17, "100000000000000000000"},
    {"twenty_tenth", 0.1, 20, "0.10000000000000000555"},
    {"twenty_third_rounds_up", 1.0 / 3.0, 20, "0.33333333333333331483"},
    {"twenty_largest", DBL_MAX, 20, "1.7976931348623157081e+308"},
    {"twenty_e21", 1e21, 20, "1e+21"},
    {"twenty_negative", -2.5, 20, "-2.5"},
    {"twenty_denormal", 5e-324, 20, "4.9406564584124654418e-324"},
};
INSTANTIATE_TEST_SUITE_P(Digits, NumberTextTable, ::testing::ValuesIn(kDigitCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct SizeCase {
    const char* name;
    double value;
    int ndig;
    size_t size;
    const char* expected; // nullptr: the conversion fails
};

class NumberTextBufferSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(NumberTextBufferSize, FailsExactlyWhenTooSmall) {
    const SizeCase& c = GetParam();
    // The buffer is exactly size bytes long, so a write past it is caught
    // by the sanitizers.
    std::unique_ptr<char[]> buffer(new char[c.size]);
    char* end = Dtoa_FormatDouble(buffer.get(), &c.value, c.ndig, c.size);
    if (!c.expected) {
        EXPECT_EQ(end, nullptr) << c.name;
        return;
    }
    ASSERT_NE(end, nullptr) << c.name;
    EXPECT_EQ(std::string(buffer.get(), end), c.expected) << c.name;
    EXPECT_EQ(*end, '\0');
}

const SizeCase kSizeCases[] = {
    // Below ndig + 10 everything fails, even texts that would fit.
    {"shortest_9_fails_for_tenth", 0.1, 0, 9, nullptr},
    {"shortest_9_fails_for_nan", kNaN, 0, 9, nullptr},
    {"shortest_9_fails_for_zero", 0.0, 0, 9, nullptr},
    {"shortest_10_holds_nan", kNaN, 0, 10, "NaN"},
    {"shortest_10_holds_infinity", kInf, 0, 10, "Infinity"},
    {"shortest_10_holds_negative_infinity", -kInf, 0, 10, "-Infinity"},
    {"shortest_10_holds_tenth", 0.1, 0, 10, "0.1"},
    {"five_digits_needs_15", 0.5, 5, 14, nullptr},
    {"five_digits_in_15", 0.5, 5, 15, "0.5"},
    // k + 6: seventeen digits need 23 bytes even when the text is shorter.
    {"k_plus_6_fails_short_text", 0.1 + 0.2, 0, 22, nullptr},
    {"k_plus_6_met", 0.1 + 0.2, 0, 23, "0.30000000000000004"},
    // The text and its zero must fit as well.
    {"largest_22", DBL_MAX, 0, 22, nullptr},
    {"largest_23_no_room_for_zero", DBL_MAX, 0, 23, nullptr},
    {"largest_24", DBL_MAX, 0, 24, "1.7976931348623157e+308"},
    {"negative_largest_24", -DBL_MAX, 0, 24, nullptr},
    {"negative_largest_25", -DBL_MAX, 0, 25, "-1.7976931348623157e+308"},
    {"plain_zeros_21", 1e20, 0, 21, nullptr},
    {"plain_zeros_22", 1e20, 0, 22, "100000000000000000000"},
    {"negative_plain_zeros_22", -1e20, 0, 22, nullptr},
    {"negative_plain_zeros_23", -1e20, 0, 23, "-100000000000000000000"},
    {"leading_zeros_12", 1.2345e-6, 0, 12, nullptr},
    {"leading_zeros_13", 1.2345e-6, 0, 13, "0.0000012345"},
    {"twenty_digits_29", 0.1, 20, 29, nullptr},
    {"twenty_digits_30", 0.1, 20, 30, "0.10000000000000000555"},
};
INSTANTIATE_TEST_SUITE_P(Sizes, NumberTextBufferSize, ::testing::ValuesIn(kSizeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NumberText, NullBufferOrValueFails) {
    char buffer[32];
    double value = 1.0;
    EXPECT_EQ(Dtoa_FormatDouble(nullptr, &value, 0, 32), nullptr);
    EXPECT_EQ(Dtoa_FormatDouble(buffer, nullptr, 0, 32), nullptr);
}

TEST(NumberText, HugeDigitCountGivesTheExactExpansion) {
    // 2^-1074 has 751 significant digits; asking for 2000 gives all of them
    // and no trailing zeros.
    const double tiny = 5e-324;
    std::string text(2100, '\0');
    char* end = Dtoa_FormatDouble(text.data(), &tiny, 2000, text.size());
    ASSERT_NE(end, nullptr);
    text.resize(size_t(end - text.data()));
    EXPECT_EQ(text.substr(0, 22), "4.94065645841246544176");
    EXPECT_EQ(text.substr(text.size() - 9), "5625e-324");
    EXPECT_EQ(text.size(), 751u + 1 + 5); // digits, point, "e-324"
}

// The text must be read in the C locale, whatever locale the process has.
double ParseC(const std::string& text) {
    static locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
    return strtod_l(text.c_str(), nullptr, c);
}

uint64_t Bits(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

double RandomFinite(std::mt19937_64& random) {
    for (;;) {
        uint64_t bits = random();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        if (std::isfinite(value)) return value;
    }
}

TEST(NumberText, ShortestTextReadsBackToTheSameDouble) {
    std::mt19937_64 random(20261212);
    for (int i = 0; i < 100000; ++i) {
        const double value = RandomFinite(random);
        char buffer[64]; // the longest text, plain with 20 zeros and a sign, needs 39
        char* end = Dtoa_FormatDouble(buffer, &value, 0, sizeof buffer);
        ASSERT_NE(end, nullptr) << i;
        const std::string text(buffer, end);
        ASSERT_EQ(Bits(ParseC(text)), Bits(value)) << text;
    }
}

// Shortest: one digit fewer, correctly rounded by printf, no longer reads
// back to the same double.
TEST(NumberText, ShortestTextHasNoShorterRoundTrip) {
    std::mt19937_64 random(7);
    for (int i = 0; i < 20000; ++i) {
        const double value = RandomFinite(random);
        char buffer[64]; // the longest text, plain with 20 zeros and a sign, needs 39
        char* end = Dtoa_FormatDouble(buffer, &value, 0, sizeof buffer);
        ASSERT_NE(end, nullptr);
        int digits = 0;
        bool leading = true;
        for (const char* p = buffer; p < end && *p != 'e'; ++p) {
            if (*p < '0' || *p > '9') continue;
            if (leading && *p == '0') continue;
            leading = false;
            ++digits;
        }
        // Trailing zeros of a plain integer are layout, not digits.
        if (!std::strchr(buffer, '.') && !std::strchr(buffer, 'e'))
            for (const char* p = end - 1; p > buffer && *p == '0'; --p)
                --digits;
        if (digits <= 1) continue;
        char shorter[64];
        std::snprintf(shorter, sizeof shorter, "%.*e", digits - 2, value);
        EXPECT_NE(Bits(ParseC(shorter)), Bits(value)) << buffer << " vs " << shorter;
    }
}

// A given digit count reads back as the printf rounding of the same count.
TEST(NumberText, DigitCountMatchesPrintfRounding) {
    std::mt19937_64 random(99);
    for (int i = 0; i < 20000; ++i) {
        const double value = RandomFinite(random);
        const int ndig = 1 + int(random() % 20);
        char buffer[64];
        char* end = Dtoa_FormatDouble(buffer, &value, ndig, sizeof buffer);
        ASSERT_NE(end, nullptr);
        char reference[64];
        std::snprintf(reference, sizeof reference, "%.*e", ndig - 1, value);
        ASSERT_EQ(Bits(ParseC(buffer)), Bits(ParseC(reference))) << buffer << " vs " << reference;
    }
}

// With a roomy buffer the text may come from to_chars' own choice of form;
// with a tight one it is always laid out from the scientific digits. Both
// must give the same text: integers beyond 2^53 are where to_chars' fixed
// form (exact digits) and the shortest digits differ.
TEST(NumberText, RoomyAndTightBuffersGiveTheSameText) {
    std::mt19937_64 random(3);
    std::vector<double> values;
    for (int i = 0; i < 1024; ++i)
        values.push_back(std::ldexp(1.0, i - 60));
    for (int i = 0; i < 20000; ++i) {
        values.push_back(RandomFinite(random));
        values.push_back(double(random() >> (random() % 64)));
        values.push_back(double(int64_t(random() % 2000001) - 1000000) / 1000.0);
    }
    for (double value : values) {
        for (double signed_ : {value, -value}) {
            char roomy[256];
            char tight[40]; // the longest text and its zero
            char* roomyEnd = Dtoa_FormatDouble(roomy, &signed_, 0, sizeof roomy);
            char* tightEnd = Dtoa_FormatDouble(tight, &signed_, 0, sizeof tight);
            ASSERT_NE(roomyEnd, nullptr);
            ASSERT_NE(tightEnd, nullptr) << roomy;
            ASSERT_EQ(std::string(roomy, roomyEnd), std::string(tight, tightEnd));
        }
    }
    double exact = 36028797018963968.0; // 2^55: shortest digits 3602879701896397
    EXPECT_EQ(Format(exact, 0, 256), "36028797018963970");
}

// Two-digit exponents around the edges of the plain range, for every digit
// count: whether to_chars' exponent text stands or is laid out again turns
// on the count, the exponent's sign and its leading zero.
TEST(NumberText, TwoDigitExponentsAtTheEdgesOfPlainText) {
    const char* const digits = "12345678912345679";
    for (int count = 1; count <= 17; ++count) {
        for (int power = -99; power <= 99; ++power) {
            char text[40];
            std::snprintf(text, sizeof text, "%c%s%.*se%d", digits[0], count > 1 ? "." : "", count - 1,
                          digits + 1, power);
            for (const double value : {ParseC(text), -ParseC(text)}) {
                char roomy[256];
                char tight[40];
                char* roomyEnd = Dtoa_FormatDouble(roomy, &value, 0, sizeof roomy);
                char* tightEnd = Dtoa_FormatDouble(tight, &value, 0, sizeof tight);
                ASSERT_NE(roomyEnd, nullptr) << text;
                ASSERT_NE(tightEnd, nullptr) << text;
                ASSERT_EQ(std::string(roomy, roomyEnd), std::string(tight, tightEnd)) << text;
            }
        }
    }
    EXPECT_EQ(Format(1.25e22, 0), "12500000000000000000000");
    EXPECT_EQ(Format(1.25e23, 0), "1.25e+23");
    EXPECT_EQ(Format(-1.5e-9, 0), "-1.5e-9");
    EXPECT_EQ(Format(1.5e-10, 0), "1.5e-10");
}

// Edge values in a roomy buffer (where to_chars' own choice of form may
// stand) and in a tight one (always laid out from the scientific digits),
// and negated: zeros, denormals, powers of ten either side of the plain
// range and either side of the magnitudes whose text is told from the bits
// alone, integers either side of 2^53 (where to_chars' fixed text is exact
// rather than shortest), NaN and the infinities.
TEST(NumberText, EdgeValuesInEveryBufferAndSign) {
    struct Edge {
        double value;
        const char* text;
    };
    const Edge edges[] = {
        {0.0, "0"},
        {5e-324, "5e-324"},
        {1e-310, "1e-310"},
        {2.2250738585072009e-308, "2.225073858507201e-308"},
        {DBL_MIN, "2.2250738585072014e-308"},
        {1e-100, "1e-100"},
        {1e-10, "1e-10"},
        {std::ldexp(1.0, -30), "9.313225746154785e-10"},
        {1e-9, "1e-9"},
        {1e-7, "1e-7"},
        {std::ldexp(1.0, -20), "9.5367431640625e-7"},
        {1e-6, "0.000001"},
        {1e-5, "0.00001"},
        {std::ldexp(1.0, -10), "0.0009765625"},
        {1.0, "1"},
        {10.0, "10"},
        {1e15, "1000000000000000"},
        {std::ldexp(1.0, 52) - 0.5, "4503599627370495.5"},
        {std::ldexp(1.0, 53) - 1, "9007199254740991"},
        {std::ldexp(1.0, 53), "9007199254740992"},
        {std::ldexp(1.0, 53) + 2, "9007199254740994"},
        {1e16, "10000000000000000"},
        {1e16 + 2, "10000000000000002"},
        {1e17, "100000000000000000"},
        {std::ldexp(1.0, 60), "1152921504606847000"},
        {1e21, "1e+21"},
        {1e22, "1e+22"},
        {1e23, "1e+23"},
        {1e37, "1e+37"},
        {std::ldexp(1.0, 123), "1.0633823966279327e+37"},
        {1e308, "1e+308"},
        {DBL_MAX, "1.7976931348623157e+308"},
        {kInf, "Infinity"},
    };
    for (const Edge& e : edges) {
        for (const bool negative : {false, true}) {
            const double value = negative ? -e.value : e.value;
            const std::string want = (negative ? "-" : "") + std::string(e.text);
            char roomy[64];
            char tight[40]; // the longest text and its zero
            char* roomyEnd = Dtoa_FormatDouble(roomy, &value, 0, sizeof roomy);
            char* tightEnd = Dtoa_FormatDouble(tight, &value, 0, sizeof tight);
            ASSERT_NE(roomyEnd, nullptr) << want;
            ASSERT_NE(tightEnd, nullptr) << want;
            EXPECT_EQ(std::string(roomy, roomyEnd), want);
            EXPECT_EQ(std::string(tight, tightEnd), want);
            EXPECT_EQ(*roomyEnd, '\0');
            EXPECT_EQ(*tightEnd, '\0');
        }
    }
    // NaN has one text whatever its sign.
    for (const double nan : {kNaN, -kNaN}) {
        EXPECT_EQ(Format(nan, 0, 64), "NaN");
        EXPECT_EQ(Format(nan, 0, 40), "NaN");
    }
}

TEST(NumberText, DigitLayoutWithoutADouble) {
    char buffer[40];
    // 0.12345 x 10^3
    ASSERT_NE(Dtoa_FormatDigits(buffer, sizeof buffer, "12345", 5, 3, false), nullptr);
    EXPECT_STREQ(buffer, "123.45");
    ASSERT_NE(Dtoa_FormatDigits(buffer, sizeof buffer, "12345", 5, 25, true), nullptr);
    EXPECT_STREQ(buffer, "-1234500000000000000000000");
    ASSERT_NE(Dtoa_FormatDigits(buffer, sizeof buffer, "12345", 5, 26, false), nullptr);
    EXPECT_STREQ(buffer, "1.2345e+25");
    ASSERT_NE(Dtoa_FormatDigits(buffer, sizeof buffer, "7", 1, 1, false), nullptr);
    EXPECT_STREQ(buffer, "7");
    ASSERT_NE(Dtoa_FormatDigits(buffer, sizeof buffer, "7", 1, -9, false), nullptr);
    EXPECT_STREQ(buffer, "7e-10");
    EXPECT_EQ(Dtoa_FormatDigits(buffer, 10, "12345", 5, 3, false), nullptr); // below k + 6
}

} // namespace
