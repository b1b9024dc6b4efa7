#pragma once
// What the core needs of the extension packages: their functions by name,
// and calls by id from bytecode. The extension area installs both at
// start-up; without them no name is an extension function and no id is
// callable.

struct RValue;

// The id of the extension function with exactly that name, or -1.
int Extension_FindFunction(const char* name);
// Installs the look-up; null removes it.
void Extension_SetFinder(int (*find)(const char* name));

// Calls extension function id with count arguments into result; false when
// the id names no callable function (or nothing is installed).
bool Extension_CallFunction(int id, int count, const RValue* arguments, RValue* result);
// The ids a call may name: 0 to idLimit - 1.
int Extension_IdLimit();
void Extension_SetCaller(bool (*call)(int id, int count, const RValue* arguments, RValue* result), int idLimit);
