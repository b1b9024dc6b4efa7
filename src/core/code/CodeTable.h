#pragma once
// The code table: one entry per piece of game code the data file names
// (events, script bodies, constants), each a code object or null; and the one
// routine that runs an entry on a self and an other into a result.

#include "core/code/CCode.h"
#include "core/object/ScriptRef.h"

class KXObjectBase;
struct RValue;

// When the table is empty and the loader declared no code entries, it starts
// with this many.
constexpr int kCodeTableMinimumCapacity = 16;

// Appends an entry: a new CCode(codeIndex, constructorFlag), or null for
// codeIndex -1. The table grows to (capacity x 3 + 1) / 2 entries, to the
// loader's code count (GameDataInfo) when that gives 0, and never below
// kCodeTableMinimumCapacity or the needed size. The new entry's position, or
// -1 (nothing added) when the table cannot grow.
int Code_AddEntry(int codeIndex, bool constructorFlag);
// The code object at index; null outside 0 to count - 1 and for null entries.
CCode* Code_GetEntry(int index);
int Code_EntryCount();
int Code_EntryCapacity();
// Deletes every code object of the table and frees it (shutdown).
void Code_FreeEntries();

// Runs code on self and other into result; the pending-error flag is cleared
// first. A compiled function is called with no arguments into a fresh value
// that is assigned to result afterwards; bytecode runs through the bytecode
// machine with the arguments Script_Perform set; a constant replaces result
// with a copy of itself. "-oldexec" is ignored (logged once). Always true.
bool Code_Execute(KXObjectBase* self, KXObjectBase* other, CCode* code, RValue* result, int extra);
// The same run, for callers that report failures.
bool Code_ExecuteOrError(KXObjectBase* self, KXObjectBase* other, CCode* code, RValue* result, int extra);

// A new static struct: class "[[Method]]", extensible, no prototype, the
// default get-own hook and a "toString" (flags 6) that lists its members;
// kept alive by the keep-alive container. None when it cannot be made.
KXObjectBase* Method_CreateStatic();
// The same struct with toString as its "toString" (the method prototype's).
KXObjectBase* Method_CreateStruct(NativeCallback toString);

// Always the empty text.
const char* Script_GetCallStackString();
