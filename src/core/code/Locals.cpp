/*
 * Resolves a local by walking the chain of locals objects from the innermost outwards until a slot
 * holds something. Reading, writing and unsetting share that walk, and looking into an object may
 * create an empty slot for the id there. Writes land in the object that already holds the
 * variable, or in the innermost one when none does. Creating or disposing of a locals object does
 * not move Locals_Head: the caller links the object in and takes it out.
 */
#include "core/code/Locals.h"

#include "core/code/GlobalVariables.h"
#include "core/code/VariableSlot.h"
#include "core/gc/GarbageCollector.h"
#include "core/object/KXObjectBase.h"
#include "core/services/ObjectLibrary.h"

namespace {

KXObjectBase* OuterLocals(KXObjectBase* locals) {
    return static_cast<KXObjectBase*>(locals->secondLink);
}

// The slot of id in a locals object, created when missing; none for a locals
// object without slots.
RValue* LocalSlot(KXObjectBase* locals, int id) {
    return locals->fixedSlotCount > 0 ? locals->FindOrAllocSlot(id) : nullptr;
}

bool HoldsAccessorPair(const RValue* value) {
    return value->Kind() == RValueKind::Object && value->obj &&
           value->obj->objectKind == kObjectKindAccessorPair;
}

// The first locals object, walking outwards, whose slot for id is not unset.
KXObjectBase* FindHolder(int id, RValue** slotOut) {
    // Objects without slots are skipped, not treated as the end of the chain. The slot handed back
    // belongs to the returned holder, which the later write needs as its barrier owner.
    for (KXObjectBase* locals = Locals_Head; locals; locals = OuterLocals(locals)) {
        RValue* slot = LocalSlot(locals, id);
        if (slot && slot->Kind() != RValueKind::Unset) {
            *slotOut = slot;
            return locals;
        }
    }
    *slotOut = nullptr;
    return nullptr;
}

} // namespace

KXObjectBase* Locals_Head = nullptr;

KXObjectBase* VM_CreateLocals(int slotCount) {
    KXObjectBase* locals = KXObjectBase_Alloc(slotCount, RValueKind::Unset, kObjectKindStruct, false);
    if (!locals) return nullptr;
    locals->className = "Locals";
    locals->secondLink = nullptr;
    return locals;
}

void VM_DisposeLocals(KXObjectBase* locals) {
    // A captured object keeps its outer link too, since the function holding it still resolves
    // names through that link.
    if (!locals || (locals->flags & kObjectFlagCaptured)) return;
    locals->secondLink = nullptr;
    // The object leaves the collector's list before its memory goes, so the collector cannot meet
    // a freed object.
    GC_UnlinkObject(locals);
    GC_DisposeObject(locals, false);
}

bool Variable_GetLocal(int id, int index, RValue* out) {
    // The old content is released here, so out must hold a valid value on entry and must not be
    // needed by the caller afterwards.
    out->Free();
    RValue_InitUnset(out);
    bool found = true;
    KXObjectBase* holder = nullptr;
    for (KXObjectBase* locals = Locals_Head; locals; locals = OuterLocals(locals)) {
        RValue* slot = LocalSlot(locals, id);
        if (!slot) continue;
        // The outcome is that of the last object read: a failed element read in an inner object is
        // forgotten once an outer one succeeds.
        found = Variable_ReadSlot(out, slot, locals, index, false, false);
        if (out->Kind() != RValueKind::Unset) {
            holder = locals;
            break;
        }
    }
    if (holder && HoldsAccessorPair(out)) {
        // Objects are not counted: the pair stays alive in the slot it came from.
        RValue accessor = *out;
        // The pair now lives in the accessor copy, so out can be emptied for the getter to write
        // its result into.
        RValue_InitUnset(out);
        JS_CallGetter(holder, out, &accessor);
        return true;
    }
    if (out->Kind() == RValueKind::Unset && Variable_MethodForBuiltinName(id, out)) return true;
    return found;
}

void Variable_SetLocal(int id, int index, RValue* value) {
    if (!value) return;
    RValue* slot = nullptr;
    KXObjectBase* holder = FindHolder(id, &slot);
    // A variable held nowhere is created in the innermost object, not in the global object at the
    // end of the chain.
    if (!holder) {
        holder = Locals_Head;
        if (!holder) return;
        slot = holder->FindOrAllocSlot(id);
        if (!slot) return;
    }
    if (HoldsAccessorPair(slot)) {
        RValue accessor = *slot;
        JS_CallSetter(holder, value, &accessor);
        return;
    }
    Variable_WriteKeepingFlags(holder, slot, index, value);
}

bool Variable_UnsetLocal(int id, int index) {
    RValue* slot = nullptr;
    KXObjectBase* holder = FindHolder(id, &slot);
    if (!holder) return true;
    // Variables created by an ordinary write have flags 7, which include configurable, so they can
    // be unset.
    if (!(slot->flags & kRValueFlagConfigurable)) return false;
    RValue unset;
    RValue_InitUnset(&unset);
    Variable_WriteSlot(slot, &unset, holder, index);
    return true;
}
