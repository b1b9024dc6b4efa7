/*
 * Declares one free function per object operation, with signatures that match the Default_ set
 * parameter for parameter, so either set fits the same function pointer types. Objects are passed
 * as KXObjectBase pointers, property names as C strings, and script results through a caller's
 * RValue.
 */
#pragma once
// The minimal bodies behind the object library's entry points until the
// library installs its own (ObjectLibrary_StandIn.cpp,
// ObjectConversions_StandIn.cpp); the dispatch table starts with them.

#include "core/object/ScriptRef.h"

void StandIn_JS_InitObjectPrototype(RValue* value);
void StandIn_JS_Object_GetOwnProperty(KXObjectBase* object, RValue* result, const char* name);
int StandIn_JS_Object_DefineOwnProperty(KXObjectBase* object, const char* name, RValue* descriptor,
                                        bool throwFlag);
void StandIn_JS_Object_Delete(KXObjectBase* object, RValue* result, const char* name, bool strict);
int StandIn_JS_GetProperty(KXObjectBase* object, RValue* result, const char* name);
// Takes the callee as an object and both self and other, whereas the method call below takes the
// callee as an RValue and only self.
int StandIn_JS_CallFunction(KXObjectBase* self, KXObjectBase* other, RValue* result, KXObjectBase* function,
                            int argc, RValue* args);
int StandIn_JS_CallMethod(KXObjectBase* self, RValue* result, RValue* method, int argc, RValue* args);
void StandIn_JS_CallGetter(KXObjectBase* self, RValue* result, RValue* accessor);
void StandIn_JS_CallSetter(KXObjectBase* self, RValue* value, RValue* accessor);
bool StandIn_JS_IsCallable(const RValue* value);
CScriptRef* StandIn_JS_NewBuiltinFunction(NativeCallback callback, int argCount, bool canConstruct);
// The result comes first here, ahead of the function being constructed.
void StandIn_JS_DefaultConstruct(RValue* result, KXObjectBase* function, KXObjectBase* other, int argc,
                                 RValue* args);
int StandIn_F_JS_ToNumber(RValue* result, const RValue* value, bool prefer64);
int StandIn_F_JS_ToString(RValue* result, const RValue* value);
