#pragma once
// The conversion rules of built-in variable setters: every accessor converts
// the value it is given by one of these named rules.

#include "core/value/RValue.h"

#include <cstdint>

// real: a real as it is, any other kind through RValue_ToReal (its errors).
double Variable_RuleReal(const RValue* value);
// single: real, then rounded to single precision.
float Variable_RuleSingle(const RValue* value);
// nearest: real, then the nearest integer with halves to even; NaN,
// infinities and results outside int32 give 0.
int32_t Variable_RuleNearest(const RValue* value);
int32_t Variable_NearestOf(double v);
// single-nearest: single, then nearest of the single value.
int32_t Variable_RuleSingleNearest(const RValue* value);
// truncate: real, then toward zero; NaN and results outside int32 give 0.
int32_t Variable_RuleTruncate(const RValue* value);
// flag-at-least-1: nearest, then true when 1 or more.
bool Variable_RuleFlagAtLeast1(const RValue* value);
// flag-non-zero: single-nearest, then true when not 0.
bool Variable_RuleFlagNonZero(const RValue* value);
// flag-above-half: real, then true when greater than 0.5.
bool Variable_RuleFlagAboveHalf(const RValue* value);

// Array variables of eight slots or twelve alarms: an index outside 0 to
// count - 1 (or none, 0x80000000) counts as 0.
inline int Variable_SlotIndex(int arrayIndex, int count) {
    return arrayIndex >= 0 && arrayIndex < count ? arrayIndex : 0;
}
