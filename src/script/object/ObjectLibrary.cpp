/*
 * Connects the object library to the core and builds the standard objects. Installing hands over
 * the tables of hooks and registers the shutdown callback; uninstalling clears all three. The
 * prototypes are built in a separate, later step.
 */
#include "script/object/ObjectLibrary.h"

#include "core/gc/GarbageCollector.h"
#include "script/object/Conversions.h"
#include "script/object/Exceptions.h"
#include "script/object/FunctionObject.h"
#include "script/object/ObjectModel.h"
#include "script/object/StandardObjects.h"
#include "script/object/SupportBuiltins.h"

void ObjectLibrary_Install() {
    // What is callable is the same for the core and the library.
    static const ObjectLibraryHooks library = {
        ObjectModel_InitObjectPrototype, ObjectModel_GetOwnProperty,
        ObjectModel_DefineOwnProperty,   ObjectModel_Delete,
        ObjectModel_GetProperty,         ObjectModel_CallFunction,
        ObjectModel_CallMethod,          ObjectModel_CallGetter,
        ObjectModel_CallSetter,          ObjectLibrary_DefaultHooks().isCallable,
        FunctionObject_NewBuiltin,       FunctionObject_DefaultConstruct,
    };
    // Static like the table above, so the address handed over stays valid after this function
    // returns.
    static const ObjectConversionHooks conversions = {Conversion_ToNumber, Conversion_ToString};
    ObjectLibrary_SetHooks(&library);
    ObjectConversions_SetHooks(&conversions);
    GC_SetShutdownCallback(ObjectLibrary_Shutdown);
}

void ObjectLibrary_Shutdown() {
    // The objects are gone: forget them without touching them.
    JS_ResetPrototypes();
    JS_ForgetExceptionState();
    JS_FreeAllIterators();
    // Overwritten without a release, because the object it points to is already freed.
    if (JS_UnhandledExceptionHandler.Kind() == RValueKind::Object)
        RValue_MakeUndefined(&JS_UnhandledExceptionHandler);
}

void ObjectLibrary_Uninstall() {
    ObjectLibrary_SetHooks(nullptr);
    ObjectConversions_SetHooks(nullptr);
    GC_SetShutdownCallback(nullptr);
}

void JS_InitPrototypes() {
    // Comes first because every native function made afterwards takes JS_FunctionPrototype as its
    // prototype.
    JS_InitFunction();
    JS_InitGlobalObject();
    JS_InitObject();
    JS_InitArray();
    JS_InitString();
    JS_InitMath();
    JS_InitBoolean();
    JS_InitErrors();
    JS_InitNumber();
    JS_InitDate();
    JS_InitRegExp();
    JS_InitJSON();
}
