#include "script/number/NumberToText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

// The digits come from std::to_chars (Ryu), written straight into the
// caller's buffer: in scientific form ("d.ddde+xx" after the sign), which the
// layout then moves into place, or, for the shortest digits in a roomy buffer,
// in to_chars' own choice of form, which mostly is our text already. The rule
// that a buffer below k + 6 bytes fails guarantees that whenever the
// scientific text does not fit, the laid-out text would not either.

namespace {

// The exact decimal expansion of a double has at most 767 significant digits,
// so asking for more only adds zeros, which the digit string drops anyway.
constexpr int kMaxDigits = 800;

// Digits already where they belong (the in-place case) are not moved.
inline void MoveBytes(char* to, const char* from, size_t n) {
    if (to != from) std::memmove(to, from, n);
}

} // namespace

// Every move is a memmove, ordered so that the digits may lie inside the
// output itself one byte after the sign position (as Dtoa_FormatDouble leaves
// them): nothing is overwritten before it has been read.
char* Dtoa_FormatDigits(char* buffer, size_t bufferSize, const char* digits, int count, int decpt,
                        bool negative) {
    if (bufferSize < size_t(count) + 6) return nullptr;
    const size_t k = size_t(count);
    const size_t sign = negative ? 1 : 0;
    char* p = buffer + sign;

    // decpt -5 (0.000001) is still plain; 1e-7 (decpt -6) is not.
    if (decpt <= -6 || int64_t(decpt) > int64_t(count) + 20) {
        const int power = decpt - 1;
        const int magnitude = power < 0 ? -power : power; // at most 324
        const size_t width = 1 + size_t(magnitude >= 10) + size_t(magnitude >= 100);
        const size_t length = sign + 1 + (k > 1 ? k : 0) + 2 + width;
        if (length >= bufferSize) return nullptr;
        const char first = digits[0];
        if (k > 1) MoveBytes(p + 2, digits + 1, k - 1);
        p[0] = first;
        if (k > 1) {
            p[1] = '.';
            p += k + 1;
        } else {
            p += 1;
        }
        p[0] = 'e';
        p[1] = power < 0 ? '-' : '+';
        p += 2 + width;
        p[-1] = char('0' + magnitude % 10);
        if (width > 1) p[-2] = char('0' + magnitude / 10 % 10);
        if (width > 2) p[-3] = char('0' + magnitude / 100);
    } else if (decpt <= 0) {
        const size_t zeros = size_t(-decpt);
        if (sign + 2 + zeros + k >= bufferSize) return nullptr;
        std::memmove(p + 2 + zeros, digits, k);
        p[0] = '0';
        p[1] = '.';
        std::memset(p + 2, '0', zeros);
        p += 2 + zeros + k;
    } else {
        const size_t whole = size_t(decpt);
        if (sign + std::max(k, whole) + (whole < k ? 1 : 0) >= bufferSize) return nullptr;
        if (whole < k) {
            MoveBytes(p + whole + 1, digits + whole, k - whole);
            MoveBytes(p, digits, whole);
            p[whole] = '.';
            p += k + 1;
        } else {
            std::memmove(p, digits, k);
            std::memset(p + k, '0', whole - k);
            p += whole;
        }
    }
    buffer[0] = negative ? '-' : buffer[0];
    *p = '\0';
    return p;
}

namespace {

// The scientific text "d.ddde+xx" of the magnitude lies at buffer + sign and
// ends at end: lays it out by the rules, in place.
char* LayOutScientific(char* buffer, size_t bufferSize, char* end, int ndig, bool negative) {
    char* const first = buffer + size_t(negative);
    // The exponent is "e", a sign and two or three digits at the end.
    const bool threeDigits = end[-4] != 'e';
    const char* exponent = end - 4 - size_t(threeDigits);
    int power = (end[-1] - '0') + 10 * (end[-2] - '0') + (threeDigits ? 100 * (end[-3] - '0') : 0);
    power = exponent[1] == '-' ? -power : power;
    const bool point = first[1] == '.';
    int count = int(exponent - first) - int(point);
    const int decpt = power + 1;
    // Exponent form with shortest digits is the scientific text with the
    // exponent's leading zero dropped.
    if (ndig <= 0 && (decpt <= -6 || decpt > count + 20) && bufferSize >= size_t(count) + 6) {
        if (!threeDigits && end[-2] == '0') {
            end[-2] = end[-1];
            --end;
        }
        if (size_t(end - buffer) >= bufferSize) return nullptr;
        if (negative) buffer[0] = '-';
        *end = '\0';
        return end;
    }
    // Moving the first digit onto the point makes the digits contiguous.
    const char* digits = first;
    if (point) {
        first[1] = first[0];
        digits = first + 1;
    }
    // The shortest digits never end in zero; a fixed count may.
    if (ndig > 0)
        while (count > 1 && digits[count - 1] == '0')
            --count;
    return Dtoa_FormatDigits(buffer, bufferSize, digits, count, decpt, negative);
}

} // namespace

char* Dtoa_FinishShortest(char* buffer, char* end, size_t bufferSize, double value) {
    const ptrdiff_t length = end - buffer;
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    if (Dtoa_ShortestTextStands(buffer, end, bits & ~(uint64_t(1) << 63))) {
        *end = '\0';
        return end;
    }
    const bool negative = buffer[0] == '-';
    // std::to_chars picks the shorter of fixed and scientific; its fixed
    // text is already ours, except for integers beyond 2^53, which it
    // writes exactly rather than as the shortest digits and zeros.
    if (length < 5 || end[-4] != 'e') {
        if (length - ptrdiff_t(negative) <= 15 || std::memchr(buffer, '.', size_t(length))) {
            *end = '\0';
            return end;
        }
        end = std::to_chars(buffer + size_t(negative), buffer + bufferSize, std::fabs(value),
                            std::chars_format::scientific)
                  .ptr;
    }
    return LayOutScientific(buffer, bufferSize, end, 0, negative);
}

char* Dtoa_FormatDoubleOutOfLine(char* buffer, const double* value, int ndig, size_t bufferSize) {
    if (!buffer || !value) return nullptr;
    if (bufferSize < size_t(std::max(ndig, 0)) + 10) return nullptr;

    uint64_t bits;
    std::memcpy(&bits, value, sizeof bits);
    const bool negative = (bits >> 63) != 0;
    const uint64_t exponentField = (bits >> 52) & 0x7ff;
    const uint64_t significand = bits & ((uint64_t(1) << 52) - 1);

    if (exponentField == 0x7ff) {
        if (significand != 0) {
            if (bufferSize <= 9) return nullptr;
            std::memcpy(buffer, "NaN", 4);
            return buffer + 3;
        }
        char* p = buffer;
        if (negative) *p++ = '-';
        std::memcpy(p, "Infinity", 9);
        return p + 8;
    }
    if (exponentField == 0 && significand == 0) {
        char* p = buffer;
        if (negative) *p++ = '-';
        *p++ = '0';
        *p = '\0';
        return p;
    }

    const double magnitude = std::fabs(*value);
    if (ndig <= 0 && bufferSize >= kDtoaRoomyBuffer) {
        char* end = std::to_chars(buffer, buffer + kDtoaRoomyBuffer - 1, *value).ptr;
        return Dtoa_FinishShortest(buffer, end, bufferSize, *value);
    }

    // Random signs and exponent widths are common, so the scientific text
    // is read without branches where that is cheap.
    const std::to_chars_result written =
        ndig <= 0 ? std::to_chars(buffer + size_t(negative), buffer + bufferSize, magnitude,
                                  std::chars_format::scientific)
                  : std::to_chars(buffer + size_t(negative), buffer + bufferSize, magnitude,
                                  std::chars_format::scientific, std::min(ndig, kMaxDigits) - 1);
    if (written.ec != std::errc()) return nullptr;
    return LayOutScientific(buffer, bufferSize, written.ptr, ndig, negative);
}
