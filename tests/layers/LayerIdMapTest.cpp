// The room's id maps against std::unordered_map under the same random
// inserts, replacements and removals, keys clustered so that runs collide
// and removals shift entries back.

#include "layers/LayerIdMap.h"

#include <gtest/gtest.h>

#include <random>
#include <unordered_map>

namespace {

// Applies the same random changes to LayerIdMap and to a std::unordered_map, checking removal
// results and sizes at each step and the whole contents at the end. A second test covers a map
// that never holds an entry.
TEST(LayerIdMapTest, AgreesWithAStandardMapThroughRandomChanges) {
    std::mt19937 random(1234);
    for (int keySpread : {8, 64, 100000}) {
        LayerIdMap<int> map;
        std::unordered_map<int, int> reference;
        for (int step = 0; step < 20000; ++step) {
            // A spread of 8 gives keys -2..5, so they repeat constantly; 100000 makes repeats
            // rare.
            const int key = int(random() % uint32_t(keySpread)) - keySpread / 4; // negative ids too
            const int action = int(random() % 4);
            if (action < 2) {
                map.Set(key, step);
                reference[key] = step;
            } else if (action == 2) {
                EXPECT_EQ(map.Erase(key), reference.erase(key) == 1);
            } else {
                // Only while it holds that value.
                const int value = int(random() % 2) ? step : (reference.count(key) ? reference[key] : -1);
                // The current step was never stored, so it must be refused, as must -1 for an
                // absent key; only the value now held may erase.
                const bool held = reference.count(key) && reference[key] == value;
                EXPECT_EQ(map.EraseIf(key, value), held);
                if (held) reference.erase(key);
            }
            ASSERT_EQ(map.Size(), reference.size());
        }
        for (const auto& [key, value] : reference) {
            const int* found = map.Find(key);
            ASSERT_NE(found, nullptr) << key;
            EXPECT_EQ(*found, value);
        }
        size_t visited = 0;
        map.ForEach([&](int key, int value) {
            ++visited;
            EXPECT_EQ(reference.at(key), value);
        });
        EXPECT_EQ(visited, reference.size());
        // Keys stay below three quarters of the spread, so this one was never inserted.
        EXPECT_EQ(map.Find(keySpread * 2), nullptr);
    }
}

TEST(LayerIdMapTest, AnEmptyMapFindsAndErasesNothing) {
    LayerIdMap<int> map;
    EXPECT_EQ(map.Find(0), nullptr);
    EXPECT_FALSE(map.Erase(0));
    // Reserving must not count as adding entries.
    map.Reserve(100);
    EXPECT_EQ(map.Find(7), nullptr);
    EXPECT_EQ(map.Size(), 0u);
}

} // namespace
