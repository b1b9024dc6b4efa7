/*
 * Checks that BoundedSort is stable, that an inconsistent comparison can reorder elements but
 * never lose or duplicate them, and that the sort works solely on the array it is handed. Sorted
 * results are compared with std::stable_sort, and scrambled ones are sorted afterwards to see that
 * every value is still there.
 */
#include "core/base/BoundedSort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

// The comparisons look at key alone, while equality also looks at order, the starting index. Two
// equal keys that changed places therefore make the vectors differ.
struct Item {
    int key;
    int order;
    bool operator==(const Item& o) const { return key == o.key && order == o.order; }
};

TEST(BoundedSort, OrdersAndKeepsEqualElementsInOrder) {
    for (size_t n : {0u, 1u, 2u, 15u, 16u, 17u, 33u, 100u, 1000u}) {
        // Seeding with the size makes every run repeat the same data. Only ten keys are possible,
        // so the larger sizes are full of ties.
        std::mt19937 rng{uint32_t(n)};
        std::vector<Item> items;
        for (size_t i = 0; i < n; ++i)
            items.push_back({int(rng() % 10), int(i)});
        std::vector<Item> expected = items;
        std::stable_sort(expected.begin(), expected.end(),
                         [](const auto& a, const auto& b) { return a.key < b.key; });
        ASSERT_TRUE(BoundedSort(items.data(), items.size(),
                                [](const auto& a, const auto& b) { return a.key < b.key; }));
        EXPECT_EQ(items, expected) << n;
    }
}

TEST(BoundedSort, ALyingComparisonOnlyPermutes) {
    for (size_t n : {5u, 17u, 64u, 1000u, 4097u}) {
        std::vector<int> items(n);
        for (size_t i = 0; i < n; ++i)
            items[i] = int(i);
        std::mt19937 rng(42);
        // Answers at random, and claims both a < b and b < a.
        BoundedSort(items.data(), items.size(), [&](int, int) { return (rng() & 1) != 0; });
        // The items began as 0 to n-1, so after an honest sort each value must equal its index; a
        // lost or doubled element breaks that.
        std::vector<int> sorted = items;
        std::sort(sorted.begin(), sorted.end());
        for (size_t i = 0; i < n; ++i)
            ASSERT_EQ(sorted[i], int(i)) << n;
        // This second run starts from the order the random answers left behind.
        BoundedSort(items.data(), items.size(), [](int, int) { return true; });
        sorted = items;
        std::sort(sorted.begin(), sorted.end());
        for (size_t i = 0; i < n; ++i)
            ASSERT_EQ(sorted[i], int(i)) << n;
    }
}

TEST(BoundedSort, ComparisonThatEmptiesTheSourceContainerCannotReachIt) {
    // The caller sorts a private copy; the comparison clears the original.
    std::vector<int> container = {5, 3, 9, 1, 7, 2, 8, 6, 4, 0, 11, 10, 13, 12, 15, 14, 17, 16};
    std::vector<int> copy = container;
    // The sort holds a pointer into copy, so freeing container's storage in mid-sort leaves the
    // elements being sorted untouched.
    BoundedSort(copy.data(), copy.size(), [&](int a, int b) {
        container.clear();
        container.shrink_to_fit();
        return a < b;
    });
    for (size_t i = 0; i < copy.size(); ++i)
        EXPECT_EQ(copy[i], int(i));
}

} // namespace
