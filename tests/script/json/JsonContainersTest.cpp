#include "script/json/JsonArrayList.h"
#include "script/json/JsonObjectTable.h"
#include "script/json/JsonTextBuffer.h"
#include "script/json/JsonValue.h"
#include "support/ReusePolicy.h"

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

// --- Text buffer -------------------------------------------------------------------

struct GrowthCase {
    const char* name;
    size_t appended;
    size_t capacity;
};

class TextBufferGrowth : public ::testing::TestWithParam<GrowthCase> {};

TEST_P(TextBufferGrowth, GrowsToTwiceOrToTheNeedPlusEight) {
    const GrowthCase& c = GetParam();
    JsonTextBuffer* buffer = JsonTextBuffer_Create();
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->capacity, 32u);
    const std::string bytes(c.appended, 'x');
    EXPECT_EQ(JsonTextBuffer_Append(buffer, bytes.data(), bytes.size()), int(c.appended));
    EXPECT_EQ(buffer->capacity, c.capacity);
    EXPECT_EQ(std::string(buffer->block), bytes);
    JsonTextBuffer_Free(buffer);
}

const GrowthCase kGrowthCases[] = {
    {"thirty_one_fits", 31, 32},
    {"thirty_two_grows", 32, 64},
    {"forty_doubles", 40, 64},
    {"hundred_takes_need_plus_eight", 100, 108},
};
INSTANTIATE_TEST_SUITE_P(Appends, TextBufferGrowth, ::testing::ValuesIn(kGrowthCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JsonTextBuffer, LongAppendKeepsEveryCharacter) {
    JsonTextBuffer* buffer = JsonTextBuffer_Create();
    const std::string text(200, 'q');
    EXPECT_EQ(JsonTextBuffer_Append(buffer, text.data(), text.size()), 200);
    EXPECT_EQ(JsonTextBuffer_Append(buffer, "<42>", 4), 4);
    EXPECT_EQ(std::string(buffer->block), text + "<42>");
    EXPECT_EQ(buffer->used, 204u);
    JsonTextBuffer_Reset(buffer);
    EXPECT_EQ(buffer->used, 0u);
    EXPECT_STREQ(buffer->block, "");
    JsonTextBuffer_Free(buffer);
    JsonTextBuffer_Free(nullptr);
}

TEST(JsonTextBuffer, RefusesToGrowPastItsLimit) {
    JsonTextBuffer* buffer = JsonTextBuffer_Create();
    JsonTextBuffer_Append(buffer, "ab", 2);
    // Refused by arithmetic before any allocation is tried.
    EXPECT_FALSE(JsonTextBuffer_Grow(buffer, kJsonTextLimit - 1));
    EXPECT_STREQ(buffer->block, "ab");
    JsonTextBuffer_Free(buffer);
}

// --- Object table ------------------------------------------------------------------

std::vector<std::string> g_freedKeys;
void RecordFree(JsonObjectTable*, JsonObjectSlot* slot) {
    g_freedKeys.emplace_back(slot->key);
}

void FreeCopiedKey(JsonObjectTable* table, JsonObjectSlot* slot) {
    JsonObjectTable_FreeKey(table, slot->key);
}

std::vector<std::string> KeysInOrder(const JsonObjectTable* table) {
    std::vector<std::string> keys;
    for (int32_t i = table->head; i >= 0; i = table->slots[i].next)
        keys.emplace_back(table->slots[i].key);
    return keys;
}

// Keys "k" and a number padded to 83 digits, as ids of a large object come.
std::vector<std::string> PaddedNumberKeys(int count) {
    std::vector<std::string> keys;
    for (int i = 0; i < count; ++i) {
        const std::string digits = std::to_string(i);
        keys.push_back("k" + std::string(83 - digits.size(), '0') + digits);
    }
    return keys;
}

TEST(JsonObjectTable, KeysDifferingInTheirLastDigitsSpreadOverTheSlots) {
    const std::vector<std::string> keys = PaddedNumberKeys(16384);
    // The same text always hashes alike; keys one byte apart differ.
    EXPECT_EQ(JsonObjectTable_Hash(keys[5].c_str()), JsonObjectTable_Hash(std::string(keys[5]).c_str()));
    EXPECT_NE(JsonObjectTable_Hash(""), JsonObjectTable_Hash("\xff"));
    // Into 32768 slots at random some 12,900 homes would be taken; a sum of
    // the bytes' weights takes about 1,600, and each key then walks a run.
    std::set<uint32_t> homes;
    for (const std::string& key : keys)
        homes.insert(JsonObjectTable_Hash(key.c_str()) & 32767u);
    EXPECT_GT(homes.size(), 12000u);

    std::string text;
    std::vector<JsonObjectMember> members;
    for (const std::string& key : keys) {
        members.push_back({uint32_t(text.size()), uint32_t(key.size()), nullptr});
        text += key;
    }
    std::vector<uint64_t> block((JsonObjectTable_BuiltBytes(members.data(), int32_t(members.size())) + 7) / 8);
    JsonObjectTable* table =
        JsonObjectTable_BuildIn(block.data(), text.data(), members.data(), int32_t(members.size()), nullptr);
    EXPECT_EQ(table->size, 32768);
    EXPECT_EQ(table->count, 16384);
    // A few steps a key, where a full table of clustered homes took millions.
    EXPECT_LT(table->collisions, 2 * 16384);
    EXPECT_EQ(KeysInOrder(table), keys);
    for (const std::string& key : keys)
        ASSERT_NE(JsonObjectTable_Lookup(table, key.c_str()), nullptr) << key;
    JsonObjectTable_FreeEntries(table);
}

TEST(JsonObjectTable, TwelfthInsertDoublesSixteenSlotsKeepingOrder) {
    static const char* const kKeys[] = {"k0", "k1", "k2", "k3", "k4",  "k5",
                                        "k6", "k7", "k8", "k9", "k10", "k11"};
    JsonObjectTable* table = JsonObjectTable_Create(16, nullptr);
    for (int i = 0; i < 11; ++i)
        JsonObjectTable_Replace(table, kKeys[i], nullptr);
    EXPECT_EQ(table->size, 16); // the 11th insert saw 10 entries, not above 10.56
    EXPECT_EQ(table->resizes, 0);
    JsonObjectTable_Replace(table, kKeys[11], nullptr);
    EXPECT_EQ(table->size, 32);
    EXPECT_EQ(table->resizes, 1);
    EXPECT_EQ(table->count, 12);
    EXPECT_EQ(KeysInOrder(table), (std::vector<std::string>{"k0", "k1", "k2", "k3", "k4", "k5", "k6", "k7",
                                                            "k8", "k9", "k10", "k11"}));
    for (const char* key : kKeys)
        EXPECT_NE(JsonObjectTable_Lookup(table, key), nullptr) << key;
    JsonObjectTable_Free(table);
}

// A parse makes a table per object and a release frees them all: the block
// of a freed table of the size parsing makes serves the thread's next one,
// emptied.
TEST(JsonObjectTable, AFreedTableOfTheParsedSizeServesTheNextOneEmpty) {
    ReusePolicyScope reuse;
    JsonObjectTable* first = JsonObjectTable_Create(16, nullptr);
    JsonObjectTable_Replace(first, "kept", nullptr);
    JsonObjectTable_Free(first);
    JsonObjectTable* second = JsonObjectTable_Create(16, nullptr);
    EXPECT_EQ(second, first);
    EXPECT_EQ(second->count, 0);
    EXPECT_EQ(JsonObjectTable_Lookup(second, "kept"), nullptr);
    JsonObjectTable_Free(second);
}

#if defined(__SANITIZE_ADDRESS__)
// Checked builds hold a freed table's block back, off limits, whatever its
// size: the next table gets another.
TEST(JsonObjectTable, AFreedTableIsOffLimitsAndNotTakenNext) {
    ASSERT_TRUE(MemoryQuarantine_On());
    for (const int32_t size : {16, 4, 64}) {
        SCOPED_TRACE(size);
        JsonObjectTable* first = JsonObjectTable_Create(size, nullptr);
        JsonObjectTable_Free(first);
        EXPECT_TRUE(__asan_address_is_poisoned(first));
        JsonObjectTable* second = JsonObjectTable_Create(size, nullptr);
        EXPECT_NE(second, first);
        JsonObjectTable_Free(second);
    }
}
#endif

// Keys that hash to the given slot of a table of size slots.
std::vector<std::string> KeysForSlot(uint32_t slot, uint32_t size, int count) {
    std::vector<std::string> keys;
    for (int i = 0; int(keys.size()) < count; ++i) {
        std::string key = "key" + std::to_string(i);
        if (JsonObjectTable_Hash(key.c_str()) % size == slot) keys.push_back(key);
    }
    return keys;
}

TEST(JsonObjectTable, FreedSlotsDoNotEndAProbe) {
    const std::vector<std::string> colliding = KeysForSlot(3, 16, 2);
    g_freedKeys.clear();
    JsonObjectTable* table = JsonObjectTable_Create(16, RecordFree);
    JsonObjectTable_Replace(table, colliding[0].c_str(), nullptr);
    JsonObjectTable_Replace(table, colliding[1].c_str(), nullptr);
    EXPECT_EQ(table->collisions, 1);
    EXPECT_EQ(JsonObjectTable_Delete(table, colliding[0].c_str()), 0);
    EXPECT_EQ(g_freedKeys, std::vector<std::string>{colliding[0]});
    EXPECT_EQ(JsonObjectTable_Lookup(table, colliding[0].c_str()), nullptr);
    JsonObjectSlot* found = JsonObjectTable_Lookup(table, colliding[1].c_str());
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(std::string(found->key), colliding[1]);
    EXPECT_EQ(JsonObjectTable_Delete(table, "absent"), -1);
    EXPECT_EQ(KeysInOrder(table), std::vector<std::string>{colliding[1]});
    JsonObjectTable_Free(table);
    EXPECT_EQ(g_freedKeys, (std::vector<std::string>{colliding[0], colliding[1]}));
}

TEST(JsonObjectTable, LookupEndsInATableWithoutEmptySlots) {
    // Four slots: two freed, two live, none empty; an absent key must still
    // be reported absent.
    std::vector<std::string> keys;
    for (uint32_t slot = 0; slot < 4; ++slot)
        keys.push_back(KeysForSlot(slot, 4, 1)[0]);
    JsonObjectTable* table = JsonObjectTable_Create(4, nullptr);
    JsonObjectTable_Replace(table, keys[0].c_str(), nullptr);
    JsonObjectTable_Replace(table, keys[1].c_str(), nullptr);
    JsonObjectTable_Delete(table, keys[0].c_str());
    JsonObjectTable_Delete(table, keys[1].c_str());
    JsonObjectTable_Replace(table, keys[2].c_str(), nullptr);
    JsonObjectTable_Replace(table, keys[3].c_str(), nullptr);
    for (int i = 0; i < 4; ++i)
        ASSERT_FALSE(JsonObjectTable_IsEmptySlot(table, i));
    EXPECT_EQ(JsonObjectTable_Lookup(table, keys[0].c_str()), nullptr);
    EXPECT_NE(JsonObjectTable_Lookup(table, keys[3].c_str()), nullptr);
    JsonObjectTable_Free(table);
}

TEST(JsonObjectTable, TableBuiltFromMembersStoresThemAsRepeatedReplaces) {
    // Keys side by side in one area, as a parser gathers them; "b" comes
    // twice, "" is a key too.
    const std::string keys = "abcb";
    const JsonObjectMember members[] = {
        {0, 1, nullptr}, {1, 1, nullptr}, {2, 1, nullptr}, {3, 1, nullptr}, {4, 0, nullptr}};
    const int32_t count = int32_t(std::size(members));
    std::vector<uint64_t> block((JsonObjectTable_BuiltBytes(members, count) + 7) / 8);
    g_freedKeys.clear();
    JsonObjectTable* table = JsonObjectTable_BuildIn(block.data(), keys.data(), members, count, RecordFree);
    // The first "b" went when the second came, which moved to the end.
    EXPECT_EQ(g_freedKeys, std::vector<std::string>{"b"});
    EXPECT_EQ(KeysInOrder(table), (std::vector<std::string>{"a", "c", "b", ""}));
    EXPECT_EQ(table->count, 4);
    EXPECT_EQ(table->inserts, 5);
    for (const char* key : {"a", "b", "c", ""})
        EXPECT_NE(JsonObjectTable_Lookup(table, key), nullptr) << key;
    EXPECT_EQ(JsonObjectTable_Lookup(table, "d"), nullptr);
    // Further inserts grow it like any table; its keys stay where they were.
    static const char* const kMore[] = {"m0", "m1", "m2", "m3", "m4", "m5", "m6", "m7", "m8", "m9"};
    for (const char* key : kMore)
        JsonObjectTable_Replace(table, key, nullptr);
    EXPECT_GT(table->resizes, 0);
    EXPECT_EQ(table->count, 14);
    for (const char* key : {"a", "b", "c", "", "m0", "m9"})
        EXPECT_NE(JsonObjectTable_Lookup(table, key), nullptr) << key;
    EXPECT_EQ(KeysInOrder(table).front(), "a");
    EXPECT_EQ(KeysInOrder(table).back(), "m9");
    g_freedKeys.clear();
    JsonObjectTable_FreeEntries(table);
    EXPECT_EQ(g_freedKeys.size(), 14u);
}

struct BuiltSizeCase {
    int32_t members;
    int32_t size;
};

class JsonObjectTableBuilt : public ::testing::TestWithParam<BuiltSizeCase> {};

// Every key starts its probe at the table's last slot, so each probe wraps
// round to the front; a repeat of the first key then takes the later path.
// The table is the smallest power of two that holds them, from 16 slots on
// one at most three quarters full.
TEST_P(JsonObjectTableBuilt, HoldsCollidingMembersInTheSmallestPowerOfTwo) {
    const BuiltSizeCase& c = GetParam();
    const uint32_t size = uint32_t(c.size);
    const std::vector<std::string> distinct = KeysForSlot(size - 1, size, c.members);
    std::string keys;
    std::vector<JsonObjectMember> members;
    for (const std::string& key : distinct) {
        members.push_back({uint32_t(keys.size()), uint32_t(key.size()), nullptr});
        keys += key;
    }
    std::vector<uint64_t> block((JsonObjectTable_BuiltBytes(members.data(), int32_t(members.size())) + 7) /
                                8);
    JsonObjectTable* table =
        JsonObjectTable_BuildIn(block.data(), keys.data(), members.data(), int32_t(members.size()), nullptr);
    EXPECT_EQ(table->size, c.size);
    EXPECT_EQ(table->count, c.members);
    EXPECT_EQ(KeysInOrder(table), distinct);
    for (const std::string& key : distinct)
        EXPECT_NE(JsonObjectTable_Lookup(table, key.c_str()), nullptr) << key;
    EXPECT_EQ(JsonObjectTable_Lookup(table, "absent"), nullptr);
    JsonObjectTable_FreeEntries(table);

    // The first key again at the end: it keeps one entry, now last.
    members.push_back({0, uint32_t(distinct[0].size()), nullptr});
    block.assign((JsonObjectTable_BuiltBytes(members.data(), int32_t(members.size())) + 7) / 8, 0);
    table =
        JsonObjectTable_BuildIn(block.data(), keys.data(), members.data(), int32_t(members.size()), nullptr);
    std::vector<std::string> moved(distinct.begin() + 1, distinct.end());
    moved.push_back(distinct[0]);
    EXPECT_EQ(table->count, c.members);
    EXPECT_EQ(KeysInOrder(table), moved);
    for (const std::string& key : distinct)
        EXPECT_NE(JsonObjectTable_Lookup(table, key.c_str()), nullptr) << key;
    JsonObjectTable_FreeEntries(table);
}

INSTANTIATE_TEST_SUITE_P(Sizes, JsonObjectTableBuilt,
                         ::testing::Values(BuiltSizeCase{1, 1}, BuiltSizeCase{2, 2}, BuiltSizeCase{3, 4},
                                           BuiltSizeCase{4, 4}, BuiltSizeCase{5, 8}, BuiltSizeCase{8, 8},
                                           BuiltSizeCase{9, 16}, BuiltSizeCase{12, 16}, BuiltSizeCase{13, 32},
                                           BuiltSizeCase{17, 32}, BuiltSizeCase{24, 32},
                                           BuiltSizeCase{25, 64}));

TEST(JsonObjectTable, ATableMadeFromAFreedOneStartsEmpty) {
    // A table that grew and one that kept its slots, each full of keys and
    // collisions; the next tables of their size may reuse their memory and
    // must not see any of it.
    for (const int inserted : {12, 5}) {
        SCOPED_TRACE(inserted);
        std::vector<std::string> keys = KeysForSlot(7, 16, inserted);
        JsonObjectTable* old = JsonObjectTable_Create(16, FreeCopiedKey);
        for (const std::string& key : keys)
            JsonObjectTable_Replace(old, JsonObjectTable_CopyKey(old, key.c_str(), key.size()), nullptr);
        ASSERT_EQ(old->count, inserted);
        JsonObjectTable_Free(old);

        JsonObjectTable* table = JsonObjectTable_Create(16, FreeCopiedKey);
        EXPECT_EQ(table->size, 16);
        EXPECT_EQ(table->count, 0);
        EXPECT_EQ(table->collisions, 0);
        EXPECT_EQ(table->resizes, 0);
        EXPECT_EQ(table->keyAreaUsed, 0u);
        EXPECT_TRUE(KeysInOrder(table).empty());
        for (int i = 0; i < 16; ++i)
            ASSERT_TRUE(JsonObjectTable_IsEmptySlot(table, i)) << i;
        for (const std::string& key : keys)
            EXPECT_EQ(JsonObjectTable_Lookup(table, key.c_str()), nullptr) << key;
        JsonObjectTable_Replace(table, JsonObjectTable_CopyKey(table, "fresh", 5), nullptr);
        EXPECT_EQ(KeysInOrder(table), std::vector<std::string>{"fresh"});
        JsonObjectTable_Free(table);
    }
}

// --- Array list --------------------------------------------------------------------

int g_releasedElements = 0;
void CountRelease(JsonValue*) {
    ++g_releasedElements;
}

JsonValue* Marker(int i) {
    return reinterpret_cast<JsonValue*>(intptr_t(0x1000 + i * 16));
}

TEST(JsonArrayList, ThirtyThirdElementDoublesTheCapacity) {
    g_releasedElements = 0;
    // A record inside its value, as arrays hold theirs.
    JsonArrayList record;
    ASSERT_TRUE(JsonArrayList_Init(&record, CountRelease));
    JsonArrayList* list = &record;
    EXPECT_EQ(list->capacity, 32);
    for (int i = 0; i < 32; ++i)
        ASSERT_EQ(JsonArrayList_Add(list, Marker(i)), 0);
    EXPECT_EQ(list->capacity, 32);
    ASSERT_EQ(JsonArrayList_Add(list, Marker(32)), 0);
    EXPECT_EQ(list->capacity, 64);
    EXPECT_EQ(JsonArrayList_Length(list), 33);
    EXPECT_EQ(JsonArrayList_Get(list, 32), Marker(32));
    EXPECT_EQ(JsonArrayList_Get(list, 33), nullptr);
    EXPECT_EQ(JsonArrayList_Get(list, -1), nullptr);
    JsonArrayList_Clear(list);
    EXPECT_EQ(g_releasedElements, 33);
}

TEST(JsonArrayList, PutFarAheadGrowsToTheIndexAndReplacesReleases) {
    g_releasedElements = 0;
    // A record inside its value, as arrays hold theirs.
    JsonArrayList record;
    ASSERT_TRUE(JsonArrayList_Init(&record, CountRelease));
    JsonArrayList* list = &record;
    ASSERT_EQ(JsonArrayList_Put(list, 100, Marker(1)), 0);
    EXPECT_EQ(list->capacity, 101); // max(2 x 32, 100 + 1)
    EXPECT_EQ(JsonArrayList_Length(list), 101);
    EXPECT_EQ(JsonArrayList_Get(list, 50), nullptr); // cleared
    ASSERT_EQ(JsonArrayList_Put(list, 100, Marker(2)), 0);
    EXPECT_EQ(g_releasedElements, 1);
    EXPECT_EQ(JsonArrayList_Put(list, -1, Marker(3)), -1);
    JsonArrayList_Clear(list);
    EXPECT_EQ(g_releasedElements, 2); // only the element present
}

TEST(JsonArrayList, ClearedListTakesNewElements) {
    // A cleared list has no block: the next element must make one rather
    // than write through the old count of entries.
    g_releasedElements = 0;
    // A record inside its value, as arrays hold theirs.
    JsonArrayList record;
    ASSERT_TRUE(JsonArrayList_Init(&record, CountRelease));
    JsonArrayList* list = &record;
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(JsonArrayList_Add(list, Marker(i)), 0);
    JsonArrayList_Clear(list);
    EXPECT_EQ(g_releasedElements, 5);
    EXPECT_EQ(JsonArrayList_Length(list), 0);
    ASSERT_EQ(JsonArrayList_Add(list, Marker(7)), 0);
    ASSERT_EQ(JsonArrayList_Put(list, 2, Marker(8)), 0);
    EXPECT_EQ(JsonArrayList_Get(list, 0), Marker(7));
    EXPECT_EQ(JsonArrayList_Get(list, 1), nullptr);
    EXPECT_EQ(JsonArrayList_Get(list, 2), Marker(8));
    JsonArrayList_Clear(list);
    EXPECT_EQ(g_releasedElements, 7);
}

} // namespace
