// Stand-in for the digit generator until it lands: the digits come from
// std::to_chars (shortest round trip, or a given precision), the layout is
// the library's own.
#include "script/number/NumberToText.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Writes text at p when it fits before end (one byte kept for the zero).
bool Put(char*& p, char* end, const char* text, size_t n) {
    // The test is >= so that one byte stays free for the terminating zero: with 5 bytes left, 4
    // characters fit and 5 do not. On failure p has not moved.
    if (n >= static_cast<size_t>(end - p)) return false;
    std::memcpy(p, text, n);
    p += n;
    return true;
}

bool PutRepeated(char*& p, char* end, char c, int n) {
    // A negative n is refused here, since the cast to size_t below would turn it into a huge
    // length.
    if (n < 0 || n >= end - p) return false;
    std::memset(p, c, size_t(n));
    p += n;
    return true;
}

} // namespace

char* Dtoa_FormatDouble(char* buffer, const double* value, int ndig, size_t bufferSize) {
    if (!buffer || !value) return nullptr;
    if (bufferSize < size_t(ndig > 0 ? ndig : 0) + 10) return nullptr;
    const double v = *value;
    const bool negative = std::signbit(v);
    char* p = buffer;
    char* end = buffer + bufferSize;
    if (std::isnan(v)) {
        if (bufferSize <= 9) return nullptr;
        std::memcpy(buffer, "NaN", 4);
        return buffer + 3;
    }
    // The sign goes in ahead of the special values, so they come out as "-Infinity" and "-0"; NaN
    // has already returned without one.
    if (negative) *p++ = '-';
    if (std::isinf(v)) {
        std::memcpy(p, "Infinity", 9);
        return p + 8;
    }
    if (v == 0.0) {
        std::memcpy(p, "0", 2);
        return p + 1;
    }

    // Digits d1..dk and decpt with value = 0.d1...dk x 10^decpt.
    char sci[64];
    const double magnitude = std::fabs(v);
    // The precision counts digits after the point, hence ndig - 1. At the cap of 40 the text has
    // at most 1 + 1 + 40 + 5 = 47 characters, which leaves room in sci for the zero.
    auto written = ndig > 0 ? std::to_chars(sci, sci + sizeof sci, magnitude, std::chars_format::scientific,
                                            ndig > 40 ? 40 : ndig - 1)
                            : std::to_chars(sci, sci + sizeof sci, magnitude, std::chars_format::scientific);
    if (written.ec != std::errc()) return nullptr;
    *written.ptr = '\0';
    char digits[64];
    int k = 0;
    const char* s = sci;
    for (; *s && *s != 'e'; ++s)
        if (*s >= '0' && *s <= '9') digits[k++] = *s;
    const int exponent = *s == 'e' ? std::atoi(s + 1) : 0;
    // A fixed digit count may end in zeros: 1.5 with ndig 4 gives 1500, cut to 15. The first digit
    // stays.
    while (k > 1 && digits[k - 1] == '0')
        --k;
    // Scientific text has its point after the first digit, the layout before it: 1.5e+02 is 0.15 x
    // 10^3, so decpt is 3.
    const int decpt = exponent + 1;

    if (bufferSize < size_t(k) + 6) return nullptr;
    // 1e20 has k 1 and decpt 21 and is written out in full; 1e21 has decpt 22 and takes the
    // exponent form.
    if (decpt <= -6 || decpt > k + 20) {
        if (!Put(p, end, digits, 1)) return nullptr;
        if (k > 1 && (!Put(p, end, ".", 1) || !Put(p, end, digits + 1, size_t(k - 1)))) return nullptr;
        char exp[16];
        const int e = decpt - 1;
        exp[0] = 'e';
        exp[1] = e < 0 ? '-' : '+';
        auto r = std::to_chars(exp + 2, exp + sizeof exp, e < 0 ? -e : e);
        if (!Put(p, end, exp, size_t(r.ptr - exp))) return nullptr;
    } else if (decpt <= 0) {
        if (!Put(p, end, "0.", 2) || !PutRepeated(p, end, '0', -decpt) || !Put(p, end, digits, size_t(k)))
            return nullptr;
    } else {
        // With digits 15, decpt 1 gives "1", then ".5"; decpt 4 gives "15", then two zeros.
        const int before = decpt < k ? decpt : k;
        if (!Put(p, end, digits, size_t(before))) return nullptr;
        if (decpt < k) {
            if (!Put(p, end, ".", 1) || !Put(p, end, digits + decpt, size_t(k - decpt))) return nullptr;
        } else if (!PutRepeated(p, end, '0', decpt - k)) {
            return nullptr;
        }
    }
    *p = '\0';
    return p;
}
