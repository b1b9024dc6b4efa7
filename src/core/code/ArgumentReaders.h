#pragma once
// Typed readers of built-in arguments. Each reads element index of the
// argument array, converts it to the C type the built-in needs and refuses
// kinds it does not take with
//   "<built-in> argument <index + 1> incorrect type (<type name>) expecting ..."
// naming the running built-in (Builtin_Current). They accept fewer kinds than
// the general conversions: a string counts as a number only when its text
// starts with a digit (the float reader also takes "-" and a digit).
//
// An index outside 0 .. argc - 1 never reads the array: the argument reads as
// an unset value, so the reader gives its incorrect-type message with the
// type name "unknown" and its fallback result.
//
// Results after a refusal are the fallbacks, returned when a suppressed
// report lets the reader continue.

#include "core/value/RValue.h"

#include <cstdint>

// Real above 0.5, Bool not 0.0, integers above 0, an object non-null;
// Undefined is false without a report; strings are refused.
bool Arg_GetBool(const RValue* args, int argc, int index);
// Numbers narrowed to float; numeric strings (also "-" and a digit) and
// objects through their number.
float Arg_GetFloat(const RValue* args, int argc, int index);
// Reals truncated to 64 bits, low 32 bits kept; numeric strings and objects
// through their number, whose NaN is reported first.
int32_t Arg_GetInt32(const RValue* args, int argc, int index);
// Reals truncated toward zero; hexadecimal texts give 64-bit integers.
int64_t Arg_GetInt64(const RValue* args, int argc, int index);
// Reals truncated toward zero, integers' low 32 bits, pointers whole; -1 on
// refusal.
intptr_t Arg_GetNumberOrPointer(const RValue* args, int argc, int index);
double Arg_GetReal(const RValue* args, int argc, int index);
// A string's own text (valid as long as the argument); numbers, bools and
// objects as their text form in the temporary text pool (valid until the
// pool's next reset); "" on refusal. Never null.
const char* Arg_GetString(const RValue* args, int argc, int index);
// Negative reals truncated as signed, others as unsigned; low 32 bits.
uint32_t Arg_GetUInt32(const RValue* args, int argc, int index);
