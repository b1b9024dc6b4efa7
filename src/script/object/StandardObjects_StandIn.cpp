// Stand-in for the standard objects other than Function until they land:
// Object.prototype as a plain object, the global object made script-visible,
// Array objects with their element store and "length", the Number, String
// and Boolean wrappers of ToObject, and the seven error types with their
// "toString". The builders keep the final names and order.
#include "script/object/StandardObjects.h"

#include "core/code/CompiledCalls.h"
#include "core/gc/BarrierOwnerScope.h"
#include "core/gc/GarbageCollector.h"
#include "core/memory/MemoryManager.h"
#include "core/object/ObjectContainer.h"
#include "core/value/HeldValue.h"
#include "core/value/RefCountedString.h"
#include "script/object/Conversions.h"
#include "script/object/Exceptions.h"
#include "script/object/FunctionObject.h"
#include "script/object/NameCache.h"
#include "script/object/ObjectModel.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

KXObjectBase* JS_FunctionPrototype = nullptr;
KXObjectBase* JS_ObjectPrototype = nullptr;
KXObjectBase* JS_ArrayPrototype = nullptr;
KXObjectBase* JS_StringPrototype = nullptr;
KXObjectBase* JS_NumberPrototype = nullptr;
KXObjectBase* JS_BooleanPrototype = nullptr;
KXObjectBase* JS_DatePrototype = nullptr;
KXObjectBase* JS_RegExpPrototype = nullptr;
KXObjectBase* JS_ErrorPrototype = nullptr;
KXObjectBase* JS_EvalErrorPrototype = nullptr;
KXObjectBase* JS_RangeErrorPrototype = nullptr;
KXObjectBase* JS_ReferenceErrorPrototype = nullptr;
KXObjectBase* JS_SyntaxErrorPrototype = nullptr;
KXObjectBase* JS_TypeErrorPrototype = nullptr;
KXObjectBase* JS_URIErrorPrototype = nullptr;

namespace {

constexpr uint32_t kMethodAttributes = kRValueFlagConfigurable | kRValueFlagWritable;

// A kept prototype object: plain, with the given prototype and class name.
KXObjectBase* NewPrototype(KXObjectBase* parent, const char* className) {
    RValue value;
    RValue_InitUnset(&value);
    RValue_SetNewStruct(&value);
    KXObjectBase* proto = value.obj;
    JS_SetDefaultHooks(proto);
    proto->className = className;
    proto->prototype = parent;
    if (parent) GC_WriteBarrier(proto, parent);
    ObjectContainer_Add(proto);
    return proto;
}

void SetObjectSlot(KXObjectBase* holder, int n, KXObjectBase* object, uint32_t flags) {
    RValue* slot = holder->GetOrAllocSlot(n);
    if (!slot) return;
    slot->Free();
    slot->kind = static_cast<uint32_t>(RValueKind::Object);
    slot->flags = flags;
    slot->obj = object;
    if (object) GC_WriteBarrier(holder, object);
}

} // namespace

void JS_ResetPrototypes() {
    for (KXObjectBase** p :
         {&JS_FunctionPrototype, &JS_ObjectPrototype, &JS_ArrayPrototype, &JS_StringPrototype,
          &JS_NumberPrototype, &JS_BooleanPrototype, &JS_DatePrototype, &JS_RegExpPrototype,
          &JS_ErrorPrototype, &JS_EvalErrorPrototype, &JS_RangeErrorPrototype, &JS_ReferenceErrorPrototype,
          &JS_SyntaxErrorPrototype, &JS_TypeErrorPrototype, &JS_URIErrorPrototype, &JS_StructPrototype})
        *p = nullptr;
}

KXObjectBase* JS_GlobalScopeObject() {
    return GC_GlobalObject();
}

bool JS_SameValue(const RValue* a, const RValue* b) {
    if (a->Kind() != b->Kind()) return false;
    switch (a->Kind()) {
    case RValueKind::Real:
        return a->real == b->real;
    case RValueKind::Int32:
        return a->i32 == b->i32;
    case RValueKind::Int64:
        return a->i64 == b->i64;
    case RValueKind::String: {
        const char* x = a->str ? a->str->Text() : "";
        const char* y = b->str ? b->str->Text() : "";
        return std::strcmp(x, y) == 0;
    }
    case RValueKind::Undefined:
    case RValueKind::Null:
        return true;
    case RValueKind::Object:
        return a->obj == b->obj;
    default:
        return false;
    }
}

bool JS_IsDataValue(const RValue* value) {
    return value->Kind() != RValueKind::Unset && !JS_IsAccessorPair(value);
}

// --- Builders ---------------------------------------------------------------

void JS_InitGlobalObject() {
    KXObjectBase* global = JS_GlobalScopeObject();
    if (!global) return;
    RValue undefined;
    RValue_MakeUndefined(&undefined);
    global->AddRValue("undefined", &undefined, 0);
    global->AddReal("NaN", JS_NaN(), 0);
    global->AddReal("Infinity", INFINITY, 0);
    global->prototype = JS_ObjectPrototype;
    JS_SetDefaultHooks(global);
    global->AddObject("global", global, kRValueFlagEnumerable);
}

namespace {

void ObjectToString(RValue* result, KXObjectBase* self, KXObjectBase*, int, RValue*) {
    const std::string text = std::string("[object ") + (self && self->className ? self->className : "") + "]";
    result->Free();
    result->flags = 0;
    RValue_MakeString(result, text.c_str());
}

} // namespace

void JS_InitObject() {
    JS_ObjectPrototype = NewPrototype(nullptr, "[[Object]]");
    JS_AddMethod(JS_ObjectPrototype, "toString", ObjectToString, 0, kMethodAttributes);
    // Function.prototype was made before Object.prototype existed.
    if (JS_FunctionPrototype && !JS_FunctionPrototype->prototype) {
        JS_FunctionPrototype->prototype = JS_ObjectPrototype;
        GC_WriteBarrier(JS_FunctionPrototype, JS_ObjectPrototype);
    }
    CScriptRef* constructor = FunctionObject_NewBuiltin(
        [](RValue* result, KXObjectBase*, KXObjectBase*, int, RValue*) { JS_NewPlainObject(result); }, 1,
        true);
    JS_FinishConstructor(constructor, JS_ObjectPrototype, "Object", kMethodAttributes, kMethodAttributes);
}

// --- Array objects ------------------------------------------------------------

KXObjectBase* JS_ElementStore(KXObjectBase* object) {
    if (!object) return nullptr;
    const RValue* slot = object->GetSlot(1);
    if (!slot || slot->Kind() != RValueKind::Object || !slot->obj) return nullptr;
    if (!object->className ||
        (std::strcmp(object->className, "Array") != 0 && std::strcmp(object->className, "Arguments") != 0))
        return nullptr;
    return slot->obj;
}

namespace {

bool IndexOf(const char* name, int* index) {
    if (!name) return false;
    const size_t n = std::strlen(name);
    if (n > 9) return false;
    for (size_t i = 0; i < n; ++i)
        if (name[i] < '0' || name[i] > '9') return false;
    *index = n == 0 ? 0 : std::atoi(name);
    return true;
}

// Makes the store's block hold capacity slots; new ones unset.
bool GrowStore(KXObjectBase* store, int capacity) {
    if (store->fixedSlots && store->fixedSlotCapacity >= capacity) return true;
    void* grown =
        MemoryManager::ReAlloc(store->fixedSlots, sizeof(RValue) * size_t(capacity), __FILE__, __LINE__);
    if (!grown) return false;
    auto* slots = static_cast<RValue*>(grown);
    const int old = store->fixedSlots ? store->fixedSlotCapacity : 0;
    for (int i = old; i < capacity; ++i)
        RValue_InitUnset(&slots[i]);
    store->fixedSlots = slots;
    store->fixedSlotCapacity = capacity;
    return true;
}

void ArrayGetOwnProperty(KXObjectBase* object, RValue* result, const char* name) {
    int index = 0;
    KXObjectBase* store = JS_ElementStore(object);
    if (store && IndexOf(name, &index)) {
        if (index < store->fixedSlotCount) {
            *result = store->fixedSlots[index];
        } else {
            RValue_MakeUndefined(result);
        }
        return;
    }
    ObjectModel_GetOwnProperty(object, result, name);
}

int ArrayDefineOwnProperty(KXObjectBase* object, const char* name, RValue* value, bool throwFlag) {
    int index = 0;
    KXObjectBase* store = JS_ElementStore(object);
    if (store && IndexOf(name, &index)) {
        JS_ArrayStore_Put(store, index, value);
        return 1;
    }
    return ObjectModel_DefineOwnProperty(object, name, value, throwFlag);
}

void ArrayGetLength(RValue* result, KXObjectBase* self, KXObjectBase*, int, RValue*) {
    KXObjectBase* store = JS_ElementStore(self);
    result->Free();
    result->kind = static_cast<uint32_t>(RValueKind::Real);
    result->flags = 0;
    result->real = store ? store->fixedSlotCount : 0;
}

void ArraySetLength(RValue*, KXObjectBase*, KXObjectBase*, int, RValue*) {}

} // namespace

bool JS_ArrayStore_Put(KXObjectBase* store, int index, const RValue* value) {
    if (!store || index < 0) return false;
    if (index >= store->fixedSlotCapacity || !store->fixedSlots) {
        const long long grown = static_cast<long long>(store->fixedSlotCapacity) * 3 / 2;
        const long long capacity = grown > index ? grown : static_cast<long long>(index) + 1;
        if (capacity > 0x7FFFFFF || !GrowStore(store, static_cast<int>(capacity))) return false;
    }
    BarrierOwnerScope owner(store);
    RValue* slot = &store->fixedSlots[index];
    slot->Assign(value);
    slot->flags = value->flags & ~kRValueFlagOwnedPointer;
    if (index >= store->fixedSlotCount) store->fixedSlotCount = index + 1;
    return true;
}

void JS_NewArrayObject(RValue* result, KXObjectBase*, KXObjectBase*, int capacity, RValue*) {
    result->Free();
    KXObjectBase* array = JS_NewPlainObject(result);
    if (!array) return;
    BarrierOwnerScope root(array);
    array->prototype = JS_ArrayPrototype;
    if (JS_ArrayPrototype) GC_WriteBarrier(array, JS_ArrayPrototype);
    array->className = "Array";
    array->getOwnProperty = ArrayGetOwnProperty;
    array->defineOwnProperty = ArrayDefineOwnProperty;
    array->AddObject("length", JS_NewAccessorPair(ArrayGetLength, ArraySetLength), kMethodAttributes);
    RValue holder;
    KXObjectBase* constructorHolder = JS_NewPlainObject(&holder);
    constructorHolder->AddObject("constructor", array, kMethodAttributes);
    SetObjectSlot(array, 0, constructorHolder, 0);
    if (capacity < 0) capacity = 0;
    KXObjectBase* store = KXObjectBase_Alloc(0, RValueKind::Unset, kObjectKindStruct, false);
    SetObjectSlot(array, 1, store, 0);
    if (capacity > 0) GrowStore(store, capacity);
    store->fixedSlotCount = 0;
}

void JS_ArrayConstructor(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
    if (argc < 0 || !args) argc = 0;
    if (argc == 1 && (args[0].Kind() == RValueKind::Real || args[0].Kind() == RValueKind::Int32 ||
                      args[0].Kind() == RValueKind::Int64)) {
        const double n = args[0].Kind() == RValueKind::Real    ? args[0].real
                         : args[0].Kind() == RValueKind::Int32 ? args[0].i32
                                                               : static_cast<double>(args[0].i64);
        if (!(n >= 0 && n <= 4294967295.0 && std::floor(n) == n)) {
            JS_ThrowRangeError("NoMessage");
            return;
        }
        if (n > 0x7FFFFFF) {
            // A length the store cannot hold is refused rather than allocated.
            JS_ThrowRangeError("NoMessage");
            return;
        }
        const int count = static_cast<int>(n);
        JS_NewArrayObject(result, nullptr, nullptr, count, nullptr);
        if (KXObjectBase* store = JS_ElementStore(result->obj)) store->fixedSlotCount = count;
        return;
    }
    JS_NewArrayObject(result, nullptr, nullptr, argc, nullptr);
    KXObjectBase* store = JS_ElementStore(result->obj);
    for (int i = 0; i < argc && store; ++i) {
        RValue element = args[i];
        element.flags |= kRValueFlagConfigurable | kRValueFlagWritable;
        JS_ArrayStore_Put(store, i, &element);
    }
}

void JS_InitArray() {
    JS_ArrayPrototype = NewPrototype(JS_ObjectPrototype, "[[Array]]");
    CScriptRef* constructor = FunctionObject_NewBuiltin(JS_ArrayConstructor, 0, false);
    constructor->construct = JS_ArrayConstructor;
    JS_FinishConstructor(constructor, JS_ArrayPrototype, "Array", 0, 0);
}

// --- Primitive wrappers ---------------------------------------------------------

namespace {

// A wrapper of class className around primitive, with a constructor holder.
void MakeWrapper(RValue* result, KXObjectBase* prototype, const char* className, const RValue* primitive) {
    result->Free();
    KXObjectBase* object = JS_NewPlainObject(result);
    if (!object) return;
    BarrierOwnerScope root(object);
    object->prototype = prototype;
    if (prototype) GC_WriteBarrier(object, prototype);
    object->className = className;
    object->AddRValue("[[PrimitiveValue]]", primitive, 0);
}

} // namespace

void JS_NumberConstructor(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
    RValue number;
    number.kind = static_cast<uint32_t>(RValueKind::Real);
    number.flags = 0;
    number.real = 0;
    if (argc > 0 && args) F_JS_ToNumber(&number, &args[0], false);
    MakeWrapper(result, JS_NumberPrototype, "Number", &number);
}

void JS_StringConstructor(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
    HeldValue text;
    if (argc > 0 && args) {
        if (F_JS_ToString(&text.value, &args[0]) != kJSStatusOk) {
            JS_ThrowTypeError("Could not convert argument to a string in new String");
            return;
        }
    } else {
        RValue_MakeString(&text.value, "");
    }
    MakeWrapper(result, JS_StringPrototype, "String", &text.value);
}

void JS_BooleanConstructor(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
    RValue flag;
    flag.kind = static_cast<uint32_t>(RValueKind::Bool);
    flag.flags = 0;
    flag.real = argc > 0 && args && JS_ToBoolean(&args[0]) ? 1.0 : 0.0;
    MakeWrapper(result, JS_BooleanPrototype, "Boolean", &flag);
}

void JS_InitString() {
    JS_StringPrototype = NewPrototype(JS_ObjectPrototype, "[[String]]");
}
void JS_InitMath() {}
void JS_InitBoolean() {
    JS_BooleanPrototype = NewPrototype(JS_ObjectPrototype, "[[Boolean]]");
}
void JS_InitNumber() {
    JS_NumberPrototype = NewPrototype(JS_ObjectPrototype, "[[Number]]");
}
void JS_InitDate() {}
void JS_InitRegExp() {}
void JS_InitJSON() {}

// --- Error types ------------------------------------------------------------------

namespace {

void ErrorToString(RValue* result, KXObjectBase* self, KXObjectBase*, int, RValue*) {
    if (!self || !self->className || std::strcmp(self->className, "Error") != 0) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    HeldValue nameValue, messageValue, name, message;
    JS_Get(self, &nameValue.value, "name");
    JS_Get(self, &messageValue.value, "message");
    if (F_JS_ToString(&name.value, &nameValue.value) != kJSStatusOk ||
        F_JS_ToString(&message.value, &messageValue.value) != kJSStatusOk)
        return;
    auto text = [](const RValue& v) {
        return v.Kind() == RValueKind::String && v.str ? std::string(v.str->Text()) : std::string();
    };
    const std::string n = text(name.value);
    const std::string m = text(message.value);
    const std::string joined = n.empty() ? m : (m.empty() ? n : n + ": " + m);
    result->Free();
    result->flags = 0;
    RValue_MakeString(result, joined.c_str());
}

CScriptRef* MakeErrorType(const char* name, NativeCallback constructorCallback, KXObjectBase** holder,
                          KXObjectBase* parent) {
    KXObjectBase* proto = NewPrototype(parent, "[[Error]]");
    *holder = proto;
    proto->AddString("name", name, kMethodAttributes);
    proto->AddString("message", "", kMethodAttributes);
    JS_AddMethod(proto, "toString", ErrorToString, 0, kMethodAttributes);
    CScriptRef* constructor = FunctionObject_NewBuiltin(constructorCallback, 0, false);
    constructor->construct = constructorCallback;
    SetObjectSlot(constructor, 0, proto, kMethodAttributes);
    proto->AddObject("constructor", constructor, 0);
    return constructor;
}

} // namespace

void JS_InitErrors() {
    struct Type {
        const char* name;
        NativeCallback callback;
        KXObjectBase** holder;
    };
    const Type types[] = {
        {"Error", JS_ErrorConstructor, &JS_ErrorPrototype},
        {"EvalError", JS_EvalErrorConstructor, &JS_EvalErrorPrototype},
        {"RangeError", JS_RangeErrorConstructor, &JS_RangeErrorPrototype},
        {"ReferenceError", JS_ReferenceErrorConstructor, &JS_ReferenceErrorPrototype},
        {"SyntaxError", JS_SyntaxErrorConstructor, &JS_SyntaxErrorPrototype},
        {"TypeError", JS_TypeErrorConstructor, &JS_TypeErrorPrototype},
        {"URIError", JS_URIErrorConstructor, &JS_URIErrorPrototype},
    };
    CScriptRef* constructors[7] = {};
    for (int i = 0; i < 7; ++i)
        constructors[i] = MakeErrorType(types[i].name, types[i].callback, types[i].holder,
                                        i == 0 ? JS_ObjectPrototype : JS_ErrorPrototype);
    KXObjectBase* global = JS_GlobalScopeObject();
    for (int i = 0; global && i < 7; ++i)
        global->AddObject(types[i].name, constructors[i], 0);
}
