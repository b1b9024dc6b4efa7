/*
 * Checks what a save writes, what a load rebuilds from it, and that a refused load changes
 * nothing. Hand-built byte sequences pin the layout, while TwoRoomSave fills a larger world and
 * compares it before and after a round trip. RefusedLoad builds on that world: it keeps the stream
 * of one state, moves the world to a second state and tries damaged copies of the stream on it.
 * Tests that queue a load themselves must call SaveGame_ApplyPendingLoad before the world changes.
 */
#include "world/save/SaveGameTestSupport.h"

#include "core/value/ValueConversion.h"
#include "core/value/ValueNesting.h"
#include "world/instance/InstanceModel.h"

namespace {

using namespace savetest;

// Instance with every field set to a value of its own.
void FillInstance(CInstance* i) {
    i->instanceFlags = int(kInstanceFlagVisible);
    i->spriteIndex = 3;
    i->imageIndex = 2;
    i->imageSpeed = 0.5f;
    i->imageXScale = -1;
    i->imageYScale = 2;
    i->imageAngle = 45;
    i->imageAlpha = 0.75f;
    i->imageBlend = 0x00FF00;
    i->maskIndex = -1;
    i->depth = -20;
    i->x = 12.5f;
    i->y = 7;
    i->xstart = 1;
    i->ystart = 2;
    i->xprevious = 3;
    i->yprevious = 4;
    i->direction = 90;
    i->speed = 5;
    i->friction = 0.25f;
    i->gravityDirection = 270;
    i->gravity = 0.5f;
    i->hspeed = 0;
    i->vspeed = -5;
    i->bboxLeft = 10;
    i->bboxRight = 25;
    i->bboxTop = 20;
    i->bboxBottom = 35;
    // One set alarm among idle ones makes a shifted or reversed array show up in the saved record.
    for (int& a : i->alarms)
        a = -1;
    i->alarms[4] = 30;
    InstancePathTimelineState* p = Instance_PathTimeline(i);
    p->pathIndex = 3;
    p->pathPosition = 0.25f;
    p->pathPositionPrevious = 0.125f;
    p->pathSpeed = 4;
    p->pathScale = 1;
    p->pathOrientation = 90;
    p->pathEndAction = 2;
    p->pathXStart = 100;
    p->pathYStart = 200;
    p->timelineIndex = -1;
    p->timelinePreviousPosition = 0;
    p->timelinePosition = 5;
    p->timelineSpeed = 1;
    i->layer = 7;
    RValue v;
    RValue_MakeReal(&v, 42);
    i->GetOrAllocSlot(3)->Assign(&v);
}

// The captions fix the header length that later tests count their offsets from: eight words (32),
// "Score: " (8), two words (8), the empty caption's zero byte (1), a double (8), a word (4),
// "Health: " (9) and three words (12) make 82 bytes. Changing a caption moves every offset after
// it.
void SetRunState() {
    RunState& s = Run_State();
    s.gameId = 77;
    s.currentRoomIndex = 0;
    s.transitionKind = 3;
    s.score = 1234;
    s.showScore = true;
    s.showScoreSet = true;
    s.captionScore = "Score: ";
    s.lives = 3;
    s.showLives = false;
    s.captionLives = "";
    s.health = 87.5;
    s.showHealth = true;
    s.captionHealth = "Health: ";
    s.cursorSprite = -1;
    s.stepCount = 42;
    s.drawingEnabled = true;
}

class SaveGameTest : public SaveFixture {};

// The expected bytes are compared at both ends of the stream: the header from the front, the
// instance record and what follows it from the back. The room's own data between them is thus left
// out, which works because this record is the last one in the stream.
TEST_F(SaveGameTest, HeaderAndOneInstanceAreLaidOutFieldByField) {
    SetRunState();
    CInstance* i = MakeWithId(5, 100123, 0, 0);
    FillInstance(i);
    RoomModel* room = InstallRoom(0, {i});
    Room_SetCurrent(room);
    Room_SetLastInstanceId(100200);
    Room_SetLastTileId(10000000);
    const std::vector<uint8_t> bytes = Save();

    Bytes header;
    // The fourth word, -1, is the pending room, which SetRunState does not touch. Flags take a
    // whole word each, and a caption ends in a zero byte, so the empty one is a single byte.
    header.S32(852).S32(77).S32(0).S32(-1).S32(3).S32(1234).S32(1).S32(1).Str("Score: ");
    header.S32(3).S32(0).Str("").F64(87.5).S32(1).Str("Health: ").S32(-1).S32(42).S32(1);
    ASSERT_GE(bytes.size(), header.v.size());
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(header.v.size())), header.v);

    Bytes record;
    record.S32(100123).U32(0x10).S32(5).S32(3);
    record.F32(2).F32(0.5f).F32(-1).F32(2).F32(45).F32(0.75f).U32(0x00FF00).S32(-1).F32(-20);
    for (float f : {12.5f, 7.0f, 1.0f, 2.0f, 3.0f, 4.0f, 90.0f, 5.0f, 0.25f, 270.0f, 0.5f, 0.0f, -5.0f})
        record.F32(f);
    // The word after the bounding box is 0 for this instance; the hand-written stream further down
    // has 1 there and gets a persistent instance from it.
    record.S32(10).S32(25).S32(20).S32(35).S32(0);
    for (int a = 0; a < 12; ++a)
        record.S32(a == 4 ? 30 : -1);
    // The leading 1 says that path and timeline data follow. An instance without them has 0 here
    // and goes straight on to its layer.
    record.S32(1).S32(3).F32(0.25f).F32(0.125f).F32(4).F32(1).F32(90).S32(2).F32(100).F32(200);
    record.S32(-1).F32(0).F32(5).F32(1);
    // The layer 7, one variable, its slot 3, then the value itself: kind 0 for a real and its
    // eight bytes.
    record.S32(7).S32(1).S32(3).S32(0).F64(42);
    // After the record: no inactive instances, then the button section.
    Bytes tail;
    // The button section opens with a format word of its own, 852 again, followed by its count.
    tail.Raw(record.v).S32(0).S32(852).S32(0);
    ASSERT_GE(bytes.size(), tail.v.size());
    EXPECT_EQ(std::vector<uint8_t>(bytes.end() - long(tail.v.size()), bytes.end()), tail.v);
}

// Two rooms (slot 1 empty), tiles, layers, views, instances with variables,
// an inactive instance, buttons, cameras and globals.
class TwoRoomSave : public SaveFixture {
protected:
    // Room 0 is the current one and carries nearly all the data, slot 1 is empty, and room 2 holds
    // a single instance. That gives the tests a gap in the table and an instance outside the
    // current room.
    void SetUp() override {
        SaveFixture::SetUp();
        SetRunState();
        SetGlobal(0, *RValue_MakeReal(&m_scratch, 5));
        RValue title;
        RValue_MakeString(&title, "island");
        SetGlobal(1, title);

        hero = MakeWithId(5, 100001, 32, 48);
        RValue name;
        RValue_MakeString(&name, "hero");
        hero->GetOrAllocSlot(3)->Assign(&name);
        name.Free();
        // An array as a variable covers the nested form of a value: its kind, its length, then a
        // full record for each item, here a number and a string.
        RValue list;
        list.kind = uint32_t(RValueKind::Array);
        list.flags = 0;
        list.array = RefArray_Create();
        list.array->Grow(2);
        RValue_MakeReal(&list.array->items[0], 1);
        RValue_MakeString(&list.array->items[1], "two");
        hero->GetOrAllocSlot(4)->Assign(&list);
        list.Free();
        walker = MakeWithId(6, 100002, 64, 64);
        // A depth below the hero's 0 puts the walker first in the active list, which the load test
        // expects to find again.
        walker->depth = -5;
        Instance_PathTimeline(walker)->pathSpeed = 2;
        sleeper = MakeWithId(6, 100003, 0, 0);
        // Both flags are set by hand to match the inactive list the sleeper is installed on; the
        // load test expects both to return.
        sleeper->instanceFlags |= int(kInstanceFlagDeactivated | kInstanceFlagInactiveList);
        away = MakeWithId(5, 100004, 1, 1);

        hall = InstallRoom(0, {walker, hero}, {sleeper});
        hall->hasCaption = true;
        hall->caption = "Hall";
        hall->width = 800;
        hall->height = 600;
        hall->speed = 60;
        hall->persistent = true;
        hall->colour = 0x102030;
        hall->showColour = false;
        hall->backgrounds[1].visible = true;
        hall->backgrounds[1].index = 4;
        hall->backgrounds[1].x = 16;
        hall->backgrounds[1].alpha = 0.5f;
        hall->viewsEnabled = true;
        hall->views[0].visible = true;
        // The fraction is there to be lost: views are saved as whole numbers, so 10.75 comes back
        // as 10.
        hall->views[0].viewX = 10.75f;
        hall->views[0].camera = 2;
        RoomTile tile;
        tile.id = 10000001;
        tile.x = 8;
        tile.depth = 1000;
        hall->tiles.push_back(tile);
        // The same local is pushed twice, so the second tile shares x 8 and depth 1000 with the
        // first and differs in id and background.
        tile.id = 10000002;
        tile.background = 2;
        hall->tiles.push_back(tile);
        SavedLayer layer;
        layer.id = 9;
        layer.name = "Instances";
        layer.depth = 100;
        // One element of each kind, the others left at their defaults, so that all four lists of
        // the layer record have an entry. The test without a layer store counts the bytes of
        // exactly this layer.
        layer.backgrounds.push_back(SavedBackgroundElement{});
        SavedTilemapElement map;
        map.name = "tiles_1";
        map.width = 2;
        map.height = 1;
        // Two cells for a map of 2 x 1.
        map.cells = {5, 0x10000006};
        layer.tilemaps.push_back(map);
        layer.sprites.push_back(SavedSpriteElement{});
        layer.tiles.push_back(SavedTileElement{});
        std::vector<SavedLayer> layers{layer};
        SaveLayers_Hooks().install(hall, std::move(layers));

        yard = InstallRoom(2, {away});
        SaveRooms_Set(1, nullptr);
        Room_SetCurrent(hall);
        // The instance of room 2 is left out on purpose: the id table holds those of the current
        // room, the inactive one included.
        Instance_Table().Insert(hero->id, hero);
        Instance_Table().Insert(walker->id, walker);
        Instance_Table().Insert(sleeper->id, sleeper);
        // The tree is built from the room's active list, so this has to come after the room is
        // installed.
        Collision_RebuildTree(true, hall->activeFirst, nullptr);
        Room_SetLastInstanceId(100004);
        Room_SetLastTileId(10000005);
        VirtualButton_Count() = 2;
        // The values run from 1 to 12 in field order, so the last field, mouseButton, shows
        // whether a whole record came back.
        VirtualButton_Table()[1] = VirtualButton{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        g_cameras = {0, 5};
    }
    RValue m_scratch;
    CInstance *hero = nullptr, *walker = nullptr, *sleeper = nullptr, *away = nullptr;
    RoomModel *hall = nullptr, *yard = nullptr;
};

TEST_F(TwoRoomSave, SaveLoadSaveGivesTheSameBytes) {
    const std::vector<uint8_t> first = Save();
    // Score, a global, the cameras and the button count are disturbed first; otherwise equal bytes
    // could also mean that the load did nothing.
    Run_State().score = 0;
    SetGlobal(0, *RValue_MakeReal(&m_scratch, 99));
    g_cameras = {};
    VirtualButton_Count() = 0;
    std::string why;
    ASSERT_TRUE(Load(first, &why)) << why;
    const std::vector<uint8_t> second = Save();
    // Equal sizes are required first, since the loop below indexes both streams by the length of
    // one.
    ASSERT_EQ(second.size(), first.size());
    for (size_t k = 0; k < first.size(); ++k)
        ASSERT_EQ(second[k], first[k]) << "first difference at byte " << k << " of " << first.size();
}

// With an alignment of 8 the writes leave gaps, and the load has to skip the same gaps. The result
// is judged by saving once more through Save, whose streams have no such padding and can be
// compared byte for byte.
TEST_F(TwoRoomSave, BufferWithAlignmentReadsBackWhatItsWritesPadded) {
    const int id = Buffer_Create(0, buffer_grow, 8);
    ASSERT_TRUE(SaveGame_SaveToBuffer(id));
    const std::vector<uint8_t> unaligned = Save();
    EXPECT_GT(Buffer_Get(id)->usedSize, int(unaligned.size())); // padding went in
    Run_State().score = 0;
    ASSERT_TRUE(SaveGame_QueueLoad(id));
    SaveGame_ApplyPendingLoad();
    Track();
    EXPECT_EQ(Run_State().score, 1234);
    EXPECT_EQ(Save(), unaligned);
}

TEST_F(TwoRoomSave, LoadRestoresTheRoomsAndTheirInstances) {
    const std::vector<uint8_t> bytes = Save();
    Run_State().score = 0;
    ASSERT_TRUE(Load(bytes));

    EXPECT_EQ(Run_State().score, 1234);
    EXPECT_EQ(Run_State().captionHealth, "Health: ");
    EXPECT_EQ(Global(0)->real, 5.0);
    RoomModel* current = Room_Current();
    ASSERT_NE(current, nullptr);
    EXPECT_NE(current, hall); // a new room
    EXPECT_EQ(current, SaveRooms_Get(0));
    EXPECT_EQ(SaveRooms_Get(1), nullptr);
    // Three slots for two rooms: the empty one keeps its place, so the last room keeps index 2.
    EXPECT_EQ(SaveRooms_TableLength(), 3);
    EXPECT_EQ(current->caption, "Hall");
    EXPECT_TRUE(current->persistent);
    EXPECT_EQ(current->colour, 0x102030u);
    EXPECT_EQ(current->backgrounds[1].index, 4);
    EXPECT_EQ(current->views[0].viewX, 10.0f); // whole numbers only
    EXPECT_EQ(current->views[0].camera, 2);
    ASSERT_EQ(current->tiles.size(), 2u);
    EXPECT_EQ(current->tiles[1].id, 10000002);
    EXPECT_EQ(Room_LastTileId(), 10000005);
    EXPECT_EQ(Room_LastInstanceId(), 100004);
    // A room saved without a caption comes back with the one-byte 0x04.
    EXPECT_EQ(SaveRooms_Get(2)->caption, "\x04");
    const std::vector<SavedLayer> layers = SaveLayers_Hooks().collect(current);
    ASSERT_EQ(layers.size(), 1u);
    EXPECT_EQ(layers[0].name, "Instances");
    ASSERT_EQ(layers[0].tilemaps.size(), 1u);
    EXPECT_EQ(layers[0].tilemaps[0].cells, (std::vector<uint32_t>{5, 0x10000006}));

    // Active list by depth: walker (-5) before hero (0).
    const std::vector<CInstance*> active = SaveRooms_ActiveList(current);
    ASSERT_EQ(active.size(), 2u);
    EXPECT_EQ(active[0]->id, 100002);
    EXPECT_EQ(active[1]->id, 100001);
    CInstance* newHero = active[1];
    EXPECT_EQ(newHero->x, 32.0f);
    const RValue* name = newHero->FindSlot(3);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(RValue_GetCString(name), "hero");
    const RValue* list = newHero->FindSlot(4);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Kind(), RValueKind::Array);
    ASSERT_EQ(list->array->length, 2);
    EXPECT_STREQ(RValue_GetCString(&list->array->items[1]), "two");
    ASSERT_NE(active[0]->pathTimeline, nullptr);
    EXPECT_EQ(active[0]->pathTimeline->pathSpeed, 2.0f);
    const std::vector<CInstance*> inactive = SaveRooms_InactiveList(current);
    ASSERT_EQ(inactive.size(), 1u);
    EXPECT_TRUE(inactive[0]->instanceFlags & kInstanceFlagDeactivated);
    EXPECT_TRUE(inactive[0]->instanceFlags & kInstanceFlagInactiveList);

    // Only the current room's instances enter the id table.
    EXPECT_EQ(Instance_FindById(100001), newHero);
    // The sleeper is inactive but belongs to the current room, so it is found by id.
    EXPECT_NE(Instance_FindById(100003), nullptr);
    EXPECT_EQ(Instance_FindById(100004), nullptr);
    // The old instances were let go.
    EXPECT_TRUE(hero->resourcesReleased);
    // The old pointers are read after the load, so these checks need it to release the instances'
    // resources without freeing the objects.
    EXPECT_TRUE(away->resourcesReleased);
    EXPECT_EQ(VirtualButton_Count(), 2);
    EXPECT_EQ(VirtualButton_Table()[1].mouseButton, 12);
    EXPECT_EQ(g_cameras, (std::vector<int32_t>{0, 5}));
}

TEST_F(TwoRoomSave, WithoutALayerStoreLayersAreReadButNotKept) {
    const std::vector<uint8_t> withLayers = Save();
    SaveLayers_SetHooks(nullptr);
    // After the null the hooks can still be called, and collect gives an empty list, so callers
    // need no test of their own.
    EXPECT_TRUE(SaveLayers_Hooks().collect(hall).empty());
    std::string why;
    ASSERT_TRUE(Load(withLayers, &why)) << why;
    EXPECT_TRUE(SaveLayers_Hooks().collect(Room_Current()).empty());
    // The one layer record is gone from the next save: 11 words and
    // "Instances", 4 counts, a background (13 words), a 2 x 1 tilemap named
    // "tiles_1" (9 words and the name), a sprite (10) and a tile (13).
    const size_t layerBytes = 11 * 4 + 10 + 4 * 4 + 13 * 4 + 9 * 4 + 8 + 10 * 4 + 13 * 4;
    // The sum is 258 bytes. The room's layer count is not part of it: that word is still written,
    // now as 0.
    EXPECT_EQ(Save().size(), withLayers.size() - layerBytes);
}

TEST_F(TwoRoomSave, VariablesLoadAsTheValueFormReadsThem) {
    // Instance variables and globals alike: a struct is its kind alone and
    // comes back as a struct value without an object; a pointer comes back
    // a null pointer; an int64 and a bool keep kind and payload.
    KXObjectBase* object = KXObjectBase_Alloc(0, RValueKind::Unset, kObjectKindStruct, false);
    RValue structValue;
    structValue.kind = uint32_t(RValueKind::Object);
    structValue.flags = 0;
    structValue.obj = object;
    RValue pointer;
    pointer.kind = uint32_t(RValueKind::Pointer);
    pointer.flags = 0;
    pointer.ptr = &m_scratch;
    RValue big;
    big.kind = uint32_t(RValueKind::Int64);
    big.flags = 0;
    // Minus 2 to the 40th does not fit 32 bits and is negative, so losing the upper half or the
    // sign would show.
    big.i64 = -(int64_t(1) << 40);
    RValue yes;
    yes.kind = uint32_t(RValueKind::Bool);
    yes.flags = 0;
    yes.real = 1;
    hero->GetOrAllocSlot(5)->Assign(&pointer);
    hero->GetOrAllocSlot(6)->Assign(&structValue);
    hero->GetOrAllocSlot(7)->Assign(&big);
    SetGlobal(0, structValue);
    SetGlobal(1, yes);
    const std::vector<uint8_t> bytes = Save();
    std::string why;
    ASSERT_TRUE(Load(bytes, &why)) << why;
    // Looked up after the load, because the load replaces the hero by a new instance.
    CInstance* loaded = Instance_FindById(100001);
    ASSERT_NE(loaded, nullptr);
    struct Case {
        const char* what;
        const RValue* value;
        RValueKind kind;
    } cases[] = {
        {"pointer variable", loaded->FindSlot(5), RValueKind::Pointer},
        {"struct variable", loaded->FindSlot(6), RValueKind::Object},
        {"struct global", Global(0), RValueKind::Object},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.value, nullptr) << c.what;
        EXPECT_EQ(c.value->Kind(), c.kind) << c.what;
        // The struct's missing object is checked through ptr as well, which relies on the payload
        // members sharing storage.
        EXPECT_EQ(c.value->ptr, nullptr) << c.what;
    }
    ASSERT_NE(loaded->FindSlot(7), nullptr);
    EXPECT_EQ(loaded->FindSlot(7)->Kind(), RValueKind::Int64);
    EXPECT_EQ(loaded->FindSlot(7)->i64, -(int64_t(1) << 40));
    EXPECT_EQ(Global(1)->Kind(), RValueKind::Bool);
    EXPECT_EQ(Global(1)->real, 1.0);
    // What was loaded is safe to save and load again.
    const std::vector<uint8_t> again = Save();
    EXPECT_EQ(again.size(), bytes.size());
    ASSERT_TRUE(Load(again, &why)) << why;
    EXPECT_EQ(Global(0)->Kind(), RValueKind::Object);
}

TEST_F(TwoRoomSave, AnotherGlobalCountIsReportedAndTheLoadGoesOnWhenTheReportReturns) {
    // The globals lie at byte 82: the count, a real record (12 bytes) and
    // the string record "island" (11), then the flag count at 109.
    const std::vector<uint8_t> two = Save();
    int32_t word;
    std::memcpy(&word, two.data() + 82, 4);
    ASSERT_EQ(word, 2);
    std::memcpy(&word, two.data() + 109, 4);
    ASSERT_EQ(word, 3);
    auto withCount = [](std::vector<uint8_t> bytes, int32_t count) {
        std::memcpy(bytes.data() + 82, &count, 4);
        return bytes;
    };
    std::vector<uint8_t> three = withCount(two, 3);
    // An Int32 record of 8 bytes, put in front of the flag count at byte 109, where a third global
    // would lie.
    Bytes extra;
    extra.S32(int32_t(RValueKind::Int32)).S32(77);
    three.insert(three.begin() + 109, extra.v.begin(), extra.v.end());
    std::vector<uint8_t> one = withCount(two, 1);
    // Bytes 98 to 108 are the record of global 1: 82 + 4 for the count + 12 for the real gives 98,
    // and the 11 bytes of "island" end at 109.
    one.erase(one.begin() + 98, one.begin() + 109);

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* second; // global 1 after the load
    };
    const Case cases[] = {
        {"a global more", three, "island"}, // the third has no global here
        {"a global fewer", one, "changed"}, // global 1 keeps its value
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // In normal operation the report ends the load before anything changes.
        Run_State().score = 0;
        RValue changed;
        RValue_MakeString(&changed, "changed");
        SetGlobal(1, changed);
        try {
            // The report is an exception here and must leave the load before any state is applied,
            // which the score still being 0 confirms.
            Load(c.bytes);
            ADD_FAILURE() << "no error raised";
        } catch (const KXQVLException& e) {
            EXPECT_STREQ(e.Message(), "Save game format has changed");
        }
        EXPECT_EQ(Run_State().score, 0);

        // When the report returns, the rest of the save is read where it lies.
        Error_Suppressed = true;
        Error_Pending = false;
        // Emptied so that their return shows the read found the camera section behind the globals,
        // although the count differed.
        g_cameras = {};
        std::string why;
        const bool loaded = Load(c.bytes, &why);
        const bool reported = Error_Pending;
        // Error_Suppressed is put back before the assertions: a failing ASSERT returns from the
        // test at once and would leave errors suppressed for the tests after it.
        Error_Suppressed = false;
        ASSERT_TRUE(loaded) << why;
        EXPECT_TRUE(reported);
        EXPECT_EQ(Run_State().score, 1234);
        EXPECT_EQ(Global(0)->real, 5.0);
        ASSERT_EQ(Global(1)->Kind(), RValueKind::String);
        EXPECT_STREQ(RValue_GetCString(Global(1)), c.second);
        EXPECT_EQ(Variable_GlobalFlags().Length(), 3);
        // The flags lie right behind the globals, so a correct length and value show that the read
        // stayed in step with the stream.
        EXPECT_EQ(Variable_GlobalFlags()[1], 7);
        EXPECT_EQ(g_cameras, (std::vector<int32_t>{0, 5}));
        EXPECT_EQ(VirtualButton_Count(), 2);
        EXPECT_NE(Instance_FindById(100001), nullptr);
    }
}

TEST_F(TwoRoomSave, RoomWithAPhysicsWorldIsNotSaved) {
    // Any non-null pointer will do, since the test only needs the room to have a world. This room
    // is not the current one, so a physics world anywhere in the table is enough to stop the save.
    // The pointer is cleared again before TearDown sees the room.
    yard->physicsWorld = reinterpret_cast<CPhysicsWorld*>(&m_scratch);
    Buffer_Standard buffer(0, buffer_grow, 1);
    try {
        SaveGame_WriteStream(&buffer);
        ADD_FAILURE() << "no error raised";
    } catch (const KXQVLException& e) {
        EXPECT_STREQ(e.Message(), "ERROR: game_save unavailable for rooms using physics");
    }
    yard->physicsWorld = nullptr;
}

// A stream of state X is loaded over state Y: when it is refused, saving
// again must give Y's bytes.
class RefusedLoad : public TwoRoomSave {
protected:
    void SetUp() override {
        TwoRoomSave::SetUp();
        // The order matters: the stream is taken first, then the score, the hero's position, a
        // global, the cameras and the button count are changed, and the baseline is taken last.
        // Since the two differ in several sections, a refused load that had already applied one of
        // them would alter the next save.
        stream = Save();
        Run_State().score = 5;
        Instance_SetPosition(hero, 300, hero->y);
        SetGlobal(0, *RValue_MakeReal(&m_scratch, 8));
        g_cameras = {3};
        VirtualButton_Count() = 1;
        baseline = Save();
    }
    void ExpectRefused(const std::vector<uint8_t>& bytes, size_t size, const std::string& what) {
        std::string why;
        EXPECT_FALSE(Load(bytes, &why, size)) << what;
        EXPECT_FALSE(why.empty()) << what;
        // A full save is compared instead of single fields, so a partly applied load is noticed
        // wherever the stream covers it.
        EXPECT_EQ(Save(), baseline) << what;
    }
    // The stream with the s32 at offset replaced.
    std::vector<uint8_t> Patched(size_t offset, int32_t value) const {
        std::vector<uint8_t> bytes = stream;
        // Copied byte by byte because offsets such as 82 or 109 are not multiples of 4. The caller
        // must leave four bytes after the offset.
        std::memcpy(bytes.data() + offset, &value, 4);
        return bytes;
    }
    std::vector<uint8_t> stream, baseline;
};

TEST_F(RefusedLoad, EveryTruncationIsRefusedWithNothingChanged) {
    // From nothing at all up to one byte short; the full length is left out, as that stream loads.
    for (size_t size = 0; size < stream.size(); ++size)
        ExpectRefused(stream, size, "cut to " + std::to_string(size));
}

TEST_F(RefusedLoad, DamagedFieldsAreRefusedWithNothingChanged) {
    // Offsets by hand: the header is 82 bytes ("Score: ", "" and "Health: "
    // with their zero bytes); the globals follow: count, a real record (12),
    // a string record ("island": 4 + 7), the flag count and its flags.
    const size_t globals = 82;
    // This is 82 + 4 + 12 + 11 = 109. With three flags the cameras start at 109 + 4 + 12 = 125,
    // and the room table at 125 + 4 + 2 * 4 = 137.
    const size_t flagCount = globals + 4 + 12 + 11;
    int32_t flags;
    std::memcpy(&flags, stream.data() + flagCount, 4);
    const size_t cameras = flagCount + 4 + size_t(flags) * 4;
    const size_t table = cameras + 4 + 2 * 4;
    // Counted from the end, which saves adding up the rooms: a format word and a count (8), then
    // two records of 44 bytes, each with two 16-bit and ten 32-bit numbers.
    const size_t buttons = stream.size() - (8 + 2 * 44);
    struct Case {
        const char* what;
        size_t offset;
        int32_t value;
    };
    // The two button counts fail for different reasons: 129 is more than the table takes, while 3
    // fits the table but needs 3 * 44 = 132 bytes where 88 are left.
    const Case cases[] = {
        {"format word", 0, 853},
        {"global count", globals, 3},
        {"global flag count", flagCount, 0x7FFFFFFF},
        {"negative flag count", flagCount, -1},
        {"camera count", cameras, 1000000},
        {"room table length", table, 0x7FFFFFFF},
        {"negative room table", table, -2},
        {"room present flag of a cut table", table, 4},
        {"button format word", buttons, 851},
        {"button count above the table", buttons + 4, 129},
        {"button count past the stream", buttons + 4, 3},
    };
    for (const Case& c : cases) {
        // The global count is the one case at this offset, and it raises an error instead of
        // returning false, so it cannot go through ExpectRefused.
        if (c.offset == globals) {
            // A different global count is the game's own error.
            try {
                Load(Patched(c.offset, c.value));
                ADD_FAILURE() << c.what << ": no error raised";
            } catch (const KXQVLException& e) {
                EXPECT_STREQ(e.Message(), "Save game format has changed");
            }
            EXPECT_EQ(Save(), baseline) << c.what;
            continue;
        }
        ExpectRefused(Patched(c.offset, c.value), stream.size(), c.what);
    }
}

// Where the s32 word holding value lies in the stream, searched from the
// given end (the instance ids appear once each, the last-used id also in the
// room table's head).
size_t FindWord(const std::vector<uint8_t>& bytes, int32_t value, bool last) {
    size_t found = SIZE_MAX;
    // Moves by one byte, since strings earlier in the stream can leave a word at any offset. The
    // bound keeps the four-byte copy inside the stream.
    for (size_t at = 0; at + 4 <= bytes.size(); ++at) {
        int32_t word;
        std::memcpy(&word, bytes.data() + at, 4);
        if (word != value) continue;
        found = at;
        // Without this break the loop runs on, and found ends at the last match.
        if (!last) break;
    }
    return found;
}

TEST_F(RefusedLoad, WordsNamingNothingInTheGameAreRefusedWithNothingChanged) {
    // The header's third and fourth words; an instance's object index is the
    // third word of its record.
    const size_t currentRoom = 8, pendingRoom = 12;
    // These locals hide the fixture's instance pointers of the same names and are offsets instead.
    // Adding 8 steps over the id and the flags word to the object index.
    const size_t hero = FindWord(stream, 100001, false) + 8;
    const size_t sleeper = FindWord(stream, 100003, false) + 8;
    // The last match is needed: 100004 is also the last-used instance id, which stands earlier, in
    // the head of the room table.
    const size_t away = FindWord(stream, 100004, true) + 8;
    ASSERT_LT(away, stream.size());
    int32_t objectWord;
    std::memcpy(&objectWord, stream.data() + hero, 4);
    ASSERT_EQ(objectWord, 5);
    struct Case {
        const char* what;
        size_t offset;
        int32_t value;
        const char* why;
    };
    // The table has slots 0 to 2 with 1 empty, so room 1 is in range but still refused as the
    // current one, and 3 is the first pending room past the end. The pending -256 is the usual -1
    // with its low byte cleared. Bad objects are tried in the active list, the inactive list and a
    // room that is not current.
    const Case cases[] = {
        {"current room flipped high", currentRoom, 256, "its current room (256) does not exist (at byte 8)"},
        {"current room negative", currentRoom, -1, "its current room (-1) does not exist (at byte 8)"},
        {"current room not running", currentRoom, 1, "its current room (1) does not exist (at byte 8)"},
        {"pending room flipped", pendingRoom, -256, "its pending room (-256) does not exist (at byte 12)"},
        {"pending room past the rooms", pendingRoom, 3, "its pending room (3) does not exist (at byte 12)"},
        {"pending room high", pendingRoom, 0x10000, "its pending room (65536) does not exist (at byte 12)"},
        {"active object flipped high", hero, 65280, "an instance's object (65280) does not exist"},
        {"active object flipped negative", hero, -65536, "an instance's object (-65536) does not exist"},
        {"active object none", hero, -1, "an instance's object (-1) does not exist"},
        {"inactive object", sleeper, 7, "an instance's object (7) does not exist"},
        {"object in a room not current", away, 4, "an instance's object (4) does not exist"},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_FALSE(Load(Patched(c.offset, c.value), &why)) << c.what;
        EXPECT_NE(why.find(c.why), std::string::npos) << c.what << ": " << why;
        const std::vector<uint8_t> now = Save();
        ASSERT_EQ(now, baseline) << c.what;
        EXPECT_EQ(g_cameras, (std::vector<int32_t>{3})) << c.what;
    }

    // The same words naming what the game has are taken: a pending room or
    // any code of the main loop, another running room as the current one.
    const struct {
        const char* what;
        size_t offset;
        int32_t value;
    } accepted[] = {
        {"pending room 2", pendingRoom, 2},
        {"pending end", pendingRoom, kRoomCodeEnd},
        {"pending restart", pendingRoom, kRoomCodeRestart},
        {"pending load", pendingRoom, kRoomCodeLoadGame},
        {"pending end of game", pendingRoom, kRoomEndGame},
        {"current room 2", currentRoom, 2},
        {"object 6", hero, 6},
    };
    for (const auto& c : accepted) {
        std::string why;
        EXPECT_TRUE(Load(Patched(c.offset, c.value), &why)) << c.what << ": " << why;
        // Loading the baseline takes the world back to its second state, so that each patched
        // stream starts from the same one.
        ASSERT_TRUE(Load(baseline, &why)) << why;
    }
}

TEST_F(RefusedLoad, HugeCountsInsideRoomsAreRefused) {
    // Every s32 in the room part set to a huge count in turn: whatever it
    // hits, the load is either refused with nothing changed or reads a
    // stream that still parses whole; it never reads past the bytes.
    const size_t start = 82 + 4 + 12 + 11;
    for (size_t at = start; at + 4 <= stream.size(); at += 4) {
        // As a count this is 1073741824, but as a 32-bit float it is 2.0, so in a float field it
        // is an ordinary number and the load may succeed. Steps of 4 from byte 109 do not follow
        // the fields once a string such as "Hall" (5 bytes) has shifted them, so some writes span
        // two fields.
        std::vector<uint8_t> bytes = Patched(at, 0x40000000);
        std::string why;
        if (Load(bytes, &why)) {
            ASSERT_TRUE(Load(baseline)) << "offset " << at; // back for the next case
        }
        const std::vector<uint8_t> now = Save();
        ASSERT_EQ(now.size(), baseline.size()) << "offset " << at;
        for (size_t k = 0; k < now.size(); ++k)
            ASSERT_EQ(now[k], baseline[k]) << "offset " << at << ", byte " << k;
    }
}

// The stream is spelled out by hand and not taken from a save, so a mistake that the writer and
// the reader share cannot cancel out here. The expected values below come straight from these
// numbers.
TEST_F(SaveGameTest, HandWrittenStreamLoadsIntoTheWorld) {
    Bytes b;
    b.S32(852).S32(9).S32(0).S32(-1).S32(0).S32(250).S32(1).S32(0).Str("Points").S32(2).S32(1).Str("");
    b.F64(40).S32(0).Str("").S32(-1).S32(17).S32(0);
    b.S32(2).S32(0).F64(3).S32(1).Str("cave").S32(0); // two globals, no flags
    b.S32(1).S32(4);                                  // cameras: one number
    b.S32(1).S32(100050).S32(10000020).S32(1);        // one running room
    // The closing text of a lone 0x04 stands for no creation code: the loaded room has
    // hasCreationCodeText false.
    b.Str("Cave").S32(320).S32(240).S32(60).S32(0).U32(0x404040).S32(1).Str("\x04");
    for (int k = 0; k < 8; ++k)
        b.S32(0).S32(0).S32(-1).F32(0).F32(0).S32(1).S32(1).F32(0).F32(0).F32(1).F32(1).S32(0xFFFFFF).F32(1);
    b.S32(1); // views enabled
    for (int k = 0; k < 8; ++k) {
        // The comparison gives 1 for view 0 and 0 for the other seven.
        b.S32(k == 0).S32(-3).S32(4).S32(320).S32(240).S32(0).S32(0).S32(640).S32(480).F32(0);
        // The last word is the view's camera, here the view's own number. View 7 is checked for
        // camera 7, which fails if any of the eight records of 17 values is read at the wrong
        // length.
        b.S32(32).S32(32).S32(-1).S32(-1).S32(-1).S32(-1).S32(k);
    }
    b.S32(1).F32(16).F32(32).S32(2).S32(0).S32(0).S32(16).S32(16).F32(500).S32(10000020).F32(1).F32(1);
    b.S32(0xFFFFFF).F32(1).S32(1);
    b.S32(0); // no layers
    b.S32(1).S32(100050).U32(0x10).S32(6).S32(-1);
    b.F32(0).F32(1).F32(1).F32(1).F32(0).F32(1).U32(0xFFFFFF).S32(-1).F32(3);
    for (float f : {40.0f, 50.0f, 40.0f, 50.0f, 40.0f, 50.0f, 0.0f, 0.0f, 0.0f, 270.0f, 0.0f, 0.0f, 0.0f})
        b.F32(f);
    // The bounding box, then 1 for persistent. The flags word of this instance is 0x10, the same
    // as for the merely visible one in the layout test, so the persistent flag has to come from
    // this word.
    b.S32(40).S32(40).S32(50).S32(50).S32(1);
    for (int a = 0; a < 12; ++a)
        b.S32(a == 0 ? 15 : -1);
    // No path or timeline data, layer -1, one variable in slot 8, and its value: kind 1 for a
    // string, then the text.
    b.S32(0).S32(-1).S32(1).S32(8).S32(1).Str("key");
    b.S32(0); // no inactive instances
    // One button: its two 16-bit numbers, then ten words counting from 0, so mouseButton, the
    // last, is 9.
    b.S32(852).S32(1).S16(1).S16(0);
    for (int k = 0; k < 10; ++k)
        b.S32(k);

    std::string why;
    ASSERT_TRUE(Load(b.v, &why)) << why;
    EXPECT_EQ(Run_State().gameId, 9);
    EXPECT_EQ(Run_State().score, 250);
    EXPECT_EQ(Run_State().captionScore, "Points");
    EXPECT_TRUE(Run_State().showLives);
    EXPECT_EQ(Run_State().health, 40.0);
    EXPECT_EQ(Run_State().stepCount, 17);
    EXPECT_EQ(Global(0)->real, 3.0);
    EXPECT_STREQ(RValue_GetCString(Global(1)), "cave");
    EXPECT_EQ(g_cameras, (std::vector<int32_t>{4}));
    RoomModel* room = Room_Current();
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(room->caption, "Cave");
    EXPECT_EQ(room->width, 320);
    EXPECT_EQ(room->speed, 60);
    EXPECT_FALSE(room->hasCreationCodeText);
    EXPECT_EQ(room->views[0].viewX, -3.0f);
    EXPECT_EQ(room->views[7].camera, 7);
    ASSERT_EQ(room->tiles.size(), 1u);
    EXPECT_EQ(room->tiles[0].depth, 500.0f);
    EXPECT_EQ(Room_LastInstanceId(), 100050);
    CInstance* i = Instance_FindById(100050);
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i->objectIndex, 6);
    EXPECT_EQ(i->x, 40.0f);
    EXPECT_EQ(i->depth, 3.0f);
    EXPECT_EQ(i->alarms[0], 15);
    EXPECT_TRUE(i->instanceFlags & kInstanceFlagPersistent);
    EXPECT_EQ(i->pathTimeline, nullptr);
    EXPECT_STREQ(RValue_GetCString(i->FindSlot(8)), "key");
    EXPECT_EQ(VirtualButton_Count(), 1);
    EXPECT_EQ(VirtualButton_Table()[0].flags, 1);
    EXPECT_EQ(VirtualButton_Table()[0].mouseButton, 9);
}

TEST_F(SaveGameTest, QueuedLoadWaitsForTheNextStepAndTheLastBufferWins) {
    Room_SetCurrent(InstallRoom(0, {}));
    Run_State().currentRoomIndex = 0;
    Run_State().score = 10;
    const int first = Buffer_Create(0, buffer_grow, 1);
    ASSERT_TRUE(SaveGame_WriteStream(Buffer_Get(first)));
    Run_State().score = 20;
    const int second = Buffer_Create(0, buffer_grow, 1);
    ASSERT_TRUE(SaveGame_WriteStream(Buffer_Get(second)));
    Run_State().score = 30;

    // Three scores tell the outcomes apart: 10 would mean the first queued buffer won, 20 the
    // second, and 30 that nothing was applied. The refused id 999 must also leave the queued load
    // in place, or 20 would not appear.
    EXPECT_TRUE(SaveGame_QueueLoad(first));
    EXPECT_TRUE(SaveGame_QueueLoad(second));
    EXPECT_FALSE(SaveGame_QueueLoad(999)); // names no buffer
    EXPECT_EQ(Run_State().score, 30);      // nothing yet
    // A save in the same step keeps the state from before the load.
    const int third = Buffer_Create(0, buffer_grow, 1);
    ASSERT_TRUE(SaveGame_SaveToBuffer(third));
    int32_t savedScore;
    std::memcpy(&savedScore, Buffer_Get(third)->data + 20, 4); // the sixth header word
    EXPECT_EQ(savedScore, 30);
    SaveGame_ApplyPendingLoad();
    EXPECT_EQ(Run_State().score, 20);
    // Applied once: a second step changes nothing.
    Run_State().score = 40;
    SaveGame_ApplyPendingLoad();
    EXPECT_EQ(Run_State().score, 40);
    // The buffers are the game's: they stay.
    EXPECT_NE(Buffer_Get(first), nullptr);
    EXPECT_NE(Buffer_Get(second), nullptr);
}

TEST_F(SaveGameTest, SaveToBufferNeedsABufferAndWritesAtItsPosition) {
    EXPECT_FALSE(SaveGame_SaveToBuffer(-1));
    EXPECT_FALSE(SaveGame_SaveToBuffer(500));
    const int id = Buffer_Create(0, buffer_grow, 1);
    IBuffer* buffer = Buffer_Get(id);
    RValue seven;
    RValue_MakeReal(&seven, 7);
    // One byte in front makes the save start at position 1 instead of 0.
    buffer->Write(buffer_u8, &seven);
    ASSERT_TRUE(SaveGame_SaveToBuffer(id));
    EXPECT_EQ(buffer->data[0], 7);
    int32_t word;
    std::memcpy(&word, buffer->data + 1, 4);
    EXPECT_EQ(word, 852);

    // The seek position ends where writing the save in place leaves it, a
    // buffer the save fills to its last byte included.
    const int reference = Buffer_Create(0, buffer_grow, 1);
    Buffer_Get(reference)->Write(buffer_u8, &seven);
    ASSERT_TRUE(SaveGame_WriteStream(Buffer_Get(reference)));
    const int32_t end = Buffer_Get(reference)->seekPosition;
    EXPECT_EQ(buffer->seekPosition, end);
    struct Case {
        int type, size;
        int32_t seek;
    };
    // Here end counts the leading byte and the save. A wrap buffer of exactly that size has its
    // position brought round to 0, while a fixed one stays at end; with nine bytes to spare both
    // stop at end. The grow buffer has room for the leading byte alone and must enlarge itself for
    // the save.
    for (const Case& c : {Case{buffer_fixed, end, end}, Case{buffer_fixed, end + 9, end}, Case{buffer_wrap, end, 0},
                          Case{buffer_wrap, end + 9, end}, Case{buffer_grow, 1, end}}) {
        // Type and size are packed into one number for the failure message: the last six digits
        // are the size, those before them the type.
        SCOPED_TRACE(c.type * 1000000 + c.size);
        const int intoId = Buffer_Create(c.size, c.type, 1);
        IBuffer* into = Buffer_Get(intoId);
        into->Write(buffer_u8, &seven);
        ASSERT_TRUE(SaveGame_SaveToBuffer(intoId));
        EXPECT_EQ(into->seekPosition, c.seek);
    }
}

TEST_F(SaveGameTest, VirtualButtonSectionIsBoundedByTheTable) {
    Bytes section;
    // A negative first number shows that the 16-bit fields are read with their sign.
    section.S32(852).S32(1).S16(-3).S16(4);
    for (int k = 1; k <= 10; ++k)
        section.S32(k * 10);
    std::vector<VirtualButton> read;
    SaveStreamReader in(section.v.data(), section.v.size(), 1);
    ASSERT_TRUE(VirtualButton_Parse(in, &read));
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].flags, -3);
    EXPECT_EQ(read[0].second, 4);
    EXPECT_EQ(read[0].x, 10);
    EXPECT_EQ(read[0].mouseButton, 100);

    // 129 records would fit the bytes but not the table.
    Bytes many;
    many.S32(852).S32(129);
    // Eleven zero words make one record of 44 bytes, as its two 16-bit numbers share the first
    // word.
    for (int k = 0; k < 129 * 11; ++k)
        many.S32(0);
    SaveStreamReader tooMany(many.v.data(), many.v.size(), 1);
    EXPECT_FALSE(VirtualButton_Parse(tooMany, &read));
}

TEST(SaveStreamReader, ReadsAlignedAndRefusesWhatRunsPastTheEnd) {
    // Alignment 4: the s16 at 0, the s32 after it at 4, the string at 8.
    Bytes b;
    // The second 16-bit number is the padding, written by hand: it fills bytes 2 and 3 so that the
    // next word starts at 4.
    b.S16(-2).S16(0).S32(99).Str("ab");
    SaveStreamReader in(b.v.data(), b.v.size(), 4);
    int32_t s16, s32;
    std::string text;
    ASSERT_TRUE(in.ReadS16(&s16));
    ASSERT_TRUE(in.ReadS32(&s32));
    ASSERT_TRUE(in.ReadString(&text));
    EXPECT_EQ(s16, -2);
    EXPECT_EQ(s32, 99);
    EXPECT_EQ(text, "ab");
    // The string ends at byte 11, the end of the data, and the next aligned position would be 12,
    // so nothing is left to read.
    EXPECT_FALSE(in.ReadS16(&s16));

    // A string without its zero byte, an array longer than the bytes, a
    // nesting deeper than the form allows.
    Bytes noZero;
    noZero.S32(1);
    // Pushed as a bare byte because Str would add the closing zero.
    noZero.v.push_back('x');
    Bytes longArray;
    // An array that claims 1000 items but is followed by one real.
    longArray.S32(2).S32(1000).S32(0).F64(1);
    Bytes deep;
    // Running up to and including the limit gives one array more than is allowed, each holding the
    // next as its single item.
    for (int k = 0; k <= kValueNestingLimit; ++k)
        deep.S32(2).S32(1);
    deep.S32(5);
    for (const Bytes* bad : {&noZero, &longArray, &deep}) {
        SaveStreamReader r(bad->v.data(), bad->v.size(), 1);
        RValue v;
        EXPECT_FALSE(r.ReadValue(&v));
        // A refused value ends as Undefined, so no half-read array or string is left for the
        // caller.
        EXPECT_EQ(v.Kind(), RValueKind::Undefined);
    }
}

} // namespace
