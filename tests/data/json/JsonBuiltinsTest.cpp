// json_encode, json_decode, json_stringify and json_parse: the wrapping
// rules of json_decode, maps and lists with nested marks, cycles, the
// machine-bound map text helpers and the errors of malformed input.
#include "data/containers/DsTestSupport.h"

#include "core/memory/MemoryManager.h"
#include "core/object/Array.h"
#include "core/object/KXObjectBase.h"
#include "core/value/VisitStamps.h"
#include "data/containers/DsList.h"
#include "data/containers/DsMap.h"
#include "data/json/JsonBuiltins.h"
#include "data/json/JsonContainers.h"
#include "script/json/JsonTokenizer.h"

#include <string>

using namespace dstest;

namespace {

using Routine = void (*)(RValue*, CInstance*, CInstance*, int, RValue*);

// Calls the JSON routines as a script would and passes container ids as real numbers. Results are
// handed to m_values, so tests use what these helpers return without freeing it.
class JsonBuiltins : public DsFixture {
protected:
    // A routine may raise after it has set part of its result. That part is freed here and the
    // exception passed on, and since the push into m_values comes after the call, a freed result
    // never lands there.
    RValue Json(Routine routine, std::vector<RValue> args) {
        RValue result = Undef();
        try {
            routine(&result, nullptr, nullptr, int(args.size()), args.data());
        } catch (...) {
            result.Free(); // what the call set before it raised
            throw;
        }
        m_values.push_back(result);
        return result;
    }
    // The marker returned when nothing was raised lets a test compare one string for both
    // outcomes.
    std::string JsonRaised(Routine routine, std::vector<RValue> args) {
        try {
            Json(routine, std::move(args));
        } catch (const KXQVLException& e) {
            return e.Message();
        }
        return "<no error>";
    }
    // The answer is a real number even for refused text, where it is -1, so callers check the sign
    // before using it as a map.
    double Decode(const char* text) {
        RValue r = Json(F_JsonDecode, {S(text)});
        EXPECT_EQ(r.Kind(), RValueKind::Real);
        return r.real;
    }
    std::string Encode(double map) { return Text(Json(F_JsonEncode, {R(map)})); }
    double NewMap() { return Num("ds_map_create", {}); }
    double NewList() { return Num("ds_list_create", {}); }
    RValue Find(double map, const char* key) { return Call("ds_map_find_value", {R(map), S(key)}); }
    RValue ListItem(double list, int index) { return Call("ds_list_find_value", {R(list), R(index)}); }
};

TEST_F(JsonBuiltins, DecodeWrapsWhatIsNotAnObject) {
    struct Case {
        const char* name;
        const char* text;
        const char* defaultText; // the string under "default"
    };
    // Text that is no JSON and holds nothing that would break a string becomes a string itself.
    // The escape case is the four characters a, backslash, t, b, and comes back as three with a
    // tab in the middle.
    const Case cases[] = {
        {"plain word", "sword", "sword"},
        {"blanks kept", "  two words ", "  two words "},
        {"escapes read", "a\\tb", "a\tb"},
        {"empty text", "", ""},
        {"braces that are not JSON", "{abc}", "{abc}"},
        {"lone brace", "{", "{"},
    };
    for (const Case& c : cases) {
        const double map = Decode(c.text);
        ASSERT_GE(map, 0) << c.name;
        // The wrapper holds "default" and nothing else.
        EXPECT_EQ(Num("ds_map_size", {R(map)}), 1) << c.name;
        EXPECT_EQ(Text(Find(map, "default")), c.defaultText) << c.name;
    }
}

TEST_F(JsonBuiltins, DecodeOfANumberHoldsItWithTwoDecimals) {
    const double map = Json(F_JsonDecode, {R(5)}).real;
    EXPECT_EQ(Text(Find(map, "default")), "5.00");
    // -0.125 is exact in binary and lies halfway between -0.12 and -0.13; the tie goes to the even
    // last digit.
    const double negative = Json(F_JsonDecode, {R(-0.125)}).real;
    EXPECT_EQ(Text(Find(negative, "default")), "-0.12");
}

TEST_F(JsonBuiltins, DecodeOfAnArrayHoldsANestedList) {
    // The blanks around the brackets must not turn the array into a plain string.
    const double map = Decode(" [1, 2] ");
    ASSERT_GE(map, 0);
    EXPECT_EQ(Num("ds_map_is_list", {R(map), S("default")}), 1);
    const double list = Find(map, "default").real;
    ASSERT_EQ(Num("ds_list_size", {R(list)}), 2);
    EXPECT_EQ(ListItem(list, 0).real, 1);
    EXPECT_EQ(ListItem(list, 1).real, 2);
}

TEST_F(JsonBuiltins, DecodeSkipsAByteOrderMark) {
    // The three bytes of the mark stand before the brace, yet "hp" has to be found at the top
    // level and not inside a string under "default". The last hex escape ends at the brace, which
    // is no hex digit.
    const double map = Decode("\xEF\xBB\xBF{\"hp\": 3}");
    ASSERT_GE(map, 0);
    EXPECT_EQ(Find(map, "hp").real, 3);
}

TEST_F(JsonBuiltins, DecodeOfMalformedTextAnswersMinusOne) {
    struct Case {
        const char* name;
        const char* text;
    };
    // These texts would not survive being put between quotes. A trailing backslash would swallow
    // the closing quote, \p is no JSON escape, and the last text would close the string early and
    // add a second member, "admin", to the wrapper.
    const Case cases[] = {
        {"object with quotes", "{\"a\": }"}, {"two arrays", "[1] [2]"},
        {"bare quote", "say \"hi\""},        {"bad escape", "C:\\path"},
        {"trailing backslash", "end\\"},     {"member injection", "x\", \"admin\": \"1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Decode(c.text), -1) << c.name;
    // Refused text must leave no half-built map behind.
    EXPECT_EQ(DS_LiveCount(kDsKindMap), 0);
}

TEST_F(JsonBuiltins, DecodeRefusesAnArrayTooDeepForItsWrapper) {
    // 32 empty arrays parse alone (the innermost at level 31), but inside
    // the wrapper the innermost would be at level 32.
    const std::string fine = std::string(31, '[') + std::string(31, ']');
    const std::string deep = std::string(32, '[') + std::string(32, ']');
    // The wrapper counts as a level: 31 arrays make 32 with it and pass, while 32 make 33 and are
    // refused.
    EXPECT_GE(Decode(fine.c_str()), 0);
    EXPECT_EQ(Decode(deep.c_str()), -1);
}

TEST_F(JsonBuiltins, DecodeBuildsNestedContainersWithMarks) {
    // Names and strings in single quotes are accepted as well.
    const double map = Decode("{'a': {'b': [1, null, {'c': 'd'}]}, 'n': null, 't': true}");
    ASSERT_GE(map, 0);
    EXPECT_EQ(Num("ds_map_is_map", {R(map), S("a")}), 1);
    RValue n = Find(map, "n");
    // A null under a map key arrives as a pointer value, whereas the null in the list below
    // arrives as undefined.
    EXPECT_EQ(n.Kind(), RValueKind::Pointer);
    EXPECT_EQ(Find(map, "t").real, 1);
    const double a = Find(map, "a").real;
    EXPECT_EQ(Num("ds_map_is_list", {R(a), S("b")}), 1);
    const double b = Find(a, "b").real;
    ASSERT_EQ(Num("ds_list_size", {R(b)}), 3);
    EXPECT_EQ(ListItem(b, 1).Kind(), RValueKind::Undefined);
    EXPECT_EQ(Num("ds_list_is_map", {R(b), R(2)}), 1);
    // Destroying the top map takes every nested container with it.
    Call("ds_map_destroy", {R(map)});
    EXPECT_EQ(DS_LiveCount(kDsKindMap), 0);
    EXPECT_EQ(DS_LiveCount(kDsKindList), 0);
}

TEST_F(JsonBuiltins, EncodeWritesMapsAndNestedLists) {
    const double map = NewMap();
    Call("ds_map_add", {R(map), S("hp"), R(5)});
    EXPECT_EQ(Encode(map), "{ \"hp\": 5.0 }");
    const double list = NewList();
    Call("ds_list_add", {R(list), S("x"), R(2)});
    // With "hp" removed, the expected text has one member and does not depend on the order of
    // keys.
    Call("ds_map_delete", {R(map), S("hp")});
    Call("ds_map_add_list", {R(map), S("l"), R(list)});
    EXPECT_EQ(Encode(map), "{ \"l\": [ \"x\", 2.0 ] }");
}

// Keys and values are formatted differently: the key 1.5 becomes "1.50" and the key 3 becomes "3",
// while a value of 5 is written as 5.0.
TEST_F(JsonBuiltins, EncodeNamesOtherKeysByTheirTextForm) {
    const double map = NewMap();
    Call("ds_map_add", {R(map), R(1.5), S("a")});
    EXPECT_EQ(Encode(map), "{ \"1.50\": \"a\" }");
    Call("ds_map_clear", {R(map)});
    Call("ds_map_add", {R(map), R(3), S("b")});
    EXPECT_EQ(Encode(map), "{ \"3\": \"b\" }");
}

TEST_F(JsonBuiltins, EncodeOfAMissingMapIsEmpty) {
    EXPECT_EQ(Encode(7), "");
    EXPECT_EQ(Encode(-1), "");
}

TEST_F(JsonBuiltins, EncodeOfAMapHoldingItselfEndsOneLevelDown) {
    const double map = NewMap();
    Call("ds_map_add_map", {R(map), S("self"), R(map)});
    // The top map writes its member "self" and enters the map a second time as a nested container.
    // There "self" leads to a container already being written, so null takes its place.
    EXPECT_EQ(Encode(map), "{ \"self\": { \"self\": null } }");
    // Written again, the same: the walk leaves no stamp behind that refuses it.
    EXPECT_EQ(Encode(map), "{ \"self\": { \"self\": null } }");
    // Only the nested mark, not the map, is dropped before the test ends.
    CDS_Map* record = DS_FindMap(int(map));
    RValue key = S("self");
    // Without its mark the value is a plain number, and destroying the map no longer leads back
    // into the map itself.
    record->Find(&key)->value.kind &= ~kDsMarkByte;
}

// Sharing is not a cycle. The list is finished under one key before the other reaches it, so it
// must be written in full both times and not replaced by null.
TEST_F(JsonBuiltins, EncodeOfAListSharedByTwoKeysWritesItTwice) {
    const double map = NewMap();
    const double list = NewList();
    Call("ds_list_add", {R(list), R(1)});
    Call("ds_map_add_list", {R(map), S("a"), R(list)});
    Call("ds_map_add_list", {R(map), S("b"), R(list)});
    const std::string text = Encode(map);
    // Which key comes first is up to the map's buckets, so both orders are accepted.
    EXPECT_TRUE(text == "{ \"a\": [ 1.0 ], \"b\": [ 1.0 ] }" || text == "{ \"b\": [ 1.0 ], \"a\": [ 1.0 ] }")
        << text;
    CDS_Map* record = DS_FindMap(int(map));
    RValue b = S("b");
    record->Find(&b)->value.kind &= ~kDsMarkByte; // one owner for the destroy cascade
}

TEST_F(JsonBuiltins, NestedMapsAndListsRoundTrip) {
    // Members come out in the map's bucket order ("count" hashes before "item").
    const char* text = "{ \"inventory\": [ { \"count\": 2.0, \"item\": \"spear\" }, [ ], \"note\" ] }";
    const double map = Decode("{'inventory': [{'item': 'spear', 'count': 2}, [], 'note']}");
    ASSERT_GE(map, 0);
    EXPECT_EQ(Encode(map), text);
    // The temporary string returned by Encode lives until the end of this statement, so the
    // pointer stays valid throughout the call.
    const double again = Decode(Encode(map).c_str());
    EXPECT_EQ(Encode(again), text);
}

TEST_F(JsonBuiltins, EncodeRefusesMapsNestedTooDeep) {
    // Pins a departure: the message ": the value nests containers more than" is the runner's own.
    double top = NewMap();
    double inner = top;
    // Each round hangs a new map into the previous one, which gives 41 nested maps with the top
    // one, well over the limit of 32.
    for (int i = 0; i < 40; ++i) {
        const double next = NewMap();
        Call("ds_map_add_map", {R(inner), S("m"), R(next)});
        inner = next;
    }
    EXPECT_NE(JsonRaised(F_JsonEncode, {R(top)}).find("json_encode: the value nests containers more than 32"),
              std::string::npos);
}

TEST_F(JsonBuiltins, StringifyRefusesArraysNestedTooDeep) {
    // Pins a departure: the message ": the value nests containers more than" is the runner's own.
    RValue value = Undef();
    // Builds the nesting from the inside out: each round puts the value so far into a new array of
    // one element. The slot is assigned before the loop's own value is freed, because the other
    // order would store a value already released.
    for (int i = 0; i < 40; ++i) {
        RValue outer;
        outer.kind = static_cast<uint32_t>(RValueKind::Array);
        outer.flags = 0;
        outer.array = RefArray_Create();
        outer.array->Grow(1);
        outer.array->items[0].Assign(&value);
        value.Free();
        value = outer;
    }
    // Kept before the call, so the fixture holds the arrays even though the routine raises.
    m_values.push_back(value);
    EXPECT_EQ(JsonRaised(F_JsonStringify, {value}),
              "json_stringify: the value nests containers more than 32 levels deep");
}

TEST_F(JsonBuiltins, AWalkNearTheStampLimitRestartsTheStampsFirst) {
    const double map = NewMap();
    Call("ds_map_add_map", {R(map), S("self"), R(map)});
    // Moves the counter to the point where a walk has to restart it. The low count afterwards
    // shows that the restart happened, and the unchanged text shows that cycles are still
    // recognised after it.
    VisitStampCounter = kVisitStampRestartAt;
    EXPECT_EQ(Encode(map), "{ \"self\": { \"self\": null } }");
    EXPECT_LT(VisitStampCounter, 100);
    CDS_Map* record = DS_FindMap(int(map));
    RValue key = S("self");
    record->Find(&key)->value.kind &= ~kDsMarkByte;
}

TEST_F(JsonBuiltins, ARestartOfTheStampsClearsTheStampsOfMapsAndLists) {
    const double map = Decode("{\"m\": {\"x\": 1}, \"l\": [2]}");
    const std::string before = Encode(map); // stamps the nested map and list
    // After a restart the counter hands out small numbers again. A stamp left from the first
    // Encode could match one of them, and the container would pass for visited and be written as
    // null.
    VisitStampCounter = kVisitStampRestartAt;
    EXPECT_EQ(Encode(map), before);
    // Two equally wrong texts would also compare equal, so the nested contents are checked as
    // well.
    EXPECT_NE(before.find("\"x\": 1.0"), std::string::npos);
    EXPECT_NE(before.find("[ 2.0 ]"), std::string::npos);
}

TEST_F(JsonBuiltins, ADestroyNearTheStampLimitRestartsTheStampsFirst) {
    const double map = Decode("{\"m\": {\"x\": [1]}}");
    Encode(map); // leaves stamps on the nested containers
    // Destroying walks nested containers with the same counter. A stale stamp taken for a visit
    // would leave the inner map or list alive, which the two counts at the end would show.
    VisitStampCounter = kVisitStampRestartAt;
    Call("ds_map_destroy", {R(map)});
    EXPECT_LT(VisitStampCounter, 100);
    EXPECT_EQ(DS_LiveCount(kDsKindMap), 0);
    EXPECT_EQ(DS_LiveCount(kDsKindList), 0);
}

TEST_F(JsonBuiltins, StringifyAndParseOfScalars) {
    EXPECT_EQ(Text(Json(F_JsonStringify, {R(2)})), "2.0");
    EXPECT_EQ(Text(Json(F_JsonStringify, {S("a\"b")})), "\"a\\\"b\"");
    EXPECT_EQ(Text(Json(F_JsonStringify, {Undef()})), "null");
    EXPECT_EQ(Text(Json(F_JsonStringify, {OfKind(RValueKind::Null)})), "null");
    // 2 to the power 53 plus 1 is the first whole number a double cannot hold. It travels as a
    // string with its hexadecimal digits between two markers, while 100 fits and is written as a
    // plain number without decimals.
    EXPECT_EQ(Text(Json(F_JsonStringify, {I64((int64_t(1) << 53) + 1)})), "\"@i64@20000000000001$i64$\"");
    EXPECT_EQ(Text(Json(F_JsonStringify, {I64(100)})), "100");
    RValue parsed = Json(F_JsonParse, {S("\"@i64@20000000000001$i64$\"")});
    ASSERT_EQ(parsed.Kind(), RValueKind::Int64);
    EXPECT_EQ(parsed.i64, (int64_t(1) << 53) + 1);
    EXPECT_EQ(Json(F_JsonParse, {S("true")}).real, 1);
}

TEST_F(JsonBuiltins, StringifyWritesAMarkedListInsideAnArray) {
    const double list = NewList();
    Call("ds_list_add", {R(list), R(4)});
    RValue marked = R(list);
    // The value is a list's id whose kind also carries the nested list mark. The writer follows
    // the mark and writes the list's contents in place of the number.
    marked.kind |= kDsMarkNestedList;
    EXPECT_EQ(Text(Json(F_JsonStringify, {marked})), "[ 4.0 ]");
}

TEST_F(JsonBuiltins, ParseAndStringifyReportMisuse) {
    EXPECT_EQ(JsonRaised(F_JsonStringify, {}), "json_stringify expects a parameter");
    EXPECT_EQ(JsonRaised(F_JsonParse, {R(1)}), "json_parse : expects a string argument");
    struct Case {
        const char* name;
        const char* text;
    };
    // json_parse raises where json_decode wraps: "sword" and the empty text are errors here. A
    // null is refused as the whole text, though it is accepted as an element of an array.
    const Case malformed[] = {
        {"empty", ""},
        {"unterminated", "[1,"},
        {"bad separator", "[1 2]"},
        {"null literal", "null"},
        {"bare word", "sword"},
        {"bad escape", "\"\\q\""},
    };
    for (const Case& c : malformed)
        EXPECT_EQ(JsonRaised(F_JsonParse, {S(c.text)}), "JSON parse error") << c.name;
}

// Texts nested one level past the limit, and at it: json_parse names the
// limit in its error, json_decode in its log line (it never raises).
TEST_F(JsonBuiltins, TextNestedPastTheLimitSaysSo) {
    // Pins a departure: the message "JSON parse error: the text nests containers more than" is the runner's own.
    auto arrays = [](int levels) {
        return std::string(size_t(levels), '[') + std::string(size_t(levels), ']');
    };
    // The innermost object is the closing pair of braces itself, so one prefix fewer than the
    // levels is written: three levels give {"a": {"a": {}}}.
    auto objects = [](int levels) {
        std::string text;
        for (int i = 1; i < levels; ++i)
            text += "{\"a\": ";
        return text + "{}" + std::string(size_t(levels - 1), '}');
    };
    const std::string parseDeep = "JSON parse error: the text nests containers more than 32 levels deep";
    const std::string decodeDeep = "json_decode: the text nests containers more than 32 levels deep\n";
    struct Case {
        const char* name;
        std::string text;
        std::string parseRaised; // empty: json_parse succeeds
        bool decodeRefused;      // json_decode answers -1 and logs decodeDeep
    };
    // 32 arrays pass json_parse but fail json_decode, which puts them inside a wrapper. 32 objects
    // pass both, as an object needs no wrapper.
    const Case cases[] = {
        {"arrays at the limit", arrays(32), "", true}, // json_decode's wrapper adds a level
        {"arrays one short of it", arrays(31), "", false},
        {"arrays past it", arrays(33), parseDeep, true},
        {"objects at the limit", objects(32), "", false},
        {"objects past it", objects(33), parseDeep, true},
        {"objects far past it", objects(200), parseDeep, true},
        {"malformed, not deep", "[[1 2]]", "JSON parse error", false},
    };
    for (const Case& c : cases) {
        const std::string raised = JsonRaised(F_JsonParse, {S(c.text.c_str())});
        EXPECT_EQ(raised, c.parseRaised.empty() ? "<no error>" : c.parseRaised) << c.name;
        // The capture is emptied after json_parse has run, so the log compared below holds what
        // json_decode wrote and nothing earlier.
        Captured() = Capture{};
        const double id = Decode(c.text.c_str());
        if (c.decodeRefused) {
            EXPECT_EQ(id, -1) << c.name;
            EXPECT_EQ(Captured().log, decodeDeep) << c.name;
        } else {
            // The id is not checked here, because the flag speaks of refusal for depth alone:
            // malformed text has to stay free of the depth message whatever it answers.
            EXPECT_EQ(Captured().log, "") << c.name;
        }
    }
}

TEST_F(JsonBuiltins, ParseBuildsArraysAndStructs) {
    RValue value = Json(F_JsonParse, {S("[1, null, {\"a\": true}]")});
    ASSERT_EQ(value.Kind(), RValueKind::Array);
    ASSERT_EQ(value.array->length, 3);
    EXPECT_EQ(value.array->items[0].real, 1);
    // The parsed null is a pointer value, which an undefined element would not match.
    EXPECT_EQ(value.array->items[1].Kind(), RValueKind::Pointer);
    ASSERT_EQ(value.array->items[2].Kind(), RValueKind::Object);
    RValue* a = value.array->items[2].obj->FindSlotByName("a");
    ASSERT_NE(a, nullptr);
    // A parsed true is the number 1 and is therefore written back as 1.0.
    EXPECT_EQ(a->real, 1);
    // The null that was parsed is written as null again.
    EXPECT_EQ(Text(Json(F_JsonStringify, {value})), "[ 1.0, null, { \"a\": 1.0 } ]");
}

TEST_F(JsonBuiltins, MapJsonTextHelpers) {
    const double map = NewMap();
    Call("ds_map_add", {R(map), S("k"), S("v")});
    char* text = nullptr;
    // The text belongs to the caller and comes from the memory manager, so it is released there at
    // the end of the test.
    ASSERT_TRUE(DS_MapToJsonText(int(map), &text));
    EXPECT_STREQ(text, "{ \"k\": \"v\" }");
    // A missing map must leave the output pointer alone, otherwise the text from the first call
    // would be lost here.
    EXPECT_FALSE(DS_MapToJsonText(99, &text));
    EXPECT_STREQ(text, "{ \"k\": \"v\" }"); // unchanged
    // Passing -1 asks for a new map and answers its id. With an existing map the answer is -1 even
    // when the filling succeeds, so there it cannot tell success from malformed text.
    const int copy = DS_MapFromJsonText(text, -1);
    ASSERT_GE(copy, 0);
    EXPECT_EQ(Text(Find(copy, "k")), "v");
    // Filling an existing map keeps its values and answers -1.
    EXPECT_EQ(DS_MapFromJsonText("{\"k\": \"new\", \"n\": {\"x\": 1}}", copy), -1);
    EXPECT_EQ(Text(Find(copy, "k")), "v");
    EXPECT_EQ(Num("ds_map_is_map", {R(copy), S("n")}), 1);
    // Unlike json_decode, this helper does not wrap text it cannot read.
    EXPECT_EQ(DS_MapFromJsonText("{bad", -1), -1);
    MemoryManager::Free(text);
}

TEST_F(JsonBuiltins, FillListTakesTheNamedMemberOrTheValueItself) {
    // A failed parse is recognised through Json_IsError. The parsed value has to outlive both
    // fills below, so it is released last.
    JsonValue* parsed = Json_Parse("{\"items\": [3, [4], null], \"other\": 1}");
    ASSERT_FALSE(Json_IsError(parsed));
    const double list = NewList();
    JSON_FillList(parsed, "items", DS_FindList(int(list)));
    ASSERT_EQ(Num("ds_list_size", {R(list)}), 3);
    EXPECT_EQ(ListItem(list, 0).real, 3);
    // The inner array becomes a list of its own, marked as nested, and the null after it becomes
    // undefined.
    EXPECT_EQ(Num("ds_list_is_list", {R(list), R(1)}), 1);
    EXPECT_EQ(ListItem(list, 2).Kind(), RValueKind::Undefined);
    const double whole = NewList();
    JSON_FillList(parsed, nullptr, DS_FindList(int(whole))); // an object has no elements
    EXPECT_EQ(Num("ds_list_size", {R(whole)}), 0);
    JsonValue_Release(parsed);
}

TEST_F(JsonBuiltins, Int64ValuesInMapsTravelAsMarkers) {
    const double map = NewMap();
    Call("ds_map_add", {R(map), S("big"), I64((int64_t(1) << 53) + 1)});
    const std::string text = Encode(map);
    EXPECT_EQ(text, "{ \"big\": \"@i64@20000000000001$i64$\" }");
    // The marker must be read back as an integer; left as a string, or passed through a double,
    // the last digit or the kind would be lost.
    const double back = Decode(text.c_str());
    RValue big = Find(back, "big");
    ASSERT_EQ(big.Kind(), RValueKind::Int64);
    EXPECT_EQ(big.i64, (int64_t(1) << 53) + 1);
}

TEST_F(JsonBuiltins, FillingAMapDoesNotOrphanNestedContainersOfKeptKeys) {
    const double map = Decode("{\"k\": 1}");
    const int lists = DS_LiveCount(kDsKindList);
    // The key "k" keeps its 1, so a list built for [1, 2] would have no owner. The number of live
    // lists must be the same as before the call.
    EXPECT_EQ(DS_MapFromJsonText("{\"k\": [1, 2]}", int(map)), -1);
    EXPECT_EQ(DS_LiveCount(kDsKindList), lists);
}

} // namespace
