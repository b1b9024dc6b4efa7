// The support built-ins compiled code calls for literals, new, typeof,
// instanceof and for-in.
#include "core/code/CCode.h"
#include "script/support/ScriptTestSupport.h"

#include <algorithm>
#include <set>

using namespace scripttest;

namespace {

// Calls the runtime routines behind typeof, new, instanceof, literals and for-in by their built-in
// names and compares the returned value or the exception with the expected one. The fixture turns
// a failed call into one line of text, so a wrong error type and a wrong message both show in a
// string comparison. For-in tests follow a fixed order: take an iterator, ask for names until the
// answer is not a string, then delete the iterator. Several tests also look at slots, prototypes
// and reference counts, which the returned value alone would not show.
class SupportBuiltins : public ObjectLibraryTest {
protected:
    // Returns a plain copy that adds no reference; the value from Value() keeps owning the text.
    RValue String(const char* text) {
        RValue* value = Value();
        RValue_MakeString(value, text);
        return *value;
    }
    // ErrorOf only decides whether the call failed. If it did not, "<no error>" is passed on, so
    // the test's comparison fails with a readable text.
    std::string ThrownBy(const char* name, std::vector<RValue> args) {
        const std::string error = ErrorOf([&] { Call(name, std::move(args)); });
        if (error == "<no error>") return error;
        return ThrownName() + ": " + ThrownMessage();
    }
};

TEST_F(SupportBuiltins, TypeofByKind) {
    RValue int64 = Kind(RValueKind::Int64);
    RValue method = Kind(RValueKind::Undefined);
    Method_Create(&method, qvl_Script_Point, nullptr);
    Value(method);
    struct Case {
        RValue value;
        const char* expected;
    };
    // Null and an object value with a null pointer both answer "object". The Array kind is
    // separate from objects that hold elements and answers "[[unknown]]".
    const Case cases[] = {
        {int64, "number"},
        {Kind(RValueKind::Unset), "undefined"},
        {method, "function"},
        {Kind(RValueKind::Array), "[[unknown]]"},
        {Kind(RValueKind::Null), "object"},
        {ObjectValue(nullptr), "object"},
        {String("s"), "string"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text(*Call("@@typeof@@", {c.value})), c.expected);
    RValue boolean = Kind(RValueKind::Bool);
    EXPECT_EQ(Text(*Call("@@typeof@@", {boolean})), "boolean");
}

// Each case gets past the check that stopped the one before: no argument, an unset value, an
// object that is no function, and last a function without a constructor. The differing messages
// show which check answered.
TEST_F(SupportBuiltins, NewReportsWhatCannotBeConstructed) {
    EXPECT_EQ(ThrownBy("@@new@@", {}), "TypeError: Trying to construct something which isn't an object");
    EXPECT_EQ(ThrownBy("@@new@@", {Kind(RValueKind::Unset)}),
              "ReferenceError: Trying to find a constructor which does not exist");
    EXPECT_EQ(ThrownBy("@@new@@", {ObjectValue(NewObject())}),
              "TypeError: Trying to construct something that isn't a function");
    CScriptRef* plain = JS_NewBuiltinFunction(nullptr, 0, false);
    EXPECT_EQ(ThrownBy("@@new@@", {ObjectValue(plain)}),
              "TypeError: Trying to construct something that does not have a constructor");
}

TEST_F(SupportBuiltins, NewOfAScriptFunctionUsesItsPrototypeSlot) {
    const int id = Script_FindIdByName("Point");
    RValue* function = Call("@@script_ref@@", {Real(id)});
    ASSERT_TRUE(JS_IsCallable(function));
    EXPECT_EQ(static_cast<CScriptRef*>(function->obj)->construct, JS_ScriptConstruct);
    const RValue* slot0 = function->obj->GetSlot(0);
    ASSERT_NE(slot0, nullptr);
    EXPECT_STREQ(slot0->obj->className, "FunctionPrototype");

    // Cleared first so that a pointer left by an earlier test cannot satisfy the comparison with
    // the new object.
    g_pointSelf = nullptr;
    RValue* made = Call("@@new@@", {*function, Real(4)});
    ASSERT_EQ(made->Kind(), RValueKind::Object);
    // Pointer identity matters: the new object links to the very object in slot 0, not to a copy,
    // so later additions to that prototype reach it.
    EXPECT_EQ(made->obj->prototype, slot0->obj);
    EXPECT_EQ(g_pointSelf, made->obj);
    RValue x;
    JS_GetProperty(made->obj, &x, "x");
    EXPECT_EQ(x.real, 4);
    // The function comes first and the tested value second, the reverse of the order in a script
    // expression.
    EXPECT_EQ(Call("@@instanceof@@", {*function, *made})->real, 1.0);
}

// Covers the other construction routine, where the prototype comes from staticStruct of the method
// value instead of slot 0, and where the first argument can also be a script id.
TEST_F(SupportBuiltins, StructConstructorsGetTheStructAsSelfAndKeepTheirBinding) {
    RValue* constructor = Value();
    Method_Create(constructor, qvl_Script_Point, nullptr);
    auto* function = static_cast<CScriptRef*>(constructor->obj);
    ASSERT_TRUE(function->flags & kScriptRefFlagConstructible);
    g_pointSelf = nullptr;
    RValue* made = Call("@@NewQVLObject@@", {*constructor, Real(9)});
    ASSERT_EQ(made->Kind(), RValueKind::Object);
    EXPECT_EQ(g_pointSelf, made->obj);
    EXPECT_EQ(made->obj->prototype, function->staticStruct);
    // A compiled constructor names its class itself; the method value has no script.
    EXPECT_STREQ(made->obj->className, "Object");
    // The struct is self for the call only. Were it left bound in the method value, later calls
    // through that value could run on this old struct.
    EXPECT_EQ(function->boundSelf.Kind(), RValueKind::Unset);
    RValue x;
    JS_GetProperty(made->obj, &x, "x");
    EXPECT_EQ(x.real, 9);

    // A second struct from the same constructor is a new self.
    RValue* second = Call("@@NewQVLObject@@", {*constructor, Real(1)});
    EXPECT_EQ(g_pointSelf, second->obj);
    EXPECT_NE(second->obj, made->obj);

    // By script id: the global variable named after the script is made once.
    RValue* byId = Call("@@NewQVLObject@@", {Real(Script_FindIdByName("Point")), Real(2)});
    EXPECT_EQ(g_pointSelf, byId->obj);
    RValue global;
    JS_GetProperty(Global(), &global, "Point");
    EXPECT_TRUE(JS_IsCallable(&global));
}

// Pins the order of steps inside the routine: the struct exists and has its prototype before the
// missing constructor is reported, so a failed call still leaves an object in the result.
TEST_F(SupportBuiltins, ANonConstructorFailsAfterThePrototypeWasSet) {
    RValue* method = Value();
    Method_Create(method, qvl_Script_scr_throw, nullptr);
    auto* function = static_cast<CScriptRef*>(method->obj);
    RValue* result = Value();
    RValue args[1] = {*method};
    int index = -1;
    ASSERT_TRUE(Code_Function_Find("@@NewQVLObject@@", &index));
    // Called directly, so the result is seen as the built-in left it.
    BuiltinRoutine routine = Builtin_Get(index)->function;
    const std::string error = ErrorOf([&] {
        routine(result, reinterpret_cast<CInstance*>(Global()), reinterpret_cast<CInstance*>(Global()), 1,
                args);
    });
    EXPECT_EQ(error, "target function for 'new' must be a constructor");
    ASSERT_EQ(result->Kind(), RValueKind::Object);
    EXPECT_EQ(result->obj->prototype, function->staticStruct);
}

TEST_F(SupportBuiltins, InstanceofChecksItsOperands) {
    EXPECT_EQ(Call("@@instanceof@@", {ObjectValue(nullptr), Real(1)})->real, 0.0);
    EXPECT_EQ(ThrownBy("@@instanceof@@", {Real(1), Real(1)}),
              "TypeError: Trying to look for instances of something which isn't an object");
    EXPECT_EQ(ThrownBy("@@instanceof@@", {ObjectValue(NewObject()), Real(1)}),
              "TypeError: Trying to find instances of something which isn't a function (2)");
    // The number in first place would fail the object check as above, so this message shows that
    // the unset second operand is checked before it.
    EXPECT_EQ(ThrownBy("@@instanceof@@", {Real(1), Kind(RValueKind::Unset)}),
              "ReferenceError: lhs of instanceof does not exist");
    CScriptRef* noSlot = JS_NewBuiltinFunction(nullptr, 0, false);
    EXPECT_EQ(ThrownBy("@@instanceof@@", {ObjectValue(noSlot), ObjectValue(NewObject())}),
              "TypeError: Left-hand side of instanceof is not an object");
}

TEST_F(SupportBuiltins, LiteralsOfArraysAndObjects) {
    RValue* array = Call("@@NewArray@@", {Real(1), Real(2), Real(3)});
    KXObjectBase* store = JS_ElementStore(array->obj);
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->fixedSlotCount, 3);
    EXPECT_EQ(store->fixedSlotCapacity, 8);
    EXPECT_EQ(store->fixedSlots[2].real, 3);
    EXPECT_EQ(store->fixedSlots[2].flags, 7u);
    RValue length = Kind(RValueKind::Undefined);
    JS_Get(array->obj, &length, "length");
    EXPECT_EQ(length.real, 3);

    // This routine gives a value of the Array kind, read through array->length and items;
    // @@NewArray@@ gives an object whose elements are reached through JS_ElementStore.
    RValue* empty = Call("@@NewQVLArray@@");
    ASSERT_EQ(empty->Kind(), RValueKind::Array);
    EXPECT_EQ(empty->array->refcount, 2);
    RValue* filled = Call("@@NewQVLArray@@", {Real(5), String("x")});
    EXPECT_EQ(filled->array->length, 2);
    EXPECT_EQ(Text(filled->array->items[1]), "x");

    // Arguments are taken as name and value pairs in order. The name hp occurs twice, with 10 and
    // then 11, and the later value replaces the earlier.
    RValue* object = Call("@@NewObject@@",
                          {String("hp"), Real(10), String("name"), String("ann"), String("hp"), Real(11)});
    ASSERT_EQ(object->Kind(), RValueKind::Object);
    EXPECT_EQ(object->obj->prototype, JS_ObjectPrototype);
    RValue hp;
    JS_GetProperty(object->obj, &hp, "hp");
    EXPECT_EQ(hp.real, 11);
    EXPECT_EQ(hp.flags, 7u);
    EXPECT_EQ(MemberText(object->obj, "name"), "ann");
}

TEST_F(SupportBuiltins, AccessorLiteralsPutTheGetterFirst) {
    CScriptRef* getter = JS_NewBuiltinFunction(nullptr, 0, false);
    CScriptRef* setter = JS_NewBuiltinFunction(nullptr, 1, false);
    // The call passes the setter first and the getter second; the pair stores them the other way
    // round, getter in slot 0 and setter in slot 1.
    RValue* pair = Call("@@NewProperty@@", {ObjectValue(setter), ObjectValue(getter)});
    ASSERT_TRUE(JS_IsAccessorPair(pair));
    EXPECT_EQ(pair->obj->GetSlot(0)->Kind(), RValueKind::Accessor);
    EXPECT_EQ(pair->obj->GetSlot(0)->obj, getter);
    EXPECT_EQ(pair->obj->GetSlot(1)->obj, setter);
}

TEST_F(SupportBuiltins, ThisOtherGlobalAndNullValues) {
    KXObjectBase* self = NewObject();
    EXPECT_EQ(Call("@@This@@", {}, self)->obj, self);
    EXPECT_EQ(Call("@@Global@@")->obj, Global());
    EXPECT_EQ(Call("@@Null@@")->Kind(), RValueKind::Null);
    // Two different nulls: @@Null@@ returns the Null kind, this one the Object kind with a null
    // pointer, so testing the kind alone is not enough.
    RValue* nullObject = Call("@@NullObject@@");
    EXPECT_EQ(nullObject->Kind(), RValueKind::Object);
    EXPECT_EQ(nullObject->obj, nullptr);
    EXPECT_EQ(Call("@@GetInstance@@", {Real(999999)})->obj, nullptr);
}

// --- for-in --------------------------------------------------------------------------

TEST_F(SupportBuiltins, ForInOverNullIteratesNothing) {
    // Looping over null gives Undefined instead of an iterator, and the delete call accepts that
    // value, so a loop can end the same way whether or not it had anything to walk.
    RValue* iterator = Call("@@ForInIterator@@", {Kind(RValueKind::Null)});
    EXPECT_EQ(iterator->Kind(), RValueKind::Undefined);
    EXPECT_EQ(ErrorOf([&] { Call("@@ForInIteratorDelete@@", {*iterator}); }), "<no error>");
    EXPECT_EQ(ErrorOf([&] { Call("@@ForInIteratorGetNext@@", {Real(1)}); }),
              "For-in loop stack inbalance - expecting the iterator to be on top of the stack at this point");
}

TEST_F(SupportBuiltins, ForInListsEnumerablePropertiesOfTheChain) {
    KXObjectBase* proto = NewObject();
    proto->AddReal("inherited", 1, 7);
    KXObjectBase* object = NewObject();
    object->prototype = proto;
    object->AddReal("a", 1, 7);
    // Only the writable flag is set, which keeps this name out of the list.
    object->AddReal("hidden", 1, kRValueFlagWritable);
    RValue* iterator = Call("@@ForInIterator@@", {ObjectValue(object)});
    ASSERT_EQ(iterator->Kind(), RValueKind::Iterator);
    std::vector<std::string> names;
    for (;;) {
        RValue* name = Call("@@ForInIteratorGetNext@@", {*iterator});
        if (name->Kind() != RValueKind::String) break;
        names.push_back(Text(*name));
    }
    Call("@@ForInIteratorDelete@@", {*iterator});
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a", "inherited"}));
}

// Pins a departure: the walk takes the keys at its start, where it would
// take the map entry at its position each step.
TEST_F(SupportBuiltins, ForInSurvivesTheStructChangingInTheLoop) {
    KXObjectBase* object = NewObject();
    for (int i = 0; i < 6; ++i)
        object->AddReal(("k" + std::to_string(i)).c_str(), i, 7);
    RValue* iterator = Call("@@ForInIterator@@", {ObjectValue(object)});
    // A multiset keeps repeats, so a name returned twice is counted twice and the check below
    // catches it.
    std::multiset<std::string> seen;
    int added = 0;
    // The key deleted in the loop: one the walk has not reached yet (the
    // walk's order follows the variable ids, which depend on what ran before).
    std::string victim;
    // Four keys are added per step. The limit of 100 steps ends the test even if the walk were to
    // follow the growing map for ever.
    for (int step = 0; step < 100; ++step) {
        RValue* name = Call("@@ForInIteratorGetNext@@", {*iterator});
        if (name->Kind() != RValueKind::String) break;
        seen.insert(Text(*name));
        // Chosen once, after the first name. If that was k5 the victim is k4, otherwise k5, so it
        // is never the name already returned.
        if (victim.empty()) victim = Text(*name) == "k5" ? "k4" : "k5";
        // Each step deletes a later key and adds enough keys to make the map grow.
        RValue deleted = Kind(RValueKind::Undefined);
        JS_Object_Delete(object, &deleted, victim.c_str(), false);
        for (int j = 0; j < 4; ++j, ++added)
            object->AddReal(("added" + std::to_string(added)).c_str(), added, 7);
    }
    Call("@@ForInIteratorDelete@@", {*iterator});
    for (const std::string& name : seen)
        EXPECT_EQ(seen.count(name), 1u) << name;
    EXPECT_EQ(seen.count(victim), 0u);
    // The five remaining keys must each appear exactly once. Nothing is demanded of the added keys
    // beyond not appearing twice.
    for (int i = 0; i < 6; ++i) {
        const std::string key = "k" + std::to_string(i);
        if (key != victim) {
            EXPECT_EQ(seen.count(key), 1u) << key;
        }
    }
}

TEST_F(SupportBuiltins, AForInLoopLeftThroughAnExceptionReleasesItsIterator) {
    KXObjectBase* object = NewObject();
    object->AddReal("key", 1, 7);
    const int catcher = Script_FindIdByName("scr_catch");
    RValue args[2] = {Real(Script_FindIdByName("scr_forin_throw")), ObjectValue(object)};
    ScriptArguments list{args, 2};
    const int before = JS_LiveIteratorCount();
    ASSERT_TRUE(Script_Perform(catcher, Global(), Global(), 2, Value(), &list));
    EXPECT_EQ(Text(g_catch.thrown), "key") << MemberText(g_catch.caught.obj, "message");
    EXPECT_EQ(JS_LiveIteratorCount(), before + 1); // its loop is gone, its iterator not yet

    // The next loop frees it; a live loop's iterator stays usable.
    RValue* iterator = Call("@@ForInIterator@@", {ObjectValue(object)});
    // The count is unchanged because two things happened in one call: the abandoned iterator was
    // freed and the new one added.
    EXPECT_EQ(JS_LiveIteratorCount(), before + 1);
    EXPECT_EQ(Text(*Call("@@ForInIteratorGetNext@@", {*iterator})), "key");
    Call("@@ForInIteratorDelete@@", {*iterator});
    EXPECT_EQ(JS_LiveIteratorCount(), before);
    // A stale iterator value is refused instead of used.
    EXPECT_EQ(ErrorOf([&] { Call("@@ForInIteratorGetNext@@", {*iterator}); }),
              "For-in loop stack inbalance - expecting the iterator to be on top of the stack at this point");
}

// Indexes come back as texts in ascending order, so unlike the struct test this one compares
// without sorting. The length property is not listed.
TEST_F(SupportBuiltins, ForInOverAnArrayObjectListsTheElements) {
    RValue* array = Call("@@NewArray@@", {Real(1), Real(2)});
    RValue* iterator = Call("@@ForInIterator@@", {*array});
    std::vector<std::string> names;
    for (;;) {
        RValue* name = Call("@@ForInIteratorGetNext@@", {*iterator});
        if (name->Kind() != RValueKind::String) break;
        names.push_back(Text(*name));
    }
    Call("@@ForInIteratorDelete@@", {*iterator});
    EXPECT_EQ(names, (std::vector<std::string>{"0", "1"}));
}

TEST_F(SupportBuiltins, CopyStaticFillsThePrototypeOnce) {
    const int id = Script_FindIdByName("Point");
    KXObjectBase* statics = Script_GetStatic(id);
    ASSERT_NE(statics, nullptr);
    statics->AddReal("count", 3, 7);
    KXObjectBase* proto = NewObject();
    KXObjectBase* self = NewObject();
    self->prototype = proto;
    // The copy goes into the prototype of self, and fills the existing prototype object instead of
    // replacing it.
    Call("@@CopyStatic@@", {Real(id)}, self);
    RValue count;
    JS_GetProperty(proto, &count, "count");
    EXPECT_EQ(count.real, 3);
    EXPECT_EQ(self->prototype, proto);

    // A prototype that holds the statics-initialised marker is left alone.
    KXObjectBase* marked = NewObject();
    marked->AddReal(CCode::kStaticsMarkerName, 1, 0);
    self->prototype = marked;
    Call("@@CopyStatic@@", {Real(id)}, self);
    EXPECT_FALSE(marked->HasVariable("count"));
}

TEST_F(SupportBuiltins, DeleteReleasesItsArgument) {
    RValue* held = Value();
    RValue_MakeString(held, "text");
    RValue argument = *held;
    // A plain copy adds no reference, so one is taken here for the built-in to release: the count
    // goes from 1 to 2, and the call brings it back to 1.
    argument.str->AddRef();
    Call("@@delete@@", {argument});
    EXPECT_EQ(held->str->RefCount(), 1);
}

} // namespace
