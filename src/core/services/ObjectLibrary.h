#pragma once
// The object library's entry points that the runtime core calls: the default
// property hooks, property lookup along the prototype chain, calls of
// function objects and the making of native function objects. The library
// lives in an area above the core, so each entry point dispatches through a
// hook table: ObjectLibrary_Default.cpp fills it with minimal working bodies
// and the library installs its own at start-up (ObjectLibrary_SetHooks).

#include "core/object/ScriptRef.h"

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

// Calls the function object with self and other (its bound self, when it
// holds an object, replaces self) on a block of argc values: a native
// callback gets the block, a compiled entry pointers to its values, a script
// body runs as bytecode; a function with none of them does nothing.
// 0 done, 2 unwinding.
int JS_CallFunction(KXObjectBase* self, KXObjectBase* other, RValue* result, KXObjectBase* function, int argc,
                    RValue* args);

// Calls method as a method of self: 1 when the value is not an object value
// holding a function object (nothing called), else JS_CallFunction(self,
// self, ...).
int JS_CallMethod(KXObjectBase* self, RValue* result, RValue* method, int argc, RValue* args);

// Accessor properties: accessor is an object value holding an accessor pair
// (internal slot 0 the getter, slot 1 the setter, each a function object).
// The getter's result goes into result (undefined without a getter); the
// setter gets value as its one argument and its result is discarded. Other
// values call nothing.
void JS_CallGetter(KXObjectBase* self, RValue* result, RValue* accessor);
void JS_CallSetter(KXObjectBase* self, RValue* value, RValue* accessor);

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

// The dispatch table behind the entry points above.
struct ObjectLibraryHooks {
    void (*initObjectPrototype)(RValue* value);
    GetOwnPropertyHook getOwnProperty;
    DefineOwnPropertyHook defineOwnProperty;
    DeletePropertyHook deleteProperty;
    int (*getProperty)(KXObjectBase* object, RValue* result, const char* name);
    int (*callFunction)(KXObjectBase* self, KXObjectBase* other, RValue* result, KXObjectBase* function,
                        int argc, RValue* args);
    int (*callMethod)(KXObjectBase* self, RValue* result, RValue* method, int argc, RValue* args);
    void (*callGetter)(KXObjectBase* self, RValue* result, RValue* accessor);
    void (*callSetter)(KXObjectBase* self, RValue* value, RValue* accessor);
    bool (*isCallable)(const RValue* value);
    CScriptRef* (*newBuiltinFunction)(NativeCallback callback, int argCount, bool canConstruct);
    ConstructHook defaultConstruct;
};

// Installs a complete table (copied); null puts the minimal bodies back.
void ObjectLibrary_SetHooks(const ObjectLibraryHooks* hooks);
// The minimal bodies of ObjectLibrary_Default.cpp.
const ObjectLibraryHooks& ObjectLibrary_DefaultHooks();
