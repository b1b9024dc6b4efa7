#pragma once
// Values turned into the plain C types that built-ins and engine services
// need, the type name of each kind, and the string parsers shared with the
// comparisons and the bytecode machine. Kinds without a sensible number
// (arrays, undefined, unset) are reported by name through Error_Report;
// strings are parsed. When a suppressed report returns, the result is 0,
// false or null and the value is left unchanged.

#include "core/value/RValue.h"

#include <cstddef>
#include <cstdint>

bool RValue_ToBool(const RValue* value);
int32_t RValue_ToInt32(const RValue* value);
int64_t RValue_ToInt64(const RValue* value);
// Pointer-sized integer. Reals, texts (hexadecimal) and Int64 give their low
// 32 bits as an unsigned number; an Int32 gives its value; pointers and
// objects give the whole pointer.
intptr_t RValue_ToPointer(const RValue* value);
double RValue_ToReal(const RValue* value);

// "number", "string", "array", ... ("unknown" for unset and unknown kinds);
// an Object value is "method" when it holds a method value, else "struct"
// (also when its pointer is null).
const char* RValue_KindName(const RValue* value);

// The text of a String value; null for a null record or text, or another kind.
const char* RValue_GetCString(const RValue* value);

// Parsers: true when the text gave a value (see ValueConversion.cpp for the
// rules); *out is written only on success. A null text fails.
bool String_ParseBool(const char* text, bool* out);
bool String_ToReal(const char* text, double* out);
bool String_ToInt32(const char* text, int32_t* out);
bool String_ToInt64(const char* text, int64_t* out);

// The parsers for comparisons and the bytecode machine: *failed says whether
// parsing failed (then the result is 0 or false), and with report set the
// failure is reported as "unable to convert string ... to bool / float /
// int64". A null text parses as the empty text.
bool VM_StringToBool(const char* text, bool report, bool* failed);
double VM_StringToReal(const char* text, bool report, bool* failed);
int64_t VM_StringToInt64(const char* text, bool report, bool* failed);

// The C runtime's integer-to-text conversion: value in radix 2 to 36 with
// lower-case digits into buffer (at least 34 bytes), which is returned. A
// negative value gets a minus sign in radix 10 and is written as its 32-bit
// unsigned form in any other; a radix outside 2 to 36 gives the empty text.
char* itoa(int value, char* buffer, int radix);
