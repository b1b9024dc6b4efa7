#pragma once
// Shortest round-trip text of a double, laid out as the object library
// prints numbers.

#include <cstddef>

// Writes the text of *value into buffer; ndig <= 0 shortest round trip, else ndig significant digits.
// Returns a pointer to the terminating zero, or nullptr when the buffer is too small.
char* Dtoa_FormatDouble(char* buffer, const double* value, int ndig, size_t bufferSize);
