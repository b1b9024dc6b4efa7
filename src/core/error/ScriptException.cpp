// KXQVLException: the exception that unwinds native code for script
// exceptions. For a runtime error its value is a struct carrying the message,
// the place and the call stack, with a prototype of its own whose toString
// prints the struct.
#include "core/error/RuntimeError.h"

#include "core/code/VariableRegistry.h"
#include "core/gc/GarbageCollector.h"
#include "core/object/Array.h"
#include "core/services/ObjectLibrary.h"
#include "core/value/RefCountedString.h"

namespace {

void StructToStringCallback(RValue* result, KXObjectBase* self, KXObjectBase*, int, RValue*) {
    KXObjectBase_StructToString(self, result);
}

// Extensible, no prototype, class "[[KXQVLException]]", the default
// get-own-property hook and a native "toString".
KXObjectBase* NewExceptionPrototype() {
    KXObjectBase* proto = KXObjectBase_Alloc(0, RValueKind::Unset, kObjectKindStruct, false);
    proto->flags |= kObjectFlagExtensible;
    proto->prototype = nullptr;
    proto->className = "[[KXQVLException]]";
    proto->getOwnProperty = JS_Object_GetOwnProperty;
    CScriptRef* toString = JS_NewBuiltinFunction(StructToStringCallback, 0, false);
    proto->AddObject("toString", toString, kRValueFlagConfigurable | kRValueFlagWritable);
    return proto;
}

} // namespace

void KXQVLException::RegisterMemberNames() {
    for (const char* name : {"message", "longMessage", "script", "line", "stacktrace"})
        Code_Variable_AddKnown(name);
}

KXQVLException::KXQVLException(const RValue* v) {
    RValue_InitUnset(&value);
    if (v) value.CopyFrom(v);
}

KXQVLException::KXQVLException(KXObjectBase* /*self*/, KXObjectBase* /*other*/, const char* message,
                               const char* longMessage, const char* script, int line,
                               const char* const* frameTexts, int count) {
    RValue_InitUnset(&value);

    RValue structValue;
    RValue_MakeUndefined(&structValue);
    JS_DefaultConstruct(&structValue, nullptr, nullptr, 0, nullptr);
    if (structValue.Kind() != RValueKind::Object || !structValue.obj) return;
    KXObjectBase* object = structValue.obj;

    KXObjectBase* proto = NewExceptionPrototype();
    object->prototype = proto;
    object->className = "KXQVLException";
    GC_WriteBarrier(object, proto);

    object->AddString("message", message ? message : "", 0);
    object->AddString("longMessage", longMessage ? longMessage : "", 0);
    object->AddString("script", script ? script : "", 0);
    object->AddReal("line", static_cast<double>(line), 0);

    if (count > 0 && frameTexts) {
        RefDynamicArrayOfRValue* array = RefArray_Create();
        RValue arrayValue;
        arrayValue.array = array;
        arrayValue.flags = 0;
        arrayValue.kind = static_cast<uint32_t>(RValueKind::Array);
        // Filled from the last element down: one allocation at full length.
        if (array->Grow(count)) {
            for (int i = count - 1; i >= 0; --i)
                array->items[i].AssignCString(frameTexts[i] ? frameTexts[i] : "");
        }
        object->AddRValue("stacktrace", &arrayValue, 0);
        arrayValue.Free(); // the member holds the array now
    } else {
        object->AddReal("stacktrace", 0.0, 0);
    }

    value.CopyFrom(&structValue);
}

KXQVLException::KXQVLException(const KXQVLException& other) : std::exception(other) {
    RValue_InitUnset(&value);
    value.CopyFrom(&other.value);
}

KXQVLException::~KXQVLException() {
    value.Free();
}

const char* KXQVLException::Message() const noexcept {
    if (value.Kind() == RValueKind::String && value.str) return value.str->Text();
    if (value.Kind() != RValueKind::Object || !value.obj) return "";
    KXObjectBase* object = value.obj;
    const int id = Code_Variable_Lookup(object, "message");
    if (id < 0) return "";
    const RValue* message = object->GetSlot(id);
    return message && message->Kind() == RValueKind::String && message->str ? message->str->Text() : "";
}

const char* KXQVLException::what() const noexcept {
    return Message();
}
