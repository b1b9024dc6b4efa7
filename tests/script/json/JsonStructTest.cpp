// Structs, arrays and scalars to JSON and back: member selection, cycles,
// shared children, the depth limit, the int64 marker and non-finite numbers.
#include "script/support/ScriptTestSupport.h"

#include "core/code/VariableRegistry.h"
#include "script/json/JsonConversion.h"
#include "script/json/JsonTokenizer.h"

#include <cmath>
#include <cstring>
#include <string>

using namespace scripttest;

namespace {

// Stringify and Parse cover the two directions: value to JsonValue tree to text, and text to tree
// to value. Tests compare whole strings, so spacing, member order and the ".0" on reals are all
// part of what is checked.
class JsonStruct : public ObjectLibraryTest {
protected:
    // A new array value held until the end of the test.
    RefDynamicArrayOfRValue* NewArray(std::initializer_list<RValue> items) {
        RValue* v = Value();
        v->kind = static_cast<uint32_t>(RValueKind::Array);
        v->array = RefArray_Create();
        // An empty list skips Grow and leaves the array as created; the cycle test starts from
        // such arrays and grows them later. For other lists Grow must come before the loop, which
        // writes straight into items.
        if (items.size() > 0) v->array->Grow(int64_t(items.size()));
        int i = 0;
        for (const RValue& item : items)
            v->array->items[i++].Assign(&item);
        return v->array;
    }
    // Only the pointer is stored here. What holds the array for the test is the value NewArray
    // made, so pass arrays that came from there.
    static RValue ArrayValue(RefDynamicArrayOfRValue* array) {
        RValue value = Kind(RValueKind::Array);
        value.array = array;
        return value;
    }
    // The JSON text of a value ("<unwritable>" when the walk or the writer
    // refuse it).
    static std::string Stringify(const RValue& value, JsonConvertStatus* status = nullptr) {
        JsonConvertStatus s = JsonConvertStatus::Ok;
        JsonValue* json = JSON_ValueToObject(&value, &s);
        if (status) *status = s;
        // Two steps can refuse: the walk, which reports through s, and the writer, which gives a
        // null text. Both end as "<unwritable>", but only the walk's verdict reaches the status
        // argument.
        const char* text = s == JsonConvertStatus::Ok ? JsonValue_ToText(json) : nullptr;
        // Copied into a string before the release below, so the result does not depend on the tree
        // still being there.
        std::string out = text ? text : "<unwritable>";
        JsonValue_Release(json);
        return out;
    }
    // json_parse's conversion of a text; the value lives until the end of the test.
    RValue* Parse(const char* text) {
        JsonValue* json = Json_Parse(text);
        // EXPECT does not stop the function, so the lines below still have to cope with an error
        // result. Such a result is no tree: it is neither converted nor released.
        EXPECT_FALSE(Json_IsError(json)) << text;
        RValue* out = Value();
        JSON_ToValue(Json_IsError(json) ? nullptr : json, out);
        if (!Json_IsError(json)) JsonValue_Release(json);
        return out;
    }
    static RValue Int64(int64_t n) {
        RValue value = Kind(RValueKind::Int64);
        value.i64 = n;
        return value;
    }
};

// An Unset slot counts as absent, so callers see one null for both "no such name" and "name
// without a value".
RValue* Member(KXObjectBase* object, const char* name) {
    RValue* slot = object->FindSlotByName(name);
    return slot && slot->Kind() != RValueKind::Unset ? slot : nullptr;
}

TEST_F(JsonStruct, MembersAreWrittenLeavingOutFunctionsAndUnsetSlots) {
    KXObjectBase* object = NewObject();
    object->AddReal("hp", 5, 7);
    RValue method = ObjectValue(JS_NewBuiltinFunction(JS_StructToString, 0, false));
    object->AddRValue("greet", &method, 7);
    const RValue value = ObjectValue(object);
    JsonValue* json = JSON_ValueToObject(&value);
    ASSERT_EQ(JsonValue_GetType(json), JsonType::Object);
    // Two slots were added and one is written: the callable "greet" leaves no key behind, not even
    // a null. The real 5 gets a ".0", which marks it as a double.
    EXPECT_STREQ(JsonValue_ToText(json), "{ \"hp\": 5.0 }");
    JsonValue_Release(json);
}

TEST_F(JsonStruct, ScalarKindsConvertAsTheirJsonForms) {
    struct Case {
        const char* name;
        RValue value;
        const char* text;
    };
    RValue boolTrue = Kind(RValueKind::Bool);
    // A Bool value carries its truth in the real field, not in an integer one.
    boolTrue.real = 1;
    RValue int32 = Kind(RValueKind::Int32);
    int32.i32 = -12;
    // The Int64 rows show three forms by size. 100 and -2147483647 are written as ints, 2147483647
    // already as a double, and so is 2^53, which a double holds exactly. 2^53 + 1 has no exact
    // double, so it becomes a string marker with its bits in hexadecimal: 20000000000001. Negative
    // numbers show their two's complement bits, so INT64_MIN + 1 is 8000000000000001.
    const Case cases[] = {
        {"real", Real(2), "2.0"},
        {"fraction", Real(0.5), "0.5"},
        {"infinity", Real(INFINITY), "\"infinity\""},
        {"negative infinity", Real(-INFINITY), "\"-infinity\""},
        {"nan", Real(NAN), "\"nan\""},
        {"undefined", Kind(RValueKind::Undefined), "null"},
        {"null kind", Kind(RValueKind::Null), "null"},
        {"bool", boolTrue, "true"},
        {"bool false", Kind(RValueKind::Bool), "false"},
        {"int32", int32, "-12"},
        {"int64 small", Int64(100), "100"},
        {"int64 lowest int", Int64(-2147483647), "-2147483647"},
        {"int64 past int", Int64(2147483647), "2147483647.0"},
        {"int64 exact double", Int64(int64_t(1) << 53), "9007199254740992.0"},
        {"int64 marker", Int64((int64_t(1) << 53) + 1), "\"@i64@20000000000001$i64$\""},
        {"int64 negative marker", Int64(INT64_MIN + 1), "\"@i64@8000000000000001$i64$\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Stringify(c.value), c.text) << c.name;
}

TEST_F(JsonStruct, Int64MarkersReadBackAsTheSameInt64) {
    for (int64_t n : {(int64_t(1) << 53) + 1, INT64_MIN, INT64_MAX, int64_t(-5)}) {
        // The longest marker is 5 characters of prefix, 16 hexadecimal digits and 5 of end marker,
        // 26 in all, or 27 with the terminator.
        char text[32];
        JSON_Int64Marker(n, text, sizeof text);
        int64_t back = 0;
        // The reader is tried alone first, then through a whole parse, so a failure tells which of
        // the two lost the number.
        ASSERT_TRUE(JSON_ReadInt64Marker(text, &back)) << text;
        EXPECT_EQ(back, n);
        const std::string json = "[\"" + std::string(text) + "\"]";
        RValue* value = Parse(json.c_str());
        ASSERT_EQ(value->Kind(), RValueKind::Array);
        ASSERT_EQ(value->array->length, 1);
        // The parser sees a plain JSON string; it is the conversion to a value that recognises the
        // marker and makes an Int64 of it.
        ASSERT_EQ(value->array->items[0].Kind(), RValueKind::Int64);
        EXPECT_EQ(value->array->items[0].i64, n);
    }
}

TEST_F(JsonStruct, TextsThatAreNotMarkersStayStrings) {
    struct Case {
        const char* text;
        bool marker;
        int64_t value;
    };
    // The value column counts only where marker is true; the zeros in the other rows are filler.
    // In the last row the digits need 65 bits, so the scan saturates to sixteen f digits, which
    // read as a signed number are -1.
    const Case cases[] = {
        {"@i64@$i64$", false, 0},                  // ten characters: too short
        {"@i64@zz$i64$", false, 0},                // no digit scanned
        {"@i64@1f", false, 0},                     // no end marker
        {"@i64@ff$i64", false, 0},                 // end marker cut short
        {"@i64@ 0x1f$i64$", true, 31},             // blanks and a 0x prefix, as %llx takes them
        {"@i64@12zz$i64$", true, 0x12},            // digits end at the first other character
        {"@i64@-1$i64$", true, -1},                // a sign, as %llx takes it
        {"@i64@1ffffffffffffffff$i64$", true, -1}, // past 64 bits saturates
    };
    for (const Case& c : cases) {
        int64_t value = 0;
        EXPECT_EQ(JSON_ReadInt64Marker(c.text, &value), c.marker) << c.text;
        if (c.marker) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

TEST_F(JsonStruct, ParsedObjectsBecomeStructsAndArraysArrays) {
    // The key stands in single quotes, which this parser takes as well as double ones.
    RValue* value = Parse("[1, null, {'a': true}]");
    ASSERT_EQ(value->Kind(), RValueKind::Array);
    RefDynamicArrayOfRValue* array = value->array;
    ASSERT_EQ(array->length, 3);
    EXPECT_EQ(array->items[0].Kind(), RValueKind::Real);
    EXPECT_EQ(array->items[0].real, 1.0);
    // A JSON null comes back as a null Pointer, not as the Undefined or Null kind that the writer
    // also turns into null.
    EXPECT_EQ(array->items[1].Kind(), RValueKind::Pointer);
    EXPECT_EQ(array->items[1].ptr, nullptr);
    ASSERT_EQ(array->items[2].Kind(), RValueKind::Object);
    KXObjectBase* object = array->items[2].obj;
    EXPECT_STREQ(object->className, "___struct___");
    RValue* a = Member(object, "a");
    ASSERT_NE(a, nullptr);
    // A JSON true becomes the real 1.0, so a Bool that is written and read back does not keep its
    // kind.
    EXPECT_EQ(a->Kind(), RValueKind::Real);
    EXPECT_EQ(a->real, 1.0);
    // An ordinary object: it answers toString through the struct prototype.
    RValue method;
    JS_GetProperty(object, &method, "toString");
    EXPECT_TRUE(JS_IsCallable(&method));
}

// Non-finite reals go one way only: the writer turns NAN into the string "nan", and reading that
// gives text, not a number.
TEST_F(JsonStruct, NonFiniteWordsReadBackAsStrings) {
    RValue* value = Parse("{\"x\": \"nan\", \"y\": \"infinity\"}");
    ASSERT_EQ(value->Kind(), RValueKind::Object);
    EXPECT_EQ(Text(*Member(value->obj, "x")), "nan");
    EXPECT_EQ(Text(*Member(value->obj, "y")), "infinity");
}

TEST_F(JsonStruct, StructsAndArraysRoundTrip) {
    KXObjectBase* inner = NewObject();
    inner->AddString("name", "raft", 7);
    RefDynamicArrayOfRValue* list = NewArray({Real(1), Real(2.5), ObjectValue(inner)});
    KXObjectBase* outer = NewObject();
    RValue listValue = ArrayValue(list);
    outer->AddRValue("items", &listValue, 7);
    const std::string first = Stringify(ObjectValue(outer));
    EXPECT_EQ(first, "{ \"items\": [ 1.0, 2.5, { \"name\": \"raft\" } ] }");
    RValue* back = Parse(first.c_str());
    // Comparing the second text with the first covers kinds, order and nesting at once, without
    // walking the values that came back.
    EXPECT_EQ(Stringify(*back), first);
}

TEST_F(JsonStruct, AStructHoldingItselfWritesNullAtTheCycle) {
    KXObjectBase* object = NewObject();
    RValue self = ObjectValue(object);
    object->AddRValue("me", &self, 7);
    // The walk opens the struct, reaches "me" and finds the struct it is still inside, so it
    // writes null there instead of going round again.
    EXPECT_EQ(Stringify(self), "{ \"me\": null }");
    // The stamp the walk leaves does not refuse the struct to the next walk.
    EXPECT_EQ(Stringify(self), "{ \"me\": null }");
}

TEST_F(JsonStruct, ALongerCycleEndsWhereItWouldReenter) {
    KXObjectBase* a = NewObject();
    KXObjectBase* b = NewObject();
    RValue av = ObjectValue(a), bv = ObjectValue(b);
    a->AddRValue("b", &bv, 7);
    b->AddRValue("a", &av, 7);
    // The cut depends on where the walk starts: from a it falls at the a inside b, from b at the b
    // inside a.
    EXPECT_EQ(Stringify(av), "{ \"b\": { \"a\": null } }");
    EXPECT_EQ(Stringify(bv), "{ \"a\": { \"b\": null } }");
}

TEST_F(JsonStruct, ASharedChildConvertsAtEveryPlace) {
    KXObjectBase* child = NewObject();
    child->AddReal("v", 1, 7);
    RefDynamicArrayOfRValue* array = NewArray({ObjectValue(child), ObjectValue(child)});
    // The child is closed again before its second place is reached, so that is no cycle. A walk
    // that refused everything it had met before would write null for the second element.
    EXPECT_EQ(Stringify(ArrayValue(array)), "[ { \"v\": 1.0 }, { \"v\": 1.0 } ]");
}

TEST_F(JsonStruct, ASharedChildInsideACycleIsCutOnlyWhereItIsOpen) {
    // a = [c, x]; x = [c]; c = [x]: under a, c holds x (which cuts at c),
    // and x holds c (which cuts at x).
    RefDynamicArrayOfRValue* a = NewArray({});
    // All three arrays are made empty first, because each has to exist before another can hold it.
    RefDynamicArrayOfRValue* x = NewArray({});
    RefDynamicArrayOfRValue* c = NewArray({});
    RValue av = ArrayValue(a), xv = ArrayValue(x), cv = ArrayValue(c);
    a->Grow(2);
    a->items[0].Assign(&cv);
    a->items[1].Assign(&xv);
    x->Grow(1);
    x->items[0].Assign(&cv);
    c->Grow(1);
    c->items[0].Assign(&xv);
    // Directly under a, c is written as [ [ null ] ], but inside x the same c is only [ null ],
    // since its x is open there. A conversion of c made at one place therefore cannot be reused at
    // the other.
    EXPECT_EQ(Stringify(av), "[ [ [ null ] ], [ [ null ] ] ]");
}

TEST_F(JsonStruct, DoublingSharedChildrenWriteEveryCopy) {
    // Level k holds level k + 1 twice: 2^16 leaves in the text, made from
    // 17 arrays.
    RefDynamicArrayOfRValue* below = NewArray({Real(7)});
    for (int level = 0; level < 16; ++level)
        below = NewArray({ArrayValue(below), ArrayValue(below)});
    const std::string text = Stringify(ArrayValue(below));
    size_t sevens = 0;
    // Each leaf is written as "7.0" and nothing else in the text holds a 7, so counting that digit
    // counts the leaves: 65536.
    for (char ch : text)
        sevens += ch == '7';
    EXPECT_EQ(sevens, size_t(1) << 16);
}

TEST_F(JsonStruct, NestingPastTheDepthLimitIsRefused) {
    struct Case {
        int depth; // structs nested inside one another
        JsonConvertStatus status;
    };
    for (const Case& c : {Case{31, JsonConvertStatus::Ok}, Case{40, JsonConvertStatus::TooDeep}}) {
        KXObjectBase* innermost = NewObject();
        innermost->AddReal("leaf", 1, 7);
        KXObjectBase* top = innermost;
        // Starts at 1 because the innermost struct is already one level: a depth of 31 takes 30
        // wrappers.
        for (int i = 1; i < c.depth; ++i) {
            KXObjectBase* outer = NewObject();
            RValue inner = ObjectValue(top);
            outer->AddRValue("next", &inner, 7);
            top = outer;
        }
        JsonConvertStatus status = JsonConvertStatus::Ok;
        const std::string text = Stringify(ObjectValue(top), &status);
        EXPECT_EQ(status, c.status) << c.depth;
        // A refused row has no text, so there is nothing to read back.
        if (c.status != JsonConvertStatus::Ok) continue;
        // What was written parses back to the same depth.
        RValue* back = Parse(text.c_str());
        int depth = 0;
        // The innermost struct has "leaf" but no "next", so Member gives null there and ends the
        // count.
        for (RValue* v = back; v && v->Kind() == RValueKind::Object; v = Member(v->obj, "next"))
            ++depth;
        EXPECT_EQ(depth, c.depth);
    }
}

TEST_F(JsonStruct, PointersAreWrittenAsHexadecimalText) {
    RValue pointer = Kind(RValueKind::Pointer);
    pointer.ptr = reinterpret_cast<void*>(uintptr_t(0xBEEF));
    // The address is padded with zeros to 16 upper-case digits and quoted, since it is written as
    // a string and not as a number.
    EXPECT_EQ(Stringify(pointer), "\"000000000000BEEF\"");
}

// What a parse would add to the variable-name table is measured before any
// struct is made: each member name the table lacks counts once, however
// often and however deep it appears; names the table holds cost nothing.
TEST_F(JsonStruct, TheNewMemberNamesOfAParsedTextAreCountedOnce) {
    // Puts the name in the table beforehand, so that the rows using it can expect it to cost
    // nothing.
    Code_Variable_FindAlloc(nullptr, "knownName");
    struct Case {
        const char* text;
        int newNames;
    };
    // "freshA" counts as new in three separate rows, which holds only if neither parsing nor
    // measuring adds names to the table.
    const Case cases[] = {
        {"[1, 2, \"three\"]", 0},
        {"{\"knownName\": 1}", 0},
        {"{\"freshA\": 1, \"knownName\": 2}", 1},
        {"[{\"freshA\": 1}, {\"freshA\": 2}, {\"freshA\": {\"freshA\": 3}}]", 1},
        {"{\"freshA\": {\"freshB\": [{\"freshC\": null}]}, \"freshD\": 4}", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        JsonValue* json = Json_Parse(c.text);
        ASSERT_FALSE(Json_IsError(json));
        // Fitting in newNames but not in one less pins the count exactly. For the row with four
        // names, 4 must pass and 3 must fail. Rows that expect 0 skip the second check, as there
        // is no smaller room to try.
        EXPECT_TRUE(JSON_NewMemberNamesFit(json, c.newNames));
        if (c.newNames > 0) {
            EXPECT_FALSE(JSON_NewMemberNamesFit(json, c.newNames - 1));
        }
        JsonValue_Release(json);
    }
}

} // namespace
