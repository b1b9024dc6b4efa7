// Calls of function objects whatever their body (bytecode script, compiled
// script, native callback, compiled entry), accessor getters and setters,
// the construct hook of script functions and the "Arguments" object.
#include "script/object/NameCache.h"
#include "script/object/ObjectModel.h"

#include "core/code/ArgumentBlock.h"
#include "core/code/BuiltinRegistry.h"
#include "core/code/CCode.h"
#include "core/code/Locals.h"
#include "core/code/ScriptRegistry.h"
#include "core/code/VariableRegistry.h"
#include "core/error/RuntimeError.h"
#include "core/gc/BarrierOwnerScope.h"
#include "core/gc/GarbageCollector.h"
#include "core/memory/MemoryManager.h"
#include "core/services/VMServices.h"
#include "core/value/HeldValue.h"
#include "script/object/Exceptions.h"
#include "script/object/FunctionObject.h"
#include "script/object/StandardObjects.h"

#include <cmath>
#include <new>

namespace {

// Slots of a locals object the bytecode machine asks for; the machine keeps
// its locals by id, so a new locals object starts without a fixed block.
constexpr int kLocalsSlotCount = 0;
// A script's "length" pads its arguments up to this many; a larger length
// (a script may set it) is not used to size a block.
constexpr double kMaxPadding = 65536;

// Runs a compiled body on a block of values (pointers to them, as compiled
// code takes its arguments).
void RunCompiled(CompiledFunction entry, KXObjectBase* self, KXObjectBase* other, RValue* result, int argc,
                 RValue* args) {
    ArgumentPointers pointers;
    if (!pointers.Build(argc, args)) {
        Error_Report("Out of memory passing %d arguments", argc);
        return;
    }
    BarrierOwnerScope owner(self);
    entry(self, other, result, pointers.Count(), pointers.Pointers());
}

// The compiled function of a script, none for bytecode.
CompiledFunction CompiledBody(const CScript* script) {
    // When the script has a code object, that object alone decides, and the script's own compiled
    // entry is not looked at. The script's entry serves only scripts without code.
    CCode* code = script->GetCode();
    if (code) return code->HasCompiledFunction() ? code->compiledEntry->function : nullptr;
    return script->compiledEntry ? script->compiledEntry->function : nullptr;
}

// A locals object for a bytecode call, linked to the function's outer scope.
KXObjectBase* NewLocals(const CScriptRef* function) {
    KXObjectBase* locals = VM_CreateLocals(kLocalsSlotCount);
    // Without an object as outer scope the locals stay unlinked, and a null from VM_CreateLocals
    // is handed on to the caller.
    if (locals && function->outerScope.Kind() == RValueKind::Object && function->outerScope.obj)
        locals->secondLink = function->outerScope.obj;
    return locals;
}

// The "length" of a function as a real; its id is looked up once.
bool FunctionLength(KXObjectBase* function, double* length) {
    const int lengthId = NameCache_Lookup("length");
    const RValue* slot = lengthId < 0 ? nullptr : function->GetSlot(lengthId);
    // The slot is read directly, so no getter runs, and only a Real counts: a length of another
    // numeric kind gives no padding.
    if (!slot || slot->Kind() != RValueKind::Real) return false;
    *length = slot->real;
    return true;
}

// Script body: arguments padded to the function's "length", then the
// compiled body, or the bytecode with a locals object and, when the code
// reads it, the arguments object.
void RunScript(CScriptRef* function, KXObjectBase* self, KXObjectBase* other, RValue* result, int argc,
               RValue* args) {
    RValue* padded = nullptr;
    // With a "length" of 3 and one argument the block has three values: the argument, then two
    // undefined ones. With enough arguments nothing is allocated and the caller's block is used.
    if (const int count = ObjectModel_PaddedArgumentCount(function, argc); count > argc) {
        padded = static_cast<RValue*>(
            MemoryManager::Alloc(sizeof(RValue) * size_t(count), __FILE__, __LINE__, false));
        // When the allocation fails the call still goes ahead, with the arguments as they were
        // passed.
        if (padded) {
            for (int i = 0; i < count; ++i)
                if (i < argc)
                    padded[i] = args[i];
                else
                    RValue_MakeUndefined(&padded[i]);
            args = padded;
            argc = count;
        }
    }
    // A destructor, because the body can leave by a C++ exception when a script error is raised.
    // It frees only the block and does not release the values in it one by one; without padding
    // the pointer is null.
    struct Cleanup {
        RValue* block;
        ~Cleanup() { MemoryManager::Free(block); }
    } cleanup{padded};
    if (CompiledFunction body = CompiledBody(function->script)) {
        RunCompiled(body, self, other, result, argc, args);
        return;
    }
    CCode* code = function->script->GetCode();
    // A script with neither a compiled body nor code does nothing and leaves result as it was.
    if (!code) return;
    KXObjectBase* locals = NewLocals(function);
    BarrierOwnerScope localsRoot(locals);
    HeldValue arguments;
    const bool usesArguments = (code->flags & kCodeFlagUsesArguments) != 0;
    if (usesArguments) JS_CreateArgumentsObject(&arguments.value, function, argc, args, false);
    KXObjectBase* argumentsObject =
        arguments.value.Kind() == RValueKind::Object ? arguments.value.obj : nullptr;
    {
        BarrierOwnerScope owner(self);
        VM_ExecuteCode(code, self, other, result, locals, argc, args, 0, argumentsObject);
    }
    // Locals are left alone if the code keeps them or has worked with an arguments object, as
    // something may still refer to them after the call.
    if (!(code->flags & (kCodeFlagKeepsLocals | kCodeFlagUsesArguments))) VM_DisposeLocals(locals);
}

// Getter and setter bodies: self is both self and other; no padding.
void RunAccessor(CScriptRef* function, KXObjectBase* self, RValue* result, int argc, RValue* args) {
    // The bodies are tried in a fixed order: script, native callback, then a routine stored as a
    // pointer property. The first one present is the only one run.
    if (function->script) {
        CScript* script = function->script;
        if (CompiledFunction body = CompiledBody(script)) {
            RunCompiled(body, self, self, result, argc, args);
            return;
        }
        CCode* code = script->GetCode();
        if (!code) return;
        KXObjectBase* locals = NewLocals(function);
        BarrierOwnerScope localsRoot(locals);
        HeldValue arguments;
        if (code->flags & kCodeFlagUsesArguments)
            JS_CreateArgumentsObject(&arguments.value, function, argc, args, false);
        {
            BarrierOwnerScope owner(self);
            VM_ExecuteCode(code, self, self, result, locals, argc, args, 0,
                           arguments.value.Kind() == RValueKind::Object ? arguments.value.obj : nullptr);
        }
        if (!(code->flags & kCodeFlagKeepsLocals)) VM_DisposeLocals(locals);
        return;
    }
    if (function->nativeCallback) {
        BarrierOwnerScope owner(self);
        function->nativeCallback(result, self, self, argc, args);
        return;
    }
    RValue routine;
    ObjectModel_GetProperty(function, &routine, "[[Call_Cpp_Builtin]]");
    if (routine.Kind() == RValueKind::Pointer && routine.ptr) {
        BarrierOwnerScope owner(self);
        // The argument count tells the two uses apart: a getter comes with 0, so the routine gets
        // result to work on; a setter comes with 1, so it gets the new value.
        RValue* value = argc > 0 ? args : result;
        reinterpret_cast<NativeAccessorRoutine>(routine.ptr)(self, nullptr, value, 0, nullptr);
    }
}

// Slot 0 of the pair is the getter and slot 1 the setter. An absent, undefined or uncallable half
// gives null, and the callers then run nothing.
CScriptRef* AccessorFunction(const RValue* accessor, int n) {
    if (!JS_IsAccessorPair(accessor)) return nullptr;
    const RValue* slot = accessor->obj->GetSlot(n);
    if (!slot || slot->Kind() == RValueKind::Unset || slot->Kind() == RValueKind::Undefined) return nullptr;
    if ((slot->Kind() != RValueKind::Accessor && slot->Kind() != RValueKind::Object) ||
        !JS_IsMethod(slot->obj))
        return nullptr;
    return static_cast<CScriptRef*>(slot->obj);
}

} // namespace

int ObjectModel_PaddedArgumentCount(KXObjectBase* function, int argc) {
    double length = 0;
    // A length of 3.7 with one argument gives 3, and a length of 2 with two arguments stays at 2.
    // NaN fails the comparison, and 70000 or infinity exceeds the limit, so these give argc back.
    if (FunctionLength(function, &length) && std::floor(length) > argc && length <= kMaxPadding)
        return static_cast<int>(std::floor(length));
    return argc;
}

// Tests the same five kinds of body that ObjectModel_CallBody can run; keep the two in step when a
// kind is added.
bool ObjectModel_HasBody(const CScriptRef* function) {
    return (function->flags & (kFunctionFlagBound | kFunctionFlagBuiltinIndex)) || function->script ||
           function->nativeCallback || function->compiledEntry;
}

int ObjectModel_CallBody(KXObjectBase* self, KXObjectBase* other, RValue* result, CScriptRef* function,
                         int argc, RValue* args) {
    // A negative count or a missing block becomes a call without arguments, so no body is told of
    // arguments that it can't read.
    if (argc < 0 || !args) argc = 0;
    // The two flags are tested before the body pointers, so a bound function or a built-in index
    // wins even if the object has a script or callback as well.
    if (function->flags & kFunctionFlagBound) {
        JS_CallBoundFunction(result, self, other, argc, args, function);
    } else if (function->flags & kFunctionFlagBuiltinIndex) {
        BuiltinFunction* entry = Builtin_Get(function->builtinIndex);
        if (entry && entry->function) {
            BarrierOwnerScope owner(self);
            entry->function(result, reinterpret_cast<CInstance*>(self), reinterpret_cast<CInstance*>(other),
                            argc, args);
        }
    } else if (function->script) {
        RunScript(function, self, other, result, argc, args);
    } else if (function->nativeCallback) {
        BarrierOwnerScope owner(self);
        function->nativeCallback(result, self, other, argc, args);
    } else if (function->compiledEntry) {
        RunCompiled(function->compiledEntry, self, other, result, argc, args);
    }
    // The handler search can have run inside the body. 2 tells the caller that an exception is
    // under way and that result is not to be used as a normal return value; 0 is a normal end.
    return JS_Unwinding ? 2 : 0;
}

int ObjectModel_CallFunction(KXObjectBase* self, KXObjectBase* other, RValue* result,
                             KXObjectBase* functionObject, int argc, RValue* args) {
    if (!JS_IsMethod(functionObject)) return JS_Unwinding ? 2 : 0;
    auto* function = static_cast<CScriptRef*>(functionObject);
    // A bound self replaces the caller's self, while other is passed on unchanged.
    if (function->boundSelf.Kind() == RValueKind::Object && function->boundSelf.obj)
        self = function->boundSelf.obj;
    return ObjectModel_CallBody(self, other, result, function, argc, args);
}

int ObjectModel_CallMethod(KXObjectBase* self, RValue* result, RValue* method, int argc, RValue* args) {
    // 1 means that nothing was called because the value is no method, distinct from the 0 and 2
    // that come from ObjectModel_CallFunction.
    if (!method || method->Kind() != RValueKind::Object || !JS_IsMethod(method->obj)) return 1;
    return ObjectModel_CallFunction(self, self, result, method->obj, argc, args);
}

void ObjectModel_CallGetter(KXObjectBase* self, RValue* result, RValue* accessor) {
    if (!result || !JS_IsAccessorPair(accessor)) return;
    const RValue* slot = accessor->obj->GetSlot(0);
    // A property with only a setter reads as undefined.
    if (!slot || slot->Kind() == RValueKind::Unset) {
        result->Free();
        RValue_MakeUndefined(result);
        return;
    }
    if (CScriptRef* getter = AccessorFunction(accessor, 0)) RunAccessor(getter, self, result, 0, nullptr);
}

void ObjectModel_CallSetter(KXObjectBase* self, RValue* value, RValue* accessor) {
    if (!value) return;
    CScriptRef* setter = AccessorFunction(accessor, 1);
    if (!setter) return;
    // What the setter returns is dropped, and the holder releases it. The value itself serves as
    // an argument block of length one.
    HeldValue discarded;
    RunAccessor(setter, self, &discarded.value, 1, value);
}

void JS_ScriptConstruct(RValue* result, KXObjectBase* functionObject, KXObjectBase* other, int argc,
                        RValue* args) {
    if (!result) return;
    result->Free();
    KXObjectBase* object = JS_NewPlainObject(result);
    if (!object) return;
    BarrierOwnerScope root(object);
    if (JS_IsMethod(functionObject)) {
        const RValue* slot0 = functionObject->GetSlot(0);
        // Slot 0 of the function is its prototype object. If it holds anything else, the new
        // object gets no prototype.
        object->prototype = slot0 && slot0->Kind() == RValueKind::Object ? slot0->obj : nullptr;
        if (object->prototype) GC_WriteBarrier(object, object->prototype);
        auto* function = static_cast<CScriptRef*>(functionObject);
        // Only a script body is run; for a function of another kind the result is the empty object
        // with its prototype.
        if (function->script) {
            // The body's return value is discarded, so the constructed object stays the result
            // even when the script returns another one.
            HeldValue ignored;
            ObjectModel_CallFunction(object, other, &ignored.value, function, argc, args);
        }
    }
}

void JS_CreateArgumentsObject(RValue* result, KXObjectBase* function, int argc, RValue* args, bool noCallee) {
    if (argc < 0 || !args) argc = 0;
    KXObjectBase* object = JS_NewPlainObject(result);
    if (!object) return;
    BarrierOwnerScope root(object);
    object->className = "Arguments";
    object->getOwnProperty = JS_Arguments_GetOwnProperty;
    // Counts the arguments passed in, not the size of the store, and is not enumerable.
    object->AddReal("length", static_cast<double>(argc), kRValueFlagConfigurable | kRValueFlagWritable);

    RValue length;
    int count = argc;
    // The store is enlarged to the function's "length": with one argument and a length of 3 it has
    // three slots, the last two undefined, while the object's own "length" stays 1. The upper
    // bound keeps the cast within the range of int.
    if (function &&
        ObjectModel_GetProperty(function, &length, "length") == static_cast<int>(RValueKind::Real) &&
        length.real > count && length.real < 1e6)
        count = static_cast<int>(length.real);
    KXObjectBase* store = KXObjectBase_Alloc(count, RValueKind::Undefined, kObjectKindStruct, true);
    for (int i = 0; i < count && store->fixedSlots; ++i)
        RValue_MakeUndefined(&store->fixedSlots[i]);
    // The values live in a separate object, which is kept in slot 1 without any flags. The slot is
    // written directly, so the collector has to be told of the new reference by hand.
    RValue* slot1 = object->GetOrAllocSlot(1);
    if (slot1) {
        slot1->kind = static_cast<uint32_t>(RValueKind::Object);
        slot1->flags = 0;
        slot1->obj = store;
        GC_WriteBarrier(object, store);
    }
    {
        // CopyFrom is not told which object its target slot belongs to; the scope names the store
        // as the owner while the values are copied.
        BarrierOwnerScope owner(store);
        // Since count is at least argc, each index lies inside the store; the slots beyond argc
        // keep their undefined.
        for (int i = argc - 1; i >= 0 && store->fixedSlots; --i) {
            store->fixedSlots[i].CopyFrom(&args[i]);
            store->fixedSlots[i].flags =
                kRValueFlagEnumerable | kRValueFlagConfigurable | kRValueFlagWritable;
        }
    }
    if (!noCallee && function) {
        RValue callee;
        callee.kind = static_cast<uint32_t>(RValueKind::Object);
        callee.flags = kRValueFlagConfigurable | kRValueFlagWritable;
        callee.obj = function;
        // Defined through the object's own hook instead of being added directly; the property can
        // be changed and deleted but is not enumerated.
        JS_FindDefineOwnHook(object)(object, "callee", &callee, false);
    }
}
