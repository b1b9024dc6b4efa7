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

// Every existing asset the "resource" object names, kind after kind in its
// order (objects, sprites, sounds, backgrounds, paths, fonts, timelines,
// scripts by full name, rooms, shaders): visit(context, name, index) each.
using ResourceNameVisit = void (*)(void* context, const char* name, int index);
using ResourceNameWalk = void (*)(ResourceNameVisit visit, void* context);
// After the data file's chunks: a new plain object with one property per
// asset the walk visits (its name -> its index as a real, attributes 1; a
// later kind overwrites an earlier one of the same name), stored on the
// global object as "resource" (attributes 1). Nothing without a global
// object.
void JS_BuildResourceObject(ResourceNameWalk walk);
