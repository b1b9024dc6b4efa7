/*
 * Checks a growing list of pointers: doubling capacity, order after removal, uniqueness on
 * request, and clearing. The list is compared by address, so the values pointed to do not matter.
 */
#include "core/base/List.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<int*> Items(const List<int>& list) {
    return std::vector<int*>(list.begin(), list.end());
}

TEST(ListGrowth, ThirtyThirdItemDoublesTheCapacity) {
    List<int> list;
    // Sized up front so that its elements never move; the list holds their addresses.
    std::vector<int> storage(33);
    EXPECT_EQ(list.Capacity(), 32);
    for (int i = 0; i < 32; ++i)
        list.Add(&storage[i]);
    EXPECT_EQ(list.Capacity(), 32);
    list.Add(&storage[32]);
    EXPECT_EQ(list.Capacity(), 64);
    EXPECT_EQ(list.Count(), 33);
    for (int i = 0; i < 33; ++i)
        EXPECT_EQ(list[i], &storage[i]) << i;
}

TEST(ListGrowth, ManyItemsKeepTheirOrder) {
    List<int> list;
    std::vector<int> storage(1000);
    for (int& s : storage)
        list.Add(&s);
    // Doubling from 32 passes 64, 128, 256 and 512, and 1024 is the first capacity that holds
    // 1000.
    EXPECT_EQ(list.Capacity(), 1024);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(list[i], &storage[i]);
}

TEST(ListRemove, LaterItemsMoveDownInOrder) {
    int a = 0, b = 0, c = 0, d = 0;
    struct Case {
        const char* name;
        int* removed;
        std::vector<int*> rest;
    } cases[] = {{"first", &a, {&b, &c, &d}}, {"middle", &b, {&a, &c, &d}}, {"last", &d, {&a, &b, &c}}};
    for (const Case& k : cases) {
        List<int> list;
        for (int* p : {&a, &b, &c, &d})
            list.Add(p);
        EXPECT_TRUE(list.Remove(k.removed)) << k.name;
        // Filling the hole with the last item would give d, b, c after removing a; the expected
        // order rules that out.
        EXPECT_EQ(Items(list), k.rest) << k.name;
    }
}

TEST(ListRemove, AbsentItemChangesNothing) {
    int a = 0, b = 0;
    List<int> list;
    list.Add(&a);
    EXPECT_FALSE(list.Remove(&b));
    EXPECT_EQ(Items(list), (std::vector<int*>{&a}));
    List<int> empty;
    EXPECT_FALSE(empty.Remove(&a));
}

TEST(ListAdd, AddUniqueHoldsEachItemOnce) {
    int a = 0, b = 0;
    List<int> list;
    list.AddUnique(&a);
    list.AddUnique(&b);
    list.AddUnique(&a);
    EXPECT_EQ(Items(list), (std::vector<int*>{&a, &b}));
}

TEST(ListAdd, ClearEmptiesButKeepsCapacity) {
    List<int> list;
    std::vector<int> storage(40);
    for (int& s : storage)
        list.Add(&s);
    // Forty items had raised the capacity to 64, and clearing leaves it there. Index 0 is then out
    // of range, for which Get answers null.
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Capacity(), 64);
    EXPECT_EQ(list.Get(0), nullptr);
}

} // namespace
