/*
 * Tests an open-addressing hash map from three sides: exact hash values, exact slots in small
 * tables, and long random runs compared with std::unordered_map. The layout tests build on a rule
 * that the hash tests pin down: a live entry's stored hash is above 0, because 0 marks an empty
 * slot. ExpectSlot and ValidLayout read the raw slots through EntryAt, which shows a misplaced
 * entry that a plain lookup might still find.
 */
#include "core/base/OpenHashMap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using IntMap = OpenHashMap<int32_t, intptr_t>;
using PtrMap = OpenHashMap<const void*, intptr_t>;

// Keys whose computed 31-bit hash is 0 (stored as 1):
// 0x7174D0AF * 0x9E3779B1 = 0x7FFFFFFF (mod 2^32), + 1 = 0x80000000, masked 0.
constexpr int32_t kIntKeyHashingToZero = 0x7174D0AF;
// 0xF174D0AF * 0x9E3779B1 = 0xFFFFFFFF (mod 2^32), + 1 = 0.
constexpr int32_t kNegativeKeyHashingToZero = static_cast<int32_t>(0xF174D0AFu);
// Pointer 0x1249249240 >> 6 = 0x49249249 (nothing above bit 38 to fold);
// 0x49249249 * 7 = 0x1FFFFFFFF, + 1 = 0x200000000, masked 0.
const void* const kPointerHashingToZero = reinterpret_cast<const void*>(uintptr_t{0x1249249240});

const void* P(uintptr_t v) {
    return reinterpret_cast<const void*>(v);
}

// With capacity 8 or 16 the home slot of an integer key is (key + 1) & mask,
// because 2654435761 = 1 (mod 16).
template <class Map> void ExpectSlot(const Map& map, int slot, int32_t key) {
    // A failed ASSERT leaves only this helper, and the calling test goes on. The hash comes first
    // because a key read from an empty slot proves nothing.
    ASSERT_GT(map.EntryAt(slot).hash, 0) << "slot " << slot;
    EXPECT_EQ(map.EntryAt(slot).key, key) << "slot " << slot;
}

// Robin Hood layout: every stored hash is the key's, a run after an empty slot
// starts at its home slot, and distances grow by at most one along a run.
template <class Map>::testing::AssertionResult ValidLayout(const Map& map) {
    int live = 0;
    for (int i = 0; i < map.Capacity(); ++i) {
        const auto& e = map.EntryAt(i);
        if (e.hash <= 0) continue;
        ++live;
        if (e.hash != Map::HashOf(e.key)) return ::testing::AssertionFailure() << "wrong hash at " << i;
        // Masking wraps the slot before 0 to the last one: -1 & 7 = 7 at capacity 8.
        int prev = (i - 1) & map.Mask();
        const auto& p = map.EntryAt(prev);
        int d = map.Distance(e.hash, i);
        // An entry away from home needs a live slot before it, since a search that stops at the
        // first empty slot would never reach it.
        if (p.hash <= 0 && d != 0) return ::testing::AssertionFailure() << "hole before slot " << i;
        // If slot 5 holds distance 0 and slot 6 distance 2, the entry in slot 6 passed slot 5 at
        // distance 1, was further from home than the entry there, and should have taken that slot.
        if (p.hash > 0 && d > map.Distance(p.hash, prev) + 1)
            return ::testing::AssertionFailure() << "distance jump at " << i;
    }
    if (live != map.Count()) return ::testing::AssertionFailure() << live << " live, count " << map.Count();
    return ::testing::AssertionSuccess();
}

TEST(OpenHashMapHash, IntegerHashValues) {
    struct Case {
        int32_t key;
        uint32_t hash;
    } cases[] = {
        {0, 1u},                         // 0 * k + 1
        {1, 506952114u},                 // 2654435762 - 2^31
        {-1, 1640531536u},               // 2^32 - 2654435760
        {kIntKeyHashingToZero, 0u},      // see above
        {kNegativeKeyHashingToZero, 0u}, // see above
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Hash_Int(c.key), c.hash) << c.key;
        EXPECT_EQ(HashMap_HashInt(c.key), c.hash) << c.key;
    }
    // Key 0 gets 1 from the formula itself (0 + 1); the other key computes to 0 and is stored as
    // 1, so that it does not look like an empty slot.
    EXPECT_EQ(IntMap::HashOf(0), 1);
    EXPECT_EQ(IntMap::HashOf(kIntKeyHashingToZero), 1);
}

// The address is shifted right by 6 and its upper half folded in by xor before the multiplication.
// Without the fold 2^40 would hash like null: 2^34 cut to 32 bits is 0, giving 1 instead of 29.
TEST(OpenHashMapHash, PointerHashFoldsHighBits) {
    EXPECT_EQ(HashMap_HashPointer(P(0)), 1u);
    EXPECT_EQ(HashMap_HashPointer(P(0x40)), 8u);               // 1 * 7 + 1
    EXPECT_EQ(HashMap_HashPointer(P(uint64_t{1} << 40)), 29u); // (2^34 ^ 4) truncated = 4; 4 * 7 + 1
    EXPECT_EQ(HashMap_HashPointer(kPointerHashingToZero), 0u);
    EXPECT_EQ(PtrMap::HashOf(kPointerHashingToZero), 1);
}

// Capacities are powers of two so that capacity - 1 works as a slot mask: 10 is rounded up to 16,
// and 0 gives 2. The threshold is 60% rounded down, as in 8 * 0.6 = 4.8 -> 4.
TEST(OpenHashMapInit, CapacityMaskAndThreshold) {
    struct Case {
        int requested, capacity, threshold;
    } cases[] = {{8, 8, 4},         {16, 16, 9}, {32, 32, 19}, {64, 64, 38},
                 {1024, 1024, 614}, {10, 16, 9}, {0, 2, 1}};
    for (const Case& c : cases) {
        IntMap map;
        ASSERT_TRUE(map.Init(c.requested));
        EXPECT_EQ(map.Capacity(), c.capacity) << c.requested;
        EXPECT_EQ(map.Mask(), c.capacity - 1) << c.requested;
        EXPECT_EQ(map.Threshold(), c.threshold) << c.requested;
        EXPECT_EQ(map.Count(), 0);
        for (int i = 0; i < map.Capacity(); ++i)
            EXPECT_EQ(map.EntryAt(i).hash, 0);
    }
}

// Without Init, lookup, erase and iteration must all report nothing, and the first insert has to
// set up the table itself.
TEST(OpenHashMapInit, UninitialisedMapFindsNothingAndStartsAtEightOnInsert) {
    IntMap map;
    EXPECT_EQ(map.FindIndex(5), -1);
    EXPECT_FALSE(map.EraseAt(0));
    int cursor = 0;
    EXPECT_EQ(map.NextEntry(&cursor), nullptr);
    EXPECT_EQ(map.GetNth(0), nullptr);
    ASSERT_TRUE(map.Insert(5, 50));
    EXPECT_EQ(map.Capacity(), 8);
    EXPECT_EQ(map.Find(5), 50);
}

// The growth check uses the count before the new key goes in: the fifth insert sees 4, not above
// the threshold 4, while the sixth sees 5 and doubles. A table can thus hold one key more than its
// threshold.
TEST(OpenHashMapGrowth, CapacityEightTakesFiveKeysAndDoublesOnTheSixth) {
    IntMap map(8);
    for (int32_t k = 1; k <= 5; ++k) {
        map.Insert(k * 100, k);
        EXPECT_EQ(map.Capacity(), 8) << "after key " << k;
    }
    map.Insert(600, 6);
    EXPECT_EQ(map.Capacity(), 16);
    EXPECT_EQ(map.Threshold(), 9);
    EXPECT_EQ(map.Count(), 6);
    for (int32_t k = 1; k <= 6; ++k)
        EXPECT_EQ(map.Find(k * 100), k);
    // 16 takes 10 keys (count 9 is not above 9), the 11th doubles to 32.
    for (int32_t k = 7; k <= 10; ++k)
        map.Insert(k * 100, k);
    EXPECT_EQ(map.Capacity(), 16);
    map.Insert(1100, 11);
    EXPECT_EQ(map.Capacity(), 32);
    EXPECT_EQ(map.Threshold(), 19);
    EXPECT_TRUE(ValidLayout(map));
}

TEST(OpenHashMapInsert, ExistingKeyReplacesValueKeepingSlotAndCount) {
    IntMap map(16);
    for (int32_t k = 0; k < 4; ++k)
        map.Insert(k, k);
    int slot = map.FindIndex(2);
    map.Insert(2, 222);
    EXPECT_EQ(map.Count(), 4);
    EXPECT_EQ(map.FindIndex(2), slot);
    EXPECT_EQ(map.Find(2), 222);
}

// Five keys already exceed the threshold 4, so this insert doubles the table although the count
// stays 5. A slot index taken earlier may be stale after an insert, even one that only replaces a
// value.
TEST(OpenHashMapInsert, ReplacingStillRunsTheGrowthCheck) {
    IntMap map(8);
    for (int32_t k = 1; k <= 5; ++k)
        map.Insert(k, k);
    map.Insert(3, 33);
    EXPECT_EQ(map.Capacity(), 16);
    EXPECT_EQ(map.Count(), 5);
    EXPECT_EQ(map.Find(3), 33);
}

TEST(OpenHashMapInsert, KeyZeroHashesToOneAndIsStoredNormally) {
    IntMap map(8);
    map.Insert(0, 7);
    ExpectSlot(map, 1, 0); // home slot of hash 1
    EXPECT_EQ(map.EntryAt(1).hash, 1);
    EXPECT_EQ(map.Find(0, -1), 7);
    EXPECT_TRUE(map.Erase(0));
    EXPECT_EQ(map.FindIndex(0), -1);
}

// Both keys of a pair have stored hash 1 and home slot 1, so equal hashes must be followed by a
// key comparison. Erasing key 0 must remove that entry alone and leave the other findable.
TEST(OpenHashMapInsert, KeysSharingAStoredHashStayDistinct) {
    for (int32_t other : {kIntKeyHashingToZero, kNegativeKeyHashingToZero}) {
        IntMap map(8);
        map.Insert(0, 1);
        map.Insert(other, 2);
        EXPECT_EQ(map.Count(), 2);
        EXPECT_EQ(map.Find(0), 1);
        EXPECT_EQ(map.Find(other), 2);
        map.Erase(0);
        EXPECT_EQ(map.FindIndex(0), -1);
        EXPECT_EQ(map.Find(other), 2);
    }
    PtrMap set(8);
    set.Insert(nullptr, 1);
    set.Insert(kPointerHashingToZero, 2);
    EXPECT_EQ(set.Find(nullptr), 1);
    EXPECT_EQ(set.Find(kPointerHashingToZero), 2);
}

// Without the displacement key 11 would end in slot 6 at distance 2 and key 4 would stay at
// distance 0; trading places leaves both at distance 1.
TEST(OpenHashMapInsert, RobinHoodDisplacesTheEntryCloserToHome) {
    // Homes at capacity 8: key 4 -> 5, keys 3 and 11 -> 4.
    IntMap map(8);
    map.Insert(4, 40);   // slot 5
    map.Insert(3, 30);   // slot 4
    map.Insert(11, 110); // probes 4 (d0), 5 holds key 4 at d0 < 1: takes it; 4 moves on to 6
    ExpectSlot(map, 4, 3);
    ExpectSlot(map, 5, 11);
    ExpectSlot(map, 6, 4);
    EXPECT_TRUE(ValidLayout(map));
}

// Keys 3, 11, 19 share home slot 4 (slots 4, 5, 6); key 4 (home 5) is pushed to 7.
struct EraseCase {
    // Becomes part of the generated test name, so it must be unique and use only letters, digits
    // and underscores.
    const char* name;
    int32_t erased;
    std::vector<std::pair<int, int32_t>> layout; // slot, key after the erase
};

class OpenHashMapEraseRun : public ::testing::TestWithParam<EraseCase> {};

// Key 4 passes slots 5 and 6, where keys 11 and 19 are at distances 1 and 2 against its own 0 and
// 1, and settles in slot 7. Each case removes one of the four and expects the entries behind it to
// move back by one.
TEST_P(OpenHashMapEraseRun, LeavesNoHoleInsideTheRun) {
    const EraseCase& c = GetParam();
    IntMap map(8);
    for (int32_t k : {3, 11, 19, 4})
        map.Insert(k, k * 10);
    ExpectSlot(map, 7, 4);
    ASSERT_TRUE(map.Erase(c.erased));
    EXPECT_EQ(map.Count(), 3);
    EXPECT_EQ(map.FindIndex(c.erased), -1);
    for (auto [slot, key] : c.layout) {
        ExpectSlot(map, slot, key);
        EXPECT_EQ(map.Find(key), key * 10);
    }
    // The four entries filled slots 4 to 7, so whichever one goes, slot 7 is left empty.
    EXPECT_EQ(map.EntryAt(7).hash, 0);
    EXPECT_TRUE(ValidLayout(map));
}

INSTANTIATE_TEST_SUITE_P(Cases, OpenHashMapEraseRun,
                         ::testing::Values(EraseCase{"first", 3, {{4, 11}, {5, 19}, {6, 4}}},
                                           EraseCase{"middle", 11, {{4, 3}, {5, 19}, {6, 4}}},
                                           EraseCase{"lastOfRun", 19, {{4, 3}, {5, 11}, {6, 4}}},
                                           EraseCase{"displaced", 4, {{4, 3}, {5, 11}, {6, 19}}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Key 11 moves back from slot 5 to 4, and there the shift must end. Key 5 in slot 5 would lie
// before its home 6, where a search starting at 6 would miss it.
TEST(OpenHashMapErase, ShiftStopsAtAnEntryInItsHomeSlot) {
    // Keys 3 and 11 (home 4) sit in slots 4 and 5; key 5 (home 6) in slot 6.
    IntMap map(8);
    for (int32_t k : {3, 11, 5})
        map.Insert(k, k);
    map.Erase(3);
    ExpectSlot(map, 4, 11);
    EXPECT_EQ(map.EntryAt(5).hash, 0);
    ExpectSlot(map, 6, 5);
    EXPECT_TRUE(ValidLayout(map));
}

// The shift has to follow the mask: key 14 goes from slot 0 to 7 and key 22 from slot 1 to 0.
TEST(OpenHashMapErase, RunWrappingPastTheEndShiftsBackAcrossSlotZero) {
    // Keys 6, 14, 22 have home 7: slots 7, 0, 1.
    IntMap map(8);
    for (int32_t k : {6, 14, 22})
        map.Insert(k, k);
    ExpectSlot(map, 0, 14);
    map.Erase(6);
    ExpectSlot(map, 7, 14);
    ExpectSlot(map, 0, 22);
    EXPECT_EQ(map.EntryAt(1).hash, 0);
    EXPECT_TRUE(ValidLayout(map));
}

// Key 3 lives in slot 4, so the refused slots are out of range or empty. FindIndex answers -1 for
// a missing key, so its result can go straight into EraseAt.
TEST(OpenHashMapErase, BadSlotsChangeNothing) {
    IntMap map(8);
    map.Insert(3, 1);
    for (int slot : {-1, 8, 100, 0 /* empty */})
        EXPECT_FALSE(map.EraseAt(slot)) << slot;
    EXPECT_EQ(map.Count(), 1);
    EXPECT_EQ(map.Find(3), 1);
}

TEST(OpenHashMapIterate, NextEntryVisitsLiveEntriesInSlotOrder) {
    IntMap map(16);
    for (int32_t k : {9, 2, 5, 14})
        map.Insert(k, k); // slots (k + 1) & 15: 10, 3, 6, 15
    int cursor = 0;
    int32_t key = -1;
    std::vector<int32_t> seen;
    while (map.NextEntry(&cursor, &key))
        seen.push_back(key);
    EXPECT_EQ(seen, (std::vector<int32_t>{2, 5, 9, 14}));
    // The cursor ends at the capacity, so a further call gives null again instead of starting
    // over.
    EXPECT_EQ(cursor, 16);
    EXPECT_EQ(map.NextEntry(&cursor, &key), nullptr);
}

// The cursor counts visited entries beside the slot, and the walk ends when that count reaches the
// map's. Key 4 in slot 5 leaves the cursor at 6, where it stays.
TEST(OpenHashMapIterate, NextEntryCountedStopsOnceAllAreVisited) {
    IntMap map(16);
    for (int32_t k : {1, 4})
        map.Insert(k, k); // slots 2 and 5
    OpenHashMapCursor cursor;
    int32_t key = -1;
    ASSERT_NE(map.NextEntryCounted(&cursor, &key), nullptr);
    EXPECT_EQ(key, 1);
    ASSERT_NE(map.NextEntryCounted(&cursor, &key), nullptr);
    EXPECT_EQ(key, 4);
    EXPECT_EQ(cursor.slot, 6);
    EXPECT_EQ(map.NextEntryCounted(&cursor, &key), nullptr);
    EXPECT_EQ(cursor.slot, 6); // no scan of the remaining empty slots
    EXPECT_EQ(cursor.visited, 2);
}

// The keys form one run in slots 4 to 7. If taking an entry shifted the rest back behind the
// cursor, some would be skipped, so the full set is compared.
TEST(OpenHashMapIterate, TakeNextEntryEmptiesTheWholeMap) {
    IntMap map(8);
    for (int32_t k : {3, 11, 19, 4})
        map.Insert(k, k * 10);
    int cursor = 0;
    int32_t key;
    intptr_t value;
    std::unordered_map<int32_t, intptr_t> taken;
    while (map.TakeNextEntry(&cursor, &key, &value))
        taken[key] = value;
    EXPECT_EQ(taken, (std::unordered_map<int32_t, intptr_t>{{3, 30}, {11, 110}, {19, 190}, {4, 40}}));
    EXPECT_EQ(map.Count(), 0);
    for (int i = 0; i < map.Capacity(); ++i)
        EXPECT_EQ(map.EntryAt(i).hash, 0);
}

// The number counts live entries, not slots: 1 means key 5 in slot 6. Numbers outside 0..count - 1
// give null.
TEST(OpenHashMapIterate, GetNthCountsLiveEntriesInSlotOrder) {
    IntMap map(16);
    for (int32_t k : {9, 2, 5})
        map.Insert(k, k * 10); // slots 10, 3, 6
    int32_t key = -1;
    struct Case {
        int n;
        int32_t key; // -1: none
    } cases[] = {{0, 2}, {1, 5}, {2, 9}, {3, -1} /* n == count */, {4, -1}, {-1, -1}};
    for (const Case& c : cases) {
        auto* e = map.GetNth(c.n, &key);
        if (c.key < 0) {
            EXPECT_EQ(e, nullptr) << c.n;
        } else {
            ASSERT_NE(e, nullptr) << c.n;
            EXPECT_EQ(key, c.key);
            EXPECT_EQ(e->value, c.key * 10);
        }
    }
}

struct ShrinkCase {
    int capacity, count, afterContainerRule, afterGenerationRule;
};

// The container rule needs count * 4 below the capacity and stops at 8; the generation rule needs
// a capacity above 16 and count * 16 below it, and stops at 16. With 15 keys in 64 slots, 60
// passes the first test and 240 fails the second.
TEST(OpenHashMapShrink, OwnerRulesPickTheExpectedCapacity) {
    // Targets by hand: max(minimum, (int)(count * 1.6666666)) rounded up to a
    // power of two; e.g. 39 * 1.6666666 = 64.99999 -> 64, 40 -> 66 -> 128.
    const ShrinkCase cases[] = {
        {8, 1, 8, 8},        // container: 8 is not smaller; generation: capacity not above 16
        {16, 3, 8, 16},      // 12 < 16 -> 8; generation: not above 16
        {32, 1, 8, 16},      // generation: 16 < 32 -> 16
        {32, 2, 8, 32},      // generation: 32 is not below 32
        {64, 15, 32, 64},    // 15 -> 24 -> 32; generation: 240 >= 64
        {64, 16, 64, 64},    // 64 is not below 64
        {128, 3, 8, 16},     // 3 -> 4 -> minimum
        {256, 39, 64, 256},  // 39 -> 64
        {256, 40, 128, 256}, // 40 -> 66 -> 128
        {1024, 39, 64, 64},  // generation: 624 < 1024, 39 -> 64
        {1024, 63, 128, 128}, {1024, 64, 128, 1024}, // generation: 1024 is not below 1024
    };
    for (const ShrinkCase& c : cases) {
        for (int rule = 0; rule < 2; ++rule) {
            IntMap map(c.capacity);
            for (int32_t k = 0; k < c.count; ++k)
                map.Insert(100000 + k * 7, k);
            ASSERT_EQ(map.Capacity(), c.capacity);
            bool shrunk = rule == 0 ? map.ShrinkForContainerSet() : map.ShrinkForGeneration();
            int expected = rule == 0 ? c.afterContainerRule : c.afterGenerationRule;
            // A shrunk table may already be over its threshold: 39 keys in 64 slots exceed 38.
            // Moving the entries must not set off growth, so the capacity has to be exactly 64.
            EXPECT_EQ(map.Capacity(), expected) << c.capacity << "/" << c.count << " rule " << rule;
            EXPECT_EQ(shrunk, expected != c.capacity);
            EXPECT_EQ(map.Threshold(), IntMap::ThresholdFor(expected));
            EXPECT_EQ(map.Count(), c.count);
            for (int32_t k = 0; k < c.count; ++k)
                EXPECT_EQ(map.Find(100000 + k * 7, -1), k);
            EXPECT_TRUE(ValidLayout(map));
        }
    }
}

// The probe is a separate buffer with the same characters, so comparing addresses would not find
// it; the shorter text checks that a prefix does not match.
TEST(OpenHashMapKeys, TextKeysCompareByContent) {
    OpenHashMap<const char*, int> names(128);
    std::string a = "image_index", b = "x";
    names.Insert(a.c_str(), 100001);
    names.Insert(b.c_str(), 100002);
    std::string probe = "image_index";
    EXPECT_EQ(names.Find(probe.c_str(), -1), 100001);
    EXPECT_EQ(names.Find("image_inde", -1), -1);
    EXPECT_EQ(names.EntryAt(names.FindIndex("x")).hash, int32_t(String_Hash("x") & 0x7FFFFFFF));
}

// Random insert / replace / erase / find against std::unordered_map, checking
// the operation's result and count after every step and the whole content and
// layout at intervals.
template <class Key, class MakeKey>
void RunRandomised(uint32_t seed, int ops, int keySpace, MakeKey makeKey, const std::vector<Key>& specials) {
    std::mt19937 rng(seed);
    OpenHashMap<Key, intptr_t> map(8);
    std::unordered_map<Key, intptr_t> ref;
    std::vector<Key> keys;
    for (int i = 0; i < keySpace; ++i)
        keys.push_back(makeKey(rng));
    keys.insert(keys.end(), specials.begin(), specials.end());
    // The bound is inclusive, so the key list must not be empty: size() - 1 would wrap to a huge
    // index.
    std::uniform_int_distribution<size_t> pickKey(0, keys.size() - 1);
    std::uniform_int_distribution<int> pickOp(0, 99);
    // Phases bias towards inserts then erases so the map grows and empties.
    for (int op = 0; op < ops; ++op) {
        // Phases last 5000 steps. Growing ones insert 50% and erase 20% of the time, the others
        // the reverse; lookups always get the remaining 30%.
        const bool growing = (op / 5000) % 2 == 0;
        const int roll = pickOp(rng);
        const Key key = keys[pickKey(rng)];
        const intptr_t value = static_cast<intptr_t>(rng());
        if (roll < (growing ? 50 : 20)) {
            ASSERT_TRUE(map.Insert(key, value));
            ref[key] = value;
        } else if (roll < 70) {
            bool present = ref.erase(key) > 0;
            ASSERT_EQ(map.Erase(key), present) << "op " << op;
        } else {
            auto it = ref.find(key);
            int slot = map.FindIndex(key);
            ASSERT_EQ(slot >= 0, it != ref.end()) << "op " << op;
            if (slot >= 0) {
                ASSERT_EQ(map.EntryAt(slot).value, it->second) << "op " << op;
            }
        }
        ASSERT_EQ(map.Count(), static_cast<int>(ref.size())) << "op " << op;
        // Shrinks at steps 500, 1500 and so on. Whether the table shrinks is not checked, only
        // that content and layout survive it.
        if (op % 1000 == 500) {
            map.ShrinkForContainerSet();
            map.ShrinkForGeneration();
        }
        if (op % 97 == 0 || op == ops - 1) {
            ASSERT_TRUE(ValidLayout(map)) << "op " << op;
            // The fallback ~v can never equal v, so a missing key cannot pass as found.
            for (const auto& [k, v] : ref)
                ASSERT_EQ(map.Find(k, ~v), v) << "op " << op;
            for (const Key& k : specials)
                ASSERT_EQ(map.Contains(k), ref.count(k) == 1) << "op " << op;
        }
    }
}

TEST(OpenHashMapRandomised, IntegerKeysMatchStdUnorderedMap) {
    for (uint32_t seed : {1u, 2u, 3u, 20240601u}) {
        SCOPED_TRACE(seed);
        // Sparse ids, negative keys, key 0 and keys whose hash computes to 0.
        RunRandomised<int32_t>(
            seed, 40000, 600,
            [](std::mt19937& r) { return static_cast<int32_t>(r() % 4000) - 500 + 100000 * (r() % 2); },
            {0, kIntKeyHashingToZero, kNegativeKeyHashingToZero, -1, INT32_MIN, INT32_MAX});
    }
}

// A multiple of 64 times the multiplier stays a multiple of 64, so adding 1 gives home slot 1 at
// these capacities, and the special key with stored hash 1 joins them. The live entries then form
// a single run, which strains displacement and backward shift.
TEST(OpenHashMapRandomised, SmallKeySpaceForcesLongCollisionRuns) {
    for (uint32_t seed : {7u, 8u}) {
        SCOPED_TRACE(seed);
        // Keys k * 64 share their home slot (mod 64) in every map up to capacity 64.
        RunRandomised<int32_t>(seed, 30000, 40,
                               [](std::mt19937& r) { return static_cast<int32_t>(r() % 40) * 64; },
                               {0, kIntKeyHashingToZero});
    }
}

// The hash drops 6 address bits but alignment clears only 4, so base, base + 0x10, + 0x20 and +
// 0x30 share one hash and only the key comparison separates them.
TEST(OpenHashMapRandomised, PointerKeysMatchStdUnorderedMap) {
    for (uint32_t seed : {11u, 12u, 13u}) {
        SCOPED_TRACE(seed);
        // Object-like addresses: 16-byte aligned, some above 2^38 so the fold matters.
        RunRandomised<const void*>(seed, 40000, 600,
                                   [](std::mt19937& r) {
                                       uint64_t base =
                                           (r() % 2) ? uint64_t{0x7f3a00000000} : uint64_t{0x555500000000};
                                       return P(base + (uint64_t(r() % 100000) << 4));
                                   },
                                   {nullptr, kPointerHashingToZero, P(uint64_t{1} << 40), P(0x40)});
    }
}

} // namespace
