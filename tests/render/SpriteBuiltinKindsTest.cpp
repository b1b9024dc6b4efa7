// Sprite built-ins over sprites of the data file: vector and skeleton
// sprites refused in their fixed order, frames that are still the file's,
// and residency notices that end a list.
#include "SpriteSupport.h"

#include "assets/builtins/ResourceBuiltins.h"
#include "assets/builtins/ResourceTestSupport.h"

namespace {

using namespace spritetest;
using restest::Num;
using restest::R;
using restest::Raised;

// 0 a bitmap sprite of the file, 1 a vector sprite, 2 a skeleton sprite.
class SpriteBuiltinKinds : public SpriteFixture {
protected:
    // Loads one sprite of each kind. Their order in the list fixes the indices 0, 1 and 2 that the
    // tests pass as arguments.
    void SetUp() override {
        SpriteFixture::SetUp();
        SpriteFields bitmap;
        bitmap.width = bitmap.height = 4;
        bitmap.frames = {0, 1};
        SpriteFields vector;
        vector.versioned = true;
        vector.kind = 1;
        vector.vectorEntries = {0, 1};
        vector.vectorWords = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        SpriteFields skeleton;
        skeleton.versioned = true;
        skeleton.kind = 2;
        skeleton.skeleton.textures = {{1, 2, 3}};
        ASSERT_TRUE(LoadSprites({bitmap, vector, skeleton})) << DataFile_LastError();
        // The refusals tested below depend on these kinds, and a fatal failure here keeps the test
        // body from running against the wrong sprites.
        ASSERT_EQ(Sprite_Get(1)->Kind(), kSpriteVector);
        ASSERT_EQ(Sprite_Get(2)->Kind(), kSpriteSkeleton);
    }
};

// One call that must raise an error. The name is handed to Raised with the routine and also labels
// a failure, and the message is compared in full, so a change of wording in a built-in breaks the
// case.
struct ErrorCase {
    const char* name;
    BuiltinRoutine routine;
    std::vector<RValue> args;
    const char* message;
};

TEST_F(SpriteBuiltinKinds, CopiesRefuseVectorThenSkeletonDestinationBeforeSource) {
    // Both sprites are checked for being vector before either is checked for being a skeleton. The
    // pair (2, 1) shows it: the destination is a skeleton, yet the error names the vector source.
    // With (1, 2) the vector destination is reported and the skeleton source goes unmentioned.
    const ErrorCase cases[] = {
        {"sprite_assign",
         F_SpriteAssign,
         {R(1), R(2)},
         "sprite_assign: not supported for vector sprites - destination sprite is a vector sprite"},
        {"sprite_assign",
         F_SpriteAssign,
         {R(2), R(1)},
         "sprite_assign: not supported for vector sprites - source sprite is a vector sprite"},
        {"sprite_assign",
         F_SpriteAssign,
         {R(0), R(1)},
         "sprite_assign: not supported for vector sprites - source sprite is a vector sprite"},
        {"sprite_assign",
         F_SpriteAssign,
         {R(2), R(0)},
         "sprite_assign: not supported for skeleton based sprites - destination sprite is a skeleton sprite"},
        {"sprite_assign",
         F_SpriteAssign,
         {R(0), R(2)},
         "sprite_assign: not supported for skeleton based sprites - source sprite is a skeleton sprite"},
        {"sprite_merge",
         F_SpriteMerge,
         {R(1), R(0)},
         "sprite_merge: not supported for vector sprites - destination sprite is a vector sprite"},
        {"sprite_merge",
         F_SpriteMerge,
         {R(0), R(2)},
         "sprite_merge: not supported for skeleton based sprites - source sprite is a skeleton sprite"},
        {"sprite_duplicate", F_SpriteDuplicate, {R(1)}, "sprite_duplicate: not supported for vector sprites"},
        {"sprite_duplicate",
         F_SpriteDuplicate,
         {R(2)},
         "sprite_duplicate: not supported for skeleton based sprites"},
    };
    // Several cases share a name, so the first argument is printed too, to narrow down which one
    // failed.
    for (const ErrorCase& c : cases)
        EXPECT_EQ(Raised(c.routine, c.name, c.args), c.message) << c.name << " " << c.args[0].real;
}

TEST_F(SpriteBuiltinKinds, BitmapOnlyChangesNameTheKindTheyRefuse) {
    // These built-ins say "vector" even when the sprite is a skeleton: sprite 2 gets that text
    // from sprite_save, sprite_collision_mask and as the alpha source. Sprite 0 passes the kind
    // check of sprite_add_from_surface and fails on the next rule, that the destination must be a
    // duplicate.
    const ErrorCase cases[] = {
        {"sprite_save",
         F_SpriteSave,
         {R(2), R(0), restest::S("x.png")},
         "sprite_save: not supported for vector sprites"},
        {"sprite_save_strip",
         F_SpriteSaveStrip,
         {R(1), restest::S("x.png")},
         "sprite_save_strip: not supported for vector sprites"},
        {"sprite_set_alpha_from_sprite",
         F_SpriteSetAlphaFromSprite,
         {R(1), R(0)},
         "sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to change is a vector "
         "sprite"},
        {"sprite_set_alpha_from_sprite",
         F_SpriteSetAlphaFromSprite,
         {R(0), R(2)},
         "sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to derive transparency "
         "from "
         "is a vector sprite"},
        {"sprite_add_from_surface",
         F_SpriteAddFromSurface,
         {R(1), R(0), R(0), R(0), R(1), R(1), R(0), R(0)},
         "sprite_add_from_surface: not supported with vector sprites"},
        {"sprite_add_from_surface",
         F_SpriteAddFromSurface,
         {R(0), R(0), R(0), R(0), R(1), R(1), R(0), R(0)},
         "sprite_add_from_surface() requires the destination sprite to have been duplicated"},
        {"sprite_collision_mask",
         F_SpriteCollisionMask,
         {R(2), R(0), R(0), R(0), R(0), R(1), R(1), R(0), R(0)},
         "sprite_collision_mask: not supported for vector sprites"},
    };
    // Raised gives back the error text, or an empty string when the call raises nothing, which the
    // last check relies on.
    for (const ErrorCase& c : cases)
        EXPECT_EQ(Raised(c.routine, c.name, c.args), c.message) << c.name;
    // A vector sprite without frames is left alone by the mask built-in.
    EXPECT_EQ(Raised(F_SpriteCollisionMask, "sprite_collision_mask",
                     {R(1), R(0), R(0), R(0), R(0), R(1), R(1), R(0), R(0)}),
              "");
}

TEST_F(SpriteBuiltinKinds, ResidencyOfVectorAndSkeletonSpritesEndsTheBuiltin) {
    // Has to exist before the calls, since these refusals are told by a log notice and a result of
    // -1, not by a raised error.
    restest::LogCapture log;
    EXPECT_EQ(Num(F_SpriteFlush, {R(1)}), -1);
    EXPECT_EQ(Num(F_SpritePrefetch, {R(2)}), -1);
    // The bitmap sprite gives 0 and adds no line, which the exact comparison of the log confirms.
    EXPECT_EQ(Num(F_SpritePrefetch, {R(0)}), 0);
    EXPECT_EQ(restest::LogCapture::Text(),
              "sprite_flush: not supported for vector sprites (sprite id 1)\n"
              "sprite_prefetch: spine sprite does not have skeleton (sprite id 2)\n");
    // Text() refers to the shared capture buffer. Without emptying it, the two notices above would
    // show up in the comparison for the list.
    restest::LogCapture::Text().clear();
    RValue list;
    // Puts the value into a defined state before its kind and array are set by hand.
    RValue_MakeUndefined(&list);
    list.kind = uint32_t(RValueKind::Array);
    list.array = RefArray_Create();
    // The three items must exist before they can be assigned.
    list.array->Grow(3);
    // The vector sprite comes first on purpose of the check: the built-in stops there with -1, so
    // a single notice is logged and nothing follows for entries 7 and 0. Index 7 matches none of
    // the three loaded sprites.
    RValue_AssignReal(&list.array->items[0], 1);
    RValue_AssignReal(&list.array->items[1], 7);
    RValue_AssignReal(&list.array->items[2], 0);
    EXPECT_EQ(Num(F_SpriteFlushMulti, {list}), -1);
    EXPECT_EQ(restest::LogCapture::Text(),
              "sprite_flush_multi: not supported for vector sprites (sprite id 1)\n");
}

TEST_F(SpriteBuiltinKinds, TheFileSpritesSaveNoBitmapTheyDoNotHave) {
    restest::LogCapture log;
    // The results are dropped because the outcome is read from the log. Sprite 0 is a bitmap
    // sprite by kind, so it passes the kind check, but its frames live on texture pages and there
    // is no bitmap to write. The two built-ins word this differently, and both texts are compared
    // exactly.
    Num(F_SpriteSave, {R(0), R(0), restest::S("frame.png")});
    Num(F_SpriteSaveStrip, {R(0), restest::S("strip.png")});
    EXPECT_EQ(restest::LogCapture::Text(), "sprite_save() failed - no bitmap data available\n"
                                           "sprite_save_strip() failed - Missing bitmap data\n");
}

} // namespace
