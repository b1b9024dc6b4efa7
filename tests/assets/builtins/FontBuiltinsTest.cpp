// Font built-ins before the font registry exists: missing fonts, the
// anti-aliasing choice, and the sprite and deletion errors.
#include "assets/builtins/ResourceBuiltins.h"
#include "assets/builtins/ResourceTestSupport.h"
#include "assets/sprite/SpriteRegistry.h"

#include <gtest/gtest.h>

namespace {

using restest::Invoke;
using restest::Num;
using restest::R;
using restest::Raised;
using restest::S;
using restest::Str;

// Calls font built-ins while no font exists and checks the defaults and error texts they give. Num
// and Str read a result, while Raised gives the text of the error. The sprite registry and the
// anti-aliasing choice outlive a test, so TearDown turns the choice back on and leaves an empty,
// initialised registry.
class FontBuiltins : public ::testing::Test {
protected:
    void SetUp() override { Sprite_Init(); }
    void TearDown() override {
        Invoke(F_FontAddEnableAa, "font_add_enable_aa", {R(1)});
        Sprite_Free();
        Sprite_Init();
    }
};

TEST_F(FontBuiltins, MissingFontsAnswerTheirDefaults) {
    struct Case {
        const char* name;
        BuiltinRoutine routine;
        double expected;
    };
    const Case cases[] = {
        {"exists", F_FontExists, 0},    {"size", F_FontGetSize, 0},    {"bold", F_FontGetBold, 0},
        {"italic", F_FontGetItalic, 0}, {"first", F_FontGetFirst, -1}, {"last", F_FontGetLast, -1},
    };
    // Num turns a result that is not a real into -12345, so a default of the wrong kind fails here
    // too.
    for (const Case& c : cases)
        EXPECT_EQ(Num(c.routine, {R(0)}), c.expected) << c.name;
    EXPECT_EQ(Str(F_FontGetName, {R(0)}), "<undefined>");
    EXPECT_EQ(Str(F_FontGetFontname, {R(0)}), "");
}

TEST_F(FontBuiltins, TheAntiAliasingChoiceStartsOnAndKeepsTheLastValue) {
    EXPECT_EQ(Num(F_FontAddGetEnableAa, {}), 1);
    Invoke(F_FontAddEnableAa, "font_add_enable_aa", {R(0)});
    EXPECT_EQ(Num(F_FontAddGetEnableAa, {}), 0);
    // 0.7 reads back as 1: it is neither cut down to 0 nor kept as a fraction.
    Invoke(F_FontAddEnableAa, "font_add_enable_aa", {R(0.7)});
    EXPECT_EQ(Num(F_FontAddGetEnableAa, {}), 1);
}

TEST_F(FontBuiltins, SpritesAndFontsMustExist) {
    EXPECT_EQ(Raised(F_FontAddSprite, "font_add_sprite", {R(0), R(65), R(1), R(0)}),
              "Trying to create font from non-existing sprite.");
    EXPECT_EQ(Raised(F_FontAddSpriteExt, "font_add_sprite_ext", {R(0), S("abc"), R(1), R(0)}),
              "Trying to create font from non-existing sprite.");
    // Sprite 0 now exists, so the first replacement can fail on the font alone. The second names
    // missing sprite 4 as well and still gets the font's message, so the font's error comes first.
    ASSERT_EQ(Sprite_CreateEmpty(), 0);
    EXPECT_EQ(Raised(F_FontReplaceSprite, "font_replace_sprite", {R(0), R(0), R(65), R(1), R(0)}),
              "Trying to replace non-existing font.");
    EXPECT_EQ(Raised(F_FontReplaceSprite, "font_replace_sprite", {R(0), R(4), R(65), R(1), R(0)}),
              "Trying to replace non-existing font.");
    EXPECT_EQ(Raised(F_FontDelete, "font_delete", {R(0)}), "Trying to delete non-existing font.");
    EXPECT_EQ(Num(F_FontSetCacheSize, {R(0), R(10)}), 0);
}

} // namespace
