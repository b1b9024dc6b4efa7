// The core's own bodies of the object library's entry points, for a runtime
// without the library (core tests and tools; the runner installs the library
// at start-up): plain own-map lookups along the prototype chain, calls of
// native and compiled function bodies, and native function objects without
// Function.prototype.
#include "core/services/ObjectLibrary_Default.h"
#include "core/gc/BarrierOwnerScope.h"
#include "core/services/ObjectLibrary.h"

#include "core/code/ArgumentBlock.h"
#include "core/code/ScriptRegistry.h"
#include "core/code/VariableRegistry.h"
#include "core/error/RuntimeError.h"
#include "core/gc/GarbageCollector.h"
#include "core/memory/MemoryManager.h"
#include "core/services/VMServices.h"
#include "core/value/HeldValue.h"

namespace {

// Stores the dispatching entry points rather than the Default_ bodies, so that existing objects
// follow the hook table when it changes.
void SetDefaultHooks(KXObjectBase* object) {
    object->getOwnProperty = JS_Object_GetOwnProperty;
    object->deleteProperty = JS_Object_Delete;
    object->defineOwnProperty = JS_Object_DefineOwnProperty;
}

// The own slot of a name, none when the name has no id or the object lacks it.
RValue* OwnSlot(KXObjectBase* object, const char* name) {
    // An object without a variable map has no own names, so the name lookup is skipped and
    // FindSlot is not reached.
    if (!object || !object->variables) return nullptr;
    int id = Code_Variable_Lookup(object, name);
    if (id < 0) return nullptr;
    return object->FindSlot(id);
}

void SetBool(RValue* result, bool value) {
    result->kind = static_cast<uint32_t>(RValueKind::Bool);
    result->flags = 0;
    result->real = value ? 1.0 : 0.0;
}

// The function object in internal slot n of an accessor pair, none when the
// value is no accessor pair or the slot holds no function.
CScriptRef* AccessorFunction(RValue* accessor, int n) {
    if (!accessor || accessor->Kind() != RValueKind::Object || !accessor->obj ||
        accessor->obj->objectKind != kObjectKindAccessorPair)
        return nullptr;
    RValue* slot = accessor->obj->GetSlot(n);
    // The function may be stored under kind Accessor or kind Object; both keep it in obj. The
    // objectKind test guards the cast to CScriptRef below.
    if (!slot || (slot->Kind() != RValueKind::Accessor && slot->Kind() != RValueKind::Object) || !slot->obj ||
        slot->obj->objectKind != kObjectKindScriptRef)
        return nullptr;
    return static_cast<CScriptRef*>(slot->obj);
}

bool IsAccessorPair(const RValue* value) {
    return value && value->Kind() == RValueKind::Object && value->obj &&
           value->obj->objectKind == kObjectKindAccessorPair;
}

} // namespace

// The minimal bodies, reached through the hook table.
void Default_JS_InitObjectPrototype(RValue* value) {
    if (!value || value->Kind() != RValueKind::Object || !value->obj) return;
    KXObjectBase* object = value->obj;
    object->flags |= kObjectFlagExtensible;
    object->className = "Object";
    SetDefaultHooks(object);
}

void Default_JS_Object_GetOwnProperty(KXObjectBase* object, RValue* result, const char* name) {
    // Unset is the answer for "no such property". It is written over result without releasing
    // anything, so result must not own a value on entry.
    RValue_InitUnset(result);
    RValue* slot = OwnSlot(object, name);
    // Copies the payload, kind and attribute flags as they are and takes no reference, so result
    // must not be released as if it owned the value.
    if (slot) *result = *slot;
}

// Returns 1 when the definition is accepted. A refusal gives 2 with throwFlag and 0 without it,
// and nothing is thrown here.
int Default_JS_Object_DefineOwnProperty(KXObjectBase* object, const char* name, RValue* descriptor,
                                        bool throwFlag) {
    if (!object || !descriptor) return throwFlag ? 2 : 0;
    RValue* slot = OwnSlot(object, name);
    // A slot holding Undefined counts as absent just like an Unset one, so an object that is not
    // extensible refuses to redefine it.
    bool absent = !slot || slot->Kind() == RValueKind::Unset || slot->Kind() == RValueKind::Undefined;
    if (absent && !object->IsExtensible()) return throwFlag ? 2 : 0;
    // An Unset descriptor defines nothing and is accepted without making a slot. The test comes
    // after the extensible check, so a refusal takes precedence.
    if (descriptor->Kind() == RValueKind::Unset) return 1;
    // The slot is allocated only once the checks have passed, so a refused definition adds no
    // empty slot to the object.
    if (!slot) {
        slot = object->FindOrAllocSlotByName(name);
        if (!slot) return throwFlag ? 2 : 0;
    }
    // The attributes are read before Assign and written back after it, so the slot ends up with
    // the descriptor's flags whatever Assign does to them.
    uint32_t flags = descriptor->flags;
    // Keeps the object rooted while Assign stores into it; the single push is matched by the pop
    // right after.
    if (GC_IsEnabled()) GC_PushRoot(object);
    slot->Assign(descriptor);
    if (GC_IsEnabled()) GC_PopRoots(1);
    slot->flags = flags;
    return 1;
}

void Default_JS_Object_Delete(KXObjectBase* object, RValue* result, const char* name, bool /*strict*/) {
    RValue* slot = OwnSlot(object, name);
    // Deleting a name that is not there succeeds, including one whose slot was already emptied by
    // an earlier delete.
    if (!slot || slot->Kind() == RValueKind::Unset) {
        SetBool(result, true);
        return;
    }
    // A property without the configurable flag keeps its value and the caller gets false; the
    // strict argument makes no difference in this body.
    if (!(slot->flags & kRValueFlagConfigurable)) {
        SetBool(result, false);
        return;
    }
    // The slot stays in the map and is only marked Unset. Lookups treat that as absent, so a
    // prototype's property of the same name becomes visible again.
    slot->Free();
    RValue_InitUnset(slot);
    SetBool(result, true);
}

int Default_JS_GetProperty(KXObjectBase* object, RValue* result, const char* name) {
    RValue_InitUnset(result);
    int guard = 0;
    // The guard bounds the walk at 100000 objects, so a prototype chain that loops back on itself
    // ends with result still Unset instead of hanging.
    for (KXObjectBase* o = object; o && guard < 100000; o = o->prototype, ++guard) {
        RValue* slot = OwnSlot(o, name);
        // An Unset own slot lets the search go on to the prototype, while an Undefined one is a
        // real value and stops it.
        if (slot && slot->Kind() != RValueKind::Unset) {
            *result = *slot;
            break;
        }
    }
    return static_cast<int>(result->Kind());
}

int Default_JS_CallFunction(KXObjectBase* self, KXObjectBase* other, RValue* result,
                            KXObjectBase* functionObject, int argc, RValue* args) {
    if (!functionObject || functionObject->objectKind != kObjectKindScriptRef) return 0;
    auto* function = static_cast<CScriptRef*>(functionObject);
    // Done before the calls below, so the callee and the BarrierOwnerScope both see the bound
    // self.
    if (function->boundSelf.Kind() == RValueKind::Object && function->boundSelf.obj)
        self = function->boundSelf.obj;
    // A negative count or a missing block becomes a call without arguments, so the count never
    // promises values that args does not have.
    if (argc < 0 || !args) argc = 0;
    // The bodies are tried in a fixed order: a script wins over a native callback, and that over a
    // compiled entry.
    if (function->script) {
        // Script bodies are bytecode: the bytecode machine runs them.
        CCode* code = function->script->GetCode();
        if (code) VM_ExecuteCode(code, self, other, result, nullptr, argc, args, 0, nullptr);
    } else if (function->nativeCallback) {
        BarrierOwnerScope owner(self);
        function->nativeCallback(result, self, other, argc, args);
    } else if (function->compiledEntry) {
        // A compiled entry takes an array of pointers, not the block itself. The array belongs to
        // this local, so it must live until the entry returns.
        ArgumentPointers pointers;
        // When the array cannot be built, the error is reported, the function does not run and
        // result keeps what it held.
        if (!pointers.Build(argc, args)) {
            Error_Report("Out of memory passing %d arguments", argc);
            return 0;
        }
        BarrierOwnerScope owner(self);
        function->compiledEntry(self, other, result, pointers.Count(), pointers.Pointers());
    }
    return 0;
}

int Default_JS_CallMethod(KXObjectBase* self, RValue* result, RValue* method, int argc, RValue* args) {
    if (!method || method->Kind() != RValueKind::Object || !method->obj ||
        method->obj->objectKind != kObjectKindScriptRef)
        return 1;
    // Goes through the entry point and not the default body, so an installed callFunction is used
    // here too.
    return JS_CallFunction(self, self, result, method->obj, argc, args);
}

// Accessor functions run as JS_CallFunction runs any function object, with
// self as both self and other.
void Default_JS_CallGetter(KXObjectBase* self, RValue* result, RValue* accessor) {
    if (!result || !IsAccessorPair(accessor)) return;
    // The old value is released and replaced by Undefined before the call, so a pair without a
    // getter yields Undefined. When accessor is no pair, the function has already returned and
    // result is untouched.
    result->Free();
    RValue_MakeUndefined(result);
    CScriptRef* getter = AccessorFunction(accessor, 0);
    if (getter) JS_CallFunction(self, self, result, getter, 0, nullptr);
}

void Default_JS_CallSetter(KXObjectBase* self, RValue* value, RValue* accessor) {
    if (!value || !IsAccessorPair(accessor)) return;
    CScriptRef* setter = AccessorFunction(accessor, 1);
    // Writing to a property that has only a getter is silently ignored.
    if (!setter) return;
    // The setter's result is discarded, also when the setter throws.
    HeldValue discarded;
    // The caller's value serves directly as an argument block of one, so the setter works on that
    // value and not on a copy.
    JS_CallFunction(self, self, &discarded.value, setter, 1, value);
}

bool Default_JS_IsCallable(const RValue* value) {
    if (!value) return false;
    switch (value->Kind()) {
    case RValueKind::Real:
    case RValueKind::String:
    case RValueKind::Undefined:
    case RValueKind::Int32:
    case RValueKind::Int64:
    case RValueKind::Null:
    case RValueKind::Bool:
    case RValueKind::Unset:
        return false;
    case RValueKind::Object:
        // An Object value with a null pointer is not callable, and neither is an object of another
        // kind.
        return value->obj && value->obj->objectKind == kObjectKindScriptRef;
    default:
        Error_Report("unhandled type for JS_IsCallable %d", static_cast<int>(value->Kind()));
        return false;
    }
}

CScriptRef* Default_JS_NewBuiltinFunction(NativeCallback callback, int argCount, bool canConstruct) {
    auto* function = new CScriptRef(0, RValueKind::Unset);
    function->flags |= kObjectFlagExtensible;
    function->className = "Function";
    SetDefaultHooks(function);
    function->nativeCallback = callback;
    // A null construct hook is how a function made without canConstruct differs from one that can
    // make objects.
    function->construct = canConstruct ? JS_DefaultConstruct : nullptr;
    // With attributes 0 the property lacks the configurable flag, so the default delete answers
    // false for "length" and keeps it.
    function->AddReal("length", static_cast<double>(argCount), 0);
    return function;
}

void Default_JS_DefaultConstruct(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue*) {
    if (!result) return;
    KXObjectBase* object = KXObjectBase_Alloc(0, RValueKind::Unset, kObjectKindStruct, false);
    object->className = "Object";
    object->flags |= kObjectFlagExtensible;
    SetDefaultHooks(object);
    // The old value is released only after the new object is fully set up, and before the fields
    // that identify it are overwritten. Unlike in the lookups above, result must therefore hold a
    // valid value on entry.
    result->Free();
    result->kind = static_cast<uint32_t>(RValueKind::Object);
    result->flags = 0;
    result->obj = object;
}
