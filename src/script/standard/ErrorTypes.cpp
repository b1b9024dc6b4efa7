// The seven error types: prototypes, constructor function objects and the
// shared "toString".
#include "script/object/Exceptions.h"
#include "script/object/FunctionObject.h"
#include "script/object/ObjectModel.h"
#include "script/object/StandardObjects.h"
#include "script/standard/StandardSupport.h"

#include <string>

using namespace stdobj;

// Builds the script error types and publishes their constructors on the global object.
// JS_InitErrors goes through a table with Error in front, and JS_MakeErrorType stores each new
// prototype through the table's holder pointer. The later types then read JS_ErrorPrototype as
// their parent, so Error has to stay first, and JS_ObjectPrototype must be set before any of this
// runs. Each prototype gets its own toString member, which looks up name and message on the object
// it is called on.
void JS_ErrorToString(RValue* result, KXObjectBase* self, KXObjectBase*, int, RValue*) {
    if (!ClassIs(self, "Error")) return JS_ThrowTypeError("NoMessage");
    HeldValue nameValue, messageValue;
    JS_Get(self, &nameValue.value, "name");
    JS_Get(self, &messageValue.value, "message");
    std::string name, message;
    if (ToStdString(&nameValue.value, &name) != kJSStatusOk) return;
    if (ToStdString(&messageValue.value, &message) != kJSStatusOk) return;
    // The separator appears only between two non-empty parts: "TypeError" and "bad index" give
    // "TypeError: bad index", while an empty message gives plain "TypeError".
    const std::string joined = name.empty() ? message : (message.empty() ? name : name + ": " + message);
    SetText(result, joined.c_str());
}

CScriptRef* JS_MakeErrorType(const char* name, NativeCallback constructorCallback, KXObjectBase** holder,
                             KXObjectBase* parent) {
    KXObjectBase* proto = NewPrototype(parent, "[[Error]]");
    *holder = proto;
    proto->AddString("name", name, kMethodAttributes);
    proto->AddString("message", "", kMethodAttributes);
    JS_AddMethod(proto, "toString", JS_ErrorToString, 0, kMethodAttributes);
    CScriptRef* constructor = FunctionObject_NewBuiltin(constructorCallback, 0, false);
    // Call and construct share one callback.
    constructor->construct = constructorCallback;
    // The link runs both ways: slot 0 of the constructor holds the prototype, and the prototype's
    // "constructor" member leads back.
    ObjectModel_SetObjectSlot(constructor, 0, proto, kMethodAttributes);
    proto->AddObject("constructor", constructor, 0);
    return constructor;
}

void JS_InitErrors() {
    struct Type {
        const char* name;
        NativeCallback callback;
        KXObjectBase** holder;
    };
    const Type types[] = {
        {"Error", JS_ErrorConstructor, &JS_ErrorPrototype},
        {"EvalError", JS_EvalErrorConstructor, &JS_EvalErrorPrototype},
        {"RangeError", JS_RangeErrorConstructor, &JS_RangeErrorPrototype},
        {"ReferenceError", JS_ReferenceErrorConstructor, &JS_ReferenceErrorPrototype},
        {"SyntaxError", JS_SyntaxErrorConstructor, &JS_SyntaxErrorPrototype},
        {"TypeError", JS_TypeErrorConstructor, &JS_TypeErrorPrototype},
        {"URIError", JS_URIErrorConstructor, &JS_URIErrorPrototype},
    };
    CScriptRef* constructors[7] = {};
    for (int i = 0; i < 7; ++i)
        constructors[i] = JS_MakeErrorType(types[i].name, types[i].callback, types[i].holder,
                                           i == 0 ? JS_ObjectPrototype : JS_ErrorPrototype);
    KXObjectBase* global = JS_GlobalScopeObject();
    // Without a global object the prototypes are still built and stored in their holders; only the
    // publishing is skipped.
    for (int i = 0; global && i < 7; ++i)
        global->AddObject(types[i].name, constructors[i], 0);
}
