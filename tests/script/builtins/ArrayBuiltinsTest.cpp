// The array built-ins, called through the built-in table as compiled code
// calls them; comparison functions of array_sort are compiled functions.
#include "script/builtins/ArrayBuiltins.h"

#include "core/object/PropertyObject.h"
#include "core/value/MathEpsilon.h"
#include "core/value/RefCountedString.h"
#include "core/value/ValueNesting.h"
#include "script/support/ScriptTestSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

using namespace scripttest;

namespace {

// Calls the array built-ins by name. Arguments are RValues holding a pointer to a shared array, so
// a test passes its array by value and then reads the edit through its own variable. Try wraps
// Call to turn a raised error into text, and Str, ArrayOf and Reals build the operands.
class ArrayBuiltinsTest : public ObjectLibraryTest {
protected:
    void SetUp() override {
        ObjectLibraryTest::SetUp();
        // The built-in table outlives a test while SetUp runs before every one, so the
        // registration happens once per process.
        static bool s_registered = false;
        if (!s_registered) Builtin_Register(kArrayBuiltins);
        s_registered = true;
    }

    // The result of one call, or the message it raised.
    struct Outcome {
        // Stays null when the call raised an error, so check error before reading through it.
        RValue* value;
        std::string error;
    };
    Outcome Try(const char* name, std::vector<RValue> args) {
        Outcome out{nullptr, ""};
        out.error = ErrorOf([&] { out.value = Call(name, args); });
        // ErrorOf marks success with this text; clearing it lets the tables write success as an
        // empty string.
        if (out.error == "<no error>") out.error.clear();
        return out;
    }

    RValue Str(const char* text) {
        RValue* v = Value();
        RValue_SetString(v, text);
        return *v;
    }

    // A new array holding copies of items, released with the fixture.
    RValue ArrayOf(std::vector<RValue> items) {
        RValue* v = Value();
        RefDynamicArrayOfRValue* array = RefArray_Create();
        v->kind = static_cast<uint32_t>(RValueKind::Array);
        v->array = array;
        // An empty list skips Grow, which leaves an array of length 0. Otherwise growing comes
        // first, because the loop below writes into elements that must already exist.
        if (!items.empty()) array->Grow(static_cast<int64_t>(items.size()));
        for (size_t i = 0; i < items.size(); ++i)
            array->items[i].CopyFrom(&items[i]);
        return *v;
    }
    RValue Reals(std::vector<double> numbers) {
        std::vector<RValue> items;
        for (double x : numbers)
            items.push_back(Real(x));
        return ArrayOf(items);
    }
};

// "[1,2,[3]]"; strings quoted, undefined "u", other kinds "<k>".
std::string Describe(const RValue& value) {
    char buffer[64];
    switch (value.Kind()) {
    case RValueKind::Real:
        // Ten digits keep values apart that six would merge: 1.000001 prints as itself here, but
        // as 1 under a plain %g, and the sorting tests need to see which is which.
        std::snprintf(buffer, sizeof buffer, "%.10g", value.real);
        return buffer;
    case RValueKind::Bool:
        return value.real != 0 ? "true" : "false";
    case RValueKind::String:
        return "\"" + Text(value) + "\"";
    case RValueKind::Undefined:
        return "u";
    case RValueKind::Array: {
        // A null array pointer prints as []. Nested arrays recurse without a limit, so an array
        // that contains itself must not be passed here.
        std::string text = "[";
        for (int i = 0; value.array && i < value.array->length; ++i)
            text += (i ? "," : "") + Describe(value.array->items[i]);
        return text + "]";
    }
    default:
        return "<" + std::to_string(static_cast<int>(value.Kind())) + ">";
    }
}

TEST_F(ArrayBuiltinsTest, LengthsOfArraysAndRows) {
    RValue plain = Reals({1, 2, 3});
    // Row 0 is a number and row 1 an array of four. The lengths below are therefore 4 for index 1,
    // and 0 for index 0, for index 2 past the end and for -1.
    RValue rows = ArrayOf({Real(7), Reals({1, 2, 3, 4})});
    EXPECT_EQ(Call("array_length", {plain})->real, 3);
    EXPECT_EQ(Call("array_length_1d", {plain})->real, 3);
    EXPECT_EQ(Call("array_length", {Real(4)})->Kind(), RValueKind::Undefined) << "left as the caller set it";
    struct Row {
        double index;
        double expected;
    };
    for (const Row& row : {Row{1, 4}, Row{0, 0}, Row{2, 0}, Row{-1, 0}})
        EXPECT_EQ(Call("array_length_2d", {rows, Real(row.index)})->real, row.expected) << row.index;
    EXPECT_EQ(Call("array_length_2d", {Real(1), Real(0)})->real, 0);
    EXPECT_EQ(Call("array_height_2d", {rows})->real, 2);
    EXPECT_EQ(Call("array_height_2d", {rows, Real(0)})->real, 0) << "exactly one argument";
}

TEST_F(ArrayBuiltinsTest, CreateFillsWithZeroOrTheValue) {
    struct Row {
        std::vector<RValue> args;
        const char* expected;
    };
    const std::vector<Row> rows = {
        {{Real(3)}, "[0,0,0]"},
        {{Real(3), Str("s")}, "[\"s\",\"s\",\"s\"]"},
        {{Real(0)}, "[]"},
        {{Real(-1), Real(5)}, "[]"},
    };
    for (const Row& row : rows) {
        RValue* made = Call("array_create", row.args);
        ASSERT_EQ(made->Kind(), RValueKind::Array);
        EXPECT_EQ(Describe(*made), row.expected);
        // The result holds the one reference, and the new array carries the current ArrayOwner.
        EXPECT_EQ(made->array->refcount, 1);
        EXPECT_EQ(made->array->owner, ArrayOwner);
    }
    // Both elements point at the caller's inner array, so an edit through either shows in the
    // other; nothing is duplicated per element.
    RValue inner = Reals({1});
    RValue* shared = Call("array_create", {Real(2), inner});
    EXPECT_EQ(shared->array->items[0].array, inner.array) << "an array value is shared by all elements";
    EXPECT_EQ(shared->array->items[1].array, inner.array);
    EXPECT_NE(Try("array_create", {}).error, "") << "a missing size is the reader's error";
}

TEST_F(ArrayBuiltinsTest, PushAppendsInOrderAndPopTakesTheLast) {
    RValue array = ArrayOf({});
    Call("array_push", {array, Real(1), Real(2), Real(3)});
    EXPECT_EQ(Describe(array), "[1,2,3]");
    RValue* last = Call("array_pop", {array});
    EXPECT_EQ(Describe(*last), "3");
    EXPECT_EQ(Describe(array), "[1,2]");
    RValue empty = ArrayOf({});
    EXPECT_EQ(Call("array_pop", {empty})->Kind(), RValueKind::Undefined);
    RValue strings = ArrayOf({Str("a"), Str("b")});
    EXPECT_EQ(Describe(*Call("array_pop", {strings})), "\"b\"");
    EXPECT_EQ(Try("array_push", {Real(1), Real(2)}).error, "array_push :: argument 0 is not an array");
    EXPECT_EQ(Try("array_pop", {Real(1)}).error, "array_pop :: argument 0 is not an array");
}

TEST_F(ArrayBuiltinsTest, InsertDeleteAndResize) {
    // Pins a departure: the message "array_resize :: new length" is the runner's own.
    struct Row {
        const char* what;
        const char* builtin;
        std::vector<double> start;
        std::vector<RValue> rest;
        const char* expected;
        const char* error;
    };
    // Inserting at 5 into three elements fills positions 3 and 4 with 0 and puts the value at 5,
    // so the length becomes 6. Deleting clips its count: from 1, ten elements mean the three that
    // exist. The length itself is a valid start for a delete and removes nothing; one past it is
    // an error. Rows with an error also give the contents that must survive.
    const std::vector<Row> rows = {
        {"insert two inside", "array_insert", {1, 2, 3}, {Real(1), Real(8), Real(9)}, "[1,8,9,2,3]", ""},
        {"insert past the end", "array_insert", {1, 2, 3}, {Real(5), Real(7)}, "[1,2,3,0,0,7]", ""},
        {"insert at the front", "array_insert", {1, 2}, {Real(0), Real(5)}, "[5,1,2]", ""},
        {"insert nothing", "array_insert", {1, 2}, {Real(1)}, "[1,2]", ""},
        {"insert negative",
         "array_insert",
         {1},
         {Real(-1), Real(2)},
         "[1]",
         "array_insert :: base index cannot be negative"},
        {"delete to the end", "array_delete", {1, 2, 3, 4}, {Real(1), Real(10)}, "[1]", ""},
        {"delete inside", "array_delete", {1, 2, 3, 4}, {Real(1), Real(2)}, "[1,4]", ""},
        {"delete at the length", "array_delete", {1, 2, 3, 4}, {Real(4), Real(1)}, "[1,2,3,4]", ""},
        {"delete none", "array_delete", {1, 2, 3, 4}, {Real(0), Real(0)}, "[1,2,3,4]", ""},
        {"delete past the length",
         "array_delete",
         {1, 2, 3, 4},
         {Real(5), Real(1)},
         "[1,2,3,4]",
         "array_delete :: index is not within the array bounds"},
        {"delete negative",
         "array_delete",
         {1},
         {Real(-1), Real(1)},
         "[1]",
         "array_delete :: base index cannot be negative"},
        {"resize up", "array_resize", {1, 2, 3}, {Real(5)}, "[1,2,3,0,0]", ""},
        {"resize down", "array_resize", {1, 2, 3}, {Real(1)}, "[1]", ""},
        {"resize to zero", "array_resize", {1, 2, 3}, {Real(0)}, "[]", ""},
        {"resize negative",
         "array_resize",
         {1, 2, 3},
         {Real(-1)},
         "[1,2,3]",
         "array_resize :: new length -1 is negative"},
    };
    for (const Row& row : rows) {
        RValue array = Reals(row.start);
        std::vector<RValue> args = {array};
        args.insert(args.end(), row.rest.begin(), row.rest.end());
        EXPECT_EQ(Try(row.builtin, args).error, row.error) << row.what;
        EXPECT_EQ(Describe(array), row.expected) << row.what;
    }
}

TEST_F(ArrayBuiltinsTest, ShrinkingReleasesStringsAndGrowingGivesZeros) {
    RValue array = ArrayOf({Str("a"), Str("b"), Str("c")});
    RefCountedString* c = array.array->items[2].str;
    // An extra reference keeps the string alive past the shrink, so its count can still be read.
    // The resize must give up exactly the one held by element 2.
    c->AddRef();
    const int before = c->RefCount();
    Call("array_resize", {array, Real(1)});
    EXPECT_EQ(c->RefCount(), before - 1);
    c->Release(); // the last reference: ours
    Call("array_resize", {array, Real(3)});
    EXPECT_EQ(Describe(array), "[\"a\",0,0]");
}

TEST_F(ArrayBuiltinsTest, EditsOfImmutableArraysAreRefused) {
    struct Row {
        const char* builtin;
        std::vector<RValue> rest;
    };
    // The arguments would succeed on an ordinary array, so the refusal comes from the flag alone.
    // array_sort gives the same message about resizing although it changes no length.
    const std::vector<Row> rows = {
        {"array_resize", {Real(0)}},
        {"array_insert", {Real(0), Real(5)}},
        {"array_delete", {Real(0), Real(1)}},
        {"array_sort", {Real(1)}},
    };
    for (const Row& row : rows) {
        RValue array = Reals({2, 1});
        array.array->arrayFlags |= kArrayFlagImmutable;
        std::vector<RValue> args = {array};
        args.insert(args.end(), row.rest.begin(), row.rest.end());
        EXPECT_EQ(Try(row.builtin, args).error, "Unable to resize an immutable array") << row.builtin;
        EXPECT_EQ(Describe(array), "[2,1]") << row.builtin;
    }
}

TEST_F(ArrayBuiltinsTest, CopySkipsMissingSourcePositions) {
    RValue dest = Reals({0, 0});
    RValue src = Reals({5, 6, 7});
    // Positions 1 to 3 are asked for, and 1 and 2 exist: 6 and 7 land at 1 and 2, and dest grows
    // to three, not to the 1 + 3 = 4 the length suggests.
    EXPECT_EQ(Try("array_copy", {dest, Real(1), src, Real(1), Real(3)}).error, "");
    EXPECT_EQ(Describe(dest), "[0,6,7]");

    RValue far = Reals({1});
    Call("array_copy", {far, Real(3), src, Real(-1), Real(2)});
    EXPECT_EQ(Describe(far), "[1,0,0,0,5]") << "position -1 is skipped, 0 lands at 3 + 1";

    RValue huge = Reals({9});
    Call("array_copy", {huge, Real(0), src, Real(0), Real(2147483647)});
    EXPECT_EQ(Describe(huge), "[5,6,7]") << "only the existing source range is walked";
}

// Pins a departure: the source range is read whole before the writes, so a
// downward overlap copies the range ([1,2,3,4,4]) where walking from the last
// element down would repeat it ([4,4,4,4,4]).
TEST_F(ArrayBuiltinsTest, CopyWithinOneArrayReadsTheSourceFirstDeparture) {
    struct Row {
        double dest;
        double src;
        double length;
        const char* expected;
    };
    // In the third row positions 3 to 7 receive 0 to 4, so the array grows to 8 while it is its
    // own source. The second row is the downward overlap, and the fourth, onto itself, changes
    // nothing.
    const Row rows[] = {
        {1, 0, 4, "[0,0,1,2,3]"},
        {0, 1, 4, "[1,2,3,4,4]"},
        {3, 0, 5, "[0,1,2,0,1,2,3,4]"},
        {0, 0, 5, "[0,1,2,3,4]"},
    };
    for (const Row& row : rows) {
        RValue array = Reals({0, 1, 2, 3, 4});
        Call("array_copy", {array, Real(row.dest), array, Real(row.src), Real(row.length)});
        EXPECT_EQ(Describe(array), row.expected) << row.dest << " from " << row.src;
    }
    RValue strings = ArrayOf({Str("a"), Str("b"), Str("c")});
    Call("array_copy", {strings, Real(1), strings, Real(0), Real(2)});
    EXPECT_EQ(Describe(strings), "[\"a\",\"a\",\"b\"]");
}

// A destination element that is a property: its setter grows the source
// array (moving its element block) the first time it runs.
RValue* g_source = nullptr;
// Lets the setter resize on its first run alone; the test sets it to 0 beforehand.
int g_setterCalls = 0;
// Runs inside array_copy, at the store into the property element, and calls array_resize through
// the built-in table as a script would. An element pointer into the source taken before that store
// is stale afterwards.
RValue* GrowSourceSetter(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    if (g_setterCalls++ == 0) {
        int index = -1;
        Code_Function_Find("array_resize", &index);
        RValue size = Real(50000);
        RValue* resize[2] = {g_source, &size};
        RValue ignored = Kind(RValueKind::Undefined);
        Builtin_CallByIndex(self, self, &ignored, 2, index, resize);
    }
    return result;
}

TEST_F(ArrayBuiltinsTest, CopyReadsTheSourceAfreshAfterASetterMovedIt) {
    RValue src = Reals({5, 6, 7});
    g_source = &src;
    g_setterCalls = 0;
    RValue dest = Reals({0, 0, 0});
    RValue property = ObjectValue(Property_Create(Global(), nullptr, GrowSourceSetter));
    // The property sits last because the copy writes from the last element down: its setter runs
    // first, and elements 1 and 0 are then read from the moved block.
    dest.array->items[2].CopyFrom(&property);
    EXPECT_EQ(Try("array_copy", {dest, Real(0), src, Real(0), Real(3)}).error, "");
    EXPECT_EQ(g_setterCalls, 1);
    EXPECT_EQ(src.array->length, 50000);
    // Element 2 is still the property and prints as a kind number, so just the text before it is
    // compared.
    EXPECT_EQ(Describe(dest).substr(0, 5), "[5,6,") << "elements 0 and 1 still copied after the move";
    // src is a local of this test; the global must not keep its address.
    g_source = nullptr;
}

TEST_F(ArrayBuiltinsTest, CopyArgumentErrors) {
    RValue a = Reals({1});
    EXPECT_EQ(Try("array_copy", {a, Real(0), a, Real(0)}).error, "array_copy :: takes 5 arguments");
    EXPECT_EQ(Try("array_copy", {a, Real(0), Real(1), Real(0), Real(1)}).error,
              "array_copy :: argument 2 is not an array");
    EXPECT_EQ(Try("array_copy", {Real(1), Real(0), a, Real(0), Real(1)}).error,
              "array_copy :: argument 0 is not an array");
}

TEST_F(ArrayBuiltinsTest, EqualsComparesWithinEpsilonAndNested) {
    struct Row {
        const char* what;
        RValue a;
        RValue b;
        bool equal;
    };
    // A difference of 0.000001 counts as equal and one of 0.1 does not. Nested arrays are compared
    // by content, since the two sides are built apart and share no inner array.
    const std::vector<Row> rows = {
        {"within epsilon", Reals({1, 2}), Reals({1, 2.000001}), true},
        {"beyond epsilon", Reals({1, 2}), Reals({1, 2.1}), false},
        {"shorter", Reals({1, 2}), Reals({1}), false},
        {"nested equal", ArrayOf({Real(1), Reals({2, 3})}), ArrayOf({Real(1), Reals({2, 3})}), true},
        {"nested different", ArrayOf({Reals({2, 3})}), ArrayOf({Reals({2, 4})}), false},
        {"strings", ArrayOf({Str("x")}), ArrayOf({Str("x")}), true},
        {"empty", ArrayOf({}), ArrayOf({}), true},
    };
    for (const Row& row : rows) {
        RValue* result = Call("array_equals", {row.a, row.b});
        EXPECT_EQ(result->Kind(), RValueKind::Bool) << row.what;
        EXPECT_EQ(result->real, row.equal ? 1.0 : 0.0) << row.what;
    }
    EXPECT_EQ(Try("array_equals", {Reals({1})}).error, "array_equals :: takes 2 arguments");
    EXPECT_EQ(Try("array_equals", {Reals({1}), Real(1)}).error, "array_equals :: argument 1 is not an array");
    EXPECT_EQ(Try("array_equals", {Real(1), Reals({1})}).error, "array_equals :: argument 0 is not an array");
}

TEST_F(ArrayBuiltinsTest, EqualsOfACyclicArrayIsReportedNotOverflowed) {
    // Pins a departure: the message "array_equals :: arrays nested deeper than" is the runner's own.
    RValue cyclic = ArrayOf({Real(0)});
    // Neither cycle ends: element 0 of one against element 0 of the other leads back to the same
    // pair, so the nesting limit must stop the descent before the stack runs out.
    cyclic.array->items[0].CopyFrom(&cyclic); // element 0 is the array itself
    RValue other = ArrayOf({Real(0)});
    other.array->items[0].CopyFrom(&other);
    EXPECT_EQ(Try("array_equals", {cyclic, other}).error,
              "array_equals :: arrays nested deeper than " + std::to_string(kValueNestingLimit));
    // Breaks the cycles by hand: an array that holds a reference to itself cannot count down to
    // zero.
    cyclic.array->items[0].Clear();
    other.array->items[0].Clear();
}

TEST_F(ArrayBuiltinsTest, GetReportsTheIndexThenWorksAgain) {
    RValue array = Reals({4, 5, 6});
    EXPECT_EQ(Try("array_get", {array, Real(5)}).error, "array_get :: Index [5] out of range [3]");
    EXPECT_EQ(Describe(*Call("array_get", {array, Real(2)})), "6");
    EXPECT_EQ(Try("array_get", {Real(1), Real(0)}).error,
              "array_get :: argument 0 is not an array 0(00000000)");
    EXPECT_NE(Try("array_get", {array}).error, "") << "a missing index is the reader's error";
}

TEST_F(ArrayBuiltinsTest, GetWithCreateMakesTheElementAnArray) {
    RValue array = Reals({4, 5});
    // The third argument asks for an array to be made in place: element 1, which was 5, becomes []
    // and the result points at the element itself, not at a copy.
    RValue* reference = Call("array_get", {array, Real(1), Real(1)});
    ASSERT_EQ(reference->Kind(), RValueKind::Pointer);
    EXPECT_EQ(reference->ptr, &array.array->items[1]);
    EXPECT_EQ(Describe(array), "[4,[]]");
}

TEST_F(ArrayBuiltinsTest, SetStoresInPlaceForEveryHolder) {
    RValue array = Reals({1, 2, 3});
    RValue* second = Value();
    second->CopyFrom(&array); // shared: no copy-on-write for array_set
    // Index 4 is past the three elements, so the array grows and position 3 is filled with 0.
    // second sees it, since both values hold the one array.
    EXPECT_EQ(Try("array_set", {array, Real(4), Real(9)}).error, "");
    EXPECT_EQ(Describe(*second), "[1,2,3,0,9]");
    // The pre form returns the value just stored, 7; the post form stores 8 and returns the 7 it
    // replaced.
    EXPECT_EQ(Describe(*Call("array_set_pre", {array, Real(0), Real(7)})), "7");
    EXPECT_EQ(Describe(*Call("array_set_post", {array, Real(0), Real(8)})), "7");
    EXPECT_EQ(Describe(array), "[8,2,3,0,9]");

    struct Row {
        const char* builtin;
        std::vector<RValue> args;
        const char* error;
    };
    // array_set_post refuses index 5 on five elements, where array_set grew the array above. Its
    // message for a non-array also differs from those of its siblings, and the texts are matched
    // letter for letter.
    const std::vector<Row> rows = {
        {"array_set", {array, Real(-1), Real(0)}, "array_set :: variable Index [-1] out of range [5]"},
        {"array_set_pre",
         {array, Real(-2), Real(0)},
         "array_set_pre :: variable Index [-2] out of range [5]"},
        {"array_set", {array, Real(1)}, "array_set :: takes 3 arguments"},
        {"array_set", {Real(1), Real(1), Real(1)}, "array_set :: argument 0 is not an array"},
        {"array_set_pre", {Real(1), Real(1), Real(1)}, "array_set_pre :: argument 0 is not an array"},
        {"array_set_post",
         {array, Real(5), Real(1)},
         "array_set_post :: variable Index [5] out of range [5]"},
        {"array_set_post", {Real(1), Real(0), Real(1)}, "trying to index a variable which is not an array"},
        {"array_set_post", {array, Real(0)}, "array_set_post :: takes 3 arguments"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Try(row.builtin, row.args).error, row.error) << row.builtin;
    EXPECT_EQ(Describe(array), "[8,2,3,0,9]");
}

TEST_F(ArrayBuiltinsTest, NestedFormsGrowAndMakeRows) {
    RValue array = ArrayOf({});
    // From an empty array, row 2 is reached by growing to three elements and made an array of two,
    // [0,5]. Rows 0 and 1 stay the number 0, which the first error row below depends on.
    EXPECT_EQ(Try("array_set_2D", {array, Real(2), Real(1), Real(5)}).error, "");
    EXPECT_EQ(Describe(array), "[0,0,[0,5]]");
    EXPECT_EQ(Describe(*Call("array_get_2D", {array, Real(2), Real(1)})), "5");
    EXPECT_EQ(Describe(*Call("array_set_2D_pre", {array, Real(2), Real(0), Real(3)})), "3");
    EXPECT_EQ(Describe(*Call("array_set_2D_post", {array, Real(2), Real(0), Real(4)})), "3");
    EXPECT_EQ(Describe(array), "[0,0,[4,5]]");

    struct Row {
        const char* builtin;
        std::vector<RValue> args;
        const char* error;
    };
    // The order of checks shows in the three-argument rows: array_set_2D_pre with a number first
    // complains about argument 0, not about the count. Some messages spell the name with a small
    // d, unlike the name the built-in is called by, and are matched as they are. Reading and the
    // post form do not grow, so indices 9, 7 and 5 are out of range.
    const std::vector<Row> rows = {
        {"array_get_2D", {array, Real(0), Real(0)}, "array_get_2D :: first referenced entry is not an array"},
        {"array_get_2D", {array, Real(9), Real(0)}, "array_get_2d :: variable Index [9] out of range [3]"},
        {"array_get_2D", {array, Real(2), Real(7)}, "array_get_2d :: variable Index [7] out of range [2]"},
        {"array_get_2D", {array, Real(2)}, "array_get_2D :: takes 3 arguments"},
        {"array_get_2D", {Real(1), Real(2), Real(0)}, "array_get_2D :: argument 0 is not an array"},
        {"array_set_2D", {array, Real(0), Real(0)}, "array_set_2d :: takes 4 arguments"},
        {"array_set_2D", {Real(1), Real(0), Real(0), Real(0)}, "array_set_2d :: argument 0 is not an array"},
        {"array_set_2D",
         {array, Real(-1), Real(0), Real(0)},
         "array_set_2d :: variable Index [-1] out of range [3]"},
        {"array_set_2D",
         {array, Real(2), Real(-3), Real(0)},
         "array_set_2d :: variable Index [-3] out of range [2]"},
        {"array_set_2D_pre", {array, Real(0), Real(0)}, "array_set_2d_pre :: takes 4 arguments"},
        {"array_set_2D_pre", {Real(1), Real(0), Real(0)}, "array_set_2d_pre :: argument 0 is not an array"},
        {"array_set_2D_post", {array, Real(0), Real(0)}, "array_set_2d_post :: takes 4 arguments"},
        {"array_set_2D_post",
         {Real(1), Real(0), Real(0), Real(0)},
         "array_set_2d_post :: argument 0 is not an array"},
        {"array_set_2D_post",
         {array, Real(2), Real(5), Real(0)},
         "array_set_2d_post :: variable Index [5] out of range [2]"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Try(row.builtin, row.args).error, row.error) << row.builtin << " " << row.error;
    EXPECT_EQ(Describe(array), "[0,0,[4,5]]") << "failed calls changed nothing";
}

TEST_F(ArrayBuiltinsTest, ArgumentZeroByReference) {
    RValue variable = Reals({1, 2});
    RValue reference = Kind(RValueKind::Pointer);
    // ptr leads to variable and the flag marks the value as a reference; the built-ins must follow
    // it and edit variable itself.
    reference.ptr = &variable;
    reference.flags = kRValueFlagReference;
    EXPECT_EQ(Describe(*Call("array_get", {reference, Real(1)})), "2");
    Call("array_set", {reference, Real(0), Real(5)});
    Call("array_set_2D", {reference, Real(3), Real(0), Real(6)});
    EXPECT_EQ(Describe(*Call("array_set_2D_post", {reference, Real(3), Real(0), Real(7)})), "6");
    EXPECT_EQ(Describe(*Call("array_get_2D", {reference, Real(3), Real(0)})), "7");
    EXPECT_EQ(Describe(*Call("array_set_post", {reference, Real(1), Real(8)})), "2");
    EXPECT_EQ(Describe(variable), "[5,8,0,[7]]");
}

TEST_F(ArrayBuiltinsTest, SetOwnerTakesA64BitNumber) {
    Call("@@array_set_owner@@", {Real(12345)});
    EXPECT_EQ(ArrayOwner, 12345);
    RValue big = Kind(RValueKind::Int64);
    // 2 to the 40th does not fit in 32 bits; narrowed to them it would read 0.
    big.i64 = int64_t(1) << 40;
    Call("@@array_set_owner@@", {big});
    EXPECT_EQ(ArrayOwner, int64_t(1) << 40);
}

// --- Sorting ---------------------------------------------------------------------------

RValue* Descending(KXObjectBase*, KXObjectBase*, RValue* result, int, RValue** args) {
    *result = Real(args[1]->real - args[0]->real);
    return result;
}

// A fixed seed, so the answers repeat from one run of the program to the next. Liar draws -1, 0 or
// 1 from it without looking at its arguments.
std::mt19937 g_liar(7);
RValue* Liar(KXObjectBase*, KXObjectBase*, RValue* result, int, RValue**) {
    *result = Real(static_cast<double>(static_cast<int>(g_liar() % 3) - 1));
    return result;
}

// The array the mischievous comparisons act on, and what they do to it.
RValue* g_sorted = nullptr;
// Counts comparisons for Shrinker, Grower and Thrower together, so a test sets it to 0 before it
// sorts.
int g_calls = 0;
// Cuts the array to one element during the first comparison, when the sort is already under way,
// then answers truthfully in ascending order, as the later calls do.
RValue* Shrinker(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue** args) {
    if (g_calls++ == 0) {
        int index = -1;
        Code_Function_Find("array_resize", &index);
        RValue size = Real(1);
        RValue* resize[2] = {g_sorted, &size};
        RValue ignored = Kind(RValueKind::Undefined);
        Builtin_CallByIndex(self, self, &ignored, 2, index, resize);
    }
    *result = Real(args[0]->real - args[1]->real);
    return result;
}
// The opposite case: the array becomes 100000 long while it is being sorted, so a pointer into its
// old element block may no longer be good.
RValue* Grower(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue** args) {
    if (g_calls++ == 0) {
        int index = -1;
        Code_Function_Find("array_resize", &index);
        RValue size = Real(100000);
        RValue* resize[2] = {g_sorted, &size};
        RValue ignored = Kind(RValueKind::Undefined);
        Builtin_CallByIndex(self, self, &ignored, 2, index, resize);
    }
    *result = Real(args[0]->real - args[1]->real);
    return result;
}
RValue* Thrower(KXObjectBase*, KXObjectBase*, RValue* result, int, RValue**) {
    // The fifth call raises an error; the earlier ones answer -1 whatever the arguments are.
    if (++g_calls == 5) Error_Report("comparison failed");
    *result = Real(-1);
    return result;
}

TEST_F(ArrayBuiltinsTest, SortByFlagOrFunction) {
    struct Row {
        const char* what;
        RValue order;
        const char* expected;
    };
    RValue descending = Kind(RValueKind::Undefined);
    // Wraps the native function as a method value, which array_sort accepts where the 1 or 0 flag
    // would stand.
    Method_Create(&descending, Descending, nullptr);
    // Descending answers args[1] - args[0], so for 1 and 3 it gives 2, a positive number, and 3
    // goes ahead of 1.
    const std::vector<Row> rows = {
        {"ascending", Real(1), "[1,2,3]"},
        {"descending", Real(0), "[3,2,1]"},
        {"by function", descending, "[3,2,1]"},
    };
    for (const Row& row : rows) {
        RValue array = Reals({3, 1, 2});
        EXPECT_EQ(Try("array_sort", {array, row.order}).error, "") << row.what;
        EXPECT_EQ(Describe(array), row.expected) << row.what;
    }
    RValue words = ArrayOf({Str("pear"), Str("apple"), Str("fig")});
    Call("array_sort", {words, Real(1)});
    EXPECT_EQ(Describe(words), "[\"apple\",\"fig\",\"pear\"]");
    EXPECT_EQ(Try("array_sort", {Real(3), Real(1)}).error, "array_sort :: argument 0 is not an array");
}

// Arrays of strings alone take their own path: the order must be the value
// comparison's (unsigned bytes, stable), whatever the texts share.
TEST_F(ArrayBuiltinsTest, SortOfStringsKeepsTheValueComparisonsOrder) {
    std::mt19937 random(11);
    std::vector<std::string> words;
    for (int i = 0; i < 600; ++i) {
        std::string w;
        const int length = static_cast<int>(random() % 12);
        for (int k = 0; k < length; ++k)
            w += static_cast<char>('a' + random() % 3); // few letters: long shared prefixes, repeats
        words.push_back(w);
    }
    struct Row {
        const char* what;
        std::vector<std::string> texts;
    };
    // The rows look for mistakes a comparison by blocks of bytes could make: "abcdefgh" is itself
    // a prefix of "abcdefghX", bytes such as 0x80 and 0xff must sort after 0x7f and not as
    // negative numbers, and "aaaaaaa" has to come before its longer versions when ascending.
    const std::vector<Row> rows = {
        {"eight bytes shared, then differing", {"abcdefghY", "abcdefgh", "abcdefghX", "abcdefg", "abcdefghX"}},
        {"repeats keep their order", {"same", "same", "", "same", "", "samf"}},
        {"bytes above 0x7f come after ascii", {"\xc3\xa9t\xc3\xa9", "zebra", "\x7f", "\xff", "\x80\x01"}},
        {"prefixes of each other", {"aaaaaaaaaa", "aaaaaaaa", "aaaaaaaaa", "aaaaaaa", "a"}},
        {"many short words", words},
    };
    for (const Row& row : rows)
        for (double ascending : {1.0, 0.0}) {
            std::vector<RValue> items;
            for (const std::string& text : row.texts)
                items.push_back(Str(text.c_str()));
            RValue array = ArrayOf(items);
            // Holds the string objects in their first order, read before the sort. Equal texts
            // such as the repeated "same" cannot be told apart as text, but their addresses show
            // whether the order among them was kept.
            std::vector<const RefCountedString*> expected;
            for (int i = 0; i < array.array->length; ++i)
                expected.push_back(array.array->items[i].str);
            // strcmp compares bytes as unsigned. Descending asks for c > 0 instead of reversing
            // the ascending result, because a reversal would also turn equal texts round.
            std::stable_sort(expected.begin(), expected.end(), [&](const RefCountedString* a, const RefCountedString* b) {
                const int c = std::strcmp(a->RawText(), b->RawText());
                return ascending != 0 ? c < 0 : c > 0;
            });
            EXPECT_EQ(Try("array_sort", {array, Real(ascending)}).error, "") << row.what;
            std::vector<const RefCountedString*> got;
            for (int i = 0; i < array.array->length; ++i)
                got.push_back(array.array->items[i].str);
            EXPECT_EQ(got, expected) << row.what << (ascending != 0 ? ", ascending" : ", descending");
        }
}

TEST_F(ArrayBuiltinsTest, SortOfNumbersFollowsTheValueComparison) {
    const double inf = std::numeric_limits<double>::infinity();
    RValue yes = Kind(RValueKind::Bool);
    yes.real = 1;
    RValue no = Kind(RValueKind::Bool);
    struct Row {
        const char* what;
        std::vector<RValue> items;
        double ascending;
        const char* expected;
    };
    // 1.000001 and 1 count as equal, so they stay in their given order in both directions: the
    // first row keeps 1.000001 ahead and the second keeps 1 ahead. Bools sort as 0 and 1, which
    // puts 0.5 between them. The repeated infinity matters because inf - inf is not a number, so a
    // difference alone could not call the two equal.
    const std::vector<Row> rows = {
        {"equal within epsilon keep their order", {Real(1.000001), Real(1), Real(0)}, 1, "[0,1.000001,1]"},
        {"descending too", {Real(0), Real(1), Real(1.000001)}, 0, "[1,1.000001,0]"},
        {"bools among reals", {yes, Real(0.5), no}, 1, "[false,0.5,true]"},
        {"infinities", {Real(inf), Real(-inf), Real(0), Real(inf)}, 1, "[-inf,0,inf,inf]"},
        {"infinities descending", {Real(-inf), Real(inf), Real(0)}, 0, "[inf,0,-inf]"},
    };
    for (const Row& row : rows) {
        RValue array = ArrayOf(row.items);
        EXPECT_EQ(Try("array_sort", {array, Real(row.ascending)}).error, "") << row.what;
        EXPECT_EQ(Describe(array), row.expected) << row.what;
    }
}

TEST_F(ArrayBuiltinsTest, SortUnderALyingComparisonKeepsTheElements) {
    // 300 values from 0 to 36: the numbers 0 to 3 appear nine times and the rest eight, so the
    // final check would notice a lost or doubled element.
    std::vector<double> numbers;
    for (int i = 0; i < 300; ++i)
        numbers.push_back(i % 37);
    RValue array = Reals(numbers);
    RValue liar = Kind(RValueKind::Undefined);
    Method_Create(&liar, Liar, nullptr);
    EXPECT_EQ(Try("array_sort", {array, liar}).error, "");
    std::vector<double> after;
    for (int i = 0; i < array.array->length; ++i)
        after.push_back(array.array->items[i].real);
    std::sort(numbers.begin(), numbers.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, numbers) << "some permutation of the same elements";
}

TEST_F(ArrayBuiltinsTest, SortSurvivesAComparisonThatResizesTheArray) {
    std::vector<double> numbers;
    for (int i = 0; i < 50; ++i)
        numbers.push_back(50 - i);
    {
        RValue array = Reals(numbers);
        // The comparison finds the array through this pointer, which must be set, with g_calls at
        // 0, before the sort starts.
        g_sorted = &array;
        g_calls = 0;
        RValue shrinker = Kind(RValueKind::Undefined);
        Method_Create(&shrinker, Shrinker, nullptr);
        EXPECT_EQ(Try("array_sort", {array, shrinker}).error, "");
        EXPECT_EQ(Describe(array), "[1]") << "the sorted order fills what is left";
    }
    {
        RValue array = Reals(numbers);
        g_sorted = &array;
        g_calls = 0;
        RValue grower = Kind(RValueKind::Undefined);
        Method_Create(&grower, Grower, nullptr);
        EXPECT_EQ(Try("array_sort", {array, grower}).error, "");
        ASSERT_EQ(array.array->length, 100000);
        EXPECT_EQ(array.array->items[0].real, 1);
        EXPECT_EQ(array.array->items[49].real, 50);
        EXPECT_EQ(array.array->items[50].real, 0) << "the grown part stays";
    }
    // It pointed at the arrays of the two blocks above, which no longer exist.
    g_sorted = nullptr;
}

TEST_F(ArrayBuiltinsTest, SortWhoseComparisonThrowsLeavesTheArray) {
    // Sorting six elements takes at least five comparisons, so the fifth, at which Thrower raises,
    // is reached whatever the sorting method.
    RValue array = ArrayOf({Str("c"), Str("a"), Str("d"), Str("b"), Str("e"), Str("f")});
    RValue thrower = Kind(RValueKind::Undefined);
    Method_Create(&thrower, Thrower, nullptr);
    g_calls = 0;
    EXPECT_EQ(Try("array_sort", {array, thrower}).error, "comparison failed");
    // The order is as before the call: nothing may be written back until the comparisons have
    // finished.
    EXPECT_EQ(Describe(array), "[\"c\",\"a\",\"d\",\"b\",\"e\",\"f\"]");
    EXPECT_EQ(g_calls, 5) << "no comparison runs after the failure";
}

TEST_F(ArrayBuiltinsTest, SortOfUnsetElementsReportsAndLeavesTheArray) {
    RValue array = ArrayOf({Real(2), Kind(RValueKind::Unset), Real(1)});
    // The text of the error is left open; what counts is that 2 and 1 on either side of the unset
    // element have not changed places.
    EXPECT_NE(Try("array_sort", {array, Real(1)}).error, "");
    EXPECT_EQ(array.array->items[0].real, 2);
    EXPECT_EQ(array.array->items[1].Kind(), RValueKind::Unset);
    EXPECT_EQ(array.array->items[2].real, 1);
}

} // namespace
