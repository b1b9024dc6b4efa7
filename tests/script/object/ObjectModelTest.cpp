// Properties of the object model: definition rules, deletion, lookups along
// the prototype chain, accessors, descriptors and the struct prototype.
#include "script/support/ScriptTestSupport.h"

#include "core/memory/MemoryManager.h"
#include "core/value/ValueText.h"

using namespace scripttest;

namespace {

// Works on a copy, so the caller's value keeps its own flags.
RValue WithFlags(RValue value, uint32_t flags) {
    value.flags = flags;
    return value;
}

// Finds the property on the object itself, ignoring prototypes, and gives null for a name it does
// not have. A deleted property still has its slot, which then holds Unset.
RValue* Own(KXObjectBase* object, const char* name) {
    const int id = Code_Variable_Lookup(object, name);
    return id < 0 ? nullptr : object->GetSlot(id);
}

std::string ValueText(const RValue* value) {
    char* base = nullptr;
    char* position = nullptr;
    size_t capacity = 0;
    // The append routine allocates the buffer and may move it, hence the references. The text is
    // copied out before the buffer goes back to the memory manager, and a null buffer reads as an
    // empty string.
    RValue_AppendText(base, position, capacity, value);
    std::string text = base ? base : "";
    MemoryManager::Free(base);
    return text;
}

class ObjectModel : public ObjectLibraryTest {};

TEST_F(ObjectModel, DefiningOverAnUndefinedPropertyIsAFreshDefinition) {
    KXObjectBase* object = NewObject();
    RValue undefinedLocked = WithFlags(Kind(RValueKind::Undefined), 0); // not configurable, not writable
    // The answer 1 means the definition was made.
    ASSERT_EQ(JS_Object_DefineOwnProperty(object, "hp", &undefinedLocked, false), 1);

    RValue five = WithFlags(Real(5), 7);
    // An ordinary property with flags 0 would refuse this. Since the stored value is undefined,
    // the definition is treated as new, and both the value and flags 7 are taken.
    EXPECT_EQ(JS_Object_DefineOwnProperty(object, "hp", &five, false), 1);
    ASSERT_NE(Own(object, "hp"), nullptr);
    EXPECT_EQ(Own(object, "hp")->real, 5);
    EXPECT_EQ(Own(object, "hp")->flags, 7u);

    // The extensible flag is checked as for a new property.
    JS_Object_DefineOwnProperty(object, "mp", &undefinedLocked, false);
    // "mp" already exists with an undefined value. It counts as new, so an object that is not
    // extensible must refuse it.
    object->flags &= ~kObjectFlagExtensible;
    EXPECT_EQ(JS_Object_DefineOwnProperty(object, "mp", &five, false), 0);
    // The same refusal answers 0 when the last argument is false and 2 when it is true.
    EXPECT_EQ(JS_Object_DefineOwnProperty(object, "mp", &five, true), 2);
}

TEST_F(ObjectModel, NonConfigurablePropertiesFollowTheRedefinitionRules) {
    struct Case {
        const char* name;
        uint32_t current;
        RValue descriptor;
        int expected;
    };
    const uint32_t E = kRValueFlagEnumerable, C = kRValueFlagConfigurable, W = kRValueFlagWritable;
    // None of the starting states has the configurable flag, and each begins with the value 1.
    // Giving up a right or changing a writable value is allowed; gaining a right is not.
    const Case cases[] = {
        {"enumerable writable may become non-enumerable", E | W, WithFlags(Real(1), W), 1},
        {"non-enumerable may not become enumerable", W, WithFlags(Real(1), E | W), 2},
        {"may not become configurable", E | W, WithFlags(Real(1), C | E | W), 2},
        {"read-only keeps its value", E, WithFlags(Real(2), E), 2},
        {"read-only may not become writable", E, WithFlags(Real(1), E | W), 2},
        {"read-only same value and flags is no change", E, WithFlags(Real(1), E), 1},
        {"writable takes a new value", E | W, WithFlags(Real(9), E | W), 1},
    };
    for (const Case& c : cases) {
        // A new object for each case, so one redefinition cannot affect the next.
        KXObjectBase* object = NewObject();
        RValue initial = WithFlags(Real(1), c.current);
        ASSERT_EQ(JS_Object_DefineOwnProperty(object, "v", &initial, true), 1);
        // The table is const and the call takes a pointer to a value it may change, so it gets a
        // copy.
        RValue descriptor = c.descriptor;
        EXPECT_EQ(JS_Object_DefineOwnProperty(object, "v", &descriptor, true), c.expected) << c.name;
        // A refused definition must leave no trace: neither the value nor the flags may be partly
        // changed.
        if (c.expected == 2) {
            EXPECT_EQ(Own(object, "v")->real, 1) << c.name;
            EXPECT_EQ(Own(object, "v")->flags, c.current) << c.name;
        }
    }
}

TEST_F(ObjectModel, RedefiningABoolWithTheSameBoolCountsAsAChange) {
    KXObjectBase* object = NewObject();
    RValue flag = Kind(RValueKind::Bool);
    flag.real = 1;
    flag.flags = kRValueFlagEnumerable; // read-only, not configurable
    ASSERT_EQ(JS_Object_DefineOwnProperty(object, "b", &flag, false), 1);
    // Unlike the number in the table above, which may be defined again with the same value and
    // flags, an equal Bool is refused with 0.
    EXPECT_EQ(JS_Object_DefineOwnProperty(object, "b", &flag, false), 0);
}

TEST_F(ObjectModel, DeletingArrayIndexesWorksOnTheElementStore) {
    RValue* array = Call("@@NewArray@@", {Real(10), Real(20)});
    ASSERT_EQ(array->Kind(), RValueKind::Object);
    RValue result = Kind(RValueKind::Undefined);
    // The array has indexes 0 and 1. Index 3 lies beyond them, and the answer is false.
    JS_Object_Delete(array->obj, &result, "3", false);
    EXPECT_EQ(result.Kind(), RValueKind::Bool);
    EXPECT_EQ(result.real, 0.0);

    // Deleting an index leaves a hole: the store keeps its two slots, slot 1 turns undefined and
    // slot 0 keeps 10.
    JS_Object_Delete(array->obj, &result, "1", false);
    EXPECT_EQ(result.real, 1.0);
    KXObjectBase* store = JS_ElementStore(array->obj);
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->fixedSlotCount, 2);
    EXPECT_EQ(store->fixedSlots[1].Kind(), RValueKind::Undefined);
    EXPECT_EQ(store->fixedSlots[0].real, 10);
}

TEST_F(ObjectModel, DeletingANonConfigurablePropertyAnswersFalseAndThrowsInStrictMode) {
    KXObjectBase* object = NewObject();
    object->AddReal("fixed", 1, kRValueFlagEnumerable);
    object->AddReal("loose", 2, kRValueFlagConfigurable);
    RValue result = Kind(RValueKind::Undefined);
    JS_Object_Delete(object, &result, "fixed", false);
    EXPECT_EQ(result.real, 0.0);
    JS_Object_Delete(object, &result, "loose", false);
    EXPECT_EQ(result.real, 1.0);
    // Deletion empties the slot and does not remove it, so the lookup still finds the name and
    // gives an Unset value.
    EXPECT_EQ(Own(object, "loose")->Kind(), RValueKind::Unset);
    // Deleting what was never there counts as success.
    JS_Object_Delete(object, &result, "never_defined_anywhere", false);
    EXPECT_EQ(result.real, 1.0);

    // With the last argument true, the refusal that answered false above becomes a thrown
    // TypeError.
    const std::string error = ErrorOf([&] { JS_Object_Delete(object, &result, "fixed", true); });
    EXPECT_NE(
        error.find("Unable to find a handler for exception TypeError: Trying to delete a non-configurable "
                   "variable in a strict mode script."),
        std::string::npos)
        << error;
    EXPECT_EQ(ThrownName(), "TypeError");
    EXPECT_EQ(Own(object, "fixed")->real, 1);
}

TEST_F(ObjectModel, AnInheritedGetOwnHookReadsTheTargetsOwnProperties) {
    KXObjectBase* proto = NewObject();
    // Allocated directly and not through NewObject, so the child has no hook of its own for
    // reading properties.
    KXObjectBase* child = KXObjectBase_Alloc(0, RValueKind::Unset, kObjectKindStruct, false);
    RValue* holder = Value(ObjectValue(child));
    (void)holder;
    // The hook is found through this link. It must then read from the child first, or "own" would
    // be missed.
    child->prototype = proto;
    child->AddReal("own", 3, 7);
    proto->AddReal("inherited", 4, 7);
    RValue result;
    // The lookup returns the kind of the value it found, and Unset when the name is nowhere on the
    // chain.
    EXPECT_EQ(JS_GetProperty(child, &result, "own"), static_cast<int>(RValueKind::Real));
    EXPECT_EQ(result.real, 3);
    JS_GetProperty(child, &result, "inherited");
    EXPECT_EQ(result.real, 4);
    EXPECT_EQ(JS_GetProperty(child, &result, "nowhere"), static_cast<int>(RValueKind::Unset));
}

TEST_F(ObjectModel, AnObjectWithNoHookOnItsChainHasNoProperties) {
    KXObjectBase* bare = KXObjectBase_Alloc(0, RValueKind::Unset, kObjectKindStruct, false);
    Value(ObjectValue(bare));
    // The value is really stored in the object. It cannot be read because neither the object nor a
    // prototype supplies the hook.
    bare->AddReal("hidden", 1, 7);
    RValue result;
    EXPECT_EQ(JS_GetProperty(bare, &result, "hidden"), static_cast<int>(RValueKind::Unset));
}

TEST_F(ObjectModel, AnUndefinedPropertyEndsTheChainLookup) {
    KXObjectBase* proto = NewObject();
    KXObjectBase* child = NewObject();
    child->prototype = proto;
    proto->AddReal("v", 1, 7);
    RValue undefined = Kind(RValueKind::Undefined);
    // An own property holding undefined still shadows the prototype's 1. The lookup must tell
    // undefined, which is present, from Unset, which is absent.
    child->AddRValue("v", &undefined, 7);
    RValue result;
    EXPECT_EQ(JS_GetProperty(child, &result, "v"), static_cast<int>(RValueKind::Undefined));
}

// Pins a departure: a read would register the name it looks for.
TEST_F(ObjectModel, ReadingUnknownNamesRegistersNoName) {
    KXObjectBase* object = NewObject();
    const int before = Code_Variable_NameCount();
    RValue result;
    // Each round uses a new name for two reads and a delete. If any of them registered it, the
    // count would rise by up to 50.
    for (int i = 0; i < 50; ++i) {
        const std::string key = "json_key_never_written_" + std::to_string(i);
        JS_GetProperty(object, &result, key.c_str());
        RValue full = Kind(RValueKind::Undefined);
        JS_Get(object, &full, key.c_str());
        full.Free();
        RValue deleted = Kind(RValueKind::Undefined);
        JS_Object_Delete(object, &deleted, key.c_str(), false);
    }
    EXPECT_EQ(Code_Variable_NameCount(), before);
    RValue one = WithFlags(Real(1), 7);
    JS_Object_DefineOwnProperty(object, "json_key_written_once", &one, false);
    // Defining a property does register its name, and exactly once, which shows that the count
    // would have noticed the reads.
    EXPECT_EQ(Code_Variable_NameCount(), before + 1);
}

// --- Accessors and calls ----------------------------------------------------------

KXObjectBase* g_getterSelf = nullptr;
// Holds -1 while the setter has not run, which differs from a call with 0 arguments.
int g_setterArgc = -1;
double g_setterValue = 0;

// Notes the self it is run with, so a test can tell the object being read from the one that holds
// the accessor.
void Getter(RValue* result, KXObjectBase* self, KXObjectBase*, int, RValue*) {
    g_getterSelf = self;
    result->Free();
    *result = Real(42);
}

void Setter(RValue*, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
    g_setterArgc = argc;
    g_setterValue = argc > 0 ? args[0].real : -1;
}

TEST_F(ObjectModel, AGetterFoundOnAPrototypeRunsWithTheReadObjectAsSelf) {
    KXObjectBase* proto = NewObject();
    KXObjectBase* child = NewObject();
    child->prototype = proto;
    // The pair sits on the prototype alone, so a read of the child has to go up the chain to find
    // it.
    proto->AddObject("answer", JS_NewAccessorPair(Getter, Setter), 7);
    g_getterSelf = nullptr;
    RValue result = Kind(RValueKind::Undefined);
    JS_Get(child, &result, "answer");
    EXPECT_EQ(result.Kind(), RValueKind::Real);
    EXPECT_EQ(result.real, 42);
    // Self is the object that was read, not proto. With proto, a getter would see the wrong
    // object's state.
    EXPECT_EQ(g_getterSelf, child);

    RValue accessor;
    // JS_GetProperty hands back the accessor without running it. JS_CallSetter needs that pair to
    // find the setter.
    JS_GetProperty(child, &accessor, "answer");
    RValue value = Real(8);
    g_setterArgc = -1;
    JS_CallSetter(child, &value, &accessor);
    EXPECT_EQ(g_setterArgc, 1);
    EXPECT_EQ(g_setterValue, 8);
}

TEST_F(ObjectModel, AnAccessorWithoutAGetterReadsAsUndefined) {
    KXObjectBase* object = NewObject();
    KXObjectBase* pair = JS_NewAccessorPairObject();
    object->AddObject("setOnly", pair, 7);
    // Starts as 3, so the check proves that the read stored undefined and did not leave the value
    // untouched.
    RValue result = Real(3);
    JS_Get(object, &result, "setOnly");
    EXPECT_EQ(result.Kind(), RValueKind::Undefined);
}

int g_compiledArgc = -1;
std::vector<RValueKind> g_compiledKinds;

// Compiled bodies may read args[i] for each index below argc, so the values filled in for missing
// arguments must be real objects and not null pointers.
RValue* RecordingBody(KXObjectBase*, KXObjectBase*, RValue* result, int argc, RValue** args) {
    g_compiledArgc = argc;
    g_compiledKinds.clear();
    for (int i = 0; i < argc; ++i)
        g_compiledKinds.push_back(args[i]->Kind());
    return result;
}

int g_nativeArgc = -1;
void RecordingNative(RValue*, KXObjectBase*, KXObjectBase*, int argc, RValue*) {
    g_nativeArgc = argc;
}

TEST_F(ObjectModel, AScriptBodyGetsItsLengthOfArgumentsANativeOneExactlyWhatWasPassed) {
    static CompiledFunctionEntry entry = {"qvl_Script_three", RecordingBody, nullptr};
    auto* script = new CScript("qvl_Script_three");
    script->compiledEntry = &entry;
    RValue scriptValue = Kind(RValueKind::Undefined);
    RValue_SetNewScriptRef(&scriptValue);
    auto* function = static_cast<CScriptRef*>(scriptValue.obj);
    Value(scriptValue);
    function->script = script;
    // The length property decides how many arguments a script body gets; here it is 3.
    function->AddReal("length", 3, 0);

    RValue argument = Real(1);
    RValue result = Kind(RValueKind::Undefined);
    EXPECT_EQ(JS_CallFunction(Global(), Global(), &result, function, 1, &argument), 0);
    // One argument was passed and the length is 3, so two undefined values are added: Real,
    // Undefined, Undefined.
    EXPECT_EQ(g_compiledArgc, 3);
    EXPECT_EQ(g_compiledKinds,
              (std::vector<RValueKind>{RValueKind::Real, RValueKind::Undefined, RValueKind::Undefined}));

    CScriptRef* native = JS_NewBuiltinFunction(RecordingNative, 3, false);
    Value(ObjectValue(native));
    JS_CallFunction(Global(), Global(), &result, native, 1, &argument);
    // The native function also has length 3, yet it sees the 1 argument passed. Native code has to
    // check its own count.
    EXPECT_EQ(g_nativeArgc, 1);
    delete script;
}

TEST_F(ObjectModel, ABoundSelfReplacesTheCallersSelf) {
    CScriptRef* native = JS_NewBuiltinFunction(Getter, 0, false);
    Value(ObjectValue(native));
    KXObjectBase* target = NewObject();
    // A bound self takes precedence over the one given by the caller, here the global object.
    native->boundSelf = ObjectValue(target);
    RValue result = Kind(RValueKind::Undefined);
    JS_CallFunction(Global(), Global(), &result, native, 0, nullptr);
    EXPECT_EQ(g_getterSelf, target);
}

TEST_F(ObjectModel, CallMethodRefusesValuesThatHoldNoFunction) {
    RValue notAFunction = ObjectValue(NewObject());
    RValue number = Real(1);
    RValue result = Kind(RValueKind::Undefined);
    // The answer 1 reports that nothing was called. It is given without an error, so callers have
    // to look at it.
    EXPECT_EQ(JS_CallMethod(Global(), &result, &notAFunction, 0, nullptr), 1);
    EXPECT_EQ(JS_CallMethod(Global(), &result, &number, 0, nullptr), 1);
}

TEST_F(ObjectModel, IsCallableByKind) {
    EXPECT_FALSE(JS_IsCallable(Value(Real(1))));
    EXPECT_FALSE(JS_IsCallable(Value(Kind(RValueKind::Unset))));
    EXPECT_FALSE(JS_IsCallable(Value(ObjectValue(NewObject()))));
    EXPECT_TRUE(JS_IsCallable(Value(ObjectValue(JS_NewBuiltinFunction(Getter, 0, false)))));
    RValue pointer = Kind(RValueKind::Pointer);
    // A kind the check does not know raises an error and does not answer false. The number at the
    // end is the kind's own value.
    EXPECT_EQ(ErrorOf([&] { JS_IsCallable(&pointer); }), "unhandled type for JS_IsCallable 3");
}

TEST_F(ObjectModel, ArgumentsObjectHoldsTheArgumentsAndTheCallee) {
    CScriptRef* function = JS_NewBuiltinFunction(Getter, 3, false);
    Value(ObjectValue(function));
    RValue args[2] = {Real(7), Real(8)};
    RValue* arguments = Value();
    // Two arguments for a function of length 3: "length" becomes 2, the number passed, while the
    // store has three places and index 2 reads as undefined.
    JS_CreateArgumentsObject(arguments, function, 2, args, false);
    ASSERT_EQ(arguments->Kind(), RValueKind::Object);
    KXObjectBase* object = arguments->obj;
    EXPECT_STREQ(object->className, "Arguments");
    RValue value;
    JS_GetProperty(object, &value, "length");
    EXPECT_EQ(value.real, 2);
    JS_GetProperty(object, &value, "1");
    EXPECT_EQ(value.real, 8);
    EXPECT_EQ(value.flags, 7u);
    // The store covers the function's length; the rest are undefined.
    JS_GetProperty(object, &value, "2");
    EXPECT_EQ(value.Kind(), RValueKind::Undefined);
    JS_GetProperty(object, &value, "callee");
    EXPECT_EQ(value.obj, function);

    RValue replacement = Real(99);
    // Writing through the arguments object changes the element store, so the next read of "0"
    // gives 99.
    JS_Arguments_Put(object, &replacement, "0");
    JS_GetProperty(object, &value, "0");
    EXPECT_EQ(value.real, 99);
}

// --- Descriptors ---------------------------------------------------------------

TEST_F(ObjectModel, DescriptorsOfDataAndUndefinedProperties) {
    // Writable and enumerable but not configurable, so the descriptor must show both true and
    // false attributes.
    RValue stored = WithFlags(Real(5), kRValueFlagWritable | kRValueFlagEnumerable);
    RValue* descriptor = Value();
    JS_FromPropertyDescriptor(descriptor, &stored);
    ASSERT_EQ(descriptor->Kind(), RValueKind::Object);
    RValue member;
    JS_GetProperty(descriptor->obj, &member, "value");
    EXPECT_EQ(member.real, 5);
    JS_GetProperty(descriptor->obj, &member, "writable");
    EXPECT_EQ(member.real, 1.0);
    JS_GetProperty(descriptor->obj, &member, "configurable");
    EXPECT_EQ(member.Kind(), RValueKind::Bool);
    EXPECT_EQ(member.real, 0.0);

    RValue undefined = WithFlags(Kind(RValueKind::Undefined), 7);
    // Starts as 1 to show that the undefined property overwrites it with undefined and does not
    // produce a descriptor object.
    RValue* none = Value(Real(1));
    JS_FromPropertyDescriptor(none, &undefined);
    EXPECT_EQ(none->Kind(), RValueKind::Undefined);

    // And back: the stored form carries the bits.
    RValue* back = Value();
    EXPECT_EQ(JS_ToPropertyDescriptor(back, descriptor), 0);
    EXPECT_EQ(back->real, 5);
    // The attributes survive the way to a descriptor object and back, with configurable still
    // absent.
    EXPECT_EQ(back->flags, kRValueFlagWritable | kRValueFlagEnumerable);
}

TEST_F(ObjectModel, MalformedDescriptorsFail) {
    RValue* result = Value();
    // A descriptor must be an object. The answer 1 marks a failure, 0 a success.
    EXPECT_EQ(JS_ToPropertyDescriptor(result, Value(Real(1))), 1);

    KXObjectBase* getNotCallable = NewObject();
    getNotCallable->AddReal("get", 1, 7);
    EXPECT_EQ(JS_ToPropertyDescriptor(result, Value(ObjectValue(getNotCallable))), 1);

    KXObjectBase* valueAndGet = NewObject();
    // "value" describes a data property and "get" an accessor, so one descriptor may not have
    // both.
    valueAndGet->AddReal("value", 1, 7);
    valueAndGet->AddObject("get", JS_NewBuiltinFunction(Getter, 0, false), 7);
    EXPECT_EQ(JS_ToPropertyDescriptor(result, Value(ObjectValue(valueAndGet))), 1);

    KXObjectBase* accessor = NewObject();
    // A getter alone is enough; "set" may be left out, and the result is still an accessor pair.
    accessor->AddObject("get", JS_NewBuiltinFunction(Getter, 0, false), 7);
    EXPECT_EQ(JS_ToPropertyDescriptor(result, Value(ObjectValue(accessor))), 0);
    EXPECT_TRUE(JS_IsAccessorPair(result));
}

// --- Struct prototype and text ----------------------------------------------------------

TEST_F(ObjectModel, StructToStringOfEmptyAndSelfHoldingStructs) {
    KXObjectBase* empty = NewObject();
    RValue* text = Value();
    JS_StructToString(text, empty, empty, 0, nullptr);
    // The opening brace and the closing brace each bring a space, and with no members between them
    // the two spaces meet.
    EXPECT_EQ(Text(*text), "{  }");

    RValue* loopValue = Value();
    RValue_SetNewStruct(loopValue);
    JS_InitObjectPrototype(loopValue);
    KXObjectBase* loop = loopValue->obj;
    loop->AddReal("a", 1, 7);
    loop->AddObject("me", loop, 7);
    // The struct is being printed when "me" leads back to it, so the warning takes the place of
    // its text. Without that stop the printing would never end.
    EXPECT_EQ(ValueText(loopValue), "{ a : 1, me : \"Warning: recursive struct found\" }");
}

// Called directly, the struct's toString flags exactly the structs being
// printed: itself, and a struct it encloses that holds it again.
TEST_F(ObjectModel, StructToStringCalledDirectlyFlagsOnlyTheStructsBeingPrinted) {
    // Gives a struct the struct prototype, so that nested structs print their members as well.
    const auto newStruct = [&] {
        RValue* value = Value();
        RValue_SetNewStruct(value);
        JS_InitObjectPrototype(value);
        return value->obj;
    };
    const auto direct = [&](KXObjectBase* self) {
        RValue* text = Value();
        JS_StructToString(text, self, self, 0, nullptr);
        return Text(*text);
    };
    KXObjectBase* self = newStruct();
    self->AddObject("me", self, 7);
    KXObjectBase* outer = newStruct();
    KXObjectBase* inner = newStruct();
    outer->AddObject("in", inner, 7);
    inner->AddObject("out", outer, 7);
    KXObjectBase* parent = newStruct();
    KXObjectBase* child = newStruct();
    child->AddReal("d", 2, 7);
    parent->AddObject("c", child, 7);
    EXPECT_EQ(direct(self), "{ me : \"Warning: recursive struct found\" }");
    // inner is printed in full because it is not yet being printed. Its "out" leads back to outer,
    // which is, so the warning appears at the second level.
    EXPECT_EQ(direct(outer), "{ in : { out : \"Warning: recursive struct found\" } }");
    // No struct is met twice here, so plain nesting must not raise the warning.
    EXPECT_EQ(direct(parent), "{ c : { d : 2 } }");
}

TEST_F(ObjectModel, AStructLiteralPrintsThroughObjectPrototype) {
    // A literal made this way uses the general object text and does not list its members, unlike
    // the structs in the next test.
    RValue* literal = Call("@@NewObject@@", {});
    EXPECT_EQ(ValueText(literal), "[object Object]");
}

TEST_F(ObjectModel, AStructMadeOrdinaryPrintsThroughTheStructPrototype) {
    RValue* value = Value();
    RValue_SetNewStruct(value);
    value->obj->AddReal("hp", 3, 7);
    JS_InitObjectPrototype(value);
    ASSERT_NE(JS_StructPrototype, nullptr);
    // The struct prototype is a separate object from Object.prototype, and its toString is the one
    // that lists members.
    EXPECT_EQ(value->obj->prototype, JS_StructPrototype);
    EXPECT_STREQ(JS_StructPrototype->className, "[[Object]]");
    RValue toString;
    JS_GetProperty(value->obj, &toString, "toString");
    EXPECT_TRUE(JS_IsCallable(&toString));
    EXPECT_EQ(toString.flags, 6u);
    EXPECT_EQ(ValueText(value), "{ hp : 3 }");
}

// --- Iterator ----------------------------------------------------------------------------

std::vector<std::string> Walk(JS_PropertyIterator& iterator) {
    std::vector<std::string> names;
    RValue name = Kind(RValueKind::Undefined);
    // Next fills in one name and answers false at the end. The name is freed and reset each round,
    // so every call starts with an empty value.
    while (iterator.Next(&name)) {
        names.push_back(Text(name));
        name.Free();
        name = Kind(RValueKind::Undefined);
    }
    return names;
}

TEST_F(ObjectModel, TheIteratorListsAShadowedPrototypePropertyOnlyWhenBothLookupsAgree) {
    KXObjectBase* proto = NewObject();
    KXObjectBase* child = NewObject();
    child->prototype = proto;
    child->AddReal("same", 1, 7);
    child->AddReal("differs", 1, 7);
    // A name in double brackets is internal and is left out although its flags allow listing.
    // "quiet" is left out because it is not enumerable.
    child->AddReal("[[Hidden]]", 1, 7);
    child->AddReal("quiet", 1, kRValueFlagWritable);
    proto->AddReal("same", 1, 7);
    proto->AddReal("differs", 2, 7);
    proto->AddReal("protoOnly", 3, 7);
    // the attributes take no part in the test
    child->AddReal("otherFlags", 4, kRValueFlagEnumerable);
    proto->AddReal("otherFlags", 4, 7);

    JS_PropertyIterator iterator(child);
    // Without this setting, the names on proto would not be part of the walk.
    iterator.walkPrototypes = true;
    std::vector<std::string> names = Walk(iterator);
    std::sort(names.begin(), names.end());
    // "same" is 1 on both objects and appears twice. "differs" is 1 and 2, so proto's is dropped.
    // "otherFlags" is 4 on both and appears twice despite unequal flags. The names are sorted
    // because the order is not under test.
    EXPECT_EQ(names,
              (std::vector<std::string>{"differs", "otherFlags", "otherFlags", "protoOnly", "same", "same"}));
}

} // namespace
