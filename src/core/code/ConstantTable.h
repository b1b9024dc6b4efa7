#pragma once
// The table of named constants the runtime knows at run time: the built-in
// ones added at start-up, the platform-service ones right after them, and
// the names of the game's configuration and extension constants. Names may
// repeat; every lookup finds the entry added last. Main thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "core/value/RValue.h"

// When a generated constant row is added.
enum ConstantCondition : uint8_t {
    kConstantAlways,
    kConstantNewFormat, // only for games of format 2 and later
    kConstantOldFormat, // only before format 2
    kConstantNoSteam,   // only without Steam
};

struct ConstantRow {
    const char* name;
    double value;
    ConstantCondition when;
};

// What decides the conditional rows: taken as they stand when the table is
// filled (the first start-up of a process has not read a header yet).
struct ConstantFlags {
    bool newFormat = false;
    bool steam = false;
};

bool ConstantRow_Applies(const ConstantRow& row, const ConstantFlags& flags);
// Adds each applicable row as a real.
void Code_Constant_AddRows(const ConstantRow* rows, int count, const ConstantFlags& flags);

// The built-in rows, all of them, in order (546).
const ConstantRow* Code_Constant_BuiltinRows(int* count);

// Appends an entry: a copy of the name and of the value (references taken
// as a value copy takes them).
void Code_Constant_Add(const char* name, const RValue* value);
void Code_Constant_AddReal(const char* name, double value);
// Not empty, a letter or "_" first, then letters, digits and "_" (ASCII).
bool Code_Constant_IsValidName(const char* name);
// Replaces *destination (freed when set) with a copy of source without the
// blanks at either end: bytes that, read as signed 8-bit, are at most 32
// (controls, the space and every byte from 0x80 up). Null source stores null.
void String_Trim(char** destination, const char* source);
// Adds the trimmed name with the value 0 when valid; otherwise shows
// "Constant name %s  is not valid." and answers false. The value text is
// not read.
bool Code_Constant_AddFromStrings(const char* name, const char* value);
// The configuration-constant names in order; stops at the first invalid
// one with the same message and false, keeping the names before it.
bool Code_Constant_PrepareNames(const std::vector<std::string>& names);

// The newest entry of exactly that name: a copy of its value in out.
// False, out untouched, when none.
bool ConstantTable_FindNewest(const char* name, RValue* out);
// The newest entry whose name equals name ignoring ASCII case, copied into
// out (a copy, so it stays valid while the table grows). False when none.
bool Code_Constant_FindNoCase(const char* name, RValue* out);

// Fills the table: the built-in rows, then whatever the platform layer
// adds through the hook below.
void Code_Constant_Init(const ConstantFlags& flags);
using ConstantInitHook = void (*)(const ConstantFlags& flags);
void Code_Constant_SetPlatformHook(ConstantInitHook hook);
// Frees every name and value; the count is 0 again.
void Code_Constant_Free();

int Code_Constant_Count();
// The entry at index (0 is the oldest): its name, or null out of range.
const char* Code_Constant_NameAt(int index);
// The entry's value, owned by the table; null out of range.
const RValue* Code_Constant_ValueAt(int index);
