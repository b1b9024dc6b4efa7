#pragma once
// Small helpers shared by the builders and methods of the standard objects:
// result setters, argument access, class tests, prototype records.

#include "core/object/ScriptRef.h"
#include "core/value/HeldValue.h"
#include "core/value/RValue.h"
#include "script/object/FunctionObject.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace stdobj {

constexpr uint32_t kMethodAttributes = kRValueFlagConfigurable | kRValueFlagWritable;
constexpr uint32_t kAllAttributes = kRValueFlagEnumerable | kRValueFlagConfigurable | kRValueFlagWritable;

void SetReal(RValue* result, double value);
void SetBool(RValue* result, bool value);
void SetText(RValue* result, const char* text);
void SetBytes(RValue* result, const char* text, size_t length);
void SetObject(RValue* result, KXObjectBase* object);
void SetNull(RValue* result);
void SetUndefined(RValue* result);

// Argument index, or a shared undefined when there are fewer arguments.
const RValue* Arg(int argc, const RValue* args, int index);
bool IsUndefined(const RValue* value);
bool IsObject(const RValue* value);
// The object's class name is exactly name.
bool ClassIs(const KXObjectBase* object, const char* name);

// The text of a string value ("" otherwise).
const char* TextOf(const RValue* value);
// ToString into text: the conversion status.
int ToStdString(const RValue* value, std::string* text);
// ToNumber as a real (NaN for kinds without a number): the status.
int ToReal(const RValue* value, double* out);

// A kept prototype object: plain, with the given prototype and class name.
KXObjectBase* NewPrototype(KXObjectBase* parent, const char* className);
// A wrapper object of class className with "[[PrimitiveValue]]".
KXObjectBase* MakeWrapper(RValue* result, KXObjectBase* prototype, const char* className,
                          const RValue* primitive);

// One row of a builder's method table: what JS_AddMethod is given.
struct MethodEntry {
    const char* name;
    NativeCallback callback;
    int length;
};
// Adds the table's methods to target in table order, all with attributes.
template <size_t N>
void AddMethods(KXObjectBase* target, const MethodEntry (&methods)[N], uint32_t attributes) {
    for (const MethodEntry& m : methods)
        JS_AddMethod(target, m.name, m.callback, m.length, attributes);
}

} // namespace stdobj
