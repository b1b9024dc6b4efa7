// The exception state, try records, the handler search, error objects and
// the throw operations.
#include "script/object/Exceptions.h"

#include "core/code/ArgumentReaders.h"
#include "core/code/BuiltinRegistry.h"
#include "core/code/CodeTable.h"
#include "core/code/ScriptRegistry.h"
#include "core/code/VariableRegistry.h"
#include "core/error/RuntimeError.h"
#include "core/gc/BarrierOwnerScope.h"
#include "core/gc/GarbageCollector.h"
#include "core/memory/MemoryManager.h"
#include "core/object/ObjectContainer.h"
#include "core/services/ObjectLibrary.h"
#include "core/value/HeldValue.h"
#include "core/value/RefCountedString.h"
#include "core/value/ValueConversion.h"
#include "script/object/BytecodeContext.h"
#include "script/object/Conversions.h"
#include "script/object/NameCache.h"
#include "script/object/ObjectModel.h"
#include "script/object/StandardObjects.h"
#include "script/object/SupportBuiltins.h"

#include <cstring>
#include <new>

// Keeps the one exception state of the library and turns a thrown value either into a jump to a
// script handler or into a runtime error. The throw operations build an error object and hand it
// to JS_ThrowValue, which stores it and starts the search in JS_UnwindToHandler. That search walks
// the try records which F_JS_TryHook pushes and F_JS_TryUnhook pops, and leaves the place to go on
// in the JS_Resume variables. A catch ends the pending state through F_JS_FinishCatch, while
// F_JS_FinishFinally resumes the search if an exception is still pending.
RValue JS_ExceptionValue = {{0.0}, 0, static_cast<uint32_t>(RValueKind::Undefined)};
bool JS_ExceptionPending = false;
bool JS_Unwinding = false;
VMContext* JS_HandlerFrame = nullptr;
void* JS_ResumeStackPosition = nullptr;
int JS_ResumeScope = 0;
void* JS_ResumeFramePosition = nullptr;

void* JS_TryRecord::operator new(size_t size) {
    void* block = MemoryManager::Alloc(size, __FILE__, __LINE__, true);
    // An operator new that is not noexcept must not return null: the new expression would go on to
    // initialise the record's fields at that address.
    if (!block) throw std::bad_alloc();
    return block;
}

void JS_TryRecord::operator delete(void* pointer) {
    MemoryManager::Free(pointer);
}

namespace {

KXObjectBase* ObjectOf(const RValue& value) {
    return value.Kind() == RValueKind::Object ? value.obj : nullptr;
}

// The thrown object stays alive while it is the exception value: held apart
// from the keep-alive set, which may hold it for its own resource too.
void SetExceptionValue(const RValue* value) {
    // The old value is released before the copy is taken, so the argument must not be
    // JS_ExceptionValue itself; ExceptionText works on a copy of its own for this reason.
    JS_ExceptionValue.Free();
    RValue_InitUnset(&JS_ExceptionValue);
    JS_ExceptionValue.CopyFrom(value);
    ObjectContainer_Hold(kHeldExceptionValue, ObjectOf(JS_ExceptionValue));
}

// JS_NewErrorObject gives the same class name to all error types, so a TypeError or RangeError
// passes here too; the type is told only by the "name" property.
bool IsErrorObject(const RValue* value) {
    return value->Kind() == RValueKind::Object && value->obj && value->obj->className &&
           std::strcmp(value->obj->className, "Error") == 0;
}

// The text of the exception for the uncaught report; a conversion that fails
// or throws still gives a text.
void ExceptionText(HeldValue& text) {
    // A toString that throws replaces the exception value: the one being
    // reported is put back afterwards.
    HeldValue original;
    original.value.CopyFrom(&JS_ExceptionValue);
    int status = kJSStatusFailed;
    try {
        status = F_JS_ToString(&text.value, &original.value);
        // An error object thrown by the runtime in a game without the
        // standard objects has no prototype to find "toString" on: it is
        // read as its type's "toString" would read it.
        if (status == kJSStatusFailed && IsErrorObject(&original.value)) {
            text.value.Free();
            RValue_MakeUndefined(&text.value);
            JS_ErrorToString(&text.value, original.value.obj, nullptr, 0, nullptr);
            // Only a string counts as success. Otherwise the status stays failed and the fixed
            // text at the end is used.
            if (text.value.Kind() == RValueKind::String) status = kJSStatusOk;
        }
    } catch (const KXQVLException&) {
        status = kJSStatusThrowing;
    }
    SetExceptionValue(&original.value);
    // A toString with a try and catch of its own clears the flag through F_JS_FinishCatch, so it
    // is set again along with the value.
    JS_ExceptionPending = true;
    if (status == kJSStatusOk && text.value.Kind() == RValueKind::String) return;
    text.value.Free();
    RValue_MakeUndefined(&text.value);
    RValue_MakeString(&text.value, status == kJSStatusOk ? "[[unknown]]" : "[[exception text unavailable]]");
}

// The returned text belongs to the string in the error's slot: it is valid only while
// JS_ExceptionValue keeps that object. A thrown number or string has no such slot and gives the
// fixed text.
const char* CallStackText() {
    if (JS_ExceptionValue.Kind() != RValueKind::Object || !JS_ExceptionValue.obj) return "NO CALLSTACK";
    KXObjectBase* object = JS_ExceptionValue.obj;
    const int id = Code_Variable_Lookup(object, "callstack");
    const RValue* slot = id < 0 ? nullptr : object->GetSlot(id);
    if (slot && slot->Kind() == RValueKind::String && slot->str) return slot->str->Text();
    return "NO CALLSTACK";
}

// Passes the message as the single constructor argument. It returns when a bytecode handler was
// found, so code that calls a throw operation must still leave by itself afterwards.
void ThrowError(const char* typeName, KXObjectBase* prototype, const char* message) {
    HeldValue text;
    RValue_MakeString(&text.value, message ? message : "");
    HeldValue error;
    JS_NewErrorObject(typeName, prototype, &error.value, nullptr, nullptr, 1, &text.value);
    JS_ThrowValue(&error.value);
}

} // namespace

void JS_ThrowValue(const RValue* value) {
    // Stored before the search, because a search without a handler reads JS_ExceptionValue for its
    // report.
    SetExceptionValue(value);
    JS_ExceptionPending = true;
    JS_UnwindToHandler();
}

void JS_UnwindToHandler() {
    for (VMContext* context = VM_CurrentContext(); context; context = context->Caller()) {
        JS_TryRecord** records = context->CurrentTryRecords();
        // Frames without a try record are dropped, down to depth 0, which is not popped. The
        // record list belongs to the frame, so it is fetched again after each pop.
        while (context->FrameDepth() > 0 && (!records || !*records)) {
            context->PopFrame();
            records = context->CurrentTryRecords();
        }
        JS_ResumeStackPosition = context->StackBase();
        // Stays set when a handler is found: ObjectModel_CallBody reads it and returns 2, which
        // tells native callers to stop.
        JS_Unwinding = true;
        JS_TryRecord* record = records ? *records : nullptr;
        if (!record) continue;
        // The catch wins over the finally, and -1 means absent: catch 12 and finally 40 resume at
        // 12, catch -1 and finally 40 resume at 40.
        const int target = record->catchTarget != -1 ? record->catchTarget : record->finallyTarget;
        if (target == -1) continue;
        context->JumpTo(target);
        JS_HandlerFrame = context;
        // F_JS_TryHook stored offsets, which become addresses again from the context's present
        // stack base. The record itself stays on the frame until F_JS_TryUnhook removes it.
        JS_ResumeStackPosition = context->StackBase() + record->stackPosition;
        JS_ResumeScope = record->savedScope;
        JS_ResumeFramePosition = context->StackBase() + record->framePosition;
        return;
    }
    // Cleared before the text is made, since making it can run a script's toString, and a call
    // made with the flag set would report 2 even when it ended normally.
    JS_Unwinding = false;
    HeldValue text;
    ExceptionText(text);
    Error_Report("Unable to find a handler for exception %s\n%s\n",
                 text.value.str ? text.value.str->Text() : "", CallStackText());
}

// The self and other arguments are ignored: the error is a new object in result, whichever way the
// constructor was called.
void JS_NewErrorObject(const char* typeName, KXObjectBase* typePrototype, RValue* result, KXObjectBase*,
                       KXObjectBase*, int argc, RValue* args) {
    const char* message = argc >= 1 && args ? Arg_GetString(args, argc, 0) : "";
    if (!message) message = "";
    result->Free();
    KXObjectBase* error = JS_NewPlainObject(result);
    if (!error) return;
    BarrierOwnerScope root(error);
    error->prototype = typePrototype;
    if (typePrototype) GC_WriteBarrier(error, typePrototype);
    error->flags |= kObjectFlagExtensible;
    error->className = "Error";
    error->AddString("message", message, 0);
    error->AddString("name", typeName, 0);
    // The call stack is that of the creation, not of the throw; CallStackText reads it back for
    // the uncaught report.
    const char* callstack = Script_GetCallStackString();
    error->AddString("callstack", callstack ? callstack : "", 0);

    // Slot 0 gets a second object whose "constructor" is the error itself, so the two refer to
    // each other. It is the slot from which JS_ScriptConstruct takes a function's prototype.
    RValue holderValue;
    KXObjectBase* holder = JS_NewPlainObject(&holderValue);
    if (!holder) return;
    holder->AddObject("constructor", error, kRValueFlagConfigurable | kRValueFlagWritable);
    RValue* slot0 = error->GetOrAllocSlot(0);
    if (!slot0) return;
    slot0->Free();
    slot0->kind = static_cast<uint32_t>(RValueKind::Object);
    slot0->flags = kRValueFlagConfigurable | kRValueFlagWritable;
    slot0->obj = holder;
    GC_WriteBarrier(error, holder);
}

void JS_ThrowTypeError(const char* message) {
    ThrowError("TypeError", JS_TypeErrorPrototype, message);
}
void JS_ThrowReferenceError(const char* message) {
    ThrowError("ReferenceError", JS_ReferenceErrorPrototype, message);
}
void JS_ThrowRangeError(const char* message) {
    ThrowError("RangeError", JS_RangeErrorPrototype, message);
}
void JS_ThrowSyntaxError(const char* message) {
    ThrowError("SyntaxError", JS_SyntaxErrorPrototype, message);
}

// The prototype argument is a global variable that the generated body reads at each call, so a
// prototype set up later is still picked up.
#define ERROR_CONSTRUCTOR(function, typeName, prototype)                                                     \
    void function(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args) {         \
        JS_NewErrorObject(typeName, prototype, result, self, other, argc, args);                             \
    }
ERROR_CONSTRUCTOR(JS_ErrorConstructor, "Error", JS_ErrorPrototype)
ERROR_CONSTRUCTOR(JS_EvalErrorConstructor, "EvalError", JS_EvalErrorPrototype)
ERROR_CONSTRUCTOR(JS_RangeErrorConstructor, "RangeError", JS_RangeErrorPrototype)
ERROR_CONSTRUCTOR(JS_ReferenceErrorConstructor, "ReferenceError", JS_ReferenceErrorPrototype)
ERROR_CONSTRUCTOR(JS_SyntaxErrorConstructor, "SyntaxError", JS_SyntaxErrorPrototype)
ERROR_CONSTRUCTOR(JS_TypeErrorConstructor, "TypeError", JS_TypeErrorPrototype)
ERROR_CONSTRUCTOR(JS_URIErrorConstructor, "URIError", JS_URIErrorPrototype)
#undef ERROR_CONSTRUCTOR

// --- Support built-ins of try statements ----------------------------------------

void F_JS_Throw(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    RValue undefined;
    RValue_MakeUndefined(&undefined);
    JS_ThrowValue(argc >= 1 && args ? &args[0] : &undefined);
}

void F_JS_TryHook(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    VMContext* context = VM_CurrentContext();
    if (!context) return;
    JS_TryRecord** records = context->CurrentTryRecords();
    if (!records) return;
    // A target that is no number raises before the record exists.
    const int catchTarget = Arg_GetInt32(args, argc, 0);
    const int finallyTarget = Arg_GetInt32(args, argc, 1);
    auto* record = new JS_TryRecord();
    // Self and other are kept so that F_JS_TryUnhook can put them back, whatever the statement's
    // body changed them to.
    record->savedSelf = context->Self();
    record->savedOther = context->Other();
    record->stackPosition = context->StackTop() - context->StackBase();
    record->catchTarget = catchTarget;
    record->finallyTarget = finallyTarget;
    record->savedScope = context->Scope();
    record->framePosition = context->FramePosition() - context->StackBase();
    // Pushed at the head of the list, so the innermost try statement is the one the search sees
    // first.
    record->previous = *records;
    *records = record;
}

void F_JS_TryUnhook(RValue*, CInstance*, CInstance*, int, RValue*) {
    VMContext* context = VM_CurrentContext();
    if (!context) return;
    JS_TryRecord** records = context->CurrentTryRecords();
    if (!records || !*records) return;
    JS_TryRecord* record = *records;
    context->SetSelfAndOther(record->savedSelf, record->savedOther);
    *records = record->previous;
    delete record;
}

void F_JS_FinishCatch(RValue*, CInstance*, CInstance*, int, RValue*) {
    // Only the flag and the handler frame are cleared; JS_ExceptionValue keeps the caught value
    // until the next throw or reset.
    JS_ExceptionPending = false;
    JS_HandlerFrame = nullptr;
}

void F_JS_FinishFinally(RValue* result, CInstance*, CInstance*, int, RValue*) {
    if (!JS_ExceptionPending) return;
    // The search starts from the current frame, so this statement's record must be off the list by
    // now, or the same record would be found again.
    JS_UnwindToHandler();
    // A copy of its own: the caller releases the result while the pending
    // value still holds what it refers to.
    if (result) {
        result->Free();
        result->CopyFrom(&JS_ExceptionValue);
    }
}

void F_JS_ExceptionUnhandledHandler(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue undefined;
    RValue_MakeUndefined(&undefined);
    const RValue* argument = argc >= 1 && args ? &args[0] : &undefined;
    HeldValue handler;
    switch (argument->Kind()) {
    case RValueKind::Real:
    case RValueKind::Int32:
    case RValueKind::Int64:
    case RValueKind::Bool: {
        const int index = RValue_ToInt32(argument);
        // Indices below Builtin_Count() name built-in functions, those from 100000 on name
        // scripts: 100003 is accepted if script 3 exists. A rejected argument leaves the old
        // handler in place.
        const bool valid =
            index >= 0 && (index < Builtin_Count() || (index >= 100000 && Script_Exists(index - 100000)));
        if (!valid) {
            Error_Report("attempting to call invalid function with script index %d", index);
            return;
        }
        JS_MethodForFunctionIndex(&handler.value, index);
        break;
    }
    case RValueKind::Undefined:
        break;
    default:
        if (!JS_IsCallable(argument)) {
            Error_Report("argument needs to be callable");
            return;
        }
        handler.value.CopyFrom(argument);
        break;
    }
    ObjectContainer_Hold(kHeldExceptionHandler, ObjectOf(handler.value));
    // The previous handler is handed out before it is freed below.
    if (result) {
        result->Free();
        RValue_InitUnset(result);
        result->CopyFrom(&JS_UnhandledExceptionHandler);
    }
    JS_UnhandledExceptionHandler.Free();
    RValue_InitUnset(&JS_UnhandledExceptionHandler);
    JS_UnhandledExceptionHandler.CopyFrom(&handler.value);
    // An undefined argument leaves the new value unset, which is stored as undefined: no handler.
    if (JS_UnhandledExceptionHandler.Kind() == RValueKind::Unset)
        RValue_MakeUndefined(&JS_UnhandledExceptionHandler);
}

void JS_ResetExceptionState() {
    ObjectContainer_Hold(kHeldExceptionValue, nullptr);
    JS_ExceptionValue.Free();
    RValue_MakeUndefined(&JS_ExceptionValue);
    JS_ExceptionPending = false;
    JS_Unwinding = false;
    JS_HandlerFrame = nullptr;
}

void JS_ForgetExceptionState() {
    // The object is gone already, so its reference is overwritten before Free could touch it. A
    // string still reaches Free and is released.
    if (JS_ExceptionValue.Kind() == RValueKind::Object) RValue_MakeUndefined(&JS_ExceptionValue);
    JS_ExceptionValue.Free();
    RValue_MakeUndefined(&JS_ExceptionValue);
    JS_ExceptionPending = false;
    JS_Unwinding = false;
    JS_HandlerFrame = nullptr;
}
