#pragma once
// The generic property write of the object model and the routines it rests
// on: the can-put test, the define-own and get-own hook dispatch.

#include "core/object/ScriptRef.h"

// ES5 [[Put]]: false (or a TypeError with throwFlag) when the write is refused.
bool JS_Put(KXObjectBase* object, RValue* value, const char* name, bool throwFlag);
// ES5 [[CanPut]].
bool JS_CanPut(KXObjectBase* object, const char* name);
// The first define-own hook from object upward (else the default one),
// called with object as target: 1 done, 0 refused, 2 refused with throwFlag.
int JS_DefineOwnPropertyDispatch(KXObjectBase* object, const char* name, RValue* value, bool throwFlag);
// The first get-own hook from object upward, with object as target; unset
// when none. result receives a raw copy (no reference taken).
void JS_GetOwnPropertyDispatch(KXObjectBase* object, RValue* result, const char* name);
bool JS_IsUnsetValue(const RValue* value);
