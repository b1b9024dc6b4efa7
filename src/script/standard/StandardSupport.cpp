/*
 * Gives the standard objects one way to write results, read arguments, convert values and make
 * linked objects. Each setter frees what result held before it writes the new value, so result
 * must already be initialised. The two conversions return a status that callers must check, and
 * they write their output only on kJSStatusOk. NewPrototype and MakeWrapper store the prototype
 * link first and then report it through GC_WriteBarrier.
 */
#include "script/standard/StandardSupport.h"

#include "core/code/CompiledCalls.h"
#include "core/gc/BarrierOwnerScope.h"
#include "core/gc/GarbageCollector.h"
#include "core/object/ObjectContainer.h"
#include "core/value/RefCountedString.h"
#include "script/object/Conversions.h"
#include "script/object/ObjectModel.h"
#include "script/text/ScriptString.h"

#include <cmath>
#include <cstring>

namespace stdobj {

void SetReal(RValue* result, double value) {
    result->Free();
    result->kind = static_cast<uint32_t>(RValueKind::Real);
    result->flags = 0;
    result->real = value;
}

void SetBool(RValue* result, bool value) {
    result->Free();
    result->kind = static_cast<uint32_t>(RValueKind::Bool);
    result->flags = 0;
    result->real = value ? 1.0 : 0.0;
}

// The text must not live in the string that result holds, because Free may release that string
// before RValue_MakeString reads it.
void SetText(RValue* result, const char* text) {
    result->Free();
    result->flags = 0;
    RValue_MakeString(result, text);
}

void SetBytes(RValue* result, const char* text, size_t length) {
    result->Free();
    result->flags = 0;
    ScriptString_SetBytes(result, text, length);
}

void SetObject(RValue* result, KXObjectBase* object) {
    result->Free();
    result->kind = static_cast<uint32_t>(RValueKind::Object);
    result->flags = 0;
    result->obj = object;
}

void SetNull(RValue* result) {
    result->Free();
    result->i64 = 0;
    result->flags = 0;
    result->kind = static_cast<uint32_t>(RValueKind::Null);
}

void SetUndefined(RValue* result) {
    result->Free();
    RValue_MakeUndefined(result);
}

// Callers can read an optional argument without testing argc: a null args or an index outside 0 to
// argc - 1 yields the static undefined. That one value is shared by all calls, hence the const
// pointer.
const RValue* Arg(int argc, const RValue* args, int index) {
    static RValue undefined = {{0}, 0, static_cast<uint32_t>(RValueKind::Undefined)};
    if (!args || index < 0 || index >= argc) return &undefined;
    return &args[index];
}

bool IsUndefined(const RValue* value) {
    return value->Kind() == RValueKind::Undefined;
}

// An Object kind with a null pointer does not count, so value->obj can be used after a true
// answer.
bool IsObject(const RValue* value) {
    return value->Kind() == RValueKind::Object && value->obj;
}

bool ClassIs(const KXObjectBase* object, const char* name) {
    return object && object->className && std::strcmp(object->className, name) == 0;
}

// The pointer belongs to the string record of value and must not be used after that record is
// released.
const char* TextOf(const RValue* value) {
    if (value->Kind() != RValueKind::String || !value->str) return "";
    const char* text = value->str->Text();
    return text ? text : "";
}

int ToStdString(const RValue* value, std::string* text) {
    HeldValue converted;
    const int status = F_JS_ToString(&converted.value, value);
    if (status != kJSStatusOk) return status;
    // A conversion that succeeds without giving a string is reported as a failure, so the str
    // member is read only for the String kind.
    if (converted.value.Kind() != RValueKind::String) return kJSStatusFailed;
    const RefCountedString* record = converted.value.str;
    if (record && record->Text())
        text->assign(record->Text(), record->Length());
    else
        text->clear();
    return kJSStatusOk;
}

int ToReal(const RValue* value, double* out) {
    RValue number;
    number.kind = static_cast<uint32_t>(RValueKind::Real);
    number.flags = 0;
    number.real = JS_NaN();
    const int status = F_JS_ToNumber(&number, value, false);
    if (status != kJSStatusOk) return status;
    // The number may come back as a real or as either integer kind. An Int64 beyond 2^53 can lose
    // its low digits in the double.
    switch (number.Kind()) {
    case RValueKind::Real:
        *out = number.real;
        break;
    case RValueKind::Int64:
        *out = static_cast<double>(number.i64);
        break;
    case RValueKind::Int32:
        *out = number.i32;
        break;
    default:
        *out = JS_NaN();
        break;
    }
    return kJSStatusOk;
}

KXObjectBase* NewPrototype(KXObjectBase* parent, const char* className) {
    RValue value;
    RValue_InitUnset(&value);
    RValue_SetNewStruct(&value);
    KXObjectBase* proto = value.obj;
    JS_SetDefaultHooks(proto);
    proto->className = className;
    proto->prototype = parent;
    if (parent) GC_WriteBarrier(proto, parent);
    ObjectContainer_Add(proto);
    return proto;
}

KXObjectBase* MakeWrapper(RValue* result, KXObjectBase* prototype, const char* className,
                          const RValue* primitive) {
    result->Free();
    KXObjectBase* object = JS_NewPlainObject(result);
    if (!object) return nullptr;
    BarrierOwnerScope root(object);
    object->prototype = prototype;
    if (prototype) GC_WriteBarrier(object, prototype);
    object->className = className;
    // Attribute flags of 0 make the stored primitive neither enumerable, writable nor
    // configurable.
    object->AddRValue("[[PrimitiveValue]]", primitive, 0);
    return object;
}

} // namespace stdobj
