#pragma once
// Variable slots: the whole-slot reads and writes that go through a property
// object's getter or setter when the slot holds one.

#include "core/RValue.h"

#include <cstdint>

class KXObjectBase;

// The index that stands for the whole variable.
constexpr int kVariableNoIndex = INT32_MIN;

// Stores newValue into slot: through the setter when the slot holds a
// property object, else as a plain assignment (nothing when both are the same
// value; otherwise the slot is released, cleared and made a copy).
void Slot_SetValue(RValue* slot, RValue* newValue, KXObjectBase* self, int index);
