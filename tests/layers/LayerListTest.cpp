// The room's layer list under random creations, depth moves (with merges)
// and destructions: it stays sorted, the depth kept beside each layer in the
// list follows the layer's own, and a search by depth finds what a walk of
// the list finds. Element list blocks given back are taken again by the
// next list instead of fresh memory.

#include "layers/LayerListAllocator.h"
#include "layers/LayerStore.h"
#include "support/ReusePolicy.h"

#include "world/room/Room.h"
#include "LayerFixture.h"

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace {

class LayerListTest : public LayerWorldFixture {
protected:
    void TearDown() override {
        m_room.reset();
        LayerWorldFixture::TearDown();
    }
    RoomModel* room() { return m_room.get(); }
    // The first layer at depth by walking the whole list.
    CLayer* WalkFind(int depth, bool dynamicOnly) {
        for (const LayerRef& ref : Layer_List(room()))
            if (ref.layer->depth == depth && (!dynamicOnly || ref.layer->dynamic)) return ref.layer;
        return nullptr;
    }
    void ExpectListSound(int step) {
        const auto& layers = Layer_List(room());
        for (size_t i = 0; i < layers.size(); ++i) {
            ASSERT_EQ(layers[i].depth, layers[i].layer->depth) << "step " << step << " at " << i;
            if (i > 0) {
                ASSERT_LE(layers[i - 1].depth, layers[i].depth) << "step " << step << " at " << i;
            }
        }
        for (int depth = 0; depth <= 12; ++depth)
            for (bool dynamicOnly : {false, true})
                ASSERT_EQ(Layer_FindAtDepth(room(), depth, dynamicOnly), WalkFind(depth, dynamicOnly))
                    << "step " << step << " depth " << depth;
    }
    std::unique_ptr<RoomModel> m_room = std::make_unique<RoomModel>();
};

TEST_F(LayerListTest, SearchesByDepthAgreeWithAWalkThroughRandomMoves) {
    std::mt19937 random(77);
    for (int step = 0; step < 600; ++step) {
        const auto& layers = Layer_List(room());
        const int action = int(random() % 5);
        const int depth = int(random() % 13);
        if (layers.size() < 3 || action == 0) {
            if (random() % 2)
                Layer_CreateDynamic(room(), depth);
            else
                Layer_Create(room(), depth, "named");
        } else if (action == 4) {
            Layer_Destroy(room(), layers[random() % layers.size()].layer->id);
        } else {
            // Up, down and onto other layers' depths, merging when both are
            // dynamic and asked to.
            CLayer* layer = layers[random() % layers.size()].layer;
            Layer_SetDepth(room(), layer, depth, action == 3);
        }
        ExpectListSound(step);
        if (HasFatalFailure()) return;
    }
}

TEST_F(LayerListTest, FindOrCreateDynamicTakesTheWalksLayerElseMakesOneAfterTheDepth) {
    std::mt19937 random(91);
    for (int step = 0; step < 600; ++step) {
        const auto& layers = Layer_List(room());
        const int depth = int(random() % 13);
        switch (random() % 4) {
        case 0:
            Layer_Create(room(), depth, "named");
            break;
        case 1:
            if (!layers.empty()) Layer_Destroy(room(), layers[random() % layers.size()].layer->id);
            break;
        default: {
            CLayer* expected = WalkFind(depth, true);
            const size_t before = layers.size();
            CLayer* got = Layer_FindOrCreateDynamic(room(), depth);
            ASSERT_NE(got, nullptr) << "step " << step;
            // Asked again: a room without layers lists none until its store is made.
            const auto& after = Layer_List(room());
            if (expected) {
                ASSERT_EQ(got, expected) << "step " << step << " depth " << depth;
                ASSERT_EQ(after.size(), before) << "step " << step;
                break;
            }
            ASSERT_EQ(after.size(), before + 1) << "step " << step;
            ASSERT_TRUE(got->dynamic) << "step " << step;
            ASSERT_EQ(got->depth, depth) << "step " << step;
            ASSERT_EQ(Layer_GetById(room(), got->id), got) << "step " << step;
            // Behind every layer of its depth, before every deeper one.
            for (size_t i = 0, at = after.size(); i < after.size(); ++i) {
                if (after[i].layer == got) at = i;
                if (i < at) {
                    ASSERT_LE(after[i].depth, depth) << "step " << step << " at " << i;
                } else if (i > at) {
                    ASSERT_GT(after[i].depth, depth) << "step " << step << " at " << i;
                }
            }
        }
        }
        ExpectListSound(step);
        if (HasFatalFailure()) return;
    }
    EXPECT_EQ(Layer_FindOrCreateDynamic(nullptr, 0), nullptr);
}

// Layers made in the orders rooms make them: each lies after every layer of
// a depth not deeper and before every deeper one, and asking for a dynamic
// layer at a depth already made takes the first there.
TEST_F(LayerListTest, LayersMadeInAnyOrderLieByDepthThenByMaking) {
    struct Case {
        const char* name;
        std::vector<int> depths;
    };
    std::vector<Case> cases = {
        {"deeper each time", {}},  {"shallower each time", {}},       {"both ends in turn", {}},
        {"runs of one depth", {}}, {"each between the last two", {}},
    };
    for (int i = 0; i < 60; ++i) {
        cases[0].depths.push_back(i * 3);
        cases[1].depths.push_back(1000 - i * 3);
        cases[2].depths.push_back(i % 2 ? 2000 - i : i);
        cases[3].depths.push_back(i / 7 * 10);
        cases[4].depths.push_back(i % 2 ? 500 + i : 500 - i);
    }
    for (const Case& c : cases) {
        m_room = std::make_unique<RoomModel>();
        std::vector<std::pair<int, CLayer*>> model; // depth, layer, in list order
        for (size_t i = 0; i < c.depths.size(); ++i) {
            const int depth = c.depths[i];
            auto first =
                std::find_if(model.begin(), model.end(), [&](const auto& m) { return m.first == depth; });
            CLayer* made =
                i % 3 == 0 ? Layer_FindOrCreateDynamic(room(), depth) : Layer_CreateDynamic(room(), depth);
            if (i % 3 == 0 && first != model.end()) {
                ASSERT_EQ(made, first->second) << c.name << " step " << i;
                continue;
            }
            auto after =
                std::find_if(model.begin(), model.end(), [&](const auto& m) { return m.first > depth; });
            model.insert(after, {depth, made});
        }
        const auto& layers = Layer_List(room());
        ASSERT_EQ(layers.size(), model.size()) << c.name;
        for (size_t i = 0; i < model.size(); ++i) {
            EXPECT_EQ(layers[i].layer, model[i].second) << c.name << " at " << i;
            EXPECT_EQ(layers[i].depth, model[i].first) << c.name << " at " << i;
        }
    }
}

TEST_F(LayerListTest, ListBlocksGivenBackAreTakenByTheNextList) {
    ReusePolicyScope reuse;
    // Enough elements for many storage blocks.
    constexpr int kLayerList_Count = 2000;
    CLayer* first = Layer_CreateDynamic(room(), 1);
    for (int i = 0; i < kLayerList_Count; ++i)
        first->elements.push_front(nullptr);
    const size_t before = LayerList_KeptBlocks();
    first->elements.clear();
    const size_t given = LayerList_KeptBlocks() - before;
    EXPECT_GE(given, size_t(kLayerList_Count / 64 - 2));
    CLayer* second = Layer_CreateDynamic(room(), 2);
    for (int i = 0; i < kLayerList_Count; ++i)
        second->elements.push_back(nullptr);
    // The second list grew on the first one's blocks.
    EXPECT_LE(LayerList_KeptBlocks(), before + 2);
    second->elements.clear();
}

TEST(LayerListBlocks, OnlyTheListBlockSizeIsKept) {
    ReusePolicyScope reuse;
    void* block = LayerList_TakeBlock(512);
    const size_t kept = LayerList_KeptBlocks();
    LayerList_GiveBlock(block, 512);
    EXPECT_EQ(LayerList_KeptBlocks(), kept + 1);
    // The block given back last is the next one taken.
    EXPECT_EQ(LayerList_TakeBlock(512), block);
    EXPECT_EQ(LayerList_KeptBlocks(), kept);
    LayerList_GiveBlock(block, 512);
    // Other sizes go back to the heap.
    void* other = LayerList_TakeBlock(64);
    LayerList_GiveBlock(other, 64);
    EXPECT_EQ(LayerList_KeptBlocks(), kept + 1);
    LayerList_GiveBlock(nullptr, 512);
    EXPECT_EQ(LayerList_KeptBlocks(), kept + 1);
}

#if defined(__SANITIZE_ADDRESS__)
// Checked builds: a list block and an element record given back go to the
// heap, whose checker holds them off limits, and are not taken next.
TEST(LayerListBlocks, WhatIsGivenBackIsOffLimitsAndNotTakenNext) {
    ASSERT_TRUE(MemoryQuarantine_On());
    void* block = LayerList_TakeBlock(512);
    LayerList_GiveBlock(block, 512);
    EXPECT_TRUE(__asan_address_is_poisoned(block));
    std::unique_ptr<CLayerElement> element = Layer_NewElement(kElementSprite);
    CLayerElement* record = element.get();
    Layer_RecycleElement(std::move(element));
    EXPECT_TRUE(__asan_address_is_poisoned(record));
    std::vector<void*> blocks;
    std::vector<std::unique_ptr<CLayerElement>> records;
    for (int i = 0; i < 20; ++i) {
        blocks.push_back(LayerList_TakeBlock(512));
        records.push_back(Layer_NewElement(kElementSprite));
        EXPECT_NE(blocks.back(), block) << i;
        EXPECT_NE(records.back().get(), record) << i;
    }
    for (void* b : blocks)
        LayerList_GiveBlock(b, 512);
    for (auto& r : records)
        Layer_RecycleElement(std::move(r));
}
#endif

// The list against a vector doing the same insertions and erasures: long
// runs at either end (the free room moves across the list and the storage
// grows), then random places, then draining from both ends.
TEST(LayerRefListOrder, MatchesAVectorThroughRunsAtBothEndsAndRandomPlaces) {
    std::mt19937 random(5);
    LayerRefList list;
    std::vector<int> model;
    int next = 0;
    auto insert = [&](size_t at) {
        LayerRef ref;
        ref.depth = next++;
        EXPECT_EQ(list.insert(list.begin() + ptrdiff_t(at), ref)->depth, ref.depth);
        model.insert(model.begin() + ptrdiff_t(at), ref.depth);
    };
    auto erase = [&](size_t at) {
        auto after = list.erase(list.begin() + ptrdiff_t(at));
        model.erase(model.begin() + ptrdiff_t(at));
        if (at < model.size()) {
            EXPECT_EQ(after->depth, model[at]);
        } else {
            EXPECT_EQ(after, list.end());
        }
    };
    auto same = [&](const char* phase) {
        ASSERT_EQ(list.size(), model.size()) << phase;
        ASSERT_EQ(list.empty(), model.empty()) << phase;
        size_t i = 0;
        for (const LayerRef& ref : list) {
            ASSERT_EQ(ref.depth, model[i]) << phase << " at " << i;
            ASSERT_EQ(list[i].depth, model[i]) << phase << " at " << i;
            ++i;
        }
        if (!model.empty()) {
            EXPECT_EQ(list.front().depth, model.front()) << phase;
            EXPECT_EQ(list.back().depth, model.back()) << phase;
        }
    };
    for (int k = 0; k < 300; ++k)
        insert(model.size());
    same("appended");
    for (int k = 0; k < 300; ++k)
        insert(0);
    same("prepended");
    for (int k = 0; k < 2000; ++k) {
        if (model.empty() || random() % 3 != 0)
            insert(random() % (model.size() + 1));
        else
            erase(random() % model.size());
        if (k % 97 == 0) same("mixed");
    }
    same("mixed");
    while (!model.empty()) {
        erase(model.size() % 2 ? 0 : model.size() - 1);
        if (model.size() % 50 == 0) same("drained");
    }
    same("drained");
    list.clear();
    insert(0);
    same("cleared and used again");
}

// An entry taken out and put back elsewhere, with the list's free room left
// before, inside and after the span it crosses by an edit just before.
TEST(LayerRefListOrder, MoveTakesOneEntryToItsNewPlaceAndKeepsTheRest) {
    struct Case {
        const char* name;
        size_t edited; // an entry inserted and erased here first
        size_t from, to;
    };
    const Case cases[] = {
        {"one on, room before", 0, 3, 4},
        {"one back, room after", 9, 4, 3},
        {"first to last, room inside", 5, 0, 9},
        {"last to first, room inside", 5, 9, 0},
        {"across the room, deeper", 4, 2, 7},
        {"across the room, shallower", 4, 7, 2},
        {"to where it is", 6, 5, 5},
        {"into the room's place", 3, 1, 3},
    };
    for (const Case& c : cases) {
        LayerRefList list;
        std::vector<int> model;
        for (int depth = 0; depth < 10; ++depth) {
            LayerRef ref;
            ref.depth = depth;
            list.push_back(ref);
            model.push_back(depth);
        }
        LayerRef extra;
        extra.depth = 99;
        list.erase(list.insert(list.begin() + ptrdiff_t(c.edited), extra));
        list.Move(c.from, c.to);
        const int moved = model[c.from];
        model.erase(model.begin() + ptrdiff_t(c.from));
        model.insert(model.begin() + ptrdiff_t(c.to), moved);
        ASSERT_EQ(list.size(), model.size()) << c.name;
        for (size_t i = 0; i < model.size(); ++i)
            EXPECT_EQ(list[i].depth, model[i]) << c.name << " at " << i;
    }
}

} // namespace
