// A room built by the data-file builder with the game's layers: its layer
// records read into the room asset, copied into the running room, and
// instances made on layers named in any case.

#include "layers/LayerScripts.h"
#include "layers/LayerStore.h"

#include "ChunkHelpers.h"
#include "DataFileBuilder.h"
#include "assets/datafile/DataFileError.h"
#include "assets/header/GameHeader.h"
#include "core/base/DataFileView.h"
#include "world/instance/InstanceCommands.h"
#include "world/instance/InstanceModel.h"
#include "world/room/Room.h"
#include "world/room/RoomRegistry.h"
#include "world/room/RoomRun.h"
#include "world/support/WorldFixture.h"
#include "LayerFixture.h"

#include <cctype>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

// Drives rooms through the whole layer path: a test describes layers as builder fields, the
// fixture builds the file in memory and loads its room chunk, and the layer store copies the
// asset's layers into a running room. Layers are kept in ascending depth, so the checks index them
// by depth and not by the order they were written. Element order flips between asset and running
// room. The last test stays at the loader and checks that a damaged record throws.
const char* const kGameLayers[] = {"Background", "Rafts", "Instances_1", "Bloop", "Particles", "Overlay"};

class LayerRoom : public LayerWorldFixture {
protected:
    // The running room goes first, then the asset rooms, then the base fixture. The current room
    // is set to null because a test may have pointed it at m_running, which is destroyed just
    // above.
    void TearDown() override {
        if (m_running) {
            Room_Clear(m_running.get());
            m_running.reset();
        }
        Room_SetCurrent(nullptr);
        Room_FreeAll();
        LayerWorldFixture::TearDown();
    }
    // The room chunk of a built file read into the room registry.
    void LoadRooms(const databuilder::RoomsFields& rooms) {
        databuilder::DataFileBuilder file;
        databuilder::AddRooms(file, rooms);
        m_image = file.Build();
        // The first chunk starts after an 8-byte file header: its tag is at 8, its size at 12 and
        // its contents at 16. A failed ASSERT here leaves only this helper and not the calling
        // test, so callers still check what was loaded.
        ASSERT_EQ(std::memcmp(m_image.data() + 8, "ROOM", 4), 0);
        const uint32_t size = Data_ReadLE32(m_image.data() + 12);
        Room_Init();
        // The loader gets the whole image as well as the chunk, as offsets in the records can then
        // be checked against the full file.
        ASSERT_TRUE(Room_LoadChunk(m_image.data() + 16, size, m_image.data(), m_image.size(), 17, true));
    }
    // A member, so the file bytes outlive LoadRooms while a test uses the rooms read from them.
    std::vector<uint8_t> m_image;
    std::unique_ptr<RoomModel> m_running;
};

TEST_F(LayerRoom, InstancesMadeOnTheGamesLayersByNameInAnyCase) {
    databuilder::RoomFields room;
    room.level = 2;
    for (int k = 0; k < 6; ++k) {
        databuilder::RoomLayerFields layer;
        layer.name = kGameLayers[k];
        layer.id = 10 + k;
        // Type 1 is a background layer and type 2 an instance layer, so instances are also made on
        // a layer whose record is not an instance layer.
        layer.type = k == 0 ? 1 : 2;
        // Depths run from 500 for Background down to 0 for Overlay, the reverse of the record
        // order.
        layer.depth = 500 - k * 100;
        room.layers.emplace_back(layer);
    }
    databuilder::RoomsFields rooms;
    rooms.rooms = {room};
    LoadRooms(rooms);
    const RoomModel* asset = Room_Get(0);
    ASSERT_NE(asset, nullptr);
    ASSERT_EQ(Layer_Count(asset), 6);

    m_running = std::make_unique<RoomModel>();
    // Instance_CreateLayerNamed takes no room, so the running room has to be current before the
    // loop below.
    Room_SetCurrent(m_running.get());
    Layer_CopyRoomLayers(m_running.get(), asset);
    // Depth order: the last record (depth 0) first.
    EXPECT_EQ(Layer_List(m_running.get()).front()->name, "Overlay");
    EXPECT_EQ(Layer_List(m_running.get()).back()->name, "Background");

    // Counts what the loop places on each layer. 1000 is 6 * 166 + 4, so the first four layers end
    // with 167 instances and the last two with 166.
    std::vector<size_t> perLayer(6, 0);
    for (int i = 0; i < 1000; ++i) {
        const int k = i % 6;
        // For example, i = 0 asks for "BACKGROUND", i = 1 for "Rafts" and i = 5 for "overlay". A
        // multiple of both, such as 15, is upper-cased because 3 is tested first.
        std::string name = kGameLayers[k];
        // Every third name upper-cased, every fifth lower-cased.
        for (char& c : name)
            c = char(i % 3 == 0 ? std::toupper(c) : i % 5 == 0 ? std::tolower(c) : c);
        CInstance* made = Instance_CreateLayerNamed(0, float(i), 0.0f, name.c_str(), nullptr);
        ASSERT_NE(made, nullptr) << name;
        ASSERT_TRUE(made->instanceFlags & kInstanceFlagOnLayer);
        ASSERT_EQ(made->layer, 10 + k) << name;
        EXPECT_EQ(made->depth, float(500 - k * 100));
        EXPECT_EQ(Layer_InstanceLayerId(m_running.get(), made->id), 10 + k);
        ++perLayer[size_t(k)];
    }
    for (int k = 0; k < 6; ++k) {
        const CLayer* layer = Layer_FindByName(m_running.get(), kGameLayers[k]);
        ASSERT_NE(layer, nullptr);
        size_t instances = 0;
        for (const auto& e : layer->elements)
            if (e->type == kElementInstance) ++instances;
        EXPECT_EQ(instances, perLayer[size_t(k)]) << kGameLayers[k];
    }
    // No layer was made for a depth.
    EXPECT_EQ(Layer_Count(m_running.get()), 6);
}

TEST_F(LayerRoom, BuilderLayerRecordsOfEveryTypeReadBack) {
    databuilder::RoomFields room;
    room.level = 2;
    databuilder::RoomLayerFields background;
    background.name = "Sky";
    background.id = 1;
    background.type = 1;
    background.depth = 300;
    background.background.sprite = 4;
    // The top byte is the alpha and the low 24 bits the blend: 0x80 reads back as 128 / 255 and
    // the rest as 0x102030.
    background.background.colour = 0x80102030u;
    databuilder::RoomLayerFields art;
    art.name = "Art";
    art.id = 2;
    art.type = 3;
    art.depth = 200;
    for (const char* sprite : {"S1", "S2", "S3"}) {
        databuilder::RoomLayerSpriteFields s;
        s.name = sprite;
        s.sprite = 1;
        art.sprites.push_back(s);
    }
    databuilder::RoomTileFields old;
    old.x = 16;
    old.background = 5;
    art.oldTiles.push_back(old);
    databuilder::RoomLayerFields tiles;
    tiles.name = "Ground";
    tiles.id = 3;
    tiles.type = 4;
    tiles.depth = 100;
    tiles.tileset = 0;
    tiles.width = 3;
    tiles.height = 2;
    tiles.cells = {1, 2, 3, 4, 5, 0x10000006};
    // The empty slot stands for a missing layer record. It must be skipped, which is why four
    // entries give a count of 3.
    room.layers = {background, std::nullopt, art, tiles};
    databuilder::RoomsFields rooms;
    rooms.rooms = {room};
    LoadRooms(rooms);
    const RoomModel* asset = Room_Get(0);
    ASSERT_EQ(Layer_Count(asset), 3);
    const auto& layers = Layer_List(asset);
    ASSERT_EQ(layers[0]->name, "Ground");
    // The last cell has a high bit set, which shows that cells are kept as whole 32-bit words.
    EXPECT_EQ(layers[0]->elements[0]->cells, (std::vector<uint32_t>{1, 2, 3, 4, 5, 0x10000006}));
    // The asset holds its elements reversed: sprites S3..S1, then the tile.
    std::vector<std::string> art_order;
    for (const auto& e : layers[1]->elements)
        art_order.push_back(e->type == kElementTile ? "tile" : e->name);
    EXPECT_EQ(art_order, (std::vector<std::string>{"S3", "S2", "S1", "tile"}));
    EXPECT_EQ(layers[2]->elements[0]->spriteIndex, 4);
    EXPECT_EQ(layers[2]->elements[0]->blend, 0x102030u);
    EXPECT_NEAR(layers[2]->elements[0]->alpha, 128.0f / 255.0f, 1e-6);

    m_running = std::make_unique<RoomModel>();
    Layer_CopyRoomLayers(m_running.get(), asset);
    std::vector<std::string> running_order;
    for (const auto& e : Layer_List(m_running.get())[1]->elements)
        running_order.push_back(e->type == kElementTile ? "tile" : e->name);
    // The copy reverses the asset's element order, which puts the tile first and the sprites back
    // in the order they were written.
    EXPECT_EQ(running_order, (std::vector<std::string>{"tile", "S1", "S2", "S3"}));
}

// Entering and leaving a room again and again reuses the element records
// the last visit gave back: each copy made fresh ones, and the pool grew by
// the room's elements on every visit, without bound.
TEST_F(LayerRoom, RoomVisitsReuseElementRecords) {
    databuilder::RoomFields room;
    room.level = 2;
    databuilder::RoomLayerFields background;
    background.name = "Sky";
    background.id = 1;
    background.type = 1;
    background.depth = 300;
    databuilder::RoomLayerFields art;
    art.name = "Art";
    art.id = 2;
    art.type = 3;
    art.depth = 200;
    for (const char* sprite : {"S1", "S2", "S3", "S4"}) {
        databuilder::RoomLayerSpriteFields s;
        s.name = sprite;
        s.sprite = 1;
        art.sprites.push_back(s);
    }
    room.layers = {background, art};
    databuilder::RoomsFields rooms;
    rooms.rooms = {room};
    LoadRooms(rooms);
    const RoomModel* asset = Room_Get(0);
    ASSERT_EQ(Layer_Count(asset), 2);
    size_t afterFirst = 0;
    for (int visit = 0; visit < 20; ++visit) {
        RoomModel running;
        Layer_CopyRoomLayers(&running, asset);
        size_t elements = 0;
        for (const auto& layer : Layer_List(&running))
            elements += layer->elements.size();
        // Checked on each visit, so a steady pool size cannot come from a copy that made no
        // elements.
        ASSERT_EQ(elements, 5u); // the background and four sprites
        Layer_FreeRoomLayers(&running);
        // The first visit may grow the pool, so its size after the first free is the baseline.
        // Measuring it avoids relying on a fixed number.
        if (visit == 0) afterFirst = Layer_ElementPoolSize();
        ASSERT_EQ(Layer_ElementPoolSize(), afterFirst) << "visit " << visit;
    }
}

TEST_F(LayerRoom, FaultyLayerRecordsFailTheLoad) {
    struct Case {
        const char* name;
        // The byte offset within the layer record and the word written over it. What an offset
        // holds depends on the type: 40 is the sprite list for type 3 but the width for type 4.
        uint32_t offset, word;
        int type;
        std::optional<size_t> cellsWritten;
    };
    // 0xFFFFFF00 lies so near the top of 32 bits that adding 0x100 wraps to 0, so a bounds check
    // must not add in 32 bits. A width of 100 with height 2 asks for 200 cells where 4 are given.
    const Case cases[] = {
        {"instance count past the file", 36, 0x10000000u, 2, std::nullopt},
        {"sprite list past the file", 40, 0xFFFFFF00u, 3, std::nullopt},
        {"tilemap wider than its cells", 40, 100, 4, std::nullopt},
        {"tilemap taller than the file", 44, 0x00100000u, 4, size_t(3)},
        {"name outside the file", 0, 0xFFFFFF00u, 2, std::nullopt},
    };
    for (const Case& c : cases) {
        databuilder::RoomFields room;
        room.level = 2;
        databuilder::RoomLayerFields layer;
        layer.name = "L";
        layer.type = c.type;
        // Instances and cells are both filled in for each case, and the type decides which of them
        // the record uses.
        layer.instances = {100001};
        layer.width = 2;
        layer.height = 2;
        layer.cells = {1, 2, 3, 4};
        layer.cellsWritten = c.cellsWritten;
        layer.overwrite = {{c.offset, c.word}};
        room.layers = {layer};
        databuilder::RoomsFields rooms;
        rooms.rooms = {room};
        // Built here and not through LoadRooms, which asserts that the load succeeds.
        databuilder::DataFileBuilder file;
        databuilder::AddRooms(file, rooms);
        m_image = file.Build();
        const uint32_t size = Data_ReadLE32(m_image.data() + 12);
        Room_Init();
        EXPECT_THROW(Room_LoadChunk(m_image.data() + 16, size, m_image.data(), m_image.size(), 17, true),
                     DataFileError)
            << c.name;
        // Drops whatever was read before the throw, so the next case starts with an empty
        // registry.
        Room_FreeAll();
    }
}

} // namespace
