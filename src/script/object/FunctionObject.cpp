// Native function objects, accessor pairs, the element access of "Arguments"
// objects and the Function object.
#include "script/object/FunctionObject.h"

#include "core/code/ScriptRegistry.h"
#include "core/code/VariableRegistry.h"
#include "core/error/RuntimeError.h"
#include "core/gc/BarrierOwnerScope.h"
#include "core/gc/GarbageCollector.h"
#include "core/memory/MemoryManager.h"
#include "core/object/ObjectContainer.h"
#include "core/value/HeldValue.h"
#include "script/object/Conversions.h"
#include "script/object/Exceptions.h"
#include "script/object/NameCache.h"
#include "script/object/ObjectModel.h"
#include "script/object/StandardObjects.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Standard methods can be replaced and deleted but are not enumerable, so a property walk filtered
// on the enumerable attribute passes them by.
constexpr uint32_t kMethodAttributes = kRValueFlagConfigurable | kRValueFlagWritable;

// Overwrites the value raw: nothing it held before is released and no write barrier is raised.
// Callers free the old content first and call GC_WriteBarrier when the value lives inside another
// object.
void SetObjectValue(RValue* value, KXObjectBase* object, uint32_t flags) {
    value->kind = static_cast<uint32_t>(RValueKind::Object);
    value->flags = flags;
    value->obj = object;
}

// A new CScriptRef as the recipe makes it (prototype, class and hooks).
CScriptRef* NewFunctionObject(const char* className, bool withPrototype) {
    KXObjectBase* made = KXObjectBase_Alloc(0, RValueKind::Unset, kObjectKindScriptRef, false);
    auto* function = static_cast<CScriptRef*>(made);
    if (withPrototype) {
        function->prototype = JS_FunctionPrototype;
        if (JS_FunctionPrototype) GC_WriteBarrier(function, JS_FunctionPrototype);
    }
    // Has to come before the class name is set, since the default hooks also write "Object" into
    // className.
    JS_SetDefaultHooks(function);
    function->className = className;
    return function;
}

// Accepts plain decimal digits only: "12" passes, while "", "-1" and "1.5" do not. The cap of 10
// digits keeps the later atoll in range; a value such as 9999999999 still fits a long long and
// then fails the callers' comparison with the slot count.
bool IsIndexName(const char* name) {
    if (!name || !*name) return false;
    for (const char* p = name; *p; ++p)
        if (*p < '0' || *p > '9') return false;
    return std::strlen(name) <= 10;
}

} // namespace

// Stores object in the holder's numbered slot and raises the barrier for the new reference. A null
// object is stored too, as a value of kind Object with a null pointer, so readers of such slots
// test both kind and pointer.
void ObjectModel_SetObjectSlot(KXObjectBase* holder, int n, KXObjectBase* object, uint32_t flags) {
    RValue* slot = holder->GetOrAllocSlot(n);
    if (!slot) return;
    // The slot may already hold a string or another counted value; overwriting it without this
    // would lose that reference.
    slot->Free();
    SetObjectValue(slot, object, flags);
    if (object) GC_WriteBarrier(holder, object);
}

CScriptRef* FunctionObject_NewBuiltin(NativeCallback callback, int argCount, bool canConstruct) {
    CScriptRef* function = NewFunctionObject("Function", true);
    function->nativeCallback = callback;
    function->hasInstance = JS_Function_HasInstance;
    // Without a construct hook the function is a plain method; JS_AddMethod asks for that form.
    function->construct = canConstruct ? JS_DefaultConstruct : nullptr;
    function->AddReal("length", static_cast<double>(argCount), 0);
    return function;
}

// Ignores the function and its arguments: whatever was passed, the old result is released and
// replaced by an empty object with the Object prototype.
void FunctionObject_DefaultConstruct(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue*) {
    if (!result) return;
    result->Free();
    JS_NewPlainObject(result);
}

// The function is returned even when target is null, so a caller can obtain one that is installed
// nowhere. It is made without a construct hook.
CScriptRef* JS_AddMethod(KXObjectBase* target, const char* name, NativeCallback callback, int argCount,
                         uint32_t attributes) {
    CScriptRef* function = FunctionObject_NewBuiltin(callback, argCount, false);
    if (target) {
        BarrierOwnerScope root(function);
        target->AddObject(name, function, attributes);
    }
    return function;
}

// Links the two objects both ways. Slot 0 of the constructor is what JS_Function_HasInstance
// compares prototypes with, so instanceof depends on this step. A null prototype skips the back
// link, and a missing global object skips the global property; neither is reported.
void JS_FinishConstructor(CScriptRef* constructor, KXObjectBase* prototype, const char* globalName,
                          uint32_t slotAttributes, uint32_t constructorAttributes) {
    ObjectModel_SetObjectSlot(constructor, 0, prototype, slotAttributes);
    if (prototype) prototype->AddObject("constructor", constructor, constructorAttributes);
    if (KXObjectBase* global = JS_GlobalScopeObject()) global->AddObject(globalName, constructor, 0);
}

// Sets the hooks one by one instead of through JS_SetDefaultHooks, which would also mark the
// function extensible and give it a class name. No nativeCallback is set here; the routine is kept
// as a raw pointer property.
CScriptRef* JS_NewNativeAccessorFunction(NativeAccessorRoutine routine, int argCount) {
    KXObjectBase* made = KXObjectBase_Alloc(0, RValueKind::Unset, kObjectKindScriptRef, false);
    auto* function = static_cast<CScriptRef*>(made);
    function->getOwnProperty = JS_Object_GetOwnProperty;
    function->deleteProperty = JS_Object_Delete;
    function->defineOwnProperty = JS_Object_DefineOwnProperty;
    function->AddPointer("[[Call_Cpp_Builtin]]", reinterpret_cast<void*>(routine), 0);
    function->hasInstance = JS_Function_HasInstance;
    function->construct = JS_DefaultConstruct;
    function->AddReal("length", static_cast<double>(argCount), 0);
    return function;
}

namespace {

// Fills one half of a pair, slot 0 for the getter and slot 1 for the setter. The function must not
// be null, because the barrier is raised without a test. Kind Accessor is what
// JS_FromPropertyDescriptor looks for when it reads the halves back.
void SetAccessor(KXObjectBase* pair, int n, KXObjectBase* function) {
    RValue* slot = pair->GetOrAllocSlot(n);
    if (!slot) return;
    slot->Free();
    slot->flags = 0;
    slot->kind = static_cast<uint32_t>(RValueKind::Accessor);
    slot->obj = function;
    GC_WriteBarrier(pair, function);
}

} // namespace

KXObjectBase* JS_NewNativeAccessorPair(NativeAccessorRoutine getter, NativeAccessorRoutine setter) {
    KXObjectBase* pair = JS_NewAccessorPairObject();
    BarrierOwnerScope root(pair);
    // A half that is not given keeps the Unset value its slot was allocated with, which JS_Get
    // reads as "no getter" and answers with undefined.
    if (getter) SetAccessor(pair, 0, JS_NewNativeAccessorFunction(getter, 0));
    if (setter) SetAccessor(pair, 1, JS_NewNativeAccessorFunction(setter, 1));
    return pair;
}

// Takes ordinary callbacks rather than accessor routines and fills both halves without testing
// them for null.
KXObjectBase* JS_NewAccessorPair(NativeCallback getter, NativeCallback setter) {
    KXObjectBase* pair = JS_NewAccessorPairObject();
    BarrierOwnerScope root(pair);
    SetAccessor(pair, 0, FunctionObject_NewBuiltin(getter, 0, false));
    SetAccessor(pair, 1, FunctionObject_NewBuiltin(setter, 0, false));
    return pair;
}

int JS_Function_HasInstance(KXObjectBase* function, RValue* value) {
    // Tested before the function is looked at, so a primitive gives 0 even when slot 0 holds no
    // object; the answer 2 can only come for an object value.
    if (!value || value->Kind() != RValueKind::Object || !value->obj) return 0;
    const RValue* slot0 = function ? function->GetSlot(0) : nullptr;
    if (!slot0 || slot0->Kind() != RValueKind::Object || !slot0->obj) return 2;
    int guard = 0;
    // The walk starts at the value's prototype, not at the value itself, so a prototype object is
    // no instance of its own constructor merely by being that object. The guard ends a cyclic
    // chain after 100000 steps with the answer 0.
    for (KXObjectBase* o = value->obj->prototype; o && guard < 100000; o = o->prototype, ++guard)
        if (o == slot0->obj) return 1;
    return 0;
}

// --- Arguments objects ------------------------------------------------------

void JS_Arguments_GetOwnProperty(KXObjectBase* object, RValue* result, const char* name) {
    RValue_InitUnset(result);
    KXObjectBase* store = JS_ElementStore(object);
    if (IsIndexName(name) && store) {
        const long long index = std::atoll(name);
        if (index < store->fixedSlotCount && store->fixedSlots) {
            // A raw copy, as every get-own hook gives.
            *result = store->fixedSlots[index];
            return;
        }
    }
    ObjectModel_GetOwnProperty(object, result, name);
}

void JS_Arguments_Put(KXObjectBase* object, RValue* value, const char* name) {
    KXObjectBase* store = JS_ElementStore(object);
    if (IsIndexName(name) && store) {
        const long long index = std::atoll(name);
        if (index < store->fixedSlotCount && store->fixedSlots) {
            // The slot belongs to the store, not to the Arguments object, so the store is the
            // owner named for the barrier.
            BarrierOwnerScope owner(store);
            RValue* slot = &store->fixedSlots[index];
            // The attributes belong to the element and not to the incoming value, so they are
            // saved across Assign and put back.
            const uint32_t flags = slot->flags;
            slot->Assign(value);
            slot->flags = flags;
            return;
        }
    }
    // Everything that is no existing element becomes an ordinary property. A refusal goes
    // unnoticed here: the throw flag is false and the hook's result is dropped.
    JS_FindDefineOwnHook(object)(object, name, value, false);
}

// --- Function.prototype -----------------------------------------------------

namespace {

// Compares the text rather than the pointer, because className may point to any copy of the word.
bool IsFunctionClass(KXObjectBase* self) {
    return self && self->className && std::strcmp(self->className, "Function") == 0;
}

void Undefined(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue*) {
    if (!result) return;
    result->Free();
    RValue_MakeUndefined(result);
}

void DoNothing(RValue*, KXObjectBase*, KXObjectBase*, int, RValue*) {}

// The ES3 choice of this for apply, call and bind.
KXObjectBase* ChooseThis(int argc, RValue* args, HeldValue& wrapper) {
    if (argc < 1) return JS_GlobalScopeObject();
    const RValue* value = &args[0];
    switch (value->Kind()) {
    case RValueKind::Object:
        return value->obj;
    case RValueKind::Real:
    case RValueKind::String:
    case RValueKind::Int32:
    case RValueKind::Int64:
    case RValueKind::Bool:
        if (F_JS_ToObject(&wrapper.value, value) == kJSStatusOk && wrapper.value.Kind() == RValueKind::Object)
            return wrapper.value.obj;
        return JS_GlobalScopeObject();
    default:
        return JS_GlobalScopeObject();
    }
}

// A bound function: the recorded target runs with the bound this and the
// bound arguments before the call's own.
} // namespace

void JS_CallBoundFunction(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args,
                          CScriptRef* bound) {
    // A bound function whose target is bound again runs the innermost
    // target, with each link's arguments before those of the link outside
    // it. The chain is followed here rather than by one nested call per
    // link, so its length takes no native stack.
    struct Link {
        KXObjectBase* store;
        int count;
    };
    std::vector<Link> links;
    // A negative count or a missing argument array is taken as a call without arguments.
    if (argc < 0 || !args) argc = 0;
    // Kept in 64 bits: every link adds an int count before the limit is tested, so the sum cannot
    // overflow on the way there.
    long long total = argc;
    RValue target;
    for (CScriptRef* at = bound;;) {
        ObjectModel_GetOwnProperty(at, &target, kBoundTargetName);
        // A link whose target is missing or not callable ends the call quietly; result is left as
        // the caller passed it.
        if (target.Kind() != RValueKind::Object || !JS_IsMethod(target.obj)) return;
        RValue boundArgs;
        ObjectModel_GetOwnProperty(at, &boundArgs, kBoundArgsName);
        KXObjectBase* store = boundArgs.Kind() == RValueKind::Object ? JS_ElementStore(boundArgs.obj) : nullptr;
        const int count = store && store->fixedSlots ? store->fixedSlotCount : 0;
        total += count;
        // A chain made to lead back to itself ends here too.
        if (total > kApplyMaxArguments || links.size() >= size_t(kApplyMaxArguments)) {
            JS_ThrowRangeError("Too many arguments for a bound function");
            return;
        }
        links.push_back({store, count});
        auto* next = static_cast<CScriptRef*>(target.obj);
        if (!(next->flags & kFunctionFlagBound)) break;
        // As a call of the next link would: its bound self, where it has one.
        if (next->boundSelf.Kind() == RValueKind::Object && next->boundSelf.obj) self = next->boundSelf.obj;
        at = next;
    }
    // One block holds all arguments in call order, the bound ones first and then the call's own.
    // With none at all no block is needed, and a null pointer goes to the call.
    RValue* block = total > 0 ? static_cast<RValue*>(MemoryManager::Alloc(sizeof(RValue) * size_t(total),
                                                                          __FILE__, __LINE__, false))
                              : nullptr;
    if (total > 0 && !block) {
        Error_Report("Out of memory passing %lld arguments", total);
        return;
    }
    // Frees the block but not its elements: they are raw copies whose strings and objects still
    // belong to the element stores and to the caller.
    struct Cleanup {
        RValue* b;
        ~Cleanup() { MemoryManager::Free(b); }
    } cleanup{block};
    long long at = 0;
    // The links were collected from the outside in, so they are written out backwards. If g binds
    // 1 to f and h binds 2 to g, then h(3) collects [2] and [1] and passes 1, 2, 3 to f.
    for (auto link = links.rbegin(); link != links.rend(); ++link) {
        for (int i = 0; i < link->count; ++i, ++at) {
            block[at] = link->store->fixedSlots[i];
            // Holes pass as undefined.
            if (block[at].Kind() == RValueKind::Unset) RValue_MakeUndefined(&block[at]);
        }
    }
    for (int i = 0; i < argc; ++i)
        block[at + i] = args[i];
    // The limit tested for each link keeps total at or below kApplyMaxArguments, so it fits an
    // int. After the loop, target holds the first function in the chain that is not itself bound.
    ObjectModel_CallFunction(self, other, result, target.obj, static_cast<int>(total), block);
}

namespace {

// Serves as getter and setter of "caller" and "arguments" on bound functions, so that touching
// either property raises a TypeError.
void ThrowNoMessage(RValue*, KXObjectBase*, KXObjectBase*, int, RValue*) {
    JS_ThrowTypeError("NoMessage");
}

} // namespace

void JS_Function_ToString(RValue* result, KXObjectBase* self, KXObjectBase*, int, RValue*) {
    if (!IsFunctionClass(self)) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    auto* function = static_cast<CScriptRef*>(self);
    char buffer[1024];
    // The object kind is checked before any CScriptRef field is read, because the class name alone
    // does not prove what self is. Script functions print their name and others the address of
    // their callback, both with an empty body; a name too long for the buffer is cut by snprintf.
    if (JS_IsMethod(self) && function->script)
        std::snprintf(buffer, sizeof buffer, "function %s() {}",
                      function->script->name ? function->script->name : "");
    else
        std::snprintf(buffer, sizeof buffer, "function %p() {}",
                      JS_IsMethod(self) ? reinterpret_cast<void*>(function->nativeCallback) : nullptr);
    result->Free();
    result->flags = 0;
    RValue_MakeString(result, buffer);
}

void JS_Function_Apply(RValue* result, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
    if (!JS_IsMethod(self)) {
        JS_ThrowTypeError("Using Function.prototype.apply on a non-callable object");
        return;
    }
    // Lives until the end of the method, so a boxed this stays alive during the call at the
    // bottom.
    HeldValue wrapper;
    KXObjectBase* thisObject = ChooseThis(argc, args, wrapper);
    const RValue* list = argc >= 2 ? &args[1] : nullptr;
    // A missing, undefined or null list is no error: the function runs without arguments.
    if (!list || list->Kind() == RValueKind::Undefined || list->Kind() == RValueKind::Null ||
        list->Kind() == RValueKind::Unset) {
        ObjectModel_CallFunction(thisObject, thisObject, result, self, 0, nullptr);
        return;
    }
    if (list->Kind() != RValueKind::Object || !list->obj) {
        JS_ThrowTypeError("Second argument to Function.prototype.apply is not an object");
        return;
    }
    KXObjectBase* source = list->obj;
    HeldValue lengthValue;
    // Read through JS_Get, so any object with a "length" will do, not only arrays, and a getter
    // for it is run.
    JS_Get(source, &lengthValue.value, "length");
    double length = JS_ToInteger(&lengthValue.value);
    // Written as a negated comparison so that NaN becomes 0 along with the negative numbers.
    if (!(length >= 0)) length = 0;
    if (length > kApplyMaxArguments) {
        // A hostile "length" must not size an allocation.
        JS_ThrowRangeError("Too many arguments for Function.prototype.apply");
        return;
    }
    // The cast comes after the limit test on the double; an infinite or huge length has already
    // been refused and never reaches it.
    const int count = static_cast<int>(length);
    RValue* block = count > 0 ? static_cast<RValue*>(MemoryManager::Alloc(sizeof(RValue) * size_t(count),
                                                                          __FILE__, __LINE__, false))
                              : nullptr;
    if (count > 0 && !block) {
        Error_Report("Out of memory passing %d arguments", count);
        return;
    }
    int filled = 0;
    struct Cleanup {
        RValue* b;
        int& n;
        // Unlike the block for bound calls, this one owns its elements, since JS_Get hands out
        // counted copies. Only the first n are released, as the memory past them was never
        // initialised.
        ~Cleanup() {
            for (int i = 0; i < n; ++i)
                b[i].Free();
            MemoryManager::Free(b);
        }
    } cleanup{block, filled};
    for (int i = 0; i < count; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "%d", i);
        RValue_InitUnset(&block[i]);
        // Raised as soon as the slot is initialised and before JS_Get can run script through a
        // getter, so the cleanup covers exactly the slots that hold a valid value.
        ++filled;
        JS_Get(source, &block[i], name);
    }
    ObjectModel_CallFunction(thisObject, thisObject, result, self, count, block);
}

void JS_Function_Call(RValue* result, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
    if (!JS_IsMethod(self)) {
        JS_ThrowTypeError("Using Function.prototype.call on a non-callable object");
        return;
    }
    HeldValue wrapper;
    KXObjectBase* thisObject = ChooseThis(argc, args, wrapper);
    // The first argument is this and is not passed on: f.call(o, 1, 2) arrives with argc 3 and
    // runs f with 2 arguments starting at args + 1. With only this given, a null array and a count
    // of 0 are passed.
    ObjectModel_CallFunction(thisObject, thisObject, result, self, argc > 1 ? argc - 1 : 0,
                             argc > 1 ? args + 1 : nullptr);
}

void JS_Function_Bind(RValue* result, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
    if (!JS_IsMethod(self)) {
        JS_ThrowTypeError("Using Function.prototype.bind on a non-callable object");
        return;
    }
    HeldValue wrapper;
    KXObjectBase* thisObject = ChooseThis(argc, args, wrapper);
    // The new function is assembled here and reaches result only at the very end.
    RValue made;
    RValue_InitUnset(&made);
    KXObjectBase* object = KXObjectBase_Alloc(0, RValueKind::Unset, kObjectKindScriptRef, false);
    auto* bound = static_cast<CScriptRef*>(object);
    SetObjectValue(&made, bound, 0);
    BarrierOwnerScope root(bound);
    // Brings over the target's properties, among them "length" and slot 0. The entries set further
    // down have to follow this copy, or it would put the target's own values over them.
    bound->CopyVariablesFrom(self);
    bound->prototype = self->prototype;
    if (bound->prototype) GC_WriteBarrier(bound, bound->prototype);
    bound->className = self->className;
    bound->flags |= kObjectFlagExtensible;
    bound->getOwnProperty = JS_Object_GetOwnProperty;
    bound->deleteProperty = JS_Object_Delete;
    bound->defineOwnProperty = JS_Object_DefineOwnProperty;
    bound->hasInstance = JS_Function_HasInstance;
    bound->flags |= kFunctionFlagBound;

    bound->AddObject("caller", JS_NewAccessorPair(ThrowNoMessage, ThrowNoMessage), 0);
    bound->AddObject("arguments", JS_NewAccessorPair(ThrowNoMessage, ThrowNoMessage), 0);

    const int boundCount = argc > 1 ? argc - 1 : 0;
    const int lengthId = NameCache_Lookup("length");
    if (RValue* length = lengthId < 0 ? nullptr : bound->GetSlot(lengthId)) {
        if (length->Kind() == RValueKind::Real) {
            // The target's length less the bound arguments, never negative.
            const double left = length->real + 1 - argc;
            length->real = left > 0 ? left : 0;
        }
    }
    // Only a non-null this is recorded. Without one, JS_CallBoundFunction keeps the self it
    // already has when it passes this link.
    if (thisObject) {
        SetObjectValue(&bound->boundSelf, thisObject, 0);
        GC_WriteBarrier(bound, thisObject);
    }
    RValue argsArray;
    RValue_InitUnset(&argsArray);
    // The arguments themselves, also when there is one number: through the
    // Array constructor's rule it would bind that many holes instead.
    JS_NewArrayObject(&argsArray, nullptr, nullptr, boundCount, nullptr);
    KXObjectBase* argsStore = argsArray.Kind() == RValueKind::Object ? JS_ElementStore(argsArray.obj) : nullptr;
    for (int i = 0; i < boundCount && argsStore; ++i) {
        // args[0] is this, so bound argument i is args[i + 1]. The attributes are added to a local
        // copy, which leaves the caller's argument as it was.
        RValue element = args[i + 1];
        element.flags |= kMethodAttributes;
        JS_ArrayStore_Put(argsStore, i, &element);
    }
    bound->AddRValue(kBoundArgsName, &argsArray, 0);
    // The property has been given the array by now; this drops the local hold on it.
    argsArray.Free();
    // Binding a bound function records that function itself here, replacing the target copied from
    // it. This builds the chain that JS_CallBoundFunction follows.
    bound->AddObject(kBoundTargetName, self, 0);

    result->Free();
    *result = made;
}

void JS_InitFunction() {
    // Null when no function prototype exists yet. When there is one, the new prototype inherits
    // from it.
    KXObjectBase* previous = JS_FunctionPrototype;
    CScriptRef* proto = NewFunctionObject("[[Function]]", false);
    ObjectContainer_Add(proto);
    proto->prototype = previous;
    if (previous) GC_WriteBarrier(proto, previous);
    // Function.prototype can itself be called; it ignores its arguments and returns undefined.
    proto->nativeCallback = Undefined;
    proto->AddReal("length", 0.0, 0);
    // Set before the methods are added, because NewFunctionObject reads this variable to give each
    // of them its prototype. Installed earlier, they would inherit from the previous one.
    JS_FunctionPrototype = proto;

    JS_AddMethod(proto, "toString", JS_Function_ToString, 0, kMethodAttributes);
    JS_AddMethod(proto, "apply", JS_Function_Apply, 1, kMethodAttributes);
    JS_AddMethod(proto, "call", JS_Function_Call, 1, kMethodAttributes);
    JS_AddMethod(proto, "bind", JS_Function_Bind, 1, kMethodAttributes);

    CScriptRef* constructor = FunctionObject_NewBuiltin(DoNothing, 0, false);
    // The constructor was made without a construct hook; this gives it one that does nothing, as
    // its call callback does.
    constructor->construct = DoNothing;
    JS_FinishConstructor(constructor, proto, "Function", kMethodAttributes, 0);
}
