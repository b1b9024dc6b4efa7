#pragma once
// Number conversions shared by the value layer: doubles cut to integers the
// way the x86 truncating conversion does, and text parsed to numbers with the
// C runtime's strtod / strtol rules, always in the "C" locale whatever
// setlocale says (a game's locale must not turn "1.5" into 1).

#include <cstdint>

#include <immintrin.h>

// Truncation toward zero. NaN, the infinities and values whose truncation
// does not fit give the type's minimum, as cvttsd2si does; never undefined
// behaviour. The 64-bit one is that instruction, inline: typed buffer runs
// convert every value through it.
int32_t Double_ToInt32Truncated(double value);
inline int64_t Double_ToInt64Truncated(double value) {
    return _mm_cvttsd_si64(_mm_set_sd(value));
}

// Narrowing to float as the hardware rounds it: beyond float's range the value
// rounds to the largest float or to an infinity (a plain cast would be
// undefined behaviour).
float Double_ToFloatRounded(double value);

// strtod in the "C" locale: leading white space, an optional sign, then a
// decimal number with optional fraction and exponent, a "0x" hexadecimal
// float with optional binary exponent, "inf", "infinity" or "nan" (optionally
// "nan(chars)"), letters in any case. Out-of-range values give an infinity or
// zero with the sign. *end (when end is given) is past the longest accepted
// prefix, or text itself when nothing was accepted (the result is then 0).
// A null text accepts nothing.
double Number_StrToDouble(const char* text, const char** end);

// strtoll in the "C" locale: leading white space, an optional sign, an
// optional "0x" prefix for base 16 (base 0 picks 8, 10 or 16 from the prefix),
// then digits of the base. Saturates at the int64 limits. *end as above.
// Bases outside 0 and 2 to 36 accept nothing.
int64_t Number_StrToInt64(const char* text, const char** end, int base);

// strtol with a 32-bit long: as Number_StrToInt64 but saturating at the
// int32 limits.
int32_t Number_StrToInt32(const char* text, const char** end, int base);

// The number ToNumber reads from a script text, white space (as skipWhite
// decides; it returns the first character that is not) trimmed around it:
// empty or blank 0; "0x" hexadecimal digits (wrapping past 64 bits) an Int64
// when prefer64 is set or the value leaves int32, else a Real; [+-]Infinity;
// a decimal number as Number_StrToDouble reads it; JS_NaN() for anything
// else or for characters left after the number. result is overwritten.
struct RValue;
void Number_ParseScriptText(RValue* result, const char* text, bool prefer64,
                            const char* (*skipWhite)(const char*));
