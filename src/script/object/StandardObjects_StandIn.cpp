// Stand-in for the standard objects still to come: the Number, String and
// Boolean wrappers of ToObject and the empty builders of String, Math,
// Number, Boolean, Date, RegExp and JSON. The builders keep the final names.
#include "script/object/StandardObjects.h"

#include "core/gc/BarrierOwnerScope.h"
#include "core/gc/GarbageCollector.h"
#include "core/value/HeldValue.h"
#include "script/object/Conversions.h"
#include "script/object/Exceptions.h"
#include "script/object/ObjectModel.h"
#include "script/standard/StandardSupport.h"

using stdobj::NewPrototype;

// --- Primitive wrappers ---------------------------------------------------------

namespace {

// A wrapper of class className around primitive, with a constructor holder.
void MakeWrapper(RValue* result, KXObjectBase* prototype, const char* className, const RValue* primitive) {
    result->Free();
    KXObjectBase* object = JS_NewPlainObject(result);
    if (!object) return;
    BarrierOwnerScope root(object);
    object->prototype = prototype;
    if (prototype) GC_WriteBarrier(object, prototype);
    object->className = className;
    object->AddRValue("[[PrimitiveValue]]", primitive, 0);
}

} // namespace

void JS_NumberConstructor(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
    RValue number;
    number.kind = static_cast<uint32_t>(RValueKind::Real);
    number.flags = 0;
    number.real = 0;
    if (argc > 0 && args) F_JS_ToNumber(&number, &args[0], false);
    MakeWrapper(result, JS_NumberPrototype, "Number", &number);
}

void JS_BooleanConstructor(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
    RValue flag;
    flag.kind = static_cast<uint32_t>(RValueKind::Bool);
    flag.flags = 0;
    flag.real = argc > 0 && args && JS_ToBoolean(&args[0]) ? 1.0 : 0.0;
    MakeWrapper(result, JS_BooleanPrototype, "Boolean", &flag);
}

void JS_InitMath() {}
void JS_InitBoolean() {
    JS_BooleanPrototype = NewPrototype(JS_ObjectPrototype, "[[Boolean]]");
}
void JS_InitNumber() {
    JS_NumberPrototype = NewPrototype(JS_ObjectPrototype, "[[Number]]");
}
void JS_InitDate() {}
void JS_InitJSON() {}

