// Stand-in until property objects land: every slot takes the plain
// assignment.
#include "core/VariableSlot.h"

#include "core/RefCountedString.h"

#include <cstring>

void Slot_SetValue(RValue* slot, RValue* newValue, KXObjectBase* /*self*/, int /*index*/) {
    if (slot == newValue) return;
    // The release below may end what newValue points into (an owned object
    // holding the only count of the new string): work from a copy of its
    // bytes and hold that string across the release.
    RValue saved;
    std::memcpy(static_cast<void*>(&saved), static_cast<const void*>(newValue), sizeof(RValue));
    RefCountedString* pinned = nullptr;
    if (saved.Kind() == RValueKind::String && saved.str && slot->Kind() == RValueKind::Pointer &&
        (slot->flags & kRValueFlagOwnedPointer) && slot->owned) {
        pinned = saved.str;
        pinned->AddRef();
    }
    slot->Clear();
    slot->CopyFrom(&saved);
    if (pinned) pinned->Release();
}
