// The core's entry points into the object library: each one dispatches
// through the installed hook table (the core's default bodies until the
// library installs its own).
#include "core/services/ObjectConversions.h"
#include "core/services/ObjectLibrary.h"
#include "core/services/ObjectLibrary_Default.h"

namespace {

// Constant-initialised, so the entry points work before any static
// constructor has run and cost one load and an indirect call.
constexpr ObjectLibraryHooks kDefaultLibrary = {
    Default_JS_InitObjectPrototype,
    Default_JS_Object_GetOwnProperty,
    Default_JS_Object_DefineOwnProperty,
    Default_JS_Object_Delete,
    Default_JS_GetProperty,
    Default_JS_CallFunction,
    Default_JS_CallMethod,
    Default_JS_CallGetter,
    Default_JS_CallSetter,
    Default_JS_IsCallable,
    Default_JS_NewBuiltinFunction,
    Default_JS_DefaultConstruct,
};
constexpr ObjectConversionHooks kDefaultConversions = {Default_F_JS_ToNumber, Default_F_JS_ToString};
// These are the live, writable copies; the constexpr tables stay unchanged so that they can be put
// back later. constinit makes the build fail if an initialiser ever needs code to run at start-up.
constinit ObjectLibraryHooks s_library = kDefaultLibrary;
constinit ObjectConversionHooks s_conversions = kDefaultConversions;

inline ObjectLibraryHooks& Library() {
    return s_library;
}

inline ObjectConversionHooks& Conversions() {
    return s_conversions;
}

} // namespace

// The reference is to a constant that lasts for the whole run. To replace only some entries, copy
// this table, change those fields and install the copy.
const ObjectLibraryHooks& ObjectLibrary_DefaultHooks() {
    return kDefaultLibrary;
}

const ObjectConversionHooks& ObjectConversions_DefaultHooks() {
    return kDefaultConversions;
}

// The fields are the payload, the flags and the kind. Undefined is not callable, so the value
// means "no handler" until one is stored.
RValue JS_UnhandledExceptionHandler = {{0.0}, 0, static_cast<uint32_t>(RValueKind::Undefined)};

// The whole table is copied, so the caller's own may go away afterwards. The entry points call
// through its fields without a null check, so each field must be filled.
void ObjectLibrary_SetHooks(const ObjectLibraryHooks* hooks) {
    Library() = hooks ? *hooks : ObjectLibrary_DefaultHooks();
}

void ObjectConversions_SetHooks(const ObjectConversionHooks* hooks) {
    Conversions() = hooks ? *hooks : ObjectConversions_DefaultHooks();
}

void JS_InitObjectPrototype(RValue* value) {
    Library().initObjectPrototype(value);
}

// Objects store the address of this function, not of the body behind it, as their hook. Objects
// made before the library is installed therefore use the library's body from then on; the define
// and delete entry points below work the same way.
void JS_Object_GetOwnProperty(KXObjectBase* object, RValue* result, const char* name) {
    Library().getOwnProperty(object, result, name);
}

int JS_Object_DefineOwnProperty(KXObjectBase* object, const char* name, RValue* descriptor, bool throwFlag) {
    return Library().defineOwnProperty(object, name, descriptor, throwFlag);
}

void JS_Object_Delete(KXObjectBase* object, RValue* result, const char* name, bool strict) {
    Library().deleteProperty(object, result, name, strict);
}

int JS_GetProperty(KXObjectBase* object, RValue* result, const char* name) {
    return Library().getProperty(object, result, name);
}

// The default method, getter and setter bodies call this entry point too, so replacing
// callFunction alone also changes how those three run functions.
int JS_CallFunction(KXObjectBase* self, KXObjectBase* other, RValue* result, KXObjectBase* function, int argc,
                    RValue* args) {
    return Library().callFunction(self, other, result, function, argc, args);
}

int JS_CallMethod(KXObjectBase* self, RValue* result, RValue* method, int argc, RValue* args) {
    return Library().callMethod(self, result, method, argc, args);
}

void JS_CallGetter(KXObjectBase* self, RValue* result, RValue* accessor) {
    Library().callGetter(self, result, accessor);
}

void JS_CallSetter(KXObjectBase* self, RValue* value, RValue* accessor) {
    Library().callSetter(self, value, accessor);
}

bool JS_IsCallable(const RValue* value) {
    return Library().isCallable(value);
}

CScriptRef* JS_NewBuiltinFunction(NativeCallback callback, int argCount, bool canConstruct) {
    return Library().newBuiltinFunction(callback, argCount, canConstruct);
}

// Also stored as the construct hook of native function objects, so those follow a table change as
// well.
void JS_DefaultConstruct(RValue* result, KXObjectBase* function, KXObjectBase* other, int argc,
                         RValue* args) {
    Library().defaultConstruct(result, function, other, argc, args);
}

// The conversions have a table apart from the object library's, so either one can be installed or
// reset without the other.
int F_JS_ToNumber(RValue* result, const RValue* value, bool prefer64) {
    return Conversions().toNumber(result, value, prefer64);
}

int F_JS_ToString(RValue* result, const RValue* value) {
    return Conversions().toString(result, value);
}
