// Index rules of the collector's object table, on a table of its own with
// stand-in pointers (the table never dereferences them).
#include "core/gc/GCObjectTable.h"
#include "core/memory/MemoryManager.h"

#include <gtest/gtest.h>

namespace {

// Gives each test an empty table and destroys it afterwards. Fake(i) yields a distinct, aligned
// address for each i from 0 to 4095, enough to tell entries apart without creating objects.
class GCObjectTableRules : public ::testing::Test {
protected:
    void TearDown() override { table.Destroy(); }
    KXObjectBase* Fake(int i) { return reinterpret_cast<KXObjectBase*>(&storage[i]); }

    GCObjectTable table;
    alignas(8) char storage[4096][8] = {};
};

TEST_F(GCObjectTableRules, FirstAdditionGrowsToTheMinimumAndHandsOutLowIndicesFirst) {
    EXPECT_EQ(table.Add(Fake(0), 0, 0), 0);
    EXPECT_EQ(table.capacity, GCObjectTable::kMinimumCapacity);
    EXPECT_EQ(table.Add(Fake(1), 0, 0), 1);
    EXPECT_EQ(table.Add(Fake(2), 0, 0), 2);
    EXPECT_EQ(table.liveCount, 3);
}

TEST_F(GCObjectTableRules, ReleasedIndexIsReusedAndLowersTheHint) {
    for (int i = 0; i < 5; ++i)
        table.Add(Fake(i), 0, 0);
    table.Release(1);
    EXPECT_EQ(table.At(1), nullptr);
    EXPECT_EQ(table.liveCount, 4);
    // The hint drops to the freed index, so a search that starts from it cannot miss the gap.
    EXPECT_EQ(table.hint, 1);
    EXPECT_EQ(table.Add(Fake(9), 0, 0), 1);
    EXPECT_EQ(table.At(1), Fake(9));
}

TEST_F(GCObjectTableRules, IndicesInsideTheSweepRangeAreNeverHandedOut) {
    for (int i = 0; i < 20; ++i)
        table.Add(Fake(i), 0, 0);
    table.Release(5);  // inside [4, 12): popped and dropped
    table.Release(15); // outside: taken
    // Index 15 was released last and is taken first. The next addition meets 5, drops it for lying
    // in [4, 12), and gets 20 because 0 to 19 were filled.
    EXPECT_EQ(table.Add(Fake(100), 4, 12), 15);
    const int next = table.Add(Fake(101), 4, 12);
    EXPECT_TRUE(next < 4 || next >= 12) << next;
    EXPECT_EQ(next, 20) << "the first empty slot above the range";
    EXPECT_EQ(table.At(5), nullptr);
}

TEST_F(GCObjectTableRules, ScanWrapsToTheStartWhenNothingIsFreeAboveTheHint) {
    const int capacity = GCObjectTable::kMinimumCapacity;
    for (int i = 0; i < capacity; ++i)
        table.Add(Fake(i), 0, 0);
    // Leaves exactly eight gaps, 20 to 27, in a full table. With the free stack emptied, they can
    // only be found by scanning.
    for (int i = 20; i < 28; ++i)
        table.Release(i);
    table.ClearFreeStack();
    table.hint = 500; // everything from here up is taken
    EXPECT_EQ(table.Add(Fake(3000), 30, 34), 20);
    EXPECT_EQ(table.capacity, capacity) << "live < capacity - g: no growth";
}

TEST_F(GCObjectTableRules, TableGrowsByTheSweepRangeWhenTooFullOutsideIt) {
    const int capacity = GCObjectTable::kMinimumCapacity;
    for (int i = 0; i < capacity - 8; ++i)
        table.Add(Fake(i), 0, 0);
    // live = capacity - 8 >= capacity - g for g = 10.
    const int index = table.Add(Fake(3000), 100, 110);
    // The range [100, 110) has 10 slots, so the new capacity is (10 + capacity) * 3 / 2, the range
    // counted in before the growth by half.
    EXPECT_EQ(table.capacity, (10 + capacity) * 3 / 2);
    EXPECT_TRUE(index < 100 || index >= 110);
}

TEST_F(GCObjectTableRules, GrowthPushesNewIndicesSoTheLowestIsTakenFirst) {
    const int capacity = GCObjectTable::kMinimumCapacity;
    // Pointers repeat after 4096 entries, which the table accepts because it does not compare
    // them.
    for (int i = 0; i < capacity; ++i)
        table.Add(Fake(i % 4096), 0, 0);
    EXPECT_EQ(table.capacity, capacity);
    EXPECT_EQ(table.Add(Fake(1), 0, 0), capacity);
    EXPECT_EQ(table.capacity, capacity * 3 / 2);
    EXPECT_EQ(table.Add(Fake(2), 0, 0), capacity + 1);
}

} // namespace
