#pragma once
// The support built-ins through which compiled and bytecode code reach object
// and array literals, new, typeof, instanceof, delete, throw and try, for-in
// iteration, function references and the this, other, global and null values.

#include "core/object/KXObjectBase.h"

// Adds the 32 reserved names to the built-in registry (once).
void JS_RegisterSupportFunctions();

// The first instance an instance id or object index names.
KXObjectBase* JS_FindInstance(KXObjectBase* self, KXObjectBase* other, int id);

// A method value for a function number (built-in index, or script id from
// 100000), as the built-in "method" makes it with no instance.
void JS_MethodForFunctionIndex(RValue* result, int index);

// Iterators of for-in loops still held (a loop left through an exception is
// freed at the next loop start); all of them are freed at shutdown.
int JS_LiveIteratorCount();
void JS_FreeAllIterators();
