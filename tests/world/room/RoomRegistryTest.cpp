// The room registry: look-ups by index and name, the room order of the
// general header per bytecode version, next and previous at the ends, rooms
// made at run time, and rooms written by the manifest tool.

#include "../WorldTestSupport.h"

#include "Manifest.h"
#include "world/room/RoomRegistry.h"

namespace worldtest {
namespace {

// Covers the room table and the room order that lies beside it. LoadNamed turns a list of names
// into a data file, with an empty slot for each missing name, and puts the order into the header;
// the tests then query the registry by index, by name and by neighbour. The table and the order
// are separate: the order can be replaced without any load and may name a slot that holds no room.
// The registry is global, so TearDown empties it for the next test.
class Registry : public WorldFixture {
protected:
    void TearDown() override {
        Room_FreeAll();
        WorldFixture::TearDown();
    }
    bool LoadNamed(const std::vector<std::optional<std::string>>& names, uint8_t version = 17,
                   std::vector<uint32_t> order = {}) {
        RoomsFields f;
        f.bytecodeVersion = version;
        for (const auto& n : names) {
            if (!n) {
                // Adds an empty optional, not a default room, so the slot takes up an index but
                // holds nothing.
                f.rooms.emplace_back();
                continue;
            }
            RoomFields r;
            r.name = *n;
            f.rooms.push_back(r);
        }
        HeaderFields h = Header(version);
        h.roomOrder = std::move(order);
        DataFileBuilder file;
        AddHeader(file, h);
        AddRooms(file, f);
        return Load(file);
    }
};

TEST_F(Registry, LookUpsByIndexAndName) {
    ASSERT_TRUE(LoadNamed({"rm_a", "rm_b", std::nullopt, "rm_b", "Rm_A"})) << DataFile_LastError();
    EXPECT_EQ(Room_Count(), 5);
    EXPECT_EQ(Room_CountExisting(), 4);
    EXPECT_EQ(Room_Find("rm_b"), 1); // the first in table order
    EXPECT_EQ(Room_Find("Rm_A"), 4); // case-sensitive
    EXPECT_EQ(Room_Find("rm_"), -1);
    // This is the text Room_GetName returns for a missing room. Searching for it must not find the
    // empty slot 2.
    EXPECT_EQ(Room_Find("<undefined>"), -1);
    EXPECT_EQ(Room_Find(nullptr), -1);
    // One value for each way to miss: below the table, the empty slot, one past the last of five
    // slots, and far beyond the end.
    for (int bad : {-1, 2, 5, 1 << 30}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(Room_Get(bad), nullptr);
        EXPECT_FALSE(Room_Exists(bad));
        EXPECT_STREQ(Room_GetName(bad), "<undefined>");
    }
    EXPECT_STREQ(Room_GetName(3), "rm_b");
}

TEST_F(Registry, AReloadForgetsTheOldRooms) {
    ASSERT_TRUE(LoadNamed({"one", "two", "three"}));
    // Only the game data is freed here, not the rooms. After the second load the three old rooms
    // must still be gone, by index and by name.
    FreeGameData();
    ASSERT_TRUE(LoadNamed({"four"}));
    EXPECT_EQ(Room_Count(), 1);
    EXPECT_STREQ(Room_GetName(2), "<undefined>");
    EXPECT_EQ(Room_Find("two"), -1);
}

TEST_F(Registry, TheOrderIsReadWhereTheBytecodeVersionPutsIt) {
    for (uint8_t version : {7, 8, 9, 10, 11, 12, 13, 14, 17}) {
        SCOPED_TRACE(int(version));
        // The order differs from the table order, so falling back to the table would show: it
        // would give 0 as the first room, not 2. From the order 2, 0, 1 room 0 follows 2 and comes
        // before 1.
        ASSERT_TRUE(LoadNamed({"a", "b", "c"}, version, {2, 0, 1})) << DataFile_LastError();
        EXPECT_EQ(Room_First(), 2);
        EXPECT_EQ(Room_Last(), 1);
        EXPECT_EQ(Room_Next(2), 0);
        EXPECT_EQ(Room_Previous(1), 0);
        Room_FreeAll();
        FreeGameData();
    }
}

TEST_F(Registry, NextAndPreviousWalkTheOrder) {
    struct Case {
        const char* name;
        std::vector<int> order;
        int room, next, previous;
    };
    const Case cases[] = {
        {"middle", {4, 7, 9}, 7, 9, 4},
        {"first has no previous", {4, 7, 9}, 4, 7, -1},
        {"last has no next", {4, 7, 9}, 9, -1, 7},
        {"not in the order", {4, 7, 9}, 5, -1, -1},
        {"one entry", {4}, 4, -1, -1},
        {"empty order", {}, 0, -1, -1},
        // Twice in the order: next follows the later, previous precedes the
        // earlier occurrence.
        {"twice", {1, 3, 5, 3, 6}, 3, 6, 1},
        {"twice, the later last", {1, 3, 5, 3}, 3, 5, 1},
        {"twice, the earlier first", {3, 5, 3, 6}, 3, 6, 5},
    };
    // No file is loaded, so the neighbours come from the order alone and rooms such as 4 or 7 need
    // not exist. When a room is listed twice and the deciding occurrence has no neighbour, the
    // other one supplies it: in 1, 3, 5, 3 the later 3 ends the list, so next is 5, from the
    // earlier 3.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Room_SetOrder(c.order.data(), int(c.order.size()));
        EXPECT_EQ(Room_Next(c.room), c.next);
        EXPECT_EQ(Room_Previous(c.room), c.previous);
    }
    // A null pointer is accepted with a count of 0 and empties the order, after which first and
    // last are both -1.
    Room_SetOrder(nullptr, 0);
    EXPECT_EQ(Room_First(), -1);
    EXPECT_EQ(Room_Last(), -1);
}

TEST_F(Registry, RoomsAddedAtRunTimeFollowTheTable) {
    std::vector<std::optional<std::string>> names;
    for (int i = 0; i < 12; ++i)
        names.push_back("rm" + std::to_string(i));
    // The gap shows that new rooms go to the end: Room_Add returns 12 and does not reuse slot 5.
    names[5] = std::nullopt;
    ASSERT_TRUE(LoadNamed(names)) << DataFile_LastError();
    EXPECT_EQ(Room_Add(), 12);
    EXPECT_STREQ(Room_GetName(12), "__newroom12");
    EXPECT_EQ(Room_Add(), 13);
    EXPECT_STREQ(Room_GetName(13), "__newroom13");
    EXPECT_EQ(Room_Find("__newroom13"), 13);
    // 11 of the 12 table slots hold rooms, and the two added ones make 13.
    EXPECT_EQ(Room_CountExisting(), 13);
    // An empty room made at run time: default settings, a record of speed 30
    // and no stored instances or tiles.
    RoomModel* room = Room_Get(12);
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(room->width, 640);
    EXPECT_EQ(room->height, 480);
    EXPECT_EQ(room->speed, 30);
    // Byte 16 of the record is the speed, so the record agrees with the model's field.
    EXPECT_EQ(Data_ReadLE32(room->record + 16), 30u);
    EXPECT_EQ(room->StoredInstanceCount(), 0);
    EXPECT_EQ(room->StoredTileCount(), 0);
    EXPECT_FALSE(room->hasStoredInstances);
    // Word 48 gives the instance list's position counted from the record itself, not from a file
    // start as in a loaded image. The first word there is the count, 0. Word 52 does the same for
    // the tiles.
    EXPECT_EQ(Data_ReadLE32(room->record + Data_ReadLE32(room->record + 48)), 0u);
    EXPECT_EQ(Data_ReadLE32(room->record + Data_ReadLE32(room->record + 52)), 0u);
}

TEST_F(Registry, IdCountersComeFromTheHeaderAndAdvance) {
    HeaderFields h = Header();
    h.lastInstanceId = 100020;
    h.lastTileId = 10000300;
    DataFileBuilder file;
    AddHeader(file, h);
    RoomsFields f;
    f.rooms = {RoomFields{}};
    AddRooms(file, f);
    ASSERT_TRUE(Load(file)) << DataFile_LastError();
    EXPECT_EQ(Room_LastInstanceId(), 100020);
    // The counter moves first and the new value is returned, so the header's 100020 counts as used
    // and is not given out again.
    EXPECT_EQ(Room_NewInstanceId(), 100021);
    EXPECT_EQ(Room_NewInstanceId(), 100022);
    EXPECT_EQ(Room_LastTileId(), 10000300);
}

TEST_F(Registry, TheManifestToolWritesRooms) {
    const std::string manifest = R"({"chunks": [
        {"id": "GEN8", "roomOrder": [1, 0]},
        {"id": "ROOM", "rooms": [
            {"name": "rm_menu", "width": 320, "height": 200, "speed": 50,
             "views": [{"visible": true, "view": [8, 16, 160, 100], "port": [0, 0, 640, 400], "object": 3}],
             "instances": [{"x": 40, "y": 50, "object": 2, "id": 100007, "scale": [2, 3]}],
             "tiles": [{"x": 1, "y": 2, "source": [3, 4, 5, 6], "depth": 7}]},
            null,
            {"name": "rm_game", "level": 2, "backgrounds": [{"visible": true, "index": 0}]}]},
        {"id": "STRG"}]})";
    DataFileBuilder file;
    databuild::AddManifestText(file, manifest, "");
    ASSERT_TRUE(Load(file)) << DataFile_LastError();
    EXPECT_EQ(Room_Count(), 3);
    EXPECT_EQ(Room_Find("rm_game"), 2);
    RoomModel* menu = Room_Get(0);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->width, 320);
    EXPECT_EQ(menu->speed, 50);
    // The view array is x, y, width, height, so 16 is its second number; the port array has the
    // same order and ends with height 400.
    EXPECT_EQ(menu->views[0].viewY, 16.0f);
    EXPECT_EQ(menu->views[0].portHeight, 400);
    EXPECT_EQ(menu->views[0].object, 3);
    ASSERT_EQ(menu->StoredInstanceCount(), 1);
    EXPECT_EQ(menu->StoredInstance(0).object, 2);
    // Scale is given as x then y, hence 3 for yscale. The tile's source array ends with its
    // height, 6.
    EXPECT_EQ(menu->StoredInstance(0).yscale, 3.0f);
    ASSERT_EQ(menu->StoredTileCount(), 1);
    EXPECT_EQ(menu->StoredTile(0).height, 6);
    EXPECT_EQ(menu->StoredTile(0).depth, 7);
    EXPECT_TRUE(Room_Get(2)->backgrounds[0].visible);
    // Level 2 alone makes the layer list present, though the manifest lists no layers for this
    // room.
    EXPECT_TRUE(Room_Get(2)->layerList.present);
    // The order 1, 0 starts with the slot that is null in the manifest. Room_First returns the
    // entry as it stands and does not check that a room exists there.
    EXPECT_EQ(Room_First(), 1);
    EXPECT_EQ(Room_Next(1), 0);
}

} // namespace
} // namespace worldtest
