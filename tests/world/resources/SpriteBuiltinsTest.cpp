// Sprite built-ins over sprites made from bitmaps: missing sprites, origin
// and box changes that refresh the current room's instances, kinds refused,
// copies, deletion, nine-slice data and texture residency notices.
#include "world/support/WorldFixture.h"

#include "assets/builtins/ResourceBuiltins.h"
#include "assets/builtins/ResourceTestSupport.h"
#include "assets/image/PngWrite.h"
#include "assets/sprite/NineSlice.h"
#include "assets/sprite/SpriteDownload.h"
#include "world/instance/InstanceModel.h"
#include "world/instance/InstanceTargets.h"
#include "world/resources/ResourceInstall.h"
#include "world/room/RoomRun.h"

namespace {

using restest::Invoke;
using restest::Num;
using restest::R;
using restest::Raised;
using restest::Str;

// The provider below takes no arguments, so the list head it hands out has to live outside the
// fixture object.
CInstance* g_inactiveHead = nullptr;
CInstance* InactiveHead() {
    return g_inactiveHead;
}

class SpriteBuiltins : public WorldFixture {
protected:
    void SetUp() override {
        WorldFixture::SetUp();
        Resources_Install();
    }
    // Tests make a local RoomModel the current room. If an assertion ends one early, that pointer
    // would outlive the room, so it is cleared here together with the provider, before the base
    // fixture goes down.
    void TearDown() override {
        WithTargets_SetInactiveListProvider(nullptr);
        g_inactiveHead = nullptr;
        Room_SetCurrent(nullptr);
        WorldFixture::TearDown();
    }
};

TEST_F(SpriteBuiltins, MissingAndDeletedSpritesAnswerTheirDefaults) {
    ASSERT_NE(AddSprite(0, 4, 4), nullptr);
    // Slot 0 is now a deleted sprite. The loop below asks for it, for a negative index and for one
    // past the end, and all three have to answer alike.
    ASSERT_EQ(Num(F_SpriteDelete, {R(0)}), 1);
    struct Case {
        const char* name;
        BuiltinRoutine routine;
        double expected;
    };
    // Queries, deletion and duplication report a missing sprite as -1; existence, prefetch and
    // flush report 0.
    const Case cases[] = {
        {"exists", F_SpriteExists, 0},          {"number", F_SpriteGetNumber, -1},
        {"width", F_SpriteGetWidth, -1},        {"height", F_SpriteGetHeight, -1},
        {"xoffset", F_SpriteGetXoffset, -1},    {"bbox mode", F_SpriteGetBboxMode, -1},
        {"bbox left", F_SpriteGetBboxLeft, -1}, {"bbox bottom", F_SpriteGetBboxBottom, -1},
        {"delete", F_SpriteDelete, -1},         {"duplicate", F_SpriteDuplicate, -1},
        {"prefetch", F_SpritePrefetch, 0},      {"flush", F_SpriteFlush, 0},
    };
    for (const Case& c : cases)
        for (double index : {0.0, -1.0, 30.0})
            EXPECT_EQ(Num(c.routine, {R(index)}), c.expected) << c.name << " " << index;
    EXPECT_EQ(Str(F_SpriteGetName, {R(0)}), "<undefined>");
    // Replacing a missing sprite gives -1. An existing sprite whose file cannot be found gives 0
    // instead, as the last test shows.
    EXPECT_EQ(Num(F_SpriteReplace, {R(0), restest::S("a.png"), R(1), R(0), R(0), R(0), R(0)}), -1);
}

TEST_F(SpriteBuiltins, QueriesReadTheSprite) {
    // Width 6, height 5, origin (2, 3) and three frames: different numbers where it matters, so
    // that swapped getters would be caught.
    ASSERT_NE(AddSprite(0, 6, 5, 2, 3, false, false, 3), nullptr);
    EXPECT_EQ(Num(F_SpriteExists, {R(0)}), 1);
    EXPECT_EQ(Str(F_SpriteGetName, {R(0)}), "__newsprite0");
    EXPECT_EQ(Num(F_SpriteGetNumber, {R(0)}), 3);
    EXPECT_EQ(Num(F_SpriteGetWidth, {R(0)}), 6);
    EXPECT_EQ(Num(F_SpriteGetHeight, {R(0)}), 5);
    EXPECT_EQ(Num(F_SpriteGetXoffset, {R(0)}), 2);
    EXPECT_EQ(Num(F_SpriteGetYoffset, {R(0)}), 3);
    // The right edge of the box is the last column inside it: a width of 6 gives 5.
    EXPECT_EQ(Num(F_SpriteGetBboxRight, {R(0)}), 5);
    EXPECT_EQ(Num(F_SpriteGetTpe, {R(0), R(0)}), 0);
    // The cache size calls accept their arguments and answer 0, whether asked for sprites or for
    // fonts.
    EXPECT_EQ(Num(F_SpriteSetCacheSize, {R(0), R(9)}), 0);
    EXPECT_EQ(Num(F_FontSetCacheSize, {R(0), R(9)}), 0);
}

TEST_F(SpriteBuiltins, AnOriginChangeMarksOnlyThatSpritesInstancesDirty) {
    ASSERT_NE(AddSprite(0, 4, 4), nullptr);
    ASSERT_NE(AddSprite(1, 4, 4), nullptr);
    AddObject(0, ObjectProperties{});
    RoomModel room;
    Room_SetCurrent(&room);
    // Four instances separate the conditions: "shows" is active with sprite 0, "other" is active
    // with sprite 1, "inactive" is reached through the provider, and "elsewhere" has sprite 0 but
    // is in no list.
    CInstance* shows = Make(0);
    CInstance* other = Make(0);
    CInstance* inactive = Make(0);
    CInstance* elsewhere = Make(0);
    shows->spriteIndex = 0;
    other->spriteIndex = 1;
    inactive->spriteIndex = 0;
    elsewhere->spriteIndex = 0;
    room.AddActive(shows);
    room.AddActive(other);
    g_inactiveHead = inactive;
    WithTargets_SetInactiveListProvider(InactiveHead);
    // Creating an instance may leave its box marked dirty already. With the bit cleared on all
    // four, a bit found later comes from the offset call.
    for (CInstance* i : {shows, other, inactive, elsewhere})
        i->instanceFlags &= ~int(kInstanceFlagBoxDirty);

    // The origin moves to (3, 1). The bounding box of an instance depends on the origin, so boxes
    // worked out earlier no longer hold and have to be computed again.
    Invoke(F_SpriteSetOffset, "sprite_set_offset", {R(0), R(3), R(1)});
    EXPECT_EQ(Num(F_SpriteGetXoffset, {R(0)}), 3);
    EXPECT_TRUE(shows->instanceFlags & kInstanceFlagBoxDirty);
    EXPECT_FALSE(other->instanceFlags & kInstanceFlagBoxDirty);
    // Inactive instances need the mark as well, or they would return with an outdated box.
    EXPECT_TRUE(inactive->instanceFlags & kInstanceFlagBoxDirty);
    EXPECT_FALSE(elsewhere->instanceFlags & kInstanceFlagBoxDirty); // in no list of the room
    // The room is a local variable, so its instances leave it and it stops being current before it
    // goes out of scope.
    room.RemoveActive(shows);
    room.RemoveActive(other);
    Room_SetCurrent(nullptr);
}

TEST_F(SpriteBuiltins, ChangesWithoutARoomChangeTheSpriteAndNoInstance) {
    ASSERT_NE(AddSprite(0, 8, 8), nullptr);
    AddObject(0, ObjectProperties{});
    CInstance* instance = Make(0);
    instance->spriteIndex = 0;
    instance->instanceFlags &= ~int(kInstanceFlagBoxDirty);
    Invoke(F_SpriteSetBboxMode, "sprite_set_bbox_mode", {R(0), R(2)});
    // The edges go in as left 1, top 2, right 5, bottom 6 and are read back one by one, so a
    // mix-up of the order would show.
    Invoke(F_SpriteSetBbox, "sprite_set_bbox", {R(0), R(1), R(2), R(5), R(6)});
    EXPECT_EQ(Num(F_SpriteGetBboxMode, {R(0)}), 2);
    EXPECT_EQ(Num(F_SpriteGetBboxLeft, {R(0)}), 1);
    EXPECT_EQ(Num(F_SpriteGetBboxTop, {R(0)}), 2);
    EXPECT_EQ(Num(F_SpriteGetBboxRight, {R(0)}), 5);
    EXPECT_EQ(Num(F_SpriteGetBboxBottom, {R(0)}), 6);
    // This instance shows the changed sprite, but instances are reached through the current room,
    // and there is none.
    EXPECT_FALSE(instance->instanceFlags & kInstanceFlagBoxDirty);
}

TEST_F(SpriteBuiltins, CopiesOfMissingSpritesRaise) {
    ASSERT_NE(AddSprite(0, 4, 4), nullptr);
    // A missing source and a missing destination are refused with the same message, so both
    // argument positions are tried.
    EXPECT_EQ(Raised(F_SpriteAssign, "sprite_assign", {R(0), R(7)}),
              "Cannot assign to or from non-existing sprite");
    EXPECT_EQ(Raised(F_SpriteAssign, "sprite_assign", {R(7), R(0)}),
              "Cannot assign to or from non-existing sprite");
    EXPECT_EQ(Raised(F_SpriteMerge, "sprite_merge", {R(0), R(7)}),
              "Cannot merge to or from non-existing sprite");
}

TEST_F(SpriteBuiltins, DuplicatesAddFramesAndMergeAppends) {
    ASSERT_NE(AddSprite(0, 4, 4), nullptr);
    const double copy = Num(F_SpriteDuplicate, {R(0)});
    ASSERT_EQ(copy, 1);
    EXPECT_EQ(Str(F_SpriteGetName, {R(1)}), "__newsprite1");
    // The first argument is the destination. Sprite 1 grows from one frame to two, and the source
    // keeps its single frame.
    Invoke(F_SpriteMerge, "sprite_merge", {R(1), R(0)});
    EXPECT_EQ(Num(F_SpriteGetNumber, {R(1)}), 2);
    EXPECT_EQ(Num(F_SpriteGetNumber, {R(0)}), 1);
    // Assignment replaces where merging appends: sprite 0 had one frame and takes over the two of
    // sprite 1, not three.
    Invoke(F_SpriteAssign, "sprite_assign", {R(0), R(1)});
    EXPECT_EQ(Num(F_SpriteGetNumber, {R(0)}), 2);
}

TEST_F(SpriteBuiltins, AddFromSurfaceNeedsFrameBitmapsAndASurface) {
    // A sprite made empty has no frame bitmaps to add to, so it is refused before the surface is
    // looked at.
    ASSERT_EQ(Sprite_CreateEmpty(), 0);
    EXPECT_EQ(Raised(F_SpriteAddFromSurface, "sprite_add_from_surface",
                     {R(0), R(0), R(0), R(0), R(4), R(4), R(0), R(0)}),
              "sprite_add_from_surface() requires the destination sprite to have been duplicated");
    // Made from a bitmap, this sprite passes that check, and the call gets as far as the missing
    // surface 3.
    ASSERT_NE(AddSprite(1, 4, 4), nullptr);
    // No surface exists: nothing is added.
    Invoke(F_SpriteAddFromSurface, "sprite_add_from_surface",
           {R(1), R(3), R(0), R(0), R(4), R(4), R(0), R(0)});
    EXPECT_EQ(Num(F_SpriteGetNumber, {R(1)}), 1);
    // A rectangle that cannot be grabbed still gives a new, empty sprite.
    const double made =
        Num(F_SpriteCreateFromSurface, {R(3), R(0), R(0), R(4), R(4), R(0), R(0), R(0), R(0)});
    // Slots 0 and 1 are taken, so the new sprite gets 2. The failed grab is not visible in the
    // returned index; a caller has to look at the frames.
    EXPECT_EQ(made, 2);
    EXPECT_EQ(Str(F_SpriteGetName, {R(2)}), "__newsprite2");
}

TEST_F(SpriteBuiltins, NineSliceDataIsMadeOnDemandAndDetachedByMinusOne) {
    ASSERT_NE(AddSprite(0, 4, 4), nullptr);
    // The sprite had no nine-slice data before; asking for it creates and attaches it.
    RValue nine = Invoke(F_SpriteGetNineslice, "sprite_get_nineslice", {R(0)});
    ASSERT_EQ(nine.Kind(), RValueKind::Object);
    EXPECT_EQ(nine.obj->objectKind, kObjectKindNineSlice);
    // The script receives the attached object itself, not a copy, so changes made through it reach
    // the sprite.
    EXPECT_EQ(Sprite_Get(0)->NineSlice(), nine.obj);
    // The call answers -1 although it succeeded, and does so in the failing case below too. The
    // return value therefore says nothing; the sprite has to be inspected.
    EXPECT_EQ(Num(F_SpriteSetNineslice, {R(0), R(-1)}), -1);
    EXPECT_EQ(Sprite_Get(0)->NineSlice(), nullptr);
    // The detached object is still usable and can be attached again.
    EXPECT_EQ(Num(F_SpriteSetNineslice, {R(0), nine}), -1);
    EXPECT_EQ(Sprite_Get(0)->NineSlice(), nine.obj);
    {
        restest::LogCapture log;
        // 3 is neither a nine-slice object nor the -1 that detaches, so it is logged and the
        // attached data stays.
        EXPECT_EQ(Num(F_SpriteSetNineslice, {R(0), R(3)}), -1);
        EXPECT_EQ(
            restest::LogCapture::Text(),
            "Invalid second argument passed to sprite_set_nineslice() - should be a nineslice object\n");
        EXPECT_EQ(Sprite_Get(0)->NineSlice(), nine.obj);
        // The captured text accumulates, so it is emptied to compare the next message alone.
        restest::LogCapture::Text().clear();
        EXPECT_EQ(Num(F_SpriteGetNineslice, {R(9)}), -1);
        EXPECT_EQ(restest::LogCapture::Text(), "Sprite id 9 not found\n");
    }
    // A wrong number of arguments raises an error, while a wrong value or a missing sprite is
    // merely logged.
    EXPECT_EQ(Raised(F_SpriteGetNineslice, "sprite_get_nineslice", {}),
              "Invalid number of arguments to sprite_get_nineslice() - should be 1 argument");
    EXPECT_EQ(Raised(F_SpriteSetNineslice, "sprite_set_nineslice", {R(0)}),
              "Invalid number of arguments passed to sprite_set_nineslice() - should be 2 arguments");
}

TEST_F(SpriteBuiltins, ResidencyOfMissingSpritesIsNotedAndArraysGoOn) {
    ASSERT_NE(AddSprite(0, 4, 4), nullptr);
    restest::LogCapture log;
    EXPECT_EQ(Num(F_SpriteFlush, {R(5)}), 0);
    EXPECT_EQ(restest::LogCapture::Text(), "sprite_flush: Sprite id 5 not found\n");
    restest::LogCapture::Text().clear();
    RValue list;
    RValue_MakeUndefined(&list);
    // The array value is put together by hand: the kind and the array pointer have to agree, and
    // the two items exist only after Grow.
    list.kind = uint32_t(RValueKind::Array);
    list.array = RefArray_Create();
    list.array->Grow(2);
    // The missing sprite 5 comes first and the existing sprite 0 second, so stopping at the first
    // failure would be a different behaviour from the one named in the test.
    RValue_AssignReal(&list.array->items[0], 5);
    RValue_AssignReal(&list.array->items[1], 0);
    EXPECT_EQ(Num(F_SpriteFlushMulti, {list}), 0);
    // One line for two items: the missing sprite is noted under the name of the multi call, and
    // sprite 0 causes no message.
    EXPECT_EQ(restest::LogCapture::Text(), "sprite_flush_multi: Sprite id 5 not found\n");
    restest::LogCapture::Text().clear();
    // Sprite 0 exists, but a plain number is not accepted in place of an array of one.
    EXPECT_EQ(Num(F_SpritePrefetchMulti, {R(0)}), -1);
    EXPECT_EQ(restest::LogCapture::Text(),
              "sprite_prefetch_multi: parameter should be array of sprite indices\n");
}

TEST_F(SpriteBuiltins, SpeedIsStoredAndMissingSpritesAreNoted) {
    ASSERT_NE(AddSprite(0, 4, 4), nullptr);
    // The fraction of 12.5 survives, so the speed is not stored as a whole number.
    Invoke(F_SpriteSetSpeed, "sprite_set_speed", {R(0), R(12.5), R(1)});
    EXPECT_EQ(Num(F_SpriteGetSpeed, {R(0)}), 12.5);
    EXPECT_EQ(Num(F_SpriteGetSpeedType, {R(0)}), 1);
    restest::LogCapture log;
    EXPECT_EQ(Num(F_SpriteGetSpeed, {R(4)}), -1);
    EXPECT_EQ(restest::LogCapture::Text(), "Sprite id 4 not found\n");
}

TEST_F(SpriteBuiltins, AFinishedDownloadRefreshesTheInstancesShowingTheSprite) {
    // Requests left over from elsewhere would spoil the check for exactly one pending download.
    AsyncRequests_FreeAll();
    AddObject(0, ObjectProperties{});
    const double index =
        Num(F_SpriteAdd, {restest::S("http://example.invalid/a.png"), R(1), R(0), R(0), R(0), R(0)});
    ASSERT_EQ(index, 0); // at once, before any byte arrived
    // The sprite slot exists from the start, and the pending entry is what will fill it later.
    ASSERT_EQ(SpriteDownload_Pending().size(), 1u);
    RoomModel room;
    Room_SetCurrent(&room);
    CInstance* shows = Make(0);
    shows->spriteIndex = 0;
    room.AddActive(shows);
    // Clears the mark so that it can only come from the finished download, not from making the
    // instance.
    shows->instanceFlags &= ~int(kInstanceFlagBoxDirty);

    // Four opaque white pixels, 2 * 2 * 4 = 16 bytes, are encoded in memory and stand for the
    // server's answer, so no network is involved.
    std::vector<uint8_t> rgba(2 * 2 * 4, 0xFF), png;
    ASSERT_TRUE(PNG_Encode(rgba.data(), 2, 2, &png));
    SpriteLoadEvent event;
    // Taken by value, so the request and its url stay valid whatever the callback does to the
    // pending list.
    const PendingSpriteDownload pending = SpriteDownload_Pending().front();
    EXPECT_EQ(Sprite_AddAsyncCallback(pending.request, pending.url, 200, png.data(), png.size(), &event), 60);
    // The size now comes from the decoded picture, two pixels wide.
    EXPECT_EQ(Num(F_SpriteGetWidth, {R(0)}), 2);
    // The instance was placed while the sprite was still loading, so its box was based on the old
    // size and must be worked out again.
    EXPECT_TRUE(shows->instanceFlags & kInstanceFlagBoxDirty);
    room.RemoveActive(shows);
    Room_SetCurrent(nullptr);
    AsyncRequests_FreeAll();
}

TEST_F(SpriteBuiltins, ArgumentLayoutsChooseThePreciseAndPreloadFlags) {
    AsyncRequests_FreeAll();
    const char* url = "http://example.invalid/a.png";
    // Options: bit 0 precise, 1 remove background, 2 smooth, 3 preload.
    struct Case {
        const char* name;
        BuiltinRoutine routine;
        std::vector<RValue> args;
        int options;
        int originX;
    };
    ASSERT_NE(AddSprite(0, 4, 4), nullptr);
    // The option bits follow from the argument layout. The 6-argument add has only background and
    // smooth: 1 and 0 give 2, origin x 3. The 8-argument add lists precise, background, smooth,
    // preload: 1, 0, 1, 1 give 1 + 4 + 8 = 13. The 7-argument replace lacks precise and preload
    // and switches both on, giving 9. The 9-argument replace passes 0, 1, 1, 0, giving 6.
    const Case cases[] = {
        {"sprite_add 6", F_SpriteAdd, {restest::S(url), R(1), R(1), R(0), R(3), R(4)}, 2, 3},
        {"sprite_add 8",
         F_SpriteAdd,
         {restest::S(url), R(1), R(1), R(0), R(1), R(1), R(5), R(6)},
         1 | 4 | 8,
         5},
        {"sprite_replace 7",
         F_SpriteReplace,
         {R(0), restest::S(url), R(1), R(0), R(0), R(7), R(8)},
         1 | 8,
         7},
        {"sprite_replace 9",
         F_SpriteReplace,
         {R(0), restest::S(url), R(1), R(0), R(1), R(1), R(0), R(9), R(10)},
         2 | 4,
         9},
    };
    for (const Case& c : cases) {
        // Each case must be the only one pending, as its request is read from the front of the
        // list.
        AsyncRequests_FreeAll();
        Invoke(c.routine, c.name, c.args);
        const std::vector<PendingSpriteDownload> pending = SpriteDownload_Pending();
        ASSERT_EQ(pending.size(), 1u) << c.name;
        EXPECT_EQ(pending.front().request.options, c.options) << c.name;
        // The origin is the last pair of arguments in each layout, so its position moves with the
        // count. A wrong layout would show up here, even if the options happened to match.
        EXPECT_EQ(pending.front().request.originX, c.originX) << c.name;
    }
    AsyncRequests_FreeAll();
    // Other counts of sprite_replace load nothing.
    EXPECT_EQ(Num(F_SpriteReplace, {R(0), restest::S(url), R(1), R(0), R(0), R(7)}), -1);
    // The call with six arguments was turned down before any request was started.
    EXPECT_TRUE(SpriteDownload_Pending().empty());
}

TEST_F(SpriteBuiltins, AFileFoundNowhereGivesMinusOneAndNoSlot) {
    ASSERT_NE(AddSprite(0, 4, 4), nullptr);
    EXPECT_EQ(Num(F_SpriteAdd, {restest::S("no such sprite.png"), R(1), R(0), R(0), R(0), R(0)}), -1);
    // The failed load gave back or never took a slot, so the next sprite will still get index 1.
    EXPECT_EQ(Sprite_Count(), 1);
    EXPECT_EQ(Num(F_SpriteReplace, {R(0), restest::S("no such sprite.png"), R(1), R(0), R(0), R(0), R(0)}),
              0);
}

} // namespace
