// Throws, the handler search over bytecode contexts, error objects, the
// uncaught-exception runtime error and exceptions crossing compiled functions.
#include "script/support/ScriptTestSupport.h"

#include "script/object/BytecodeContext.h"

#include "core/gc/GarbageCollector.h"
#include "core/memory/MemoryManager.h"
#include "core/memory/TempString.h"
#include "core/object/KXObjectBase.h"

#include <cstdint>
#include <string>

using namespace scripttest;

namespace {

// A bytecode context as the search sees it: frames with try-record lists.
class FakeContext : public VMContext {
public:
    // Starts with the given number of frames, all with empty record lists. The caller is borrowed:
    // the destructor frees this context's records and leaves the caller alone.
    explicit FakeContext(int frames, FakeContext* caller = nullptr)
        : m_caller(caller), m_frames(frames, nullptr) {}
    // Frees the records still linked when a test ends. PopFrame has already deleted those of the
    // frames it removed, so no record is deleted twice.
    ~FakeContext() override {
        for (JS_TryRecord* head : m_frames)
            while (head) {
                // The link must be read before the delete, because it lives inside the record.
                JS_TryRecord* previous = head->previous;
                delete head;
                head = previous;
            }
    }
    VMContext* Caller() override { return m_caller; }
    // The depth is the index of the innermost frame: three frames give 2, one gives 0 and an empty
    // list gives -1.
    int FrameDepth() override { return static_cast<int>(m_frames.size()) - 1; }
    // Returns the address of the list head, not the head itself, so that the hooks can link and
    // unlink records in place. The pointer is good until that frame is popped.
    JS_TryRecord** CurrentTryRecords() override { return m_frames.empty() ? nullptr : &m_frames.back(); }
    // Needs at least one frame, since back() on an empty vector is undefined. The frame's records
    // go with it, and the count lets a test see how many frames the search left.
    void PopFrame() override {
        JS_TryRecord* head = m_frames.back();
        while (head) {
            JS_TryRecord* previous = head->previous;
            delete head;
            head = previous;
        }
        m_frames.pop_back();
        ++popped;
    }
    // Only notes the target. Control returns to the caller, so a throw that finds a handler comes
    // back to the test like an ordinary call.
    void JumpTo(int target) override { jumpedTo = target; }
    char* StackBase() override { return m_stack; }
    // The top (64) and the frame position (16) lie at different offsets into the buffer, so a
    // check can tell which of the two was saved.
    char* StackTop() override { return m_stack + 64; }
    int Scope() override { return 3; }
    char* FramePosition() override { return m_stack + 16; }
    KXObjectBase* Self() override { return self; }
    KXObjectBase* Other() override { return other; }
    void SetSelfAndOther(KXObjectBase* s, KXObjectBase* o) override {
        self = s;
        other = o;
    }
    KXObjectBase* CaptureLocals() override { return nullptr; }

    int popped = 0;
    // Stays -1 until a jump is made; the targets that tests expect, 40 and 88, cannot be mistaken
    // for it.
    int jumpedTo = -1;
    KXObjectBase* self = nullptr;
    KXObjectBase* other = nullptr;

private:
    FakeContext* m_caller;
    std::vector<JS_TryRecord*> m_frames;
    char m_stack[128] = {};
};

// The context that the hook answers with. Tests assign it directly to move between contexts while
// the hook stays installed.
FakeContext* g_context = nullptr;
VMContext* CurrentFake() {
    return g_context;
}

class Exceptions : public ObjectLibraryTest {
protected:
    void TearDown() override {
        // Contexts are locals of the test body and are gone by now, so the hook and the pointer
        // are cleared before the base class tears down.
        VM_SetCurrentContextHook(nullptr);
        g_context = nullptr;
        ObjectLibraryTest::TearDown();
    }
    void UseContext(FakeContext* context) {
        g_context = context;
        VM_SetCurrentContextHook(CurrentFake);
    }
    RValue* String(const char* text) {
        RValue* value = Value();
        RValue_MakeString(value, text);
        return value;
    }
};

TEST_F(Exceptions, ANumberThrownWithNoHandlerBecomesTheRuntimeError) {
    // No context is installed, so there is nothing to search. A thrown number has no callstack of
    // its own, which is why the text ends in the NO CALLSTACK line.
    EXPECT_EQ(ErrorOf([&] { Call("@@throw@@", {Real(5)}); }),
              "Unable to find a handler for exception 5\nNO CALLSTACK\n");
    // The report leaves the exception pending with its value readable. Unwinding stays false
    // because no handler was found to unwind to.
    EXPECT_TRUE(JS_ExceptionPending);
    EXPECT_FALSE(JS_Unwinding);
    EXPECT_EQ(JS_ExceptionValue.real, 5);
}

TEST_F(Exceptions, AnErrorObjectWithNoHandlerReportsItsTextAndEmptyCallstack) {
    // An error object brings its own callstack, here empty: the text, a newline, the empty
    // callstack and a newline give the two newlines at the end.
    EXPECT_EQ(ErrorOf([] { JS_ThrowTypeError("bad thing"); }),
              "Unable to find a handler for exception TypeError: bad thing\n\n");
    KXObjectBase* error = JS_ExceptionValue.obj;
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->className, "Error");
    // The prototype tells a TypeError from other errors; the class name is "Error" for them all
    // alike, as the range error test also checks.
    EXPECT_EQ(error->prototype, JS_TypeErrorPrototype);
    EXPECT_EQ(MemberText(error, "callstack"), "");
    RValue name;
    JS_GetProperty(error, &name, "name");
    EXPECT_EQ(name.flags, 0u);
    // Slot 0 holds an object whose "constructor" leads back to the error itself, so the two refer
    // to each other.
    const RValue* holder = error->GetSlot(0);
    ASSERT_NE(holder, nullptr);
    ASSERT_EQ(holder->Kind(), RValueKind::Object);
    RValue constructor;
    JS_GetProperty(holder->obj, &constructor, "constructor");
    EXPECT_EQ(constructor.obj, error);
}

TEST_F(Exceptions, AnErrorObjectOfAGameWithoutTheStandardObjectsReportsItsText) {
    // Without the script-object flag no error prototype exists to give
    // "toString"; compiled and bytecode throws alike come through here.
    KXObjectBase* const saved = JS_TypeErrorPrototype;
    JS_TypeErrorPrototype = nullptr;
    const std::string error = ErrorOf([] { JS_ThrowTypeError("bad thing"); });
    // Put back before the check, because the prototype is a global that later tests rely on.
    JS_TypeErrorPrototype = saved;
    EXPECT_EQ(error, "Unable to find a handler for exception TypeError: bad thing\n\n");
}

TEST_F(Exceptions, ARangeErrorIsNamedByItsTypeButItsClassIsError) {
    // The returned text is dropped. ErrorOf is used here to absorb the runtime error, so that the
    // exception value left behind can be inspected.
    ErrorOf([] { JS_ThrowRangeError("out"); });
    EXPECT_EQ(ThrownName(), "RangeError");
    EXPECT_EQ(ThrownMessage(), "out");
    EXPECT_STREQ(JS_ExceptionValue.obj->className, "Error");
}

// Throws while a value is being turned into text, so the failure happens inside the report of
// another exception.
void ThrowingToString(RValue*, KXObjectBase*, KXObjectBase*, int, RValue*) {
    JS_ThrowTypeError("inner");
}

// Pins a departure: the search would stop without a report.
TEST_F(Exceptions, AnUncaughtValueWhoseTextFailsIsStillReportedDeparture) {
    KXObjectBase* object = NewObject();
    JS_AddMethod(object, "toString", ThrowingToString, 0, 6);
    // Both methods must fail: if just one did, the conversion could still get its text from the
    // other.
    JS_AddMethod(object, "valueOf", ThrowingToString, 0, 6);
    const std::string error = ErrorOf([&] { Call("@@throw@@", {ObjectValue(object)}); });
    EXPECT_EQ(error, "Unable to find a handler for exception [[exception text unavailable]]\nNO CALLSTACK\n");

    KXObjectBase* textless = NewObject();
    textless->prototype = nullptr; // neither toString nor valueOf anywhere
    EXPECT_EQ(ErrorOf([&] { Call("@@throw@@", {ObjectValue(textless)}); }),
              "Unable to find a handler for exception [[exception text unavailable]]\nNO CALLSTACK\n");
}

TEST_F(Exceptions, TheSearchJumpsToTheNearestTryRecordWithATarget) {
    FakeContext outer(1);
    // The search starts in inner and reaches outer through Caller(), as it would from a called
    // function to the one that called it.
    FakeContext inner(3, &outer);
    UseContext(&inner);
    // Outer context: a try with a catch block at 40.
    g_context = &outer;
    // The arguments are the catch target and the finally target, with -1 for a block that is
    // absent. This record has a catch at 40 and no finally.
    Call("@@try_hook@@", {Real(40), Real(-1)});
    // Inner context: a try record with no targets on the first frame.
    g_context = &inner;
    // CurrentTryRecords gives the back of the vector, so the record lands on the innermost of the
    // three frames. Having no target, it cannot end the search, yet it keeps that frame from being
    // popped.
    Call("@@try_hook@@", {Real(-1), Real(-1)});
    g_context = &inner;

    // "<no error>" means the throw returned: a handler was found, and the fake's JumpTo merely
    // stored the target.
    EXPECT_EQ(ErrorOf([&] { Call("@@throw@@", {Real(1)}); }), "<no error>");
    EXPECT_EQ(inner.popped, 0); // the current frame had a record (without targets)
    EXPECT_EQ(outer.jumpedTo, 40);
    EXPECT_EQ(JS_HandlerFrame, &outer);
    EXPECT_TRUE(JS_Unwinding);
    // The resume values are those of outer, which has the handler, and not of inner, where the
    // throw began. Taking inner's would resume on the wrong stack.
    EXPECT_EQ(JS_ResumeStackPosition, outer.StackBase() + 64);
    EXPECT_EQ(JS_ResumeScope, 3);
    EXPECT_EQ(JS_ResumeFramePosition, outer.StackBase() + 16);

    // Ending the catch block settles the exception: it is no longer pending and no frame is marked
    // as its handler.
    Call("@@finish_catch@@");
    EXPECT_FALSE(JS_ExceptionPending);
    EXPECT_EQ(JS_HandlerFrame, nullptr);
    // After the catch, a finally block's end does nothing.
    RValue* result = Call("@@finish_finally@@");
    EXPECT_EQ(result->Kind(), RValueKind::Undefined);
    EXPECT_EQ(outer.jumpedTo, 40);
}

TEST_F(Exceptions, FramesWithoutTryRecordsAreLeftAndAFinallyTargetServes) {
    FakeContext context(3);
    UseContext(&context);
    // A try on the outermost frame only: pop the two inner ones first.
    context.PopFrame();
    context.PopFrame();
    context.popped = 0;
    // With no catch target, the finally target 88 is the one place this record offers to go.
    Call("@@try_hook@@", {Real(-1), Real(88)});
    // Three frames without any record, called from the context that has the try.
    FakeContext deeper(3, &context);
    g_context = &deeper;
    EXPECT_EQ(ErrorOf([&] { Call("@@throw@@", {Real(2)}); }), "<no error>");
    // The three frames start at depth 2. Two pops bring the depth to 0, where popping stops and
    // the search goes on to the caller, so the count is 2 and not 3.
    EXPECT_EQ(deeper.popped, 2);
    EXPECT_EQ(context.jumpedTo, 88);
}

TEST_F(Exceptions, ATryTargetThatIsNoNumberRaisesBeforeARecordIsMade) {
    FakeContext context(1);
    UseContext(&context);
    RValue args[2];
    RValue_MakeString(&args[0], "catch");
    args[1] = Real(-1);
    // The hook called straight, so that nothing of the test's own is kept.
    const auto refused = [&]() -> std::string {
        try {
            F_JS_TryHook(nullptr, nullptr, nullptr, 2, args);
        } catch (const KXQVLException& e) {
            return e.Message();
        }
        return std::string("<no error>");
    };
    // Arguments are numbered from 1 in the message, so "argument 1" is args[0], the string
    // "catch".
    EXPECT_NE(refused().find("argument 1 incorrect type (string) expecting a Number"), std::string::npos);
    TempString_Reset();
    // Many refusals hold no more records than one did: a record made before
    // the targets were read would be lost with each. Records come from the
    // memory manager's pools; each error's own script object is garbage the
    // collector frees, and the reader's text of the argument goes with the
    // frame.
    const int bucket = mm_detail::kBucketIndex.index[(sizeof(JS_TryRecord) - 1) >> 3];
    // Garbage is cleared before counting. Blocks parked in the thread's cache still count as used
    // in the bucket, so they are subtracted: 10 used with 3 cached means 7 held.
    const auto blocksHeld = [bucket] {
        TempString_Reset();
        GC_CollectAll();
        KXObjectBase_FreeCache();
        return MemoryManager::Bucket(bucket).usedCount - mm_detail::t_threadCache.count[bucket];
    };
    const int64_t held = blocksHeld();
    for (int i = 0; i < 200; ++i)
        refused();
    // Were a record lost with each refusal, the count would grow by 200. The margin of 100 leaves
    // room for other blocks that share the bucket.
    EXPECT_LT(blocksHeld(), held + 100);
    EXPECT_EQ(*context.CurrentTryRecords(), nullptr);
    // The test made this string itself and must free it by hand.
    args[0].Free();
}

TEST_F(Exceptions, TryUnhookRestoresSelfAndOther) {
    FakeContext context(1);
    // Two different objects, so that a restore which swapped self and other would fail the checks.
    KXObjectBase* a = NewObject();
    KXObjectBase* b = NewObject();
    context.self = a;
    context.other = b;
    UseContext(&context);
    Call("@@try_hook@@", {Real(4), Real(-1)});
    // Cleared after the hook has saved them, so the values seen later can come from the try record
    // alone.
    context.self = context.other = nullptr;
    Call("@@try_unhook@@");
    EXPECT_EQ(context.self, a);
    EXPECT_EQ(context.other, b);
    EXPECT_EQ(*context.CurrentTryRecords(), nullptr);
}

TEST_F(Exceptions, ErrorConstructorsMakeErrorObjects) {
    RValue constructor;
    JS_GetProperty(Global(), &constructor, "SyntaxError");
    ASSERT_TRUE(JS_IsCallable(&constructor));
    RValue* made = Value();
    RValue* message = String("unexpected");
    auto* function = static_cast<CScriptRef*>(constructor.obj);
    // Calls the construct entry directly with one argument. The new object arrives in made.
    function->construct(made, function, Global(), 1, message);
    ASSERT_EQ(made->Kind(), RValueKind::Object);
    EXPECT_EQ(made->obj->prototype, JS_SyntaxErrorPrototype);
    RValue* text = Value();
    ASSERT_EQ(F_JS_ToString(text, made), kJSStatusOk);
    EXPECT_EQ(Text(*text), "SyntaxError: unexpected");

    RValue* noMessage = Value();
    // With no arguments the array may be null. The error then has no message, and its text is the
    // bare name without a colon.
    JS_TypeErrorConstructor(noMessage, nullptr, nullptr, 0, nullptr);
    text = Value();
    F_JS_ToString(text, noMessage);
    EXPECT_EQ(Text(*text), "TypeError");
}

TEST_F(Exceptions, TheUnhandledHandlerIsSetClearedAndChecked) {
    // ThrowingToString is just a convenient callable here; the test never makes the handler run.
    CScriptRef* handler = JS_NewBuiltinFunction(ThrowingToString, 1, false);
    Value(ObjectValue(handler));
    // The call answers the handler it replaces, so the first one gives undefined and the clearing
    // one below gives this handler back.
    RValue* previous = Call("exception_unhandled_handler", {ObjectValue(handler)});
    EXPECT_EQ(previous->Kind(), RValueKind::Undefined);
    EXPECT_EQ(JS_UnhandledExceptionHandler.obj, handler);

    previous = Call("exception_unhandled_handler", {Kind(RValueKind::Undefined)});
    EXPECT_EQ(previous->obj, handler);
    EXPECT_EQ(JS_UnhandledExceptionHandler.Kind(), RValueKind::Undefined);

    // Index 100999 is in the range of script ids but names no script, so it is refused when it is
    // set and not later, when an exception would need it.
    EXPECT_EQ(ErrorOf([&] { Call("exception_unhandled_handler", {Real(100000 + 999)}); }),
              "attempting to call invalid function with script index 100999");
    EXPECT_EQ(ErrorOf([&] { Call("exception_unhandled_handler", {ObjectValue(NewObject())}); }),
              "argument needs to be callable");
    // Both refused calls left the setting as it was.
    EXPECT_EQ(JS_UnhandledExceptionHandler.Kind(), RValueKind::Undefined);

    // A script id becomes a method value calling that script.
    const int id = Script_FindIdByName("scr_throw");
    Call("exception_unhandled_handler", {Real(id)});
    EXPECT_TRUE(JS_IsCallable(&JS_UnhandledExceptionHandler));
}

TEST_F(Exceptions, AnErrorThrownInOneCompiledFunctionIsCaughtInAnother) {
    const int catcher = Script_FindIdByName("scr_catch");
    const int thrower = Script_FindIdByName("scr_type_error");
    ASSERT_GE(catcher, 100000);
    RValue* result = Value();
    // The catching script receives the id of the script to call as its argument and leaves what it
    // caught in g_catch.
    RValue method = Real(thrower);
    ScriptArguments list{&method, 1};
    ASSERT_TRUE(Script_Perform(catcher, Global(), Global(), 1, result, &list));

    EXPECT_TRUE(g_catch.intact);
    // Both compiled functions have been left, one of them by the exception, and neither may remain
    // on the call stack list.
    EXPECT_EQ(g_callStackHead, nullptr);
    // The runtime error carries the thrown error's text and the place.
    ASSERT_EQ(g_catch.caught.Kind(), RValueKind::Object);
    KXObjectBase* caught = g_catch.caught.obj;
    // The message is the uncaught-exception text. It ends in two newlines because the thrown error
    // object has an empty callstack.
    EXPECT_EQ(
        MemberText(caught, "message"),
        "Unable to find a handler for exception TypeError: Trying to construct something which isn't an "
        "object\n\n");
    EXPECT_EQ(MemberText(caught, "script"), "qvl_Script_scr_type_error");
    RValue stacktrace;
    JS_GetProperty(caught, &stacktrace, "stacktrace");
    ASSERT_EQ(stacktrace.Kind(), RValueKind::Array);
    ASSERT_EQ(stacktrace.array->length, 2);
    EXPECT_EQ(Text(stacktrace.array->items[0]), "qvl_Script_scr_type_error (line 7)");
    EXPECT_EQ(Text(stacktrace.array->items[1]), "qvl_Script_scr_catch (line 2)");
    // The thrown error object itself stays the library's exception value.
    ASSERT_EQ(g_catch.thrown.Kind(), RValueKind::Object);
    EXPECT_EQ(MemberText(g_catch.thrown.obj, "name"), "TypeError");
    EXPECT_EQ(MemberText(g_catch.thrown.obj, "message"),
              "Trying to construct something which isn't an object");
}

TEST_F(Exceptions, AThrownStringCrossesCompiledFunctions) {
    const int catcher = Script_FindIdByName("scr_catch");
    const int thrower = Script_FindIdByName("scr_throw");
    RValue* result = Value();
    RValue args[2] = {Real(thrower), Kind(RValueKind::Undefined)};
    RValue_MakeString(&args[1], "boom");
    ScriptArguments list{args, 2};
    ASSERT_TRUE(Script_Perform(catcher, Global(), Global(), 2, result, &list));
    // Freed after the script has run, since the script reads it.
    args[1].Free();
    EXPECT_EQ(MemberText(g_catch.caught.obj, "message"),
              "Unable to find a handler for exception boom\nNO CALLSTACK\n");
    // The argument was freed above and the text can still be read, so the thrown value must hold
    // the string in its own right.
    EXPECT_EQ(Text(g_catch.thrown), "boom");
}

} // namespace
