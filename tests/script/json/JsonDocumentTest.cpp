// A parsed document's values share its memory: what is added to them, kept
// from them or written from them must live exactly as long as it should.
// The sanitizer build reports any block a case leaves behind.
#include "script/json/JsonArena.h"
#include "script/json/JsonTokenizer.h"
#include "script/json/JsonValue.h"
#include "script/support/JsonReadSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

namespace {

using jsontest::IntOf;
using jsontest::StringOf;

JsonValue* ParseDocument(const std::string& text) {
    int32_t error = -1;
    JsonValue* root = Json_ParseLength(text.data(), int64_t(text.size()), &error);
    EXPECT_EQ(error, kJsonSuccess);
    return root;
}

struct ArrayGrowthCase {
    const char* name;
    std::string text;
    int32_t length;
};

class JsonDocumentArrays : public ::testing::TestWithParam<ArrayGrowthCase> {};

TEST_P(JsonDocumentArrays, TakeFurtherElementsOfAnyOrigin) {
    const ArrayGrowthCase& c = GetParam();
    JsonValue* root = ParseDocument(c.text);
    ASSERT_EQ(JsonValue_ArrayLength(root), c.length);
    std::string expected = JsonValue_ToText(root);
    expected.resize(expected.size() - 2); // " ]"
    // Values made alone, and the document's own first element again.
    for (int i = 0; i < 40; ++i) {
        ASSERT_EQ(JsonValue_ArrayAdd(root, JsonValue_NewInt(1000 + i)), 0);
        expected += std::string(c.length + i == 0 ? " " : ", ") + std::to_string(1000 + i);
    }
    ASSERT_EQ(JsonValue_ArrayAdd(root, JsonValue_NewString("alone")), 0);
    expected += ", \"alone\"";
    if (c.length > 0) {
        JsonValue* first = JsonValue_ArrayGetIndex(root, 0);
        ASSERT_EQ(JsonValue_ArrayAdd(root, JsonValue_Retain(first)), 0);
        expected += std::string(", ") + JsonValue_ToText(first);
    }
    expected += " ]";
    EXPECT_EQ(JsonValue_ToText(root), expected);
    JsonValue_Release(root);
}

const ArrayGrowthCase kArrayGrowthCases[] = {
    {"empty", "[]", 0},
    {"one", "[7]", 1},
    {"mixed", "[1, \"two\", {\"three\": 3}, [4], null, true]", 6},
    {"past_first_capacity",
     "[0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32,33]", 34},
};

INSTANTIATE_TEST_SUITE_P(Texts, JsonDocumentArrays, ::testing::ValuesIn(kArrayGrowthCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JsonDocument, ParsedArrayKeepsItsCapacityRule) {
    JsonValue* root =
        ParseDocument("[[], [1, 2, 3], [0,1,2,3,4,5,6,7,8,9,0,1,2,3,4,5,6,7,8,9,0,1,2,3,4,5,6,7,8,9,0,1,2]]");
    EXPECT_EQ(JsonValue_ArrayGetIndex(root, 0)->payload.array->capacity, 32);
    EXPECT_EQ(JsonValue_ArrayGetIndex(root, 1)->payload.array->capacity, 32);
    EXPECT_EQ(JsonValue_ArrayGetIndex(root, 2)->payload.array->capacity, 64);
    JsonValue_Release(root);
}

TEST(JsonDocument, ReplacedMembersAndAddedKeysGoWithTheDocument) {
    JsonValue* root = ParseDocument("{\"a\": {\"deep\": [1, 2]}, \"b\": \"text\", \"c\": 3}");
    // A parsed member replaced by a value made alone, one by a value of the
    // same document, and keys too long for the table's own room.
    ASSERT_EQ(JsonValue_ObjectAdd(root, "a", JsonValue_NewString("replaced")), 0);
    ASSERT_EQ(JsonValue_ObjectAdd(root, "c", JsonValue_Retain(JsonValue_ObjectGet(root, "b"))), 0);
    const std::string longKey(300, 'k');
    ASSERT_EQ(JsonValue_ObjectAdd(root, longKey.c_str(), JsonValue_NewObject()), 0);
    EXPECT_EQ(JsonValue_ToText(root),
              "{ \"b\": \"text\", \"a\": \"replaced\", \"c\": \"text\", \"" + longKey + "\": { } }");
    JsonValue_Release(root);
}

TEST(JsonDocument, ValuesReferringToTheirOwnDocumentAreStillFreed) {
    JsonValue* root = ParseDocument("{\"list\": [1], \"inner\": {}}");
    JsonValue* list = JsonValue_ObjectGet(root, "list");
    JsonValue* inner = JsonValue_ObjectGet(root, "inner");
    ASSERT_EQ(JsonValue_ArrayAdd(list, JsonValue_Retain(list)), 0);
    ASSERT_EQ(JsonValue_ObjectAdd(inner, "up", JsonValue_Retain(root)), 0);
    JsonWriteStatus status = JsonWriteStatus::Ok;
    EXPECT_EQ(JsonValue_ToText(root, &status), nullptr);
    EXPECT_EQ(status, JsonWriteStatus::TooDeep);
    // The links inside the document hold nothing: this last reference frees
    // it all (the sanitizer build would report a leak).
    JsonValue_Release(root);
}

TEST(JsonDocument, ValueHeldElsewhereKeepsItsDocumentAlive) {
    JsonValue* root = ParseDocument("{\"keep\": {\"k\": [1, \"two\"]}, \"drop\": [3]}");
    JsonValue* holder = JsonValue_NewArray();
    ASSERT_EQ(JsonValue_ArrayAdd(holder, JsonValue_Retain(JsonValue_ObjectGet(root, "keep"))), 0);
    // Written once while the document is whole: the text it keeps goes too.
    EXPECT_STREQ(JsonValue_ToText(JsonValue_ObjectGet(root, "keep")), "{ \"k\": [ 1, \"two\" ] }");
    JsonValue_Release(root);
    JsonValue* other = ParseDocument("[\"overwrite\", \"overwrite\", {\"k\": \"overwrite\"}]");
    EXPECT_STREQ(JsonValue_ToText(holder), "[ { \"k\": [ 1, \"two\" ] } ]");
    JsonValue_Release(other);
    JsonValue_Release(holder);
}

TEST(JsonDocument, DocumentReachedAgainThroughAValueMadeAloneGoesWithThatLink) {
    // A value made alone, stored in the document, holding a value of the
    // document: the document holds itself through it (as values holding
    // each other would), until that link goes.
    JsonValue* root = ParseDocument("{\"a\": [1, 2], \"b\": {}}");
    JsonValue* alone = JsonValue_NewObject();
    ASSERT_EQ(JsonValue_ObjectAdd(alone, "a", JsonValue_Retain(JsonValue_ObjectGet(root, "a"))), 0);
    JsonValue* b = JsonValue_Retain(JsonValue_ObjectGet(root, "b"));
    ASSERT_EQ(JsonValue_ObjectAdd(b, "alone", alone), 0);
    JsonValue_Release(root);
    EXPECT_STREQ(JsonValue_ToText(b), "{ \"alone\": { \"a\": [ 1, 2 ] } }");
    ASSERT_EQ(JsonValue_ObjectAdd(b, "alone", JsonValue_NewInt(0)), 0);
    EXPECT_STREQ(JsonValue_ToText(b), "{ \"alone\": 0 }");
    // The last reference: the sanitizer build reports the document if the
    // replaced link still held it.
    JsonValue_Release(b);
}

TEST(JsonDocument, LargeDocumentsReadBackWhole) {
    // Many small values over several chunks, and strings larger than a chunk.
    std::string text = "[";
    const std::string big(300000, 'x');
    for (int i = 0; i < 60000; ++i)
        text += (i ? "," : "") + std::to_string(i) + (i % 1000 == 0 ? ",\"" + big + "\"" : "");
    text += "]";
    JsonValue* root = ParseDocument(text);
    ASSERT_EQ(JsonValue_ArrayLength(root), 60000 + 60);
    int32_t at = 0;
    for (int i = 0; i < 60000; ++i) {
        ASSERT_EQ(IntOf(JsonValue_ArrayGetIndex(root, at++)), i);
        if (i % 1000 == 0) {
            ASSERT_EQ(StringOf(JsonValue_ArrayGetIndex(root, at++)), big);
        }
    }
    JsonValue_Release(root);
}

// A block that does not fit the chunk in use starts a new one, which must
// hold it whole: one a little under the next chunk's size (an object's
// table of a hundred long keys) left the cursor past the chunk's end, and
// every value after it was written beyond. (The ASan build gives each block
// a heap block of its own, so there this holds trivially.)
TEST(JsonDocument, ArenaBlocksStayInsideTheirChunks) {
    for (size_t block : {size_t(4000), size_t(8170), size_t(8177), size_t(8192), size_t(12000), size_t(16368),
                         size_t(16384), size_t(16385), size_t(40000)}) {
        SCOPED_TRACE(block);
        JsonArena* arena = JsonArena_Create();
        ASSERT_NE(arena, nullptr);
        // The first chunk nearly used up, so the block needs a chunk of its own
        // or the next one.
        while (size_t(arena->end - arena->cursor) > 64)
            ASSERT_NE(JsonArena_Alloc(arena, 32), nullptr);
        auto* bytes = static_cast<char*>(JsonArena_Alloc(arena, block));
        ASSERT_NE(bytes, nullptr);
        std::memset(bytes, 0x5a, block);
        EXPECT_LE(arena->cursor, arena->end);
        for (int i = 0; i < 8; ++i) {
            auto* small = static_cast<char*>(JsonArena_Alloc(arena, 24));
            ASSERT_NE(small, nullptr);
            std::memset(small, 0xa5, 24);
            EXPECT_LE(arena->cursor, arena->end);
        }
        EXPECT_EQ(bytes[block - 1], 0x5a);
        JsonArena_FreeChunks(arena);
    }
}

TEST(JsonDocument, ReleasedOnAnotherThread) {
    for (int round = 0; round < 3; ++round) {
        JsonValue* root = ParseDocument("{\"a\": [1, 2, {\"b\": \"c\"}], \"d\": \"e\"}");
        JsonValue* kept = JsonValue_Retain(JsonValue_ObjectGet(root, "a"));
        std::thread([root] { JsonValue_Release(root); }).join();
        EXPECT_STREQ(JsonValue_ToText(kept), "[ 1, 2, { \"b\": \"c\" } ]");
        std::thread([kept] { JsonValue_Release(kept); }).join();
    }
}

} // namespace
