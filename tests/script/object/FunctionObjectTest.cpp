// Native function objects, Function.prototype and bound functions.
#include "script/support/ScriptTestSupport.h"

using namespace scripttest;

namespace {

class FunctionObjects : public ObjectLibraryTest {
protected:
    // Calls a Function.prototype method with this = function.
    RValue* Method(const char* name, KXObjectBase* function, std::vector<RValue> args) {
        // The method is looked up on the prototype and not through the object passed, so a test
        // can also use a plain object as this.
        RValue method;
        JS_GetProperty(JS_FunctionPrototype, &method, name);
        EXPECT_TRUE(JS_IsCallable(&method)) << name;
        RValue* result = Value();
        // The object serves as both self and other. The vector is a by-value parameter, so its
        // storage outlives the call.
        JS_CallFunction(function, function, result, method.obj, static_cast<int>(args.size()),
                        args.empty() ? nullptr : args.data());
        return result;
    }
};

// What the latest call of Recorder received. Tests reset it before a call, so that a leftover from
// an earlier one cannot satisfy a check.
struct CallRecord {
    KXObjectBase* self = nullptr;
    std::vector<RValue> args;
};
CallRecord g_call;

// Stands in as the target function: it keeps self and the arguments, and returns the argument
// count after freeing what the result held.
void Recorder(RValue* result, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
    g_call.self = self;
    g_call.args.assign(args, args + argc);
    result->Free();
    *result = Real(argc);
}

TEST_F(FunctionObjects, ANativeFunctionFollowsTheRecipe) {
    CScriptRef* function = JS_NewBuiltinFunction(Recorder, 2, true);
    Value(ObjectValue(function));
    EXPECT_STREQ(function->className, "Function");
    EXPECT_EQ(function->prototype, JS_FunctionPrototype);
    EXPECT_EQ(function->construct, JS_DefaultConstruct);
    EXPECT_EQ(function->hasInstance, JS_Function_HasInstance);
    RValue length;
    JS_GetProperty(function, &length, "length");
    EXPECT_EQ(length.real, 2);
    // No flag is set, so the property is neither writable, enumerable nor configurable.
    EXPECT_EQ(length.flags, 0u);

    // "length" can be neither overwritten nor deleted.
    RValue other = Real(9);
    other.flags = 0;
    // The answer 0 is a refusal. The last argument is false, so the refusal is reported quietly.
    EXPECT_EQ(JS_Object_DefineOwnProperty(function, "length", &other, false), 0);
    RValue deleted = Kind(RValueKind::Undefined);
    JS_Object_Delete(function, &deleted, "length", false);
    EXPECT_EQ(deleted.real, 0.0);
    JS_GetProperty(function, &length, "length");
    EXPECT_EQ(length.real, 2);
}

TEST_F(FunctionObjects, ToStringNeedsAFunctionObject) {
    // Function.prototype is not itself accepted as a function object here, although the method is
    // found on it.
    EXPECT_NE(ErrorOf([&] { Method("toString", JS_FunctionPrototype, {}); }).find("TypeError: NoMessage"),
              std::string::npos);
    CScriptRef* function = JS_NewBuiltinFunction(Recorder, 0, false);
    Value(ObjectValue(function));
    RValue* text = Method("toString", function, {});
    // rfind with position 0 tests whether the text starts with the prefix. What follows varies
    // from run to run, so it is not compared.
    EXPECT_EQ(Text(*text).rfind("function 0x", 0), 0u) << Text(*text);
}

TEST_F(FunctionObjects, ApplySpreadsAnArrayLikeObject) {
    CScriptRef* function = JS_NewBuiltinFunction(Recorder, 0, false);
    Value(ObjectValue(function));
    KXObjectBase* target = NewObject();

    g_call = CallRecord();
    // An undefined argument list counts as an empty one.
    Method("apply", function, {ObjectValue(target), Kind(RValueKind::Undefined)});
    EXPECT_EQ(g_call.self, target);
    EXPECT_EQ(g_call.args.size(), 0u);

    KXObjectBase* list = NewObject();
    // The length says 2 but only "0" exists. The count follows the length, and the missing index 1
    // arrives as an Unset value.
    list->AddReal("length", 2, 7);
    list->AddReal("0", 5, 7);
    Method("apply", function, {ObjectValue(target), ObjectValue(list)});
    ASSERT_EQ(g_call.args.size(), 2u);
    EXPECT_EQ(g_call.args[0].real, 5);
    EXPECT_EQ(g_call.args[1].Kind(), RValueKind::Unset);

    // A number is neither undefined nor an object, so it is refused and not taken as an empty
    // list.
    EXPECT_NE(ErrorOf([&] {
                  Method("apply", function, {ObjectValue(target), Real(3)});
              }).find("Second argument to Function.prototype.apply is not an object"),
              std::string::npos);
}

TEST_F(FunctionObjects, ApplyRefusesAHostileLength) {
    // Pins a departure: the message "Too many arguments for Function.prototype.apply" is the runner's own.
    CScriptRef* function = JS_NewBuiltinFunction(Recorder, 0, false);
    Value(ObjectValue(function));
    KXObjectBase* list = NewObject();
    // 4e9 does not fit in a signed 32-bit count, whose largest value is 2147483647. The length has
    // to be checked before it is converted or used to reserve space.
    list->AddReal("length", 4e9, 7);
    g_call = CallRecord();
    const std::string error = ErrorOf([&] {
        Method("apply", function, {ObjectValue(list), ObjectValue(list)});
    });
    EXPECT_NE(error.find("RangeError: Too many arguments for Function.prototype.apply"), std::string::npos)
        << error;
    // Still null after the reset, so the target function did not run.
    EXPECT_EQ(g_call.self, nullptr);
}

TEST_F(FunctionObjects, ThisOfCallIsChosenByTheEs3Rule) {
    CScriptRef* function = JS_NewBuiltinFunction(Recorder, 0, false);
    Value(ObjectValue(function));
    g_call = CallRecord();
    // A null this becomes the global object. It is not counted as an argument, so two remain.
    Method("call", function, {Kind(RValueKind::Null), Real(1), Real(2)});
    EXPECT_EQ(g_call.self, Global());
    EXPECT_EQ(g_call.args.size(), 2u);

    // Self has to be an object, so the number 7 is wrapped in a Number object.
    Method("call", function, {Real(7)});
    ASSERT_NE(g_call.self, nullptr);
    EXPECT_STREQ(g_call.self->className, "Number");

    EXPECT_NE(ErrorOf([&] {
                  Method("call", NewObject(), {});
              }).find("Using Function.prototype.call on a non-callable object"),
              std::string::npos);
}

TEST_F(FunctionObjects, BindRecordsItsTargetThisAndArguments) {
    CScriptRef* function = JS_NewBuiltinFunction(Recorder, 1, false);
    Value(ObjectValue(function));
    KXObjectBase* target = NewObject();
    RValue* bound = Method("bind", function, {ObjectValue(target), Real(10), Real(20)});
    ASSERT_TRUE(JS_IsCallable(bound));
    RValue length;
    JS_GetProperty(bound->obj, &length, "length");
    EXPECT_EQ(length.real, 0); // 1 + 1 - 3, never negative

    g_call = CallRecord();
    RValue callArgument = Real(30);
    RValue* result = Value();
    // The global object is passed as self, but the bound target must win. The arguments arrive as
    // 10, 20, 30: the bound ones first, then the one of this call.
    JS_CallFunction(Global(), Global(), result, bound->obj, 1, &callArgument);
    EXPECT_EQ(g_call.self, target);
    ASSERT_EQ(g_call.args.size(), 3u);
    EXPECT_EQ(g_call.args[0].real, 10);
    EXPECT_EQ(g_call.args[1].real, 20);
    EXPECT_EQ(g_call.args[2].real, 30);

    // The bound function's "caller" throws.
    RValue* caller = Value();
    // JS_Get runs accessors, which is what makes the throw happen.
    EXPECT_NE(ErrorOf([&] { JS_Get(bound->obj, caller, "caller"); }).find("TypeError: NoMessage"),
              std::string::npos);
}

TEST_F(FunctionObjects, BindWithOneNumberBindsThatNumber) {
    // Pins a departure: through the Array constructor's rule the one number
    // 3 would bind three holes, and a call would pass three undefined
    // values instead of 3.
    CScriptRef* function = JS_NewBuiltinFunction(Recorder, 0, false);
    Value(ObjectValue(function));
    RValue* bound = Method("bind", function, {Kind(RValueKind::Undefined), Real(3)});
    RValue boundArgs;
    JS_GetProperty(bound->obj, &boundArgs, "[[BoundArgs]]");
    ASSERT_EQ(boundArgs.Kind(), RValueKind::Object);
    KXObjectBase* store = JS_ElementStore(boundArgs.obj);
    ASSERT_NE(store, nullptr);
    // One slot with the number itself; the Array constructor's rule would have given three.
    ASSERT_EQ(store->fixedSlotCount, 1);
    EXPECT_EQ(store->fixedSlots[0].Kind(), RValueKind::Real);
    EXPECT_EQ(store->fixedSlots[0].real, 3);

    g_call = CallRecord();
    RValue* result = Value();
    // Called with no arguments, so whatever arrives was bound.
    JS_CallFunction(Global(), Global(), result, bound->obj, 0, nullptr);
    ASSERT_EQ(g_call.args.size(), 1u);
    EXPECT_EQ(g_call.args[0].Kind(), RValueKind::Real);
    EXPECT_EQ(g_call.args[0].real, 3);
}

TEST_F(FunctionObjects, ABoundFunctionOfABoundFunctionRunsTheInnermostTarget) {
    // Each link's arguments come before those of the link outside it, and
    // the innermost bound this is the one the target sees.
    CScriptRef* function = JS_NewBuiltinFunction(Recorder, 0, false);
    Value(ObjectValue(function));
    KXObjectBase* inner = NewObject();
    KXObjectBase* outer = NewObject();
    RValue* first = Method("bind", function, {ObjectValue(inner), Real(1), Real(2)});
    RValue* second = Method("bind", first->obj, {ObjectValue(outer), Real(3)});
    // The links carry 1, 2, then 3, then 4, 5, and the call adds 6. The target sees 1 to 6 in
    // order, and inner as this, even though outer was bound twice later.
    RValue* third = Method("bind", second->obj, {ObjectValue(outer), Real(4), Real(5)});
    g_call = CallRecord();
    RValue callArgument = Real(6);
    JS_CallFunction(Global(), Global(), Value(), third->obj, 1, &callArgument);
    EXPECT_EQ(g_call.self, inner);
    ASSERT_EQ(g_call.args.size(), 6u);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(g_call.args[size_t(i)].real, i + 1) << i;
}

TEST_F(FunctionObjects, HasInstanceWalksTheValuesPrototypeChain) {
    CScriptRef* constructor = JS_NewBuiltinFunction(Recorder, 0, true);
    Value(ObjectValue(constructor));
    RValue* value = Value();
    // The answer 2 means the test could not be made, apart from 1 for an instance and 0 for none.
    EXPECT_EQ(JS_Function_HasInstance(constructor, Value(ObjectValue(NewObject()))), 2); // no slot 0

    // Slot 0 of the constructor holds the prototype object that is searched for on the value's
    // chain.
    KXObjectBase* proto = NewObject();
    *constructor->GetOrAllocSlot(0) = ObjectValue(proto);
    KXObjectBase* grandchild = NewObject();
    KXObjectBase* child = NewObject();
    child->prototype = proto;
    // The chain is grandchild, child, proto, so the match comes at the second step.
    grandchild->prototype = child;
    *value = ObjectValue(grandchild);
    EXPECT_EQ(JS_Function_HasInstance(constructor, value), 1);
    // The walk starts at the value's prototype and not at the value, so proto is not an instance
    // by itself.
    EXPECT_EQ(JS_Function_HasInstance(constructor, Value(ObjectValue(proto))), 0);
    EXPECT_EQ(JS_Function_HasInstance(constructor, Value(Real(1))), 0);
}

TEST_F(FunctionObjects, FunctionConstructorAndNativeAccessorPairs) {
    RValue function;
    JS_GetProperty(Global(), &function, "Function");
    ASSERT_TRUE(JS_IsCallable(&function));
    const RValue* slot0 = function.obj->GetSlot(0);
    ASSERT_NE(slot0, nullptr);
    EXPECT_EQ(slot0->obj, JS_FunctionPrototype);
    EXPECT_STREQ(JS_FunctionPrototype->className, "[[Function]]");
    // Function.prototype inherits from Object.prototype, so functions find the object methods too.
    EXPECT_EQ(JS_FunctionPrototype->prototype, JS_ObjectPrototype);
}

// Uses the signature of compiled functions: the result comes third, arguments are an array of
// pointers, and the result pointer is returned.
RValue* NativeGetter(KXObjectBase*, KXObjectBase*, RValue* result, int, RValue**) {
    result->Free();
    *result = Real(64);
    return result;
}

TEST_F(FunctionObjects, NativeAccessorPairsCallTheirRoutine) {
    KXObjectBase* object = NewObject();
    // The setter is null, so this pair supports reading alone.
    object->AddObject("room_speed", JS_NewNativeAccessorPair(NativeGetter, nullptr), 1);
    RValue* value = Value();
    JS_Get(object, value, "room_speed");
    EXPECT_EQ(value->real, 64);
}

} // namespace
