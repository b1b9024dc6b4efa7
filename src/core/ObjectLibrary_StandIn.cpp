// Stand-in for the object library until it lands: plain own-map lookups along
// the prototype chain, calls of native and compiled function bodies, and
// native function objects without Function.prototype.
#include "core/ObjectLibrary.h"

#include "core/GarbageCollector.h"
#include "core/MemoryManager.h"
#include "core/RuntimeError.h"
#include "core/VariableRegistry.h"

namespace {

void SetDefaultHooks(KXObjectBase* object) {
    object->getOwnProperty = JS_Object_GetOwnProperty;
    object->deleteProperty = JS_Object_Delete;
    object->defineOwnProperty = JS_Object_DefineOwnProperty;
}

// The own slot of a name, none when the name has no id or the object lacks it.
RValue* OwnSlot(KXObjectBase* object, const char* name) {
    if (!object || !object->variables) return nullptr;
    int id = Code_Variable_Lookup(object, name);
    if (id < 0) return nullptr;
    // The slot may hold an unset value, because JS_Object_Delete empties a slot and leaves it in
    // place. Callers have to check for that as well as for null.
    return object->FindSlot(id);
}

void SetBool(RValue* result, bool value) {
    result->kind = static_cast<uint32_t>(RValueKind::Bool);
    result->flags = 0;
    result->real = value ? 1.0 : 0.0;
}

} // namespace

RValue JS_UnhandledExceptionHandler = {{0.0}, 0, static_cast<uint32_t>(RValueKind::Undefined)};

// Other kinds and null objects are left alone. The extensible flag matters: without it
// JS_Object_DefineOwnProperty refuses new names.
void JS_InitObjectPrototype(RValue* value) {
    if (!value || value->Kind() != RValueKind::Object || !value->obj) return;
    KXObjectBase* object = value->obj;
    object->flags |= kObjectFlagExtensible;
    object->className = "Object";
    SetDefaultHooks(object);
}

// The result is a plain copy that takes no reference, and it is unset when the object itself lacks
// the name; prototypes aren't searched.
void JS_Object_GetOwnProperty(KXObjectBase* object, RValue* result, const char* name) {
    RValue_InitUnset(result);
    RValue* slot = OwnSlot(object, name);
    if (slot) *result = *slot;
}

// Gives 1 when done; a refusal gives 2 with throwFlag and 0 without it.
int JS_Object_DefineOwnProperty(KXObjectBase* object, const char* name, RValue* descriptor, bool throwFlag) {
    if (!object || !descriptor) return throwFlag ? 2 : 0;
    RValue* slot = OwnSlot(object, name);
    // An undefined value counts as absent too, so an object that isn't extensible refuses to have
    // it replaced, even though the slot exists.
    bool absent = !slot || slot->Kind() == RValueKind::Unset || slot->Kind() == RValueKind::Undefined;
    if (absent && !object->IsExtensible()) return throwFlag ? 2 : 0;
    // An unset descriptor writes nothing; it only asks whether the definition would be allowed.
    if (descriptor->Kind() == RValueKind::Unset) return 1;
    if (!slot) {
        slot = object->FindOrAllocSlotByName(name);
        if (!slot) return throwFlag ? 2 : 0;
    }
    uint32_t flags = descriptor->flags;
    // Names this object as the container being written to while Assign copies the value. The pop
    // has to match the push, or later copies would be credited to the wrong container.
    if (GC_IsEnabled()) GC_PushRoot(object);
    slot->Assign(descriptor);
    if (GC_IsEnabled()) GC_PopRoots(1);
    // Set after Assign from the saved copy, so the property ends up with the descriptor's
    // attributes whatever Assign did to them.
    slot->flags = flags;
    return 1;
}

// Deleting a missing name counts as success. A property that isn't configurable keeps its value
// and gives false.
void JS_Object_Delete(KXObjectBase* object, RValue* result, const char* name, bool /*strict*/) {
    RValue* slot = OwnSlot(object, name);
    if (!slot || slot->Kind() == RValueKind::Unset) {
        SetBool(result, true);
        return;
    }
    if (!(slot->flags & kRValueFlagConfigurable)) {
        SetBool(result, false);
        return;
    }
    // Has to come before the slot is marked unset, or the reference held by the old value would be
    // lost.
    slot->Free();
    RValue_InitUnset(slot);
    SetBool(result, true);
}

int JS_GetProperty(KXObjectBase* object, RValue* result, const char* name) {
    RValue_InitUnset(result);
    int guard = 0;
    // The step limit ends the search on a prototype chain that loops back on itself.
    for (KXObjectBase* o = object; o && guard < 100000; o = o->prototype, ++guard) {
        RValue* slot = OwnSlot(o, name);
        // A deleted, unset slot doesn't hide a prototype's property of the same name, but one
        // holding undefined does.
        if (slot && slot->Kind() != RValueKind::Unset) {
            *result = *slot;
            break;
        }
    }
    return static_cast<int>(result->Kind());
}

int JS_CallMethod(KXObjectBase* self, RValue* result, RValue* method, int argc, RValue* args) {
    if (!method || method->Kind() != RValueKind::Object || !method->obj ||
        method->obj->objectKind != kObjectKindScriptRef)
        return 1;
    auto* function = static_cast<CScriptRef*>(method->obj);
    // A function bound to an object runs with that object as self, whatever self the caller
    // passed.
    if (function->boundSelf.Kind() == RValueKind::Object && function->boundSelf.obj)
        self = function->boundSelf.obj;
    // Null arguments are treated as none, so neither kind of body is given a count without values
    // behind it.
    if (argc < 0 || !args) argc = 0;
    if (function->nativeCallback) {
        // A native callback wins over a compiled body, and self is passed as other as well. With
        // neither set, the call gives 0 and leaves the result untouched.
        function->nativeCallback(result, self, self, argc, args);
    } else if (function->compiledEntry) {
        // Compiled bodies take an array of pointers to the arguments, so one is built for the
        // length of the call. It points at the caller's values, and changes the body makes through
        // it reach them.
        RValue** pointers = nullptr;
        if (argc > 0) {
            pointers = static_cast<RValue**>(
                MemoryManager::Alloc(sizeof(RValue*) * size_t(argc), __FILE__, __LINE__, false));
            if (!pointers) return 0;
            for (int i = 0; i < argc; ++i)
                pointers[i] = &args[i];
        }
        try {
            function->compiledEntry(self, self, result, argc, pointers);
        } catch (...) {
            // An exception thrown by the body leaves through here; without this the pointer array
            // would leak.
            MemoryManager::Free(pointers);
            throw;
        }
        MemoryManager::Free(pointers);
    }
    return 0;
}

bool JS_IsCallable(const RValue* value) {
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
        // The same test as in JS_CallMethod, so a value accepted here isn't turned away there with
        // 1.
        return value->obj && value->obj->objectKind == kObjectKindScriptRef;
    default:
        Error_Report("unhandled type for JS_IsCallable %d", static_cast<int>(value->Kind()));
        return false;
    }
}

CScriptRef* JS_NewBuiltinFunction(NativeCallback callback, int argCount, bool canConstruct) {
    auto* function = new CScriptRef(0, RValueKind::Unset);
    function->flags |= kObjectFlagExtensible;
    function->className = "Function";
    SetDefaultHooks(function);
    function->nativeCallback = callback;
    function->construct = canConstruct ? JS_DefaultConstruct : nullptr;
    // With attributes 0 the length isn't configurable, so JS_Object_Delete refuses to remove it.
    function->AddReal("length", static_cast<double>(argCount), 0);
    return function;
}

void JS_DefaultConstruct(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue*) {
    if (!result) return;
    KXObjectBase* object = KXObjectBase_Alloc(0, RValueKind::Unset, kObjectKindStruct, false);
    object->className = "Object";
    object->flags |= kObjectFlagExtensible;
    SetDefaultHooks(object);
    // Releases what the result held before it is overwritten, so the caller has to pass an
    // initialised value.
    result->Free();
    result->kind = static_cast<uint32_t>(RValueKind::Object);
    result->flags = 0;
    result->obj = object;
}
