#include "core/object/PropertyObject.h"

namespace {

void* FunctionToPointer(CompiledFunction function) {
    return reinterpret_cast<void*>(function);
}

CompiledFunction PointerToFunction(void* pointer) {
    return reinterpret_cast<CompiledFunction>(pointer);
}

void SetPointerSlot(RValue* slot, void* pointer) {
    slot->kind = static_cast<uint32_t>(RValueKind::Pointer);
    slot->flags = 0;
    slot->ptr = pointer;
}

const RValue* PropertySlot(const KXObjectBase* property, int slot) {
    if (!property || property->objectKind != kObjectKindNativeProperty || !property->fixedSlots ||
        property->fixedSlotCount <= slot)
        return nullptr;
    const RValue* value = &property->fixedSlots[slot];
    return value->Kind() == RValueKind::Pointer ? value : nullptr;
}

} // namespace

KXObjectBase* Property_Create(KXObjectBase* owner, CompiledFunction getter, CompiledFunction setter) {
    KXObjectBase* property = KXObjectBase_Alloc(3, RValueKind::Pointer, kObjectKindNativeProperty, true);
    // Extensible, class "Property", the default property hooks, no prototype.
    KXObjectBase_InitPrototype(property, nullptr, "Property", nullptr, nullptr, 0);
    if (property->fixedSlots && property->fixedSlotCount >= 3) {
        SetPointerSlot(&property->fixedSlots[kPropertySlotOwner], owner);
        SetPointerSlot(&property->fixedSlots[kPropertySlotGetter], FunctionToPointer(getter));
        SetPointerSlot(&property->fixedSlots[kPropertySlotSetter], FunctionToPointer(setter));
    }
    return property;
}

KXObjectBase* Property_Owner(const KXObjectBase* property) {
    const RValue* slot = PropertySlot(property, kPropertySlotOwner);
    return slot ? static_cast<KXObjectBase*>(slot->ptr) : nullptr;
}

CompiledFunction Property_Getter(const KXObjectBase* property) {
    const RValue* slot = PropertySlot(property, kPropertySlotGetter);
    return slot ? PointerToFunction(slot->ptr) : nullptr;
}

CompiledFunction Property_Setter(const KXObjectBase* property) {
    const RValue* slot = PropertySlot(property, kPropertySlotSetter);
    return slot ? PointerToFunction(slot->ptr) : nullptr;
}
