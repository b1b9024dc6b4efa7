#pragma once
// The chain of locals objects through which the bytecode machine reads and
// writes local variables: Locals_Head is the innermost locals object, each
// one links to the next outer one through its secondLink, and the global
// object ends the chain. Main thread only.

#include "core/value/RValue.h"

class KXObjectBase;

// The innermost locals object; the global object once the loader made it.
extern KXObjectBase* Locals_Head;

// A new locals object: a plain struct of slotCount slots without a fixed
// block, class "Locals", no outer link. Null when no object can be made.
KXObjectBase* VM_CreateLocals(int slotCount);
// Frees a locals object whose frame is left, at once; one a function holds
// as its outer scope is left to the collector.
void VM_DisposeLocals(KXObjectBase* locals);

// Reads local id (whole or element index) into out: the first locals object,
// walking outwards, whose slot is not unset gives the value. An accessor pair
// found there gives its getter's result; an unset variable named like a
// built-in function reads as a method value calling it. False when an element
// read fails.
bool Variable_GetLocal(int id, int index, RValue* out);
// Writes local id in the first locals object that holds it, else in the
// innermost one; an accessor pair there runs its setter instead.
void Variable_SetLocal(int id, int index, RValue* value);
// Unsets local id in the first locals object that holds it; false (nothing
// changed) when that slot is not configurable. True when no object holds it.
bool Variable_UnsetLocal(int id, int index);
