#pragma once
// The runtime's own text form of values (not the object library's ToString):
// integral reals without a fraction, others with two decimals, strings quoted
// inside arrays and structs, containers printed element by element with a
// warning where they contain themselves.
//
// Output buffers are three caller-owned words: base, write position and
// capacity in bytes, a memory-manager block that always ends with a NUL (a
// null base starts a new block). The caller frees base with
// MemoryManager::Free.

#include "core/RValue.h"

#include <cstddef>

// Appends the value's text.
void RValue_AppendText(char*& base, char*& position, size_t& capacity, const RValue* value);

// Appends a plain text (the growth rule of RValue_AppendText).
void ValueText_Append(char*& base, char*& position, size_t& capacity, const char* text);
