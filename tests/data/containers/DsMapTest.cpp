/*
 * Tests the ds_map_* script functions, and in places CDS_Map itself, from key hashing up to
 * ownership of nested containers. The first tests fix which keys count as equal, since a key's CRC
 * picks its bucket and so also decides the order in which find_first and find_next walk the map.
 * Later ones cover the different results of add, replace and set, conversion to arrays, and marks
 * that make a map own the list or map stored under a key. A long random run against std::map
 * checks adding and deleting together.
 */
#include "DsTestSupport.h"

#include "core/base/Crc32.h"
#include "core/object/Array.h"
#include "data/containers/DsMap.h"

#include <cstring>
#include <map>
#include <random>

using namespace dstest;

namespace {

class DsMapTest : public DsFixture {
protected:
    double NewMap() { return Num("ds_map_create", {}); }
};

// Bucket of a Real key in a 256-bucket map: low byte of the CRC of its bytes.
uint32_t BucketOf(double key) {
    return Common_CRC32(&key, sizeof key) & 255u;
}

TEST_F(DsMapTest, KeyHashIsTheCrcOfTheKeyBytes) {
    std::mt19937_64 rng(3);
    for (int i = 0; i < 2000; ++i) {
        // Arbitrary bit patterns take in NaNs, infinities and denormals as well as ordinary
        // numbers. The seed is fixed, so a failing index can be reproduced.
        const uint64_t bits = rng();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        RValue k = R(d);
        ASSERT_EQ(CDS_Map::KeyHash(&k), Common_CRC32(&d, sizeof d)) << i;
    }
    for (int n : {0, 1, -7, 123456}) {
        const double d = n;
        // Integers are hashed as the double of the same value. Without that, I32(1) and R(1) would
        // land in different buckets and could not be the same key.
        RValue i32 = I32(n), i64 = I64(n);
        EXPECT_EQ(CDS_Map::KeyHash(&i32), Common_CRC32(&d, sizeof d));
        EXPECT_EQ(CDS_Map::KeyHash(&i64), Common_CRC32(&d, sizeof d));
    }
    RValue s = S("key");
    EXPECT_EQ(CDS_Map::KeyHash(&s), Common_CRC32String("key"));
    RValue u = Undef();
    EXPECT_EQ(CDS_Map::KeyHash(&u), 0u);
}

TEST_F(DsMapTest, KeyKindsThatAreTheSameKey) {
    const double m = NewMap();
    EXPECT_EQ(Num("ds_map_add", {R(m), R(1), S("real")}), 1);
    EXPECT_EQ(Num("ds_map_add", {R(m), S("1"), S("string")}), 1);
    // Both integer kinds match the real key 1, so nothing is added and its value stays. The string
    // "1" is a separate key.
    EXPECT_EQ(Num("ds_map_add", {R(m), I32(1), S("int")}), 0);
    EXPECT_EQ(Num("ds_map_add", {R(m), I64(1), S("int64")}), 0);
    EXPECT_EQ(Num("ds_map_size", {R(m)}), 2);
    EXPECT_EQ(Text(Call("ds_map_find_value", {R(m), I32(1)})), "real");
    EXPECT_EQ(Text(Call("ds_map_find_value", {R(m), S("1")})), "string");
}

TEST_F(DsMapTest, PositiveAndNegativeZeroAreDifferentKeys) {
    const double m = NewMap();
    Call("ds_map_add", {R(m), R(0.0), S("plus")});
    // The two zeros compare equal as numbers but differ in the sign bit, so their bytes give
    // different hashes.
    EXPECT_EQ(Num("ds_map_add", {R(m), R(-0.0), S("minus")}), 1);
    EXPECT_EQ(Num("ds_map_size", {R(m)}), 2);
}

TEST_F(DsMapTest, AddKeepsTheOldValueReplaceInsertsWhenMissing) {
    const double m = NewMap();
    Call("ds_map_add", {R(m), S("a"), R(1)});
    EXPECT_EQ(Num("ds_map_add", {R(m), S("a"), R(2)}), 0);
    EXPECT_EQ(Num("ds_map_find_value", {R(m), S("a")}), 1);
    // Replace stores the pair even when the key is missing. Its result tells whether the key was
    // there before, not whether the value was stored.
    EXPECT_EQ(Num("ds_map_replace", {R(m), S("b"), R(3)}), 0);
    EXPECT_EQ(Num("ds_map_find_value", {R(m), S("b")}), 3);
    EXPECT_EQ(Num("ds_map_replace", {R(m), S("b"), R(4)}), 1);
    EXPECT_EQ(Num("ds_map_find_value", {R(m), S("b")}), 4);
}

TEST_F(DsMapTest, SetOverwritesKeyAndValueInPlace) {
    const double m = NewMap();
    Call("ds_map_set", {R(m), R(5), S("five")});
    // The key is overwritten along with the value, which is why find_first reports an Int32 key
    // afterwards although the entry began with a real one.
    Call("ds_map_set", {R(m), I32(5), S("FIVE")});
    EXPECT_EQ(Num("ds_map_size", {R(m)}), 1);
    EXPECT_EQ(Call("ds_map_find_first", {R(m)}).Kind(), RValueKind::Int32);
    EXPECT_EQ(Text(Call("ds_map_set_post", {R(m), R(5), S("new")})), "FIVE");
    // With no old value to hand back, set_post returns the new one.
    EXPECT_EQ(Text(Call("ds_map_set_post", {R(m), S("missing"), S("fresh")})), "fresh");
    EXPECT_EQ(Text(Call("ds_map_set_pre", {R(m), S("p"), S("pre")})), "pre");
    EXPECT_EQ(Num("ds_map_size", {R(m)}), 3);
}

TEST_F(DsMapTest, SetRefusesKeysThatCannotBeKeys) {
    const double m = NewMap();
    for (RValueKind kind : {RValueKind::Null, RValueKind::Unset, RValueKind::Iterator, RValueKind::Vec3})
        EXPECT_EQ(Raised("ds_map_set", {R(m), OfKind(kind), R(1)}), "Illegal key type for ds_map")
            << static_cast<int>(kind);
    // Undefined is accepted as a key: no error is raised, and the final size of 1 is this entry,
    // as the four refused kinds stored nothing.
    EXPECT_EQ(Raised("ds_map_set", {R(m), Undef(), R(1)}), "");
    EXPECT_EQ(Num("ds_map_size", {R(m)}), 1);
}

TEST_F(DsMapTest, IterationFollowsBucketsThenInsertion) {
    const double m = NewMap();
    std::vector<double> keys;
    for (int i = 0; i < 12; ++i)
        keys.push_back(i * 7.5);
    // Two more keys that share a bucket, inserted in a known order.
    double first = 1000, second = 1001;
    // Searches upwards from 1001 for a key in the same bucket as 1000, so that at least one bucket
    // holds two keys and the order within it is tested.
    while (BucketOf(second) != BucketOf(first))
        ++second;
    keys.push_back(first);
    keys.push_back(second);
    for (double k : keys)
        Call("ds_map_add", {R(m), R(k), R(0)});

    std::vector<double> expected = keys;
    // A stable sort keeps keys of equal bucket in the order they were added, which is the order
    // the map must give. It also covers chance collisions among the first twelve keys.
    std::stable_sort(expected.begin(), expected.end(),
                     [](double a, double b) { return BucketOf(a) < BucketOf(b); });
    std::vector<double> walked;
    RValue k = Call("ds_map_find_first", {R(m)});
    // Undefined marks the end of the walk. That works here because no key in this map is itself
    // undefined.
    while (k.Kind() != RValueKind::Undefined) {
        walked.push_back(k.real);
        k = Call("ds_map_find_next", {R(m), k});
    }
    EXPECT_EQ(walked, expected);
    EXPECT_EQ(Num("ds_map_find_last", {R(m)}), expected.back());
    EXPECT_EQ(Num("ds_map_find_previous", {R(m), R(expected[1])}), expected[0]);
    EXPECT_EQ(Call("ds_map_find_previous", {R(m), R(expected[0])}).Kind(), RValueKind::Undefined);
    EXPECT_EQ(Call("ds_map_find_next", {R(m), R(-12345)}).Kind(), RValueKind::Undefined);
}

TEST_F(DsMapTest, KeysAndValuesToArray) {
    const double m = NewMap();
    // An empty map gives undefined when no array is supplied, but returns a supplied array as it
    // was, with its two elements.
    EXPECT_EQ(Call("ds_map_keys_to_array", {R(m)}).Kind(), RValueKind::Undefined);
    RValue array;
    RValue_MakeUndefined(&array);
    array.kind = static_cast<uint32_t>(RValueKind::Array);
    array.array = RefArray_Create();
    array.array->Grow(2);
    m_values.push_back(array);
    RValue same = Call("ds_map_values_to_array", {R(m), array});
    EXPECT_EQ(same.array, array.array);
    EXPECT_EQ(same.array->Length(), 2);
    Call("ds_map_add", {R(m), S("k"), S("v")});
    RValue keys = Call("ds_map_keys_to_array", {R(m)});
    ASSERT_EQ(keys.Kind(), RValueKind::Array);
    ASSERT_EQ(keys.array->Length(), 1);
    EXPECT_EQ(Text(*keys.array->ElementAt(0)), "k");
    EXPECT_EQ(Raised("ds_map_keys_to_array", {R(m), R(3)}), "expected array got number\n");
}

TEST_F(DsMapTest, NestedMarksOnAddAndReplace) {
    const double m = NewMap();
    const double l = Num("ds_list_create", {});
    // The list exists, yet its id is refused because add_list wants a Real. The next two ids are
    // Real but name no container.
    EXPECT_EQ(Raised("ds_map_add_list", {R(m), S("l"), I32(int(l))}), "Invalid list index for value");
    EXPECT_EQ(Raised("ds_map_add_list", {R(m), S("l"), R(5)}), "Invalid list index for value");
    EXPECT_EQ(Raised("ds_map_add_map", {R(m), S("m"), R(7)}), "Invalid map index for value");
    // The replace form does accept an Int32 id. The result 0 also shows that the failed adds left
    // no entry under this key.
    EXPECT_EQ(Num("ds_map_replace_list", {R(m), S("l"), I32(int(l))}), 0);
    RValue isList = Call("ds_map_is_list", {R(m), S("l")});
    EXPECT_EQ(isList.Kind(), RValueKind::Bool);
    EXPECT_EQ(isList.real, 1.0);
    // The mark shows up through is_list alone; the value found has a plain Int32 kind.
    EXPECT_EQ(Call("ds_map_find_value", {R(m), S("l")}).kind, uint32_t(RValueKind::Int32));
    EXPECT_EQ(Raised("ds_map_replace_map", {R(m), S("self"), R(m)}), "Unable to use same map for replace");
    Call("ds_map_add", {R(m), S("plain"), R(1)});
    EXPECT_EQ(Call("ds_map_is_list", {R(m), S("plain")}).real, 0.0);
    EXPECT_EQ(Call("ds_map_is_list", {R(m), S("absent")}).Kind(), RValueKind::Undefined);
    EXPECT_EQ(Call("ds_map_is_map", {R(m), S("absent")}).Kind(), RValueKind::Undefined);
    Call("ds_map_destroy", {R(m)});
    EXPECT_EQ(Num("ds_exists", {R(l), R(2)}), 0);
}

TEST_F(DsMapTest, CopyLeavesOneOwnerAndDestroysTheOldNested) {
    const double a = NewMap();
    const double b = NewMap();
    const double nested = Num("ds_list_create", {});
    const double old = Num("ds_list_create", {});
    Call("ds_map_add_list", {R(a), S("n"), R(nested)});
    Call("ds_map_add", {R(a), S("s"), S("text")});
    Call("ds_map_add_list", {R(b), S("o"), R(old)});
    Call("ds_map_copy", {R(b), R(a)});
    EXPECT_EQ(Num("ds_exists", {R(old), R(2)}), 0);
    EXPECT_EQ(Num("ds_map_size", {R(b)}), 2);
    EXPECT_EQ(Num("ds_map_find_value", {R(b), S("n")}), nested);
    // Ownership stays with a, so destroying a takes the nested list with it, and b is left holding
    // a number that it need not clean up.
    EXPECT_EQ(Call("ds_map_is_list", {R(b), S("n")}).real, 0.0);
    Call("ds_map_destroy", {R(a)});
    EXPECT_EQ(Num("ds_exists", {R(nested), R(2)}), 0);
    Call("ds_map_destroy", {R(b)});
    Call("ds_map_copy", {R(NewMap()), R(NewMap())});
}

TEST_F(DsMapTest, CopyIntoAMapThatOwnsTheSource) {
    const double a = NewMap();
    const double b = NewMap();
    Call("ds_map_add", {R(b), S("k"), S("v")});
    Call("ds_map_add_map", {R(a), S("b"), R(b)});
    // The old contents of a include the map being copied from. It must survive the loss of its
    // owner's entry, and its pair must reach a.
    Call("ds_map_copy", {R(a), R(b)});
    EXPECT_EQ(Num("ds_exists", {R(b), R(1)}), 1);
    EXPECT_EQ(Text(Call("ds_map_find_value", {R(a), S("k")})), "v");
    Call("ds_map_copy", {R(a), R(a)});
    // One entry is left, so the old key "b" is gone and copying a onto itself neither emptied it
    // nor added to it.
    EXPECT_EQ(Num("ds_map_size", {R(a)}), 1);
}

TEST_F(DsMapTest, BucketCountsOfAnyValueStayInsideTheArray) {
    // The requested bucket counts include a negative number, zero and 3, which is not a power of
    // two. Whatever the map makes of them, fifty keys must be stored and found again.
    for (double n : {-5.0, 0.0, 1.0, 3.0, 100.0}) {
        const double m = Num("ds_map_create", {R(n)});
        for (int i = 0; i < 50; ++i)
            Call("ds_map_add", {R(m), R(i), R(i * 2)});
        EXPECT_EQ(Num("ds_map_size", {R(m)}), 50);
        for (int i = 0; i < 50; ++i)
            EXPECT_EQ(Num("ds_map_find_value", {R(m), R(i)}), i * 2);
    }
}

TEST_F(DsMapTest, ManyKeysAddedAndDeletedAgreeWithAReference) {
    CDS_Map map;
    std::map<int, int> reference;
    std::mt19937 rng(7);
    for (int step = 0; step < 20000; ++step) {
        const int key = int(rng() % 3000);
        RValue k = R(key);
        // About a third of the steps delete, often a key that is not present. With 3000 possible
        // keys over 20000 steps, keys are added, removed and added again many times.
        if (rng() % 3 == 0) {
            map.Delete(&k);
            reference.erase(key);
        } else {
            RValue v = R(step);
            // Add leaves an existing key's value alone and returns false, so the reference takes
            // the step number just when the map did.
            if (map.Add(&k, &v)) reference.emplace(key, step);
        }
    }
    ASSERT_EQ(map.Size(), int(reference.size()));
    // Looks up the whole key range, so a deleted key that can still be found fails as surely as a
    // lost one.
    for (int key = 0; key < 3000; ++key) {
        RValue k = R(key);
        DsMapNode* node = map.Find(&k);
        auto it = reference.find(key);
        ASSERT_EQ(node != nullptr, it != reference.end()) << key;
        if (node) {
            EXPECT_EQ(node->value.real, it->second);
        }
    }
}

TEST_F(DsMapTest, DeleteAndClear) {
    const double m = NewMap();
    Call("ds_map_add", {R(m), S("a"), S("x")});
    Call("ds_map_add", {R(m), S("b"), S("y")});
    Call("ds_map_delete", {R(m), S("a")});
    // Deleting a key that is not there does nothing, and "b" must still be found.
    Call("ds_map_delete", {R(m), S("zzz")});
    EXPECT_EQ(Num("ds_map_exists", {R(m), S("a")}), 0);
    EXPECT_EQ(Num("ds_map_exists", {R(m), S("b")}), 1);
    Call("ds_map_clear", {R(m)});
    EXPECT_EQ(Num("ds_map_empty", {R(m)}), 1);
}

} // namespace
