#pragma once
// Array objects of the object library: element access through the element
// store in slot 1, and "length".

#include "core/object/ScriptRef.h"

void JS_Array_GetOwnProperty(KXObjectBase* object, RValue* result, const char* name);
int JS_Array_DefineOwnProperty(KXObjectBase* object, const char* name, RValue* value, bool throwFlag);
void JS_Array_PutByName(KXObjectBase* object, RValue* value, const char* name);
void JS_Array_GetLength(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
void JS_Array_SetLength(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
// An index name: decimal digits only (the empty name is index 0) with a value
// below 2^32.
bool JS_ArrayIndexName(const char* name, uint32_t* index);
// Most elements an element store holds; longer arrays are refused.
constexpr uint32_t kArrayMaxElements = 0x7FFFFFF;
