// The layer and element model: layer order and ids, element order around
// active and deactivated instances, element lookups, tilemap resizing and
// how a layer follows, merges with or gives up an instance whose depth
// changed.

#include "layers/LayerScripts.h"
#include "layers/LayerStore.h"

#include "assets/header/GameHeader.h"
#include "core/services/Instance.h"
#include "world/instance/InstanceModel.h"
#include "world/room/Room.h"
#include "world/room/RoomRegistry.h"
#include "world/room/RoomRun.h"
#include "world/support/WorldFixture.h"
#include "LayerFixture.h"

#include <string>
#include <vector>

namespace {

class LayerModelTest : public LayerWorldFixture {
protected:
    void TearDown() override {
        Room_SetCurrent(nullptr);
        m_room.reset();
        LayerWorldFixture::TearDown();
    }
    RoomModel* room() { return m_room.get(); }
    static std::unique_ptr<CLayerElement> Sprite(const char* name = "") {
        auto e = std::make_unique<CLayerElement>();
        e->type = kElementSprite;
        e->name = name;
        return e;
    }
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (const auto& layer : Layer_List(room()))
            names.push_back(layer->name);
        return names;
    }
    // What each element of the layer is: the instance's id or the element's name.
    static std::vector<std::string> Order(const CLayer* layer) {
        std::vector<std::string> out;
        for (const auto& e : layer->elements)
            out.push_back(e->type == kElementInstance ? std::to_string(e->instanceId) : e->name);
        return out;
    }
    std::unique_ptr<RoomModel> m_room = std::make_unique<RoomModel>();
};

TEST_F(LayerModelTest, LayersOfEqualDepthKeepTheirCreationOrder) {
    Layer_Create(room(), 10, "A");
    Layer_Create(room(), 10, "B");
    Layer_Create(room(), 5, "C");
    Layer_Create(room(), 10, "D");
    EXPECT_EQ(Names(), (std::vector<std::string>{"C", "A", "B", "D"}));
}

TEST_F(LayerModelTest, RunTimeLayerIdsFollowTheLargestDataFileId) {
    // Ids are unique for the whole run: work above whatever earlier tests made.
    const int base = Layer_NextId() + 1000;
    Layer_NoteDataLayerId(base + 250);
    EXPECT_EQ(Layer_Create(room(), 0, "first")->id, base + 251);
    EXPECT_EQ(Layer_Create(room(), 0, "second")->id, base + 252);
    // A room read later with a larger id raises the next one past it.
    Layer_NoteDataLayerId(base + 400);
    EXPECT_EQ(Layer_Create(room(), 0, "third")->id, base + 401);
    // A smaller data-file id does not lower it.
    Layer_NoteDataLayerId(base + 10);
    EXPECT_EQ(Layer_Create(room(), 0, "fourth")->id, base + 402);
}

TEST_F(LayerModelTest, ElementsArePlacedAroundActiveAndDeactivatedInstances) {
    CLayer* layer = Layer_Create(room(), 0, "L");
    CInstance* a = Make(0);
    CInstance* b = Make(0);
    CInstance* c = Make(0);
    Layer_AddInstanceToLayer(room(), layer, b);
    Layer_AddInstanceToLayer(room(), layer, a); // instance elements go first
    c->instanceFlags |= kInstanceFlagDeactivated | kInstanceFlagInactiveList;
    Layer_AddInstanceToLayer(room(), layer, c); // in the inactive list: at the tail
    const std::string A = std::to_string(a->id), B = std::to_string(b->id), C = std::to_string(c->id);
    ASSERT_EQ(Order(layer), (std::vector<std::string>{A, B, C}));

    Layer_AddElement(room(), layer, Sprite("S"), true);
    EXPECT_EQ(Order(layer), (std::vector<std::string>{A, B, "S", C}));
    CInstance* d = Make(0);
    Layer_AddInstanceToLayer(room(), layer, d);
    CInstance* e = Make(0);
    e->instanceFlags |= kInstanceFlagDeactivated | kInstanceFlagInactiveList;
    Layer_AddInstanceToLayer(room(), layer, e);
    const std::string D = std::to_string(d->id), E = std::to_string(e->id);
    EXPECT_EQ(Order(layer), (std::vector<std::string>{D, A, B, "S", C, E}));
    // Sinking keeps every active element ahead of the deactivated ones.
    b->instanceFlags |= kInstanceFlagDeactivated;
    Layer_SinkDeactivatedInstances(layer);
    EXPECT_EQ(Order(layer), (std::vector<std::string>{D, A, "S", E, C, B}));
}

TEST_F(LayerModelTest, AddingAtADepthWithoutALayerFailsUnlessADynamicLayerMayBeMade) {
    EXPECT_EQ(Layer_AddElementAtDepth(room(), 70, Sprite(), false, false), -1);
    EXPECT_EQ(Layer_Count(room()), 0);
    const int id = Layer_AddElementAtDepth(room(), 70, Sprite(), false, true);
    ASSERT_GE(id, 0);
    CLayer* owner = nullptr;
    ASSERT_NE(Layer_FindElement(room(), id, &owner), nullptr);
    EXPECT_TRUE(owner->dynamic);
    EXPECT_EQ(owner->depth, 70);
    // A named layer at the depth takes the element when any layer will do.
    CLayer* named = Layer_Create(room(), 80, "Named");
    Layer_AddElementAtDepth(room(), 80, Sprite("on named"), false, false);
    EXPECT_EQ(Order(named), (std::vector<std::string>{"on named"}));
}

TEST_F(LayerModelTest, ElementLookupsAnswerUntilTheElementIsDeleted) {
    CLayer* layer = Layer_Create(room(), 0, "L");
    const int first = Layer_AddElement(room(), layer, Sprite("first"), true);
    const int second = Layer_AddElement(room(), layer, Sprite("Second"), true);
    EXPECT_EQ(second, first + 1);
    CLayer* owner = nullptr;
    CLayerElement* found = Layer_FindElement(room(), second, &owner);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(owner, layer);
    EXPECT_EQ(Layer_FindElement(room(), second, nullptr), found); // the cached answer
    EXPECT_EQ(Layer_FindElementByName(layer, "SECOND"), found);
    EXPECT_EQ(Layer_FindElementInLayer(layer, first)->name, "first");
    Layer_RemoveElement(room(), second, false, false);
    EXPECT_EQ(Layer_FindElement(room(), second, nullptr), nullptr);
    EXPECT_EQ(Layer_FindElementInLayer(layer, second), nullptr);
    EXPECT_EQ(Layer_FindElement(room(), first, nullptr)->name, "first");
    Layer_RemoveElement(room(), 987654321, true, false); // unknown: nothing
}

// Deletes come in runs: a layer of thousands of elements emptied oldest
// first, newest first, from the middle outwards or its instances oldest
// first past a run of sprites compares a few list entries a delete (one
// whole search at most to start a run), not the list up to the element;
// what is left keeps its order.
TEST_F(LayerModelTest, RunsOfDeletesFindEachElementWithoutWalkingTheList) {
    constexpr int kCount = 3000;
    struct Case {
        const char* name;
        int instances; // made after the sprites; the instances are deleted
        int (*made)(int i); // the i-th delete takes the element made that many-th
    };
    const Case cases[] = {
        {"oldest first", 0, [](int i) { return i; }},
        {"newest first", 0, [](int i) { return kCount - 1 - i; }},
        {"middle outwards", 0, [](int i) { return i < kCount / 2 ? kCount / 2 + i : kCount - 1 - i; }},
        {"instances oldest first past sprites", kCount, [](int i) { return i; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_room = std::make_unique<RoomModel>();
        CLayer* layer = Layer_Create(room(), 0, "L");
        std::vector<int> ids;
        std::vector<CInstance*> made;
        for (int k = 0; k < kCount; ++k)
            ids.push_back(Layer_AddElement(room(), layer, Sprite(("s" + std::to_string(k)).c_str()), false));
        for (int k = 0; k < c.instances; ++k) {
            made.push_back(Make(0));
            Layer_AddInstanceToLayer(room(), layer, made.back());
        }
        // Two thirds of them go; the steps of the deletes are counted.
        const int deletes = 2 * kCount / 3;
        const uint64_t before = Layer_ElementSearchSteps();
        std::vector<bool> gone(kCount, false);
        for (int i = 0; i < deletes; ++i) {
            const int k = c.made(i);
            if (c.instances)
                Layer_RemoveInstanceFromLayer(room(), layer, made[size_t(k)]);
            else
                Layer_RemoveElement(room(), ids[size_t(k)], false, false);
            gone[size_t(k)] = true;
        }
        const uint64_t steps = Layer_ElementSearchSteps() - before;
        EXPECT_LE(steps, uint64_t(4 * deletes + c.instances + kCount)) << steps;
        // Newest first, as they were linked.
        std::vector<std::string> left;
        for (int k = kCount - 1; k >= 0; --k)
            if (c.instances) {
                if (!gone[size_t(k)]) left.push_back(std::to_string(made[size_t(k)]->id));
            } else if (!gone[size_t(k)]) {
                left.push_back("s" + std::to_string(k));
            }
        if (c.instances)
            for (int k = kCount - 1; k >= 0; --k)
                left.push_back("s" + std::to_string(k));
        EXPECT_EQ(Order(layer), left);
    }
}

TEST_F(LayerModelTest, EmptiedDynamicLayerGoesOnlyWhenAsked) {
    const int id = Layer_AddElementAtDepth(room(), 5, Sprite(), false, true);
    const int other = Layer_AddElementAtDepth(room(), 5, Sprite(), false, true);
    Layer_RemoveElement(room(), id, false, false);
    EXPECT_EQ(Layer_Count(room()), 1);
    Layer_RemoveElement(room(), other, true, false);
    EXPECT_EQ(Layer_Count(room()), 0);
}

TEST_F(LayerModelTest, ResizingATilemapKeepsTheOverlapAndNeverGoesBelowOneCell) {
    CLayerElement map;
    map.type = kElementTilemap;
    map.width = 3;
    map.height = 2;
    map.cells = {1, 2, 3, 4, 5, 6};
    ASSERT_TRUE(Layer_ResizeTilemap(&map, 0, 5));
    EXPECT_EQ(map.width, 1);
    EXPECT_EQ(map.height, 5);
    EXPECT_EQ(map.cells, (std::vector<uint32_t>{1, 4, 0, 0, 0}));
    ASSERT_TRUE(Layer_ResizeTilemap(&map, 2, 2));
    EXPECT_EQ(map.cells, (std::vector<uint32_t>{1, 0, 4, 0}));
    // Over the cap: refused, the map unchanged.
    EXPECT_FALSE(Layer_ResizeTilemap(&map, 65536, 65536));
    EXPECT_FALSE(Layer_ResizeTilemap(&map, 0x7FFFFFFF, 0x7FFFFFFF));
    EXPECT_EQ(map.width, 2);
    EXPECT_EQ(map.cells.size(), 4u);
}

TEST_F(LayerModelTest, ALayerMovedToAnotherDepthGoesBeforeOrAfterTheLayersThere) {
    CLayer* x = Layer_Create(room(), 10, "X");
    Layer_Create(room(), 20, "Y");
    CLayer* z = Layer_Create(room(), 20, "Z");
    Layer_Create(room(), 30, "W");
    Layer_SetDepth(room(), x, 20, true); // raised: after Y and Z (neither dynamic)
    EXPECT_EQ(Names(), (std::vector<std::string>{"Y", "Z", "X", "W"}));
    Layer_SetDepth(room(), z, 5, false);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Z", "Y", "X", "W"}));
    Layer_SetDepth(room(), z, 20, false);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Y", "X", "Z", "W"}));
    CLayer* w = Layer_List(room())[3].get();
    Layer_SetDepth(room(), w, 20, false); // lowered: before every layer at 20
    EXPECT_EQ(Names(), (std::vector<std::string>{"W", "Y", "X", "Z"}));
    Layer_SetDepth(room(), w, 40, false);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Y", "X", "Z", "W"}));
}

struct DepthMoveCase {
    const char* name;
    float to;
    bool otherAtTarget; // a dynamic layer already holds another instance there
    bool sameLayerFollows;
};

class LayerDepthMove : public LayerModelTest, public ::testing::WithParamInterface<DepthMoveCase> {};

TEST_P(LayerDepthMove, AnInstanceAloneOnItsLayerTakesTheLayerAlongOrLeavesIt) {
    const DepthMoveCase& c = GetParam();
    Room_SetCurrent(room());
    CInstance* mover = Room_CreateInstance(room(), 0, 0, 100, 0);
    const int from = mover->layer;
    CInstance* there = c.otherAtTarget ? Room_CreateInstance(room(), 0, 0, int(c.to), 0) : nullptr;
    Layer_Create(room(), 105, "Between");
    mover->depth = c.to;
    Run_PendingDepthList().AddUnique(mover);
    UpdateActiveLists();
    CLayer* now = Layer_GetById(room(), mover->layer);
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now->depth, int(c.to));
    EXPECT_TRUE(now->dynamic);
    EXPECT_EQ(mover->layer == from, c.sameLayerFollows);
    // The layer at 100 either moved or went: none is left there.
    EXPECT_EQ(Layer_FindAtDepth(room(), 100, false), nullptr);
    if (there) {
        EXPECT_EQ(there->layer, mover->layer);
    }
    // Layers by depth: the one at the target after "Between" at 105.
    EXPECT_EQ(Layer_List(room()).back().get(), now);
    EXPECT_EQ(Layer_Count(room()), 2);
    Room_Clear(room());
}

INSTANTIATE_TEST_SUITE_P(Moves, LayerDepthMove,
                         ::testing::Values(DepthMoveCase{"Near", 110.0f, false, true},
                                           DepthMoveCase{"NearOntoAnother", 110.0f, true, false},
                                           DepthMoveCase{"Far", 130.0f, false, false},
                                           DepthMoveCase{"FarOntoAnother", 130.0f, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LayerModelTest, AnInstanceSharingItsDynamicLayerMovesToANewOne) {
    Room_SetCurrent(room());
    CInstance* a = Room_CreateInstance(room(), 0, 0, 100, 0);
    CInstance* b = Room_CreateInstance(room(), 0, 0, 100, 0);
    const int shared = a->layer;
    ASSERT_EQ(b->layer, shared);
    a->depth = 110.0f;
    Run_PendingDepthList().AddUnique(a);
    UpdateActiveLists();
    EXPECT_NE(a->layer, shared);
    EXPECT_EQ(b->layer, shared);
    EXPECT_EQ(Layer_GetById(room(), shared)->depth, 100);
    EXPECT_EQ(Layer_GetById(room(), a->layer)->depth, 110);
    Room_Clear(room());
}

TEST_F(LayerModelTest, DrawDepthIsClampedAndZeroWithoutLayersOrDepthDrawing) {
    Layer_SetDrawDepth(20000.0f);
    EXPECT_EQ(Layer_DrawDepth(), 16000.0f);
    Layer_SetDrawDepth(-20000.0f);
    EXPECT_EQ(Layer_DrawDepth(), -16000.0f);
    Game_Header().newMode = false;
    Layer_SetDrawDepth(300.0f);
    EXPECT_EQ(Layer_DrawDepth(), 0.0f);
    Layer_SetDepthDrawing(true);
    Layer_SetDrawDepth(300.0f);
    EXPECT_EQ(Layer_DrawDepth(), 300.0f);
    Layer_SetDepthDrawing(false);
}

} // namespace

namespace {

TEST_F(LayerModelTest, RoomStartBindsRecordedInstancesAndBuildsEveryElement) {
    CLayer* layer = Layer_Create(room(), 10, "L");
    CInstance* a = Make(0);
    Instance_Table().Insert(a->id, a);
    // Recorded for the room before it runs: the id only.
    auto recorded = std::make_unique<CLayerElement>();
    recorded->type = kElementInstance;
    recorded->instanceId = a->id;
    const int recordedId = Layer_AddElement(room(), layer, std::move(recorded), false);
    auto missing = std::make_unique<CLayerElement>();
    missing->type = kElementInstance;
    missing->instanceId = 123456; // no such instance: stays unbuilt
    const int missingId = Layer_AddElement(room(), layer, std::move(missing), false);
    const int spriteId = Layer_AddElement(room(), layer, Sprite("S"), false);
    Layer_BuildRoomRuntime(room());
    CLayerElement* bound = Layer_FindElement(room(), recordedId, nullptr);
    EXPECT_TRUE(bound->built);
    EXPECT_EQ(bound->instance, a);
    EXPECT_TRUE(a->instanceFlags & kInstanceFlagOnLayer);
    EXPECT_EQ(a->layer, layer->id);
    EXPECT_FALSE(Layer_FindElement(room(), missingId, nullptr)->built);
    EXPECT_TRUE(Layer_FindElement(room(), spriteId, nullptr)->built);
    // Room end unbinds; the elements stay for the next start.
    Layer_TeardownRoom(room());
    EXPECT_FALSE(a->instanceFlags & kInstanceFlagOnLayer);
    EXPECT_EQ(a->layer, -1);
    EXPECT_EQ(Layer_FindElement(room(), recordedId, nullptr)->instance, nullptr);
    Instance_Table().Delete(a->id);
}

} // namespace
