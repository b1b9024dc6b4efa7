#pragma once
// Variable access of compiled code: a variable named by id on an object (self,
// other, a struct) or on whatever a target number names (-3 all, -4 noone,
// an object index, an instance id). Dispatches between built-in and script
// variables, looks along the direct prototype, finds the instance a number
// names and words the failures. Slot reads and writes themselves are
// VariableSlot.h's. Main thread only.

#include "core/code/VariableSlot.h"
#include "core/object/KXObjectBase.h"
#include "core/services/BuiltinVariables.h"
#include "core/value/RValue.h"

class CInstance;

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
// The instance those reads read from: Variable_GetValueFromTargetId's search,
// Variable_InstanceNotFound set or cleared as it sets it; null for none.
CInstance* Variable_FindTargetInstance(int target);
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

// --- Writing ----------------------------------------------------------------
bool Variable_SetValueOnObject(KXObjectBase* object, int id, int index, RValue* value);
// A number: Variable_SetValueOnId; an object value: Variable_SetValueOnObject;
// other kinds: false.
bool Variable_SetValueOnTarget(RValue* target, int id, int index, RValue* value);
// -3 every live instance, an instance id, or every instance of an object
// index (pending ones included); failures are reported.
bool Variable_SetValueOnId(int target, int id, int index, RValue* value);

// --- Own numbers, inline ------------------------------------------------------
// Compiled code reads and writes numbers held in an object's own slots far
// more often than anything else; these do exactly what the calls above do
// for them, without a call. False: nothing was done, take the call.

// Kinds whose payload holds no reference.
inline bool Variable_IsPlainKind(RValueKind kind) {
    return kind == RValueKind::Real || kind == RValueKind::Int32 || kind == RValueKind::Int64 ||
           kind == RValueKind::Bool || kind == RValueKind::Undefined;
}

// A plain value copied as RValue::CopyFrom copies it (an Int32 keeps only its
// low word).
inline void Variable_CopyPlain(RValue* to, const RValue* from) {
    to->i64 = from->Kind() == RValueKind::Int32 ? static_cast<int64_t>(static_cast<uint32_t>(from->i32))
                                                : from->i64;
    to->flags = from->flags & ~kRValueFlagOwnedPointer;
    to->kind = from->kind;
}

// The object's own slot of a script variable (no built-in's id); null when
// it has none of its own.
inline RValue* Variable_OwnScriptSlot(KXObjectBase* object, int id) {
    if (!object || (id >= 0 && id < kBuiltinVariableIdLimit)) return nullptr;
    if (object->fixedSlots && id >= 0 && id < object->fixedSlotCount) return &object->fixedSlots[id];
    return object->variables ? object->variables->Find(id, nullptr) : nullptr;
}

// Whole read of a plain own slot into out, which must hold nothing to release.
inline bool Variable_TryGetOwnPlain(KXObjectBase* object, int id, RValue* out) {
    const RValue* slot = Variable_OwnScriptSlot(object, id);
    if (!slot || !Variable_IsPlainKind(slot->Kind())) return false;
    Variable_CopyPlain(out, slot);
    return true;
}

// The real of an own slot that holds a Real.
inline bool Variable_TryGetOwnReal(KXObjectBase* object, int id, double* out) {
    const RValue* slot = Variable_OwnScriptSlot(object, id);
    if (!slot || slot->Kind() != RValueKind::Real) return false;
    *out = slot->real;
    return true;
}

// Whole write of a plain value over a plain own slot.
inline bool Variable_TrySetOwnPlain(KXObjectBase* object, int id, const RValue* value) {
    RValue* slot = Variable_OwnScriptSlot(object, id);
    if (!slot || !Variable_IsPlainKind(slot->Kind()) || !Variable_IsPlainKind(value->Kind())) return false;
    Variable_CopyPlain(slot, value);
    return true;
}

// Whole read of a built-in variable of an instance, straight through its
// getter (an instance reads every built-in so); out must hold nothing to
// release. A getter that fails leaves out undefined and *found false.
inline bool Variable_TryGetBuiltinOfInstance(KXObjectBase* object, int id, RValue* out, bool* found = nullptr) {
    if (!object || object->objectKind != kObjectKindInstance || id < 0 || id >= kBuiltinVariableIdLimit)
        return false;
    const BuiltinVariable* entry = Variable_BuiltIn_Entry(id);
    if (!entry || !entry->getter) return false;
    SlotOwnerScope reset;
    out->i64 = 0;
    out->flags = 0;
    out->kind = static_cast<uint32_t>(RValueKind::Unset);
    const bool read = entry->getter(object, kVariableNoIndex, out);
    if (!read) {
        out->Free();
        RValue_MakeUndefined(out);
    }
    if (found) *found = read;
    return true;
}

// Whole write of a built-in variable of an instance through its setter;
// false for one without (the general write reports it).
inline bool Variable_TrySetBuiltinOfInstance(KXObjectBase* object, int id, RValue* value) {
    if (!object || object->objectKind != kObjectKindInstance || id < 0 || id >= kBuiltinVariableIdLimit)
        return false;
    const BuiltinVariable* entry = Variable_BuiltIn_Entry(id);
    if (!entry || !entry->canSet || !entry->setter) return false;
    SlotOwnerScope reset;
    entry->setter(object, kVariableNoIndex, value);
    return true;
}
