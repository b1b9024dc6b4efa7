#pragma once
// Variable slots: reads and writes of a variable's slot, whole or at one
// array index, with arrays made on demand, copy-on-write before element
// writes, and dispatch to a property object's getter or setter when the slot
// holds one (PropertyObject.h).

#include "core/value/RValue.h"

#include <cstdint>

class KXObjectBase;
struct RefDynamicArrayOfRValue;

// The index that stands for the whole variable.
constexpr int kVariableNoIndex = INT32_MIN;

// The object whose variable the access layer is reading or writing (null
// outside such an access): arrays attached to a slot are recorded with it as
// their holder, or with the global object when it is null.
extern KXObjectBase* Variable_CurrentSlotOwner;

// The array holding the element a reference read handed out; null after a
// plain read. The bytecode machine's array access reads it.
extern RefDynamicArrayOfRValue* Variable_ElementResultArray;

// True when the slot holds an Object whose object is a property object.
bool Slot_HoldsProperty(const RValue* slot);

// out receives the slot's value: the getter's result when the slot holds a
// property object (called with the index as its one Int64 argument), else a
// copy (out's old string or array released).
void Slot_GetValue(RValue* out, RValue* slot, KXObjectBase* self, int index);

// Stores newValue into slot: through the setter when the slot holds a
// property object, else as a plain assignment (nothing when both are the same
// value; otherwise the new value is copied, the slot released and cleared,
// and the copy stored).
void Slot_SetValue(RValue* slot, RValue* newValue, KXObjectBase* self, int index);

// Reads the whole slot or one element into out. create: make the slot (or
// the element) an array when it is not one and hand out a Pointer to the
// element slot; with grow too, make the array private and long enough first.
// False when the element does not exist: ArrayIndexErrorRecord tells why and
// out is the Real 0.
bool Variable_ReadSlot(RValue* out, RValue* slot, KXObjectBase* self, int index, bool create, bool grow);

// Writes the whole slot or one element, making the slot a private array
// first when an index is given.
void Variable_WriteSlot(RValue* slot, RValue* newValue, KXObjectBase* self, int index);

// Clears the current slot owner on every way out of one slot operation, a
// throwing setter or report included; the owner form also sets it on entry.
class SlotOwnerScope {
public:
    SlotOwnerScope() = default;
    explicit SlotOwnerScope(KXObjectBase* owner) { Variable_CurrentSlotOwner = owner; }
    ~SlotOwnerScope() { Variable_CurrentSlotOwner = nullptr; }
    SlotOwnerScope(const SlotOwnerScope&) = delete;
    SlotOwnerScope& operator=(const SlotOwnerScope&) = delete;
};
