#pragma once
// The registry of built-in functions: one table filled at start-up by each
// source file's registration function. Compiled code calls a built-in by its
// table index; a single function number names any callable: 0 to count - 1 a
// built-in, 100000 + i script i, 500000 + j extension function j.

#include "core/code/BuiltinFunction.h"

constexpr int kFunctionNumberScriptBase = 100000;
constexpr int kFunctionNumberExtensionBase = 500000;
// Registration grows the table by this many entries at a time.
constexpr int kBuiltinTableGrowth = 500;

struct BuiltinTable {
    BuiltinFunction* entries = nullptr;
    int count = 0;
    int capacity = 0;
};
extern BuiltinTable g_BuiltinTable;

// Appends an entry (the flag is accepted and ignored). False, nothing added,
// for a missing name, one of 96 characters or more (it would not fit the
// entry), or when the table cannot grow; each refusal is logged.
bool Code_Function_Add(const char* name, BuiltinRoutine function, int argumentCount, bool flag);
// The first entry with exactly that name gets the new function and keeps its
// argument count; nothing when no entry has the name.
void Code_Function_Replace(const char* name, BuiltinRoutine function);
// Resolves a name to a function number: a script first (either name form),
// then an extension function, then the first built-in of that name. False
// with -1 for a missing or empty name or when nothing has it.
bool Code_Function_Find(const char* name, int* number);
// For 0 <= index < count: the entry's name field, function and argument
// count; otherwise the outputs are left untouched. Null outputs are skipped.
void Code_Function_GetArguments(int index, const char** name, BuiltinRoutine* function, int* argumentCount);
// Frees the table; count and capacity 0.
void Code_Function_Free();

inline int Builtin_Count() {
    return g_BuiltinTable.count;
}
inline int Builtin_Capacity() {
    return g_BuiltinTable.capacity;
}
// The entry at index, none outside 0 to count - 1.
inline BuiltinFunction* Builtin_Get(int index) {
    return static_cast<unsigned>(index) < static_cast<unsigned>(g_BuiltinTable.count)
               ? g_BuiltinTable.entries + index
               : nullptr;
}
