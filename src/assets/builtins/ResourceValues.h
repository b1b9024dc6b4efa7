#pragma once
// What the resource built-ins share: array results, the list of texts a
// tag argument gives, and the name of a missing asset.

#include "core/value/RValue.h"

#include <vector>

constexpr const char kResourceUndefinedName[] = "<undefined>";

// Releases the result and makes it a new array of these reals or texts
// (a null text becomes the empty string).
void Resource_ReturnRealArray(RValue* result, const std::vector<double>& values);
void Resource_ReturnStringArray(RValue* result, const std::vector<const char*>& texts);
// A name result; "<undefined>" for none.
void Resource_ReturnName(RValue* result, const char* name);

// The texts of argument position: a string gives one, an array its string
// elements in order (others skipped). Any other kind, or an array without
// elements, prints a notice naming the built-in and the one-based position
// and gives none with *count 0. The list comes from the memory manager and
// the caller frees it (MemoryManager::Free); its texts live as long as the
// argument.
const char** Resource_GetStringList(RValue* args, int argc, int position, const char* builtinName,
                                    int* count);
