#pragma once
// The text and font built-ins of the graphics group and the direct entries
// compiled code calls for the text state.

#include "core/value/RValue.h"

#include <cstddef>

// The text form of any value in a new memory-manager block (initial
// capacity given), stored in *text and returned; the caller frees it.
char* Graphics_ValueToText(const RValue* value, size_t capacity, char** text);

