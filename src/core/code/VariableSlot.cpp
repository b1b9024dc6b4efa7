#include "core/code/VariableSlot.h"

#include "core/error/RuntimeError.h"
#include "core/gc/GarbageCollector.h"
#include "core/object/Array.h"
#include "core/object/KXObjectBase.h"
#include "core/object/PropertyObject.h"
#include "core/value/HeldValue.h"

#include <cstring>

KXObjectBase* Variable_CurrentSlotOwner = nullptr;
RefDynamicArrayOfRValue* Variable_ElementResultArray = nullptr;

namespace {

void SetInt64(RValue* value, int64_t n) {
    value->i64 = n;
    value->flags = 0;
    value->kind = static_cast<uint32_t>(RValueKind::Int64);
}

void SetArray(RValue* value, RefDynamicArrayOfRValue* array) {
    value->flags &= ~kRValueFlagOwnedPointer;
    value->kind = static_cast<uint32_t>(RValueKind::Array);
    value->array = array;
}

// Holder recorded for an array that a variable's slot comes to hold.
KXObjectBase* SlotHolder() {
    return Variable_CurrentSlotOwner ? Variable_CurrentSlotOwner : GC_GlobalObject();
}

// The object a property's getter or setter works on: its owner, else the
// accessing object. Null (after the report) when there is neither.
KXObjectBase* PropertyTarget(KXObjectBase* property, KXObjectBase* self) {
    if (KXObjectBase* owner = Property_Owner(property)) return owner;
    if (!self) Error_Report("Dynamically bound property called with NULL self");
    return self;
}

// Plain assignment: the new value is copied before the old one is released,
// since that release may end what newValue lives in (an owned object, the
// last count of an array holding it).
void StoreCopy(RValue* slot, const RValue* newValue) {
    RValue copy;
    copy.i64 = 0;
    copy.CopyFrom(newValue);
    slot->Clear();
    std::memcpy(static_cast<void*>(slot), static_cast<const void*>(&copy), sizeof(RValue));
}

// Copy-on-write: a shared array that the running context does not own is
// replaced in the slot by a private clone.
RefDynamicArrayOfRValue* MakePrivate(RValue* slot, KXObjectBase* holder) {
    RefDynamicArrayOfRValue* array = slot->array;
    if (array->owner != ArrayOwner && array->refcount != 1) {
        array = RefArray_Clone(array, ArrayOwner);
        slot->array = array;
        GC_WriteBarrierArray(holder, array);
    }
    return array;
}

} // namespace

bool Slot_HoldsProperty(const RValue* slot) {
    return slot->Kind() == RValueKind::Object && slot->obj &&
           slot->obj->objectKind == kObjectKindNativeProperty;
}

void Slot_GetValue(RValue* out, RValue* slot, KXObjectBase* self, int index) {
    if (Slot_HoldsProperty(slot)) {
        KXObjectBase* property = slot->obj;
        CompiledFunction getter = Property_Getter(property);
        if (!getter) {
            Error_Report("Unable to get property");
            return;
        }
        KXObjectBase* target = PropertyTarget(property, self);
        if (!target) return;
        RValue argument;
        SetInt64(&argument, index);
        RValue* arguments[1] = {&argument};
        getter(target, target, out, 1, arguments);
        // What the getter handed out is now referenced from wherever out lives.
        const RValueKind kind = out->Kind();
        if (kind == RValueKind::Array && out->array)
            GC_WriteBarrierArray(GC_BarrierContainer(), out->array);
        else if ((kind == RValueKind::Object || kind == RValueKind::Accessor) && out->obj)
            GC_WriteBarrier(GC_BarrierContainer(), out->obj);
        return;
    }
    if (out == slot) return;
    StoreCopy(out, slot);
}

void Slot_SetValue(RValue* slot, RValue* newValue, KXObjectBase* self, int index) {
    if (Slot_HoldsProperty(slot)) {
        KXObjectBase* property = slot->obj;
        CompiledFunction setter = Property_Setter(property);
        if (!setter) {
            Error_Report("Unable to set property");
            return;
        }
        KXObjectBase* target = PropertyTarget(property, self);
        if (!target) return;
        RValue indexArgument;
        SetInt64(&indexArgument, index);
        // Two arguments under a count of 1: setters read the index past it.
        RValue* arguments[2] = {newValue, &indexArgument};
        HeldValue result;
        setter(target, target, &result.value, 1, arguments);
        return;
    }
    if (slot == newValue) return;
    StoreCopy(slot, newValue);
}

bool Variable_ReadSlot(RValue* out, RValue* slot, KXObjectBase* self, int index, bool create, bool grow) {
    const bool indexed = index != kVariableNoIndex;
    if (slot->Kind() != RValueKind::Array) {
        if (!indexed || !create) {
            if (indexed && !Slot_HoldsProperty(slot))
                Error_Report("trying to index a variable which is not an array");
            Slot_GetValue(out, slot, self, index);
            return true;
        }
        slot->Free();
        RefDynamicArrayOfRValue* made = RefArray_Create();
        SetArray(slot, made);
        GC_WriteBarrierArray(SlotHolder(), made);
    }

    RefDynamicArrayOfRValue* array = slot->array;
    if (array) array->SetOwnerIfUnset();
    if (!indexed) {
        if (out != slot) StoreCopy(out, slot);
        return true;
    }

    if (index >= 0 && array) {
        if (create && grow) {
            array = MakePrivate(slot, SlotHolder());
            // A refused growth was reported; the read then fails below.
            if (index >= array->length) array->Grow(static_cast<int64_t>(index) + 1);
        }
        if (index < array->length && array->items) {
            RValue* element = &array->items[index];
            if (!create) {
                Slot_GetValue(out, element, self, index);
                Variable_ElementResultArray = nullptr;
                return true;
            }
            if (element->Kind() != RValueKind::Array) {
                element->Free();
                RefDynamicArrayOfRValue* inner = RefArray_Create();
                SetArray(element, inner);
                GC_WriteBarrierArray(array, inner);
            }
            out->Free();
            out->flags = kRValueFlagReference;
            out->kind = static_cast<uint32_t>(RValueKind::Pointer);
            out->ptr = element;
            Variable_ElementResultArray = array;
            return true;
        }
    }

    ArrayIndexErrorRecord = {1, index, 0, array ? array->length : 0, -1};
    out->Free();
    out->flags = 0;
    out->kind = static_cast<uint32_t>(RValueKind::Real);
    out->real = 0.0;
    return false;
}

void Variable_WriteSlot(RValue* slot, RValue* newValue, KXObjectBase* self, int index) {
    const bool indexed = index != kVariableNoIndex;
    if ((slot->Kind() != RValueKind::Array && !indexed) || Slot_HoldsProperty(slot)) {
        Slot_SetValue(slot, newValue, self, index);
        return;
    }
    if (!indexed) {
        if (newValue->Kind() == RValueKind::Array && newValue->array) newValue->array->SetOwnerIfUnset();
        if (slot != newValue) StoreCopy(slot, newValue);
        return;
    }

    // Turning the slot into an array releases what it held, which may be the
    // new value itself or hold it: store from a copy then.
    HeldValue pinned;
    if (slot->Kind() != RValueKind::Array) {
        pinned.value.CopyFrom(newValue);
        newValue = &pinned.value;
        slot->Free();
        SetArray(slot, nullptr);
    }

    RefDynamicArrayOfRValue* array;
    if (slot->array) {
        array = MakePrivate(slot, GC_BarrierContainer());
    } else {
        array = RefArray_Create();
        slot->array = array;
        GC_WriteBarrierArray(GC_BarrierContainer(), array);
    }
    array->SetOwnerIfUnset();
    RefArray_SetElement(slot, newValue, self, index);
}
