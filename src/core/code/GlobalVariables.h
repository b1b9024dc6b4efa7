#pragma once
// Global variables of the game: they live in the variable map of the global
// object under their ids (100000 + position). These are the by-id reads and
// writes that the variable built-ins and the bytecode machine use; compiled
// code goes straight to the global object's slots. Also the per-global flag
// bytes. Main thread only.

#include "core/memory/cARRAY.h"
#include "core/value/RValue.h"

#include <cstdint>

class KXObjectBase;

// Entries of the flag table after Variable_Global_InitFlags.
constexpr int kGlobalFlagTableSize = 10000;
// Flags word of a global or local that a write creates: enumerable,
// configurable, writable.
constexpr uint32_t kNewVariableFlags = 7;

// One byte per global variable, indexed by id - 100000.
cARRAY_STRUCTURE<uint8_t>& Variable_GlobalFlags();
// The table becomes kGlobalFlagTableSize bytes of 0.
void Variable_Global_InitFlags();
// The flag byte of a global id; 0 for ids outside the table.
uint8_t Variable_Global_GetFlag(int id);

// Reads global id (whole, or element index) into out through the global
// object's slot, which is created when missing. makeArray: the slot becomes an
// array first when it is not one, and an element read hands out a Pointer to
// the element (forWrite: made private and long enough first). An unset global
// named like a built-in function reads as a method value calling it. False
// without a global object or slots, or when the element does not exist
// (ArrayIndexErrorRecord tells why).
bool Variable_GetGlobal(int id, int index, RValue* out, bool makeArray, bool forWrite);
// Writes global id (whole, or element index). A global the write creates gets
// the flags word 7; an existing one keeps its flags.
void Variable_SetGlobal(int id, int index, RValue* value);

// Shared by the global and local writes: value goes into holder's slot with
// holder named on the barrier-owner stack; the slot keeps its flags word, or
// gets 7 when it was unset before.
void Variable_WriteKeepingFlags(KXObjectBase* holder, RValue* slot, int index, RValue* value);
// When variable id is named like a built-in function, out (which holds
// nothing) becomes a new method value whose native callback is that built-in;
// named like a script, a method value of that script (as `method` makes it).
// True then.
bool Variable_MethodForBuiltinName(int id, RValue* out);
