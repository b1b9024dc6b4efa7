#include "core/value/NumberConversion.h"

#include "core/services/ObjectConversions.h"
#include "core/value/RValue.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

// std::from_chars is locale-independent and correctly rounded; the strtod
// prefix rules (white space, sign, "0x") are applied around it here.

namespace {

bool IsCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDecimalDigit(char c) {
    return c >= '0' && c <= '9';
}

// Value of c as a digit of base 36, or 36 when it is none.
int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 36;
}

bool IsHexDigit(char c) {
    return DigitValue(c) < 16;
}

bool StartsWithLetter(const char* p, char lower) {
    return (*p | 0x20) == lower;
}

// For a number that from_chars found out of range: whether its magnitude is
// above one (overflow) rather than below (underflow). The number is
// 0.d... x base^position x (10 or 2)^exponent.
bool MagnitudeAboveOne(const char* p, const char* end, bool hex) {
    int64_t position = 0;
    bool seenNonZero = false;
    bool fraction = false;
    int64_t exponent = 0;
    for (; p < end; ++p) {
        char c = *p;
        if (c == '.') {
            fraction = true;
            continue;
        }
        if (hex ? (c == 'p' || c == 'P') : (c == 'e' || c == 'E')) {
            ++p;
            bool negative = false;
            if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
            for (; p < end && IsDecimalDigit(*p); ++p) {
                if (exponent < 1000000000000) exponent = exponent * 10 + (*p - '0');
            }
            if (negative) exponent = -exponent;
            break;
        }
        if (!seenNonZero) {
            if (c == '0') {
                if (fraction) --position;
                continue;
            }
            seenNonZero = true;
            if (!fraction) position = 1;
        } else if (!fraction) {
            ++position;
        }
    }
    if (!seenNonZero) return false;
    return position * (hex ? 4 : 1) + exponent > 0;
}

// The end of the hexadecimal number at p (after "0x") as C reads it: the
// exponent counts only as "p", one optional sign and a decimal digit. The
// library's from_chars also takes "p+-3", so it is handed no more than this.
const char* HexNumberEnd(const char* p, const char* limit) {
    bool point = false;
    for (; p < limit; ++p) {
        if (*p == '.' && !point) {
            point = true;
        } else if (!IsHexDigit(*p)) {
            break;
        }
    }
    if (p < limit && (*p == 'p' || *p == 'P')) {
        const char* q = p + 1;
        if (q < limit && (*q == '+' || *q == '-')) ++q;
        if (q < limit && IsDecimalDigit(*q)) return limit;
    }
    return p;
}

} // namespace

int32_t Double_ToInt32Truncated(double value) {
    // The negated comparison also catches NaN.
    if (!(value > -2147483649.0 && value < 2147483648.0)) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

float Double_ToFloatRounded(double value) {
    if (std::isnan(value)) return static_cast<float>(value);
    // Half a unit in the last place above FLT_MAX; a tie rounds to the even
    // neighbour, which is the infinity.
    constexpr double kOverflow = static_cast<double>(FLT_MAX) + 0x1p103;
    if (value >= kOverflow) return std::numeric_limits<float>::infinity();
    if (value <= -kOverflow) return -std::numeric_limits<float>::infinity();
    if (value > FLT_MAX) return FLT_MAX;
    if (value < -FLT_MAX) return -FLT_MAX;
    return static_cast<float>(value);
}

double Number_StrToDouble(const char* text, const char** end) {
    if (end) *end = text;
    if (!text) return 0.0;
    const char* p = text;
    while (IsCSpace(*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';

    const char* limit = p + std::strlen(p);
    double value = 0.0;
    std::from_chars_result parsed{};
    const char* start = p;
    bool hex = false;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
        (IsHexDigit(p[2]) || (p[2] == '.' && IsHexDigit(p[3])))) {
        hex = true;
        start = p + 2;
        parsed = std::from_chars(start, HexNumberEnd(start, limit), value, std::chars_format::hex);
    } else if (IsDecimalDigit(*p) || (*p == '.' && IsDecimalDigit(p[1])) || StartsWithLetter(p, 'i') ||
               StartsWithLetter(p, 'n')) {
        parsed = std::from_chars(start, limit, value, std::chars_format::general);
    } else {
        return 0.0;
    }
    if (parsed.ec == std::errc::result_out_of_range) {
        value = MagnitudeAboveOne(start, parsed.ptr, hex) ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (parsed.ec != std::errc()) {
        return 0.0; // "inx", "nax": nothing accepted
    }
    if (end) *end = parsed.ptr;
    return negative ? -value : value;
}

int64_t Number_StrToInt64(const char* text, const char** end, int base) {
    if (end) *end = text;
    if (!text || base < 0 || base == 1 || base > 36) return 0;
    const char* p = text;
    while (IsCSpace(*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if ((base == 0 || base == 16) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && IsHexDigit(p[2])) {
        p += 2;
        base = 16;
    } else if (base == 0) {
        base = p[0] == '0' ? 8 : 10;
    }

    // Magnitudes are gathered unsigned; the limit of a negative result is one
    // more than that of a positive one.
    const uint64_t limit = negative ? uint64_t(1) << 63 : (uint64_t(1) << 63) - 1;
    uint64_t magnitude = 0;
    bool overflow = false;
    const char* digits = p;
    for (int digit; (digit = DigitValue(*p)) < base; ++p) {
        if (overflow) continue;
        if (magnitude > (limit - uint64_t(digit)) / uint64_t(base)) {
            overflow = true;
            continue;
        }
        magnitude = magnitude * uint64_t(base) + uint64_t(digit);
    }
    if (p == digits) return 0;
    if (end) *end = p;
    if (overflow) return negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    // Wraps through unsigned so -2^63 needs no signed overflow.
    return negative ? static_cast<int64_t>(uint64_t(0) - magnitude) : static_cast<int64_t>(magnitude);
}

int32_t Number_StrToInt32(const char* text, const char** end, int base) {
    int64_t value = Number_StrToInt64(text, end, base);
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

namespace {

void NumberText_SetReal(RValue* result, double value) {
    result->kind = static_cast<uint32_t>(RValueKind::Real);
    result->flags = 0;
    result->real = value;
}

} // namespace

void Number_ParseScriptText(RValue* result, const char* text, bool prefer64,
                            const char* (*skipWhite)(const char*)) {
    const double nan = JS_NaN(); // readers know unparsable text by its bits
    if (!text) return NumberText_SetReal(result, 0.0);
    const char* p = skipWhite(text);
    if (*p == '\0') return NumberText_SetReal(result, 0.0);

    const char* rest = nullptr;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        const char* q = p + 2;
        if (!IsHexDigit(*q)) return NumberText_SetReal(result, nan);
        uint64_t bits = 0; // wraps on long texts
        for (; IsHexDigit(*q); ++q)
            bits = (bits << 4) | uint64_t(DigitValue(*q));
        if (*skipWhite(q) != '\0') return NumberText_SetReal(result, nan);
        const auto integer = static_cast<int64_t>(bits);
        if (!prefer64 && integer >= std::numeric_limits<int32_t>::min() &&
            integer <= std::numeric_limits<int32_t>::max())
            return NumberText_SetReal(result, static_cast<double>(integer));
        result->kind = static_cast<uint32_t>(RValueKind::Int64);
        result->flags = 0;
        result->i64 = integer;
        return;
    }
    double real = 0.0;
    if (std::strncmp(p, "Infinity", 8) == 0) {
        real = std::numeric_limits<double>::infinity();
        rest = p + 8;
    } else if ((p[0] == '+' || p[0] == '-') && std::strncmp(p + 1, "Infinity", 8) == 0) {
        real =
            p[0] == '-' ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        rest = p + 9;
    } else if (IsDecimalDigit(*p) || *p == '.' || *p == '+' || *p == '-') {
        real = Number_StrToDouble(p, &rest);
    } else {
        return NumberText_SetReal(result, nan);
    }
    // Nothing parsed leaves a non-white character, so it gives NaN as well.
    if (*skipWhite(rest) != '\0') return NumberText_SetReal(result, nan);
    NumberText_SetReal(result, real);
}
