/*
 * Declares free functions for property access, calls, construction and conversion of script
 * values. A caller supplies the RValue that receives a script value, which leaves an int or bool
 * return free for a separate answer. Arguments travel as a count and a pointer to the first
 * RValue.
 */
#pragma once
// The core's default bodies behind the object library's entry points
// (ObjectLibrary_Default.cpp, ObjectConversions_Default.cpp): the dispatch
// table starts with them until the library installs its own.

#include "core/object/ScriptRef.h"

void Default_JS_InitObjectPrototype(RValue* value);
void Default_JS_Object_GetOwnProperty(KXObjectBase* object, RValue* result, const char* name);
int Default_JS_Object_DefineOwnProperty(KXObjectBase* object, const char* name, RValue* descriptor,
                                        bool throwFlag);
void Default_JS_Object_Delete(KXObjectBase* object, RValue* result, const char* name, bool strict);
int Default_JS_GetProperty(KXObjectBase* object, RValue* result, const char* name);
int Default_JS_CallFunction(KXObjectBase* self, KXObjectBase* other, RValue* result, KXObjectBase* function,
                            int argc, RValue* args);
int Default_JS_CallMethod(KXObjectBase* self, RValue* result, RValue* method, int argc, RValue* args);
void Default_JS_CallGetter(KXObjectBase* self, RValue* result, RValue* accessor);
// The second parameter runs opposite to the getter's: here it carries the value to store, not a
// place for a result.
void Default_JS_CallSetter(KXObjectBase* self, RValue* value, RValue* accessor);
bool Default_JS_IsCallable(const RValue* value);
CScriptRef* Default_JS_NewBuiltinFunction(NativeCallback callback, int argCount, bool canConstruct);
void Default_JS_DefaultConstruct(RValue* result, KXObjectBase* function, KXObjectBase* other, int argc,
                                 RValue* args);
// The source is const, so the converted value goes only into result.
int Default_F_JS_ToNumber(RValue* result, const RValue* value, bool prefer64);
int Default_F_JS_ToString(RValue* result, const RValue* value);
