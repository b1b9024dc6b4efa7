#pragma once
// The registry of built-in functions: one table filled at start-up by each
// source file's registration function. Compiled code calls a built-in by its
// table index; a single function number names any callable: 0 to count - 1 a
// built-in, 100000 + i script i, 500000 + j extension function j.

#include "core/code/BuiltinFunction.h"

#include <cstddef>

constexpr int kFunctionNumberScriptBase = 100000;
constexpr int kFunctionNumberExtensionBase = 500000;
// Registration grows the table by this many entries at a time.
constexpr int kBuiltinTableGrowth = 500;

// Marks a row's accepted count as following its registered one.
constexpr int kSameAsRegistered = -2;

// One row of a built-in table: its name, function and registered argument
// count (-1: any number; function numbers and the count are what compiled
// code and bytecode see), and, where the built-in takes optional or
// variable arguments, the counts a call may pass. Left out, minimum is the
// registered count (0 for any) and maximum the registered count.
//   {"place_empty", F_PlaceEmpty, 2, 2, 3}                    2 or 3
//   {"ds_map_create", F_DsMapCreate, 0, 0, 1}                 none or 1
//   {"layer_create", F_LayerCreate, 2, 0, kAnyArgumentCount}  any: it
//                                       checks the count and reports itself
struct BuiltinRow {
    const char* name;
    BuiltinRoutine function;
    int argumentCount;
    int minimum = kSameAsRegistered;
    int maximum = kSameAsRegistered;
};

// The counts a row accepts, its defaults filled in.
BuiltinArgumentRange BuiltinRow_Accepted(const BuiltinRow& row);

struct BuiltinTable {
    BuiltinFunction* entries = nullptr;
    int count = 0;
    int capacity = 0;
};
extern BuiltinTable g_BuiltinTable;

// Appends one row's entry, which accepts the row's range (by default its
// registered count only, or any count for -1). False, nothing added, for a
// missing name, one of 96 characters or more (it would not fit the entry),
// or when the table cannot grow; each refusal is logged.
bool Builtin_RegisterRow(const BuiltinRow& row);
// Appends each row in order (the order fixes their function numbers); a
// refused row is logged as by Builtin_RegisterRow and the rest still go in.
void Builtin_Register(const BuiltinRow* rows, size_t count);
template <size_t N> void Builtin_Register(const BuiltinRow (&rows)[N]) {
    Builtin_Register(rows, N);
}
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
// The counts a call of the built-in at index may pass; false, range left
// untouched, outside the table.
bool Builtin_AcceptedArguments(int index, BuiltinArgumentRange* range);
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
