// Saved games with the layer store: a room's layers and their background,
// tilemap, sprite and tile elements come back from a load with their
// instances on their layers; a second save gives the same bytes; hostile
// layer records are refused with nothing changed.

#include "layers/LayerScripts.h"
#include "layers/LayerStore.h"
#include "layers/LayersInstall.h"

#include "assets/header/GameHeader.h"
#include "core/base/DataFileView.h"
#include "core/code/ScriptRegistry.h"
#include "world/save/SaveGameTestSupport.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using savetest::SaveFixture;

class LayerSave : public SaveFixture {
protected:
    void SetUp() override {
        SaveFixture::SetUp();
        Layers_Install();
        LoadScripts(10);
        m_newMode = Game_Header().newMode;
        Game_Header().newMode = true;

        hero = MakeWithId(5, 100001, 32, 48);
        walker = MakeWithId(6, 100002, 64, 16);
        walker->depth = 250.0f;
        room = InstallRoom(0, {hero, walker});
        room->width = 640;
        room->height = 480;
        Room_SetCurrent(room);
        Run_State().currentRoomIndex = 0;
        // Set globals (a never-set one is read back as undefined).
        RValue v;
        SetGlobal(0, *RValue_MakeReal(&v, 3));
        SetGlobal(1, *RValue_MakeReal(&v, 4));
        Instance_Table().Insert(hero->id, hero);
        Instance_Table().Insert(walker->id, walker);
        Room_SetLastInstanceId(100002);

        CLayer* sky = Layer_Create(room, 300, "Sky");
        sky->x = 1.5f;
        sky->y = -2.0f;
        sky->hspeed = 0.25f;
        sky->visible = false;
        sky->beginScript = 4;
        sky->shader = 2;
        CLayerElement* back = Add(sky, kElementBackground);
        back->spriteIndex = 3;
        back->htiled = true;
        back->stretch = true;
        back->xscale = 2.0f;
        back->blend = 0x00FF80;
        back->alpha = 0.5f;
        back->imageIndex = 1.0f;
        back->imageSpeed = 0.5f;
        back->speedType = 1;

        CLayer* people = Layer_Create(room, 100, "People");
        people->endScript = 9;
        Layer_AddInstanceToLayer(room, people, hero);
        // The walker gets a layer made for its depth.
        Layer_AddInstance(room, walker);

        CLayer* props = Layer_Create(room, 50, "Props");
        CLayerElement* lamp = Add(props, kElementSprite);
        lamp->spriteIndex = 7;
        lamp->imageSpeed = 2.0f;
        lamp->speedType = 1;
        lamp->yscale = -1.0f;
        lamp->angle = 90.0f;
        lamp->blend = 0x123456;
        lamp->alpha = 0.25f;
        lamp->x = 10.0f;
        lamp->y = 20.0f;
        CLayerElement* stone = Add(props, kElementTile);
        stone->visible = false;
        stone->tilesetIndex = 2;
        stone->x = 48.0f;
        stone->y = 64.0f;
        stone->width = 16;
        stone->height = 8;
        stone->angle = 45.0f;
        stone->alpha = 0.75f;
        stone->sourceLeft = 32;
        stone->sourceTop = 24;

        CLayer* ground = Layer_Create(room, 400, "Ground");
        CLayerElement* grid = Add(ground, kElementTilemap);
        grid->name = "grid";
        grid->tilesetIndex = 1;
        grid->x = 4.0f;
        grid->width = 3;
        grid->height = 2;
        grid->frame = 1.5f;
        grid->cells = {1, 2, 0, 0x10000004, 5, 0x40000006};
        grid->lastWord = 77;
    }
    void TearDown() override {
        // Before the fixture disposes of every collected object.
        Layer_ReleaseScriptInstance();
        Script_Init();
        SaveFixture::TearDown();
        Layer_SetHooks(nullptr);
        Game_Header().newMode = m_newMode;
    }
    // Scripts 0 to count - 1 exist: the layers' script indexes are checked
    // against them on a load.
    void LoadScripts(uint32_t count) {
        m_scripts.clear();
        std::vector<uint32_t> records;
        auto word = [&](uint32_t v) {
            for (int k = 0; k < 4; ++k)
                m_scripts.push_back(uint8_t(v >> (8 * k)));
        };
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t name = uint32_t(m_scripts.size());
            const std::string text = "scr_" + std::to_string(i);
            m_scripts.insert(m_scripts.end(), text.begin(), text.end() + 1);
            while (m_scripts.size() % 4)
                m_scripts.push_back(0);
            records.push_back(uint32_t(m_scripts.size()));
            word(name);
            word(0xFFFFFFFFu);
        }
        const size_t chunkAt = m_scripts.size();
        word(count);
        for (uint32_t at : records)
            word(at);
        Script_Init();
        ASSERT_TRUE(Script_Load(m_scripts.data() + chunkAt, m_scripts.size() - chunkAt, m_scripts.data(),
                                m_scripts.size(), 0));
        ASSERT_EQ(Script_Count(), int(count));
    }
    static CLayerElement* Add(CLayer* layer, int type) {
        auto element = std::make_unique<CLayerElement>();
        element->type = type;
        element->layer = layer;
        layer->elements.push_back(std::move(element));
        return layer->elements.back().get();
    }
    static const CLayer* Named(RoomModel* in, const char* name) {
        for (const auto& layer : Layer_List(in))
            if (layer->name == name) return layer.get();
        return nullptr;
    }
    static std::vector<int> Types(const CLayer* layer) {
        std::vector<int> types;
        for (const auto& e : layer->elements)
            types.push_back(e->type);
        return types;
    }
    CInstance* Loaded(int id) {
        for (CInstance* i : SaveRooms_ActiveList(Room_Current()))
            if (i->id == id) return i;
        return nullptr;
    }

    CInstance *hero = nullptr, *walker = nullptr;
    RoomModel* room = nullptr;
    bool m_newMode = false;
    std::vector<uint8_t> m_scripts;
};

TEST_F(LayerSave, LayersAndElementsComeBackFromALoad) {
    const std::vector<uint8_t> bytes = Save();
    const int firstNewElement = Layer_NextElementId();
    std::string why;
    ASSERT_TRUE(Load(bytes, &why)) << why;
    RoomModel* now = Room_Current();
    ASSERT_NE(now, nullptr);
    ASSERT_NE(now, room);
    // Every element read gets a new id, found through the room's map.
    for (const auto& layer : Layer_List(now))
        for (const auto& e : layer->elements) {
            EXPECT_GE(e->id, firstNewElement);
            EXPECT_EQ(Layer_FindElement(now, e->id, nullptr), e.get());
        }

    // Ascending depth, the walker's depth layer between People and Sky.
    std::vector<std::string> names;
    std::vector<int> depths;
    for (const auto& layer : Layer_List(now)) {
        names.push_back(layer->name);
        depths.push_back(layer->depth);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Props", "People", "", "Sky", "Ground"}));
    EXPECT_EQ(depths, (std::vector<int>{50, 100, 250, 300, 400}));

    const CLayer* sky = Named(now, "Sky");
    ASSERT_NE(sky, nullptr);
    EXPECT_EQ(sky->x, 1.5f);
    EXPECT_EQ(sky->y, -2.0f);
    EXPECT_EQ(sky->hspeed, 0.25f);
    EXPECT_FALSE(sky->visible);
    EXPECT_FALSE(sky->dynamic);
    EXPECT_EQ(sky->beginScript, 4);
    EXPECT_EQ(sky->endScript, -1);
    EXPECT_EQ(sky->shader, 2);
    // Sky's begin script gave layer scripts their self.
    EXPECT_NE(Layer_ScriptInstance(), nullptr);
    ASSERT_EQ(Types(sky), std::vector<int>{kElementBackground});
    const CLayerElement& back = *sky->elements[0];
    EXPECT_EQ(back.spriteIndex, 3);
    EXPECT_TRUE(back.htiled);
    EXPECT_FALSE(back.vtiled);
    EXPECT_TRUE(back.stretch);
    EXPECT_EQ(back.xscale, 2.0f);
    EXPECT_EQ(back.blend, 0x00FF80u);
    EXPECT_EQ(back.alpha, 0.5f);
    EXPECT_EQ(back.imageIndex, 1.0f);
    EXPECT_EQ(back.imageSpeed, 0.5f);
    EXPECT_EQ(back.speedType, 1);

    const CLayer* props = Named(now, "Props");
    ASSERT_NE(props, nullptr);
    ASSERT_EQ(Types(props), (std::vector<int>{kElementSprite, kElementTile}));
    const CLayerElement& lamp = *props->elements[0];
    EXPECT_EQ(lamp.spriteIndex, 7);
    EXPECT_EQ(lamp.imageSpeed, 2.0f);
    EXPECT_EQ(lamp.yscale, -1.0f);
    EXPECT_EQ(lamp.angle, 90.0f);
    EXPECT_EQ(lamp.blend, 0x123456u);
    EXPECT_EQ(lamp.alpha, 0.25f);
    EXPECT_EQ(lamp.x, 10.0f);
    EXPECT_EQ(lamp.y, 20.0f);
    const CLayerElement& stone = *props->elements[1];
    EXPECT_FALSE(stone.visible);
    EXPECT_EQ(stone.tilesetIndex, 2);
    EXPECT_EQ(stone.x, 48.0f);
    EXPECT_EQ(stone.y, 64.0f);
    EXPECT_EQ(stone.width, 16);
    EXPECT_EQ(stone.height, 8);
    EXPECT_EQ(stone.angle, 45.0f);
    EXPECT_EQ(stone.alpha, 0.75f);
    EXPECT_EQ(stone.sourceLeft, 32);
    EXPECT_EQ(stone.sourceTop, 24);

    const CLayer* ground = Named(now, "Ground");
    ASSERT_NE(ground, nullptr);
    ASSERT_EQ(Types(ground), std::vector<int>{kElementTilemap});
    const CLayerElement& grid = *ground->elements[0];
    EXPECT_EQ(grid.name, "grid");
    EXPECT_EQ(grid.tilesetIndex, 1);
    EXPECT_EQ(grid.x, 4.0f);
    EXPECT_EQ(grid.width, 3);
    EXPECT_EQ(grid.height, 2);
    EXPECT_EQ(grid.frame, 1.5f);
    EXPECT_EQ(grid.cells, (std::vector<uint32_t>{1, 2, 0, 0x10000004, 5, 0x40000006}));
    EXPECT_EQ(grid.lastWord, 77u);

    // The instances are back on their layers: the hero on People, the
    // walker on a dynamic layer at its depth.
    const CLayer* people = Named(now, "People");
    ASSERT_NE(people, nullptr);
    EXPECT_EQ(people->endScript, 9);
    CInstance* newHero = Loaded(100001);
    CInstance* newWalker = Loaded(100002);
    ASSERT_NE(newHero, nullptr);
    ASSERT_NE(newWalker, nullptr);
    EXPECT_NE(newHero, hero);
    EXPECT_TRUE(newHero->instanceFlags & kInstanceFlagOnLayer);
    EXPECT_EQ(newHero->layer, people->id);
    ASSERT_EQ(Types(people), std::vector<int>{kElementInstance});
    EXPECT_EQ(people->elements[0]->instance, newHero);
    EXPECT_EQ(Layer_InstanceLayerId(now, 100001), people->id);
    const CLayer* depthLayer = Layer_List(now)[2].get();
    EXPECT_TRUE(depthLayer->dynamic);
    EXPECT_EQ(newWalker->layer, depthLayer->id);
    ASSERT_EQ(depthLayer->elements.size(), 1u);
    EXPECT_EQ(depthLayer->elements[0]->instance, newWalker);
    // Layers made later take ids past every id read.
    int highest = 0;
    for (const auto& layer : Layer_List(now))
        highest = std::max(highest, layer->id);
    EXPECT_GT(Layer_NextId(), highest);
}

TEST_F(LayerSave, SaveLoadSaveGivesTheSameBytes) {
    const std::vector<uint8_t> first = Save();
    std::string why;
    ASSERT_TRUE(Load(first, &why)) << why;
    const std::vector<uint8_t> second = Save();
    ASSERT_EQ(second.size(), first.size());
    for (size_t k = 0; k < first.size(); ++k)
        ASSERT_EQ(second[k], first[k]) << "first difference at byte " << k << " of " << first.size();
    // The tilemap cells and the layer fields are really in the stream.
    const uint8_t cell[] = {0x06, 0x00, 0x00, 0x40};
    EXPECT_NE(std::search(first.begin(), first.end(), cell, cell + 4), first.end());
}

TEST_F(LayerSave, LayersOfARoomWithoutTheStoreAreNotWritten) {
    // The same room with the default hooks: a layer count of 0.
    const std::vector<uint8_t> with = Save();
    SaveLayers_SetHooks(nullptr);
    const std::vector<uint8_t> without = Save();
    EXPECT_LT(without.size(), with.size());
    const char sky[] = "Sky";
    EXPECT_EQ(std::search(without.begin(), without.end(), sky, sky + 4), without.end());
    EXPECT_NE(std::search(with.begin(), with.end(), sky, sky + 4), with.end());
}

// Offsets from a layer's name (by hand, alignment 1): s32 layer id just
// before it, the layer count before that; after the name: depth, four
// floats, visible, dynamic, begin, end and shader, then the background
// count. The tilemap fields are found from its name "grid": x and y, then
// the width and height in cells.
TEST_F(LayerSave, HostileLayerRecordsAreRefusedWithNothingChanged) {
    // One room layer only keeps the offsets simple.
    Layer_FreeRoomLayers(room);
    CLayer* ground = Layer_Create(room, 400, "Ground");
    CLayerElement* grid = Add(ground, kElementTilemap);
    grid->name = "grid";
    grid->width = 2;
    grid->height = 2;
    grid->cells = {1, 2, 3, 4};
    const std::vector<uint8_t> stream = Save();
    const char ground_[] = "Ground";
    const char grid_[] = "grid";
    const size_t name =
        size_t(std::search(stream.begin(), stream.end(), ground_, ground_ + 7) - stream.begin());
    const size_t map = size_t(std::search(stream.begin(), stream.end(), grid_, grid_ + 5) - stream.begin());
    ASSERT_LT(name, stream.size());
    ASSERT_LT(map, stream.size());
    const size_t layerCount = name - 8;
    const size_t backgrounds = name + 7 + 10 * 4;
    const size_t tilemaps = backgrounds + 4;
    const size_t width = map + 5 + 8, height = width + 4;
    const size_t sprites = height + 4 + 4 + 4 * 4 + 4;
    const size_t tiles = sprites + 4;

    // What a refused load must leave: the world as it is now, with the
    // ground moved so that it differs from the stream.
    ground->x = 99.0f;
    const std::vector<uint8_t> baseline = Save();

    struct Case {
        const char* what;
        size_t offset;
        int32_t value;
    };
    const Case cases[] = {
        {"layer count past the stream", layerCount, 1000000},
        {"negative layer count", layerCount, -1},
        {"background count past the stream", backgrounds, 0x7FFFFFFF},
        {"negative tilemap count", tilemaps, -3},
        {"negative width", width, -1},
        {"negative height", height, -2},
        {"cells past the stream", width, 0x10000},
        {"cells overflowing 32 bits", height, 0x7FFFFFFF},
        {"sprite count past the stream", sprites, 5000},
        {"tile count past the stream", tiles, 1000},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = stream;
        std::memcpy(bytes.data() + c.offset, &c.value, 4);
        std::string why;
        EXPECT_FALSE(Load(bytes, &why)) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
        EXPECT_EQ(Room_Current(), room) << c.what;
        ASSERT_EQ(Layer_List(room).size(), 1u) << c.what;
        EXPECT_EQ(Layer_List(room)[0]->x, 99.0f) << c.what;
        EXPECT_EQ(Save(), baseline) << c.what;
    }
    // Cut anywhere inside the layer record.
    for (size_t size = layerCount; size < tiles + 4; ++size) {
        std::string why;
        EXPECT_FALSE(Load(stream, &why, size)) << "cut to " << size;
        EXPECT_EQ(Save(), baseline) << "cut to " << size;
    }
    // The untouched stream still loads (the instances, saved on no layer,
    // get layers at their depths).
    std::string why;
    ASSERT_TRUE(Load(stream, &why)) << why;
    const CLayer* loaded = Named(Room_Current(), "Ground");
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->x, 0.0f);
    EXPECT_EQ(loaded->elements[0]->cells, (std::vector<uint32_t>{1, 2, 3, 4}));
}

// The smallest records a save can hold: layers with an empty name and no
// elements, tilemaps with an empty name and no cells. Many of them at the
// end of the rooms must still load.
TEST_F(LayerSave, ManySmallestLayerRecordsLoad) {
    Layer_FreeRoomLayers(room);
    for (int k = 0; k < 300; ++k)
        Layer_Create(room, k, "");
    Layer_AddInstance(room, hero);
    Layer_AddInstance(room, walker);
    const std::vector<uint8_t> first = Save();
    std::string why;
    ASSERT_TRUE(Load(first, &why)) << why;
    EXPECT_EQ(Layer_List(Room_Current()).size(), 302u);
    EXPECT_EQ(Save(), first);
}

TEST_F(LayerSave, ManySmallestTilemapsLoad) {
    Layer_FreeRoomLayers(room);
    Layer_AddInstance(room, hero);
    Layer_AddInstance(room, walker);
    // The deepest layer, so its record is the last of the room.
    CLayer* ground = Layer_Create(room, 1000, "Ground");
    for (int k = 0; k < 150; ++k)
        Add(ground, kElementTilemap);
    const std::vector<uint8_t> first = Save();
    std::string why;
    ASSERT_TRUE(Load(first, &why)) << why;
    const CLayer* loaded = Named(Room_Current(), "Ground");
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->elements.size(), 150u);
    EXPECT_EQ(Save(), first);
}

} // namespace
