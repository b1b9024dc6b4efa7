#pragma once
// The object model of the object library: every collected script object is
// an object with a prototype, a class name, three property hooks and named
// properties whose stored values carry attribute bits (1 enumerable,
// 2 configurable, 4 writable). Internal slots 0 and 1 are the variable ids 0
// and 1, which no property name reaches.

#include "core/object/ScriptRef.h"
#include "core/services/ObjectConversions.h"
#include "core/services/ObjectLibrary.h"

// The shared prototype of plain structs: class "[[Object]]", one property
// "toString" (JS_StructToString). Made by the first JS_InitObjectPrototype.
extern KXObjectBase* JS_StructPrototype;

// Extensible, class "Object", the three default hooks.
void JS_SetDefaultHooks(KXObjectBase* object);
// The plain-object recipe: result (holding nothing) becomes a new struct with
// prototype Object.prototype, extensible, class "Object", default hooks.
KXObjectBase* JS_NewPlainObject(RValue* result);

// Full read: the chain lookup, then the getter of an accessor property runs
// with object as self. result must hold nothing; it receives its own
// references (the caller releases it).
void JS_Get(KXObjectBase* object, RValue* result, const char* name);
// The first get-own hook from object up its prototype chain; none when no
// object on the chain has one.
GetOwnPropertyHook JS_FindGetOwnHook(KXObjectBase* object);
// The first define-own hook from object upward, else the default one.
DefineOwnPropertyHook JS_FindDefineOwnHook(KXObjectBase* object);

// Kinds whose payload holds no reference.
inline bool JS_HoldsNothingToRelease(const RValue* value) {
    switch (value->Kind()) {
    case RValueKind::Real:
    case RValueKind::Int32:
    case RValueKind::Int64:
    case RValueKind::Bool:
    case RValueKind::Undefined:
    case RValueKind::Null:
    case RValueKind::Unset:
        return true;
    default:
        return false;
    }
}

// Stores a copy of value with flags into holder's slot: plain numbers as
// bytes, anything holding references through the barrier-aware copy.
void JS_StoreValueSlow(KXObjectBase* holder, RValue* slot, const RValue* value, uint32_t flags);
__attribute__((always_inline)) inline void JS_StoreValue(KXObjectBase* holder, RValue* slot,
                                                         const RValue* value, uint32_t flags) {
    if (JS_HoldsNothingToRelease(value) && JS_HoldsNothingToRelease(slot)) {
        *slot = *value;
        slot->flags = flags & ~kRValueFlagOwnedPointer;
        return;
    }
    JS_StoreValueSlow(holder, slot, value, flags);
}

// Object kind 3.
bool JS_IsMethod(const KXObjectBase* object);
// An object value holding an accessor pair (object kind 2).
inline bool JS_IsAccessorPair(const RValue* value) {
    return value && value->Kind() == RValueKind::Object && value->obj &&
           value->obj->objectKind == kObjectKindAccessorPair;
}

// Construct hook of function objects made from scripts.
void JS_ScriptConstruct(RValue* result, KXObjectBase* function, KXObjectBase* other, int argc, RValue* args);

// The "Arguments" object of a call: "length", the element store in slot 1 and,
// unless noCallee, "callee".
void JS_CreateArgumentsObject(RValue* result, KXObjectBase* function, int argc, RValue* args, bool noCallee);

// Descriptor object -> stored form (value with attribute bits, or an
// accessor pair); 0 done, 1 malformed. And back.
int JS_ToPropertyDescriptor(RValue* result, const RValue* value);
void JS_FromPropertyDescriptor(RValue* result, const RValue* stored);

// "toString" of JS_StructPrototype: "{ name : value, ... }".
void JS_StructToString(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);

// Own properties of an object, then (when walking prototypes) those of its
// chain that a nearer object does not hide. Names beginning with "[[" are
// internal and skipped unless asked for.
class JS_PropertyIterator {
public:
    explicit JS_PropertyIterator(KXObjectBase* object);
    ~JS_PropertyIterator();
    JS_PropertyIterator(const JS_PropertyIterator&) = delete;
    JS_PropertyIterator& operator=(const JS_PropertyIterator&) = delete;

    // Iterator records come from the memory manager like every runtime structure.
    static void* operator new(size_t size);
    static void operator delete(void* pointer);

    // name (holding nothing) becomes the next property's name as a string;
    // false when the walk is finished.
    bool Next(RValue* name);

    KXObjectBase* object = nullptr;
    int state = 0; // 0 variables, 1 elements, 2 done
    int position = 0;
    uint32_t attributeMask = kRValueFlagEnumerable;
    bool walkPrototypes = false;
    bool includeInternalNames = false;
    // The object whose walk this is while a prototype's properties are
    // listed (null before): those it shadows are skipped.
    KXObjectBase* origin = nullptr;

private:
    // Starts on object's own properties.
    void Begin();
    // The next listed property of object itself; false when it has no more.
    bool NextOwn(RValue* name);
    // One raw step: false when finished.
    bool Step(RValue* name, RValue* value);
    void TakeKeys();
    int prototypesWalked = 0;

    int32_t* keys = nullptr; // the object's variable ids when the walk began
    int keyCount = 0;
};

// The library's bodies behind the core's entry points.
void ObjectModel_InitObjectPrototype(RValue* value);
void ObjectModel_GetOwnProperty(KXObjectBase* object, RValue* result, const char* name);
int ObjectModel_DefineOwnProperty(KXObjectBase* object, const char* name, RValue* descriptor, bool throwFlag);
void ObjectModel_Delete(KXObjectBase* object, RValue* result, const char* name, bool strict);
int ObjectModel_GetProperty(KXObjectBase* object, RValue* result, const char* name);
// Internal slot n of holder becomes an object value with those attribute
// bits (the prototype slot of constructors, the element store of arrays).
void ObjectModel_SetObjectSlot(KXObjectBase* holder, int n, KXObjectBase* object, uint32_t flags);
int ObjectModel_CallFunction(KXObjectBase* self, KXObjectBase* other, RValue* result, KXObjectBase* function,
                             int argc, RValue* args);
int ObjectModel_CallMethod(KXObjectBase* self, RValue* result, RValue* method, int argc, RValue* args);
void ObjectModel_CallGetter(KXObjectBase* self, RValue* result, RValue* accessor);
void ObjectModel_CallSetter(KXObjectBase* self, RValue* value, RValue* accessor);

// The number of arguments a call of a script function passes: argc padded
// with undefined up to the function's "length" (at most 65536).
int ObjectModel_PaddedArgumentCount(KXObjectBase* function, int argc);
// Whether a call of the function object runs anything: a method value made
// with no script, callback, compiled entry, binding or built-in is no callee.
bool ObjectModel_HasBody(const CScriptRef* function);

// Runs a function object's body with exactly this self (no bound self taken):
// what "new" of a struct constructor uses. 0 done, 2 unwinding.
int ObjectModel_CallBody(KXObjectBase* self, KXObjectBase* other, RValue* result, CScriptRef* function,
                         int argc, RValue* args);

// Builds the standard objects at load time.
void JS_InitPrototypes();
