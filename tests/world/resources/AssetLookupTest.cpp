// Asset look-up by name across every kind in its fixed order, and names by
// index and kind.
#include "../WorldTestSupport.h"

#include "assets/builtins/ResourceBuiltins.h"
#include "assets/builtins/ResourceTestSupport.h"
#include "assets/path/Path.h"
#include "assets/services/AssetNames.h"
#include "assets/sprite/SpriteRegistry.h"
#include "assets/timeline/TimeLine.h"
#include "world/room/RoomRegistry.h"

namespace worldtest {
namespace {

using restest::Num;
using restest::S;

// Objects: 0 "__newsprite0" (the first new sprite's name too), 1 "hero",
// 2 "__newroom0"; then sprites 0 and 1, room 0, path 0, timeline 0.
class AssetLookup : public WorldFixture {
protected:
    void SetUp() override {
        WorldFixture::SetUp();
        ObjectsFields f;
        f.objects = {Obj("__newsprite0"), Obj("hero"), Obj("__newroom0")};
        ASSERT_TRUE(LoadObjects(f));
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
    const Case cases[] = {
        {"__newsprite0", 0, 0}, // an object and a sprite: the object
        {"__newsprite1", 1, 1}, {"hero", 1, 0},       {"__newroom0", 2, 0}, // an object and a room
        {"__newroom1", 1, 3},   {"__newpath0", 0, 5}, {"__newtimeline0", 0, 8},
    };
    for (const Case& c : cases) {
        int type = -7;
        EXPECT_EQ(Asset_FindByName(c.name, &type), c.index) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
        EXPECT_EQ(Num(F_AssetGetType, {S(c.name)}), c.type) << c.name;
        EXPECT_EQ(Num(F_AssetGetIndex, {S(c.name)}), c.index) << c.name;
    }
    int type = -7;
    EXPECT_EQ(Asset_FindByName("HERO", &type), -1);
    EXPECT_EQ(type, -7); // untouched
    EXPECT_EQ(Num(F_AssetGetType, {S("nobody")}), -1);
}

TEST_F(AssetLookup, NamesByIndexAndKindExistOnlyForLiveAssets) {
    EXPECT_STREQ(Asset_GetName(1, 0), "hero");
    EXPECT_STREQ(Asset_GetName(1, 1), "__newsprite1");
    EXPECT_STREQ(Asset_GetName(1, 3), "__newroom1");
    EXPECT_STREQ(Asset_GetName(0, 5), "__newpath0");
    EXPECT_STREQ(Asset_GetName(0, 8), "__newtimeline0");
    for (int type : {9, 13, -1, 2, 7})
        EXPECT_EQ(Asset_GetName(0, type), nullptr) << type;
    ASSERT_TRUE(Sprite_Delete(1));
    EXPECT_EQ(Asset_GetName(1, 1), nullptr);
    EXPECT_EQ(Asset_GetName(50, 0), nullptr);
    EXPECT_EQ(Asset_GetName(5, 3), nullptr);
}

} // namespace
} // namespace worldtest
