// Type tests, type names, method values and weak references.
#include "script/builtins/TypeBuiltins.h"

#include "core/object/WeakRef.h"
#include "script/support/ScriptTestSupport.h"

#include <cmath>
#include <limits>

using namespace scripttest;

namespace {

// Fixture for the tests below. Its helpers build argument values and return them by value, so they
// can sit in initializer lists and row tables, and Try turns a raised error into text that a row
// can compare.
class TypeBuiltinsTest : public ObjectLibraryTest {
protected:
    void SetUp() override {
        ObjectLibraryTest::SetUp();
        // SetUp runs before each test, but this flag lives as long as the process, so the two
        // tables are registered by the first test alone and not once more per test.
        static bool s_registered = false;
        if (!s_registered) {
            Builtin_Register(kTypeBuiltins);
            Builtin_Register(kWeakRefBuiltins);
        }
        s_registered = true;
    }

    // One built-in call's result, or the message it raised.
    struct Outcome {
        // Starts null and is set only once Call has returned, so look at error before reading
        // through it.
        RValue* value;
        std::string error;
    };
    // Runs the call inside ErrorOf, which hands back the raised message as text. The result
    // pointer is captured by reference because the lambda itself returns nothing.
    Outcome Try(const char* name, std::vector<RValue> args) {
        Outcome out{nullptr, ""};
        out.error = ErrorOf([&] { out.value = Call(name, args); });
        // ErrorOf answers with this marker when nothing was raised; it is mapped to an empty
        // string so that a quiet call compares equal to "".
        if (out.error == "<no error>") out.error.clear();
        return out;
    }

    RValue StringValue(const char* text) {
        RValue* v = Value();
        RValue_SetString(v, text);
        return *v;
    }

    // Fills in the kind and the array pointer by hand. An empty list still gets an array object,
    // just one without elements, which differs from the null array pointer tested further down.
    RValue ArrayOf(std::vector<RValue> items) {
        RValue* v = Value();
        RefDynamicArrayOfRValue* array = RefArray_Create();
        v->kind = static_cast<uint32_t>(RValueKind::Array);
        v->array = array;
        // The room must be there before the loop, which writes straight into array->items by
        // index.
        array->Grow(static_cast<int64_t>(items.size()));
        for (size_t i = 0; i < items.size(); ++i)
            array->items[i].CopyFrom(&items[i]);
        return *v;
    }

    // Only the pointer to the name is stored, so the text must outlive the object; the tests pass
    // literals. Null is allowed and stands for a struct without a class name.
    RValue NewStruct(const char* className) {
        KXObjectBase* object = NewObject();
        object->className = className;
        return ObjectValue(object);
    }
};

// Replaces the whole kind word and leaves the payload alone. This gives values with bits set above
// the plain kind, which show whether a test compares the full word or only its low bits.
RValue WithKindWord(RValue value, uint32_t kindWord) {
    value.kind = kindWord;
    return value;
}

RValue Int32(int32_t n) {
    RValue v = Kind(RValueKind::Int32);
    v.i32 = n;
    return v;
}

RValue Int64(int64_t n) {
    RValue v = Kind(RValueKind::Int64);
    v.i64 = n;
    return v;
}

// A bool keeps its truth in the real field as 1 or 0, which is why the weak reference tests read
// real from a Bool result.
RValue Bool(bool b) {
    RValue v = Kind(RValueKind::Bool);
    v.real = b ? 1 : 0;
    return v;
}

// The result is the real 1 or 0, never a bool.
void ExpectTest(const RValue* result, bool expected, const std::string& what) {
    // A fatal check in a helper leaves only the helper. It guards the two reads below against
    // null, while the calling test carries on with its next row.
    ASSERT_NE(result, nullptr) << what;
    // Compares the whole kind word, so a Real with extra bits set would fail too.
    EXPECT_EQ(result->kind, static_cast<uint32_t>(RValueKind::Real)) << what;
    EXPECT_EQ(result->real, expected ? 1.0 : 0.0) << what;
}

TEST_F(TypeBuiltinsTest, EachTestAnswersARealOneOrZeroByKind) {
    // Keeps the payload 3 but has a high bit in its kind word: is_real must answer 0 for it and
    // is_numeric 1.
    const RValue nestedList = WithKindWord(Real(3), 0x40000000u);
    struct Row {
        const char* builtin;
        RValue value;
        bool expected;
        const char* what;
    };
    // Most builtins that compare full words are paired with a near miss, such as null for
    // is_undefined or a tagged array for is_array. The is_matrix row covers the matrix kind
    // itself; arrays that count as matrices have their own test.
    const Row rows[] = {
        {"is_real", Real(2.5), true, "real"},
        {"is_real", Int32(2), false, "int32 is no real"},
        {"is_real", nestedList, false, "tagged id"},
        {"is_numeric", Bool(true), true, "bool is numeric"},
        {"is_numeric", Int64(5), true, "int64 is numeric"},
        {"is_numeric", nestedList, true, "numeric reads the low bits"},
        {"is_numeric", StringValue("12"), false, "numeric text"},
        {"is_string", StringValue("a"), true, "string"},
        {"is_array", ArrayOf({}), true, "array"},
        {"is_array", WithKindWord(Real(1), 0x40000002u), false, "tagged array kind"},
        {"is_bool", Bool(true), true, "bool"},
        {"is_bool", Real(1), false, "real is no bool"},
        {"is_undefined", Kind(RValueKind::Undefined), true, "undefined"},
        {"is_undefined", Kind(RValueKind::Null), false, "null"},
        {"is_int32", Int32(1), true, "int32"},
        {"is_int64", Int64(1), true, "int64"},
        {"is_ptr", Kind(RValueKind::Pointer), true, "pointer"},
        {"is_vec3", Kind(RValueKind::Vec3), true, "vec3"},
        {"is_vec4", Kind(RValueKind::Vec4), true, "vec4"},
        {"is_matrix", Kind(RValueKind::Matrix), true, "matrix kind"},
        {"is_struct", NewStruct(nullptr), true, "struct"},
        {"is_struct", ArrayOf({}), false, "array"},
        {"is_method", Real(3), false, "number"},
        {"is_method", ArrayOf({}), false, "array is not callable and not an error"},
    };
    // Going through Try lets a row that raises report its message under its own label instead of
    // ending the loop.
    for (const Row& row : rows) {
        const Outcome out = Try(row.builtin, {row.value});
        EXPECT_EQ(out.error, "") << row.what;
        ExpectTest(out.value, row.expected, std::string(row.builtin) + ": " + row.what);
    }
}

TEST_F(TypeBuiltinsTest, AMatrixIsSixteenNumbers) {
    std::vector<RValue> sixteen(16, Real(1));
    // Mixed number kinds must still count, so the sixteen entries are 14 reals, one int32 and one
    // int64.
    sixteen[3] = Int32(4);
    sixteen[9] = Int64(5);
    ExpectTest(Call("is_matrix", {ArrayOf(sixteen)}), true, "16 numbers");
    ExpectTest(Call("is_matrix", {ArrayOf(std::vector<RValue>(15, Real(1)))}), false, "15 numbers");
    std::vector<RValue> withText = sixteen;
    // The length stays 16 and only the last entry is wrong, so a check that stopped early would
    // answer 1 here.
    withText[15] = StringValue("x");
    ExpectTest(Call("is_matrix", {ArrayOf(withText)}), false, "one string");
}

TEST_F(TypeBuiltinsTest, MissingArgumentTestsAsNothing) {
    const Outcome out = Try("is_undefined", {});
    EXPECT_EQ(out.error, "");
    ExpectTest(out.value, false, "no argument is unset, not undefined");
}

TEST_F(TypeBuiltinsTest, NanAndInfinityTestsNeverRaise) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        const char* builtin;
        RValue value;
        bool expected;
    };
    // The text and array rows cannot be read as numbers and must answer 0 instead of raising.
    // 1e308 is still finite, as the largest double is about 1.8e308.
    const Row rows[] = {
        {"is_nan", Real(std::nan("")), true},    {"is_nan", Real(1), false},
        {"is_nan", StringValue("hello"), false}, {"is_nan", ArrayOf({}), false},
        {"is_infinity", Real(-inf), true},       {"is_infinity", Real(inf), true},
        {"is_infinity", Real(1e308), false},     {"is_infinity", StringValue("x"), false},
    };
    for (const Row& row : rows) {
        // Cleared for each row, so that a flag left by an earlier row or test cannot be blamed on
        // this one.
        Error_Pending = false;
        const Outcome out = Try(row.builtin, {row.value});
        EXPECT_EQ(out.error, "") << row.builtin;
        ExpectTest(out.value, row.expected, row.builtin);
        EXPECT_FALSE(Error_Suppressed) << "suppression is restored";
        EXPECT_FALSE(Error_Pending) << "the flagged error does not leak";
    }
}

// The struct here has no class name and typeof still answers "struct", whereas instanceof answers
// "<unknown>" for the same value.
TEST_F(TypeBuiltinsTest, TypeofNamesTheKind) {
    EXPECT_EQ(Text(*Call("typeof", {Real(1)})), "number");
    EXPECT_EQ(Text(*Call("typeof", {StringValue("a")})), "string");
    EXPECT_EQ(Text(*Call("typeof", {ArrayOf({})})), "array");
    EXPECT_EQ(Text(*Call("typeof", {NewStruct(nullptr)})), "struct");
}

// The prefix goes first and the rest is looked at afterwards: "qvl_Script____struct___3" loses
// "qvl_Script_", leaving "___struct___3", and that beginning gives "struct". A name with neither
// part, like "Bar", comes back whole.
TEST_F(TypeBuiltinsTest, InstanceofNamesTheObjectKindOrClass) {
    EXPECT_EQ(Text(*Call("instanceof", {NewStruct("qvl_Script_Foo")})), "Foo");
    EXPECT_EQ(Text(*Call("instanceof", {NewStruct("___struct___7")})), "struct");
    EXPECT_EQ(Text(*Call("instanceof", {NewStruct("qvl_Script____struct___3")})), "struct");
    EXPECT_EQ(Text(*Call("instanceof", {NewStruct("Bar")})), "Bar");
    EXPECT_EQ(Text(*Call("instanceof", {NewStruct(nullptr)})), "<unknown>");

    // The global object is shared with other tests. Its name is taken away for one call, so that
    // "global" must come from the object itself, and is put back afterwards.
    KXObjectBase* global = Global();
    const char* savedName = global->className;
    global->className = nullptr;
    EXPECT_EQ(Text(*Call("instanceof", {ObjectValue(global)})), "global");
    global->className = savedName;

    // Passed as an object and not by id, so it needs no entry in the instance table.
    CInstance* instance = new CInstance(0, 123456);
    EXPECT_EQ(Text(*Call("instanceof", {ObjectValue(instance)})), "instance");
    instance->ReleaseResources();
    RValue method = Kind(RValueKind::Undefined);
    Method_Create(&method, qvl_Script_Point, nullptr);
    EXPECT_EQ(Text(*Call("instanceof", {method})), "function");
    // A value that is no object leaves the result undefined without an error; only a surplus
    // argument raises.
    EXPECT_EQ(Call("instanceof", {Real(4)})->Kind(), RValueKind::Undefined);
    EXPECT_EQ(Try("instanceof", {Real(1), Real(2)}).error, "too many arguments to instanceof");
}

// --- Method values ------------------------------------------------------------------

TEST_F(TypeBuiltinsTest, MethodOfAScriptNumberIsUnboundAndKnowsItsIndex) {
    // Script numbers start at the base, so script C_POINT is named by base + C_POINT, and
    // method_get_index must return that same sum.
    const int id = kFunctionNumberScriptBase + C_POINT;
    RValue* method = Call("method", {Kind(RValueKind::Undefined), Real(id)});
    ASSERT_EQ(method->Kind(), RValueKind::Object);
    // The cast is unchecked. The kind is asserted before it and objectKind right after it, before
    // any field that belongs to CScriptRef is read.
    auto* function = static_cast<CScriptRef*>(method->obj);
    ASSERT_EQ(function->objectKind, kObjectKindScriptRef);
    EXPECT_STREQ(function->className, "method");
    EXPECT_EQ(function->prototype, Script_MethodPrototype());
    EXPECT_EQ(function->compiledEntry, qvl_Script_Point);
    EXPECT_TRUE(function->flags & kScriptRefFlagConstructible) << "Point is a constructor";
    ASSERT_NE(function->staticStruct, nullptr);
    // Same pointer, not an equal copy: the method value shares the statics of the script's table
    // entry.
    EXPECT_EQ(function->staticStruct, Script_Get(C_POINT)->staticStruct);
    // Unbound may be a boundSelf of another kind or an object kind with a null pointer; this
    // accepts both.
    EXPECT_EQ(function->boundSelf.Kind() == RValueKind::Object && function->boundSelf.obj, false);

    ExpectTest(Call("is_method", {*method}), true, "a method value");
    EXPECT_EQ(Call("method_get_index", {*method})->real, id);
    EXPECT_EQ(Call("method_get_self", {*method})->Kind(), RValueKind::Undefined);
    // A plain number is no method value, even when it is a valid script number, so it is not
    // echoed back.
    EXPECT_EQ(Call("method_get_index", {Real(id)})->Kind(), RValueKind::Undefined);
}

TEST_F(TypeBuiltinsTest, MethodBoundToAStructOrInstance) {
    RValue target = NewStruct(nullptr);
    RValue* method = Call("method", {target, Real(kFunctionNumberScriptBase + C_THROW)});
    ASSERT_EQ(method->Kind(), RValueKind::Object);
    RValue* self = Call("method_get_self", {*method});
    ASSERT_EQ(self->Kind(), RValueKind::Object);
    // Binding keeps the identity of the struct: the same object comes back, not a copy.
    EXPECT_EQ(self->obj, target.obj);

    CInstance* instance = new CInstance(0, 123457);
    // method receives only the number 123457 and has to find the instance through this table. The
    // entry is deleted before the instance is released, so the table never points at a released
    // one.
    Instance_Table().Insert(instance->id, instance);
    RValue* onInstance = Call("method", {Real(123457), Real(kFunctionNumberScriptBase + C_THROW)});
    RValue* id = Call("method_get_self", {*onInstance});
    // A method bound by instance id gives back that id as a real, where one bound to a struct
    // gives back the object.
    EXPECT_EQ(id->Kind(), RValueKind::Real);
    EXPECT_EQ(id->real, 123457);
    Instance_Table().Delete(instance->id);
    instance->ReleaseResources();
}

TEST_F(TypeBuiltinsTest, MethodOfAnUnknownInstanceIdRaises) {
    EXPECT_EQ(Try("method", {Real(999999), Real(kFunctionNumberScriptBase)}).error,
              "Unable to find instance for id 999999");
    EXPECT_EQ(Try("method", {Real(-16), Real(kFunctionNumberScriptBase)}).error, "") << "-16 binds nothing";
}

TEST_F(TypeBuiltinsTest, MethodOfABuiltinCallsItAndIgnoresTheStruct) {
    // The index depends on the order of registration, so it is looked up and not written down.
    int typeofIndex = -1;
    ASSERT_TRUE(Code_Function_Find("typeof", &typeofIndex));
    RValue* method = Call("method", {NewStruct(nullptr), Real(typeofIndex)});
    ASSERT_EQ(method->Kind(), RValueKind::Object);
    EXPECT_EQ(method->flags, 1u);
    auto* function = static_cast<CScriptRef*>(method->obj);
    EXPECT_EQ(function->boundSelf.Kind() == RValueKind::Object, false) << "no bound self";
    // The table is searched from its end: the last entry with that routine
    // answers (other tests may have registered the same routine again).
    const int index = static_cast<int>(Call("method_get_index", {*method})->real);
    ASSERT_NE(Builtin_Get(index), nullptr);
    // Compares routines because the numbers may differ: with the same routine at 10 and 50,
    // looking up 10 would answer 50. The loop then checks that no later entry shares the routine.
    EXPECT_EQ(Builtin_Get(index)->function, Builtin_Get(typeofIndex)->function);
    for (int i = index + 1; i < Builtin_Count(); ++i)
        EXPECT_NE(Builtin_Get(i)->function, Builtin_Get(typeofIndex)->function) << i;

    RValue answer = Kind(RValueKind::Undefined);
    RValue argument = Real(1);
    // The call takes pointers to its arguments, and their count is passed separately.
    RValue* arguments[1] = {&argument};
    Method_Call(Global(), Global(), &answer, 1, method, arguments);
    EXPECT_EQ(Text(answer), "number");
    // The answer is a local holding a string, so it is freed by hand.
    answer.Free();
}

// Three second arguments that name nothing: a negative number, a script number beyond the table,
// and a struct that is no method. None of them raises. The offset 4000 must stay above the number
// of scripts registered.
TEST_F(TypeBuiltinsTest, MethodLeavesTheResultForNamesThatAreNothing) {
    EXPECT_EQ(Call("method", {Kind(RValueKind::Undefined), Real(-1)})->Kind(), RValueKind::Undefined);
    EXPECT_EQ(Call("method", {Kind(RValueKind::Undefined), Real(kFunctionNumberScriptBase + 4000)})->Kind(),
              RValueKind::Undefined);
    EXPECT_EQ(Call("method", {Kind(RValueKind::Undefined), NewStruct(nullptr)})->Kind(),
              RValueKind::Undefined);
}

TEST_F(TypeBuiltinsTest, MethodOfAMethodTakesItsScript) {
    RValue source = Kind(RValueKind::Undefined);
    Method_Create(&source, qvl_Script_scr_catch, nullptr);
    // The second argument is a method value instead of a number; its script is taken over and the
    // new value reports that script's number.
    RValue* copy = Call("method", {NewStruct(nullptr), source});
    ASSERT_EQ(copy->Kind(), RValueKind::Object);
    EXPECT_EQ(Call("method_get_index", {*copy})->real, kFunctionNumberScriptBase + C_CATCH);
}

// --- Weak references ---------------------------------------------------------------

TEST_F(TypeBuiltinsTest, WeakReferenceFollowsItsTargetsLife) {
    RValue target = NewStruct(nullptr);
    RValue* reference = Call("weak_ref_create", {target});
    ASSERT_EQ(reference->Kind(), RValueKind::Object);
    ASSERT_EQ(reference->obj->objectKind, kObjectKindWeakRef);
    EXPECT_EQ(Text(*Call("instanceof", {*reference})), "weakref");

    RValue* alive = Call("weak_ref_alive", {*reference});
    // The weak reference builtins answer with a real Bool kind, unlike the is_ tests, which answer
    // with a Real.
    EXPECT_EQ(alive->Kind(), RValueKind::Bool);
    EXPECT_EQ(alive->real, 1.0);

    target.obj->PreFree(); // what the collector does before freeing it
    // The same reference is asked again: it must notice the end of its target without being told.
    RValue* dead = Call("weak_ref_alive", {*reference});
    EXPECT_EQ(dead->Kind(), RValueKind::Bool);
    EXPECT_EQ(dead->real, 0.0);
    EXPECT_EQ(Call("weak_ref_alive", {Real(3)})->Kind(), RValueKind::Undefined);
}

TEST_F(TypeBuiltinsTest, WeakReferenceArgumentErrors) {
    EXPECT_EQ(Try("weak_ref_create", {Real(1)}).error, "invalid argument passed to weak_ref_create");
    EXPECT_EQ(Try("weak_ref_create", {}).error, "incorrect number of arguments to weak_ref_create");
    EXPECT_EQ(Try("weak_ref_alive", {}).error, "incorrect number of arguments to weak_ref_alive");
    EXPECT_EQ(Try("weak_ref_any_alive", {}).error, "incorrect number of arguments to weak_ref_any_alive");
    EXPECT_EQ(Try("weak_ref_any_alive", {Real(1)}).error,
              "first argument to weak_ref_any_alive is not an array");
    // Built by hand because ArrayOf makes an array object even for an empty list. The kind says
    // Array but the pointer is null, which has its own message, apart from the one for a value of
    // another kind.
    RValue noArrayObject{};
    noArrayObject.kind = static_cast<uint32_t>(RValueKind::Array);
    noArrayObject.array = nullptr;
    EXPECT_EQ(Try("weak_ref_any_alive", {noArrayObject}).error,
              "array passed to weak_ref_any_alive is invalid");
}

TEST_F(TypeBuiltinsTest, AnyAliveAnswersOverARange) {
    // Both dead references share one target, so the single PreFree below ends both. They are made
    // before it, while the target is still alive.
    RValue liveTarget = NewStruct(nullptr);
    RValue deadTarget = NewStruct(nullptr);
    RValue live = *Call("weak_ref_create", {liveTarget});
    RValue dead = *Call("weak_ref_create", {deadTarget});
    RValue dead2 = *Call("weak_ref_create", {deadTarget});
    deadTarget.obj->PreFree();

    struct Row {
        const char* what;
        std::vector<RValue> args;
        RValueKind kind;
        double truth;
    };
    // Bool 1 needs one live reference in the range, Bool 0 a range of dead ones only; an empty
    // range or an entry that is no reference gives undefined, even after a live one. Start -1 with
    // count 2 covers indexes -1 and 0, so only the dead entry at 0 is seen and the live one at 1
    // is not. Start 1 with count 100 is cut to index 1, which is live.
    const std::vector<Row> rows = {
        {"live and dead", {ArrayOf({dead, live})}, RValueKind::Bool, 1},
        {"two dead", {ArrayOf({dead, dead2})}, RValueKind::Bool, 0},
        {"live and a number", {ArrayOf({live, Real(1)})}, RValueKind::Undefined, 0},
        {"from index 1", {ArrayOf({live, dead}), Real(1)}, RValueKind::Bool, 0},
        {"count 1", {ArrayOf({dead, live}), Real(0), Real(1)}, RValueKind::Bool, 0},
        {"negative start shortens", {ArrayOf({dead, live}), Real(-1), Real(2)}, RValueKind::Bool, 0},
        {"start past the end", {ArrayOf({live}), Real(1)}, RValueKind::Undefined, 0},
        {"count 0", {ArrayOf({live}), Real(0), Real(0)}, RValueKind::Undefined, 0},
        {"empty array", {ArrayOf({})}, RValueKind::Undefined, 0},
        {"count past the end", {ArrayOf({dead, live}), Real(1), Real(100)}, RValueKind::Bool, 1},
    };
    for (const Row& row : rows) {
        const Outcome out = Try("weak_ref_any_alive", row.args);
        // Fatal, because the value may be null after an error and is read next.
        ASSERT_EQ(out.error, "") << row.what;
        EXPECT_EQ(out.value->Kind(), row.kind) << row.what;
        // In rows that expect undefined the truth column is only a filler, so it is not compared.
        if (row.kind == RValueKind::Bool) {
            EXPECT_EQ(out.value->real, row.truth) << row.what;
        }
    }
}

// The text is accepted and has no effect on the result, which stays undefined.
TEST_F(TypeBuiltinsTest, KxAsmDoesNothing) {
    const Outcome out = Try("kxAsm", {StringValue("mov eax, 1")});
    EXPECT_EQ(out.error, "");
    EXPECT_EQ(out.value->Kind(), RValueKind::Undefined);
}

} // namespace
