/*
 * Builds property objects whose owner, getter and setter sit in fixed slots as raw pointers, and
 * sets up class prototypes that carry them. ClassPrototype_Init first drops a prototype the
 * collector has freed, lets KXObjectBase_InitPrototype supply one, and gives a fresh one its
 * accessors through Property_AddAccessor. The readers share one checked slot look-up, so an object
 * of another kind yields null.
 */
#include "core/object/PropertyObject.h"

#include "core/code/VariableRegistry.h"
#include "core/code/VariableSlot.h"
#include "core/gc/GCObjectTable.h"
#include "core/gc/GarbageCollector.h"
#include "core/services/BuiltinVariables.h"
#include "core/value/ValueConversion.h"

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

// Returns the slot only when the object is a property, has enough slots and the slot still holds a
// Pointer; slot 2 thus needs a count of at least 3.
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

void Property_AddAccessor(KXObjectBase* prototype, const char* name, CompiledFunction getter,
                          CompiledFunction setter) {
    // A name that is already a built-in variable keeps that id; another name gets one from the
    // registry, and a negative id means nothing is added.
    int id = Variable_BuiltIn_Find(name);
    if (id < 0) id = Code_Variable_FindAlloc(prototype, name);
    if (id < 0) return;
    KXObjectBase* property = Property_Create(nullptr, getter, setter);
    RValue* slot = prototype->GetOrAllocSlot(id);
    if (!slot) return;
    // Releases what the slot held before its fields are overwritten, as when the same name is
    // added twice.
    slot->Free();
    slot->flags = 0;
    slot->kind = static_cast<uint32_t>(RValueKind::Object);
    slot->obj = property;
    GC_WriteBarrier(prototype, property);
}

int Property_IndexArgument(int argc, RValue** args, int position) {
    // argc is not compared with position, so args must have an entry at position, null or not,
    // even when the count is smaller.
    if (!args || argc < 0 || !args[position]) return kVariableNoIndex;
    const RValue* a = args[position];
    switch (a->Kind()) {
    case RValueKind::Int64:
        return int(a->i64);
    case RValueKind::Int32:
        return a->i32;
    default:
        return RValue_ToInt32(a);
    }
}

void ClassPrototype_ForgetDead(ClassPrototypeHolder* holder, const char* prototypeClassName) {
    if (!holder->prototype) return;
    KXObjectBase* held = g_GCObjectTable.At(holder->tableIndex);
    // The pointers are compared first, so className is read only from an object the table still
    // lists. The name test catches another object that took over both the address and the table
    // slot.
    if (held != holder->prototype || held->className != prototypeClassName) {
        holder->prototype = nullptr;
        holder->tableIndex = -1;
    }
}

void ClassPrototype_Init(KXObjectBase* object, ClassPrototypeHolder* holder, const char* className,
                         const char* prototypeClassName, const NativeAccessor* accessors, int count) {
    ClassPrototype_ForgetDead(holder, prototypeClassName);
    // Noted before the call below fills the holder; later objects of the class then share the
    // prototype without its accessors being added again.
    const bool fresh = !holder->prototype;
    KXObjectBase_InitPrototype(object, &holder->prototype, className, prototypeClassName, nullptr, 0);
    if (!fresh || !holder->prototype) return;
    holder->tableIndex = holder->prototype->tableIndex;
    for (int i = 0; i < count; ++i)
        Property_AddAccessor(holder->prototype, accessors[i].name, accessors[i].getter, accessors[i].setter);
}
