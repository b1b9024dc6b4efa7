#pragma once
// Script exceptions of the object library: one global exception state, the
// try records of bytecode frames and the search for a handler, the error
// objects with their constructors and the throw operations every standard
// object uses. A throw that no bytecode frame handles becomes the runtime
// error "Unable to find a handler for exception ..." (Error_Report), which
// compiled code and the event boundaries catch as a KXQVLException.

#include "core/object/ScriptRef.h"

class CInstance;
class VMContext;

extern RValue JS_ExceptionValue;
extern bool JS_ExceptionPending;
extern bool JS_Unwinding;
extern VMContext* JS_HandlerFrame;
// Where the bytecode machine resumes after a found handler.
extern void* JS_ResumeStackPosition;
extern int JS_ResumeScope;
extern void* JS_ResumeFramePosition;

// A try statement's record on a bytecode frame.
struct JS_TryRecord {
    JS_TryRecord* previous = nullptr;
    KXObjectBase* savedSelf = nullptr;
    KXObjectBase* savedOther = nullptr;
    intptr_t stackPosition = 0; // relative to the context's stack base
    int catchTarget = -1;
    int finallyTarget = -1;
    int savedScope = 0;
    intptr_t framePosition = 0; // relative to the context's stack base

    static void* operator new(size_t size);
    static void operator delete(void* pointer);
};

// Throw: the value becomes JS_ExceptionValue, then the handler search. Returns
// when a bytecode handler was found; otherwise the runtime error leaves
// through the native call stack.
void JS_ThrowValue(const RValue* value);
void JS_UnwindToHandler();

// An error object of type name with the type's prototype; the message is
// argument 0 read as a string (empty without arguments).
void JS_NewErrorObject(const char* typeName, KXObjectBase* typePrototype, RValue* result, KXObjectBase* self,
                       KXObjectBase* other, int argc, RValue* args);

void JS_ThrowTypeError(const char* message);
void JS_ThrowReferenceError(const char* message);
void JS_ThrowRangeError(const char* message);
void JS_ThrowSyntaxError(const char* message);

// The seven error constructors (native callback and construct hook alike).
void JS_ErrorConstructor(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
void JS_EvalErrorConstructor(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
void JS_RangeErrorConstructor(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc,
                              RValue* args);
void JS_ReferenceErrorConstructor(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc,
                                  RValue* args);
void JS_SyntaxErrorConstructor(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc,
                               RValue* args);
void JS_TypeErrorConstructor(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
void JS_URIErrorConstructor(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);

// The error types' shared "toString": name, ": ", message (either alone when
// the other is empty); TypeError "NoMessage" for anything but an error object.
void JS_ErrorToString(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);

// Support built-ins of try statements and the uncaught-exception handler.
void F_JS_Throw(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JS_TryHook(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JS_TryUnhook(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JS_FinishCatch(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JS_FinishFinally(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JS_ExceptionUnhandledHandler(RValue* result, CInstance* self, CInstance* other, int argc,
                                    RValue* args);

// Back to idle: no pending exception, no handler (tests and room restarts).
void JS_ResetExceptionState();
// The same once every object was freed: object values are dropped unseen.
void JS_ForgetExceptionState();
