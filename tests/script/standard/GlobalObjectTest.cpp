// Global functions, the built-ins object, comparisons and the error types.
#include "StandardTestSupport.h"

#include "core/code/BuiltinRegistry.h"
#include "core/code/ConstantTable.h"
#include "core/services/BuiltinVariables.h"
#include "script/object/StandardObjects.h"
#include "script/standard/GlobalObject.h"
#include "script/standard/PropertyPut.h"

#include <map>
#include <string>

using namespace stdtest;

namespace {

// Calls script globals, comparisons and error objects through the StandardTest helpers and checks
// the answers against fixed values. The tests on the object held by the global member "qv" depend
// on an order: rows go into a native table of functions, constants or variables,
// JS_InitGlobalObject then builds the object from them, and only after that is "qv" fetched and
// read. Those tables are reached through free functions, so their rows do not belong to one test's
// fixture. The comparison tests call the JS_ functions directly on values they build themselves.
class GlobalObject : public StandardTest {};

// Gives the test's own rows a function pointer that is not null, since the counting loop skips
// rows without one. The rows are looked up but not called, so the body can stay empty.
void GlobalObject_Nothing(RValue*, CInstance*, CInstance*, int, RValue*) {}

// NaN has a separate meaning in each double: as radix it drops the argument, as expected it asks
// for a NaN result, which has to be tested with isnan because NaN equals nothing.
struct NumberCase {
    const char* function;
    const char* text;
    double radix; // NaN: no radix argument
    double expected;
};

// Cross-checked against Node.js where the language standard and this
// library agree.
const NumberCase kNodeCases[] = {
    {"parseInt", "  -0x1A", NAN, -26}, {"parseInt", "12", 1, NAN},    {"parseInt", "12", 37, NAN},
    {"parseInt", "z", 36, 35},         {"parseInt", "ff", 16, 255},   {"parseInt", "0x10", 16, 16},
    {"parseInt", "  +42abc", NAN, 42}, {"parseInt", "abc", NAN, NAN}, {"parseFloat", " 3.5abc", NAN, 3.5},
    {"parseFloat", "-.5e1", NAN, -5},
};

// The library's own rules where it parts from the standard.
const NumberCase kOwnCases[] = {
    {"parseInt", "4294967297", NAN, 1}, // 32-bit accumulator wraps
    // ... as a signed value: past 2^31 - 1 it turns negative, and a minus
    // sign turns it back.
    {"parseInt", "2147483648", NAN, -2147483648.0},
    {"parseInt", "3000000000", NAN, -1294967296.0},
    {"parseInt", "-3000000000", NAN, 1294967296.0},
    {"parseInt", "ffffffff", 16, -1},
    {"parseFloat", "1e999", NAN, NAN}, // overflow is NaN
    {"parseFloat", "\v1", NAN, NAN},   // vertical tab is not skipped
};

TEST_F(GlobalObject, ParseIntAndParseFloat) {
    // The ASSERT leaves only this lambda, so a row with the wrong kind is reported and the rows
    // after it still run.
    auto check = [&](const NumberCase& c) {
        std::vector<RValue> args = {S(c.text)};
        if (!std::isnan(c.radix)) args.push_back(Real(c.radix));
        RValue* r = CallGlobal(c.function, args);
        ASSERT_EQ(r->Kind(), RValueKind::Real) << c.function << " " << c.text;
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(r->real)) << c.function << " " << c.text << " -> " << r->real;
        else
            EXPECT_EQ(r->real, c.expected) << c.function << " " << c.text;
    };
    for (const NumberCase& c : kNodeCases)
        check(c);
    // The wrapped results are the low 32 bits read as signed: 4294967297 is 2^32 + 1 and leaves 1,
    // 3000000000 - 4294967296 gives -1294967296, and "ffffffff" in radix 16 has all bits set,
    // which is -1.
    for (const NumberCase& c : kOwnCases)
        check(c);
    EXPECT_TRUE(std::isnan(CallGlobal("parseInt")->real));
}

TEST_F(GlobalObject, IsNaNIsFiniteAndTheUriStubs) {
    // The argument is converted to a number first, so text that is no number counts as NaN, and so
    // does a missing argument.
    EXPECT_EQ(CallGlobal("isNaN", {S("x")})->real, 1.0);
    EXPECT_EQ(CallGlobal("isNaN", {})->real, 1.0);
    EXPECT_EQ(CallGlobal("isFinite", {S("12")})->real, 1.0);
    EXPECT_EQ(CallGlobal("isFinite", {Real(INFINITY)})->real, 0.0);
    EXPECT_EQ(Thrown([&] { CallGlobal("encodeURI", {S("a")}); }), "ReferenceError: unimplemented function");
    RValue nan;
    JS_GetProperty(Global(), &nan, "NaN");
    EXPECT_TRUE(std::isnan(nan.real));
    // No attribute bits at all, so NaN is not enumerable, unlike the constants on "qv".
    EXPECT_EQ(nan.flags, 0u);
}

TEST_F(GlobalObject, BuiltinsObjectHoldsEveryRegisteredBuiltin) {
    KXObjectBase* qv = GlobalObjectMember("qv");
    RValue self;
    JS_GetProperty(Global(), &self, "global");
    EXPECT_EQ(self.obj, Global());
    int index = -1;
    // The name leads to an index and the index to the row; the row then supplies the expected name
    // and argument count.
    ASSERT_TRUE(Code_Function_Find("@@typeof@@", &index));
    const BuiltinFunction* entry = Builtin_Get(index);
    RValue function;
    JS_GetProperty(qv, &function, entry->name);
    ASSERT_TRUE(JS_IsCallable(&function));
    RValue length;
    JS_GetProperty(function.obj, &length, "length");
    EXPECT_EQ(length.real, entry->argumentCount);
    // The function is found on "qv" but runs with the global object as its this value.
    RValue* type = CallOn(qv, "@@typeof@@", Global(), {Real(1)});
    EXPECT_EQ(Text(*type), "number");
    // Every row, those taking any count (-1) among them, by its own count;
    // a name given twice holds the later row. Two rows of the test's own
    // make sure both kinds are there.
    Builtin_RegisterRow({"globalobject_test_any", GlobalObject_Nothing, -1});
    Builtin_RegisterRow({"globalobject_test_three", GlobalObject_Nothing, 3});
    // Rows registered after the object was built show up only in a new build, and the old pointer
    // must not be used for the check, hence the second fetch of "qv".
    JS_InitGlobalObject();
    qv = GlobalObjectMember("qv");
    std::map<std::string, int> counts;
    for (int i = 0; i < Builtin_Count(); ++i)
        if (const BuiltinFunction* row = Builtin_Get(i); row && row->function)
            counts[row->name] = row->argumentCount;
    int anyCount = 0, fixed = 0;
    for (const auto& [name, count] : counts) {
        RValue member;
        JS_GetProperty(qv, &member, name.c_str());
        ASSERT_TRUE(JS_IsCallable(&member)) << name;
        RValue memberLength;
        JS_GetProperty(member.obj, &memberLength, "length");
        // A row that takes any count shows its -1 unchanged as the script-visible length.
        EXPECT_EQ(memberLength.real, count) << name;
        // A comparison adds 0 or 1 here, so a row with count 0 enters neither tally.
        anyCount += count < 0;
        fixed += count > 0;
    }
    EXPECT_GT(anyCount, 0);
    EXPECT_GT(fixed, 0);
}

TEST_F(GlobalObject, BuiltinsObjectHoldsEveryConstantButGlobal) {
    // The start-up rows, then a string constant and a name given twice.
    Code_Constant_Free();
    Code_Constant_Init(ConstantFlags{});
    RValue text = S("north");
    Code_Constant_Add("cfg_direction", &text);
    Code_Constant_AddReal("cfg_level", 1);
    Code_Constant_AddReal("cfg_level", 2);
    JS_InitGlobalObject();
    KXObjectBase* qv = GlobalObjectMember("qv");
    struct Case {
        const char* name;
        double value;
    };
    // The expected pi is the single-precision value widened to double; 3.141592653589793, which
    // Math.PI holds, would fail here. For cfg_level the second value added, 2, has to win over 1.
    const Case cases[] = {{"c_white", 16777215}, {"pi", 3.1415927410125732}, {"cfg_level", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(qv->HasVariable(c.name));
        // Starting from undefined makes a read that writes nothing fail on the kind check.
        RValue value = Undef();
        JS_Get(qv, &value, c.name);
        EXPECT_EQ(value.Kind(), RValueKind::Real);
        EXPECT_EQ(value.real, c.value);
    }
    // The constant table's "global" entry is kept off this object, which is why the loop below
    // passes over that name.
    EXPECT_FALSE(qv->HasVariable("global"));
    // Every other entry, each with the newest value of its name and
    // attributes 1.
    int seen = 0;
    for (int i = 0; i < Code_Constant_Count(); ++i) {
        const char* name = Code_Constant_NameAt(i);
        if (std::strcmp(name, "global") == 0) continue;
        SCOPED_TRACE(name);
        RValue newest = Undef();
        ASSERT_TRUE(ConstantTable_FindNewest(name, &newest));
        // Reads the stored slot itself, because the attributes sit beside the value and are
        // checked too.
        const RValue* slot = qv->FindSlotByName(name);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot->flags, kRValueFlagEnumerable);
        // The kinds must agree before the payload is read, as the kind decides whether text or the
        // real field is compared.
        ASSERT_EQ(slot->Kind(), newest.Kind());
        if (newest.Kind() == RValueKind::String)
            EXPECT_EQ(Text(*slot), Text(newest));
        else
            EXPECT_EQ(slot->real, newest.real);
        // The looked-up value is released on each pass; slot points into the object and is left
        // alone.
        newest.Free();
        ++seen;
    }
    // Guards against a loop that passes because the table was nearly empty. The tally counts rows
    // visited, not distinct names.
    EXPECT_GT(seen, 500);
    // A copy: the table's own string stays when the object's is replaced.
    RValue other = Real(0);
    JS_Put(qv, &other, "cfg_direction", false);
    RValue kept = Undef();
    ASSERT_TRUE(ConstantTable_FindNewest("cfg_direction", &kept));
    EXPECT_EQ(Text(kept), "north");
    kept.Free();
    Code_Constant_Free();
}

// Native storage behind the script variable "score", shared by both accessors and read directly by
// the test to see what a script write did.
double g_score = 0;
bool GetScore(KXObjectBase*, int, RValue* out) {
    *out = Real(g_score);
    return true;
}
// Takes the real field without looking at the kind, so the test has to put a Real.
bool SetScore(KXObjectBase*, int, RValue* value) {
    g_score = value->real;
    return true;
}
// The value is of no importance: the test checks only that "x" is absent from the object.
bool GetX(KXObjectBase*, int, RValue* out) {
    *out = Real(1);
    return true;
}

TEST_F(GlobalObject, BuiltinsObjectReachesGameWideVariables) {
    Variable_BuiltIn_Init();
    Variable_BuiltIn_Add("x", GetX, nullptr, false); // an instance variable: not listed
    Variable_BuiltIn_Add("score", GetScore, SetScore, true);
    JS_InitGlobalObject();
    KXObjectBase* qv = GlobalObjectMember("qv");
    // Set after the object was built, so reading 12 proves that the getter runs at the time of the
    // read and that no value was stored during the build.
    g_score = 12;
    RValue score = Undef();
    JS_Get(qv, &score, "score");
    EXPECT_EQ(score.real, 12);
    RValue five = Real(5);
    JS_Put(qv, &five, "score", false);
    // The write must arrive in the native variable through SetScore, not replace the member on the
    // object.
    EXPECT_EQ(g_score, 5);
    EXPECT_FALSE(qv->HasVariable("x"));
    Variable_BuiltIn_Init();
}

// Each V makes a separate function with its own address, so a plain function pointer can carry a
// number that tells which getter answered.
template <int V> bool GetNumbered(KXObjectBase*, int, RValue* out) {
    *out = Real(V);
    return true;
}

// The value repeats the number built into the getter. All rows are registered as game-wide, so
// listed depends on the name alone.
struct ListedCase {
    const char* name;
    BuiltinVariableGetter getter;
    double value;
    bool listed;
};

// The list's first and last names, names out of alphabetical place in it,
// and near misses of listed names.
const ListedCase kListedCases[] = {
    {"application_surface", GetNumbered<1>, 1, true},
    {"view_yview", GetNumbered<2>, 2, true},
    {"ostrand_version", GetNumbered<3>, 3, true},
    {"view_camera", GetNumbered<4>, 4, true},
    {"argument15", GetNumbered<5>, 5, true},
    {"argument", GetNumbered<6>, 6, true},
    {"argument16", GetNumbered<7>, 7, false},
    {"view_yview2", GetNumbered<8>, 8, false},
    {"applicatio", GetNumbered<9>, 9, false},
    {"Room", GetNumbered<10>, 10, false},
    {"", GetNumbered<11>, 11, false},
};

TEST_F(GlobalObject, BuiltinsObjectListsExactlyTheGameWideNames) {
    Variable_BuiltIn_Init();
    for (const ListedCase& c : kListedCases)
        Variable_BuiltIn_Add(c.name, c.getter, nullptr, true);
    JS_InitGlobalObject();
    KXObjectBase* qv = GlobalObjectMember("qv");
    for (const ListedCase& c : kListedCases) {
        SCOPED_TRACE(c.name);
        // Registration is not enough to be listed: "argument15" appears, while "argument16", added
        // in the same way, does not.
        ASSERT_EQ(qv->HasVariable(c.name), c.listed);
        if (!c.listed) continue;
        // Each accessor reaches its own variable, not a neighbour's.
        RValue value = Undef();
        JS_Get(qv, &value, c.name);
        EXPECT_EQ(value.real, c.value);
    }
    Variable_BuiltIn_Init();
}

// Pins a departure: int32 and int64 values compare by value here too (the
// quirk answers false for any integer on the left).
TEST_F(GlobalObject, StrictEquality) {
    // Kind sets only the type, so the integer payload is filled in separately.
    RValue i32 = Kind(RValueKind::Int32);
    i32.i32 = 5;
    RValue i64 = Kind(RValueKind::Int64);
    i64.i64 = 5;
    RValue five = Real(5), t = Bool(true), one = Real(1), nan = Real(NAN), a = S("a"), b = S("a");
    EXPECT_TRUE(JS_StrictEquals(&i32, &i32));
    EXPECT_TRUE(JS_StrictEquals(&i32, &i64));
    EXPECT_TRUE(JS_StrictEquals(&five, &i64));
    EXPECT_TRUE(JS_StrictEquals(&i64, &five));
    // Strict equality treats a Bool as its number, so true equals 1; the language standard would
    // answer false for the differing types.
    EXPECT_TRUE(JS_StrictEquals(&one, &t));
    // Both sides are the same object, so a shortcut on equal addresses would wrongly answer true.
    EXPECT_FALSE(JS_StrictEquals(&nan, &nan));
    // Two strings built separately, so the match has to come from their contents.
    EXPECT_TRUE(JS_StrictEquals(&a, &b));
    EXPECT_FALSE(JS_StrictEquals(&a, &five));
    RValue pz = Real(0.0), nz = Real(-0.0);
    EXPECT_TRUE(JS_StrictEquals(&pz, &nz));
}

// Pins a departure in its integer rows: int32 values meet each other and
// reals by value (the quirk never finds two int32 values equal).
TEST_F(GlobalObject, AbstractEquality) {
    struct Case {
        RValue x, y;
        double expected;
    };
    RValue i32 = Kind(RValueKind::Int32);
    i32.i32 = 7;
    const Case cases[] = {
        {Real(1), S("1"), 1},
        {S("1"), Real(1), 1},
        {Bool(true), Real(1), 1},
        {Undef(), Kind(RValueKind::Null), 1},
        {Real(NAN), Real(NAN), 0},
        {S("a"), S("b"), 0},
        {i32, i32, 1},
        {i32, Real(7), 1},
        {Undef(), Real(0), 0},
    };
    for (const Case& c : cases) {
        // Starts at -1, which is neither answer, so a call that leaves the result unwritten fails.
        // The return value is a status, and the answer comes through the first argument.
        double result = -1;
        EXPECT_EQ(JS_AbstractEquals(&result, &c.x, &c.y), 0);
        EXPECT_EQ(result, c.expected);
    }
}

TEST_F(GlobalObject, RelationalComparison) {
    RValue r = Undef();
    // The bytes C3 A9 are the UTF-8 form of code point 233, while 'z' is 122. Compared as signed
    // bytes, the first would be negative and the order would turn round.
    RValue a = S("a"), ab = S("ab"), e = S("\xC3\xA9"), z = S("z");
    ASSERT_EQ(JS_AbstractLessThan(&r, &a, &ab, true), 0);
    EXPECT_EQ(r.real, 1.0);
    JS_AbstractLessThan(&r, &ab, &a, true);
    EXPECT_EQ(r.real, 0.0);
    JS_AbstractLessThan(&r, &e, &z, true);
    EXPECT_EQ(r.real, 0.0); // code point 0xE9 is above 'z'
    RValue nan = Real(NAN), one = Real(1), minf = Real(-INFINITY);
    JS_AbstractLessThan(&r, &nan, &one, true);
    // A comparison with NaN has a third outcome, undefined, so the kind must be looked at before
    // the number.
    EXPECT_EQ(r.Kind(), RValueKind::Undefined);
    JS_AbstractLessThan(&r, &minf, &one, true);
    EXPECT_EQ(r.real, 1.0);
}

class ErrorTypes : public StandardTest {};

TEST_F(ErrorTypes, ToStringJoinsNameAndMessage) {
    RValue* withMessage = Construct("TypeError", {S("x")});
    // The method comes from the Error prototype but runs on a TypeError object, whose own type
    // name must appear.
    EXPECT_EQ(Text(*CallOn(JS_ErrorPrototype, "toString", withMessage->obj)), "TypeError: x");
    RValue* bare = Construct("TypeError", {});
    EXPECT_EQ(Text(*CallOn(JS_ErrorPrototype, "toString", bare->obj)), "TypeError");
    RValue* nameless = Construct("Error", {S("only")});
    RValue empty = S("");
    // An own, empty name hides the inherited one; toString then returns the message alone, without
    // a colon.
    nameless->obj->AddRValue("name", &empty, 7);
    EXPECT_EQ(Text(*CallOn(JS_ErrorPrototype, "toString", nameless->obj)), "only");
    // On the prototype itself the call throws, so the text compared is that of the thrown error
    // and not a result of toString.
    EXPECT_EQ(Thrown([&] { CallOn(JS_ErrorPrototype, "toString", JS_TypeErrorPrototype); }),
              "TypeError: NoMessage");
}

TEST_F(ErrorTypes, PrototypeChainAndConstructors) {
    EXPECT_EQ(JS_ErrorPrototype->prototype, JS_ObjectPrototype);
    for (KXObjectBase* p : {JS_EvalErrorPrototype, JS_RangeErrorPrototype, JS_ReferenceErrorPrototype,
                            JS_SyntaxErrorPrototype, JS_TypeErrorPrototype, JS_URIErrorPrototype}) {
        EXPECT_EQ(p->prototype, JS_ErrorPrototype);
        // className is a C string, so its characters are compared and not its address.
        EXPECT_STREQ(p->className, "[[Error]]");
    }
    KXObjectBase* constructor = GlobalObjectMember("RangeError");
    RValue proto;
    JS_GetProperty(JS_RangeErrorPrototype, &proto, "constructor");
    // The link must close: the prototype's constructor is the very object that scripts reach by
    // the global name.
    EXPECT_EQ(proto.obj, constructor);
    EXPECT_EQ(MemberText(JS_RangeErrorPrototype, "name"), "RangeError");
}

} // namespace
