// The nine-slice settings as a collected script object: its class, its
// shared prototype with the six native properties, and the sprite's proxy
// that keeps it alive.

#include "assets/sprite/NineSlice.h"
#include "core/value/RValue.h"

#include "assets/sprite/Sprite.h"
#include "core/base/Console.h"
#include "core/code/VariableRegistry.h"
#include "core/code/VariableSlot.h"
#include "core/error/RuntimeError.h"
#include "core/gc/GCObjectTable.h"
#include "core/gc/GarbageCollector.h"
#include "core/object/Array.h"
#include "core/object/ObjectContainer.h"
#include "core/object/PropertyObject.h"
#include "core/services/BuiltinVariables.h"
#include "core/value/ValueConversion.h"

namespace {

constexpr const char kClassName[] = "NineSlice";
constexpr const char kPrototypeClassName[] = "NineSlicePrototype";
// Must match the length of CNineSliceData::tileModes, which the loops below index up to this
// count.
constexpr int kTileModeCount = 5;

// One holder for all nine-slice objects: each constructor passes it on, so they share a single
// prototype.
ClassPrototypeHolder s_prototype;

// Guards the properties that hold a single value; on false the callers return without touching the
// result or the setting.
bool PlainAccess(int index) {
    if (index == kVariableNoIndex) return true;
    Error_Report("trying to index a property which is not an array");
    return false;
}

// Indexed tile-mode access: the index compared unsigned, so negatives fail.
bool TileModeIndexValid(int index) {
    // As unsigned, -1 becomes 4294967295, so one comparison rejects both ends.
    if (uint32_t(index) < uint32_t(kTileModeCount)) return true;
    Error_Report("trying to access index %d from an array with %d elements", index, kTileModeCount);
    return false;
}

using Getter = void (*)(CNineSliceData*, RValue*, int);
using Setter = void (*)(CNineSliceData*, const RValue*, int);

// Turns a script call into a call of the typed getter, with one instance per property. The
// optional first argument is the index. If self is not a nine-slice object, result comes back
// untouched.
template <Getter get>
RValue* GetTrampoline(KXObjectBase* self, KXObjectBase*, RValue* result, int argc, RValue** args) {
    auto* nine = dynamic_cast<CNineSliceData*>(self);
    if (nine && result) get(nine, result, argc >= 1 ? Property_IndexArgument(argc, args, 0) : kVariableNoIndex);
    return result;
}

// The setter's counterpart: the value comes first and the index second, so the index is read from
// position 1 here and not 0. Without a value nothing is set.
template <Setter set>
RValue* SetTrampoline(KXObjectBase* self, KXObjectBase*, RValue* result, int argc, RValue** args) {
    auto* nine = dynamic_cast<CNineSliceData*>(self);
    if (nine && argc >= 1 && args && args[0]) set(nine, args[0], Property_IndexArgument(argc, args, 1));
    return result;
}


// The property names that scripts see, each with its getter and setter. The constructor takes the
// count from the array's size, so a new row needs no other change there.
const NativeAccessor kAccessors[] = {
    {"left", GetTrampoline<NineSlice_GetLeft>, SetTrampoline<NineSlice_SetLeft>},
    {"top", GetTrampoline<NineSlice_GetTop>, SetTrampoline<NineSlice_SetTop>},
    {"right", GetTrampoline<NineSlice_GetRight>, SetTrampoline<NineSlice_SetRight>},
    {"bottom", GetTrampoline<NineSlice_GetBottom>, SetTrampoline<NineSlice_SetBottom>},
    {"enabled", GetTrampoline<NineSlice_GetEnabled>, SetTrampoline<NineSlice_SetEnabled>},
    {"tilemode", GetTrampoline<NineSlice_GetTileMode>, SetTrampoline<NineSlice_SetTileMode>},
};

void GetInset(int32_t inset, RValue* result, int index) {
    if (!PlainAccess(index)) return;
    RValue_AssignReal(result, double(inset));
}

// Goes through SetInset instead of writing the field, because that also marks the tile cache
// dirty; which follows its numbering.
void SetInsetValue(CNineSliceData* nine, int which, const RValue* value, int index) {
    if (!PlainAccess(index)) return;
    nine->SetInset(which, RValue_ToInt32(value));
}

} // namespace

// --- The object ----------------------------------------------------------------

CNineSliceData::CNineSliceData() : KXObjectBase(0, RValueKind::Unset) {
    GC_RegisterObject(this);
    objectKind = kObjectKindNineSlice;
    ClassPrototype_Init(this, &s_prototype, kClassName, kPrototypeClassName, kAccessors,
                        int(sizeof kAccessors / sizeof kAccessors[0]));
}

CNineSliceData::~CNineSliceData() {
    // The collector released the index before freeing; a sprite that deletes
    // its own object (collection off) has not.
    GC_ReleaseIndex(this);
}

// The qualified call runs the base version, not this override again. The object is gone after the
// delete, so nothing may use it afterwards.
void CNineSliceData::Free(bool keepMap) {
    KXObjectBase::Free(keepMap);
    delete this;
}

// Differs from Free in handing the deferred list on to FreeContents; the object itself is still
// deleted at once.
void CNineSliceData::FreeDeferred(bool keepMap, GCDeferredFreeList* deferred) {
    FreeContents(keepMap, deferred);
    delete this;
}

// --- Properties ------------------------------------------------------------------

void NineSlice_GetLeft(CNineSliceData* nine, RValue* result, int index) {
    GetInset(nine->left, result, index);
}
// The numbers 0 to 3 in these four setters must agree with the order in CNineSliceData::SetInset,
// or a property would change another side.
void NineSlice_SetLeft(CNineSliceData* nine, const RValue* value, int index) {
    SetInsetValue(nine, 0, value, index);
}
void NineSlice_GetTop(CNineSliceData* nine, RValue* result, int index) {
    GetInset(nine->top, result, index);
}
void NineSlice_SetTop(CNineSliceData* nine, const RValue* value, int index) {
    SetInsetValue(nine, 1, value, index);
}
void NineSlice_GetRight(CNineSliceData* nine, RValue* result, int index) {
    GetInset(nine->right, result, index);
}
void NineSlice_SetRight(CNineSliceData* nine, const RValue* value, int index) {
    SetInsetValue(nine, 2, value, index);
}
void NineSlice_GetBottom(CNineSliceData* nine, RValue* result, int index) {
    GetInset(nine->bottom, result, index);
}
void NineSlice_SetBottom(CNineSliceData* nine, const RValue* value, int index) {
    SetInsetValue(nine, 3, value, index);
}

// Scripts get the flag as a real, 1 or 0.
void NineSlice_GetEnabled(CNineSliceData* nine, RValue* result, int index) {
    if (!PlainAccess(index)) return;
    RValue_AssignReal(result, nine->enabled ? 1.0 : 0.0);
}

void NineSlice_SetEnabled(CNineSliceData* nine, const RValue* value, int index) {
    if (!PlainAccess(index)) return;
    nine->enabled = RValue_ToBool(value); // drawing settings unchanged: the cache stays
}

// With an index, gives one mode as a real; without one, gives an array of all five in the order
// left, top, right, bottom, centre. A bad index leaves the result as it was.
void NineSlice_GetTileMode(CNineSliceData* nine, RValue* result, int index) {
    if (index != kVariableNoIndex) {
        if (TileModeIndexValid(index)) RValue_AssignReal(result, double(nine->tileModes[index]));
        return;
    }
    // A new array every time, so a script cannot write the modes through it.
    RefDynamicArrayOfRValue* array = RefArray_Create();
    // If the array cannot grow, it is handed over without being filled, since writing its items
    // would go out of bounds.
    if (!array->Grow(kTileModeCount)) {
        result->Free();
        result->flags = 0;
        result->kind = static_cast<uint32_t>(RValueKind::Array);
        result->array = array;
        return;
    }
    for (int i = 0; i < kTileModeCount; ++i)
        RValue_AssignReal(&array->items[i], double(nine->tileModes[i]));
    // The old content of result is released before kind and array are overwritten, as its
    // reference would be lost otherwise.
    result->Free();
    result->flags = 0;
    result->kind = static_cast<uint32_t>(RValueKind::Array);
    result->array = array;
}

// With an index, the mode is stored as given, even outside 0 to 4. Without one, value must be an
// array, and anything else is ignored without a message.
void NineSlice_SetTileMode(CNineSliceData* nine, const RValue* value, int index) {
    if (index != kVariableNoIndex) {
        if (TileModeIndexValid(index)) nine->SetTileMode(index, RValue_ToInt32(value));
        return;
    }
    if (value->Kind() != RValueKind::Array || !value->array) return;
    RefDynamicArrayOfRValue* array = value->array;
    // An empty array passes this check and is reported by the next one as too small.
    if (array->length >= 1 && !array->items) {
        Error_Report("Invalid array passed to tilemode property");
        return;
    }
    // Checked before the first write, so a short array changes no mode at all; items beyond the
    // fifth are ignored.
    if (array->length < kTileModeCount) {
        Error_Report("Array passed to tilemode property is too small - should have %d elements",
                     kTileModeCount);
        return;
    }
    for (int i = 0; i < kTileModeCount; ++i) {
        int32_t mode = RValue_ToInt32(&array->items[i]);
        // One bad item does not reject the array: 0, 1, 7, 2, 4 is stored as 0, 1, 0, 2, 4.
        if (mode < 0 || mode > 4) {
            g_LogConsole->Output(
                "Invalid mode (%d) passed to tilemode property in nineslice, defaulting to stretch mode\n",
                mode);
            mode = 0;
        }
        nine->SetTileMode(i, mode);
    }
}

// --- The sprite's proxy -----------------------------------------------------------

Sprite_GCProxy::Sprite_GCProxy(CSprite* owner) : KXObjectBase(0, RValueKind::Unset), sprite(owner) {
    GC_RegisterObject(this);
    objectKind = kObjectKindContainer;
    // The container holds the proxy, so the collector reaches it and through its Mark the
    // nine-slice object, even when no script refers to either.
    ObjectContainer_Add(this);
}

Sprite_GCProxy::~Sprite_GCProxy() {
    // Freed while a sprite still points here (no keep-alive container, or
    // the whole game freed first): the sprite must not keep pointers to it
    // or to the nine-slice object that died with it.
    if (sprite) sprite->ForgetCollectedNineSlice(this);
}

// The base step runs first, and when it returns false the nine-slice object is not marked by this
// call. The base knows nothing of the sprite pointer, so without the extra step an object held
// only by its sprite would be collected. Once sprite is null, the proxy no longer keeps that
// object alive.
bool Sprite_GCProxy::Mark(uint32_t* markBits, int bitCount) {
    if (!KXObjectBase::Mark(markBits, bitCount)) return false;
    if (sprite) GC_MarkObjectGray(sprite->NineSlice(), false);
    return true;
}

// The delete runs the destructor, which makes a sprite that is still attached drop its pointers.
void Sprite_GCProxy::Free(bool keepMap) {
    KXObjectBase::Free(keepMap);
    delete this;
}

void Sprite_GCProxy::FreeDeferred(bool keepMap, GCDeferredFreeList* deferred) {
    FreeContents(keepMap, deferred);
    delete this;
}
