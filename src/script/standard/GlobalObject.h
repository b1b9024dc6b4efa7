#pragma once
// The comparisons of the language's operators: abstract equality, strict
// equality and the abstract relational comparison.

#include "core/value/RValue.h"

// Writes 1.0 or 0.0 into *result: 0, or the status of a failed conversion.
int JS_AbstractEquals(double* result, const RValue* x, const RValue* y);
bool JS_StrictEquals(const RValue* x, const RValue* y);
// result becomes the real 1.0 or 0.0, or undefined when a number is NaN:
// 0, 1 after a thrown TypeError, 2 when an exception is pending.
int JS_AbstractLessThan(RValue* result, const RValue* x, const RValue* y, bool leftFirst);
bool JS_IsInfiniteOrNaN(double value);
