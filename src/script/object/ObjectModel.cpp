// Properties of the object model: the default hooks, lookups along the
// prototype chain, property descriptors, the property iterator and the
// shared prototype of plain structs.
#include "script/object/ObjectModel.h"

#include "core/code/CompiledCalls.h"
#include "core/code/VariableRegistry.h"
#include "core/error/RuntimeError.h"
#include "core/gc/BarrierOwnerScope.h"
#include "core/gc/GarbageCollector.h"
#include "core/memory/MemoryManager.h"
#include "core/object/ObjectContainer.h"
#include "core/value/RefCountedString.h"
#include "core/value/ValueText.h"
#include "script/object/Conversions.h"
#include "script/object/Exceptions.h"
#include "script/object/FunctionObject.h"
#include "script/object/NameCache.h"
#include "script/object/StandardObjects.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Null until StructPrototype builds it on first use; from then on shared by the structs that pass
// through ObjectModel_InitObjectPrototype.
KXObjectBase* JS_StructPrototype = nullptr;

namespace {

// Longest prototype chain walked: a cycle made by a faulty write must not
// hang a lookup.
constexpr int kMaxChainLength = 100000;

// A Bool keeps its truth in the real member as 1.0 or 0.0, not as an integer. The old content is
// not released, so value holders must be empty or raw.
void SetBool(RValue* result, bool value) {
    result->kind = static_cast<uint32_t>(RValueKind::Bool);
    result->flags = 0;
    result->real = value ? 1.0 : 0.0;
}

// Undefined counts as absent as well, so defining over a property that holds undefined follows the
// rules for a new property.
bool IsAbsent(const RValue* value) {
    return value->Kind() == RValueKind::Unset || value->Kind() == RValueKind::Undefined;
}

// Sets no limit on the number of digits; the caller has to deal with values too large for an
// index.
bool IsModelIndexName(const char* name) {
    if (!name || !*name) return false;
    for (const char* p = name; *p; ++p)
        if (*p < '0' || *p > '9') return false;
    return true;
}

// Releases what a slot holds (strings, arrays, owned pointers).
void ReleaseSlot(RValue* slot) {
    slot->Free();
}

} // namespace

// A value that holds nothing to release can be copied bit by bit once the slot is emptied.
// Everything else goes through Assign with holder as the barrier owner. The attributes come from
// the flags argument and not from value, with the owned-pointer bit masked out.
void JS_StoreValueSlow(KXObjectBase* holder, RValue* slot, const RValue* value, uint32_t flags) {
    if (JS_HoldsNothingToRelease(value)) {
        slot->Free();
        *slot = *value;
    } else {
        BarrierOwnerScope owner(holder);
        slot->Assign(value);
    }
    slot->flags = flags & ~kRValueFlagOwnedPointer;
}

// Adds the extensible flag without touching the others, but replaces the class name and all three
// hooks. A caller that wants its own class or hooks sets them afterwards.
void JS_SetDefaultHooks(KXObjectBase* object) {
    object->flags |= kObjectFlagExtensible;
    object->className = "Object";
    object->getOwnProperty = JS_Object_GetOwnProperty;
    object->deleteProperty = JS_Object_Delete;
    object->defineOwnProperty = JS_Object_DefineOwnProperty;
}

// Returns the object as well as storing it, or null when none could be made. Its prototype is
// JS_ObjectPrototype, not the shared struct prototype, and is null as long as the former has not
// been built.
KXObjectBase* JS_NewPlainObject(RValue* result) {
    RValue_SetNewStruct(result);
    KXObjectBase* object = result->obj;
    if (!object) return nullptr;
    object->prototype = JS_ObjectPrototype;
    if (JS_ObjectPrototype) GC_WriteBarrier(object, JS_ObjectPrototype);
    JS_SetDefaultHooks(object);
    return object;
}

// Callable here means the object kind alone; this is also the test that must pass before an object
// is cast to CScriptRef.
bool JS_IsMethod(const KXObjectBase* object) {
    return object && object->objectKind == kObjectKindScriptRef;
}

GetOwnPropertyHook JS_FindGetOwnHook(KXObjectBase* object) {
    int guard = 0;
    for (KXObjectBase* o = object; o && guard < kMaxChainLength; o = o->prototype, ++guard)
        if (o->getOwnProperty) return o->getOwnProperty;
    return nullptr;
}

// Falls back to the default hook, so the result can be called without a null test, as
// JS_Arguments_Put does. JS_FindGetOwnHook has no such fallback and its callers have to test.
DefineOwnPropertyHook JS_FindDefineOwnHook(KXObjectBase* object) {
    int guard = 0;
    for (KXObjectBase* o = object; o && guard < kMaxChainLength; o = o->prototype, ++guard)
        if (o->defineOwnProperty) return o->defineOwnProperty;
    return JS_Object_DefineOwnProperty;
}

// --- Struct prototype -----------------------------------------------------

namespace {

// Builds the prototype once and then returns the same object. Its own prototype is null, so a
// lookup on a struct ends here, and "toString" is the one property it is given.
KXObjectBase* StructPrototype() {
    if (JS_StructPrototype) return JS_StructPrototype;
    KXObjectBase* proto = KXObjectBase_Alloc(0, RValueKind::Unset, kObjectKindStruct, false);
    BarrierOwnerScope owner(proto);
    proto->prototype = nullptr;
    proto->flags |= kObjectFlagExtensible;
    proto->className = "[[Object]]";
    proto->getOwnProperty = JS_Object_GetOwnProperty;
    CScriptRef* toString = FunctionObject_NewBuiltin(JS_StructToString, 0, false);
    proto->AddObject("toString", toString, kRValueFlagConfigurable | kRValueFlagWritable);
    ObjectContainer_Add(proto);
    JS_StructPrototype = proto;
    return proto;
}

} // namespace

// Anything but a value holding an object is ignored. Both the hooks and the prototype are
// replaced, whatever the object had before.
void ObjectModel_InitObjectPrototype(RValue* value) {
    if (!value || value->Kind() != RValueKind::Object || !value->obj) return;
    KXObjectBase* object = value->obj;
    JS_SetDefaultHooks(object);
    KXObjectBase* proto = StructPrototype();
    object->prototype = proto;
    GC_WriteBarrier(object, proto);
}

void JS_StructToString(RValue* result, KXObjectBase* self, KXObjectBase*, int, RValue*) {
    char* base = nullptr;
    char* position = nullptr;
    size_t capacity = 0;
    // Holds a reference to base instead of its value, because appending may allocate or replace
    // the buffer; the block freed at the end is then the current one.
    struct Block {
        char*& p;
        ~Block() { MemoryManager::Free(p); }
    } block{base};
    ValueText_Append(base, position, capacity, "{ ");
    // A print of its own when called directly: self counts as being printed,
    // so the text form flags a member that is self or encloses it, and only
    // those.
    ValueTextPrintScope printing(self);
    if (self && self->variables) {
        bool first = true;
        int cursor = 0;
        int32_t id = 0;
        while (auto* entry = self->variables->NextEntry(&cursor, &id)) {
            const RValue* value = entry->value;
            // Deleted properties stay in the map as Unset entries and are left out. A struct with
            // one property x holding undefined prints as "{ x : undefined }", and an empty one as
            // "{  }" with two spaces.
            if (!value || value->Kind() == RValueKind::Unset) continue;
            if (!first) ValueText_Append(base, position, capacity, ", ");
            first = false;
            ValueText_Append(base, position, capacity, Code_Variable_GetName(self, -1, id));
            ValueText_Append(base, position, capacity, " : ");
            if (value->Kind() == RValueKind::Undefined) {
                ValueText_Append(base, position, capacity, "undefined");
            } else {
                // The text is made from a copy that is released on leaving the block, so the
                // stored property is never handed out for conversion.
                RValue copy;
                RValue_InitUnset(&copy);
                copy.CopyFrom(value);
                struct Held {
                    RValue& v;
                    ~Held() { v.Free(); }
                } held{copy};
                RValue_AppendText(base, position, capacity, &copy);
            }
        }
    }
    ValueText_Append(base, position, capacity, " }");
    // Tested only after the text is built. The old result is released here and not earlier, so it
    // stays intact while the members are being read.
    if (!result) return;
    result->Free();
    result->flags = 0;
    RValue_MakeString(result, base ? base : "");
}

// --- Default hooks ----------------------------------------------------------

namespace {

// For raw results only: the previous content is dropped without a release.
inline void MakeUnset(RValue* value) {
    value->i64 = 0;
    value->flags = 0;
    value->kind = static_cast<uint32_t>(RValueKind::Unset);
}

// The slot of variable id in object (fixed block or map), none when absent.
inline RValue* SlotById(KXObjectBase* object, int id) {
    if (object->fixedSlots && id < object->fixedSlotCount) return &object->fixedSlots[id];
    return object->variables ? object->variables->Find(id, nullptr) : nullptr;
}

// The chain lookup; id is the name's id (-1: unknown, which only hooks
// other than the default one can still answer).
inline void ChainLookup(KXObjectBase* object, RValue* result, const char* name, int id) {
    MakeUnset(result);
    int guard = 0;
    for (KXObjectBase* o = object; o && guard < kMaxChainLength; o = o->prototype, ++guard) {
        // An object without a hook of its own is read through the nearest one up its chain, yet
        // still as itself: the hook receives o.
        GetOwnPropertyHook hook = o->getOwnProperty ? o->getOwnProperty : JS_FindGetOwnHook(o->prototype);
        if (!hook) continue;
        if (hook == JS_Object_GetOwnProperty) {
            // The default hook, without the dispatch and with the id found once.
            if (id < 0) continue;
            if (const RValue* slot = SlotById(o, id)) {
                // An Unset slot is a deleted property or a hole, so the search goes on to the
                // prototype. A slot holding undefined does end it.
                if (slot->Kind() == RValueKind::Unset) continue;
                *result = *slot;
                return;
            }
            continue;
        }
        hook(o, result, name);
        if (result->Kind() != RValueKind::Unset) return;
    }
}

} // namespace

// Looks at this object alone. The result is a raw copy that still belongs to the object: the
// caller must not release it, and has to copy it to keep it.
void ObjectModel_GetOwnProperty(KXObjectBase* object, RValue* result, const char* name) {
    MakeUnset(result);
    if (!object || (!object->variables && !object->fixedSlots)) return;
    // A read never registers a name: an unknown name is no property.
    const int id = NameCache_Lookup(name);
    if (id < 0) return;
    if (const RValue* slot = SlotById(object, id)) *result = *slot;
}

// Returns the kind found, Unset when the name is nowhere on the chain. An accessor pair comes back
// as the pair itself, without its getter being run; JS_Get is the form that runs it.
int ObjectModel_GetProperty(KXObjectBase* object, RValue* result, const char* name) {
    ChainLookup(object, result, name, NameCache_Lookup(name));
    return static_cast<int>(result->Kind());
}

// Gives the caller a value of its own. Numbers, booleans and empty values are copied directly,
// others through CopyFrom, and an accessor pair is replaced by what its getter returns. Result is
// overwritten without a release, so it must not hold anything on entry.
void JS_Get(KXObjectBase* object, RValue* result, const char* name) {
    RValue raw;
    ChainLookup(object, &raw, name, NameCache_Lookup(name));
    switch (raw.Kind()) {
    case RValueKind::Real:
    case RValueKind::Int32:
    case RValueKind::Int64:
    case RValueKind::Bool:
    case RValueKind::Undefined:
    case RValueKind::Unset:
        *result = raw;
        result->flags &= ~kRValueFlagOwnedPointer;
        return;
    default:
        break;
    }
    if (!JS_IsAccessorPair(&raw)) {
        RValue_InitUnset(result);
        result->CopyFrom(&raw);
        return;
    }
    // Stands as the answer for a pair that has only a setter.
    RValue_MakeUndefined(result);
    const RValue* getter = raw.obj->GetSlot(0);
    if (!getter || getter->Kind() == RValueKind::Undefined || getter->Kind() == RValueKind::Unset) return;
    // The getter receives the object the read started from, not the prototype on which the pair
    // was found.
    ObjectModel_CallGetter(object, result, &raw);
}

namespace {

inline bool IsDataValue(const RValue* value) {
    return value->Kind() != RValueKind::Unset && !JS_IsAccessorPair(value);
}

} // namespace

namespace {

int DefineOwnPropertySlow(KXObjectBase* object, const char* name, RValue* descriptor, bool throwFlag,
                          GetOwnPropertyHook hook, int id, RValue* ownSlot);

} // namespace

// The common put first: a writable data property of an object with the
// default hook taking a data value with the same attributes. Every rule of
// the full definition lets it through unchanged.
int ObjectModel_DefineOwnProperty(KXObjectBase* object, const char* name, RValue* descriptor,
                                  bool throwFlag) {
    // The answer is 1 when the definition is accepted and otherwise 0, or 2 if the caller asked
    // for an exception with throwFlag. Nothing is thrown here.
    if (!object || !descriptor || !name) return throwFlag ? 2 : 0;
    GetOwnPropertyHook hook =
        object->getOwnProperty ? object->getOwnProperty : JS_FindGetOwnHook(object->prototype);
    // Both are handed on to the slow path, which then need not look the name up again. They keep
    // these values when the object reads through another hook.
    int id = -1;
    RValue* ownSlot = nullptr;
    if (hook == JS_Object_GetOwnProperty) {
        id = NameCache_Lookup(name);
        ownSlot = id < 0 ? nullptr : SlotById(object, id);
        // A slot holding undefined is left to the slow path, because it counts as absent there and
        // an object that is not extensible must refuse it.
        if (ownSlot && ownSlot->flags == descriptor->flags && (ownSlot->flags & kRValueFlagWritable) &&
            ownSlot->Kind() != RValueKind::Undefined && IsDataValue(ownSlot) && IsDataValue(descriptor)) {
            JS_StoreValue(object, ownSlot, descriptor, descriptor->flags);
            return 1;
        }
    }
    return DefineOwnPropertySlow(object, name, descriptor, throwFlag, hook, id, ownSlot);
}

namespace {

int DefineOwnPropertySlow(KXObjectBase* object, const char* name, RValue* descriptor, bool throwFlag,
                          GetOwnPropertyHook hook, int id, RValue* ownSlot) {
    const int refused = throwFlag ? 2 : 0;
    RValue current;
    MakeUnset(&current);
    if (hook == JS_Object_GetOwnProperty) {
        // A raw copy for comparing only; the slot keeps ownership of what it holds.
        if (ownSlot) current = *ownSlot;
    } else if (hook) {
        hook(object, &current, name);
    }

    if (IsAbsent(&current)) {
        if (!object->IsExtensible()) return refused;
        // The name is registered only after the object is known to accept new properties, so a
        // refused definition leaves the registry unchanged.
        if (id < 0) id = NameCache_FindAlloc(name);
        if (id < 0) return refused;
        // An own slot can exist although the property counts as absent, when it holds undefined or
        // was deleted; it is used again instead of allocating another.
        RValue* slot = ownSlot ? ownSlot : object->GetOrAllocSlot(id);
        if (!slot) return refused;
        JS_StoreValue(object, slot, descriptor, descriptor->flags);
        return 1;
    }
    // An Unset descriptor carries no change and is accepted as it is.
    if (descriptor->Kind() == RValueKind::Unset) return 1;
    // Repeating the present definition succeeds even on a read-only property that cannot be
    // configured, since nothing would change.
    if (JS_SameValue(&current, descriptor) && current.flags == descriptor->flags) return 1;

    const bool configurable = (current.flags & kRValueFlagConfigurable) != 0;
    if (!configurable &&
        ((descriptor->flags & kRValueFlagConfigurable) ||
         ((descriptor->flags & kRValueFlagEnumerable) && !(current.flags & kRValueFlagEnumerable))))
        return refused;

    uint32_t newFlags = descriptor->flags & ~kRValueFlagOwnedPointer;
    const bool currentData = JS_IsDataValue(&current);
    const bool descriptorData = JS_IsDataValue(descriptor);
    // Turning a data property into an accessor, or the reverse, is possible only while the
    // property is configurable.
    if (currentData != descriptorData) {
        if (!configurable) return refused;
        const uint32_t kept = newFlags & current.flags & (kRValueFlagEnumerable | kRValueFlagConfigurable);
        newFlags = (newFlags & ~(kRValueFlagEnumerable | kRValueFlagConfigurable)) | kept;
    } else if (currentData) {
        // For a fixed read-only property holding 5, a descriptor with 6 is refused, and so is one
        // that asks for writable. One with 5 that leaves writable off goes through.
        if (!configurable && !(current.flags & kRValueFlagWritable) &&
            ((descriptor->flags & kRValueFlagWritable) || !JS_SameValue(&current, descriptor)))
            return refused;
    } else {
        Error_Report("these are both accessors i guess??");
    }

    // The id is still unknown when the current value came from another hook. If the name is not
    // registered either, the value goes in by name through AddRValue.
    if (id < 0) id = NameCache_Lookup(name);
    if (id < 0) {
        object->AddRValue(name, descriptor, newFlags);
        return 1;
    }
    RValue* slot = ownSlot ? ownSlot : object->GetOrAllocSlot(id);
    if (!slot) return refused;
    JS_StoreValue(object, slot, descriptor, newFlags);
    return 1;
}

} // namespace

void ObjectModel_Delete(KXObjectBase* object, RValue* result, const char* name, bool strict) {
    if (!result) return;
    if (!object) {
        // Deleting what does not exist succeeds, so a null object gives true, just as a missing
        // property does below.
        SetBool(result, true);
        return;
    }
    // Elements of arrays and Arguments objects live in the element store and not under a variable
    // id, so they are handled apart. Attributes are not consulted on this path.
    if (IsModelIndexName(name) && object->className &&
        (std::strcmp(object->className, "Array") == 0 || std::strcmp(object->className, "Arguments") == 0)) {
        KXObjectBase* store = JS_ElementStore(object);
        // Digits beyond the int range are no index of any store.
        const size_t length = std::strlen(name);
        long long index = length > 10 ? -1 : std::atoll(name);
        if (store && index >= 0 && index < store->fixedSlotCount) {
            RValue* element = &store->fixedSlots[index];
            // The element is emptied but keeps its place: deleting "1" from a store of three
            // leaves three slots with undefined in the middle. An index outside the store gives
            // false.
            ReleaseSlot(element);
            RValue_MakeUndefined(element);
            SetBool(result, true);
        } else {
            SetBool(result, false);
        }
        return;
    }
    const int id = NameCache_Lookup(name);
    RValue* slot = id < 0 ? nullptr : object->GetSlot(id);
    if (!slot || slot->Kind() == RValueKind::Unset) {
        SetBool(result, true);
        return;
    }
    if (!(slot->flags & kRValueFlagConfigurable)) {
        // The result is already false when the exception is raised; without strict the refusal
        // shows in the result alone.
        SetBool(result, false);
        if (strict)
            JS_ThrowTypeError("Trying to delete a non-configurable variable in a strict mode script.");
        return;
    }
    ReleaseSlot(slot);
    // The slot stays in the object, marked Unset. Lookups treat that as absent and go on to the
    // prototype, and a later definition can fill the same slot.
    RValue_InitUnset(slot);
    SetBool(result, true);
}

// --- Property descriptors ---------------------------------------------------

namespace {

// A member of a descriptor object found along its chain (raw copy).
bool FindMember(KXObjectBase* object, const char* name, RValue* out) {
    return ObjectModel_GetProperty(object, out, name) != static_cast<int>(RValueKind::Unset);
}

// Slot n of an accessor pair receives the function held by value (kind 11).
void SetAccessorSlot(KXObjectBase* pair, int n, const RValue* function) {
    RValue* slot = pair->GetOrAllocSlot(n);
    if (!slot) return;
    slot->Free();
    slot->flags = 0;
    if (function->Kind() == RValueKind::Object && function->obj) {
        slot->kind = static_cast<uint32_t>(RValueKind::Accessor);
        slot->obj = function->obj;
        GC_WriteBarrier(pair, function->obj);
    } else {
        // An undefined "get" or "set" leaves a half that holds no function; JS_Get answers
        // undefined for such a getter.
        RValue_MakeUndefined(slot);
    }
}

} // namespace

KXObjectBase* JS_NewAccessorPairObject() {
    KXObjectBase* pair = KXObjectBase_Alloc(2, RValueKind::Unset, kObjectKindAccessorPair, true);
    return pair;
}

// Turns a script object into a value whose flags are the attributes, or into an accessor pair.
// Returns 0 on success and 1 for something that is no valid descriptor. From {value: 5, writable:
// true} comes 5 with the writable flag alone, as members left out count as false.
int JS_ToPropertyDescriptor(RValue* result, const RValue* value) {
    if (!value || value->Kind() != RValueKind::Object || !value->obj) return 1;
    KXObjectBase* object = value->obj;
    result->Free();
    RValue_MakeUndefined(result);
    bool isData = false;
    uint32_t flags = 0;
    RValue member;
    if (FindMember(object, "value", &member)) {
        result->Assign(&member);
        isData = true;
    }
    if (FindMember(object, "enumerable", &member) && JS_ToBoolean(&member)) flags |= kRValueFlagEnumerable;
    if (FindMember(object, "configurable", &member) && JS_ToBoolean(&member))
        flags |= kRValueFlagConfigurable;
    if (FindMember(object, "writable", &member)) {
        if (JS_ToBoolean(&member)) flags |= kRValueFlagWritable;
        // The mere presence of "writable" makes this a data descriptor, even when it is false, and
        // rules out "get" and "set".
        isData = true;
    }
    KXObjectBase* pair = nullptr;
    const char* const accessorNames[2] = {"get", "set"};
    for (int n = 0; n < 2; ++n) {
        if (!FindMember(object, accessorNames[n], &member)) continue;
        // Refuses a half that is neither callable nor undefined, and any mix of both forms:
        // {writable: true, get: f} ends here. A pair already begun for "get" is dropped from
        // result if "set" turns out wrong.
        if ((!JS_IsCallable(&member) && member.Kind() != RValueKind::Undefined) || isData) {
            result->Free();
            RValue_MakeUndefined(result);
            return 1;
        }
        // Made at the first half found and shared by the second, so a descriptor without "get" or
        // "set" allocates no pair.
        if (!pair) {
            pair = JS_NewAccessorPairObject();
            result->Free();
            result->kind = static_cast<uint32_t>(RValueKind::Object);
            result->obj = pair;
        }
        SetAccessorSlot(pair, n, &member);
    }
    // Written last because the branches above replace the whole content of result.
    result->flags = flags;
    return 0;
}

// The reverse of JS_ToPropertyDescriptor: a pair gives "get" and "set", other values give "value"
// and "writable", and both give "enumerable" and "configurable". An absent property, or one
// holding undefined, gives undefined.
void JS_FromPropertyDescriptor(RValue* result, const RValue* stored) {
    if (!stored || IsAbsent(stored)) {
        result->Free();
        RValue_MakeUndefined(result);
        return;
    }
    RValue made;
    KXObjectBase* object = JS_NewPlainObject(&made);
    if (!object) return;
    BarrierOwnerScope owner(object);
    DefineOwnPropertyHook define = JS_FindDefineOwnHook(object);
    // Every member becomes an ordinary property with all three attributes, whatever flags the
    // value passed in had; the flags of that value are overwritten.
    auto defineMember = [&](const char* name, RValue* value) {
        value->flags = kRValueFlagEnumerable | kRValueFlagConfigurable | kRValueFlagWritable;
        define(object, name, value, false);
    };
    RValue member;
    if (JS_IsAccessorPair(stored)) {
        for (int n = 0; n < 2; ++n) {
            const RValue* slot = stored->obj->GetSlot(n);
            member.kind = static_cast<uint32_t>(RValueKind::Object);
            member.obj = slot && slot->Kind() == RValueKind::Accessor ? slot->obj : nullptr;
            defineMember(n == 0 ? "get" : "set", &member);
        }
    } else {
        // A counted copy, because defineMember changes the flags and the stored property must keep
        // its own. It is released once the new object has taken the value.
        RValue value;
        RValue_InitUnset(&value);
        value.CopyFrom(stored);
        defineMember("value", &value);
        value.Free();
        SetBool(&member, (stored->flags & kRValueFlagWritable) != 0);
        defineMember("writable", &member);
    }
    SetBool(&member, (stored->flags & kRValueFlagEnumerable) != 0);
    defineMember("enumerable", &member);
    SetBool(&member, (stored->flags & kRValueFlagConfigurable) != 0);
    defineMember("configurable", &member);
    // Released only after the object is complete, so stored can still be read up to here even if
    // both are the same value.
    result->Free();
    *result = made;
}

// --- Property iterator ------------------------------------------------------

void* JS_PropertyIterator::operator new(size_t size) {
    void* block = MemoryManager::Alloc(size, __FILE__, __LINE__, true);
    if (!block) throw std::bad_alloc();
    return block;
}

void JS_PropertyIterator::operator delete(void* pointer) {
    MemoryManager::Free(pointer);
}

JS_PropertyIterator::JS_PropertyIterator(KXObjectBase* o) : object(o) {
    Begin();
}

// Starts the walk over the current object, also each time Next moves to a prototype. State 0
// visits the named properties, 1 the elements and 2 means finished; the keys of the previous
// object are freed first.
void JS_PropertyIterator::Begin() {
    state = 0;
    position = 0;
    MemoryManager::Free(keys);
    keys = nullptr;
    keyCount = 0;
    // No map and no element store: nothing own to visit.
    if (!object || (!object->variables && !JS_ElementStore(object))) state = 2;
}

JS_PropertyIterator::~JS_PropertyIterator() {
    MemoryManager::Free(keys);
}

// Copies only the ids, never slot pointers, which could go stale while script changes the object.
// If the allocation fails, keys stays null and the named properties are passed over.
void JS_PropertyIterator::TakeKeys() {
    VariableMap* map = object->variables;
    const int count = map->Count();
    if (count <= 0) return;
    keys = static_cast<int32_t*>(
        MemoryManager::Alloc(sizeof(int32_t) * size_t(count), __FILE__, __LINE__, false));
    if (!keys) return;
    int cursor = 0;
    int32_t id = 0;
    while (keyCount < count && map->NextEntry(&cursor, &id))
        keys[keyCount++] = id;
}

// Yields one raw entry without filtering: the names first, then the elements by index. An object
// with x and two elements gives "x", "0", "1". The value is borrowed from the object, while name
// receives a string of its own.
bool JS_PropertyIterator::Step(RValue* name, RValue* value) {
    if (state == 0) {
        // The keys are taken once when the walk starts and each is looked up
        // afresh: the object may gain or lose properties while the loop runs,
        // and every key still present is visited at most once.
        if (!keys && object->variables) TakeKeys();
        while (keys && position < keyCount) {
            const int32_t id = keys[position++];
            // Ids 0 and 1 are the internal slots (element store, constructor
            // holder, getter and setter): no property has their names.
            if (id == 0 || id == 1) continue;
            RValue* slot = object->variables ? object->variables->Find(id, nullptr) : nullptr;
            // The property has left the map since the keys were taken. One that was deleted but
            // kept its slot is still returned, as Unset, and NextOwn skips it.
            if (!slot) continue;
            RValue_MakeString(name, Code_Variable_GetName(object, -1, id));
            *value = *slot;
            return true;
        }
        state = 1;
        position = 0;
    }
    if (state == 1) {
        KXObjectBase* store = JS_ElementStore(object);
        // The count is read again at every step, so a store that shrinks during the walk ends it
        // in time.
        if (store && store->fixedSlots && position < store->fixedSlotCount) {
            char text[16];
            std::snprintf(text, sizeof text, "%d", position);
            *value = store->fixedSlots[position];
            ++position;
            if (position >= store->fixedSlotCount) state = 2;
            RValue_MakeString(name, text);
            return true;
        }
        state = 2;
    }
    return false;
}

bool JS_PropertyIterator::Next(RValue* name) {
    for (;;) {
        if (NextOwn(name)) return true;
        // The prototypes follow in the same iterator, one after the other,
        // listing what the first object does not shadow: a chain of any
        // length takes no native stack. A chain is followed as far as the
        // lookups follow one.
        if (!walkPrototypes || !object || !object->prototype || prototypesWalked >= kMaxChainLength) {
            walkPrototypes = false;
            return false;
        }
        // Remembers the object the walk began with, once; NextOwn needs it to tell which inherited
        // names are shadowed.
        if (!origin) origin = object;
        object = object->prototype;
        ++prototypesWalked;
        Begin();
    }
}

// Filters what Step delivers and returns true for the first entry that passes. Names such as
// "[[BoundTarget]]" are hidden unless internal names were asked for, and a non-zero attributeMask
// demands at least one attribute in common. When the walk ends, name holds undefined.
bool JS_PropertyIterator::NextOwn(RValue* name) {
    while (state != 2) {
        RValue value;
        RValue_InitUnset(&value);
        RValue_MakeUndefined(name);
        if (!Step(name, &value)) break;
        const char* text = name->Kind() == RValueKind::String && name->str ? name->str->Text() : "";
        bool skip = (!includeInternalNames && std::strlen(text) > 2 && text[0] == '[' && text[1] == '[') ||
                    (attributeMask != 0 && (attributeMask & value.flags) == 0) ||
                    value.Kind() == RValueKind::Unset;
        // Only prototypes get here with an origin. If the first object has x = 1 and its prototype
        // x = 2, the two lookups give 1 and 2, so the prototype's x is shadowed and skipped;
        // without shadowing both reach the same slot.
        if (!skip && origin) {
            RValue fromOrigin;
            RValue fromHere;
            ObjectModel_GetProperty(origin, &fromOrigin, text);
            ObjectModel_GetProperty(object, &fromHere, text);
            // Kind and payload only: a shadowed property holding the same
            // value is listed again whatever its attributes.
            skip = fromOrigin.kind != fromHere.kind || fromOrigin.i64 != fromHere.i64;
        }
        if (!skip) return true;
        // Step made a string for the entry just rejected, and it has to be released before the
        // next round writes over it.
        name->Free();
        RValue_MakeUndefined(name);
    }
    state = 2;
    return false;
}
