#include "data/misc/VariableBuiltins.h"

#include "core/code/ArgumentReaders.h"
#include "core/code/GlobalVariables.h"
#include "core/code/VariableAccess.h"
#include "core/code/VariableRegistry.h"
#include "core/code/VariableSlot.h"
#include "core/code/WithIterator.h"
#include "core/gc/BarrierOwnerScope.h"
#include "core/gc/GarbageCollector.h"
#include "core/object/Array.h"
#include "core/object/KXObjectBase.h"
#include "core/services/BuiltinVariables.h"
#include "core/services/Instance.h"
#include "core/services/ObjectLibrary.h"
#include "core/value/RValue.h"
#include "core/value/RefCountedString.h"
#include "script/object/ObjectModel.h"
#include "script/object/StandardObjects.h"
#include "script/standard/ArrayObject.h"
#include "script/standard/PropertyPut.h"

#include <cstdio>
#include <vector>

namespace {

// A name turned into a variable id: a built-in's index, else a script
// variable's id; -1 when the name is unknown to both.
struct ResolvedName {
    int id = -1;
    bool builtin = false;
};

// Reads and tests never register a name: an unknown one simply is not there.
ResolvedName Resolve(const char* name, bool registerUnknown) {
    ResolvedName r;
    int index = Variable_BuiltIn_Find(name);
    if (index >= 0 && index < kBuiltinVariableIdLimit) {
        r.id = index;
        r.builtin = true;
    } else {
        r.id = registerUnknown ? Code_Variable_FindAlloc(nullptr, name) : Code_Variable_Lookup(nullptr, name);
    }
    return r;
}

ResolvedName ResolveForRead(const char* name) {
    return Resolve(name, false);
}
ResolvedName ResolveForWrite(const char* name) {
    return Resolve(name, true);
}

bool IsObjectValue(const RValue* value) {
    return value->Kind() == RValueKind::Object && value->obj;
}

// An object value without its object (a struct read back from a saved game)
// names nothing: read as a number it would be object 0's first instance.
bool IsEmptyObjectValue(int argc, const RValue* args) {
    return argc > 0 && args[0].Kind() == RValueKind::Object && !args[0].obj;
}

// An object value is that object; anything else names the first instance of
// an integer target.
KXObjectBase* TargetObject(CInstance* self, CInstance* other, int argc, RValue* args) {
    if (argc > 0 && IsObjectValue(&args[0])) return args[0].obj;
    if (IsEmptyObjectValue(argc, args)) return nullptr;
    int target = Arg_GetInt32(args, argc, 0);
    CWithIterator it(target, self, other, false);
    return it.Current();
}

bool ServedGenerally(KXObjectBase* object, int id) {
    return object == GC_GlobalObject() || (id >= 0 && id <= Variable_BuiltIn_GlobalThreshold());
}

void SetBool(RValue* result, bool value) {
    result->kind = static_cast<uint32_t>(RValueKind::Bool);
    result->flags = 0;
    result->real = value ? 1.0 : 0.0;
}

void UnsetToUndefined(RValue* value) {
    if (value->Kind() == RValueKind::Unset) RValue_MakeUndefined(value);
}

bool ReadsSet(KXObjectBase* object, int id) {
    RValue value;
    RValue_MakeUndefined(&value);
    bool read = Variable_GetValueFromObject(object, id, kVariableNoIndex, &value, false, false);
    bool set = read && value.Kind() != RValueKind::Unset;
    value.Free();
    return set;
}

bool HoldsId(KXObjectBase* object, int id) {
    if (!object) return false;
    if (object->fixedSlots) return true;
    return object->variables && object->variables->Contains(id);
}

bool ObjectHas(KXObjectBase* object, int id) {
    if (object->objectKind == kObjectKindInstance) return ReadsSet(object, id);
    return HoldsId(object, id) || HoldsId(object->prototype, id);
}

bool ObjectHasName(KXObjectBase* object, const ResolvedName& name, const char* text) {
    if (name.id >= 0 && ObjectHas(object, name.id)) return true;
    if (!name.builtin) return false;
    int scriptId = Code_Variable_Lookup(nullptr, text);
    return scriptId >= 0 && ObjectHas(object, scriptId);
}

// A missing slot (none) holds no pair.
bool IsAccessorPair(const RValue* value) {
    return value && IsObjectValue(value) && value->obj->objectKind == kObjectKindAccessorPair;
}

// The id a member of the name has on the object. A struct's members made by
// name (literals, json_parse, the object library) are keyed by the script
// variable of the name, built-in names included: a global built-in's name
// read or written on a struct takes that id too, or the two would be two
// members of one name. Instances, the global object, the names the general
// access serves and a built-in's id the object already holds keep the
// built-in's id. A read of a name no script variable has answers -1.
int MemberId(KXObjectBase* object, const ResolvedName& name, const char* text, bool forWrite) {
    if (!name.builtin || object->objectKind == kObjectKindInstance || ServedGenerally(object, name.id) ||
        HoldsId(object, name.id) || HoldsId(object->prototype, name.id))
        return name.id;
    return forWrite ? Code_Variable_FindAlloc(nullptr, text) : Code_Variable_Lookup(nullptr, text);
}

// The variable's value on the object (own slot, else the direct prototype's).
void GetOnObject(KXObjectBase* object, int id, RValue* out) {
    if (ServedGenerally(object, id)) {
        Variable_GetValueFromObject(object, id, kVariableNoIndex, out, false, false);
    } else {
        KXObjectBase* holder = object;
        RValue* slot = object->GetSlot(id);
        if (!slot && object->prototype) {
            holder = object->prototype;
            slot = holder->GetSlot(id);
        }
        // An accessor the prototype holds works on the object read through.
        if (slot) {
            SlotOwnerScope owner(holder);
            Variable_ReadSlot(out, slot, object, kVariableNoIndex, false, false);
        }
        // An object-library accessor reads as its getter's result.
        if (IsAccessorPair(out)) {
            RValue accessor = *out; // not counted: the slot keeps the pair alive
            RValue_MakeUndefined(out);
            JS_CallGetter(object, out, &accessor);
        }
    }
    UnsetToUndefined(out);
}

// A native property of the direct prototype that no own slot hides: a write
// of the name goes through its setter, as a member write does, and makes no
// own slot that would shadow it.
bool InheritsNativeProperty(KXObjectBase* object, int id) {
    if (object->GetSlot(id) || !object->prototype) return false;
    const RValue* inherited = object->prototype->GetSlot(id);
    return inherited && Slot_HoldsProperty(inherited);
}

void SetOnObject(KXObjectBase* object, int id, RValue* value) {
    if (ServedGenerally(object, id) || InheritsNativeProperty(object, id)) {
        Variable_SetValueOnObject(object, id, kVariableNoIndex, value);
        return;
    }
    BarrierOwnerScope owner(object);
    RValue* slot = object->GetOrAllocSlot(id);
    if (!slot) return;
    // An object-library accessor takes the write through its setter; a new
    // pair written over it replaces it.
    if (IsAccessorPair(slot) && !IsAccessorPair(value)) {
        RValue accessor = *slot;
        JS_CallSetter(object, value, &accessor);
        return;
    }
    Variable_WriteSlot(slot, value, object, kVariableNoIndex);
}

RValue* ValueArgument(int argc, RValue* args, int index) {
    return index < argc ? &args[index] : nullptr;
}

// An Array object of the object library keeps its elements and "length"
// behind its property hooks, where no variable slot reaches: its variables
// are its properties as the object library reads and writes them.
bool IsArrayObject(KXObjectBase* object) {
    return JS_ArrayObjectStore(object) != nullptr;
}

void ArrayObjectGet(KXObjectBase* object, const char* name, RValue* out) {
    RValue value;
    JS_Get(object, &value, name);
    value.flags &= ~kRValueFlagOwnedPointer;
    out->Free();
    *out = value;
    UnsetToUndefined(out);
}

// An element (a hole is none), or an own property of the object or of its
// direct prototype.
bool ArrayObjectHas(KXObjectBase* object, const char* name) {
    uint32_t index = 0;
    if (JS_ArrayIndexName(name, &index)) {
        KXObjectBase* store = JS_ArrayObjectStore(object);
        return store->fixedSlots && index < uint32_t(store->fixedSlotCount) &&
               store->fixedSlots[index].Kind() != RValueKind::Unset;
    }
    for (KXObjectBase* holder : {object, object->prototype}) {
        if (!holder) continue;
        RValue raw;
        JS_GetOwnPropertyDispatch(holder, &raw, name);
        if (!JS_IsUnsetValue(&raw)) return true;
    }
    return false;
}

// The indices of the elements (holes left out; elements are listed whatever
// their attributes, as JSON.parse stores them not enumerable), then the
// other enumerable own properties.
std::vector<RValue> ArrayObjectNames(KXObjectBase* object) {
    std::vector<RValue> names;
    KXObjectBase* store = JS_ArrayObjectStore(object);
    for (int i = 0; store->fixedSlots && i < store->fixedSlotCount; ++i) {
        if (store->fixedSlots[i].Kind() == RValueKind::Unset) continue;
        char text[16];
        std::snprintf(text, sizeof text, "%d", i);
        RValue name;
        RValue_MakeUndefined(&name);
        RValue_MakeString(&name, text);
        names.push_back(name);
    }
    JS_PropertyIterator iterator(object);
    RValue name;
    RValue_MakeUndefined(&name);
    while (iterator.Next(&name)) {
        uint32_t index = 0;
        if (name.Kind() == RValueKind::String && name.str && JS_ArrayIndexName(name.str->Text(), &index)) {
            name.Free();
        } else {
            names.push_back(name);
        }
        RValue_MakeUndefined(&name);
    }
    name.Free();
    return names;
}

int ArrayObjectNameCount(KXObjectBase* object) {
    std::vector<RValue> names = ArrayObjectNames(object);
    for (RValue& name : names)
        name.Free();
    return int(names.size());
}

} // namespace

void F_VariableGlobalExists(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    ResolvedName name = ResolveForRead(Arg_GetString(args, argc, 0));
    SetBool(result, name.id >= 0 && ReadsSet(GC_GlobalObject(), name.id));
}

void F_VariableGlobalGet(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_MakeUndefined(result);
    ResolvedName name = ResolveForRead(Arg_GetString(args, argc, 0));
    if (name.id < 0) return;
    if (name.builtin) {
        if (name.id < Variable_BuiltIn_GlobalThreshold()) return;
        Variable_GetValueFromObject(GC_GlobalObject(), name.id, kVariableNoIndex, result, false, false);
    } else {
        Variable_GetGlobal(name.id, kVariableNoIndex, result, false, false);
    }
    UnsetToUndefined(result);
}

void F_VariableGlobalSet(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_MakeUndefined(result);
    RValue* value = ValueArgument(argc, args, 1);
    if (!value) return;
    ResolvedName name = ResolveForWrite(Arg_GetString(args, argc, 0));
    if (name.id < 0) return;
    if (!name.builtin)
        Variable_SetGlobal(name.id, kVariableNoIndex, value);
    else if (name.id >= Variable_BuiltIn_GlobalThreshold())
        Variable_SetValueOnObject(GC_GlobalObject(), name.id, kVariableNoIndex, value);
}

void F_VariableInstanceExists(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    SetBool(result, false);
    const char* text = Arg_GetString(args, argc, 1);
    ResolvedName name = ResolveForRead(text);
    if (argc > 0 && IsObjectValue(&args[0])) {
        if (IsArrayObject(args[0].obj)) {
            SetBool(result, ArrayObjectHas(args[0].obj, text));
            return;
        }
        SetBool(result, ObjectHasName(args[0].obj, name, text));
        return;
    }
    if (name.id < 0 || IsEmptyObjectValue(argc, args)) return;
    for (CWithIterator it(Arg_GetInt32(args, argc, 0), self, other, false); it.Current(); it.Next()) {
        if (ReadsSet(it.Current(), name.id)) {
            SetBool(result, true);
            return;
        }
    }
}

void F_VariableInstanceGet(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    RValue_MakeUndefined(result);
    KXObjectBase* object = TargetObject(self, other, argc, args);
    const char* text = Arg_GetString(args, argc, 1);
    if (IsArrayObject(object)) return ArrayObjectGet(object, text, result);
    ResolvedName name = ResolveForRead(text);
    if (!object || name.id < 0) return;
    const int id = MemberId(object, name, text, false);
    if (id >= 0) GetOnObject(object, id, result);
}

void F_VariableInstanceSet(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    RValue_MakeUndefined(result);
    KXObjectBase* object = TargetObject(self, other, argc, args);
    RValue* value = ValueArgument(argc, args, 2);
    if (!object || !value) return;
    const char* text = Arg_GetString(args, argc, 1);
    if (IsArrayObject(object)) {
        JS_Put(object, value, text, false);
        return;
    }
    ResolvedName name = ResolveForWrite(text);
    if (name.id >= 0) SetOnObject(object, MemberId(object, name, text, true), value);
}

void F_VariableStructSetPre(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    RValue_MakeUndefined(result);
    KXObjectBase* object = TargetObject(self, other, argc, args);
    RValue* value = ValueArgument(argc, args, 2);
    if (!object || !value) return;
    const char* text = Arg_GetString(args, argc, 1);
    if (IsArrayObject(object)) {
        JS_Put(object, value, text, false);
        result->CopyFrom(value);
        return;
    }
    ResolvedName name = ResolveForWrite(text);
    if (name.id < 0) return;
    SetOnObject(object, MemberId(object, name, text, true), value);
    result->CopyFrom(value);
}

void F_VariableStructSetPost(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    RValue_MakeUndefined(result);
    KXObjectBase* object = TargetObject(self, other, argc, args);
    RValue* value = ValueArgument(argc, args, 2);
    if (!object || !value) return;
    const char* text = Arg_GetString(args, argc, 1);
    if (IsArrayObject(object)) {
        ArrayObjectGet(object, text, result);
        JS_Put(object, value, text, false);
        return;
    }
    ResolvedName name = ResolveForWrite(text);
    if (name.id < 0) return;
    name.id = MemberId(object, name, text, true);
    if (ServedGenerally(object, name.id)) {
        Variable_GetValueFromObject(object, name.id, kVariableNoIndex, result, false, false);
        UnsetToUndefined(result);
        Variable_SetValueOnObject(object, name.id, kVariableNoIndex, value);
        return;
    }
    if (IsAccessorPair(object->GetSlot(name.id)) || InheritsNativeProperty(object, name.id)) {
        GetOnObject(object, name.id, result);
        SetOnObject(object, name.id, value);
        return;
    }
    BarrierOwnerScope owner(object);
    RValue* slot = object->GetOrAllocSlot(name.id);
    if (!slot) return;
    result->CopyFrom(slot);
    UnsetToUndefined(result);
    Variable_WriteSlot(slot, value, object, kVariableNoIndex);
}

void F_VariableInstanceGetNames(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    KXObjectBase* object = TargetObject(self, other, argc, args);
    RefDynamicArrayOfRValue* array = RefArray_Create();
    result->kind = static_cast<uint32_t>(RValueKind::Array);
    result->flags = 0;
    result->array = array;
    if (IsArrayObject(object)) {
        std::vector<RValue> names = ArrayObjectNames(object);
        if (names.empty() || !array->Grow(int64_t(names.size()))) {
            for (RValue& name : names)
                name.Free();
            return;
        }
        for (size_t i = 0; i < names.size(); ++i)
            array->items[i] = names[i]; // the references move into the array
        return;
    }
    VariableMap* map = object ? object->variables : nullptr;
    if (!map || map->Count() == 0 || !array->Grow(map->Count())) return;
    int n = 0;
    for (int i = 0; i < map->Capacity() && n < map->Count(); ++i) {
        const VariableMap::Entry& e = map->EntryAt(i);
        if (e.hash <= 0) continue;
        RValue_SetString(&array->items[n++], Code_Variable_GetName(object, 0, e.key));
    }
}

void F_VariableInstanceNamesCount(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    KXObjectBase* object = TargetObject(self, other, argc, args);
    if (!object)
        RValue_MakeReal(result, -1.0);
    else if (IsArrayObject(object))
        RValue_MakeReal(result, double(ArrayObjectNameCount(object)));
    else
        RValue_MakeReal(result, object->variables ? object->variables->Count() : 0);
}

void F_VariableStructRemove(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    RValue_MakeUndefined(result);
    KXObjectBase* object = TargetObject(self, other, argc, args);
    const char* text = Arg_GetString(args, argc, 1);
    if (IsArrayObject(object)) {
        // A delete of the property: an element becomes undefined.
        RValue deleted;
        RValue_MakeUndefined(&deleted);
        (object->deleteProperty ? object->deleteProperty : JS_Object_Delete)(object, &deleted, text, false);
        return;
    }
    if (!object || !object->variables) return;
    ResolvedName name = ResolveForRead(text);
    VariableMap* map = object->variables;
    int at = name.id >= 0 ? map->FindIndex(name.id) : -1;
    if (at < 0) {
        int scriptId = Code_Variable_Lookup(nullptr, text);
        if (scriptId >= 0) at = map->FindIndex(scriptId);
    }
    if (at < 0) return;
    RValue* slot = map->EntryAt(at).value;
    if (slot) {
        if (slot->Kind() == RValueKind::Array && slot->array) slot->array->SetOwnerIfUnset();
        slot->Clear();
    }
    map->EraseAt(at);
    if (slot) RValuePool_Free(slot);
}
