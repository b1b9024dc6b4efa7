#pragma once
// Building string results without a second copy: the text is written into a
// memory-manager block that the new string record then owns.

#include "core/value/RValue.h"

#include <cstddef>

// A block for a text of length bytes and its terminator; null when memory
// ran out (the memory manager reports it) or, reported as a runtime error,
// when the text would pass the longest string.
char* ScriptString_Alloc(size_t length);
// result := a new string (count 1) owning block, whose first length bytes
// are the text; the terminator is written here. The old payload is released.
// A null block gives the empty string (its failure was reported where it was
// made); a text too long for a record is freed and reported as a runtime
// error, the result left empty.
void ScriptString_SetOwned(RValue* result, char* block, size_t length);
// result := a new string holding a copy of the length bytes at text.
void ScriptString_SetBytes(RValue* result, const char* text, size_t length);
