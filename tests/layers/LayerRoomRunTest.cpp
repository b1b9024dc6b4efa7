// Layers across room changes: a persistent room left and re-entered keeps
// its instances on their layers; a room that is not kept has its layers
// torn down before its instances are cleaned up.

#include "layers/LayerScripts.h"
#include "layers/LayerStore.h"
#include "layers/LayersInstall.h"

#include "ChunkHelpers.h"
#include "DataFileBuilder.h"
#include "assets/header/GameHeader.h"
#include "core/base/DataFileView.h"
#include "core/code/CCode.h"
#include "core/error/RuntimeError.h"
#include "core/services/EventContext.h"
#include "core/services/ShellServices.h"
#include "world/GlobalObjectScope.h"
#include "world/instance/InstanceActivation.h"
#include "world/instance/InstanceModel.h"
#include "world/room/Room.h"
#include "world/room/RoomRegistry.h"
#include "world/room/RoomRun.h"
#include "world/run/RunState.h"
#include "world/support/WorldFixture.h"

#include <cstring>
#include <functional>
#include <vector>

namespace {

// Receives each instance whose clean-up event runs the entry below. While it is empty, clean-ups
// go unrecorded.
std::function<void(CInstance*)> s_roomRunCleanUp;

// Written to the compiled function signature so that an event can run it. The kind is checked
// before the cast because self arrives as a plain object pointer; null or another kind is skipped.
// The result goes back untouched.
RValue* LayerRoomRun_OnCleanUp(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    if (s_roomRunCleanUp && self && self->objectKind == kObjectKindInstance)
        s_roomRunCleanUp(static_cast<CInstance*>(self));
    return result;
}
// At namespace scope, so the pointer to it that SetUp stores in the code object stays valid
// through every test.
const CompiledFunctionEntry kLayerRoomRunCleanUp = {"qvl_Object_cleanup", LayerRoomRun_OnCleanUp, nullptr};

// The ids name instances that the same room must also list in its own instances; the layer says
// only where they stand.
databuilder::RoomLayerFields LayerRoomRun_Layer(const char* name, int id, int depth,
                                                std::vector<int32_t> ids) {
    databuilder::RoomLayerFields layer;
    layer.name = name;
    layer.id = id;
    layer.type = kLayerTypeInstances;
    layer.depth = depth;
    layer.instances = std::move(ids);
    return layer;
}

databuilder::RoomInstanceFields LayerRoomRun_Instance(int id) {
    databuilder::RoomInstanceFields instance;
    instance.id = id;
    return instance;
}

// Runs whole room starts and ends on rooms built in memory. SetUp puts the global run state at a
// known start and gives object 0 a clean-up event, LoadRooms feeds a built image to the room
// loader, and the tests then compare both sides of the instance and element binding after each
// change of room.
class LayerRoomRun : public WorldFixture {
protected:
    void SetUp() override {
        WorldFixture::SetUp();
        Layers_Install();
        // The header is global, so the mode is saved here and put back by TearDown; otherwise it
        // would leak into later tests.
        m_newMode = Game_Header().newMode;
        Game_Header().newMode = true;
        Room_Init();
        // Above the ids from 100001 to 100010 that the tests write into their rooms, so instances
        // made at run time do not share them.
        Room_SetLastInstanceId(200000);
        Run_SetPendingRoom(kRoomNone);
        Error_Pending = false;
        Event_Context() = EventContext{};
        Room_PendingDestroyCount() = 0;
        s_roomRunCleanUp = nullptr;
        ObjectProperties plain;
        AddObject(0, plain);
        auto* code = new CCode(-1, false);
        code->compiledEntry = &kLayerRoomRunCleanUp;
        // Events are found by type and subtype key, so the entry is filed under the clean-up key
        // that a clean-up looks up.
        Object_FindByIndex(0)->events.Insert(Event_Key(kEventCleanUp, 0), Event_New(0, code));
    }
    void TearDown() override {
        // The game ends first, while the rooms and the layer hooks are still there for it to work
        // on.
        Run_GameEnd();
        s_roomRunCleanUp = nullptr;
        Room_FreeAll();
        Game_Header().newMode = m_newMode;
        Layer_ReleaseScriptInstance();
        Layer_SetHooks(nullptr);
        WorldFixture::TearDown();
    }
    void LoadRooms(const std::vector<databuilder::RoomFields>& list) {
        databuilder::RoomsFields rooms;
        for (const auto& room : list)
            rooms.rooms.emplace_back(room);
        databuilder::DataFileBuilder file;
        databuilder::AddRooms(file, rooms);
        m_image = file.Build();
        // The first chunk's tag lies at byte 8, its size at 12 and its content at 16, so the room
        // chunk has to be the first one in the image.
        ASSERT_EQ(std::memcmp(m_image.data() + 8, "ROOM", 4), 0);
        const uint32_t size = Data_ReadLE32(m_image.data() + 12);
        ASSERT_TRUE(Room_LoadChunk(m_image.data() + 16, size, m_image.data(), m_image.size(), 17, true));
    }
    // The element the room's layer holds for the instance id, and how many
    // instance elements name that id across the room.
    static const CLayerElement* ElementOf(RoomModel* room, int instanceId, int* count) {
        const CLayerElement* found = nullptr;
        *count = 0;
        // Walks every layer instead of stopping at a match, so a second element for the same id,
        // even on another layer, raises the count. With several the last is returned, with none
        // null and a count of 0.
        for (const auto& layer : Layer_List(room))
            for (const auto& e : layer->elements)
                if (e->type == kElementInstance && e->instanceId == instanceId) {
                    found = e.get();
                    ++*count;
                }
        return found;
    }
    // The instance is bound to exactly one element, on the layer it names.
    static void ExpectOnLayer(RoomModel* room, CInstance* instance, int layerId) {
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_NE(instance, nullptr);
        int count = 0;
        const CLayerElement* e = ElementOf(room, instance->id, &count);
        EXPECT_EQ(count, 1) << instance->id;
        ASSERT_NE(e, nullptr) << instance->id;
        EXPECT_EQ(e->instance, instance) << instance->id;
        EXPECT_TRUE(e->built) << instance->id;
        EXPECT_EQ(e->layer->id, layerId) << instance->id;
        EXPECT_EQ(instance->layer, layerId) << instance->id;
        EXPECT_TRUE(instance->instanceFlags & kInstanceFlagOnLayer) << instance->id;
        // The lookup by id must agree with the full walk above.
        EXPECT_EQ(Layer_InstanceLayerId(room, instance->id), layerId) << instance->id;
    }

    worldtest::GlobalObjectScope m_global;
    std::vector<uint8_t> m_image;
    bool m_newMode = false;
};

TEST_F(LayerRoomRun, PersistentRoomLeftAndReenteredKeepsEachInstanceOnItsLayer) {
    databuilder::RoomFields kept;
    kept.level = 2;
    kept.persistent = true;
    kept.instances = {LayerRoomRun_Instance(100001), LayerRoomRun_Instance(100002),
                      LayerRoomRun_Instance(100003)};
    kept.layers = {LayerRoomRun_Layer("Back", 11, 200, {100001}),
                   LayerRoomRun_Layer("Front", 12, 100, {100002, 100003})};
    databuilder::RoomFields other;
    other.name = "room1";
    other.level = 2;
    other.instances = {LayerRoomRun_Instance(100010)};
    other.layers = {LayerRoomRun_Layer("Main", 21, 0, {100010})};
    LoadRooms({kept, other});

    Run_RoomStart(0, true);
    RoomModel* room = Room_Current();
    ASSERT_EQ(room, Room_Running(0));
    // These pointers are used again after the room has been left, which holds only because a
    // persistent room keeps its instances.
    CInstance* back = Instance_FindById(100001);
    CInstance* front = Instance_FindById(100002);
    CInstance* asleep = Instance_FindById(100003);
    ExpectOnLayer(room, back, 11);
    ExpectOnLayer(room, front, 12);
    ExpectOnLayer(room, asleep, 12);
    // One made at run time by depth: a dynamic layer of its own.
    CInstance* byDepth = Room_CreateInstance(room, 0.0f, 0.0f, 50, 0);
    ASSERT_NE(byDepth, nullptr);
    const int dynamicId = byDepth->layer;
    bool dynamic = false;
    ASSERT_TRUE(Layer_RoomHasLayer(room, dynamicId, &dynamic));
    EXPECT_TRUE(dynamic);
    Instance_ChangeActivation(asleep, true);
    // The activation change takes effect on the lists here; the inactive list flag is checked only
    // afterwards.
    UpdateActiveLists();
    ASSERT_TRUE(asleep->instanceFlags & kInstanceFlagInactiveList);
    EXPECT_EQ(Layer_GetById(room, 12)->elements.back()->instance, asleep);

    Run_RoomEnd(false);
    ASSERT_EQ(Room_Running(0), room);
    // Away: the active instances left their layers keeping their ids; the
    // deactivated one was unbound, its element waits for it.
    EXPECT_EQ(back->layer, 11);
    EXPECT_FALSE(back->instanceFlags & kInstanceFlagOnLayer);
    EXPECT_EQ(asleep->layer, -1);
    EXPECT_FALSE(asleep->instanceFlags & kInstanceFlagOnLayer);
    int count = 0;
    // Unbinding clears the element's pointer but not its instance id, so the search by id still
    // finds it.
    const CLayerElement* waiting = ElementOf(room, 100003, &count);
    ASSERT_NE(waiting, nullptr);
    EXPECT_EQ(waiting->instance, nullptr);
    EXPECT_FALSE(waiting->built);

    Run_RoomStart(1, false);
    ExpectOnLayer(Room_Current(), Instance_FindById(100010), 21);
    Run_RoomEnd(false);
    EXPECT_EQ(Room_Running(1), nullptr);

    Run_RoomStart(0, false);
    ASSERT_EQ(Room_Current(), room);
    ExpectOnLayer(room, back, 11);
    ExpectOnLayer(room, front, 12);
    ExpectOnLayer(room, asleep, 12);
    // Still deactivated: behind the active instance on its layer.
    EXPECT_EQ(Layer_GetById(room, 12)->elements.back()->instance, asleep);
    EXPECT_EQ(Layer_GetById(room, 12)->elements.front()->instance, front);
    // The emptied dynamic layer went with the room end; the instance is on
    // one at its depth again.
    ASSERT_NE(byDepth->layer, -1);
    ASSERT_TRUE(Layer_RoomHasLayer(room, byDepth->layer, &dynamic));
    EXPECT_TRUE(dynamic);
    EXPECT_EQ(Layer_GetDepth(Layer_GetById(room, byDepth->layer)), 50);
    ExpectOnLayer(room, byDepth, byDepth->layer);
    // Counted by depth, because an old layer left beside a new one would still pass the checks
    // above.
    int atFifty = 0;
    for (const auto& layer : Layer_List(room))
        atFifty += layer->depth == 50 ? 1 : 0;
    EXPECT_EQ(atFifty, 1);
    // Back, Front and the one dynamic layer at 50.
    EXPECT_EQ(Layer_Count(room), 3);
}

// Persistent instances made by depth stand on a layer the layer system made
// for that depth: no name goes with them, and each room places them by
// their depth, together on one layer. The kept room gains no layer a visit.
TEST_F(LayerRoomRun, PersistentInstancesOnADepthLayerArePlacedByTheirDepthInEveryRoom) {
    databuilder::RoomFields kept;
    kept.level = 2;
    kept.persistent = true;
    // Neither this layer at 0 nor the other room's at 100 matches depth 55, so both rooms have to
    // make one.
    kept.layers = {LayerRoomRun_Layer("Inst", 11, 0, {})};
    databuilder::RoomFields other;
    other.name = "room1";
    other.level = 2;
    other.layers = {LayerRoomRun_Layer("Other", 21, 100, {})};
    LoadRooms({kept, other});

    Run_RoomStart(0, true);
    RoomModel* room = Room_Current();
    CInstance* first = Room_CreateInstance(room, 0.0f, 0.0f, 55, 0);
    CInstance* second = Room_CreateInstance(room, 8.0f, 0.0f, 55, 0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    first->instanceFlags |= kInstanceFlagPersistent;
    second->instanceFlags |= kInstanceFlagPersistent;
    // Two layers here: Inst and the one both instances share at 55.
    const int layersKept = Layer_Count(room);
    // The layer id is read afresh on each call, since each room places the instances on a layer of
    // its own.
    const auto expectByDepth = [&](RoomModel* at) {
        bool dynamic = false;
        ASSERT_TRUE(Layer_RoomHasLayer(at, first->layer, &dynamic));
        EXPECT_TRUE(dynamic);
        EXPECT_EQ(Layer_GetDepth(Layer_GetById(at, first->layer)), 55);
        EXPECT_EQ(second->layer, first->layer);
        ExpectOnLayer(at, first, first->layer);
        ExpectOnLayer(at, second, first->layer);
    };
    // Several round trips, so that even one layer left over per visit would push the count past
    // layersKept.
    for (int visit = 0; visit < 3; ++visit) {
        SCOPED_TRACE(visit);
        Run_RoomEnd(false);
        Run_RoomStart(1, false);
        expectByDepth(Room_Current());
        Run_RoomEnd(false);
        Run_RoomStart(0, false);
        ASSERT_EQ(Room_Current(), room);
        expectByDepth(room);
        EXPECT_EQ(Layer_Count(room), layersKept);
    }
}

TEST_F(LayerRoomRun, RoomNotKeptIsTornDownBeforeItsInstancesAreCleanedUp) {
    databuilder::RoomFields room;
    room.level = 2;
    room.instances = {LayerRoomRun_Instance(100001)};
    room.layers = {LayerRoomRun_Layer("Main", 5, 0, {100001})};
    databuilder::RoomFields next;
    next.name = "room1";
    next.level = 2;
    LoadRooms({room, next});

    Run_RoomStart(0, true);
    ExpectOnLayer(Room_Current(), Instance_FindById(100001), 5);
    // Holds copies taken during the event, since the instance does not outlast the end of a room
    // that is not kept.
    struct Seen {
        int id, layer;
        bool onLayer;
    };
    std::vector<Seen> seen;
    s_roomRunCleanUp = [&](CInstance* self) {
        seen.push_back({self->id, self->layer, (self->instanceFlags & kInstanceFlagOnLayer) != 0});
    };
    Run_RoomEnd(false);
    // Exactly one clean-up, and an ASSERT because the lines below index the first entry.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].id, 100001);
    // No layer id and no flag at clean-up time show that the layers had already let go of the
    // instance.
    EXPECT_EQ(seen[0].layer, -1);
    EXPECT_FALSE(seen[0].onLayer);
    EXPECT_EQ(Room_Running(0), nullptr);
}

} // namespace
