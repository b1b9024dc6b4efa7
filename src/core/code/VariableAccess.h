#pragma once
// Variable access of compiled code: a variable named by id on an object (self,
// other, a struct) or on whatever a target number names (-3 all, -4 noone,
// an object index, an instance id). Dispatches between built-in and script
// variables, looks along the direct prototype, finds the instance a number
// names and words the failures. Slot reads and writes themselves are
// VariableSlot.h's. Main thread only.

#include "core/value/RValue.h"

class CInstance;
class KXObjectBase;

// Set when a numeric target named no instance; cleared when
// Variable_GetValueFromTargetId starts its search.
extern bool Variable_InstanceNotFound;

// --- Reading ----------------------------------------------------------------
// out is released and becomes unset first. makeArray: a missing script
// variable becomes a new empty array. forWrite: the element is handed out for
// writing (VariableSlot.h's create/grow).
bool Variable_GetValueFromObject(KXObjectBase* object, int id, int index, RValue* out, bool makeArray,
                                 bool forWrite);
// The first matching live instance of the target, then
// Variable_GetValueFromObject.
bool Variable_GetValueFromTargetId(int target, int id, int index, RValue* out, bool makeArray, bool forWrite);
// As above without flags; failures are reported.
bool Variable_GetValueFromTargetIdChecked(int target, int id, int index, RValue* out);
// A number: the checked read by id; an object value: its own read, no report;
// any other kind reads nothing.
void Variable_GetValueFromTarget(RValue* target, int id, int index, RValue* out);
// An object value: Variable_GetValueFromObject; anything else read as int32:
// Variable_GetValueFromId. Failures are reported.
bool Variable_GetValueFromTargetChecked(RValue* target, int id, int index, RValue* out, bool makeArray,
                                        bool forWrite);
// -3 reads every live instance (the last that has the variable wins), -4
// gives undefined, instance ids and object indexes go to the two reads below.
// Failures are reported.
bool Variable_GetValueFromId(int target, int id, int index, RValue* out, bool makeArray, bool forWrite);
// The instance unless unknown or destroyed; own slot, else the prototype's.
bool Variable_GetValueFromInstanceId(int instanceId, int id, int index, RValue* out, bool makeArray,
                                     bool forWrite);
// The first live instance of the object's list, else of the pending-change
// list, else of the pending-activation list (exact object index).
bool Variable_GetValueFromObjectIndex(int objectIndex, int id, int index, RValue* out, bool makeArray,
                                      bool forWrite);
// The instance that a write to the target goes to (the barrier owner compiled
// code pushes); reported and none when nothing matches.
CInstance* Variable_FindInstanceForId(int target);
// The type name of the first object the target names: an instance's object
// name, "accessor", "function", a class name without "qvl_Script_"
// ("struct" for anonymous structs), else "<unknown_object>".
const char* Struct_GetTypeName(KXObjectBase* self, KXObjectBase* other, int target);

// --- Writing ----------------------------------------------------------------
bool Variable_SetValueOnObject(KXObjectBase* object, int id, int index, RValue* value);
// A number: Variable_SetValueOnId; an object value: Variable_SetValueOnObject;
// other kinds: false.
bool Variable_SetValueOnTarget(RValue* target, int id, int index, RValue* value);
// -3 every live instance, an instance id, or every instance of an object
// index (pending ones included); failures are reported.
bool Variable_SetValueOnId(int target, int id, int index, RValue* value);
// An object value: Variable_SetValueOnObject; anything else read as int32:
// Variable_SetInstanceVarOnId.
bool Variable_SetInstanceVarOnTarget(RValue* target, int id, int index, RValue* value);
// Script variables only, own slots only, nothing ever reported.
bool Variable_SetInstanceVarOnId(int target, int id, int index, RValue* value);
