#include "world/collision/RTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace {

using Tree = RTree<int*, int, float, 6, 2>;
using Rect = Tree::Rect;

std::vector<int> Collect(const Tree& tree, const Rect& rect) {
    std::vector<int*> out;
    tree.Search(
        rect,
        [](int* data, void* user) {
            static_cast<std::vector<int*>*>(user)->push_back(data);
            return true;
        },
        &out);
    std::vector<int> ids;
    for (int* p : out)
        ids.push_back(*p);
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::vector<int> CollectLine(const Tree& tree, int x1, int y1, int x2, int y2) {
    std::vector<int*> out;
    tree.SearchLine(
        x1, y1, x2, y2,
        [](int* data, void* user) {
            static_cast<std::vector<int*>*>(user)->push_back(data);
            return true;
        },
        &out);
    std::vector<int> ids;
    for (int* p : out)
        ids.push_back(*p);
    std::sort(ids.begin(), ids.end());
    return ids;
}

bool Overlaps(const Rect& a, const Rect& b) {
    return a.min[0] <= b.max[0] && b.min[0] <= a.max[0] && a.min[1] <= b.max[1] && b.min[1] <= a.max[1];
}

bool Contains(const Rect& outer, const Rect& inner) {
    return outer.min[0] <= inner.min[0] && outer.min[1] <= inner.min[1] && outer.max[0] >= inner.max[0] &&
           outer.max[1] >= inner.max[1];
}

// The line's coarse test on one rectangle, written out from the rule: the
// segment, ordered left to right, clipped to the rectangle's x range with the
// slope (dy + 1) / (dx + 1), must reach into its y range.
bool LineTouches(const Rect& r, int x1, int y1, int x2, int y2) {
    float sx, sy, dx, dy;
    if (x1 < x2)
        sx = float(x1), sy = float(y1), dx = float(x2 - x1), dy = float(y2 - y1);
    else
        sx = float(x2), sy = float(y2), dx = float(x1 - x2), dy = float(y1 - y2);
    float ex = sx + dx, ey = sy + dy;
    const float minx = float(r.min[0]), maxx = float(r.max[0]), miny = float(r.min[1]),
                maxy = float(r.max[1]);
    if (!(sx < maxx + 1 && minx <= ex && std::min(sy, ey) < maxy + 1 && miny <= std::max(sy, ey)))
        return false;
    if (sx < minx) {
        sy += (ey - sy + 1) / (ex - sx + 1) * (minx - sx);
        sx = minx;
    }
    if (maxx < ex) ey += (ey - sy + 1) / (ex - sx + 1) * (maxx - ex);
    return (miny <= sy || miny <= ey) && (sy < maxy + 1 || ey < maxy + 1);
}

// Node fill, levels, covering rectangles; counts the leaf entries.
int CheckNode(const Tree::Node* node, bool isRoot, int expectedLevel, std::multiset<int>& seen) {
    EXPECT_EQ(node->level, expectedLevel);
    EXPECT_LE(node->count, 6);
    // Every node but a leaf root holds at least the minimum fill.
    if (!isRoot || node->level > 0) {
        EXPECT_GE(node->count, 2);
    }
    int entries = 0;
    for (int i = 0; i < node->count; ++i) {
        const Tree::Branch& b = node->branch[i];
        if (node->level == 0) {
            seen.insert(*b.data);
            ++entries;
        } else {
            EXPECT_GE(b.child->count, 1);
            for (int k = 0; k < b.child->count; ++k)
                EXPECT_TRUE(Contains(b.rect, b.child->branch[k].rect)) << "branch rect must cover its child";
            entries += CheckNode(b.child, false, expectedLevel - 1, seen);
        }
    }
    return entries;
}

TEST(RTree, MatchesBruteForceUnderInsertMoveRemoveAndSearch) {
    std::mt19937 rng(20261212);
    std::uniform_int_distribution<int> coord(-500, 500), size(0, 40), op(0, 99), small(-3, 3);
    Tree tree(16); // small blocks so the pool grows and recycles
    std::vector<int> ids(3000);
    for (int i = 0; i < int(ids.size()); ++i)
        ids[size_t(i)] = i;
    std::map<int, Rect> live;
    auto randomRect = [&] {
        int x = coord(rng), y = coord(rng);
        return Rect{{x, y}, {x + size(rng), y + size(rng)}};
    };
    int next = 0;
    for (int step = 0; step < 6000; ++step) {
        const int o = op(rng);
        if ((o < 45 || live.size() < 10) && next < int(ids.size())) {
            Rect r = randomRect();
            tree.InsertRect(r, &ids[size_t(next)], 0);
            live[next++] = r;
        } else if (o < 70 && !live.empty()) {
            auto it =
                std::next(live.begin(), std::uniform_int_distribution<int>(0, int(live.size()) - 1)(rng));
            // A move: out under the old rectangle, in under the new one.
            Rect moved = it->second;
            int dx = small(rng), dy = small(rng);
            moved.min[0] += dx, moved.max[0] += dx, moved.min[1] += dy, moved.max[1] += dy;
            ASSERT_TRUE(tree.RemoveRect(it->second, &ids[size_t(it->first)]));
            tree.InsertRect(moved, &ids[size_t(it->first)], 0);
            it->second = moved;
        } else if (o < 85 && !live.empty()) {
            auto it =
                std::next(live.begin(), std::uniform_int_distribution<int>(0, int(live.size()) - 1)(rng));
            ASSERT_TRUE(tree.RemoveRect(it->second, &ids[size_t(it->first)]));
            EXPECT_FALSE(tree.RemoveRect(it->second, &ids[size_t(it->first)])) << "removed twice";
            live.erase(it);
        } else if (o < 95) {
            Rect q = randomRect();
            q.max[0] += size(rng) * 3;
            std::vector<int> expected;
            for (auto& [id, r] : live)
                if (Overlaps(r, q)) expected.push_back(id);
            ASSERT_EQ(Collect(tree, q), expected) << "step " << step;
        } else {
            int x1 = coord(rng), y1 = coord(rng), x2 = coord(rng), y2 = coord(rng);
            if (op(rng) < 20) x2 = x1; // vertical
            std::vector<int> expected;
            for (auto& [id, r] : live)
                if (LineTouches(r, x1, y1, x2, y2)) expected.push_back(id);
            ASSERT_EQ(CollectLine(tree, x1, y1, x2, y2), expected) << "step " << step;
        }
        if (step % 500 == 0 || step == 5999) {
            std::multiset<int> seen;
            int entries = CheckNode(tree.Root(), true, tree.RootLevel(), seen);
            ASSERT_EQ(entries, int(live.size()));
            std::multiset<int> expected;
            for (auto& [id, r] : live)
                expected.insert(id);
            ASSERT_EQ(seen, expected);
        }
    }
    EXPECT_GE(tree.RootLevel(), 2);
}

TEST(RTree, RemovalFindsAnEntryThatIsNotWhereItsRectangleSays) {
    Tree tree(1024);
    int v[50];
    for (int i = 0; i < 50; ++i) {
        v[i] = i;
        tree.InsertRect(Rect{{i * 10, 0}, {i * 10 + 5, 5}}, &v[i], 0);
    }
    ASSERT_GE(tree.RootLevel(), 1);
    // Under a rectangle far from the entry (over other entries): not found.
    EXPECT_FALSE(tree.RemoveRect(Rect{{480, 0}, {490, 5}}, &v[0]));
    // Under the root's cover: found whatever its own rectangle.
    EXPECT_TRUE(tree.RemoveRect(tree.NodeCover(tree.Root()), &v[0]));
    EXPECT_EQ(tree.Search(Rect{{-1000, -1000}, {1000, 1000}}, nullptr, nullptr), 49);
    EXPECT_EQ(tree.Search(Rect{{0, 0}, {5, 5}}, nullptr, nullptr), 0);
}

TEST(RTree, SearchStopsWhenTheCallbackSaysSoAndCountsHits) {
    Tree tree(1024);
    int v[20];
    for (int i = 0; i < 20; ++i) {
        v[i] = i;
        tree.InsertRect(Rect{{i * 10, 0}, {i * 10 + 5, 5}}, &v[i], 0);
    }
    EXPECT_EQ(tree.Search(Rect{{0, 0}, {1000, 5}}, nullptr, nullptr), 20);
    // Edges are inclusive: x = 5 touches entry 0, x = 6..9 touches nothing.
    EXPECT_EQ(tree.Search(Rect{{5, 5}, {9, 9}}, nullptr, nullptr), 1);
    EXPECT_EQ(tree.Search(Rect{{6, 0}, {9, 9}}, nullptr, nullptr), 0);
    int calls = 0;
    tree.Search(
        Rect{{0, 0}, {1000, 5}}, [](int*, void* user) { return ++*static_cast<int*>(user) < 3; }, &calls);
    EXPECT_EQ(calls, 3);
}

TEST(RTree, SplitKeepsTwoBranchesPerNodeAndRootCollapsesOnRemoval) {
    Tree tree(1024);
    int v[7];
    for (int i = 0; i < 7; ++i) {
        v[i] = i;
        tree.InsertRect(Rect{{i * 10, 0}, {i * 10 + 1, 1}}, &v[i], 0);
    }
    ASSERT_EQ(tree.RootLevel(), 1);
    ASSERT_EQ(tree.Root()->count, 2);
    for (int k = 0; k < 2; ++k) {
        EXPECT_GE(tree.Root()->branch[k].child->count, 2);
        EXPECT_LE(tree.Root()->branch[k].child->count, 5);
    }
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(tree.RemoveRect(Rect{{i * 10, 0}, {i * 10 + 1, 1}}, &v[i]));
    EXPECT_EQ(tree.RootLevel(), 0);
    EXPECT_EQ(Collect(tree, Rect{{-10, -10}, {100, 10}}), (std::vector<int>{5, 6}));
}

// Emptied, a tree of several blocks keeps one, finds nothing, and filled
// again answers as a new tree given the same entries does.
TEST(RTree, AnEmptiedTreeKeepsOneBlockAndFillsAgainAsANewOne) {
    Tree tree(8);
    std::vector<int> v(500);
    std::mt19937 rng(7);
    std::vector<Rect> rects;
    for (int i = 0; i < 500; ++i) {
        v[size_t(i)] = i;
        const int x = int(rng() % 900), y = int(rng() % 900);
        rects.push_back(Rect{{x, y}, {x + int(rng() % 40), y + int(rng() % 40)}});
        tree.InsertRect(rects.back(), &v[size_t(i)], 0);
    }
    ASSERT_GT(tree.BlockCount(), 2);
    tree.Clear();
    EXPECT_EQ(tree.BlockCount(), 1);
    EXPECT_EQ(tree.RootLevel(), 0);
    EXPECT_EQ(tree.Search(Rect{{-1000, -1000}, {2000, 2000}}, nullptr, nullptr), 0);

    Tree fresh(8);
    for (int i = 0; i < 300; ++i) {
        tree.InsertRect(rects[size_t(i)], &v[size_t(i)], 0);
        fresh.InsertRect(rects[size_t(i)], &v[size_t(i)], 0);
    }
    for (int i = 0; i < 300; i += 3) {
        ASSERT_TRUE(tree.RemoveRect(rects[size_t(i)], &v[size_t(i)]));
        ASSERT_TRUE(fresh.RemoveRect(rects[size_t(i)], &v[size_t(i)]));
    }
    EXPECT_EQ(tree.RootLevel(), fresh.RootLevel());
    for (int y = 0; y < 1000; y += 125)
        for (int x = 0; x < 1000; x += 125) {
            const Rect probe{{x, y}, {x + 150, y + 150}};
            EXPECT_EQ(Collect(tree, probe), Collect(fresh, probe)) << x << "," << y;
        }
}

#if defined(__SANITIZE_ADDRESS__)
// Checked builds: a node the tree gives back is off limits, so a search
// whose callback changes the tree under it is reported at the node it reads
// instead of running on through a node taken up again.
TEST(RTreeDeathTest, ASearchReadingANodeItsCallbackGaveBackIsReported) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            Tree tree;
            static int ids[64];
            for (int i = 0; i < 64; ++i) {
                ids[i] = i;
                tree.InsertRect(Rect{{i * 4, 0}, {i * 4 + 2, 2}}, &ids[i], 0);
            }
            // The first entry found takes every other one out: the nodes the
            // search stands in empty and are given back.
            tree.Search(
                Rect{{0, 0}, {1000, 10}},
                [](int* data, void* user) {
                    for (int& other : ids)
                        if (&other != data)
                            static_cast<Tree*>(user)->RemoveRect(Rect{{other * 4, 0}, {other * 4 + 2, 2}}, &other);
                    return true;
                },
                &tree);
        },
        "use-after-poison");
}
#endif

// The order a search meets the entries in (queries answer their first
// match, the collision pass makes its pairs in it) follows from the tree's
// layout, and so from its tie rules. Each case inserts its rectangles in
// order (entry i holds i) and lists the entries as a search over all meets
// them: the root's first child, then its second.
TEST(RTree, TieRulesFixTheOrderASearchMeetsEntriesIn) {
    struct Case {
        const char* rule;
        std::vector<Rect> rects;
        std::vector<int> order;
    };
    const Case cases[] = {
        // Pairs (2, 4), (4, 5) and (4, 6) waste 300 each, the most: the
        // first pair seeds the split, 2 and 4 in different halves.
        {"seeds: the first of equal pairs",
         {{{0, 5}, {10, 5}},
          {{15, 15}, {15, 15}},
          {{5, 0}, {10, 0}},
          {{5, 20}, {5, 20}},
          {{0, 30}, {10, 30}},
          {{15, 10}, {15, 10}},
          {{0, 0}, {0, 0}}},
         {0, 1, 2, 5, 6, 3, 4}},
        // Seeds 1 and 4, then 3 joins 1. Next, 2 (for 4's half) and 5 (for
        // 1's) grow the halves' difference by 125 each: 2 is taken, its half
        // holding fewer; 6, 0 and 5 follow.
        {"partition: a tie goes to the smaller half",
         {{{15, 10}, {15, 10}},
          {{0, 5}, {0, 5}},
          {{10, 25}, {10, 30}},
          {{5, 0}, {5, 0}},
          {{25, 20}, {25, 25}},
          {{0, 30}, {0, 30}},
          {{10, 20}, {10, 20}}},
         {0, 1, 3, 2, 4, 5, 6}},
        // The first seven split into (15, 5)-(20, 20), area 75, holding 0, 1,
        // 3, 5 and (5, 20)-(10, 30), area 50, holding 2, 4, 6. Entry 7 at
        // (10, 5) enlarges either by 75: it joins the smaller.
        {"branch: equal growth goes to the smaller area",
         {{{15, 5}, {15, 10}},
          {{20, 5}, {20, 5}},
          {{5, 25}, {10, 30}},
          {{20, 15}, {20, 15}},
          {{5, 25}, {5, 25}},
          {{15, 15}, {20, 20}},
          {{5, 20}, {5, 20}},
          {{10, 5}, {10, 5}}},
         {0, 1, 3, 5, 2, 4, 6, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        Tree tree(1024);
        std::vector<int> v(c.rects.size());
        for (size_t i = 0; i < c.rects.size(); ++i) {
            v[i] = int(i);
            tree.InsertRect(c.rects[i], &v[i], 0);
        }
        ASSERT_EQ(tree.RootLevel(), 1);
        std::vector<int> met;
        tree.Search(
            Rect{{-100, -100}, {100, 100}},
            [](int* data, void* user) {
                static_cast<std::vector<int>*>(user)->push_back(*data);
                return true;
            },
            &met);
        EXPECT_EQ(met, c.order);
    }
}

} // namespace
