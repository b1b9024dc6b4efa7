/*
 * Checks an integer-keyed hash table of pointers with doubly linked bucket chains, and the
 * iterator that walks it. Keys are chosen to share buckets, and chains are read in both directions
 * so that a broken prev link shows as well as a broken next. Value lifetime is followed with a
 * type that counts its own destructions, since a table may own its values or merely refer to them.
 */
#include "core/base/Hash.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Raises an outside counter as it dies, so a test can see what the table deleted. The counter must
// outlive the object.
struct Tracked {
    explicit Tracked(int* deaths) : deaths(deaths) {}
    ~Tracked() { ++*deaths; }
    int* deaths;
};

std::vector<int> ChainKeys(const Hash<int>& table, int bucket) {
    std::vector<int> keys;
    for (auto* n = table.First(bucket); n; n = n->next)
        keys.push_back(n->key);
    return keys;
}

// The chain read backwards from the last node, to check the prev links.
std::vector<int> ChainKeysBackwards(const Hash<int>& table, int bucket) {
    // Inserting at the front turns the backward walk into forward order, so the result compares
    // with the same list as ChainKeys.
    std::vector<int> keys;
    for (auto* n = table.Last(bucket); n; n = n->prev)
        keys.insert(keys.begin(), n->key);
    return keys;
}

TEST(HashTable, KeysSharingABucketAreFoundByKey) {
    Hash<int> table(512);
    int five = 5, other = 517;
    // With mask 511 both keys land in bucket 5, since 517 is 512 + 5; the absent 1029 is 1024 + 5.
    table.Insert(5, &five);
    table.Insert(517, &other);
    EXPECT_EQ(table.Mask(), 511);
    EXPECT_EQ(ChainKeys(table, 5), (std::vector<int>{5, 517}));
    EXPECT_EQ(table.Find(517), &other);
    EXPECT_EQ(table.Find(5), &five);
    EXPECT_EQ(table.Find(1029), nullptr); // same bucket, absent
    EXPECT_EQ(table.Count(), 2);
}

TEST(HashTable, BucketCountIsAPowerOfTwo) {
    // Requests are rounded up, 100 to 128, and zero or negative ones still give one bucket.
    struct Case {
        int requested, buckets;
    } cases[] = {{512, 512}, {128, 128}, {100, 128}, {1, 1}, {0, 1}, {-4, 1}};
    for (const Case& c : cases) {
        Hash<int> table(c.requested);
        EXPECT_EQ(table.BucketCount(), c.buckets) << c.requested;
    }
}

TEST(HashTable, NegativeKeysUseTheirLowBits) {
    Hash<int> table(512);
    int v = 1;
    // All bits of -1 are set, so masking gives 511, where a signed remainder would give a negative
    // index.
    table.Insert(-1, &v);
    EXPECT_EQ(ChainKeys(table, 511), (std::vector<int>{-1}));
    EXPECT_EQ(table.Find(-1), &v);
}

TEST(HashTable, DuplicateKeyFindsTheOldestUntilItIsDeleted) {
    Hash<int> table(16);
    int older = 1, newer = 2;
    table.Insert(3, &older);
    table.Insert(3, &newer);
    // New nodes go to the end of the chain and a lookup starts at its first node, so the older
    // entry hides the newer. Delete removes just that first match.
    EXPECT_EQ(table.Find(3), &older);
    EXPECT_TRUE(table.Delete(3));
    EXPECT_EQ(table.Find(3), &newer);
    EXPECT_EQ(table.Count(), 1);
}

TEST(HashTable, DeleteRelinksTheChainWhereverTheNodeIs) {
    // Keys 1, 17 and 33 share bucket 1 in that order. Each case repairs different links: the
    // bucket's first node, two neighbours, or its last node.
    struct Case {
        const char* name;
        int deleted;
        std::vector<int> rest;
    } cases[] = {{"first", 1, {17, 33}}, {"middle", 17, {1, 33}}, {"last", 33, {1, 17}}};
    for (const Case& c : cases) {
        Hash<int> table(16);
        int values[3] = {};
        table.Insert(1, &values[0]);
        table.Insert(17, &values[1]);
        table.Insert(33, &values[2]);
        EXPECT_TRUE(table.Delete(c.deleted)) << c.name;
        EXPECT_EQ(ChainKeys(table, 1), c.rest) << c.name;
        EXPECT_EQ(ChainKeysBackwards(table, 1), c.rest) << c.name;
        EXPECT_EQ(table.Count(), 2) << c.name;
        EXPECT_EQ(table.Find(c.deleted), nullptr) << c.name;
    }
}

TEST(HashTable, DeleteOfAnAbsentKeyChangesNothing) {
    Hash<int> table(16);
    int v = 0;
    table.Insert(1, &v);
    // Key 17 falls in the occupied bucket 1, so the keys must be compared before anything is
    // unlinked.
    EXPECT_FALSE(table.Delete(17));
    EXPECT_EQ(table.Count(), 1);
}

TEST(HashTable, OwningTableDeletesValuesOnDeleteAndDestruction) {
    int deaths = 0;
    {
        // The second argument makes the table own its values: one dies with its entry, the other
        // when the table leaves this scope.
        Hash<Tracked> table(8, true);
        table.Insert(1, new Tracked(&deaths));
        table.Insert(2, new Tracked(&deaths));
        table.Delete(1);
        EXPECT_EQ(deaths, 1);
    }
    EXPECT_EQ(deaths, 2);
}

TEST(HashTable, NonOwningTableLeavesValuesAlive) {
    int deaths = 0;
    Tracked value(&deaths);
    {
        Hash<Tracked> table(8);
        // The value is on the stack and stored twice, which works only because this table does not
        // own it.
        table.Insert(1, &value);
        table.Insert(2, &value);
        table.Delete(1);
    }
    EXPECT_EQ(deaths, 0);
}

TEST(HashTable, ClearModeOneDeletesValuesModeZeroDoesNot) {
    int deaths = 0;
    Tracked kept(&deaths);
    Hash<Tracked> table(8);
    table.Insert(1, &kept);
    table.Insert(9, &kept);
    // Mode 0 drops the entries alone, so the stack object survives and the table can be filled
    // again.
    table.Clear(0);
    EXPECT_EQ(deaths, 0);
    EXPECT_EQ(table.Count(), 0);
    EXPECT_EQ(table.Find(1), nullptr);
    // These are heap objects because mode 1 deletes the values, although the table was made
    // non-owning.
    table.Insert(1, new Tracked(&deaths));
    table.Insert(9, new Tracked(&deaths));
    table.Clear(1);
    EXPECT_EQ(deaths, 2);
    EXPECT_EQ(table.First(1), nullptr);
    EXPECT_EQ(table.Last(1), nullptr);
}

TEST(HashIterator, VisitsBucketsInOrderAndEachChainFromItsFirstNode) {
    Hash<int> table(8);
    int values[5] = {0, 1, 2, 3, 4};
    table.Insert(6, &values[0]);  // bucket 6
    table.Insert(1, &values[1]);  // bucket 1
    table.Insert(14, &values[2]); // bucket 6, after 6
    table.Insert(9, &values[3]);  // bucket 1, after 1
    table.Insert(3, &values[4]);  // bucket 3
    HashIterator<int> it;
    it.table = &table;
    std::vector<int*> seen;
    // Buckets 1, 3 and 6 are visited in turn, giving keys 1, 9, 3, 6, 14. The end leaves bucket at
    // -1, and a further call still answers null.
    while (int* v = Hash_IteratorNext(&it))
        seen.push_back(v);
    EXPECT_EQ(seen, (std::vector<int*>{&values[1], &values[3], &values[4], &values[0], &values[2]}));
    EXPECT_EQ(it.bucket, -1);
    EXPECT_EQ(it.node, nullptr);
    EXPECT_EQ(Hash_IteratorNext(&it), nullptr);
}

TEST(HashIterator, StartsFromTheIteratorsBucketIndex) {
    Hash<int> table(8);
    int a = 0, b = 0;
    table.Insert(1, &a);
    table.Insert(5, &b);
    HashIterator<int> it;
    // Starting at bucket 2 passes over key 1, so the first value found is the one in bucket 5.
    it.bucket = 2;
    it.table = &table;
    EXPECT_EQ(Hash_IteratorNext(&it), &b);
    EXPECT_EQ(it.bucket, 5);
    EXPECT_EQ(it.node->key, 5);
}

TEST(HashIterator, EmptyTableEndsAtOnce) {
    Hash<int> table(4);
    HashIterator<int> it;
    it.table = &table;
    EXPECT_EQ(Hash_IteratorNext(&it), nullptr);
    EXPECT_EQ(it.bucket, -1);
}

} // namespace
