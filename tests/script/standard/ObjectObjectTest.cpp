// Object.prototype, the Object constructor and JS_Put.
#include "StandardTestSupport.h"

#include "script/standard/PropertyPut.h"

using namespace stdtest;

namespace {

// Exercises the global Object constructor, the methods on JS_ObjectPrototype and the C++ entry
// points JS_Put and JS_SameValue. Objects are mostly built directly with AddReal and its siblings,
// whose last argument is the property's flag bits, so a test can set up attributes without going
// through script calls. They are then passed as values to Static, CallOn or Construct, and the
// answer is read from the returned RValue's kind and number. Expected failures run inside Thrown,
// which turns the script exception into "Name: message" text.
class ObjectObject : public StandardTest {};

TEST_F(ObjectObject, NamesListOwnPropertiesWithoutInternalOnes) {
    KXObjectBase* o = NewObject();
    // Flags 7 and 6 differ only in bit 1, the one keys asks for: "a" has it and "hidden" lacks it,
    // so names gives both and keys gives "a" alone.
    o->AddReal("a", 1, 7);
    o->AddReal("hidden", 2, 6);
    // Carries the same flags as "a", so its absence from both lists comes from its name and not
    // from its attributes.
    o->AddReal("[[PrimitiveValue]]", 3, 7);
    RValue* names = Static("Object", "getOwnPropertyNames", {ObjectValue(o)});
    RValue* keys = Static("Object", "keys", {ObjectValue(o)});
    // Stops the test here if no object came back, because the next lines read names->obj.
    ASSERT_EQ(names->Kind(), RValueKind::Object);
    EXPECT_STREQ(names->obj->className, "Array");
    RValue* joinedNames = CallOn(JS_ArrayPrototype, "join", names->obj);
    RValue* joinedKeys = CallOn(JS_ArrayPrototype, "join", keys->obj);
    EXPECT_EQ(Text(*joinedNames), "a,hidden");
    EXPECT_EQ(Text(*joinedKeys), "a");
}

TEST_F(ObjectObject, FrozenAndSealedLookOnlyAtEnumerableProperties) {
    KXObjectBase* o = NewObject();
    // The standard would call an object with a writable property unfrozen. Here "w" lacks the
    // enumerable bit, so it is passed over and isFrozen answers 1.
    o->AddReal("w", 1, kRValueFlagWritable); // non-enumerable, writable
    Static("Object", "preventExtensions", {ObjectValue(o)});
    EXPECT_EQ(Static("Object", "isFrozen", {ObjectValue(o)})->real, 1.0);
    EXPECT_EQ(Static("Object", "isSealed", {ObjectValue(o)})->real, 1.0);
    EXPECT_EQ(Static("Object", "isExtensible", {ObjectValue(o)})->real, 0.0);

    KXObjectBase* p = NewObject();
    p->AddReal("x", 1, 7);
    EXPECT_EQ(Static("Object", "isFrozen", {ObjectValue(p)})->real, 0.0);
    Static("Object", "freeze", {ObjectValue(p)});
    EXPECT_EQ(Static("Object", "isFrozen", {ObjectValue(p)})->real, 1.0);
    RValue v = Real(5);
    // The last argument of JS_Put picks how a refused write is reported: false returns false, true
    // throws a TypeError.
    EXPECT_FALSE(JS_Put(p, &v, "x", false));
    EXPECT_EQ(Thrown([&] { JS_Put(p, &v, "x", true); }), "TypeError: NoMessage");
}

TEST_F(ObjectObject, PrototypeMethodsAnswerTheirQuirkyKinds) {
    KXObjectBase* o = NewObject();
    RValue undefined = Undef();
    o->AddRValue("u", &undefined, 7);
    // "u" exists although its value is undefined, so hasOwnProperty must look for the member and
    // not at what it holds.
    RValue* has = CallOn(JS_ObjectPrototype, "hasOwnProperty", o, {S("u")});
    EXPECT_EQ(has->Kind(), RValueKind::Bool);
    EXPECT_EQ(has->real, 1.0);
    // Answers a Real 0 and not a Bool, even though "u" was added with flags 7. Scripts can see the
    // kind, so both kind and number are pinned.
    RValue* enumerable = CallOn(JS_ObjectPrototype, "propertyIsEnumerable", o, {S("u")});
    EXPECT_EQ(enumerable->Kind(), RValueKind::Real);
    EXPECT_EQ(enumerable->real, 0.0);
    // A non-object argument gives Real 0, while the object argument below gives a Bool.
    RValue* notObject = CallOn(JS_ObjectPrototype, "isPrototypeOf", JS_ObjectPrototype, {Real(3)});
    EXPECT_EQ(notObject->Kind(), RValueKind::Real);
    EXPECT_EQ(notObject->real, 0.0);
    RValue* proto = CallOn(JS_ObjectPrototype, "isPrototypeOf", JS_ObjectPrototype, {ObjectValue(o)});
    EXPECT_EQ(proto->Kind(), RValueKind::Bool);
    EXPECT_EQ(proto->real, 1.0);
    EXPECT_EQ(Text(*CallOn(JS_ObjectPrototype, "toString", o)), "[object Object]");
    EXPECT_EQ(Text(*CallOn(JS_ObjectPrototype, "toString", JS_ObjectPrototype)), "[object [[Object]]]");
}

TEST_F(ObjectObject, ConstructorCallAndConstruct) {
    KXObjectBase* o = NewObject();
    RValue* same = Construct("Object", {ObjectValue(o)});
    // An object argument is handed back as the same pointer, not copied. Undefined gives a new
    // plain object, and a number gives a Number wrapper.
    EXPECT_EQ(same->obj, o);
    RValue* fresh = CallGlobal("Object", {Undef()});
    ASSERT_EQ(fresh->Kind(), RValueKind::Object);
    EXPECT_NE(fresh->obj, o);
    EXPECT_STREQ(fresh->obj->className, "Object");
    RValue* wrapped = Construct("Object", {Real(4)});
    ASSERT_EQ(wrapped->Kind(), RValueKind::Object);
    EXPECT_STREQ(wrapped->obj->className, "Number");
}

TEST_F(ObjectObject, PutOnANonExtensibleObject) {
    KXObjectBase* o = NewObject();
    // Clears the flag directly, so that only JS_Put is under test and not preventExtensions.
    o->flags &= ~kObjectFlagExtensible;
    RValue v = Real(1);
    EXPECT_FALSE(JS_Put(o, &v, "missing", false));
    EXPECT_EQ(Thrown([&] { JS_Put(o, &v, "missing", true); }), "TypeError: NoMessage");
    KXObjectBase* open = NewObject();
    EXPECT_TRUE(JS_Put(open, &v, "fresh", false));
    RValue stored;
    JS_GetProperty(open, &stored, "fresh");
    EXPECT_EQ(stored.real, 1.0);
    // A property that JS_Put creates gets all three low flag bits, unlike one made by
    // defineProperty, where attributes left out of the descriptor stay off.
    EXPECT_EQ(stored.flags, 7u);
}

TEST_F(ObjectObject, SameValueRules) {
    RValue t = Bool(true);
    EXPECT_FALSE(JS_SameValue(&t, &t)); // bools never count as the same
    RValue nan = Real(NAN);
    // Unlike the standard's SameValue, NaN is not the same as itself here, even through the same
    // pointer.
    EXPECT_FALSE(JS_SameValue(&nan, &nan));
    // Two separately made strings, which must still count as the same because their text is equal.
    RValue a = S("x"), b = S("x");
    EXPECT_TRUE(JS_SameValue(&a, &b));
    RValue one = Real(1);
    // Both values hold one, but as Real and as Int32; a difference in kind is enough to make them
    // not the same.
    RValue i = Kind(RValueKind::Int32);
    i.i32 = 1;
    EXPECT_FALSE(JS_SameValue(&one, &i));
}

TEST_F(ObjectObject, DefinePropertiesChecksAllDescriptorsFirst) {
    KXObjectBase* target = NewObject();
    KXObjectBase* props = NewObject();
    KXObjectBase* good = NewObject();
    good->AddReal("value", 1, 7);
    // The valid descriptor is added before the bad one, so a version that applied each as it went
    // could leave "a" on the target before throwing.
    props->AddObject("a", good, 7);
    props->AddReal("b", 2, 7); // not an object: no descriptor
    EXPECT_EQ(Thrown([&] {
                  Static("Object", "defineProperties", {ObjectValue(target), ObjectValue(props)});
              }),
              "TypeError: NoMessage");
    // Proves that the failed call left the target untouched.
    EXPECT_FALSE(target->HasVariable("a"));

    // A Null argument is accepted as "no prototype" and ends up as a null pointer, so code that
    // walks prototypes must expect one.
    RValue* made = Static("Object", "create", {Kind(RValueKind::Null)});
    ASSERT_EQ(made->Kind(), RValueKind::Object);
    EXPECT_EQ(made->obj->prototype, nullptr);
    EXPECT_EQ(Thrown([&] { Static("Object", "getPrototypeOf", {Real(1)}); }), "TypeError: NoMessage");
}

TEST_F(ObjectObject, DescriptorRoundTrip) {
    KXObjectBase* o = NewObject();
    KXObjectBase* d = NewObject();
    d->AddReal("value", 9, 7);
    d->AddBool("enumerable", true, 7);
    Static("Object", "defineProperty", {ObjectValue(o), S("p"), ObjectValue(d)});
    RValue stored;
    JS_GetProperty(o, &stored, "p");
    EXPECT_EQ(stored.real, 9.0);
    // "writable" and "configurable" were not in the descriptor and count as false, so only the
    // enumerable bit is set.
    EXPECT_EQ(stored.flags, uint32_t(kRValueFlagEnumerable));
    RValue* back = Static("Object", "getOwnPropertyDescriptor", {ObjectValue(o), S("p")});
    ASSERT_EQ(back->Kind(), RValueKind::Object);
    RValue writable;
    JS_GetProperty(back->obj, &writable, "writable");
    // A boolean attribute keeps its truth value in the real field, so 0.0 reads as false.
    EXPECT_EQ(writable.real, 0.0);
    // A missing property gives Undefined, not an empty descriptor object.
    EXPECT_EQ(Static("Object", "getOwnPropertyDescriptor", {ObjectValue(o), S("none")})->Kind(),
              RValueKind::Undefined);
}

} // namespace
