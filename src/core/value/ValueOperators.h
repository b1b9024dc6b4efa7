#pragma once
// Arithmetic and comparison of values whose kinds are known only at run time.
// The compound operators are RValue members (RValue.h); the forms here build
// on them. A result keeps the left operand's kind where it can: a Real or
// Bool stays itself, an Int32 or Int64 keeps its width unless the right side
// is a Real, and a String has rules of its own per operator. Integers wrap.
//
// Every failure goes through Error_Report; when the report returns (error
// suppression) the left operand keeps the value it had and the results
// stated for each case hold.

#include "core/value/RValue.h"

#include <cstdint>

// Longest text a string operation may produce: a record's length is 32-bit.
constexpr int64_t kStringResultMaxLength = INT32_MAX;

// Comparison results besides -1, 0 and 1: a pair that cannot be ordered
// (undefined against a number).
constexpr int kCompareUnordered = -2;

// Two-operand forms. result holds nothing on entry and is not released; on a
// report that throws it is left untouched.
void RValue_Add(RValue* result, const RValue* left, const RValue* right);
void RValue_AddInt(RValue* result, const RValue* left, int32_t right);
void RValue_Sub(RValue* result, const RValue* left, const RValue* right);
void RValue_SubInt(RValue* result, const RValue* left, int32_t right);
void RValue_MulInt(RValue* result, const RValue* left, int32_t right);
void RValue_DivReal(RValue* result, const RValue* left, double right);

// number becomes a String holding string's text repeated RValue_ToInt32(number)
// times (empty for a count of 0 or below). A result longer than
// kStringResultMaxLength is reported and number is left as it was.
void RValue_RepeatString(RValue* number, const RValue* string);

// Reports "invalid type for %s lhs=%s (type=%d), rhs=%s (type=%d)" with the
// text forms of both operands; the text of an Undefined operand is itself
// reported as "unable to add undefined to a string".
void RValue_ReportInvalidOperands(const char* operatorText, const RValue* left, const RValue* right);

// Three-way comparison: -1, 0 or 1 for left against right, kCompareUnordered
// for a pair that cannot be ordered. Numbers are equal within epsilon.
// ordered is set by the relational forms: it makes failed string conversions
// and array operands report.
int RValue_Compare(const RValue* left, const RValue* right, double epsilon, bool ordered);

// Compiled-code forms with the current math epsilon; the integer is compared
// as a Real.
bool RValue_EqualsInt(const RValue* left, int32_t right);
bool RValue_LessThanInt(const RValue* left, int32_t right);
bool RValue_GreaterThanInt(const RValue* left, int32_t right);
