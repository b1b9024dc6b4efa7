/*
 * Reads and writes variables by id, either on an object or on the instances that a target number
 * names. A target is first resolved to instances; the slot is then searched for on the object, its
 * prototype and, for some reads, the running static struct, before Variable_ReadSlot or
 * Variable_WriteSlot moves the value. Built-in ids may go to a getter or setter from the built-in
 * table instead. Failures travel through shared state: Variable_InstanceNotFound and
 * ArrayIndexErrorRecord choose the message of a checked read, and Variable_CurrentSlotOwner must
 * name the slot's holder before the slot functions run.
 */
#include "core/code/VariableAccess.h"
#include "core/gc/BarrierOwnerScope.h"

#include "core/code/VariableRegistry.h"
#include "core/code/VariableSlot.h"
#include "core/code/WithIterator.h"
#include "core/error/RuntimeError.h"
#include "core/gc/GarbageCollector.h"
#include "core/object/Array.h"
#include "core/object/KXObjectBase.h"
#include "core/services/BuiltinVariables.h"
#include "core/services/Instance.h"
#include "core/services/ObjectLibrary.h"
#include "core/services/VMServices.h"
#include "core/value/ValueConversion.h"

#include <cstring>
#include <initializer_list>

// Set by FindTargetInstance when nothing matches and cleared by its two callers before they
// search. ReportReadFailure reads it afterwards, so it has to survive until the report.
bool Variable_InstanceNotFound = false;

namespace {

// Target numbers fall into ranges: -3 means all active instances, -4 none, 0 up to
// kFirstInstanceId - 1 an object index, and kFirstInstanceId or more an instance id. Other
// negative numbers match nothing.
constexpr int kTargetAll = -3;
constexpr int kTargetNoone = -4;
constexpr int kFirstInstanceId = kInstanceFirstId;
// Parent chains longer than this are treated as cycles.
constexpr int kMaxAncestorDepth = 4096;

bool IsInstance(const KXObjectBase* object) {
    return object && object->objectKind == kObjectKindInstance;
}

bool IsDestroyed(const CInstance* instance) {
    return (instance->instanceFlags & kInstanceFlagDestroyed) != 0;
}

// An object-kind value with a null pointer is rejected too, so callers may dereference obj after a
// true result.
bool IsObjectValue(const RValue* value) {
    return value && value->Kind() == RValueKind::Object && value->obj;
}

bool IsAccessorPair(const RValue* value) {
    return IsObjectValue(value) && value->obj->objectKind == kObjectKindAccessorPair;
}

// A member that is an object-library accessor reads as its getter's result,
// with the object read through as self, as a locals object's does.
bool CallGetterIfAccessor(KXObjectBase* self, int index, bool makeArray, bool forWrite, RValue* out) {
    // Expects out to hold the finished read already. An element read, an array-making read and a
    // read for writing leave the pair in out as it is.
    if (index != kVariableNoIndex || makeArray || forWrite || !IsAccessorPair(out)) return false;
    // Objects are not counted: the pair stays alive in the slot it came from.
    RValue accessor = *out;
    // The pair is copied aside first because out serves both as the source of the accessor and as
    // the place for the getter's result.
    RValue_InitUnset(out);
    JS_CallGetter(self, out, &accessor);
    return true;
}

// True when the instance's object or one of its ancestors has the index.
bool InstanceIsOf(const CInstance* instance, int objectIndex) {
    // Walks up the parents by index. With object 7 whose parent is 3, and 3 having parent -1, a
    // search for 3 succeeds on the second step, while a search for 5 tries 7 and 3 and stops at
    // -1. An object that is its own parent also ends the walk.
    int index = instance->object ? instance->object->index : instance->objectIndex;
    for (int depth = 0; depth < kMaxAncestorDepth && index >= 0; ++depth) {
        if (index == objectIndex) return true;
        CObject* object = Object_FindByIndex(index);
        if (!object || object->parentIndex == index) return false;
        index = object->parentIndex;
    }
    return false;
}

// The object's name for the messages that say "(null)" when there is none.
const char* ObjectNameOrNull(int objectIndex) {
    CObject* object = Object_FindByIndex(objectIndex);
    return object && object->name ? object->name : "(null)";
}

// The own slot of an id: the fixed slot when the object has a fixed block,
// else the map's.
RValue* OwnSlot(KXObjectBase* object, int id) {
    return object->GetSlot(id);
}

// Looks one prototype up. A caller that uses the slot must also make the prototype the holder,
// since Variable_CurrentSlotOwner has to name the object the slot belongs to.
RValue* PrototypeSlot(KXObjectBase* object, int id) {
    return object->prototype ? object->prototype->GetSlot(id) : nullptr;
}

// The slot of a name without creating one (a read must not add members).
RValue* SlotByName(KXObjectBase* object, const char* name) {
    if (!name) return nullptr;
    // A negative id means the look-up does not know the name.
    const int id = Code_Variable_Lookup(object, name);
    return id < 0 ? nullptr : object->GetSlot(id);
}

// Requires an initialised out: its kind is read, and a value that is neither plain nor unset is
// freed. Plain kinds hold no reference, so they are simply overwritten.
void ResetOut(RValue* out) {
    const RValueKind kind = out->Kind();
    if (!Variable_IsPlainKind(kind) && kind != RValueKind::Unset) out->Free();
    RValue_InitUnset(out);
}

// A new own slot holding a new empty array (a missing variable read for an
// array access).
RValue* MakeArraySlot(KXObjectBase* object, int id) {
    RValue* slot = object->GetOrAllocSlot(id);
    if (!slot) return nullptr;
    RefDynamicArrayOfRValue* array = RefArray_Create();
    // The array is made before the slot is freed, so when creation fails the slot keeps the value
    // it had.
    if (!array) return nullptr;
    slot->Free();
    slot->flags &= ~kRValueFlagOwnedPointer;
    slot->kind = static_cast<uint32_t>(RValueKind::Array);
    slot->array = array;
    // Tells the collector that object now refers to the new array; a store into the slot that
    // bypasses Variable_WriteSlot has to do this itself.
    GC_WriteBarrierArray(object, array);
    return slot;
}

bool ReadFrom(RValue* out, RValue* slot, KXObjectBase* holder, KXObjectBase* self, int index, bool makeArray,
              bool forWrite) {
    // The common whole read of a number needs none of the slot machinery.
    if (index == kVariableNoIndex && Variable_IsPlainKind(slot->Kind())) {
        Variable_CopyPlain(out, slot);
        return true;
    }
    // The holder can be the prototype or a static struct while self stays the object the read was
    // made through, so the two are passed separately. The plain path above leaves the owner
    // untouched.
    Variable_CurrentSlotOwner = holder;
    return Variable_ReadSlot(out, slot, self, index, makeArray, forWrite);
}

// Own slot, else the direct prototype's; none with makeArray: a new own
// array slot. The instance read of ids and object indexes.
bool ReadInstanceSlot(KXObjectBase* object, int id, int index, RValue* out, bool makeArray, bool forWrite) {
    // Unlike Variable_GetValueFromObject, this goes straight to the slots: no built-in getter, no
    // running static struct and no call of an accessor's getter.
    KXObjectBase* holder = object;
    RValue* slot = OwnSlot(object, id);
    if (!slot && (slot = PrototypeSlot(object, id))) holder = object->prototype;
    if (!slot && makeArray) slot = MakeArraySlot(object, id);
    if (!slot) return false;
    return ReadFrom(out, slot, holder, object, index, makeArray, forWrite);
}

// The walk ends at the first node without an instance, not just at the end of the chain.
CInstance* FirstLiveOfObject(CObject* object) {
    if (!object) return nullptr;
    for (CObjectInstanceNode* node = object->instances; node && node->instance; node = node->next)
        if (Instance_IsLive(node->instance)) return node->instance;
    return nullptr;
}

// Matches through ancestors: a listed instance of object 7 is found for index 3 when 3 is a parent
// of 7.
CInstance* FirstLiveInListOf(const List<CInstance>& list, int objectIndex) {
    for (CInstance* instance : list)
        if (Instance_IsLive(instance) && InstanceIsOf(instance, objectIndex)) return instance;
    return nullptr;
}

// Matches the instance's own objectIndex alone, so an instance of a child object is passed over
// here where FirstLiveInListOf would take it.
CInstance* FirstLiveInListExact(const List<CInstance>& list, int objectIndex) {
    for (CInstance* instance : list)
        if (Instance_IsLive(instance) && instance->objectIndex == objectIndex) return instance;
    return nullptr;
}

// The first matching live instance of a target number; sets the not-found
// flag when there is none.
CInstance* FindTargetInstance(int target) {
    CInstance* found = nullptr;
    if (target == kTargetAll) {
        if (CRoom* room = Run_CurrentRoom()) {
            for (CInstance* instance = room->activeFirst; instance && !found; instance = instance->nextActive)
                if (Instance_IsLive(instance)) found = instance;
        }
    } else if (target >= kFirstInstanceId) {
        // An id is checked against the destroyed flag rather than with Instance_IsLive, which the
        // other kinds of target use.
        found = Instance_FindById(target);
        if (found && IsDestroyed(found)) found = nullptr;
    } else if (target >= 0) {
        // Instances already linked to the object win; the pending lists are searched afterwards,
        // changes before activations.
        found = FirstLiveOfObject(Object_FindByIndex(target));
        if (!found) found = FirstLiveInListOf(Run_PendingChangeList(), target);
        if (!found) found = FirstLiveInListOf(Run_PendingActivationList(), target);
    }
    // Negative targets other than -3, noone included, fall through the branches above and end here
    // as not found.
    if (!found) Variable_InstanceNotFound = true;
    return found;
}

// The failure report of the checked reads: an element out of range, a target
// that named no instance, else the caller's own message.
template <class ReportOther> void ReportReadFailure(int target, int id, int index, ReportOther reportOther) {
    // An index error takes precedence over a missing instance. With a record of index 12 and
    // length 10, target 5, id 100001 and index 12 the text ends "[12] out of range [10] -
    // 5.100001(100001,12)". The record must have been cleared before the read, or an older error
    // would be reported.
    if (ArrayIndexErrorRecord.failed) {
        Error_Report("Variable Index [%d] out of range [%d] - %d.%d(%d,%d)", ArrayIndexErrorRecord.index,
                     ArrayIndexErrorRecord.length, target, id, id, index);
    } else if (Variable_InstanceNotFound) {
        Error_Report("Unable to find any instance for object index '%d' name '%s'", target,
                     Object_GetName(target));
    } else {
        reportOther();
    }
}

void ReportGetFailure(int target, int id, int index) {
    ReportReadFailure(target, id, index,
                      [&] { Error_Report("Variable Get %d (%d, %d)", target, id, index); });
}

void ReportUnsettable(int id) {
    Error_Report("unable to set built in variable %s\n", Variable_BuiltIn_Name(id));
}

} // namespace

// --- Reading ----------------------------------------------------------------

bool Variable_GetValueFromObject(KXObjectBase* object, int id, int index, RValue* out, bool makeArray,
                                 bool forWrite) {
    SlotOwnerScope reset;
    if (!out) return false;
    // Cleared before the checks that follow, so a failed read leaves out unset instead of holding
    // an old value. For the same reason out must not be the slot being read.
    ResetOut(out);
    if (!object) return false;

    const bool builtinId = id >= 0 && id < kBuiltinVariableIdLimit;
    const int threshold = builtinId ? Variable_BuiltIn_GlobalThreshold() : 0;
    // Built-in ids from the threshold up use the table's getter whatever the object is; those
    // below it do so for instances alone. If the threshold were 20, id 25 would use the getter on
    // a struct too, but id 5 would be an ordinary member there.
    if (builtinId && id >= threshold) {
        const BuiltinVariable* entry = Variable_BuiltIn_Entry(id);
        return entry && entry->getter && entry->getter(object, index, out);
    }

    if (builtinId) {
        if (IsInstance(object)) {
            const BuiltinVariable* entry = Variable_BuiltIn_Entry(id);
            return entry && entry->getter && entry->getter(object, index, out);
        }
        // On a struct the built-in's name is an ordinary member.
        const char* name = Variable_BuiltIn_Entry(id) ? Variable_BuiltIn_Name(id) : nullptr;
        KXObjectBase* holder = object;
        // The member may be stored under the built-in's id or under the id its name looks up to.
        // Both are tried on the object before the prototype, so an own member hides an inherited
        // one.
        RValue* slot = OwnSlot(object, id);
        if (!slot) slot = SlotByName(object, name);
        if (!slot && object->prototype) {
            holder = object->prototype;
            slot = holder->GetSlot(id);
            if (!slot) slot = SlotByName(holder, name);
        }
        if (!slot) return false;
        const bool read = ReadFrom(out, slot, holder, object, index, makeArray, forWrite);
        // Must follow ReadFrom, which is what puts the accessor pair into out.
        if (CallGetterIfAccessor(object, index, makeArray, forWrite, out)) return true;
        return read;
    }

    KXObjectBase* holder = object;
    // The first hit wins in the order own slot, prototype, running static struct, and holder
    // follows the slot that was found.
    RValue* slot = OwnSlot(object, id);
    if (!slot && (slot = PrototypeSlot(object, id))) holder = object->prototype;
    if (!slot) {
        if (KXObjectBase* statics = VM_RunningStatic()) {
            if ((slot = statics->GetSlot(id))) holder = statics;
        }
    }
    if (!slot && makeArray) {
        // The new array belongs to the object itself, and is made after all three places came up
        // empty, so an inherited array is read rather than hidden.
        holder = object;
        slot = MakeArraySlot(object, id);
    }
    if (!slot) return false;
    const bool read = ReadFrom(out, slot, holder, object, index, makeArray, forWrite);
    if (CallGetterIfAccessor(object, index, makeArray, forWrite, out)) return true;
    return read;
}

bool Variable_GetValueFromTargetId(int target, int id, int index, RValue* out, bool makeArray,
                                   bool forWrite) {
    // Cleared first so that a set flag after the call speaks of this search and not of an earlier
    // one.
    Variable_InstanceNotFound = false;
    CInstance* instance = FindTargetInstance(target);
    if (!instance) {
        // This path never reaches Variable_GetValueFromObject, so the slot owner and out are reset
        // here.
        Variable_CurrentSlotOwner = nullptr;
        if (out) ResetOut(out);
        return false;
    }
    return Variable_GetValueFromObject(instance, id, index, out, makeArray, forWrite);
}

// Returns null with Variable_InstanceNotFound set when nothing matches.
CInstance* Variable_FindTargetInstance(int target) {
    Variable_InstanceNotFound = false;
    return FindTargetInstance(target);
}

bool Variable_GetValueFromTargetIdChecked(int target, int id, int index, RValue* out) {
    // Cleared before the read because ReportGetFailure tests it first.
    ArrayIndexErrorRecord.failed = 0;
    if (Variable_GetValueFromTargetId(target, id, index, out, false, false)) return true;
    ReportGetFailure(target, id, index);
    return false;
}

// A number target reports its failures; an object target fails silently. For any other kind out is
// left untouched.
void Variable_GetValueFromTarget(RValue* target, int id, int index, RValue* out) {
    if (!target) return;
    if (RValueKind_IsNumber(target->Kind())) {
        Variable_GetValueFromTargetIdChecked(RValue_ToInt32(target), id, index, out);
    } else if (IsObjectValue(target)) {
        Variable_GetValueFromObject(target->obj, id, index, out, false, false);
    }
}

bool Variable_GetValueFromTargetChecked(RValue* target, int id, int index, RValue* out, bool makeArray,
                                        bool forWrite) {
    if (!target) return false;
    ArrayIndexErrorRecord.failed = 0;
    if (IsObjectValue(target)) {
        KXObjectBase* object = target->obj;
        if (Variable_GetValueFromObject(object, id, index, out, makeArray, forWrite)) return true;
        // Gives the messages a target number: the instance's object index, or -1 for an object
        // that is not an instance.
        const int number = IsInstance(object) ? static_cast<CInstance*>(object)->objectIndex : -1;
        ReportReadFailure(number, id, index, [&] {
            Error_Report("Unable to get variable %s from object %p\n", Code_Variable_GetName(nullptr, 0, id),
                         static_cast<void*>(object));
        });
        return false;
    }
    // Anything that is not an object is converted to a target number here, whereas
    // Variable_GetValueFromTarget ignores kinds that are not numbers.
    const int number = RValue_ToInt32(target);
    if (Variable_GetValueFromId(number, id, index, out, makeArray, forWrite)) return true;
    // Reached only when the id read's own report returned (suppression).
    ReportReadFailure(number, id, index, [&] {
        Error_Report("Unable to get variable %s from object %p\n", Code_Variable_GetName(nullptr, 0, id),
                     static_cast<void*>(nullptr));
    });
    return false;
}

bool Variable_GetValueFromId(int target, int id, int index, RValue* out, bool makeArray, bool forWrite) {
    SlotOwnerScope reset;
    if (!out) return false;
    ArrayIndexErrorRecord.failed = 0;
    bool found = false;
    if (target == kTargetAll) {
        ResetOut(out);
        if (CRoom* room = Run_CurrentRoom()) {
            // Goes through all live instances without stopping at a hit, so the last one that has
            // the slot decides. If the first holds 1, the second lacks the variable and the third
            // holds 3, out ends as 3.
            for (CInstance* instance = room->activeFirst; instance; instance = instance->nextActive) {
                if (!Instance_IsLive(instance)) continue;
                KXObjectBase* holder = instance;
                RValue* slot = OwnSlot(instance, id);
                if (!slot && (slot = PrototypeSlot(instance, id))) holder = instance->prototype;
                if (!slot) continue;
                // The value an earlier instance gave goes before the next read.
                ResetOut(out);
                ReadFrom(out, slot, holder, instance, index, makeArray, forWrite);
                Variable_CurrentSlotOwner = nullptr;
                found = true;
            }
        }
    } else if (target == kTargetNoone) {
        // Reading from noone succeeds with undefined and reports nothing.
        ResetOut(out);
        RValue_MakeUndefined(out);
        return true;
    } else if (target >= kFirstInstanceId) {
        found = Variable_GetValueFromInstanceId(target, id, index, out, makeArray, forWrite);
    } else if (target >= 0) {
        found = Variable_GetValueFromObjectIndex(target, id, index, out, makeArray, forWrite);
    } else {
        // Other negative targets, such as -1, leave out unset and go on to the report below.
        ResetOut(out);
    }
    if (found) return true;
    ReportGetFailure(target, id, index);
    return false;
}

bool Variable_GetValueFromInstanceId(int instanceId, int id, int index, RValue* out, bool makeArray,
                                     bool forWrite) {
    SlotOwnerScope reset;
    if (!out) return false;
    ResetOut(out);
    CInstance* instance = Instance_FindById(instanceId);
    if (!instance || IsDestroyed(instance)) return false;
    return ReadInstanceSlot(instance, id, index, out, makeArray, forWrite);
}

bool Variable_GetValueFromObjectIndex(int objectIndex, int id, int index, RValue* out, bool makeArray,
                                      bool forWrite) {
    SlotOwnerScope reset;
    if (!out) return false;
    ResetOut(out);
    CInstance* instance = FirstLiveOfObject(Object_FindByIndex(objectIndex));
    // The pending lists are matched by exact object index here, while FindTargetInstance also
    // accepts instances of child objects.
    if (!instance) instance = FirstLiveInListExact(Run_PendingChangeList(), objectIndex);
    if (!instance) instance = FirstLiveInListExact(Run_PendingActivationList(), objectIndex);
    if (!instance) return false;
    return ReadInstanceSlot(instance, id, index, out, makeArray, forWrite);
}

// --- Writing ----------------------------------------------------------------

bool Variable_SetValueOnObject(KXObjectBase* object, int id, int index, RValue* value) {
    SlotOwnerScope reset;
    if (!object || !value) return false;
    const bool instance = IsInstance(object);
    const bool builtinId = id >= 0 && id < kBuiltinVariableIdLimit;
    const int threshold = builtinId ? Variable_BuiltIn_GlobalThreshold() : 0;

    // For an instance the lower bound is 0, so all built-in ids go to the setter. For other
    // objects it is the threshold: were that 20, id 5 on a struct would continue to the member
    // search below.
    if (builtinId && id >= (instance ? 0 : threshold)) {
        const BuiltinVariable* entry = Variable_BuiltIn_Entry(id);
        if (!entry || !entry->canSet || !entry->setter) {
            ReportUnsettable(id);
            return false;
        }
        return entry->setter(object, index, value);
    }

    KXObjectBase* holder = object;
    RValue* slot = nullptr;
    if (builtinId) {
        // A struct member that carries a built-in's name.
        const char* name = Variable_BuiltIn_Entry(id) ? Variable_BuiltIn_Name(id) : nullptr;
        slot = OwnSlot(object, id);
        if (!slot) slot = SlotByName(object, name);
        if (!slot && object->prototype) {
            slot = object->prototype->GetSlot(id);
            if (!slot) slot = SlotByName(object->prototype, name);
            // A member found on the prototype under a built-in's name is written in place, with
            // the prototype as holder.
            if (slot) holder = object->prototype;
        }
        if (!slot) slot = object->FindOrAllocSlot(id);
    } else {
        slot = OwnSlot(object, id);
        if (!slot) {
            // A native property on the prototype takes the write through its
            // setter instead of being shadowed by a new own slot.
            RValue* inherited = PrototypeSlot(object, id);
            if (inherited && IsObjectValue(inherited) &&
                inherited->obj->objectKind == kObjectKindNativeProperty) {
                slot = inherited;
                holder = object->prototype;
            } else if (index != kVariableNoIndex && inherited) {
                // An element of a variable only the prototype holds (a
                // static array) goes into the object's own copy of it: an
                // empty own slot would drop the other elements, and the
                // copy is written apart from the prototype's value.
                slot = object->GetSlotRefForWrite(id);
            } else {
                // A whole write over an inherited value lands in an own slot: with x = 1 on the
                // prototype, writing 2 gives the object its own x and the prototype keeps 1.
                slot = object->GetOrAllocSlot(id);
            }
        }
    }
    if (!slot) return false;
    // An object-library accessor member takes a whole write through its
    // setter; a new pair written over it replaces it.
    if (index == kVariableNoIndex && IsAccessorPair(slot) && !IsAccessorPair(value)) {
        // The setter gets a local copy of the pair, so the call does not depend on the slot
        // staying unchanged while it runs.
        RValue accessor = *slot;
        JS_CallSetter(object, value, &accessor);
        return true;
    }

    // A number over a number: no reference changes hands, so neither the
    // barrier owner nor the slot machinery is needed.
    if (index == kVariableNoIndex && Variable_IsPlainKind(value->Kind()) && Variable_IsPlainKind(slot->Kind())) {
        Variable_CopyPlain(slot, value);
        return true;
    }
    // The barrier owner is the object written through, while the slot owner is whichever object
    // holds the slot. Both must be in place before Variable_WriteSlot stores a reference.
    BarrierOwnerScope owner(object);
    Variable_CurrentSlotOwner = holder;
    Variable_WriteSlot(slot, value, object, index);
    return true;
}

// Targets that are neither a number nor an object are refused without a report.
bool Variable_SetValueOnTarget(RValue* target, int id, int index, RValue* value) {
    if (!target) return false;
    if (RValueKind_IsNumber(target->Kind()))
        return Variable_SetValueOnId(RValue_ToInt32(target), id, index, value);
    if (IsObjectValue(target)) return Variable_SetValueOnObject(target->obj, id, index, value);
    return false;
}

bool Variable_SetValueOnId(int target, int id, int index, RValue* value) {
    bool result = false;
    if (target == kTargetAll) {
        CRoom* room = Run_CurrentRoom();
        if (!room) return false;
        bool any = false;
        for (CInstance* instance = room->activeFirst; instance; instance = instance->nextActive) {
            if (!Instance_IsLive(instance)) continue;
            any = true;
            // With several instances the result is that of the last write, not a summary of them
            // all.
            result = Variable_SetValueOnObject(instance, id, index, value);
        }
        if (!any) Error_Report("Unable to find any instance for object index '%d'", target);
        return result;
    }
    // Writing to noone or another negative target does nothing and reports nothing.
    if (target < 0) return false;

    if (target >= kFirstInstanceId) {
        CInstance* instance = Instance_FindById(target);
        if (!instance) {
            Error_Report("Unable to find any instance for object index '%d'", target);
            return false;
        }
        // A destroyed instance that can still be found by id fails quietly; an unknown id is
        // reported above.
        if (IsDestroyed(instance)) return false;
        return Variable_SetValueOnObject(instance, id, index, value);
    }

    // Kept apart from result: it records that the target named some instance, which suppresses the
    // report even when a write returned false.
    bool matched = false;
    if (CObject* object = Object_FindByIndex(target)) {
        for (CObjectInstanceNode* node = object->instances; node && node->instance; node = node->next) {
            if (!Instance_IsLive(node->instance)) continue;
            matched = true;
            result = Variable_SetValueOnObject(node->instance, id, index, value);
        }
    }
    for (List<CInstance>* list : {&Run_PendingChangeList(), &Run_PendingActivationList()}) {
        for (CInstance* instance : *list) {
            if (!instance || !InstanceIsOf(instance, target)) continue;
            // Set before the live check, so a pending instance that is not live counts as found
            // although it is not written.
            matched = true;
            if (Instance_IsLive(instance)) result = Variable_SetValueOnObject(instance, id, index, value);
        }
    }
    if (!matched)
        Error_Report("Unable to find any instance for object index '%d' name '%s'", target,
                     ObjectNameOrNull(target));
    return result;
}

