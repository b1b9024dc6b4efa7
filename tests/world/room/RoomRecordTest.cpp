// Rooms from the ROOM chunk: the record by bytecode version and record
// level, backgrounds, views, stored instances and tiles, physics settings,
// and hostile chunks refused cleanly.

#include "../WorldTestSupport.h"

#include "world/camera/Camera.h"
#include "world/room/RoomRegistry.h"
#include "world/services/RoomServices.h"
#include "world/support/FakePhysics.h"

#include <cmath>
#include <cstring>
#include <functional>

namespace worldtest {
namespace {

// Each test builds a small data file in memory, loads it and compares what Room_Get then returns
// with the values put in. LoadOne wraps a single room record for LoadRooms, which writes the
// header, an optional code chunk and then the rooms chunk. Rooms stay registered after a load, so
// tests that load in a loop clear the state between rounds. The HostileRooms cases and the table
// of spoiled images work the other way round: they change one word of a valid file and expect a
// refusal, a matching message and an empty registry.
class Rooms : public WorldFixture {
protected:
    // Physics rooms get a recording world.
    FakePhysics m_physics;
    // The rooms are freed first, while the base fixture's state is still there. m_physics is still
    // alive too, since members are destroyed only after TearDown has returned.
    void TearDown() override {
        Room_FreeAll();
        WorldFixture::TearDown();
    }
    // The version argument replaces the bytecode version in the header only. The layout of the
    // written records follows rooms.bytecodeVersion, so a caller can make the two disagree on
    // purpose.
    bool LoadRooms(const RoomsFields& rooms, uint8_t version = 17, HeaderFields header = Header(),
                   bool withCode = false) {
        header.bytecodeVersion = version;
        DataFileBuilder file;
        AddHeader(file, header);
        if (withCode) {
            CodeFields code;
            // The chunk's only entry, at index 0. The creation code test refers to it by id 0.
            code.entries = {CodeEntryFields{"qvl_RoomCC_room0_Create", {0}}};
            AddCode(file, code);
        }
        AddRooms(file, rooms);
        return Load(file);
    }
    // Gives the record layout and the header the same version. A test that needs them to differ,
    // or needs other header fields, calls LoadRooms itself.
    bool LoadOne(const RoomFields& room, uint8_t version = 17, bool withCode = false) {
        RoomsFields f;
        f.bytecodeVersion = version;
        f.rooms = {room};
        return LoadRooms(f, version, Header(), withCode);
    }
};

// Width and height get different values, so reading one in place of the other would show, and
// speed 45 differs from the default of 30.
TEST_F(Rooms, TheRecordsSettingsBecomeTheRooms) {
    RoomFields r;
    r.name = "rm_title";
    r.caption = "Title";
    r.width = 1024;
    r.height = 768;
    r.speed = 45;
    r.persistent = true;
    r.colour = 0x123456;
    r.showColour = false;
    ASSERT_TRUE(LoadOne(r)) << DataFile_LastError();
    RoomModel* room = Room_Get(0);
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(room->name, "rm_title");
    EXPECT_EQ(room->caption, "Title");
    EXPECT_EQ(room->width, 1024);
    EXPECT_EQ(room->height, 768);
    EXPECT_EQ(room->speed, 45);
    EXPECT_TRUE(room->persistent);
    EXPECT_EQ(room->colour, 0x123456u);
    EXPECT_FALSE(room->showColour);
    EXPECT_STREQ(Room_GetName(0), "rm_title");
}

TEST_F(Rooms, CreationCodeExistsOnlyInGamesWithCode) {
    struct Case {
        bool withCode;
        int32_t id;
        bool text, code;
    };
    // The text flag follows the presence of a code chunk, not the id: with code and id -1 it is
    // still true while the code pointer is null. Without the chunk even id 0 gives neither.
    for (const Case c :
         {Case{false, 0, false, false}, Case{true, 0, true, true}, Case{true, -1, true, false}}) {
        RoomFields r;
        r.creationCode = c.id;
        ASSERT_TRUE(LoadOne(r, 17, c.withCode)) << DataFile_LastError();
        EXPECT_EQ(Room_Get(0)->hasCreationCodeText, c.text);
        EXPECT_EQ(Room_Get(0)->creationCode != nullptr, c.code);
        Room_FreeAll();
        FreeGameData();
    }
}

TEST_F(Rooms, FlagBitsAndTheRecordLevelInTheUpperHalf) {
    struct Case {
        uint32_t flags;
        int16_t level;
        bool views, clearView, clearDisplay, layers, sequences;
    };
    // Bit 0 turns views on and bit 1 clears the view background, while bit 2 is inverted: set, it
    // stops the clearing of the display buffer. Flags 5 with level 2 form the word 0x00020005,
    // which gives views on, no display clearing and layers. Layers appear from level 2 and
    // sequences from level 3. Level -1 fills the upper half with 0xFFFF and must be read as
    // signed, or it would pass for a very high level with both lists.
    const Case cases[] = {
        {0, 0, false, false, true, false, false}, {5, 2, true, false, false, true, false},
        {2, 1, false, true, true, false, false},  {7, 3, true, true, false, true, true},
        {1, -1, true, false, true, false, false},
    };
    for (const Case& c : cases) {
        RoomFields r;
        r.flags = c.flags;
        r.level = c.level;
        r.layers.resize(2); // two empty slots
        ASSERT_TRUE(LoadOne(r)) << DataFile_LastError();
        RoomModel* room = Room_Get(0);
        SCOPED_TRACE(c.flags);
        EXPECT_EQ(room->viewsEnabled, c.views);
        EXPECT_EQ(room->clearViewBackground, c.clearView);
        EXPECT_EQ(room->clearDisplayBuffer, c.clearDisplay);
        EXPECT_EQ(room->recordLevel, c.level);
        EXPECT_EQ(room->layerList.present, c.layers);
        EXPECT_EQ(room->sequenceList.present, c.sequences);
        // Both slots are empty, yet the size is 2: the list counts slots, not the layers that
        // exist.
        if (c.layers) {
            EXPECT_EQ(room->layerList.records.size(), 2u);
        }
        Room_FreeAll();
        FreeGameData();
    }
}

TEST_F(Rooms, PhysicsGravityIsTruncatedTowardZero) {
    RoomFields r;
    r.physics = true;
    // The pair tells truncation from other roundings: 9.8 gives 9 where rounding to nearest would
    // give 10, and -0.5 gives 0 where rounding down would give -1.
    r.gravityX = 9.8f;
    r.gravityY = -0.5f;
    // 1/32 has an exact binary form, so the float can be compared for equality after the load.
    r.pixelsToMetres = 0.03125f;
    ASSERT_TRUE(LoadOne(r)) << DataFile_LastError();
    RoomModel* room = Room_Get(0);
    EXPECT_TRUE(room->physics);
    EXPECT_EQ(room->gravityX, 9);
    EXPECT_EQ(room->gravityY, 0);
    EXPECT_EQ(room->pixelsToMetres, 0.03125f);
    float ptm = 0, gx = 0, gy = 0;
    int updateSpeed = 0;
    // Reads the settings back from the room's physics world, to show that it got the truncated
    // gravity of 9 and 0, not the 9.8 and -0.5 of the record.
    ASSERT_TRUE(Physics_WorldSettings(room->physicsWorld, &ptm, &updateSpeed, &gx, &gy));
    // New mode: the header's game speed (60), not the room's 30.
    EXPECT_EQ(updateSpeed, 60);
    EXPECT_EQ(gx, 9.0f);
    EXPECT_EQ(gy, 0.0f);
}

TEST_F(Rooms, OldModeWorldsRunAtTheRoomSpeed) {
    RoomsFields f;
    RoomFields r;
    r.physics = true;
    r.speed = 25;
    f.rooms = {r};
    HeaderFields h;
    // Major version 1 selects the old mode, in which the world's update speed is the room's own
    // 25.
    h.majorVersion = 1;
    ASSERT_TRUE(LoadRooms(f, 17, h)) << DataFile_LastError();
    float ptm = 0, gx = 0, gy = 0;
    int updateSpeed = 0;
    ASSERT_TRUE(Physics_WorldSettings(Room_Get(0)->physicsWorld, &ptm, &updateSpeed, &gx, &gy));
    EXPECT_EQ(updateSpeed, 25);
}

// In C++, converting a NaN or an out-of-range float to an integer is undefined, so the loader has
// to handle both before it converts. NaN becomes 0, and -1e30, far below the int32 range, stops at
// INT32_MIN.
TEST_F(Rooms, HostileGravityDoesNotOverflowTheConversion) {
    RoomFields r;
    r.physics = true;
    r.gravityX = NAN;
    r.gravityY = -1e30f;
    ASSERT_TRUE(LoadOne(r)) << DataFile_LastError();
    EXPECT_EQ(Room_Get(0)->gravityX, 0);
    EXPECT_EQ(Room_Get(0)->gravityY, INT32_MIN);
}

TEST_F(Rooms, APhysicsRoomWhoseScaleIsNotAboveZeroRefusesTheFile) {
    // NaN compares false with everything, so a plain check for a scale at or below zero would let
    // it through. INFINITY is above zero and is still refused.
    for (const float scale : {0.0f, -0.1f, NAN, INFINITY}) {
        RoomFields r;
        r.physics = true;
        r.pixelsToMetres = scale;
        EXPECT_FALSE(LoadOne(r)) << scale;
        EXPECT_NE(std::string(DataFile_LastError()).find("physics scale"), std::string::npos)
            << DataFile_LastError();
        Room_FreeAll();
        FreeGameData();
    }
}

TEST_F(Rooms, BytecodeFiveAndBelowHaveNoPhysicsWhateverTheRecordHolds) {
    RoomsFields f;
    RoomFields r;
    r.physics = true;
    r.gravityX = 3.0f;
    f.rooms = {r};
    f.bytecodeVersion = 17; // the physics words are there
    // The header's version 5 decides, not the record: physics is set and gravityX is 3 in the
    // file, but the room must show no physics, gravity 0 and no world.
    ASSERT_TRUE(LoadRooms(f, 5)) << DataFile_LastError();
    EXPECT_FALSE(Room_Get(0)->physics);
    EXPECT_EQ(Room_Get(0)->gravityX, 0);
    EXPECT_EQ(Room_Get(0)->physicsWorld, nullptr);

    // The short record of the old layout loads too.
    FreeGameData();
    Room_FreeAll();
    // Now the layout matches the header, so the record is written the way version 5 has it.
    f.bytecodeVersion = 5;
    ASSERT_TRUE(LoadRooms(f, 5)) << DataFile_LastError();
    EXPECT_FALSE(Room_Get(0)->physics);
}

TEST_F(Rooms, BackgroundsFillTheirSlotsAndOthersKeepDefaults) {
    RoomFields r;
    RoomBackgroundFields b;
    b.visible = true;
    b.foreground = true;
    b.index = 3;
    b.x = -12;
    b.y = 40;
    b.tileX = false;
    b.hspeed = 2;
    b.vspeed = -3;
    b.stretch = true; // background 3 does not exist: scales stay 1
    // A default entry comes first so that the filled one lands in slot 1. A reader that mixed up
    // entries or their size would then not find these values.
    r.backgrounds = {RoomBackgroundFields{}, b};
    ASSERT_TRUE(LoadOne(r)) << DataFile_LastError();
    const RoomBackground& s = Room_Get(0)->backgrounds[1];
    EXPECT_TRUE(s.visible);
    EXPECT_TRUE(s.foreground);
    EXPECT_EQ(s.index, 3);
    // The record holds whole numbers and the room holds floats, so -12 comes back as -12.0f. The
    // same goes for the speeds below.
    EXPECT_EQ(s.x, -12.0f);
    EXPECT_EQ(s.y, 40.0f);
    EXPECT_FALSE(s.tileX);
    EXPECT_TRUE(s.tileY);
    EXPECT_EQ(s.hspeed, 2.0f);
    EXPECT_EQ(s.vspeed, -3.0f);
    EXPECT_EQ(s.xscale, 1.0f);
    EXPECT_EQ(s.yscale, 1.0f);
    EXPECT_EQ(s.blend, 0xFFFFFF);
    EXPECT_EQ(s.alpha, 1.0f);
    // Slot 7 lies beyond the two listed backgrounds, so it shows the defaults: hidden, tiled and
    // with index -1 for no background.
    const RoomBackground& unused = Room_Get(0)->backgrounds[7];
    EXPECT_FALSE(unused.visible);
    EXPECT_EQ(unused.index, -1);
    EXPECT_TRUE(unused.tileX);
}

TEST_F(Rooms, NewModeLoadMakesTheDefaultCameraBeforeTheViewCameras) {
    RoomFields r;
    RoomViewFields v;
    v.viewX = 10;
    v.viewWidth = 320;
    r.views = {v};
    ASSERT_TRUE(LoadOne(r)) << DataFile_LastError();
    // Camera ids are given out in order of creation. The default camera holds 0, so the only view
    // of the room gets 1; if the views came first, the two numbers would be swapped.
    EXPECT_EQ(Camera_DefaultId(), 0);
    const int id = Room_Get(0)->views[0].camera;
    EXPECT_EQ(id, 1);
    ASSERT_NE(Camera_Get(id), nullptr);
    EXPECT_EQ(Camera_Get(id)->x, 10.0f);
    EXPECT_EQ(Camera_Get(id)->width, 320.0f);
    EXPECT_EQ(Camera_FirstSearchableSlot(), 1);
}

TEST_F(Rooms, ViewsFillTheirSlotsAndGetCamerasInNewMode) {
    RoomFields r;
    RoomViewFields v;
    v.visible = true;
    v.viewX = 10;
    v.viewY = 20;
    v.viewWidth = 320;
    v.viewHeight = 240;
    v.portX = 5;
    v.portY = 6;
    v.portWidth = 800;
    v.portHeight = 600;
    v.hborder = 64;
    v.vborder = 48;
    v.hspeed = 4;
    v.vspeed = 5;
    v.object = 2;
    // The second view is left at its defaults to show that each listed view gets a camera of its
    // own, not one shared by the room.
    r.views = {v, RoomViewFields{}};
    ASSERT_TRUE(LoadOne(r)) << DataFile_LastError();
    const RoomView& s = Room_Get(0)->views[0];
    EXPECT_TRUE(s.visible);
    EXPECT_EQ(s.viewX, 10.0f);
    EXPECT_EQ(s.viewY, 20.0f);
    EXPECT_EQ(s.viewWidth, 320.0f);
    EXPECT_EQ(s.viewHeight, 240.0f);
    EXPECT_EQ(s.portX, 5);
    EXPECT_EQ(s.portY, 6);
    EXPECT_EQ(s.portWidth, 800);
    EXPECT_EQ(s.portHeight, 600);
    EXPECT_EQ(s.hborder, 64);
    EXPECT_EQ(s.vborder, 48);
    EXPECT_EQ(s.hspeed, 4);
    EXPECT_EQ(s.vspeed, 5);
    EXPECT_EQ(s.object, 2);
    EXPECT_EQ(s.angle, 0.0f);
    const RoomView& second = Room_Get(0)->views[1];
    // Only validity and difference are checked here, so this test does not depend on which ids the
    // cameras get.
    EXPECT_GE(s.camera, 0);
    EXPECT_GE(second.camera, 0);
    EXPECT_NE(s.camera, second.camera);
    // A slot the record does not list keeps the defaults and no camera.
    const RoomView& unused = Room_Get(0)->views[2];
    EXPECT_EQ(unused.camera, -1);
    EXPECT_EQ(unused.viewWidth, 640.0f);
    EXPECT_EQ(unused.hborder, 32);
    EXPECT_EQ(unused.hspeed, -1);
}

TEST_F(Rooms, AStretchedBackgroundIsScaledToTheRoom) {
    DataFileBuilder file;
    AddHeader(file, Header());
    PageEntryFields page;
    // Source, target and frame sizes agree, so the expected scale is the same whichever of them
    // the background's size is taken from.
    page.sourceWidth = page.targetWidth = page.frameWidth = 64;
    page.sourceHeight = page.targetHeight = page.frameHeight = 32;
    AddTexturePageEntries(file, {page});
    BackgroundFields background;
    // The size is reached through a chain of indexes: the room's background 0 leads to this
    // background, and that leads to page entry 0, which is 64 by 32.
    background.pageEntry = 0;
    AddBackgrounds(file, {background});
    RoomFields r;
    r.width = 640;
    r.height = 480;
    RoomBackgroundFields stretched, plain;
    stretched.index = 0;
    stretched.stretch = true;
    plain.index = 0;
    r.backgrounds = {stretched, plain};
    RoomsFields f;
    f.rooms = {r};
    AddRooms(file, f);
    ASSERT_TRUE(Load(file)) << DataFile_LastError();
    // The scale is room size over background size on each axis: 640 / 64 = 10 and 480 / 32 = 15.
    // The second slot uses the same background without the stretch flag and stays at 1.
    EXPECT_EQ(Room_Get(0)->backgrounds[0].xscale, 10.0f);
    EXPECT_EQ(Room_Get(0)->backgrounds[0].yscale, 15.0f);
    EXPECT_EQ(Room_Get(0)->backgrounds[1].xscale, 1.0f);
}

TEST_F(Rooms, OldModeViewsMakeNoCameras) {
    RoomsFields f;
    RoomFields r;
    r.views = {RoomViewFields{}};
    f.rooms = {r};
    HeaderFields h;
    h.majorVersion = 1;
    ASSERT_TRUE(LoadRooms(f, 17, h)) << DataFile_LastError();
    // The view is listed in the record, yet in old mode its camera stays at -1, the same value an
    // unlisted slot has.
    EXPECT_EQ(Room_Get(0)->views[0].camera, -1);
}

TEST_F(Rooms, StoredInstancesKeepRecordOrderAndGetCodeTableIndexes) {
    RoomFields r;
    RoomInstanceFields a, b, c;
    a.x = 16;
    a.y = -32;
    a.object = 4;
    a.id = 100005;
    // A code id from the file. After the load the instance holds an index into the code table
    // instead, so this 7 comes back as 0 below.
    a.creationCode = 7;
    a.xscale = 2.5f;
    a.yscale = -1.0f;
    a.imageSpeed = 0.25f;
    a.imageIndex = 3;
    // The top bit is set, so the colour must be kept as an unsigned 32-bit value to compare equal.
    a.colour = 0x80FF0000u;
    a.rotation = 90.0f;
    b.object = -1; // kept, never instantiated
    b.id = 100006;
    c.object = 1;
    c.id = 100007;
    c.preCreateCode = 9;
    r.instances = {a, b, c};
    ASSERT_TRUE(LoadOne(r, 17, true)) << DataFile_LastError();
    // The rooms make the table's first entries.
    const int entriesBefore = 0;
    RoomModel* room = Room_Get(0);
    ASSERT_EQ(room->StoredInstanceCount(), 3);
    const RoomInstanceRecord first = room->StoredInstance(0);
    EXPECT_EQ(first.x, 16);
    EXPECT_EQ(first.y, -32);
    EXPECT_EQ(first.object, 4);
    EXPECT_EQ(first.id, 100005);
    EXPECT_EQ(first.xscale, 2.5f);
    EXPECT_EQ(first.yscale, -1.0f);
    EXPECT_EQ(first.imageSpeed, 0.25f);
    EXPECT_EQ(first.imageIndex, 3);
    EXPECT_EQ(first.colour, 0x80FF0000u);
    EXPECT_EQ(first.rotation, 90.0f);
    // The record without an object keeps its place. Dropping it would move the third record to
    // index 1 and shift the code table indexes after it.
    EXPECT_EQ(room->StoredInstance(1).object, -1);
    EXPECT_EQ(room->StoredInstance(2).id, 100007);
    // Two code table entries per record, in record order; -1 ids hold null.
    EXPECT_EQ(Code_EntryCount(), entriesBefore + 6);
    EXPECT_EQ(first.creationCode, entriesBefore);
    EXPECT_EQ(first.preCreateCode, entriesBefore + 1);
    ASSERT_NE(Code_GetEntry(first.creationCode), nullptr);
    EXPECT_EQ(Code_GetEntry(first.preCreateCode), nullptr);
    // Record i owns entries 2i and 2i + 1, creation code first and pre-create code second. For the
    // third record, i = 2, the pre-create code is at 2 * 2 + 1 = 5.
    EXPECT_EQ(room->StoredInstance(2).preCreateCode, entriesBefore + 5);
    EXPECT_NE(Code_GetEntry(entriesBefore + 5), nullptr);
}

TEST_F(Rooms, ARoomWithoutInstancesClearsItsInstanceListInTheImage) {
    RoomFields r;
    ASSERT_TRUE(LoadOne(r)) << DataFile_LastError();
    RoomModel* room = Room_Get(0);
    EXPECT_FALSE(room->hasStoredInstances);
    EXPECT_EQ(room->StoredInstanceCount(), 0);
    // Byte 48 of a room record holds the offset of its instance list. It reads 0 after the load,
    // so the image agrees with hasStoredInstances.
    EXPECT_EQ(Data_ReadLE32(room->record + 48), 0u);
}

TEST_F(Rooms, StoredTilesAreReadInOrder) {
    RoomFields r;
    RoomTileFields t;
    t.x = 32;
    t.y = 48;
    t.background = 2;
    t.left = 16;
    t.top = 8;
    t.width = 24;
    t.height = 12;
    t.depth = -100;
    t.id = 10000042;
    t.xscale = 2.0f;
    t.yscale = 0.5f;
    t.colour = 0x7F00FF00u;
    // The tile under test is the second one, so reading it also proves the step from one tile
    // record to the next.
    r.tiles = {RoomTileFields{}, t};
    ASSERT_TRUE(LoadOne(r)) << DataFile_LastError();
    RoomModel* room = Room_Get(0);
    ASSERT_EQ(room->StoredTileCount(), 2);
    const RoomTileRecord s = room->StoredTile(1);
    EXPECT_EQ(s.x, 32);
    EXPECT_EQ(s.y, 48);
    EXPECT_EQ(s.background, 2);
    EXPECT_EQ(s.left, 16);
    EXPECT_EQ(s.top, 8);
    EXPECT_EQ(s.width, 24);
    EXPECT_EQ(s.height, 12);
    EXPECT_EQ(s.depth, -100);
    EXPECT_EQ(s.id, 10000042);
    EXPECT_EQ(s.xscale, 2.0f);
    EXPECT_EQ(s.yscale, 0.5f);
    EXPECT_EQ(s.colour, 0x7F00FF00u);
}

TEST_F(Rooms, AnEmptySlotHoldsNoRoomAndNoName) {
    RoomsFields f;
    RoomFields a, c;
    a.name = "rm_a";
    c.name = "rm_c";
    // The empty slot still takes up index 1, so the third room keeps index 2. Room_Count counts
    // slots and gives 3, while Room_CountExisting skips the gap and gives 2.
    f.rooms = {a, std::nullopt, c};
    ASSERT_TRUE(LoadRooms(f)) << DataFile_LastError();
    EXPECT_EQ(Room_Get(1), nullptr);
    EXPECT_FALSE(Room_Exists(1));
    EXPECT_STREQ(Room_GetName(1), "<undefined>");
    EXPECT_STREQ(Room_GetName(2), "rm_c");
    EXPECT_EQ(Room_Count(), 3);
    EXPECT_EQ(Room_CountExisting(), 2);
}

// Hostile chunks: each spoils one word of a valid room record.
struct HostileCase {
    // Becomes the last part of the test's name, so it must be unique in the list and, as
    // GoogleTest demands, made of letters and digits without spaces.
    const char* name;
    // A byte offset from the start of the room record, not from the start of the file. The word
    // replaces the four bytes there.
    uint32_t recordOffset;
    uint32_t word;
    // A fragment of the expected error text. It ties each refusal to the word that was spoiled, so
    // a refusal for some other reason fails the test.
    const char* message;
};

// Rooms already derives from a test fixture, so the parameter comes in through WithParamInterface;
// TestWithParam would bring a second test base class.
class HostileRooms : public Rooms, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileRooms, AreRefusedCleanly) {
    const HostileCase& c = GetParam();
    RoomFields r;
    r.instances = {RoomInstanceFields{}};
    r.overwrite = {{c.recordOffset, c.word}};
    EXPECT_FALSE(LoadOne(r));
    EXPECT_TRUE(DataFile_Refused());
    EXPECT_NE(DataFile_LastError().find(c.message), std::string::npos) << DataFile_LastError();
    // A refused file must leave no room behind, not even one that was partly read.
    EXPECT_EQ(Room_Count(), 0);
}

// The offsets are the record's pointers: name at 0, caption at 4, then the background, view,
// instance and tile lists from 40 to 52. Values near the top of the range would wrap in 32-bit
// sums, as 0xFFFFFFF0 + 16 gives 0, and so seem to fit. Values 8 and 0x10 lie inside the file but
// ahead of the rooms chunk, so checking against the file size alone would accept them.
INSTANTIATE_TEST_SUITE_P(
    Words, HostileRooms,
    ::testing::Values(HostileCase{"NameOutsideTheFile", 0, 0xFFFFFF00u, "name lies outside"},
                      HostileCase{"CaptionOutsideTheFile", 4, 0x7FFFFFFFu, "caption lies outside"},
                      HostileCase{"BackgroundListOutsideTheChunk", 40, 0xFFFFFFF0u, "room background"},
                      HostileCase{"ViewListAtTheFileStart", 44, 8u, "room view"},
                      HostileCase{"InstanceListOutsideTheChunk", 48, 0x10u, "room instance"},
                      HostileCase{"TileListPastTheEnd", 52, 0xFFFFFFFFu, "room tile"}),
    [](const auto& info) { return std::string(info.param.name); });

// The body offset of the ROOM chunk in a built file.
size_t RoomChunkBody(const std::vector<uint8_t>& image) {
    // Chunks start at byte 8, each with a four-byte id, a four-byte body length and the body. A
    // chunk at 8 with a length of 100 puts the next one at 8 + 8 + 100 = 116. The loop condition
    // keeps the eight header bytes inside the image before they are read.
    for (size_t at = 8; at + 8 <= image.size(); at += 8 + Data_ReadLE32(image.data() + at + 4))
        if (std::memcmp(image.data() + at, "ROOM", 4) == 0) return at + 8;
    // No body can start at 0, since the first possible one is at 16, so 0 can stand for a missing
    // chunk.
    return 0;
}

TEST_F(Rooms, CountsAndOffsetsPastTheirChunkAreRefused) {
    struct Case {
        const char* name;
        // (image, ROOM body, room record, instance list, view list)
        std::function<void(std::vector<uint8_t>&, size_t, size_t, size_t, size_t)> spoil;
        const char* message;
    };
    // Writes without a bounds check, so the cases pass only positions found in the built image.
    auto put = [](std::vector<uint8_t>& image, size_t at, uint32_t v) {
        Data_WriteLE32(image.data() + at, v);
    };
    // The chunk body and each list start with a count followed by offsets, so position + 4 is the
    // first offset. The cases spoil either the count or that first offset.
    const Case cases[] = {
        {"room count",
         [&](auto& image, size_t body, size_t, size_t, size_t) { put(image, body, 0x40000000u); },
         "room count"},
        {"record offset",
         [&](auto& image, size_t body, size_t, size_t, size_t) { put(image, body + 4, 0xFFFFFFF0u); },
         "room record"},
        {"record in the header",
         [&](auto& image, size_t body, size_t, size_t, size_t) { put(image, body + 4, 8); }, "room record"},
        {"instance count beyond the data",
         [&](auto& image, size_t, size_t, size_t inst, size_t) { put(image, inst, 100000); },
         "room instance"},
        {"instance record cut by the chunk end",
         [&](auto& image, size_t, size_t, size_t inst, size_t) {
             put(image, inst + 4, uint32_t(image.size() - 20));
         },
         "room instance"},
        {"empty instance slot",
         [&](auto& image, size_t, size_t, size_t inst, size_t) { put(image, inst + 4, 0); },
         "room instance 0 is missing"},
        {"nine views", [&](auto& image, size_t, size_t, size_t, size_t view) { put(image, view, 9); },
         "room view count 9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RoomFields r;
        r.instances = {RoomInstanceFields{}};
        r.views = {RoomViewFields{}};
        RoomsFields f;
        // Two rooms, of which only the first has its record offset or lists spoiled. The good
        // second one must not be registered either.
        f.rooms = {r, r};
        DataFileBuilder file;
        AddHeader(file, Header());
        AddRooms(file, f);
        // The string pool follows the ROOM chunk, so a record near the file
        // end lies in the file but outside the chunk.
        image = file.Build();
        const size_t body = RoomChunkBody(image);
        ASSERT_NE(body, 0u);
        // Offsets in the file count from its start, so each one read here is used directly as an
        // index into the image.
        const size_t record = Data_ReadLE32(image.data() + body + 4);
        const size_t view = Data_ReadLE32(image.data() + record + 44);
        const size_t inst = Data_ReadLE32(image.data() + record + 48);
        // All positions are looked up before this call, because a case may overwrite the very
        // words they were read from.
        c.spoil(image, body, record, inst, view);
        EXPECT_FALSE(LoadImage());
        EXPECT_NE(DataFile_LastError().find(c.message), std::string::npos) << DataFile_LastError();
        EXPECT_EQ(Room_Count(), 0);
        EXPECT_STREQ(Room_GetName(0), "<undefined>");
        // The refusal has left no rooms, so only the game data needs freeing before the next
        // round.
        FreeGameData();
    }
}

} // namespace
} // namespace worldtest
