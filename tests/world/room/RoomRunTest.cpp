// Entering, leaving and re-entering rooms: the order of the creation
// stages, persistent instances and rooms, destroyed-instance removal and
// the activation lists.

#include "world/room/RoomRun.h"

#include "assets/header/GameHeader.h"
#include "core/code/CCode.h"
#include "core/code/CodeTable.h"
#include "core/code/CoreBootstrap.h"
#include "core/error/RuntimeError.h"
#include "core/services/ShellServices.h"
#include "world/GlobalObjectScope.h"
#include "world/instance/InstanceActivation.h"
#include "world/room/RoomRegistry.h"
#include "world/run/RunState.h"
#include "world/support/WorldFixture.h"

#include <functional>
#include <string>
#include <vector>

namespace {

// Shared by all handlers and, in the transition tests, by the hooks. SetUp empties it, and a test
// clears it again just before the stage it wants to check, so the expected list holds nothing from
// earlier stages.
std::vector<std::string> s_log;
// Runs inside every logged handler, after the entry is written.
std::function<void(CInstance* self, const std::string& what)> s_onEvent;

// Turns the running event's numbers into the word used in the expected lists. A new event kind
// needs a case here as well as a Handle call in SetUp, or it is logged as "?".
std::string EventName(int type, int subtype) {
    switch (type) {
    case kEventPreCreate:
        return "pre";
    case kEventCreate:
        return "create";
    case kEventCleanUp:
        return "cleanup";
    case kEventOther:
        // Any subtype other than 2, 3 or 4 falls through to "roomend". That holds only because the
        // fixture registers just 2 to 5 for this type.
        return subtype == 2 ? "gamestart" : subtype == 3 ? "gameend" : subtype == 4 ? "roomstart" : "roomend";
    default:
        return "?";
    }
}

// Writes "name id" for an instance with a positive id and the bare name otherwise, then calls the
// test's callback. The callback can therefore change the world in the middle of an event, and it
// gets null when self is not an instance, so it must check the name before using self.
void Log(KXObjectBase* self, const std::string& what) {
    // The kind is checked before the cast because room code can run on the global object, which is
    // not a CInstance.
    CInstance* instance =
        self && self->objectKind == kObjectKindInstance ? static_cast<CInstance*>(self) : nullptr;
    s_log.push_back(instance && instance->id > 0 ? what + " " + std::to_string(instance->id) : what);
    if (s_onEvent) s_onEvent(instance, what);
}

// One handler serves each registered event: it learns which one is running from the event context,
// so the log also depends on the context being set before the handler is called.
RValue* OnEvent(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    Log(self, EventName(Event_Context().eventType, Event_Context().eventNumber));
    return result;
}
RValue* OnCreationCode(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    Log(self, "code");
    return result;
}
RValue* OnPreCreateCode(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    Log(self, "precode");
    return result;
}
// Logs the context's type, number and object as the room code sees them, and adds " global" when
// self is the global object. The context is read before Log, so the callback cannot alter the
// logged values.
RValue* OnRoomCode(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    const EventContext& c = Event_Context();
    Log(self, "roomcode " + std::to_string(c.eventType) + " " + std::to_string(c.eventNumber) + " " +
                  std::to_string(c.eventObject) + (self == GC_GlobalObject() ? " global" : ""));
    return result;
}

// These entries are installed by address in CCode objects and code-table entries, so they must
// outlive every room and event that can still run them.
const CompiledFunctionEntry kEventEntry = {"qvl_Object_log", OnEvent, nullptr};
const CompiledFunctionEntry kCreationEntry = {"qvl_RoomCC_log", OnCreationCode, nullptr};
const CompiledFunctionEntry kPreCreateEntry = {"qvl_RoomPC_log", OnPreCreateCode, nullptr};
const CompiledFunctionEntry kRoomCodeEntry = {"qvl_Room_log", OnRoomCode, nullptr};

// A code-table entry that runs fn; its index.
int CodeEntry(const CompiledFunctionEntry* fn) {
    const int index = Code_AddEntry(0, false);
    Code_GetEntry(index)->compiledEntry = fn;
    return index;
}

// One instance to be stored in a test room, in the order the tests write it: position, object, id,
// then the two optional code indexes.
struct StoredInstance {
    int x, y, object, id;
    // With -1 the instance has no code of that kind, so {0, 0, 0, 100001} yields an instance that
    // logs its events but no "code" or "precode".
    int creationCode = -1, preCreateCode = -1;
};

// Gives each test an empty registry and two logged objects: 0 is plain and 1 is persistent. A test
// builds rooms with AddRoom, drives them with the Run_ calls and compares s_log with the expected
// order.
class RoomRunTest : public WorldFixture {
protected:
    void SetUp() override {
        WorldFixture::SetUp();
        // The header is global, so the value found here is kept for TearDown to put back.
        m_newMode = Game_Header().newMode;
        Game_Header().newMode = false; // tests that want new mode say so
        Room_Init();
        // Fixes the id counter so that the first id handed out is known: Room_AddInstance returns
        // 100001 next.
        Room_SetLastInstanceId(100000);
        Run_SetPendingRoom(kRoomNone);
        Error_Pending = false;
        Event_Context() = EventContext{};
        // The call returns a reference, so this resets the counter itself. Destroy raises it, and
        // a leftover count would distort the tests that expect 0 after removal.
        Room_PendingDestroyCount() = 0;
        s_log.clear();
        s_onEvent = nullptr;
        m_creation = CodeEntry(&kCreationEntry);
        m_preCreate = CodeEntry(&kPreCreateEntry);
        ObjectProperties plain;
        AddObject(0, plain);
        ObjectProperties persistent;
        persistent.persistent = true;
        AddObject(1, persistent);
        // Both objects handle every event kind the tests look for. An entry missing from the log
        // therefore means that the event was not run, not that nobody was listening.
        for (int object : {0, 1})
            for (auto [type, subtype] : {std::pair{kEventPreCreate, 0},
                                         {kEventCreate, 0},
                                         {kEventOther, 2},
                                         {kEventOther, 3},
                                         {kEventOther, 4},
                                         {kEventOther, 5},
                                         {kEventCleanUp, 0}})
                Handle(object, type, subtype);
    }
    void TearDown() override {
        // Leaves any room still running before the registry is freed. A test that has already
        // ended the game goes through this a second time, so Run_GameEnd has to cope with having
        // no current room.
        Run_GameEnd();
        s_onEvent = nullptr;
        Room_FreeAll();
        Game_Header().newMode = m_newMode;
        WorldFixture::TearDown();
    }
    // Adds a logged handler under the key made from type and subtype. The object must already be
    // registered, since the lookup result is used unchecked.
    void Handle(int object, int type, int subtype) {
        auto* code = new CCode(-1, false);
        code->compiledEntry = &kEventEntry;
        Object_FindByIndex(object)->events.Insert(Event_Key(type, subtype), Event_New(object, code));
    }
    // A registry room with the given stored instances; its index.
    int AddRoom(const std::vector<StoredInstance>& stored, bool persistent = false, bool roomCode = false) {
        const int index = Room_Add();
        RoomModel* room = Room_Get(index);
        room->persistent = persistent;
        if (roomCode) {
            // Room code hangs on the model as a CCode pointer, unlike the codes of stored
            // instances, which are indexes into the code table.
            room->creationCode = new CCode(-1, false);
            room->creationCode->compiledEntry = &kRoomCodeEntry;
        }
        for (const StoredInstance& s : stored) {
            // The record starts zeroed, so the fields not written below read as 0.
            std::vector<uint8_t> record(kRoomInstanceRecord, 0);
            uint8_t* p = record.data();
            // Fields are 32-bit little-endian words at fixed offsets. Negative values survive the
            // unsigned cast as bit patterns: a creation code of -1 is stored as 0xFFFFFFFF and
            // reads back as -1 when taken as signed.
            Data_WriteLE32(p + 0, uint32_t(s.x));
            Data_WriteLE32(p + 4, uint32_t(s.y));
            Data_WriteLE32(p + 8, uint32_t(s.object));
            Data_WriteLE32(p + 12, uint32_t(s.id));
            Data_WriteLE32(p + 16, uint32_t(s.creationCode));
            Data_WriteLE32(p + 20, 0x3F800000u); // 1.0
            Data_WriteLE32(p + 24, 0x3F800000u);
            Data_WriteLE32(p + 36, 0xFFFFFFFFu);
            Data_WriteLE32(p + 44, uint32_t(s.preCreateCode));
            room->ownInstanceRecords.push_back(std::move(record));
        }
        // storedInstances holds raw pointers into the buffers owned by ownInstanceRecords, so
        // those buffers must stay alive and unresized for as long as the list is used.
        for (auto& record : room->ownInstanceRecords)
            room->storedInstances.push_back(record.data());
        // The flag is kept next to the list and does not follow from it, so it has to be set
        // whenever the list is filled by hand.
        room->hasStoredInstances = !room->storedInstances.empty();
        return index;
    }
    // Walks the active list instead of using the id lookup, which returns a single instance and
    // would hide a second one with the same id.
    static int CountWithId(int id) {
        int n = 0;
        for (CInstance* i = Room_Current()->activeFirst; i; i = i->nextActive)
            n += i->id == id ? 1 : 0;
        return n;
    }
    // Only marks the instance and counts it; it stays linked until the room's removal pass. Flag
    // and counter must change together.
    static void Destroy(CInstance* instance) {
        instance->instanceFlags |= kInstanceFlagDestroyed;
        ++Room_PendingDestroyCount();
    }

    worldtest::GlobalObjectScope m_global;
    int m_creation = -1, m_preCreate = -1;
    bool m_newMode = false;
};

// The log shows two kinds of order. Pre-create, pre-create code, create and creation code run
// through for one instance before the next begins, while game start and room start each pass over
// all instances. Only 100001 has a "precode" entry, as the other two leave that index at -1.
TEST_F(RoomRunTest, FirstRoomRunsEveryStageInOrderWithAllStoredInstancesMadeFirst) {
    const int room = AddRoom({{10, 20, 0, 100001, m_creation, m_preCreate},
                              {30, 40, 0, 100002, m_creation},
                              {50, 60, 0, 100003, m_creation}},
                             false, true);
    // Holds -1 until the first pre-create event, then keeps the active count seen there. A value
    // of 3 proves that the whole room was filled before any event ran; making them one by one
    // would give 1.
    int seenAtFirstPreCreate = -1;
    s_onEvent = [&](CInstance*, const std::string& what) {
        if (what == "pre" && seenAtFirstPreCreate < 0) seenAtFirstPreCreate = Room_Current()->activeCount;
    };
    // Passing true requests the game-start events, which come after all creation and before the
    // room code.
    Run_RoomStart(room, true);
    const std::vector<std::string> expected = {
        "pre 100001",       "precode 100001",   "create 100001",    "code 100001",       "pre 100002",
        "create 100002",    "code 100002",      "pre 100003",       "create 100003",     "code 100003",
        "gamestart 100001", "gamestart 100002", "gamestart 100003", "roomcode -2 -1 -1", "roomstart 100001",
        "roomstart 100002", "roomstart 100003"};
    EXPECT_EQ(s_log, expected);
    EXPECT_EQ(seenAtFirstPreCreate, 3);
    CInstance* second = Instance_FindById(100002);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->x, 30.0f);
    EXPECT_EQ(second->y, 40.0f);
    EXPECT_TRUE(second->instanceFlags & kInstanceFlagCreated);
    EXPECT_EQ(Room_Current(), Room_Running(room));
}

// The room is empty, so the room code is the only thing that can log. The context values 3, 1 and
// 9 are arbitrary marks: the code must see -2, -1, -1 instead, and the marks must be back
// afterwards.
TEST_F(RoomRunTest, RoomCodeRunsOnTheGlobalObjectWithScriptObjectsAndRestoresTheContext) {
    const uint32_t flags = Game_Header().infoFlags;
    Game_Header().infoFlags |= kHeaderScriptObjects;
    const int room = AddRoom({}, false, true);
    Event_Context().eventType = 3;
    Event_Context().eventNumber = 1;
    Event_Context().eventObject = 9;
    Run_RoomStart(room, false);
    // The header outlives the test, so the flags go back as soon as the room has been entered.
    Game_Header().infoFlags = flags;
    EXPECT_EQ(s_log, (std::vector<std::string>{"roomcode -2 -1 -1 global"}));
    EXPECT_EQ(Event_Context().eventType, 3);
    EXPECT_EQ(Event_Context().eventNumber, 1);
    EXPECT_EQ(Event_Context().eventObject, 9);
}

TEST_F(RoomRunTest, FirstRoomOfTheOrderIsEnteredWithGameStart) {
    AddRoom({{0, 0, 0, 100001}});
    const int second = AddRoom({{0, 0, 0, 100002}});
    // The order names only the second room. Entering the room registered first would show up as
    // 100001 in the log.
    const int order[] = {second};
    Room_SetOrder(order, 1);
    Run_GotoFirstRoom();
    EXPECT_EQ(Room_Current(), Room_Running(second));
    EXPECT_EQ(Run_State().currentRoomIndex, second);
    EXPECT_EQ(s_log, (std::vector<std::string>{"pre 100002", "create 100002", "gamestart 100002",
                                               "roomstart 100002"}));
}

// A negative object index skips the record without an error, and the rest of the list is still
// made: one instance out of two.
TEST_F(RoomRunTest, StoredInstanceWithANegativeObjectIsNeverMade) {
    const int room = AddRoom({{0, 0, -1, 100001}, {0, 0, 0, 100002}});
    Run_RoomStart(room, false);
    EXPECT_EQ(Instance_FindById(100001), nullptr);
    EXPECT_EQ(Room_Current()->activeCount, 1);
}

TEST_F(RoomRunTest, InstanceDestroyedByAnEarlierCreateEventGetsNoEvents) {
    const int room = AddRoom({{0, 0, 0, 100001}, {0, 0, 0, 100002}, {0, 0, 0, 100003}});
    // When 100001's create event runs, 100002 already exists but has had no event yet. Marking it
    // here checks that the creation loop tests the destroyed flag again before each instance.
    s_onEvent = [&](CInstance* self, const std::string& what) {
        if (what == "create" && self->id == 100001) Destroy(Instance_FindById(100002));
    };
    Run_RoomStart(room, false);
    const std::vector<std::string> expected = {"pre 100001",    "create 100001",    "pre 100003",
                                               "create 100003", "roomstart 100001", "roomstart 100003"};
    EXPECT_EQ(s_log, expected);
    EXPECT_EQ(Instance_FindById(100002), nullptr);
    EXPECT_EQ(Room_Current()->activeCount, 2);
    // The test never calls the removal itself, so a count of 0 shows that entering the room also
    // swept out the marked instance.
    EXPECT_EQ(Room_PendingDestroyCount(), 0);
}

TEST_F(RoomRunTest, GameStartRunsOnlyInTheFirstRoom) {
    const int first = AddRoom({{0, 0, 0, 100001}});
    const int second = AddRoom({{0, 0, 0, 100002}});
    Run_RoomStart(first, true);
    Run_RoomEnd(false);
    s_log.clear();
    Run_RoomStart(second, false);
    const std::vector<std::string> expected = {"pre 100002", "create 100002", "roomstart 100002"};
    EXPECT_EQ(s_log, expected);
    EXPECT_EQ(Instance_FindById(100001), nullptr); // left with its room
}

// Both rooms store id 100001. Since that instance is carried over, the second room must not make
// its own: the pointer stays the same, the id appears once, and no pre-create or create event is
// logged for it.
TEST_F(RoomRunTest, PersistentInstanceIsCarriedOnceAndKeepsItsState) {
    const int first = AddRoom({{0, 0, 1, 100001}, {0, 0, 0, 100002}});
    const int second = AddRoom({{5, 5, 1, 100001}, {0, 0, 0, 100003}});
    Run_RoomStart(first, true);
    CInstance* carried = Instance_FindById(100001);
    ASSERT_NE(carried, nullptr);
    // Differs from the x stored in either room, 0 and 5, so a reset from either record would be
    // noticed.
    carried->x = 55.0f;
    s_log.clear();
    Run_RoomEnd(false);
    EXPECT_EQ(s_log, (std::vector<std::string>{"roomend 100001", "roomend 100002"}));
    // Between leaving one room and entering the next, the persistent instance waits in the carried
    // list. Entering the second room empties that list, as the last check shows.
    EXPECT_EQ(Room_CarriedCount(), 1);
    s_log.clear();
    Run_RoomStart(second, false);
    EXPECT_EQ(Instance_FindById(100001), carried);
    EXPECT_EQ(CountWithId(100001), 1);
    EXPECT_EQ(carried->x, 55.0f);
    EXPECT_EQ(Instance_FindById(100002), nullptr);
    // Carried in after the stored instances, behind those of equal depth.
    const std::vector<std::string> expected = {"pre 100003", "create 100003", "roomstart 100003",
                                               "roomstart 100001"};
    EXPECT_EQ(s_log, expected);
    EXPECT_EQ(Room_CarriedCount(), 0);
}

// The room has both instance creation code and room code, so the single "roomstart" entry on
// return proves that neither is run again. The pointer and y = 77 show that the running room was
// resumed and not rebuilt from its records.
TEST_F(RoomRunTest, PersistentRoomReenteredRunsOnlyItsRoomStart) {
    const int kept = AddRoom({{0, 0, 0, 100001, m_creation}}, true, true);
    const int other = AddRoom({});
    Run_RoomStart(kept, true);
    CInstance* stayed = Instance_FindById(100001);
    ASSERT_NE(stayed, nullptr);
    stayed->y = 77.0f;
    Run_RoomEnd(false);
    EXPECT_EQ(Instance_FindById(100001), nullptr); // out of the id table while away
    EXPECT_NE(Room_Running(kept), nullptr);
    Run_RoomStart(other, false);
    Run_RoomEnd(false);
    EXPECT_EQ(Room_Running(other), nullptr); // not persistent: cleared and gone
    s_log.clear();
    Run_RoomStart(kept, false);
    EXPECT_EQ(s_log, (std::vector<std::string>{"roomstart 100001"}));
    EXPECT_EQ(Instance_FindById(100001), stayed);
    EXPECT_EQ(stayed->y, 77.0f);
    EXPECT_EQ(Room_Current()->activeCount, 1);
}

// A deactivated instance of a persistent room left behind is found by id
// only in that room, like its active ones: activated from elsewhere, it
// would stand on the room's inactive list unflagged.
TEST_F(RoomRunTest, ADeactivatedInstanceOfAPersistentRoomIsFoundOnlyThere) {
    const int kept = AddRoom({{0, 0, 0, 100001}, {0, 0, 0, 100002}}, true);
    const int other = AddRoom({});
    Run_RoomStart(kept, true);
    CInstance* sleeper = Instance_FindById(100002);
    ASSERT_NE(sleeper, nullptr);
    Instance_ChangeActivation(sleeper, true);
    // Applies the activation change while the room is still current, before it is put away.
    UpdateActiveLists();
    Run_RoomEnd(false);
    Run_RoomStart(other, false);
    EXPECT_EQ(Instance_FindById(100002), nullptr);
    EXPECT_EQ(Instance_FindById(100001), nullptr);
    Run_RoomEnd(false);
    Run_RoomStart(kept, false);
    // Once the room is current again its inactive instances can be found by id too; the counts
    // confirm that the sleeper was not woken by the return.
    EXPECT_EQ(Instance_FindById(100002), sleeper);
    EXPECT_EQ(Room_Current()->inactiveCount, 1);
    EXPECT_EQ(Room_Current()->activeCount, 1);
}

// An unregistered index raises an error before anything changes: no current room is set and no
// running room is created for 42.
TEST_F(RoomRunTest, EnteringARoomThatDoesNotExistReportsAndEntersNothing) {
    Error_Pending = false;
    EXPECT_THROW(Run_RoomStart(42, true), KXQVLException);
    EXPECT_EQ(Room_Current(), nullptr);
    EXPECT_EQ(Room_Running(42), nullptr);
}

// Room_AddInstance changes the registry's model, not a running room. A room entered for the first
// time is built from the model and gets the instance; a persistent room that has been visited is
// resumed, so the new record stays unused.
TEST_F(RoomRunTest, AddedRecordIsMadeOnEntryButNotInARunningPersistentRoom) {
    const int fresh = AddRoom({});
    const int id = Room_AddInstance(Room_Get(fresh), 12, 34, 0);
    EXPECT_EQ(id, 100001);
    Run_RoomStart(fresh, false);
    CInstance* made = Instance_FindById(id);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->x, 12.0f);
    EXPECT_EQ(made->y, 34.0f);
    Run_RoomEnd(false);

    const int kept = AddRoom({}, true);
    // This first visit creates the running room that survives Run_RoomEnd. Without it the late
    // record would be made on the next entry, as in the first half.
    Run_RoomStart(kept, false);
    Run_RoomEnd(false);
    const int late = Room_AddInstance(Room_Get(kept), 1, 2, 0);
    Run_RoomStart(kept, false);
    EXPECT_EQ(Instance_FindById(late), nullptr);
    EXPECT_EQ(Room_Current()->activeCount, 0);
    // The record was stored all the same, which separates "not made on re-entry" from "not added".
    EXPECT_EQ(Room_Get(kept)->StoredInstanceCount(), 1);
}

// Starts from a model without a record, so the first add has to create one. The second add must
// find the first still there, and each gets its own id.
TEST_F(RoomRunTest, AddingToARoomWithoutARecordKeepsTheAddedRecords) {
    RoomModel plain;
    ASSERT_EQ(plain.record, nullptr);
    const int first = Room_AddInstance(&plain, 3, 4, 0);
    const int second = Room_AddInstance(&plain, 5, 6, 1);
    ASSERT_NE(plain.record, nullptr);
    ASSERT_EQ(plain.StoredInstanceCount(), 2);
    // The stored list points at the room's own copies, not at freed ones.
    ASSERT_EQ(plain.ownInstanceRecords.size(), 2u);
    EXPECT_EQ(plain.storedInstances[0], plain.ownInstanceRecords[0].data());
    EXPECT_EQ(plain.storedInstances[1], plain.ownInstanceRecords[1].data());
    EXPECT_EQ(plain.StoredInstance(0).x, 3);
    EXPECT_EQ(plain.StoredInstance(0).id, first);
    EXPECT_EQ(plain.StoredInstance(1).y, 6);
    EXPECT_EQ(plain.StoredInstance(1).object, 1);
    EXPECT_EQ(plain.StoredInstance(1).id, second);
    // No code: index 0 would be the first entry of the code table.
    for (int i : {0, 1}) {
        EXPECT_EQ(plain.StoredInstance(i).creationCode, -1) << i;
        EXPECT_EQ(plain.StoredInstance(i).preCreateCode, -1) << i;
    }
    Room_Clear(&plain);
}

// Covers a model that already has a record and a stored pointer it does not own. The first add
// must replace that pointer with a copy; the second must leave the copy where it is.
TEST_F(RoomRunTest, AddingToARoomCopiesImageRecordsOnceAndKeepsItsOwnInPlace) {
    // A record read from the data image (here a buffer the room does not own).
    std::vector<uint8_t> image(kRoomInstanceRecord, 0);
    Data_WriteLE32(image.data() + 0, 7);
    Data_WriteLE32(image.data() + 12, 100050);
    RoomModel room;
    room.CreateEmptyRecord();
    room.storedInstances.push_back(image.data());
    room.hasStoredInstances = true;

    Room_AddInstance(&room, 1, 2, 0);
    ASSERT_EQ(room.StoredInstanceCount(), 2);
    EXPECT_NE(room.storedInstances[0], image.data());
    // Taken after the first add, so comparing it after the second shows whether the room copied
    // its own record again.
    const uint8_t* kept = room.storedInstances[0];
    const int last = Room_AddInstance(&room, 3, 4, 0);
    ASSERT_EQ(room.StoredInstanceCount(), 3);
    EXPECT_EQ(room.storedInstances[0], kept);
    // Changes the outside buffer after the copy was made. The room must still read 7; reading 99
    // would mean it still points at the image.
    Data_WriteLE32(image.data() + 0, 99);
    EXPECT_EQ(room.StoredInstance(0).x, 7);
    EXPECT_EQ(room.StoredInstance(0).id, 100050);
    EXPECT_EQ(room.StoredInstance(1).x, 1);
    EXPECT_EQ(room.StoredInstance(2).y, 4);
    EXPECT_EQ(room.StoredInstance(2).id, last);
    Room_Clear(&room);
}

TEST_F(RoomRunTest, CreateInstanceOnLayerWithNoLayerMakesNothing) {
    const int room = AddRoom({});
    Run_RoomStart(room, false);
    const int lastId = Room_LastInstanceId();
    // The room has no layer 7. The call must return null without using up an id, and the next
    // successful creation then gets exactly lastId + 1.
    EXPECT_EQ(Room_CreateInstanceOnLayer(Room_Current(), 1, 2, 7, 0), nullptr);
    EXPECT_EQ(Room_Current()->activeCount, 0);
    EXPECT_EQ(Room_LastInstanceId(), lastId);
    // Here the fourth argument is a depth, not a layer, which is why the made instance reads 5
    // back as its depth.
    CInstance* made = Room_CreateInstance(Room_Current(), 1, 2, 5, 0);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->id, lastId + 1);
    EXPECT_EQ(made->depth, 5.0f);
    EXPECT_EQ(Instance_FindById(made->id), made);
}

struct TreeCase {
    const char* name;
    int destroyed;
    int requeued; // survivors queued again for the tree
};

class DestroyedThreshold : public RoomRunTest, public ::testing::WithParamInterface<TreeCase> {};

// Removing many instances at once switches to rebuilding the collision tree, seen here as
// survivors returning to the check list. Up to 250 removals the list stays empty; from 251 on, all
// three survivors are queued.
TEST_P(DestroyedThreshold, TreeIsKeptUpToTheThresholdAndRebuiltAboveIt) {
    const TreeCase& c = GetParam();
    Object_AddCollisionEvent(0, 0);
    const int room = AddRoom({});
    Run_RoomStart(room, false);
    std::vector<CInstance*> made;
    // Makes three more than will be destroyed, 253 or 254 in all, so both cases end with three
    // survivors and differ only in the number removed.
    for (int i = 0; i < c.destroyed + 3; ++i)
        made.push_back(Room_CreateInstance(Room_Current(), float(i * 100), 0, 0, 0));
    HandleCollision(); // takes every instance off the check list
    ASSERT_EQ(Collision_CheckListCount(), 0);
    for (int i = 0; i < c.destroyed; ++i)
        Destroy(made[size_t(i)]);
    Room_RemoveDestroyedInstances(Room_Current());
    EXPECT_EQ(Room_Current()->activeCount, 3);
    EXPECT_EQ(Room_PendingDestroyCount(), 0);
    EXPECT_EQ(Collision_CheckListCount(), c.requeued);
    EXPECT_EQ(Instance_FindById(made[0]->id + 0), nullptr);
}

// The two counts sit on either side of the limit, so moving it by one in either direction fails a
// case.
INSTANTIATE_TEST_SUITE_P(Counts, DestroyedThreshold,
                         ::testing::Values(TreeCase{"Kept", 250, 0}, TreeCase{"Rebuilt", 251, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// The inactive list follows the order of deactivation, not the order in the room: c goes first, so
// it reads c, a. When a returns it is placed behind b, which has equal depth, although it stood
// before b at the start.
TEST_F(RoomRunTest, DeactivatedInstancesKeepTheirOrderAndReturnAfterEqualDepths) {
    const int room = AddRoom({{0, 0, 0, 100001}, {0, 0, 0, 100002}, {0, 0, 0, 100003}});
    Run_RoomStart(room, false);
    RoomModel* r = Room_Current();
    CInstance* a = Instance_FindById(100001);
    CInstance* b = Instance_FindById(100002);
    CInstance* c = Instance_FindById(100003);
    Instance_SetDeactivated(c, true);
    // Run after each change on its own; the inactive order checked below comes from these two
    // separate passes.
    Room_UpdateActivation(r);
    Instance_SetDeactivated(a, true);
    Room_UpdateActivation(r);
    EXPECT_EQ(r->inactiveFirst, c);
    EXPECT_EQ(c->nextActive, a);
    EXPECT_EQ(r->inactiveCount, 2);
    EXPECT_EQ(r->activeFirst, b);
    EXPECT_EQ(r->activeCount, 1);
    EXPECT_TRUE(a->instanceFlags & kInstanceFlagInactiveList);
    // The object's instance count covers active instances only: 1 while a and c sleep, 2 once a is
    // back.
    EXPECT_EQ(Object_InstanceCount(Object_FindByIndex(0)), 1);

    Instance_SetDeactivated(a, false);
    Room_UpdateActivation(r);
    EXPECT_EQ(r->activeFirst, b);
    EXPECT_EQ(b->nextActive, a);
    EXPECT_EQ(r->activeLast, a);
    EXPECT_EQ(r->inactiveFirst, c);
    EXPECT_EQ(r->inactiveCount, 1);
    EXPECT_FALSE(a->instanceFlags & kInstanceFlagInactiveList);
    EXPECT_EQ(Object_InstanceCount(Object_FindByIndex(0)), 2);
}

// Older data re-sorts the active list by the new depth; format 2 leaves the
// depth to the layers, and the events keep their order.
TEST_F(RoomRunTest, APendingDepthChangeResortsTheActiveListOnlyOnOlderData) {
    const struct {
        bool newMode;
        std::vector<int> order;
    } cases[] = {{false, {100002, 100001}}, {true, {100001, 100002}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.newMode ? "format 2" : "older");
        Game_Header().newMode = c.newMode;
        const int room = AddRoom({{0, 0, 0, 100001}, {0, 0, 0, 100002}});
        Run_RoomStart(room, false);
        CInstance* a = Instance_FindById(100001);
        a->depth = 10.0f;
        // Writing depth directly does not announce the change, so the test queues it by hand.
        // UpdateActiveLists must empty this list in both formats, even where the order stays as it
        // was.
        Run_PendingDepthList().AddUnique(a);
        UpdateActiveLists();
        std::vector<int> order;
        for (CInstance* i = Room_Current()->activeFirst; i; i = i->nextActive) order.push_back(i->id);
        EXPECT_EQ(order, c.order);
        EXPECT_EQ(Run_PendingDepthList().Count(), 0);
        // Leaves the room so that the next case can enter its own room, which stores the same two
        // ids.
        Run_RoomEnd(false);
    }
}

// Between setting the flag and the next activation pass, a deactivated instance is still linked in
// the active list. Deletion must go by the list that really holds it, not by the deactivated flag,
// or the active list would keep a removed instance.
TEST_F(RoomRunTest, DeletingADeactivatedInstanceStillOnTheActiveListUnlinksIt) {
    const int room = AddRoom({{0, 0, 0, 100001}, {0, 0, 0, 100002}});
    Run_RoomStart(room, false);
    CInstance* a = Instance_FindById(100001);
    Instance_SetDeactivated(a, true); // flagged, not yet moved
    Room_DeleteInstance(Room_Current(), a, true);
    EXPECT_EQ(Room_Current()->activeCount, 1);
    EXPECT_EQ(Room_Current()->activeFirst, Instance_FindById(100002));
    EXPECT_EQ(Room_Current()->activeFirst->nextActive, nullptr);
}

// Clean-up runs here only for the persistent instance, and it does not end its life yet: 100002
// still gets its game-end event afterwards. The id lookup fails only once everything is over.
TEST_F(RoomRunTest, GameEndRunsRoomEndThenPersistentCleanUpThenGameEnd) {
    const int room = AddRoom({{0, 0, 0, 100001}, {0, 0, 1, 100002}});
    Run_RoomStart(room, true);
    s_log.clear();
    Run_GameEnd();
    const std::vector<std::string> expected = {"roomend 100001", "roomend 100002", "cleanup 100002",
                                               "gameend 100001", "gameend 100002"};
    EXPECT_EQ(s_log, expected);
    EXPECT_EQ(Room_Current(), nullptr);
    EXPECT_EQ(Room_Running(room), nullptr);
    EXPECT_EQ(Room_CarriedCount(), 0);
    EXPECT_EQ(Instance_FindById(100002), nullptr);
}

TEST_F(RoomRunTest, LeavingInNewModeCleansUpOnlyWhatIsNotCarried) {
    Game_Header().newMode = true;
    const int first = AddRoom({{0, 0, 0, 100001}, {0, 0, 1, 100002}, {0, 0, 0, 100003}});
    const int second = AddRoom({});
    Run_RoomStart(first, false);
    // Marked but not yet swept out when the room ends, so leaving the room has to skip it by its
    // flag.
    Destroy(Instance_FindById(100003));
    s_log.clear();
    Run_RoomEnd(false);
    // The destroyed instance gets neither; the persistent one is carried.
    EXPECT_EQ(s_log, (std::vector<std::string>{"roomend 100001", "roomend 100002", "cleanup 100001"}));
    ASSERT_EQ(Room_CarriedCount(), 1);
    CInstance* carried = Room_Carried(0);
    EXPECT_EQ(carried->id, 100002);
    Run_RoomStart(second, false);
    EXPECT_EQ(Room_Current()->activeFirst, carried);
    // The flag marks an instance that came in from another room rather than from this room's
    // records.
    EXPECT_TRUE(carried->instanceFlags & kInstanceFlagCarriedOver);
}

// The background and view values sit in slots other than 0, so copying only the first slot would
// be caught. The tile is given as a raw record, and the copy must turn it into a running tile.
TEST_F(RoomRunTest, CopyTakesTheSettingsAndMakesRunningTilesFromTheRecords) {
    const int index = AddRoom({});
    RoomModel* source = Room_Get(index);
    source->width = 1024;
    source->speed = 60;
    source->colour = 0x123456;
    source->backgrounds[2].index = 7;
    source->views[1].viewWidth = 100.0f;
    source->viewsEnabled = true;
    std::vector<uint8_t> tile(kRoomTileRecord, 0);
    // A negative position checks the sign: read as unsigned, -16 would become 4294967280.
    Data_WriteLE32(tile.data() + 0, uint32_t(-16));
    Data_WriteLE32(tile.data() + 4, 32);
    Data_WriteLE32(tile.data() + 8, 3);
    Data_WriteLE32(tile.data() + 28, 1000);
    Data_WriteLE32(tile.data() + 32, 10000005);
    Data_WriteLE32(tile.data() + 36, 0x40000000u); // 2.0
    // One word holds two values: the low 24 bits, 0xABCDEF, become the blend colour, and the top
    // byte, 0x33 = 51, becomes the alpha, 51 / 255 = 0.2.
    Data_WriteLE32(tile.data() + 44, 0x33ABCDEFu);
    source->ownTileRecords.push_back(tile);
    source->storedTiles.push_back(source->ownTileRecords.back().data());

    RoomModel running;
    // The last argument asks for running tiles to be made from the stored records; the copy
    // further down passes false.
    Room_CopyFrom(&running, source, false, true);
    EXPECT_EQ(running.width, 1024);
    EXPECT_EQ(running.speed, 60);
    EXPECT_EQ(running.colour, 0x123456u);
    EXPECT_EQ(running.backgrounds[2].index, 7);
    EXPECT_EQ(running.views[1].viewWidth, 100.0f);
    EXPECT_TRUE(running.viewsEnabled);
    ASSERT_EQ(running.tiles.size(), 1u);
    const RoomTile& t = running.tiles[0];
    EXPECT_EQ(t.x, -16.0f);
    EXPECT_EQ(t.y, 32.0f);
    EXPECT_EQ(t.background, 3);
    EXPECT_EQ(t.depth, 1000.0f);
    EXPECT_EQ(t.id, 10000005);
    EXPECT_EQ(t.xscale, 2.0f);
    EXPECT_EQ(t.blend, 0xABCDEF);
    EXPECT_FLOAT_EQ(t.alpha, 51.0f / 255.0f);
    EXPECT_TRUE(t.visible);

    // Without instantiation the running tiles are the source's own.
    RoomModel plain;
    // Copies from the room filled above, whose tile list already has an entry, so one tile with
    // the same id shows that the list itself was taken over.
    Room_CopyFrom(&plain, &running, false, false);
    ASSERT_EQ(plain.tiles.size(), 1u);
    EXPECT_EQ(plain.tiles[0].id, 10000005);
    Room_Clear(&running);
    Room_Clear(&plain);
}

TEST_F(RoomRunTest, DuplicateOwnsItsRecordsAndAddingToItLeavesTheSourceAlone) {
    const int index = AddRoom({{1, 2, 0, 100001}});
    RoomModel* source = Room_Get(index);
    source->speed = 45;
    // The speed is written into the raw record as well as the field, so the copy's record can be
    // checked for its contents and not only for being there.
    Data_WriteLE32(const_cast<uint8_t*>(source->record) + 16, 45);
    RoomModel copy;
    // Must be set before copying, because it makes the copy take its own records. The differing
    // pointers and the source's unchanged count of 1 check that.
    copy.ownsCopies = true;
    Room_CopyFrom(&copy, source, false, false);
    ASSERT_EQ(copy.StoredInstanceCount(), 1);
    EXPECT_NE(copy.storedInstances[0], source->storedInstances[0]);
    EXPECT_EQ(copy.StoredInstance(0).x, 1);
    EXPECT_EQ(Data_ReadLE32(copy.record + 16), 45u);
    Room_AddInstance(&copy, 5, 6, 0);
    EXPECT_EQ(copy.StoredInstanceCount(), 2);
    EXPECT_EQ(source->StoredInstanceCount(), 1);
    EXPECT_EQ(copy.StoredInstance(1).x, 5);
    // Room_AddInstance takes no colour or scale, so these are the defaults it writes.
    EXPECT_EQ(copy.StoredInstance(1).colour, 0xFFFFFFFFu);
    EXPECT_EQ(copy.StoredInstance(1).xscale, 1.0f);
    Room_Clear(&copy);
}

// The change of object takes effect in UpdateActiveLists. The instance leaves object 0's list for
// object 1's and the pending list is emptied, while its place in the room's active list stays.
TEST_F(RoomRunTest, PendingObjectChangeMovesTheInstanceBetweenObjectLists) {
    const int room = AddRoom({{0, 0, 0, 100001}});
    Run_RoomStart(room, false);
    CInstance* i = Instance_FindById(100001);
    Instance_ChangeObject(i, 1);
    UpdateActiveLists();
    EXPECT_FALSE(i->instanceFlags & kInstanceFlagObjectChangePending);
    EXPECT_EQ(Object_InstanceCount(Object_FindByIndex(0)), 0);
    EXPECT_EQ(Object_InstanceCount(Object_FindByIndex(1)), 1);
    EXPECT_EQ(Room_Current()->activeFirst, i);
    EXPECT_EQ(Run_PendingChangeList().Count(), 0);
}

} // namespace

namespace {

// What the init hook returns. A test sets it to false to act out extensions that fail to start.
bool s_extensionsStart = true;
// Points at s_log so that hook calls and instance events share one sequence. The hooks use it
// without a null check, so it must be set before they are installed.
std::vector<std::string>* s_hookLog = nullptr;
// Logs before returning, so a refused start still leaves its entry.
bool RoomRunTest_ExtensionsInit() {
    s_hookLog->push_back("extensions init");
    return s_extensionsStart;
}
bool RoomRunTest_ExtensionsFinal() {
    s_hookLog->push_back("extensions final");
    return true;
}
void RoomRunTest_GameEnded() {
    s_hookLog->push_back("game ended");
}
void RoomRunTest_RoomEnded() {
    s_hookLog->push_back("room ended");
}

// Adds the extension hooks and the room and game end listeners to the base fixture, for tests that
// check where these fall among the events.
class RoomTransitionTest : public RoomRunTest {
protected:
    void SetUp() override {
        RoomRunTest::SetUp();
        s_hookLog = &s_log;
        s_extensionsStart = true;
        // Hooks not assigned below keep their value-initialised state.
        RoomRunHooks hooks{};
        hooks.extensionsInit = RoomRunTest_ExtensionsInit;
        hooks.extensionsFinal = RoomRunTest_ExtensionsFinal;
        RoomRun_SetHooks(hooks);
        RoomRun_AddListener(RoomRunEvent::GameEnded, RoomRunTest_GameEnded);
        RoomRun_AddListener(RoomRunEvent::RoomEnded, RoomRunTest_RoomEnded);
    }
    void TearDown() override {
        RoomRun_RemoveListener(RoomRunEvent::GameEnded, RoomRunTest_GameEnded);
        RoomRun_RemoveListener(RoomRunEvent::RoomEnded, RoomRunTest_RoomEnded);
        // The hooks and listeners go before the base TearDown, because that ends the game once
        // more and would otherwise call them again.
        RoomRun_SetHooks(RoomRunHooks{});
        RoomRunTest::TearDown();
    }
};

// The create event only records the wish to change rooms. Run_GotoFirstRoom must carry it out
// before returning: it leaves the first room, enters the second and clears the pending value.
TEST_F(RoomTransitionTest, AGotoInTheFirstRoomsCreateEventEntersTheTargetBeforeTheFirstFrame) {
    const int first = AddRoom({{0, 0, 0, 100001}});
    const int second = AddRoom({{0, 0, 0, 100002}});
    const int order[] = {first, second};
    Room_SetOrder(order, 2);
    s_onEvent = [&](CInstance* self, const std::string& what) {
        if (what == "create" && self->id == 100001) Run_SetPendingRoom(second);
    };
    Run_GotoFirstRoom();
    EXPECT_EQ(Room_Current(), Room_Running(second));
    EXPECT_EQ(Run_PendingRoom(), kRoomNone);
    // While the change is pending the first room's later events are refused.
    const std::vector<std::string> expected = {"extensions init", "pre 100001",    "create 100001",
                                               "roomend 100001",  "room ended",    "pre 100002",
                                               "create 100002",   "roomstart 100002"};
    // Neither instance logs "gamestart": the change was already pending in the first room, and the
    // second is not entered as the game's first room.
    EXPECT_EQ(s_log, expected);
}

// The log stops after the init call: when it returns false, no room is entered and no event runs.
TEST_F(RoomTransitionTest, FailingExtensionsKeepTheGameOutOfItsFirstRoom) {
    const int first = AddRoom({{0, 0, 0, 100001}});
    Room_SetOrder(&first, 1);
    s_extensionsStart = false;
    Run_GotoFirstRoom();
    EXPECT_EQ(Room_Current(), nullptr);
    EXPECT_EQ(s_log, (std::vector<std::string>{"extensions init"}));
}

// A pending change makes events be refused, so Run_RoomEnd has to lift it while the room-end
// events run and put it back afterwards. The handler sees kRoomNone, yet the restart code is there
// again after the call.
TEST_F(RoomTransitionTest, RoomEndEventsRunWhileARoomChangeIsPendingAndTheCodeIsKept) {
    const int first = AddRoom({{0, 0, 0, 100001}});
    Run_RoomStart(first, false);
    s_log.clear();
    int seenCode = 0;
    s_onEvent = [&](CInstance*, const std::string& what) {
        if (what == "roomend") seenCode = Run_PendingRoom();
    };
    Run_SetPendingRoom(kRoomCodeRestart);
    Run_RoomEnd(false);
    EXPECT_EQ(s_log, (std::vector<std::string>{"roomend 100001", "room ended"}));
    EXPECT_EQ(seenCode, kRoomNone);
    EXPECT_EQ(Run_PendingRoom(), kRoomCodeRestart);
    // Clears the request so that the game end in TearDown does not run with a restart still
    // pending.
    Run_SetPendingRoom(kRoomNone);
}

// Ending the game also discards rooms kept for a later visit, without running events for their
// instances: 100001 does not appear in the log. The room listener comes after the instance events,
// then the extensions' final hook, then the game listener.
TEST_F(RoomTransitionTest, GameEndClearsAStoredPersistentRoomAndRunsTheExtensionsFinal) {
    const int first = AddRoom({{0, 0, 0, 100001}}, true);
    const int second = AddRoom({{0, 0, 0, 100002}});
    Run_RoomStart(first, true);
    Run_RoomEnd(false);
    Run_RoomStart(second, false);
    ASSERT_NE(Room_Running(first), nullptr); // kept for the next visit
    s_log.clear();
    Run_GameEnd();
    EXPECT_EQ(Room_RunningCount(), 0);
    EXPECT_EQ(Room_Current(), nullptr);
    EXPECT_EQ(s_log, (std::vector<std::string>{"roomend 100002", "gameend 100002", "room ended",
                                               "extensions final", "game ended"}));
}

} // namespace
