#pragma once
// Shared plumbing of the script built-ins: registration tables, results and
// text arguments with their byte length.

#include "core/code/BuiltinFunction.h"
#include "core/value/RValue.h"

#include <cstddef>

// One row of a registration table: what Code_Function_Add is given.
struct ScriptBuiltinEntry {
    const char* name;
    BuiltinRoutine routine;
    int argumentCount; // -1: any number
    bool flag;
};

// Registers the rows in table order (the order fixes their indexes).
void ScriptBuiltins_Register(const ScriptBuiltinEntry* entries, size_t count);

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
