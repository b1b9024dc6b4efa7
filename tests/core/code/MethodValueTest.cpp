// Method values of compiled code: function literals, bound and unbound self,
// native callbacks, static structs and constructors.
#include "core/support/CallTestSupport.h"

#include "core/code/CCode.h"
#include "core/services/Instance.h"
#include "core/services/ObjectLibrary.h"

// The folder's test files compile as one unit: this file's helpers and
// using-directives stay in a namespace of its own.
namespace method_value_cases {

using namespace calltest;

namespace {

class MethodValue : public CallFixture {
protected:
    // A method value for fn made by Method_Create, disposed with the test.
    RValue Literal(CompiledFunction fn, KXObjectBase* bound) {
        RValue method;
        RValue_InitUnset(&method);
        Method_Create(&method, fn, bound);
        EXPECT_EQ(method.Kind(), RValueKind::Object);
        if (method.obj) Track(method.obj);
        return method;
    }
    // Sets payload, flags and kind by hand, giving results a definite start value that differs
    // from Unset.
    RValue Undefined() {
        RValue value;
        value.i64 = 0;
        value.flags = 0;
        value.kind = static_cast<uint32_t>(RValueKind::Undefined);
        return value;
    }
};

// The counts of -1 mean that nothing was recorded, since 0 is a valid argument count. Tests assign
// a new CallbackLog before the call they examine.
struct CallbackLog {
    int calls = 0;
    KXObjectBase* self = nullptr;
    KXObjectBase* other = nullptr;
    int argc = -1;
    int argRefCount = -1;
    std::string argText;
};
// Global because the callback signature has no place for a context pointer.
CallbackLog g_callback;

void RecordingCallback(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args) {
    ++g_callback.calls;
    g_callback.self = self;
    g_callback.other = other;
    g_callback.argc = argc;
    // The reference count has to be read during the call, while the copied argument still exists.
    // The text goes into a std::string, so it can be checked after the copy is released.
    if (argc > 0 && args[0].Kind() == RValueKind::String && args[0].str) {
        g_callback.argRefCount = args[0].str->RefCount();
        g_callback.argText = args[0].str->Text();
    }
    // A marker value that lets the test see the callback's result arrive at the caller.
    SetReal(result, 99);
}

// A function literal of no script.
RValue* LiteralBody(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Script_anon_literal", self, result);
    *result = objtest::Object(self);
    return result;
}

} // namespace

TEST_F(MethodValue, FunctionLiteralBoundRunsOnItsObjectUnboundOnTheCaller) {
    KXObjectBase* boundTo = Struct();
    KXObjectBase* caller = Struct();
    KXObjectBase* other = Struct();
    // Both literals use the same function, which hands back the self it ran on. The result object
    // therefore shows whether the binding or the caller was used.
    RValue bound = Literal(qvl_Script_whoami, boundTo);
    RValue unbound = Literal(qvl_Script_whoami, nullptr);

    auto* method = static_cast<CScriptRef*>(bound.obj);
    EXPECT_EQ(method->objectKind, kObjectKindScriptRef);
    EXPECT_EQ(method->compiledEntry, qvl_Script_whoami);
    ASSERT_EQ(method->boundSelf.Kind(), RValueKind::Object);
    EXPECT_EQ(method->boundSelf.obj, boundTo);
    // A null bound object leaves boundSelf Unset, and Method_Call then runs the function on the
    // caller.
    EXPECT_EQ(static_cast<CScriptRef*>(unbound.obj)->boundSelf.Kind(), RValueKind::Unset);

    RValue result = Undefined();
    Method_Call(caller, other, &result, 0, &bound, nullptr);
    EXPECT_EQ(result.obj, boundTo);
    // Binding replaces self alone; other still comes from the call.
    EXPECT_EQ(g_moduleLog.whoAmIOther, other);
    Method_Call(caller, other, &result, 0, &unbound, nullptr);
    EXPECT_EQ(result.obj, caller);
}

TEST_F(MethodValue, LiteralOfAScriptGetsTheScriptsStaticStructNamedAfterIt) {
    // Method_Create gets just the function pointer, so the script, and through it the static
    // struct, has to be found from that pointer.
    RValue add = Literal(qvl_Script_add, nullptr);
    auto* method = static_cast<CScriptRef*>(add.obj);
    CScript* script = Script_Get(kAdd);
    ASSERT_NE(script->staticStruct, nullptr);
    EXPECT_EQ(method->staticStruct, script->staticStruct);
    EXPECT_STREQ(script->staticStruct->className, "qvl_Script_add");
    // An ordinary script's literal lacks this flag; the Point literal in the next test has it.
    EXPECT_EQ(method->flags & kScriptRefFlagConstructible, 0);

    // A second literal shares the struct; Script_GetStatic gives it too.
    RValue again = Literal(qvl_Script_add, nullptr);
    EXPECT_EQ(static_cast<CScriptRef*>(again.obj)->staticStruct, script->staticStruct);
    EXPECT_EQ(Script_GetStatic(ScriptId(kAdd)), script->staticStruct);
}

TEST_F(MethodValue, LiteralOfAConstructorScriptIsConstructible) {
    RValue point = Literal(qvl_Script_Point, nullptr);
    EXPECT_NE(static_cast<CScriptRef*>(point.obj)->flags & kScriptRefFlagConstructible, 0);
}

TEST_F(MethodValue, LiteralOfNoScriptHasNoStaticStruct) {
    KXObjectBase* caller = Struct();
    // LiteralBody belongs to no script, so there is no static struct to share and nothing to mark
    // the method constructible. The call still works, because it goes through the function
    // pointer.
    RValue literal = Literal(LiteralBody, nullptr);
    auto* method = static_cast<CScriptRef*>(literal.obj);
    EXPECT_EQ(method->staticStruct, nullptr);
    EXPECT_EQ(method->flags & kScriptRefFlagConstructible, 0);
    RValue result = Undefined();
    Method_Call(caller, nullptr, &result, 0, &literal, nullptr);
    EXPECT_EQ(result.obj, caller);
}

TEST_F(MethodValue, NativeCallbackGetsCopiedArgumentsReleasedAfterwards) {
    CScriptRef* function = JS_NewBuiltinFunction(RecordingCallback, 1, false);
    Track(function);
    RValue method = objtest::Object(function);
    RValue text = objtest::String("argument");
    // Method_Call takes an array of pointers, whereas the native callback expects a block of
    // consecutive values. The arguments therefore have to be copied for it.
    RValue* args[1] = {&text};
    KXObjectBase* caller = Struct();
    KXObjectBase* other = Struct();
    g_callback = CallbackLog{};

    RValue result = Undefined();
    Method_Call(caller, other, &result, 1, &method, args);

    EXPECT_EQ(g_callback.calls, 1);
    EXPECT_EQ(g_callback.self, caller);
    EXPECT_EQ(g_callback.other, other);
    EXPECT_EQ(g_callback.argc, 1);
    EXPECT_EQ(g_callback.argText, "argument");
    // One reference belongs to text and one to the copy, so 2 during the call and 1 again once the
    // block is released.
    EXPECT_EQ(g_callback.argRefCount, 2); // the block's copy holds a reference
    EXPECT_EQ(text.str->RefCount(), 1);   // given back after the call
    EXPECT_DOUBLE_EQ(result.real, 99.0);
    // The remaining reference is the test's own to give back.
    text.Free();
}

TEST_F(MethodValue, BoundNativeCallbackRunsOnTheBoundObject) {
    CScriptRef* function = JS_NewBuiltinFunction(RecordingCallback, 0, false);
    Track(function);
    KXObjectBase* boundTo = Struct();
    // Bound after creation by setting the field, which Method_Call reads when the call is made.
    function->boundSelf = objtest::Object(boundTo);
    RValue method = objtest::Object(function);
    g_callback = CallbackLog{};
    RValue result = Undefined();
    // The caller is a separate struct that no variable keeps, so seeing boundTo as self can come
    // from the binding alone.
    Method_Call(Struct(), nullptr, &result, 0, &method, nullptr);
    EXPECT_EQ(g_callback.self, boundTo);
}

TEST_F(MethodValue, AMethodWithoutBodyLeavesTheResultUndefined) {
    RValue method;
    RValue_InitUnset(&method);
    // Makes a method object that has neither a compiled function nor a native callback set.
    RValue_SetNewScriptRef(&method);
    ASSERT_NE(method.obj, nullptr);
    Track(method.obj);
    // Starts as a real, so a call that left the result untouched would fail the check below.
    RValue result = Real(8);
    Method_Call(nullptr, nullptr, &result, 0, &method, nullptr);
    EXPECT_EQ(result.Kind(), RValueKind::Undefined);
}

TEST_F(MethodValue, StaticStructsByFunctionId) {
    EXPECT_EQ(Script_GetStatic(-1), nullptr);
    EXPECT_EQ(Script_GetStatic(0), nullptr);
    // One below 100000, the id of script index 0, so it names no script.
    EXPECT_EQ(Script_GetStatic(99999), nullptr);
    // Made on first use, left as "[[Method]]", the same struct afterwards.
    KXObjectBase* statics = Script_GetStatic(ScriptId(kWhoAmI));
    ASSERT_NE(statics, nullptr);
    // Compare the literal of kAdd above: there Method_Create named the struct after the script,
    // while a struct made by this lookup keeps the general name.
    EXPECT_STREQ(statics->className, "[[Method]]");
    EXPECT_EQ(statics->GetPrototype(), nullptr);
    EXPECT_EQ(Script_GetStatic(ScriptId(kWhoAmI)), statics);
    EXPECT_EQ(Script_Get(kWhoAmI)->staticStruct, statics);
    // No script and no code object with the index.
    EXPECT_EQ(Script_GetStatic(ScriptId(kScriptCount) + 5000), nullptr);
}

TEST_F(MethodValue, StaticStructOfACodeObjectWhenNoScriptHasTheId) {
    // Lies beyond the module's scripts, so the script lookup finds nothing and the id has to be
    // resolved through the code objects.
    const int codeIndex = kScriptCount + 700;
    // The test hands the object to nobody, yet the lookup below finds it by index: constructing a
    // CCode is enough to make it known.
    CCode* code = new CCode(codeIndex, false);
    KXObjectBase* statics = Script_GetStatic(kFunctionNumberScriptBase + codeIndex);
    EXPECT_NE(statics, nullptr);
    // The struct is stored on the code object, which is how a second request gets the same one.
    EXPECT_EQ(statics, code->staticStruct);
    EXPECT_EQ(Script_GetStatic(kFunctionNumberScriptBase + codeIndex), statics);
    delete code;
}

TEST_F(MethodValue, ConstructorNamesTheInstanceAndLinksTheStaticStruct) {
    KXObjectBase* made = Struct();
    RValue x = Real(3);
    RValue* args[1] = {&x};
    // The method is given as a plain number holding the script id. Method_Call accepts this as
    // well as a method object.
    RValue point = Real(ScriptId(kPoint));
    RValue result;
    RValue_InitUnset(&result);
    Method_Call(made, nullptr, &result, 1, &point, args);
    EXPECT_STREQ(made->className, "Point");
    // The flag records that a name was given, separately from the name itself.
    EXPECT_NE(made->flags & kObjectFlagClassNameSet, 0);
    EXPECT_EQ(made->GetPrototype(), Script_GetStatic(ScriptId(kPoint)));
    // What a constructor produces is the object it ran on, so the call's result stays undefined.
    EXPECT_EQ(result.Kind(), RValueKind::Undefined);
}

TEST_F(MethodValue, ClassNameIsSetOnceByTheMostDerivedConstructor) {
    KXObjectBase* made = Struct();
    RValue point3 = Real(ScriptId(kPoint3));
    RValue result = Undefined();
    Method_Call(made, nullptr, &result, 0, &point3, nullptr);
    // The name and the prototype must both be those of Point3. As names are set once, a later
    // attempt to name the same object has no effect.
    EXPECT_STREQ(made->className, "Point3");
    EXPECT_EQ(made->GetPrototype(), Script_GetStatic(ScriptId(kPoint3)));
    EXPECT_NE(Script_GetStatic(ScriptId(kPoint3)), Script_GetStatic(ScriptId(kPoint)));
}

TEST_F(MethodValue, SetClassNameOnceAndPrototypeAccessors) {
    KXObjectBase::SetClassNameOnce(nullptr, "Nothing"); // no object: nothing happens
    KXObjectBase* object = Struct();
    KXObjectBase* proto = Struct();
    KXObjectBase::SetClassNameOnce(object, "First");
    // Ignored, because the first call already named the object.
    KXObjectBase::SetClassNameOnce(object, "Second");
    EXPECT_STREQ(object->className, "First");
    object->SetPrototype(proto);
    EXPECT_EQ(object->GetPrototype(), proto);
    EXPECT_EQ(object->prototype, proto);
}

TEST_F(MethodValue, NewStructAndNewMethodValuesLeaveTheOldPayloadAlone) {
    // The variable count is shared by the whole program, so it is saved here and put back at the
    // end. The value 3 then shows up as fixedSlotCount in both new objects.
    const int savedCount = Instance_VariableCount();
    Instance_SetVariableCount(3);
    RValue target = objtest::String("old");
    // Keeps the string record reachable. The next step overwrites target's payload, and this
    // pointer is then the one way to check and free the record.
    RefCountedString* record = target.str;
    target.flags = kRValueFlagWritable;

    RValue_SetNewStruct(&target);
    ASSERT_EQ(target.Kind(), RValueKind::Object);
    ASSERT_NE(target.obj, nullptr);
    Track(target.obj);
    EXPECT_EQ(target.obj->objectKind, kObjectKindStruct);
    EXPECT_EQ(target.obj->fixedSlotCount, 3);
    EXPECT_EQ(target.obj->defaultSlotKind, RValueKind::Unset);
    EXPECT_EQ(record->RefCount(), 1); // not released

    // Replaces the struct just as the string was replaced, without releasing it. That is why the
    // struct had to be tracked before this call.
    RValue_SetNewScriptRef(&target);
    ASSERT_NE(target.obj, nullptr);
    Track(target.obj);
    EXPECT_EQ(target.obj->objectKind, kObjectKindScriptRef);
    EXPECT_EQ(target.obj->fixedSlotCount, 3);
    // The writable flag set on target at the start is cleared too.
    EXPECT_EQ(target.flags, 0u);

    // The overwritten value did not give its reference back, so it is released here by hand.
    RefCountedString_Free(record);
    Instance_SetVariableCount(savedCount);
}

} // namespace method_value_cases
