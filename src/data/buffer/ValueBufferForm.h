#pragma once
// The value buffer form: a value written into a buffer field after field
// through the buffer's typed writes (kind as s32, then the payload the kind
// calls for; arrays as their length and their elements, depth first) and
// read back. Saved games store every global variable and every instance
// variable this way, and read them back with this same reader.
//
// The data read may be hostile: a pointer comes back null, an accessor and
// kinds this form does not know come back undefined, an object comes back
// as an object value without an object, and nesting and array lengths are
// bounded by kValueNestingLimit (core/value/ValueNesting.h) and by the bytes
// the buffer still holds.

#include "core/value/RValue.h"
#include "core/value/ValueNesting.h"

class IBuffer;

// Appends the value's record at the buffer's seek position. A value that
// holds an array containing itself, nests deeper than kValueNestingLimit or
// needs more records than a buffer can hold is refused with a runtime error
// before anything is written. False when refused or a field did not fit.
bool RValue_WriteToBuffer(const RValue* value, IBuffer* buffer);

// Reads one record into value, which must hold nothing (its flags are kept).
// A field past the buffer's end takes what the buffer's read answers there.
// False for a damaged record (an array length that is negative or longer
// than the bytes left could hold, nesting too deep, a field past the end or
// a text without its zero byte); value then holds what was read up to the
// damage.
bool RValue_ReadFromBuffer(RValue* value, IBuffer* buffer);

// Writes an integer as buffer_s32.
int IBuffer_WriteInt32(IBuffer* buffer, int32_t value);
