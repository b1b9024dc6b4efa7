#pragma once
// Shared plumbing of the script built-ins: registration tables, results and
// text arguments with their byte length.

#include "core/code/BuiltinRegistry.h"
#include "core/value/RValue.h"

#include <cstddef>


// result := real value (result holds nothing to release: a fresh result).
void Builtin_SetReal(RValue* result, double value);
// result := bool value (a fresh result, as above).
void Builtin_SetBool(RValue* result, bool value);

// Argument index, or a shared unset value when fewer arguments came.
const RValue* Builtin_ArgumentOrUnset(const RValue* args, int argc, int index);

// A text argument: Arg_GetString's text and where it ends.
struct TextArgument {
    const char* text;
    const char* end;
    size_t Length() const { return static_cast<size_t>(end - text); }
    bool Empty() const { return end == text; }
};
// Arg_GetString with the byte length (a string value's record knows it).
TextArgument Arg_GetText(const RValue* args, int argc, int index);
