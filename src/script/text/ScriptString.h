#pragma once
// Building string results without a second copy: the text is written into a
// memory-manager block that the new string record then owns.

#include "core/value/RValue.h"

#include <cstddef>

// A block for a text of length bytes and its terminator; null when memory
// ran out.
char* ScriptString_Alloc(size_t length);
// result := a new string (count 1) owning block, whose first length bytes
// are the text; the terminator is written here. The old payload is released.
// A null block, or a text too long for a record, gives the empty string.
void ScriptString_SetOwned(RValue* result, char* block, size_t length);
// result := a new string holding a copy of the length bytes at text.
void ScriptString_SetBytes(RValue* result, const char* text, size_t length);
