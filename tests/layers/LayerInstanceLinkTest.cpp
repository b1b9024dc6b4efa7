// An instance's link to its layer element (CInstance::layerElement) against
// the room's layers and the by-id lookups, after every path that binds, moves,
// frees or unbinds an element.

#include "layers/LayerStore.h"

#include "core/services/Instance.h"
#include "world/instance/InstanceActivation.h"
#include "world/instance/InstanceModel.h"
#include "world/room/Room.h"
#include "world/room/RoomRun.h"
#include "world/save/SaveLayers.h"
#include "world/support/WorldFixture.h"
#include "LayerFixture.h"

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

class LayerInstanceLink : public LayerWorldFixture {
protected:
    void SetUp() override {
        LayerWorldFixture::SetUp();
        Room_SetCurrent(m_room.get());
    }
    void TearDown() override {
        Room_Clear(m_room.get());
        Room_SetCurrent(nullptr);
        m_room.reset();
        LayerWorldFixture::TearDown();
    }
    RoomModel* room() { return m_room.get(); }

    // Every bound element of the room is the one its instance links to, and
    // no element names an instance that is gone.
    void ExpectEveryLinkHolds(const std::vector<int>& goneIds) {
        for (const LayerRef& ref : Layer_List(room()))
            for (const auto& e : ref->elements) {
                if (e->type != kElementInstance) continue;
                for (int gone : goneIds)
                    EXPECT_NE(e->instanceId, gone) << "an element still names instance " << gone;
                if (e->instance) {
                    EXPECT_EQ(e->instance->layerElement, e.get()) << "instance " << e->instanceId;
                }
            }
    }

    // The instance is bound on the layer: its link, its fields and both
    // lookups by id name the same element.
    void ExpectBoundOn(CInstance* instance, int layerId) {
        CLayerElement* link = instance->layerElement;
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(link->instance, instance);
        ASSERT_NE(link->layer, nullptr);
        EXPECT_EQ(link->layer->id, layerId);
        EXPECT_EQ(Layer_GetById(room(), layerId), link->layer);
        bool listed = false;
        for (const auto& e : link->layer->elements)
            listed = listed || e.get() == link;
        EXPECT_TRUE(listed) << "the linked element is not on its layer";
        EXPECT_EQ(Layer_FindInstanceElement(room(), instance->id), link);
        EXPECT_EQ(Layer_InstanceLayerId(room(), instance->id), layerId);
        EXPECT_EQ(Layer_FindElement(room(), link->id, nullptr), link);
        EXPECT_EQ(instance->layer, layerId);
        EXPECT_TRUE(instance->instanceFlags & kInstanceFlagOnLayer);
    }

    // Bound nowhere: no link and no element naming it; the by-id lookups find
    // the element waiting for it on waitingLayer (-1: none).
    void ExpectUnbound(CInstance* instance, int waitingLayer) {
        EXPECT_EQ(instance->layerElement, nullptr);
        for (const LayerRef& ref : Layer_List(room()))
            for (const auto& e : ref->elements)
                EXPECT_NE(e->instance, instance) << "an element still names the instance";
        EXPECT_EQ(Layer_InstanceLayerId(room(), instance->id), waitingLayer);
        const CLayerElement* waiting = Layer_FindInstanceElement(room(), instance->id);
        if (waitingLayer < 0) {
            EXPECT_EQ(waiting, nullptr);
        } else {
            ASSERT_NE(waiting, nullptr);
            EXPECT_EQ(waiting->instance, nullptr);
            EXPECT_EQ(waiting->layer->id, waitingLayer);
        }
    }

    std::unique_ptr<RoomModel> m_room = std::make_unique<RoomModel>();
};

// What a path leaves: the instance bound on a layer, or bound nowhere (with
// or without an element of the room waiting for its id).
enum class After { Bound, Unbound, Waiting, Gone };

struct World {
    RoomModel* room;
    CLayer* home;  // where the instance starts
    CLayer* other; // a second layer of the room
    CInstance* instance;
};

struct LinkCase {
    const char* name;
    // Takes the path; returns the id of the layer the instance's element is
    // then on or waits on (ignored for Unbound and Gone).
    std::function<int(World&)> path;
    After after;
};

void PrintTo(const LinkCase& c, std::ostream* out) {
    *out << c.name;
}

// An instance on the dynamic layer of its depth.
CInstance* LinkTest_OnDynamic(RoomModel* room, int depth) {
    CInstance* made = Room_CreateInstance(room, 0, 0, depth, 0);
    EXPECT_TRUE(Layer_IsDynamic(Layer_GetById(room, made->layer)));
    return made;
}

const LinkCase kLinkCases[] = {
    {"Placed", [](World& w) { return w.home->id; }, After::Bound},
    {"MovedToAnotherLayer",
     [](World& w) {
         Layer_MoveElement(w.room, w.instance->layerElement, w.other);
         return w.other->id;
     },
     After::Bound},
    {"PutOnAnotherLayerByItsLayerField",
     [](World& w) {
         Layer_RemoveInstance(w.room, w.instance);
         Layer_AddInstanceToLayer(w.room, w.other, w.instance);
         return w.other->id;
     },
     After::Bound},
    {"DynamicLayerFollowsItsOnlyInstance",
     [](World& w) {
         CInstance* alone = LinkTest_OnDynamic(w.room, 500);
         const int layer = alone->layer;
         alone->depth = 505.0f;
         Layer_InstanceDepthChanged(w.room, alone);
         w.instance = alone;
         return layer;
     },
     After::Bound},
    {"DynamicLayerMergesIntoTheOneAtTheNewDepth",
     [](World& w) {
         CInstance* alone = LinkTest_OnDynamic(w.room, 500);
         CInstance* there = LinkTest_OnDynamic(w.room, 510);
         alone->depth = 510.0f;
         Layer_InstanceDepthChanged(w.room, alone);
         w.instance = alone;
         return there->layer;
     },
     After::Bound},
    {"LeavesASharedDynamicLayer",
     [](World& w) {
         CInstance* leaving = LinkTest_OnDynamic(w.room, 500);
         LinkTest_OnDynamic(w.room, 500);
         leaving->depth = 700.0f;
         Layer_InstanceDepthChanged(w.room, leaving);
         w.instance = leaving;
         EXPECT_EQ(Layer_GetDepth(Layer_GetById(w.room, leaving->layer)), 700);
         return leaving->layer;
     },
     After::Bound},
    {"Deactivated",
     [](World& w) {
         Instance_ChangeActivation(w.instance, true);
         UpdateActiveLists();
         EXPECT_EQ(w.home->elements.back().get(), w.instance->layerElement);
         return w.home->id;
     },
     After::Bound},
    {"DeactivatedAndActivatedAgain",
     [](World& w) {
         Instance_ChangeActivation(w.instance, true);
         UpdateActiveLists();
         Instance_ChangeActivation(w.instance, false);
         UpdateActiveLists();
         return w.home->id;
     },
     After::Bound},
    {"BoundAgainByAnElementNamingIt",
     [](World& w) {
         // Building an element of its id drops the instance's other element.
         auto element = Layer_NewElement(kElementInstance);
         element->instanceId = w.instance->id;
         Layer_AddElement(w.room, w.other, std::move(element), true);
         EXPECT_EQ(w.home->elements.size(), 1u); // the neighbour's
         return w.other->id;
     },
     After::Bound},
    {"Removed",
     [](World& w) {
         Layer_RemoveInstance(w.room, w.instance);
         return -1;
     },
     After::Unbound},
    {"ElementRemovedById",
     [](World& w) {
         Layer_RemoveElement(w.room, w.instance->layerElement->id, false, false);
         return -1;
     },
     After::Unbound},
    {"InstanceIdRemovedFromItsLayer",
     [](World& w) {
         Layer_RemoveInstanceIdFromLayer(w.room, w.home, w.instance->id);
         // Its own fields stay as they were.
         EXPECT_EQ(w.instance->layer, w.home->id);
         return -1;
     },
     After::Unbound},
    {"LayersCleared",
     [](World& w) {
         Layer_ClearRoom(w.room);
         return -1;
     },
     After::Unbound},
    {"RoomLayersFreed",
     [](World& w) {
         Layer_FreeRoomLayers(w.room);
         return -1;
     },
     After::Unbound},
    {"SavedLayersInstalled",
     [](World& w) {
         SaveLayers_Hooks().install(w.room, {});
         return -1;
     },
     After::Unbound},
    {"RoomTornDown",
     [](World& w) {
         // The element keeps the instance id and waits to bind again.
         Layer_TeardownRoom(w.room);
         return w.home->id;
     },
     After::Waiting},
    // Destroyed instances are released only later: their link can be read.
    {"LayerDestroyed",
     [](World& w) {
         Layer_Destroy(w.room, w.home->id);
         EXPECT_TRUE(w.instance->instanceFlags & kInstanceFlagDestroyed);
         return -1;
     },
     After::Gone},
    {"InstanceDestroyed",
     [](World& w) {
         Instance_DestroyByTarget(w.instance, w.instance, w.instance->id, true);
         Room_RemoveDestroyedInstances(w.room);
         return -1;
     },
     After::Gone},
};

class LayerInstanceLinkPaths : public LayerInstanceLink, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(LayerInstanceLinkPaths, TheLinkAndTheLookupsByIdAgree) {
    const LinkCase& c = GetParam();
    CLayer* home = Layer_Create(room(), 100, "Home");
    CLayer* other = Layer_Create(room(), 200, "Other");
    // A neighbour on the same layer: a path must leave its link alone.
    CInstance* neighbour = Room_CreateInstanceOnLayer(room(), 0, 0, home->id, 0);
    CInstance* instance = Room_CreateInstanceOnLayer(room(), 0, 0, home->id, 0);
    ASSERT_NE(instance, nullptr);
    World w{room(), home, other, instance};
    const int id = instance->id;
    const int layer = c.path(w);
    switch (c.after) {
    case After::Bound:
        ExpectBoundOn(w.instance, layer);
        break;
    case After::Unbound:
        ExpectUnbound(w.instance, -1);
        break;
    case After::Waiting:
        ExpectUnbound(w.instance, layer);
        break;
    case After::Gone:
        EXPECT_EQ(w.instance->layerElement, nullptr);
        EXPECT_EQ(Layer_InstanceLayerId(room(), id), -1);
        EXPECT_EQ(Layer_FindInstanceElement(room(), id), nullptr);
        break;
    }
    ExpectEveryLinkHolds(c.after == After::Gone ? std::vector<int>{id} : std::vector<int>{});
    // The neighbour, when still bound, is as it was.
    if (neighbour->layerElement && c.after != After::Gone) {
        ExpectBoundOn(neighbour, neighbour->layer);
    }
    if (c.after == After::Unbound || c.after == After::Waiting) {
        // Placed again: a stale link would refuse it or bind a second element.
        CLayer* again = Layer_Create(room(), 300, "Again");
        w.instance->instanceFlags &= ~kInstanceFlagOnLayer;
        w.instance->layer = -1;
        Layer_AddInstanceToLayer(room(), again, w.instance);
        ExpectBoundOn(w.instance, c.after == After::Waiting ? layer : again->id);
        ExpectEveryLinkHolds({});
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, LayerInstanceLinkPaths, ::testing::ValuesIn(kLinkCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A link to an element of another room does not count in this one, and does
// not stop the instance being placed here.
TEST_F(LayerInstanceLink, ALinkIntoAnotherRoomIsNotThisRoomsElement) {
    CLayer* home = Layer_Create(room(), 100, "Home");
    CInstance* instance = Room_CreateInstanceOnLayer(room(), 0, 0, home->id, 0);
    ASSERT_NE(instance, nullptr);
    CLayerElement* here = instance->layerElement;
    ASSERT_NE(here, nullptr);

    RoomModel elsewhere;
    CLayer* there = Layer_Create(&elsewhere, 0, "There");
    EXPECT_EQ(Layer_InstanceLayerId(&elsewhere, instance->id), -1);
    EXPECT_EQ(Layer_FindInstanceElement(&elsewhere, instance->id), nullptr);
    // An element recorded for the instance in the other room waits there.
    auto waiting = Layer_NewElement(kElementInstance);
    waiting->instanceId = instance->id;
    Layer_AddElement(&elsewhere, there, std::move(waiting), false);
    EXPECT_EQ(Layer_InstanceLayerId(&elsewhere, instance->id), there->id);
    EXPECT_EQ(instance->layerElement, here);
    ExpectBoundOn(instance, home->id);
    Layer_FreeRoomLayers(&elsewhere);
    EXPECT_EQ(instance->layerElement, here);
}

} // namespace
