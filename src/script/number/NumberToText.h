#pragma once
// Text of a double: the shortest digits that read back to the same double (or
// a given count of correctly rounded significant digits), laid out in plain
// notation for decimal exponents from -5 up to 20 places beyond the digits
// and in exponent notation with minimal exponent digits otherwise.
//
// Thread-safe and allocation-free: the digits come from std::to_chars into a
// stack block.

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>

// With this much room the shortest text always fits (39 bytes at most), so
// std::to_chars may write its own choice of form first.
constexpr size_t kDtoaRoomyBuffer = 64;

// Writes the text of *value into buffer; ndig <= 0 shortest round trip, else ndig significant digits.
// Returns a pointer to the terminating zero, or nullptr when the buffer is too small.
char* Dtoa_FormatDoubleOutOfLine(char* buffer, const double* value, int ndig, size_t bufferSize);

// The shortest text std::to_chars chose for value, written at buffer up to
// end in a buffer of bufferSize (at least kDtoaRoomyBuffer) bytes, made ours.
char* Dtoa_FinishShortest(char* buffer, char* end, size_t bufferSize, double value);

// Whether std::to_chars' shortest text of a finite nonzero double, at
// buffer up to end, is ours as it stands: fixed text of a magnitude below
// 2^53 (bits without the sign), or exponent text with a three-digit
// exponent, a two-digit one below e-9, or one above the plain range (e+xx
// with xx at least the digit count plus 20). That is most doubles, and
// which of the cases a value is in is not predictable: one branch for all.
// Fixed text is to_chars' choice only where it is no longer than the
// exponent form, so within the plain range; of integers from 2^53 on it
// gives the exact digits rather than the shortest and zeros.
inline bool Dtoa_ShortestTextStands(const char* buffer, const char* end, uint64_t magnitudeBits) {
    const ptrdiff_t length = end - buffer;
    if (length < 5) return true; // fixed: exponent text has five characters at least
    const ptrdiff_t sign = ptrdiff_t(buffer[0] == '-');
    const bool three = end[-5] == 'e';
    const bool two = end[-4] == 'e';
    const bool below = end[-3] == '-';
    const int tens = end[-2] - '0';
    const int power = 10 * tens + (end[-1] - '0');
    const ptrdiff_t mantissa = length - sign - 4;
    const ptrdiff_t count = mantissa - ptrdiff_t(mantissa > 1);
    const bool exponent = three | (two & ((below & (tens != 0)) | (!below & (power >= count + 20))));
    const bool fixed = !three & !two & (magnitudeBits < (uint64_t(1023 + 53) << 52));
    return exponent | fixed;
}

// Dtoa_FormatDoubleOutOfLine, with the common case written here: the
// shortest text of a finite nonzero value in a roomy buffer. A call
// wrapped around std::to_chars was a tenth of the time of a number.
inline char* Dtoa_FormatDouble(char* buffer, const double* value, int ndig, size_t bufferSize) {
    if (ndig > 0 || bufferSize < kDtoaRoomyBuffer || !buffer || !value)
        return Dtoa_FormatDoubleOutOfLine(buffer, value, ndig, bufferSize);
    uint64_t bits;
    std::memcpy(&bits, value, sizeof bits);
    // Zero, infinities and NaN have texts of their own.
    const uint64_t magnitude = bits & ~(uint64_t(1) << 63);
    if (magnitude - 1 >= (uint64_t(0x7ff) << 52) - 1)
        return Dtoa_FormatDoubleOutOfLine(buffer, value, ndig, bufferSize);
    char* end = std::to_chars(buffer, buffer + kDtoaRoomyBuffer - 1, *value).ptr;
    // From 2^123 (above 1e37) and below 2^-30 (below 1e-9) to_chars writes
    // exponent text with an exponent past the plain range whatever the
    // digits: ours, decided from the bits alone, without reading the text.
    const bool farOut = magnitude >= (uint64_t(1023 + 123) << 52) || magnitude < (uint64_t(1023 - 30) << 52);
    if (__builtin_expect(farOut || Dtoa_ShortestTextStands(buffer, end, magnitude), true)) {
        *end = '\0';
        return end;
    }
    return Dtoa_FinishShortest(buffer, end, bufferSize, *value);
}

// Lays out the significant digits d1 ... dk (k = count, no leading or trailing
// zeros) of the value 0.d1...dk x 10^decpt, with a "-" first when negative.
// Fails (nullptr) when bufferSize is below count + 6 or the text and its
// terminating zero do not fit.
char* Dtoa_FormatDigits(char* buffer, size_t bufferSize, const char* digits, int count, int decpt,
                        bool negative);
