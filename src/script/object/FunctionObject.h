#pragma once
// Native function objects: the CScriptRef objects whose body is a native
// callback, the recipe by which the standard objects install their methods,
// accessor pairs around native routines, the element access of "Arguments"
// objects and the Function object with "toString", "apply", "call" and "bind".

#include "core/object/ScriptRef.h"

// Most arguments "apply" spreads into one call: more is refused with a
// RangeError instead of an allocation sized by script data.
constexpr int kApplyMaxArguments = 1 << 20;

// Object flag of functions made by "bind": calls go to the recorded target.
constexpr int kFunctionFlagBound = 0x100;

// Object flag of method values that call a built-in by its number, kept in
// CScriptRef::builtinIndex.
constexpr int kFunctionFlagBuiltinIndex = 0x200;

// Bound functions made by "bind" keep their target here.
constexpr const char kBoundTargetName[] = "[[BoundTarget]]";
constexpr const char kBoundArgsName[] = "[[BoundArgs]]";

// A native function object: prototype Function.prototype, class "Function",
// extensible, default hooks, has-instance hook, "length" = argCount
// (attributes 0); with canConstruct the construct hook JS_DefaultConstruct.
CScriptRef* FunctionObject_NewBuiltin(NativeCallback callback, int argCount, bool canConstruct);
// The construct hook of native constructors: a new plain object.
void FunctionObject_DefaultConstruct(RValue* result, KXObjectBase* function, KXObjectBase* other, int argc,
                                     RValue* args);

// Installs a native method on target under name with those attributes.
CScriptRef* JS_AddMethod(KXObjectBase* target, const char* name, NativeCallback callback, int argCount,
                         uint32_t attributes);
// The end of a constructor's builder: slot 0 = prototype (attributes
// slotAttributes), "constructor" on the prototype, the global property.
void JS_FinishConstructor(CScriptRef* constructor, KXObjectBase* prototype, const char* globalName,
                          uint32_t slotAttributes, uint32_t constructorAttributes);

// The routine form of "[[Call_Cpp_Builtin]]" functions: (self, other, value).
using NativeAccessorRoutine = CompiledFunction;
// A function object calling routine through "[[Call_Cpp_Builtin]]": no
// prototype, no class name, "length" argCount.
CScriptRef* JS_NewNativeAccessorFunction(NativeAccessorRoutine routine, int argCount);
// A pair of them: the getter of length 0, the setter of length 1 (each
// only when given).
KXObjectBase* JS_NewNativeAccessorPair(NativeAccessorRoutine getter, NativeAccessorRoutine setter);
KXObjectBase* JS_NewAccessorPair(NativeCallback getter, NativeCallback setter);
// A new empty accessor pair (object kind 2, two slots).
KXObjectBase* JS_NewAccessorPairObject();

// The instanceof test: 0 false, 1 true, 2 the function's slot 0 holds no object.
int JS_Function_HasInstance(KXObjectBase* function, RValue* value);

// Element access of "Arguments" objects.
void JS_Arguments_GetOwnProperty(KXObjectBase* object, RValue* result, const char* name);
void JS_Arguments_Put(KXObjectBase* object, RValue* value, const char* name);

// A call of a bound function: its target with the bound arguments first.
void JS_CallBoundFunction(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args,
                          CScriptRef* bound);

// The methods of Function.prototype.
void JS_Function_ToString(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
void JS_Function_Apply(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
void JS_Function_Call(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
void JS_Function_Bind(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
