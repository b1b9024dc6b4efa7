// Asset look-up by name across every kind in its fixed order, and names by
// index and kind.
#include "../WorldTestSupport.h"

#include "assets/header/GameHeader.h"

#include "assets/builtins/ResourceBuiltins.h"
#include "assets/builtins/ResourceTestSupport.h"
#include "assets/path/Path.h"
#include "assets/services/AssetNames.h"
#include "assets/sprite/SpriteRegistry.h"
#include "assets/timeline/TimeLine.h"
#include "core/support/ObjectTestSupport.h"
#include "world/room/RoomRegistry.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace worldtest {
namespace {

using restest::Num;
using restest::S;

// Objects: 0 "__newsprite0" (the first new sprite's name too), 1 "hero",
// 2 "__newroom0"; then sprites 0 and 1, room 0, path 0, timeline 0.
class AssetLookup : public WorldFixture {
protected:
    // Loads the objects first, then makes assets of the other kinds from empty pools, asserting
    // each index because the tests spell out generated names that contain it. Two rooms exist, 0
    // and 1. The names collide on purpose: object 0 shares its name with sprite 0, and object 2
    // with room 0.
    void SetUp() override {
        WorldFixture::SetUp();
        ObjectsFields f;
        f.objects = {Obj("__newsprite0"), Obj("hero"), Obj("__newroom0")};
        ASSERT_TRUE(LoadObjects(f));
        // Left-over sprites, paths or timelines would move the first new index away from 0 and
        // change the generated names.
        Sprite_Init();
        Path_FreeAll();
        TimeLine_FreeAll();
        ASSERT_EQ(Sprite_CreateEmpty(), 0);
        ASSERT_EQ(Sprite_CreateEmpty(), 1);
        ASSERT_EQ(Room_Add(), 0);
        ASSERT_EQ(Room_Add(), 1);
        ASSERT_EQ(Path_Add(), 0);
        ASSERT_EQ(TimeLine_Add(), 0);
    }
    // Sprites are set up again after being freed; the room, path and timeline pools are only
    // emptied. The base fixture goes last.
    void TearDown() override {
        Sprite_Free();
        Sprite_Init();
        Room_FreeAll();
        Path_FreeAll();
        TimeLine_FreeAll();
        WorldFixture::TearDown();
    }
};

TEST_F(AssetLookup, TheFirstKindInTheFixedOrderWins) {
    struct Case {
        const char* name;
        int index;
        int type;
    };
    // The numbers are index, then kind. "__newroom0" is the telling case: object 2 and room 0 both
    // match, and 2 with kind 0 shows that objects are searched before rooms.
    const Case cases[] = {
        {"__newsprite0", 0, 0}, // an object and a sprite: the object
        {"__newsprite1", 1, 1}, {"hero", 1, 0},       {"__newroom0", 2, 0}, // an object and a room
        {"__newroom1", 1, 3},   {"__newpath0", 0, 5}, {"__newtimeline0", 0, 8},
    };
    for (const Case& c : cases) {
        // No case expects -7, so a look-up that failed to write the kind would show.
        int type = -7;
        EXPECT_EQ(Asset_FindByName(c.name, &type), c.index) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
        EXPECT_EQ(Num(F_AssetGetType, {S(c.name)}), c.type) << c.name;
        EXPECT_EQ(Num(F_AssetGetIndex, {S(c.name)}), c.index) << c.name;
    }
    int type = -7;
    // Names are matched by case, so "HERO" does not find "hero".
    EXPECT_EQ(Asset_FindByName("HERO", &type), -1);
    EXPECT_EQ(type, -7); // untouched
    // The script function has no out parameter to leave alone, so an unknown name comes back as
    // kind -1.
    EXPECT_EQ(Num(F_AssetGetType, {S("nobody")}), -1);
}

TEST_F(AssetLookup, NamesByIndexAndKindExistOnlyForLiveAssets) {
    // The index comes first and the kind second; index 1 names a different asset in kinds 0, 1 and
    // 3.
    EXPECT_STREQ(Asset_GetName(1, 0), "hero");
    EXPECT_STREQ(Asset_GetName(1, 1), "__newsprite1");
    EXPECT_STREQ(Asset_GetName(1, 3), "__newroom1");
    EXPECT_STREQ(Asset_GetName(0, 5), "__newpath0");
    EXPECT_STREQ(Asset_GetName(0, 8), "__newtimeline0");
    // None of these kinds yields a name for index 0, and the answer is null rather than an empty
    // string.
    for (int type : {9, 13, -1, 2, 7})
        EXPECT_EQ(Asset_GetName(0, type), nullptr) << type;
    // The deletion leaves index 1 of kind 1 without an asset, which must read the same as an index
    // past the end.
    ASSERT_TRUE(Sprite_Delete(1));
    EXPECT_EQ(Asset_GetName(1, 1), nullptr);
    EXPECT_EQ(Asset_GetName(50, 0), nullptr);
    EXPECT_EQ(Asset_GetName(5, 3), nullptr);
}

// The global object's "resource" property as {name -> value text}, with
// every listed property's attributes; empty when there is none.
struct ResourceObject {
    // Tells a missing resource object from one that holds none of the candidates.
    bool present = false;
    uint32_t flags = 0;
    std::map<std::string, std::string> names;
    // A set, so properties that agree on their flags leave one element and any odd one out adds
    // another.
    std::set<uint32_t> nameFlags;
};

// Looks up the given names instead of listing the object's properties, so a property missing from
// the candidates goes unnoticed. That is why callers also pass names they expect to be absent.
ResourceObject ReadResourceObject(const std::vector<std::string>& candidates) {
    ResourceObject out;
    KXObjectBase* global = GC_GlobalObject();
    RValue* slot = global ? global->FindSlotByName("resource") : nullptr;
    if (!slot || slot->Kind() != RValueKind::Object || !slot->obj) return out;
    out.present = true;
    out.flags = slot->flags;
    for (const std::string& name : candidates) {
        const RValue* value = slot->obj->FindSlotByName(name.c_str());
        // A slot may exist without a value; it counts as absent.
        if (!value || value->Kind() == RValueKind::Unset) continue;
        out.names[name] = objtest::ValueText(value);
        out.nameFlags.insert(value->flags);
    }
    return out;
}

TEST_F(AssetLookup, TheResourceObjectNamesEveryLiveAssetWithLaterKindsWinning) {
    // The deletion has to come before the build, since the object is filled from the assets alive
    // at that moment.
    ASSERT_TRUE(Sprite_Delete(1));
    Asset_BuildResourceObject();
    const ResourceObject r = ReadResourceObject({"__newsprite0", "__newsprite1", "hero", "__newroom0",
                                                 "__newroom1", "__newpath0", "__newtimeline0", "nobody"});
    ASSERT_TRUE(r.present);
    EXPECT_EQ(r.flags, 1u);
    // "__newsprite0" is index 0 as object and as sprite, so its value cannot show which kind won;
    // "__newroom0" can, being 2 as object and 0 as room.
    const std::map<std::string, std::string> expected = {
        {"__newsprite0", "0"},   {"hero", "1"},
        {"__newroom0", "0"}, // object 2, then room 0: the room is later
        {"__newroom1", "1"},     {"__newpath0", "0"},
        {"__newtimeline0", "0"},
    };
    EXPECT_EQ(r.names, expected); // the deleted sprite is not named
    EXPECT_EQ(r.nameFlags, std::set<uint32_t>{1u});
}

TEST_F(AssetLookup, AGameWithScriptObjectsGetsItsStandardAndResourceObjectsWhenLoaded) {
    // The pass with the flag runs first, so the pass without it also shows that nothing of the
    // first load lingers.
    for (const bool scriptObjects : {true, false}) {
        DataFileBuilder file;
        HeaderFields header = Header();
        if (scriptObjects) header.infoFlags = kHeaderScriptObjects;
        AddHeader(file, header);
        AddScripts(file, {{"scr_walk", 0}, {"shared", 0}});
        CodeFields code;
        code.entries = {{"qvl_Script_scr_walk", std::vector<uint32_t>(8, 0)}};
        AddCode(file, code);
        ObjectsFields objects;
        // "shared" sits at index 1 among the objects, scripts and rooms alike, so its value is 1
        // whichever kind is written last.
        objects.objects = {Obj("obj_player"), Obj("shared")};
        AddObjects(file, objects);
        PathFields path;
        path.name = "pth_patrol";
        AddPaths(file, {path});
        RoomsFields rooms;
        RoomFields first;
        first.name = "rm_start";
        RoomFields second;
        second.name = "shared";
        rooms.rooms = {first, second};
        AddRooms(file, rooms);
        ASSERT_TRUE(Load(file)) << DataFile_LastError();
        const ResourceObject r =
            ReadResourceObject({"obj_player", "shared", "pth_patrol", "scr_walk", "rm_start", "qv"});
        // The standard objects come with the header: the global object names itself.
        const RValue* global = GC_GlobalObject()->FindSlotByName("global");
        EXPECT_EQ(global && global->Kind() == RValueKind::Object && global->obj == GC_GlobalObject(),
                  scriptObjects);
        // Without the header flag the load builds no resource object, and there is nothing more to
        // compare in this pass.
        if (!scriptObjects) {
            EXPECT_FALSE(r.present);
            continue;
        }
        ASSERT_TRUE(r.present);
        const std::map<std::string, std::string> expected = {
            {"obj_player", "0"}, {"pth_patrol", "0"}, {"scr_walk", "0"},
            {"rm_start", "0"},   {"shared", "1"}, // object 1, script 1, then room 1
        };
        EXPECT_EQ(r.names, expected);
        // Clears what the first load made, so the second starts from empty pools.
        Object_FreeAll();
        Room_FreeAll();
        Path_FreeAll();
        Script_Free();
        // Drops the global object too; otherwise the next pass could find the "global" and
        // "resource" properties of this one.
        if (GC_GlobalObject()) CoreBootstrap_Shutdown();
    }
}

} // namespace
} // namespace worldtest
