#pragma once
// The standard objects of the object library as the object model and the
// support built-ins see them: the prototype records, the builders that
// JS_InitPrototypes runs in order, and the few operations of the standard
// objects that the model itself needs (SameValue, Array objects, the
// primitive wrappers of ToObject).

#include "core/object/ScriptRef.h"

// Prototype records, one global pointer each (none before their builder ran).
extern KXObjectBase* JS_FunctionPrototype;
extern KXObjectBase* JS_ObjectPrototype;
extern KXObjectBase* JS_ArrayPrototype;
extern KXObjectBase* JS_StringPrototype;
extern KXObjectBase* JS_NumberPrototype;
extern KXObjectBase* JS_BooleanPrototype;
extern KXObjectBase* JS_DatePrototype;
extern KXObjectBase* JS_RegExpPrototype;
extern KXObjectBase* JS_ErrorPrototype;
extern KXObjectBase* JS_EvalErrorPrototype;
extern KXObjectBase* JS_RangeErrorPrototype;
extern KXObjectBase* JS_ReferenceErrorPrototype;
extern KXObjectBase* JS_SyntaxErrorPrototype;
extern KXObjectBase* JS_TypeErrorPrototype;
extern KXObjectBase* JS_URIErrorPrototype;

// The builders in the order JS_InitPrototypes runs them.
void JS_InitFunction();
void JS_InitGlobalObject();
void JS_InitObject();
void JS_InitArray();
void JS_InitString();
void JS_InitMath();
void JS_InitBoolean();
void JS_InitErrors();
void JS_InitNumber();
void JS_InitDate();
void JS_InitRegExp();
void JS_InitJSON();

// The object global code and "apply", "call" and "bind" fall back to.
KXObjectBase* JS_GlobalScopeObject();

// False when the kinds differ; numbers by value (NaN never the same), strings
// by text, undefined and null with themselves, objects by identity; bools and
// every other kind never the same.
bool JS_SameValue(const RValue* a, const RValue* b);
// Everything but unset and accessor pairs.
bool JS_IsDataValue(const RValue* value);

// Array objects: class "Array", the element store in slot 1 (its fixed slot
// count is the length, its capacity the room).
void JS_NewArrayObject(RValue* result, KXObjectBase* self, KXObjectBase* other, int capacity, RValue* args);
bool JS_ArrayStore_Put(KXObjectBase* store, int index, const RValue* value);
// The Array constructor rule (called or constructed alike).
void JS_ArrayConstructor(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
// The element store of an Array or Arguments object; none for other objects.
KXObjectBase* JS_ElementStore(KXObjectBase* object);
// The element store of an Array object only (Arguments objects excluded).
KXObjectBase* JS_ArrayObjectStore(KXObjectBase* object);

// Wrappers ToObject makes: "[[PrimitiveValue]]" holds the primitive.
void JS_NumberConstructor(RValue* result, KXObjectBase* function, KXObjectBase* other, int argc,
                          RValue* args);
void JS_StringConstructor(RValue* result, KXObjectBase* function, KXObjectBase* other, int argc,
                          RValue* args);
void JS_BooleanConstructor(RValue* result, KXObjectBase* function, KXObjectBase* other, int argc,
                           RValue* args);

// Forgets every prototype record (the objects die with the collector's
// shutdown); JS_InitPrototypes builds them again.
void JS_ResetPrototypes();
