// Object.prototype, the Object constructor with its static methods and the
// generic property write.
#include "script/standard/PropertyPut.h"

#include "core/gc/BarrierOwnerScope.h"
#include "core/gc/GarbageCollector.h"
#include "core/value/RefCountedString.h"
#include "script/object/Conversions.h"
#include "script/object/Exceptions.h"
#include "script/object/FunctionObject.h"
#include "script/object/ObjectModel.h"
#include "script/object/StandardObjects.h"
#include "script/standard/ArrayObject.h"
#include "script/standard/StandardSupport.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace stdobj;

// Holds the write path for script properties and builds the global Object with its prototype. Two
// dispatchers find the hook that defines or reads an own property of a given object; JS_CanPut
// decides on a write, and JS_Put carries it out through a setter, a class's own put or a define.
// The static methods check their arguments with shared helpers, and those that visit many
// properties list the names first. A thrown error is left pending while the code returns, so a
// helper's failure must end its caller. JS_InitObject sets up the root prototype and must run
// before code that builds on it.
KXObjectBase* JS_FunctionPrototype = nullptr;
KXObjectBase* JS_ObjectPrototype = nullptr;

bool JS_SameValue(const RValue* a, const RValue* b) {
    // No conversion between kinds: the real 1 and the int32 1 are different values here.
    if (a->Kind() != b->Kind()) return false;
    switch (a->Kind()) {
    case RValueKind::Real:
    case RValueKind::Int32:
    case RValueKind::Int64: {
        // The payload bytes read as a real, as the model stores them.
        double x, y;
        std::memcpy(&x, &a->real, sizeof x);
        std::memcpy(&y, &b->real, sizeof y);
        return x == y;
    }
    case RValueKind::String:
        return std::strcmp(TextOf(a), TextOf(b)) == 0;
    case RValueKind::Undefined:
    case RValueKind::Null:
        return true;
    case RValueKind::Object:
        // Objects are compared by identity, not by content.
        return a->obj == b->obj;
    default:
        return false;
    }
}

bool JS_IsDataValue(const RValue* value) {
    return value->Kind() != RValueKind::Unset && !JS_IsAccessorPair(value);
}

bool JS_IsUnsetValue(const RValue* value) {
    return value->Kind() == RValueKind::Unset;
}

// The status is 1 when the property was defined, 0 when it was refused quietly and 2 when it was
// refused and the caller should throw. A null object counts as a refusal.
int JS_DefineOwnPropertyDispatch(KXObjectBase* object, const char* name, RValue* value, bool throwFlag) {
    if (!object) return throwFlag ? 2 : 0;
    return JS_FindDefineOwnHook(object)(object, name, value, throwFlag);
}

void JS_GetOwnPropertyDispatch(KXObjectBase* object, RValue* result, const char* name) {
    // Set first, so a null object, an object without a hook and a missing property all read as
    // Unset. Nothing is released here, so result must not own a value on entry.
    RValue_InitUnset(result);
    if (!object) return;
    if (GetOwnPropertyHook hook = JS_FindGetOwnHook(object)) hook(object, result, name);
}

namespace {

bool IsAbsent(const RValue* value) {
    return value->Kind() == RValueKind::Unset || value->Kind() == RValueKind::Undefined;
}

// Only for accessor pairs: the pair is an object with the setter in slot 1, and without that check
// obj would be read from a value that has none.
bool HasSetter(const RValue* pair) {
    const RValue* setter = pair->obj->GetSlot(1);
    return setter && setter->Kind() != RValueKind::Undefined && setter->Kind() != RValueKind::Unset;
}

} // namespace

// Looks at the own property first, then at the prototype chain, and last at whether the object may
// grow.
bool JS_CanPut(KXObjectBase* object, const char* name) {
    if (!object) return false;
    RValue own;
    JS_GetOwnPropertyDispatch(object, &own, name);
    if (IsAbsent(&own)) {
        if (object->prototype) {
            RValue inherited;
            JS_GetProperty(object->prototype, &inherited, name);
            // An inherited data property that is read-only blocks the write even though the object
            // has no such property itself. An inherited accessor falls through to the extensible
            // test.
            if (inherited.Kind() != RValueKind::Unset && inherited.Kind() != RValueKind::Undefined &&
                !JS_IsAccessorPair(&inherited))
                return (inherited.flags & kRValueFlagWritable) != 0;
        }
        return object->IsExtensible();
    }
    // An accessor has no writable state; having a setter is what allows the write.
    if (JS_IsAccessorPair(&own)) return HasSetter(&own);
    return (own.flags & kRValueFlagWritable) != 0;
}

// Returns true when the value was stored or handed to a setter. Writes to an existing property
// keep its attributes; a new one gets all of them.
bool JS_Put(KXObjectBase* object, RValue* value, const char* name, bool throwFlag) {
    if (!JS_CanPut(object, name)) {
        if (throwFlag) JS_ThrowTypeError("NoMessage");
        return false;
    }
    RValue own;
    JS_GetOwnPropertyDispatch(object, &own, name);
    // An Array object answers indexes past its end with a bare undefined: a
    // write there makes a new element (attributes 7), not one with none.
    const bool missing =
        own.Kind() == RValueKind::Unset || (own.Kind() == RValueKind::Undefined && own.flags == 0);
    if (missing || JS_IsAccessorPair(&own)) {
        RValue found;
        // Searches the chain too, so a setter defined on a prototype is found when the object has
        // no property of that name.
        JS_GetProperty(object, &found, name);
        if (JS_IsAccessorPair(&found)) {
            // The setter runs on the object written to, not on the prototype that holds the pair.
            JS_CallSetter(object, value, &found);
            return true;
        }
        RValue copy = *value;
        // The attributes belong to the property, not to the value, so whatever flags the value
        // came with are replaced on a copy and the caller's value stays as it was.
        copy.flags = kAllAttributes;
        return JS_DefineOwnPropertyDispatch(object, name, &copy, throwFlag) == 1;
    }
    RValue copy = *value;
    copy.flags = own.flags & kAllAttributes;
    // Array and Arguments objects store through their own functions, which report no status, so
    // the write counts as done.
    if (ClassIs(object, "Array")) {
        JS_Array_PutByName(object, &copy, name);
        return true;
    }
    if (ClassIs(object, "Arguments")) {
        JS_Arguments_Put(object, &copy, name);
        return true;
    }
    return JS_DefineOwnPropertyDispatch(object, name, &copy, throwFlag) == 1;
}

namespace {

// Static methods whose first argument must be an object.
KXObjectBase* ObjectArgument(int argc, RValue* args) {
    const RValue* o = Arg(argc, args, 0);
    // On null the exception is already thrown, so callers only have to return.
    if (!IsObject(o)) {
        JS_ThrowTypeError("NoMessage");
        return nullptr;
    }
    return o->obj;
}

// Property name through ToString; false after a throw.
bool NameArgument(int argc, RValue* args, int index, std::string* name, const char* failure) {
    const int status = ToStdString(Arg(argc, args, index), name);
    if (status == kJSStatusThrowing) return false;
    // A conversion that failed without an exception is given the caller's message here.
    if (status != kJSStatusOk) {
        JS_ThrowTypeError(failure);
        return false;
    }
    return true;
}

// Own names by the property iterator (mask 0: every property).
std::vector<std::string> OwnNames(KXObjectBase* object, uint32_t mask) {
    // The names are a snapshot, so callers such as Restrict can redefine properties while they go
    // through the list.
    std::vector<std::string> names;
    JS_PropertyIterator iterator(object);
    iterator.attributeMask = mask;
    RValue name;
    RValue_MakeUndefined(&name);
    while (iterator.Next(&name)) {
        names.emplace_back(TextOf(&name));
        name.Free();
        RValue_MakeUndefined(&name);
    }
    name.Free();
    return names;
}

void ObjectCall(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
    const RValue* value = Arg(argc, args, 0);
    // Undefined, null and a missing argument all lead to a new plain object below; other values
    // are converted.
    if (argc > 0 && value->Kind() != RValueKind::Undefined && value->Kind() != RValueKind::Null) {
        HeldValue converted;
        if (JS_ObjectCallToObject(&converted.value, value) != kJSStatusOk) {
            JS_ThrowTypeError("NoMessage");
            return;
        }
        // The old result is released only once the conversion has worked; after a failure it is
        // still whole.
        result->Free();
        *result = converted.value;
        // Result has taken over the reference, so the holder must not release it too.
        RValue_MakeUndefined(&converted.value);
        return;
    }
    result->Free();
    JS_NewPlainObject(result);
}

// For new Object(x): a primitive is wrapped, and an object comes back as itself, not as a copy.
void ObjectConstruct(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
    const RValue* value = Arg(argc, args, 0);
    switch (value->Kind()) {
    case RValueKind::Real:
    case RValueKind::String:
    case RValueKind::Int32:
    case RValueKind::Int64:
    case RValueKind::Bool: {
        HeldValue converted;
        if (F_JS_ToObject(&converted.value, value) != kJSStatusOk) {
            JS_ThrowTypeError("Could not convert argument to new Object");
            return;
        }
        result->Free();
        *result = converted.value;
        RValue_MakeUndefined(&converted.value);
        return;
    }
    case RValueKind::Object:
        if (value->obj) {
            SetObject(result, value->obj);
            return;
        }
        // An object value with a null pointer is treated like no argument and gives a new plain
        // object.
        break;
    default:
        break;
    }
    result->Free();
    JS_NewPlainObject(result);
}

void GetPrototypeOf(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
    KXObjectBase* o = ObjectArgument(argc, args);
    if (o) SetObject(result, o->prototype);
}

void GetOwnPropertyDescriptor(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
    KXObjectBase* o = ObjectArgument(argc, args);
    if (!o) return;
    std::string name;
    if (!NameArgument(argc, args, 1, &name, "Could not convert property name to a string")) return;
    RValue own;
    JS_GetOwnPropertyDispatch(o, &own, name.c_str());
    // Unset means there is no such own property; one that holds undefined still gets a descriptor.
    if (own.Kind() == RValueKind::Unset) {
        SetUndefined(result);
        return;
    }
    JS_FromPropertyDescriptor(result, &own);
}

// An Array object holding names as strings (attributes 7).
void NamesArray(RValue* result, const std::vector<std::string>& names) {
    result->Free();
    JS_NewArrayObject(result, nullptr, nullptr, static_cast<int>(names.size()), nullptr);
    // The elements live in a store apart from the array object. The array is created at its full
    // length, then filled by index in the order of the names.
    KXObjectBase* store = JS_ElementStore(result->obj);
    if (!store) return;
    for (size_t i = 0; i < names.size(); ++i) {
        HeldValue text;
        RValue_MakeString(&text.value, names[i].c_str());
        text.value.flags = kAllAttributes;
        JS_ArrayStore_Put(store, static_cast<int>(i), &text.value);
    }
}

void GetOwnPropertyNames(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
    // Mask 0 takes in the properties that are not enumerable, which Keys leaves out.
    if (KXObjectBase* o = ObjectArgument(argc, args)) NamesArray(result, OwnNames(o, 0));
}

void Keys(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
    if (KXObjectBase* o = ObjectArgument(argc, args)) NamesArray(result, OwnNames(o, kRValueFlagEnumerable));
}

// Declared ahead because Create hands its second argument to it.
void DefineProperties(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);

void Create(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args) {
    const RValue* o = Arg(argc, args, 0);
    // Null is accepted and makes an object without a prototype; undefined, and so a missing
    // argument, throws.
    if (!IsObject(o) && o->Kind() != RValueKind::Null) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    result->Free();
    KXObjectBase* made = JS_NewPlainObject(result);
    if (!made) return;
    made->prototype = o->Kind() == RValueKind::Object ? o->obj : nullptr;
    // The prototype field was written directly, so the collector has to be told about the new
    // reference.
    if (made->prototype) GC_WriteBarrier(made, made->prototype);
    if (argc >= 2) {
        // Builds the argument list for DefineProperties: the new object and the property map.
        // These are plain copies that hold no references of their own; result and args keep the
        // values alive during the call.
        RValue pair[2];
        pair[0] = *result;
        pair[1] = args[1];
        // DefineProperties returns its target, which is already in result, so that answer is
        // dropped.
        HeldValue ignored;
        BarrierOwnerScope root(made);
        DefineProperties(&ignored.value, self, other, 2, pair);
    }
}

void DefineProperty(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
    KXObjectBase* o = ObjectArgument(argc, args);
    if (!o) return;
    std::string name;
    if (!NameArgument(argc, args, 1, &name, "NoMessage")) return;
    HeldValue descriptor;
    // The descriptor is fully converted before the object is touched, so a bad one changes
    // nothing.
    if (JS_ToPropertyDescriptor(&descriptor.value, Arg(argc, args, 2)) != 0) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    // With the throw flag on, a refusal comes back as 2 and the exception is raised here.
    if (JS_DefineOwnPropertyDispatch(o, name.c_str(), &descriptor.value, true) == 2) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    SetObject(result, o);
}

// Works in two passes. Every descriptor is converted first, so a malformed one throws before the
// object changes. A refusal in the second pass stops there, and the properties defined before it
// stay.
void DefineProperties(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
    KXObjectBase* o = ObjectArgument(argc, args);
    if (!o) return;
    HeldValue properties;
    if (F_JS_ToObject(&properties.value, Arg(argc, args, 1)) != kJSStatusOk || !IsObject(&properties.value)) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    const std::vector<std::string> names = OwnNames(properties.value.obj, kRValueFlagEnumerable);
    std::vector<std::string> kept;
    // Sized once for all names, so the entries never move while they are being filled.
    std::vector<HeldValue> descriptors(names.size());
    size_t count = 0;
    for (const std::string& name : names) {
        HeldValue value;
        JS_Get(properties.value.obj, &value.value, name.c_str());
        // Skipped names advance neither kept nor count, which keeps the two lists in step: if b of
        // a, b, c is unset, kept is a, c and their descriptors sit at 0 and 1.
        if (value.value.Kind() == RValueKind::Unset) continue;
        if (JS_ToPropertyDescriptor(&descriptors[count].value, &value.value) != 0) {
            JS_ThrowTypeError("NoMessage");
            return;
        }
        kept.push_back(name);
        ++count;
    }
    for (size_t i = 0; i < count; ++i) {
        if (JS_DefineOwnPropertyDispatch(o, kept[i].c_str(), &descriptors[i].value, true) == 2) {
            JS_ThrowTypeError("NoMessage");
            return;
        }
    }
    SetObject(result, o);
}

// seal and freeze: clear these attribute bits on every own property.
void Restrict(RValue* result, int argc, RValue* args, uint32_t cleared) {
    KXObjectBase* o = ObjectArgument(argc, args);
    if (!o) return;
    for (const std::string& name : OwnNames(o, 0)) {
        RValue own;
        JS_GetOwnPropertyDispatch(o, &own, name.c_str());
        if (own.Kind() == RValueKind::Unset) continue;
        // A reference of its own: storing into the slot releases what the
        // slot held, which would free a string held by that slot alone.
        HeldValue changed;
        changed.value.CopyFrom(&own);
        // Bits are only taken away, so sealing a frozen object does not make its properties
        // writable again.
        changed.value.flags = own.flags & ~cleared;
        if (ObjectModel_DefineOwnProperty(o, name.c_str(), &changed.value, true) == 2) {
            JS_ThrowTypeError("NoMessage");
            return;
        }
    }
    // Done last: when a property is refused above, the object stays extensible and the properties
    // already handled keep their reduced attributes.
    o->flags &= ~kObjectFlagExtensible;
    SetObject(result, o);
}

// Values stay writable after seal; only removing and reconfiguring are ruled out.
void Seal(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
    Restrict(result, argc, args, kRValueFlagConfigurable);
}

void Freeze(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
    Restrict(result, argc, args, kRValueFlagConfigurable | kRValueFlagWritable);
}

void PreventExtensions(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
    KXObjectBase* o = ObjectArgument(argc, args);
    if (!o) return;
    // Existing properties keep their attributes; only the flag that JS_CanPut reads for new names
    // is cleared.
    o->flags &= ~kObjectFlagExtensible;
    SetObject(result, o);
}

// isSealed (frozen false) and isFrozen: enumerable own properties only.
void TestRestricted(RValue* result, int argc, RValue* args, bool frozen) {
    KXObjectBase* o = ObjectArgument(argc, args);
    if (!o) return;
    for (const std::string& name : OwnNames(o, kRValueFlagEnumerable)) {
        RValue own;
        JS_GetOwnPropertyDispatch(o, &own, name.c_str());
        if (own.flags & kRValueFlagConfigurable) return SetBool(result, false);
        // Accessors are passed over, since the writable bit means nothing for them.
        if (frozen && !JS_IsAccessorPair(&own) && (own.flags & kRValueFlagWritable))
            return SetBool(result, false);
    }
    // With no properties to object to, the flag alone decides: an empty object counts as sealed
    // and frozen once it is not extensible.
    SetBool(result, !o->IsExtensible());
}

void IsSealed(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
    TestRestricted(result, argc, args, false);
}

void IsFrozen(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
    TestRestricted(result, argc, args, true);
}

void IsExtensible(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
    if (KXObjectBase* o = ObjectArgument(argc, args)) SetBool(result, o->IsExtensible());
}

void ObjectToString(RValue* result, KXObjectBase* self, KXObjectBase*, int, RValue*) {
    char text[512];
    // A class name "Array" gives "[object Array]"; without a name the text is "[object ]". A name
    // too long for the buffer is cut off.
    std::snprintf(text, sizeof text, "%s%s%s", "[object ", self && self->className ? self->className : "",
                  "]");
    SetText(result, text);
}

void ObjectToLocaleString(RValue* result, KXObjectBase* self, KXObjectBase*, int, RValue*) {
    RValue method;
    // Looked up at the time of the call, so an object with its own toString gets that one, run on
    // the object itself.
    JS_GetProperty(self, &method, "toString");
    if (!JS_IsCallable(&method)) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    JS_CallFunction(self, self, result, method.obj, 0, nullptr);
}

void ValueOf(RValue* result, KXObjectBase* self, KXObjectBase*, int, RValue*) {
    SetObject(result, self);
}

void HasOwnProperty(RValue* result, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
    std::string name;
    if (!NameArgument(argc, args, 0, &name, "NoMessage")) return;
    RValue own;
    JS_GetOwnPropertyDispatch(self, &own, name.c_str());
    // Only Unset means missing, so a property that holds undefined is reported as present.
    SetBool(result, own.Kind() != RValueKind::Unset);
}

void IsPrototypeOf(RValue* result, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
    const RValue* v = Arg(argc, args, 0);
    if (!IsObject(v)) {
        SetReal(result, 0);
        return;
    }
    int guard = 0;
    // Starts at the argument's prototype, so an object is not counted as its own prototype. The
    // step limit ends the walk if the chain is a loop, and the answer is then false.
    for (KXObjectBase* o = v->obj->prototype; o && guard < 1000000; o = o->prototype, ++guard)
        if (o == self) return SetBool(result, true);
    SetBool(result, false);
}

void PropertyIsEnumerable(RValue* result, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
    std::string name;
    if (!NameArgument(argc, args, 0, &name, "NoMessage")) return;
    RValue own;
    JS_GetOwnPropertyDispatch(self, &own, name.c_str());
    const bool enumerable = own.Kind() != RValueKind::Unset && own.Kind() != RValueKind::Undefined &&
                            (own.flags & kRValueFlagEnumerable);
    SetReal(result, enumerable ? 1 : 0);
}

} // namespace

void JS_InitObject() {
    // No parent: this object is the end of the prototype chain.
    JS_ObjectPrototype = NewPrototype(nullptr, "[[Object]]");
    KXObjectBase* proto = JS_ObjectPrototype;
    CScriptRef* constructor = FunctionObject_NewBuiltin(ObjectCall, 1, false);
    constructor->construct = ObjectConstruct;
    proto->AddObject("constructor", constructor, kMethodAttributes);
    JS_AddMethod(proto, "toString", ObjectToString, 0, kMethodAttributes);
    JS_AddMethod(proto, "toLocaleString", ObjectToLocaleString, 0, kMethodAttributes);
    JS_AddMethod(proto, "valueOf", ValueOf, 0, kMethodAttributes);
    JS_AddMethod(proto, "hasOwnProperty", HasOwnProperty, 0, kMethodAttributes);
    JS_AddMethod(proto, "isPrototypeOf", IsPrototypeOf, 0, kMethodAttributes);
    JS_AddMethod(proto, "propertyIsEnumerable", PropertyIsEnumerable, 0, kMethodAttributes);
    // Function.prototype was made before Object.prototype existed.
    if (JS_FunctionPrototype) {
        JS_FunctionPrototype->prototype = proto;
        // The prototype was assigned directly, so the collector is told, as in Create.
        GC_WriteBarrier(JS_FunctionPrototype, proto);
    }
    static const MethodEntry statics[] = {
        {"getPrototypeOf", GetPrototypeOf, 1},
        {"getOwnPropertyDescriptor", GetOwnPropertyDescriptor, 2},
        {"getOwnPropertyNames", GetOwnPropertyNames, 1},
        {"create", Create, 2},
        {"defineProperty", DefineProperty, 3},
        {"defineProperties", DefineProperties, 2},
        {"seal", Seal, 1},
        {"freeze", Freeze, 1},
        {"preventExtensions", PreventExtensions, 1},
        {"isSealed", IsSealed, 1},
        {"isFrozen", IsFrozen, 1},
        {"isExtensible", IsExtensible, 1},
        {"keys", Keys, 1},
    };
    AddMethods(constructor, statics, kMethodAttributes);
    // Closes the loop between the two: the prototype's "constructor" names the function, and slot
    // 0 of the function holds the prototype.
    ObjectModel_SetObjectSlot(constructor, 0, proto, kMethodAttributes);
    if (KXObjectBase* global = JS_GlobalScopeObject()) global->AddObject("Object", constructor, 0);
}
