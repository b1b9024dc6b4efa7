// Calls of method values and function numbers from compiled code, function
// literals, static structs and the new values of the support built-ins.
#include "core/code/ArgumentBlock.h"
#include "core/code/BuiltinEntryCall.h"
#include "core/code/BuiltinRegistry.h"
#include "core/code/CCode.h"
#include "core/code/CallScopes.h"
#include "core/code/CodeTable.h"
#include "core/code/CompiledCalls.h"
#include "core/code/ScriptRegistry.h"
#include "core/error/RuntimeError.h"
#include "core/gc/GarbageCollector.h"
#include "core/object/ScriptRef.h"
#include "core/services/Instance.h"
#include "core/services/ObjectLibrary.h"
#include "core/value/ValueConversion.h"

namespace {

// Neither releases what the target held nor touches its flags; callers set the flags themselves.
void SetObject(RValue* target, KXObjectBase* object) {
    target->kind = static_cast<uint32_t>(RValueKind::Object);
    target->obj = object;
}

// A function object's body called on the arguments copied into one block
// (the object library's calling form); the copies are released afterwards.
RValue* CallThroughObjectLibrary(KXObjectBase* self, KXObjectBase* other, RValue* result,
                                 KXObjectBase* function, int argc, RValue** args) {
    // The function works on copies, so changes it makes to its arguments do not reach the caller's
    // values.
    CopiedArguments block;
    if (!block.Build(argc, args)) {
        Error_Report("Out of memory passing %d arguments", argc);
        return result;
    }
    FreshResult fresh;
    JS_CallFunction(self, other, &fresh.value, function, block.Count(), block.Values());
    fresh.MoveTo(result);
    return result;
}

// Script number id as an unbound method value.
RValue* CallScriptAsMethod(KXObjectBase* self, KXObjectBase* other, RValue* result, CScript* script, int argc,
                           RValue** args) {
    // With a compiled body and no bytecode the function is called directly on the caller's
    // argument pointers, and no method object is made.
    if (!script->code && script->compiledEntry && script->compiledEntry->function) {
        FreshResult fresh;
        script->compiledEntry->function(self, other, &fresh.value, argc, args);
        fresh.MoveTo(result);
        return result;
    }
    // A bytecode body (or none at all) runs through a method value of the
    // script, as the object library calls every script function.
    RValue method;
    RValue_SetNewScriptRef(&method);
    // Testing the pointer is enough, because RValue_SetNewScriptRef gives kind Object even when it
    // could not make the object.
    if (!method.obj) {
        Error_Report("Out of memory calling %s", script->name ? script->name : "<undefined>");
        return result;
    }
    auto* function = static_cast<CScriptRef*>(method.obj);
    function->script = script;
    function->name = script->name;
    function->staticStruct = script->staticStruct;
    // The temporary method value is not released afterwards: objects are not counted, and the
    // collector reclaims it.
    return CallThroughObjectLibrary(self, other, result, function, argc, args);
}

} // namespace

// Accepts a function number or a function object as the method. A number is resolved to a built-in
// or a script; an object runs its compiled entry directly or goes through the object library. The
// error branches report and hand result back unwritten.
RValue* Method_Call(KXObjectBase* self, KXObjectBase* other, RValue* result, int argc, RValue* method,
                    RValue** args) {
    // A negative count or a missing argument array becomes a call without arguments, so the
    // branches below need not test for either.
    if (argc < 0 || !args) argc = 0;
    if (method && RValueKind_IsNumber(method->Kind())) {
        // Numbers from 0 up to the built-in count are built-ins, and those from the script base
        // upwards are scripts. Negative numbers, numbers between the two ranges, empty built-in
        // entries and script holes all fall through to the error report.
        const int i = RValue_ToInt32(method);
        if (i >= 0 && i < Builtin_Count()) {
            // A built-in number as a method value: the built-in gets the
            // caller's self and other and a copied block.
            BuiltinFunction* entry = Builtin_Get(i);
            if (entry && entry->function)
                return Builtin_CallEntry<CopiedArguments>(entry, self, other, result, argc, args);
        } else if (i >= kFunctionNumberScriptBase) {
            if (CScript* script = Script_Get(i - kFunctionNumberScriptBase))
                return CallScriptAsMethod(self, other, result, script, argc, args);
        }
        Error_Report("attempting to call invalid function with script index %d", i);
        return result;
    }
    if (!method || method->Kind() != RValueKind::Object || !method->obj ||
        method->obj->objectKind != kObjectKindScriptRef) {
        Error_Report("argument is not a method, unable to call");
        return result;
    }
    auto* function = static_cast<CScriptRef*>(method->obj);
    if (function->compiledEntry) {
        // A bound self replaces the caller's self; other is passed on unchanged. Binding is
        // resolved here only for compiled entries, as the object library gets the caller's self
        // together with the function object.
        KXObjectBase* target = self;
        if (function->boundSelf.Kind() == RValueKind::Object && function->boundSelf.obj)
            target = function->boundSelf.obj;
        FreshResult fresh;
        function->compiledEntry(target, other, &fresh.value, argc, args);
        fresh.MoveTo(result);
        return result;
    }
    return CallThroughObjectLibrary(self, other, result, function, argc, args);
}

// Overwrites the target without releasing its old value, so the target must hold nothing that
// needs freeing. A function that belongs to no script still gives a callable method, only without
// a static struct or the constructible flag.
void Method_Create(RValue* target, CompiledFunction fn, KXObjectBase* bound) {
    if (!target) return;
    RValue_SetNewScriptRef(target);
    auto* method = static_cast<CScriptRef*>(target->obj);
    if (!method) {
        Error_Report("Out of memory creating a method");
        return;
    }
    if (bound) {
        method->boundSelf.flags = 0;
        SetObject(&method->boundSelf, bound);
        // The method now refers to another collected object, and a generational collector must be
        // told of such a store or it may reclaim the object too early.
        GC_WriteBarrier(method, bound);
    }
    method->compiledEntry = fn;
    CScript* script = fn ? Script_FindByCompiledFunction(fn) : nullptr;
    if (!script) return;
    if (script->IsConstructor()) method->flags |= kScriptRefFlagConstructible;
    // The static struct is made once and kept on the script, so every method made from the same
    // script shares one set of static variables.
    if (!script->staticStruct) {
        script->staticStruct = Method_CreateStatic();
        if (script->staticStruct) script->staticStruct->className = script->name;
    }
    method->staticStruct = script->staticStruct;
    if (method->staticStruct) GC_WriteBarrier(method, method->staticStruct);
}

// A script's static struct is created on the first request. Where the registry has no script at
// the index, the code object with that index is asked instead.
KXObjectBase* Script_GetStatic(int id) {
    if (id < kFunctionNumberScriptBase) return nullptr;
    const int index = id - kFunctionNumberScriptBase;
    if (CScript* script = Script_Get(index)) {
        if (!script->staticStruct) script->staticStruct = Method_CreateStatic();
        return script->staticStruct;
    }
    CCode* code = CCode::FindByIndex(index);
    return code ? code->GetStatic() : nullptr;
}

void RValue_SetNewStruct(RValue* target) {
    if (!target) return;
    // The object gets one slot for each instance variable of the game. When allocation fails, the
    // target has kind Object with a null pointer, so callers must test the pointer.
    KXObjectBase* object =
        KXObjectBase_Alloc(Instance_VariableCount(), RValueKind::Unset, kObjectKindStruct, false);
    target->flags = 0;
    SetObject(target, object);
}

void RValue_SetNewScriptRef(RValue* target) {
    if (!target) return;
    KXObjectBase* object =
        KXObjectBase_Alloc(Instance_VariableCount(), RValueKind::Unset, kObjectKindScriptRef, false);
    target->flags = 0;
    // The kind is checked because callers cast the pointer to CScriptRef without looking again.
    SetObject(target, object && object->objectKind == kObjectKindScriptRef ? object : nullptr);
}
