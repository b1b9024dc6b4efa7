#pragma once
// The object library's entry points that the runtime core calls: the default
// property hooks, property lookup along the prototype chain, calls of
// function objects and the making of native function objects. The library
// itself is built later; until then ObjectLibrary_StandIn.cpp gives these
// minimal working bodies.

#include "core/ScriptRef.h"

// Makes an object that holds an object value an ordinary object: extensible,
// class "Object", the three default hooks.
void JS_InitObjectPrototype(RValue* value);

// The default hooks (signatures of KXObjectBase's hook types).
void JS_Object_GetOwnProperty(KXObjectBase* object, RValue* result, const char* name);
int JS_Object_DefineOwnProperty(KXObjectBase* object, const char* name, RValue* descriptor, bool throwFlag);
void JS_Object_Delete(KXObjectBase* object, RValue* result, const char* name, bool strict);

// Chain lookup without getter calls; the result is a raw copy (no reference
// taken), unset when nothing has the name. Returns the result's kind.
int JS_GetProperty(KXObjectBase* object, RValue* result, const char* name);

// Calls method as a method of self: 1 when the value is not an object value
// holding a function object (nothing called), else 0 done, 2 unwinding.
int JS_CallMethod(KXObjectBase* self, RValue* result, RValue* method, int argc, RValue* args);

// False for real, string, undefined, int32, int64, null, bool and unset;
// an object value is callable when it holds a function object; other kinds
// report "unhandled type for JS_IsCallable %d" and give false.
bool JS_IsCallable(const RValue* value);

// A native function object: class "Function", default hooks, the callback,
// "length" = argument count (attributes 0); with canConstruct its construct
// hook is JS_DefaultConstruct.
CScriptRef* JS_NewBuiltinFunction(NativeCallback callback, int argCount, bool canConstruct);

// Construct hook: makes the result a new plain object (class "Object",
// extensible, default hooks).
void JS_DefaultConstruct(RValue* result, KXObjectBase* function, KXObjectBase* other, int argc, RValue* args);

// The handler set by exception_unhandled_handler (undefined when none); the
// uncaught-exception report calls it when it is callable.
extern RValue JS_UnhandledExceptionHandler;
