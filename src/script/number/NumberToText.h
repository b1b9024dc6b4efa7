#pragma once
// Text of a double: the shortest digits that read back to the same double (or
// a given count of correctly rounded significant digits), laid out in plain
// notation for decimal exponents from -5 up to 20 places beyond the digits
// and in exponent notation with minimal exponent digits otherwise.
//
// Thread-safe and allocation-free: the digits come from std::to_chars into a
// stack block.

#include <cstddef>

// Writes the text of *value into buffer; ndig <= 0 shortest round trip, else ndig significant digits.
// Returns a pointer to the terminating zero, or nullptr when the buffer is too small.
char* Dtoa_FormatDouble(char* buffer, const double* value, int ndig, size_t bufferSize);

// Lays out the significant digits d1 ... dk (k = count, no leading or trailing
// zeros) of the value 0.d1...dk x 10^decpt, with a "-" first when negative.
// Fails (nullptr) when bufferSize is below count + 6 or the text and its
// terminating zero do not fit.
char* Dtoa_FormatDigits(char* buffer, size_t bufferSize, const char* digits, int count, int decpt,
                        bool negative);
