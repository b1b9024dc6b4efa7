// Array objects: construction, element access, "length" and the methods.
#include "StandardTestSupport.h"

#include "script/standard/ArrayObject.h"
#include "script/object/FunctionObject.h"
#include "script/object/ObjectLibrary.h"
#include "script/object/ObjectModel.h"
#include "script/standard/PropertyPut.h"

using namespace stdtest;

namespace {

// Runs the array constructor and the prototype methods and compares the outcome, mostly as joined
// text. Join hides the difference between some values, so tests about holes, growth or stored
// kinds read the element store or the length directly. Native callbacks stand in for script
// functions in sorting and in the walking methods; some throw or empty the array in mid-call, to
// check what a method leaves behind. The call hook is replaced for one test only and put back
// within it.
class ArrayObject : public StandardTest {
protected:
    KXObjectBase* Make(std::vector<RValue> items) {
        // Two or more arguments (or a non-number) give the elements themselves.
        RValue* made = Construct("Array", std::move(items));
        EXPECT_EQ(made->Kind(), RValueKind::Object);
        return made->obj;
    }
    std::string Join(KXObjectBase* array, const char* separator = nullptr) {
        std::vector<RValue> args;
        // Without a separator no argument is passed at all, so the method's own default, a comma,
        // is tested too.
        if (separator) args.push_back(S(separator));
        return Text(*CallOn(JS_ArrayPrototype, "join", array, args));
    }
    // Takes the method from the array prototype, not from the object, so it also runs on plain
    // objects that have no such method.
    RValue* M(const char* name, KXObjectBase* array, std::vector<RValue> args = {}) {
        return CallOn(JS_ArrayPrototype, name, array, std::move(args));
    }
    double Length(KXObjectBase* array) {
        RValue length;
        JS_Get(array, &length, "length");
        return length.real;
    }
    KXObjectBase* Function(NativeCallback callback) {
        CScriptRef* f = JS_NewBuiltinFunction(callback, 1, false);
        Value(ObjectValue(f));
        return f;
    }
};

void Numeric(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue* args) {
    // Assigning to the result overwrites what it holds, so the old content is released first; the
    // callbacks below do the same.
    result->Free();
    *result = Real(Num(args[0]) - Num(args[1]));
}
void Half(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue*) {
    result->Free();
    *result = Real(0.5);
}
void MinusHalf(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue*) {
    result->Free();
    *result = Real(-0.5);
}
void Double(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue* args) {
    result->Free();
    *result = Real(Num(args[0]) * 2);
}
void IsOdd(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue* args) {
    result->Free();
    *result = Bool(static_cast<int>(Num(args[0])) % 2 != 0);
}
void Sum(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue* args) {
    result->Free();
    *result = Real(Num(args[0]) + Num(args[1]));
}
// Empties the array it is handed (third argument) while the walk runs.
void Shrink(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
    KXObjectBase* array = args[argc - 1].obj;
    RValue zero = Real(0);
    JS_Array_SetLength(nullptr, array, array, 1, &zero);
    result->Free();
    *result = Bool(true);
}
// A comparison that empties a global array while the sort runs.
KXObjectBase* g_sorted = nullptr;
// The answer is computed from args after the array was emptied, so the sort must pass values that
// stay readable once the store has been cut.
void ShrinkingComparison(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue* args) {
    RValue zero = Real(0);
    if (g_sorted) JS_Array_SetLength(nullptr, g_sorted, g_sorted, 1, &zero);
    result->Free();
    *result = Real(Num(args[0]) - Num(args[1]));
}

void ThrowingComparison(RValue*, KXObjectBase*, KXObjectBase*, int, RValue*) {
    JS_ThrowTypeError("boom");
}

// The first comparison already throws. The array must then hold all forty texts in their old
// order, with nothing lost or doubled.
TEST_F(ArrayObject, AComparisonThatThrowsLeavesTheArrayWhole) {
    std::vector<RValue> items;
    for (int i = 0; i < 40; ++i)
        items.push_back(S(std::to_string(40 - i).c_str()));
    KXObjectBase* a = Make(items);
    const std::string before = Join(a);
    EXPECT_EQ(Thrown([&] { M("sort", a, {ObjectValue(Function(ThrowingComparison))}); }), "TypeError: boom");
    EXPECT_EQ(Join(a), before);
}

TEST_F(ArrayObject, ElementOperationsAndHugeLengths) {
    KXObjectBase* a = Make({S("p"), S("q")});
    RValue result = Undef();
    JS_Get(a, &result, "1");
    EXPECT_EQ(Text(result), "q");
    result.Free();
    result = Undef();
    JS_Get(a, &result, "10");
    EXPECT_EQ(result.Kind(), RValueKind::Undefined);
    RValue value = S("r");
    JS_Put(a, &value, "10", false);
    EXPECT_EQ(Length(a), 11);
    JS_Put(a, &value, "-1", false); // a named property, not an element
    EXPECT_EQ(Length(a), 11);
    // This is the largest unsigned 32-bit value, still refused as a length, and the failed write
    // must leave the old length of 11.
    RValue huge = Real(4294967295.0);
    EXPECT_EQ(Thrown([&] { JS_Put(a, &huge, "length", false); }), "RangeError: NoMessage");
    EXPECT_EQ(Length(a), 11);
    uint32_t index = 0;
    // The name parser accepts the full unsigned 32-bit range, up to 4294967295. One more would
    // overflow, and a trailing letter disqualifies the whole name.
    EXPECT_TRUE(JS_ArrayIndexName("4294967295", &index));
    EXPECT_EQ(index, 4294967295u);
    EXPECT_FALSE(JS_ArrayIndexName("4294967296", &index));
    EXPECT_FALSE(JS_ArrayIndexName("1a", &index));
}

TEST_F(ArrayObject, ConstructorRules) {
    KXObjectBase* holes = Make({Real(3)});
    EXPECT_EQ(Length(holes), 3);
    EXPECT_EQ(JS_ElementStore(holes)->fixedSlots[1].Kind(), RValueKind::Unset);
    KXObjectBase* one = Make({S("x")});
    EXPECT_EQ(Length(one), 1);
    EXPECT_EQ(Join(one), "x");
    EXPECT_EQ(Thrown([&] { Construct("Array", {Real(4294967296.0)}); }), "RangeError: NoMessage");
    EXPECT_EQ(Thrown([&] { Construct("Array", {Real(1.5)}); }), "RangeError: NoMessage");
    // A length the store cannot hold is refused, not allocated.
    EXPECT_EQ(Thrown([&] { Construct("Array", {Real(4294967295.0)}); }), "RangeError: NoMessage");
    EXPECT_EQ(Static("Array", "isArray", {ObjectValue(one)})->real, 1.0);
    EXPECT_EQ(Static("Array", "isArray", {ObjectValue(JS_ArrayPrototype)})->real, 0.0);
}

TEST_F(ArrayObject, JoinSkipsHolesAndTheirSeparator) {
    KXObjectBase* a = Make({Real(1), Real(2), Real(3)});
    RValue* store = JS_ElementStore(a)->fixedSlots;
    RValue_InitUnset(&store[1]);
    EXPECT_EQ(Join(a), "1,3");
    KXObjectBase* b = Make({Real(1), Undef(), Kind(RValueKind::Null), S("x")});
    // Undefined and null give empty text but keep their separators, unlike holes: 1, two empty
    // texts and x need three dashes.
    EXPECT_EQ(Join(b, "-"), "1---x");
    EXPECT_EQ(Text(*M("toString", b)), "1,,,x");
}

TEST_F(ArrayObject, LengthSetterReleasesAndGrows) {
    KXObjectBase* a = Make({S("a"), S("b"), S("c")});
    RValue one = Real(1);
    JS_Put(a, &one, "length", false);
    EXPECT_EQ(Length(a), 1);
    EXPECT_EQ(Join(a), "a");
    RValue five = Real(5);
    JS_Put(a, &five, "length", false);
    EXPECT_EQ(Length(a), 5);
    // Growing by length fills with Undefined, not with the Unset holes the constructor makes, so
    // the join below shows all four commas for five slots.
    EXPECT_EQ(JS_ElementStore(a)->fixedSlots[4].Kind(), RValueKind::Undefined);
    // The empty name is element 0; a huge index stays a named property.
    RValue z = S("z");
    JS_Put(a, &z, "", false);
    EXPECT_EQ(Join(a), "z,,,,");
    JS_Put(a, &z, "4294967294", false);
    EXPECT_EQ(Length(a), 5);
}

TEST_F(ArrayObject, ConcatPushPopShiftUnshift) {
    KXObjectBase* a = Make({Real(1), Real(2)});
    KXObjectBase* b = Make({Real(3), Real(4), Real(5)});
    RValue_InitUnset(&JS_ElementStore(b)->fixedSlots[1]);
    RValue* c = M("concat", a, {ObjectValue(b), Real(6)});
    EXPECT_EQ(Join(c->obj), "1,2,3,5,6");
    // Join would print a number the same way, so the kind is checked: an input number ended up as
    // a string.
    EXPECT_EQ(JS_ElementStore(c->obj)->fixedSlots[4].Kind(), RValueKind::String);
    // push returns the new length and pop the removed element. From 1,2 the array goes to 1,2,7,
    // then 1,2,7,8,9, then loses 9 at the end and 1 at the front.
    EXPECT_EQ(M("push", a, {Real(7)})->real, 3);
    EXPECT_EQ(M("push", a, {Real(8), Real(9)})->real, 5);
    EXPECT_EQ(M("pop", a)->real, 9);
    EXPECT_EQ(Num(*M("shift", a)), 1);
    EXPECT_EQ(Join(a), "2,7,8");
    EXPECT_EQ(M("unshift", a, {Real(0), Real(1)})->real, 5);
    EXPECT_EQ(Join(a), "0,1,2,7,8");
}

TEST_F(ArrayObject, SliceSpliceReverse) {
    KXObjectBase* a = Make({S("a"), S("b"), S("c")});
    EXPECT_EQ(Join(M("slice", a, {Real(1)})->obj), "b,c");
    // Negative positions count from the end: with three elements -2 is 1 and -1 is 2, so only b is
    // taken.
    EXPECT_EQ(Join(M("slice", a, {Real(-2), Real(-1)})->obj), "b");
    // An explicit undefined end is an error here, while leaving the end out means up to the last
    // element.
    EXPECT_NE(ErrorOf([&] { M("slice", a, {Real(1), Undef()}); }), "<no error>");
    KXObjectBase* n = Make({Real(1), Real(2), Real(3), Real(4), Real(5)});
    EXPECT_EQ(Join(M("splice", n, {Real(1), Real(2), S("x")})->obj), "2,3");
    EXPECT_EQ(Join(n), "1,x,4,5");
    KXObjectBase* m = Make({Real(1), Real(2)});
    M("splice", m, {Real(1), Real(0), S("x"), S("y"), S("z")});
    EXPECT_EQ(Join(m), "1,x,y,z,2");
    EXPECT_EQ(M("reverse", m)->obj, m);
    EXPECT_EQ(Join(m), "2,z,y,x,1");
}

TEST_F(ArrayObject, SearchesUseStrictEquality) {
    RValue i64 = Kind(RValueKind::Int64);
    i64.i64 = 3;
    KXObjectBase* a = Make({Real(1), Real(2), Real(3)});
    // Start -1 means the last element, index 2, so the 1 at index 0 is not reached.
    EXPECT_EQ(M("indexOf", a, {Real(1), Real(-1)})->real, -1);
    // Strict equality compares numbers across kinds, so an Int64 3 matches a real 3, but the text
    // "1" does not match the number 1.
    EXPECT_EQ(M("indexOf", a, {i64})->real, 2);
    EXPECT_EQ(M("indexOf", a, {S("1")})->real, -1);
    EXPECT_EQ(M("lastIndexOf", a, {Real(3), Real(100)})->real, 2);
    EXPECT_EQ(M("lastIndexOf", a, {Real(3), Real(-1)})->real, -1);
}

TEST_F(ArrayObject, SortDefaultAndUserComparison) {
    KXObjectBase* a = Make({Real(10), Real(9), Real(1), Undef(), S("b"), S("a")});
    M("sort", a);
    // The default order compares texts, which puts 10 before 9; the undefined element goes last
    // and joins as empty text.
    EXPECT_EQ(Join(a), "1,10,9,a,b,"); // cross-checked with Node.js
    KXObjectBase* b = Make({Real(3), Real(1), Real(2)});
    M("sort", b, {ObjectValue(Function(Numeric))});
    EXPECT_EQ(Join(b), "1,2,3");
    KXObjectBase* c = Make({Real(3), Real(1), Real(2)});
    // 0.5 counts as equal: nothing moves but the middle pivot's swap to the front.
    M("sort", c, {ObjectValue(Function(Half))});
    EXPECT_EQ(Join(c), "1,3,2");
    // So does -0.5, cut towards zero too, where a negative answer would move
    // the slots.
    KXObjectBase* d = Make({Real(3), Real(1), Real(2)});
    M("sort", d, {ObjectValue(Function(MinusHalf))});
    EXPECT_EQ(Join(d), "1,3,2");
    // Undefined goes last, also after texts that sort after "undefined".
    KXObjectBase* e = Make({S("z"), Undef(), S("a"), S("~~")});
    M("sort", e);
    EXPECT_EQ(Join(e, "|"), "a|z|~~|");
    // An undefined argument is not the same as none: it is refused as a comparison function, while
    // sort without arguments uses text order.
    EXPECT_EQ(Thrown([&] { M("sort", c, {Undef()}); }),
              "TypeError: Could not call comparison function from Array.prototype.sort");
}

TEST_F(ArrayObject, SortStaysInBoundsWhenTheComparisonShrinksTheArray) {
    std::vector<RValue> items;
    for (int i = 0; i < 100; ++i)
        items.push_back(Real(100 - i));
    g_sorted = Make(items);
    M("sort", g_sorted, {ObjectValue(Function(ShrinkingComparison))});
    // The first comparison empties the array. The sort must finish without putting its elements
    // back or restoring the length of 100.
    EXPECT_EQ(Length(g_sorted), 0);
    g_sorted = nullptr;
}

TEST_F(ArrayObject, CallbackMethods) {
    KXObjectBase* a = Make({Real(1), Real(2), Real(3), Real(4)});
    EXPECT_EQ(Join(M("map", a, {ObjectValue(Function(Double))})->obj), "2,4,6,8");
    // Kept elements close up: a join alone would not tell [1, hole, 3] apart.
    KXObjectBase* odd = M("filter", a, {ObjectValue(Function(IsOdd))})->obj;
    EXPECT_EQ(Join(odd), "1,3");
    EXPECT_EQ(Length(odd), 2);
    EXPECT_EQ(M("every", a, {ObjectValue(Function(IsOdd))})->real, 0.0);
    EXPECT_EQ(M("some", a, {ObjectValue(Function(IsOdd))})->real, 1.0);
    // With no start value 1+2+3+4 gives 10; the call from the right adds its start value 5 and
    // gives 15.
    EXPECT_EQ(M("reduce", a, {ObjectValue(Function(Sum))})->real, 10);
    EXPECT_EQ(M("reduceRight", a, {ObjectValue(Function(Sum)), Real(5)})->real, 15);
    EXPECT_EQ(Thrown([&] { M("forEach", a, {Real(1)}); }),
              "TypeError: Could not call comparison function from Array.prototype.forEach");
    KXObjectBase* empty = Make({});
    // On an empty array every is true, as no element fails the test, and reduce without a start
    // value returns Undefined.
    EXPECT_EQ(M("every", empty, {ObjectValue(Function(IsOdd))})->real, 1.0);
    EXPECT_EQ(M("reduce", empty, {ObjectValue(Function(Sum))})->Kind(), RValueKind::Undefined);
    // A callback that empties the array ends the walk without reading past it.
    EXPECT_EQ(M("forEach", a, {ObjectValue(Function(Shrink))})->Kind(), RValueKind::Undefined);
    EXPECT_EQ(Length(a), 0);
}

// A call hook under which calling g_failing fails without an exception.
KXObjectBase* g_failing = nullptr;
int FailingCall(KXObjectBase* self, KXObjectBase* other, RValue* result, KXObjectBase* function, int argc,
                RValue* args) {
    // A non-zero return means the call failed. No exception is set, so the calling method has to
    // raise one itself.
    if (function == g_failing) return 1;
    return ObjectModel_CallFunction(self, other, result, function, argc, args);
}

TEST_F(ArrayObject, ACallbackCallThatFailsIsReportedInTheMethodsName) {
    // Built field by field from the installed library's own calls.
    const ObjectLibraryHooks hooks = {
        ObjectModel_InitObjectPrototype, ObjectModel_GetOwnProperty, ObjectModel_DefineOwnProperty,
        ObjectModel_Delete, ObjectModel_GetProperty, FailingCall, ObjectModel_CallMethod,
        ObjectModel_CallGetter, ObjectModel_CallSetter, ObjectLibrary_DefaultHooks().isCallable,
        FunctionObject_NewBuiltin, FunctionObject_DefaultConstruct};
    KXObjectBase* a = Make({Real(1), Real(2)});
    g_failing = Function(IsOdd);
    for (const char* name : {"every", "some", "forEach", "map", "filter", "reduce", "reduceRight"}) {
        SCOPED_TRACE(name);
        ObjectLibrary_SetHooks(&hooks);
        // The error text is kept in a string so that the hooks can be put back before the
        // expectation runs. Thrown takes in the exception, so the install call is reached in each
        // round.
        const std::string thrown = Thrown([&] { M(name, a, {ObjectValue(g_failing)}); });
        ObjectLibrary_Install();
        EXPECT_EQ(thrown, std::string("TypeError: Type error occurred in function called by Array.prototype.") + name);
    }
    g_failing = nullptr;
}

TEST_F(ArrayObject, GenericMethodsWorkOnArrayLikeObjects) {
    KXObjectBase* o = NewObject();
    o->AddReal("length", 2, 7);
    o->AddString("0", "p", 7);
    o->AddString("1", "q", 7);
    // This object was not made by the array constructor, so the methods must work through its
    // length property and the names 0 and 1.
    EXPECT_EQ(Join(o), "p,q");
    EXPECT_EQ(M("push", o, {S("r")})->real, 3);
    EXPECT_EQ(MemberText(o, "2"), "r");
    EXPECT_EQ(Text(*M("pop", o)), "r");
    RValue length;
    JS_GetProperty(o, &length, "length");
    EXPECT_EQ(length.real, 2);
}

} // namespace
