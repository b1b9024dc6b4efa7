// The font registry and the FONT chunk: entries of both layouts, empty
// slots, slot numbering of added fonts and refusal of damaged entries.
#include "render/font/FontSupport.h"

#include <bit>

namespace {

using namespace fonttest;

// A valid font with glyphs A and B on page entry 0, for tests to alter. The family differs from
// the name so that a check can tell which of the two was read.
FontFields RegistryFont(const std::string& name) {
    FontFields f;
    f.name = name;
    f.family = name + " family";
    f.pageEntry = 0;
    f.glyphs = MonoGlyphs("AB");
    return f;
}

class FontRegistryTest : public FontFixture {};

TEST_F(FontRegistryTest, EntriesReadAsTheirWordsSay) {
    FontFields floatSize = RegistryFont("fntA");
    floatSize.sizeIsFloat = true;
    floatSize.floatSize = 12.5f;
    // Three values share this word: the first character in the low 16 bits, the character set in
    // the next byte and the antialiasing in the top byte. Here they are 32, 1 and 3, and the
    // stored 3 is read back as level 2. A plain 65, as in fntB, leaves the other two at 0.
    floatSize.rangeStart = 32u | 1u << 16 | 3u << 24;
    floatSize.last = 200;
    floatSize.ascenderOffset = 3;
    floatSize.bold = true;
    // Stored out of order: lookups still find both.
    floatSize.glyphs = MonoGlyphs("BA");
    // After the reordering glyph 0 is 'B'. Its 11 exceeds the 8 of 'A', and the line height
    // checked below is this tallest glyph.
    floatSize.glyphs[0].height = 11;
    FontFields intSize = RegistryFont("fntB");
    intSize.size = 12;
    intSize.rangeStart = 65;
    FontFields empty;
    // An empty entry still takes its index, so fntB lands in slot 2 and not 1.
    empty.empty = true;
    FontsFields fonts;
    // The first and last names differ only in case, which shows that lookup is case-sensitive.
    fonts.fonts = {floatSize, empty, intSize, RegistryFont("fnta")};
    ASSERT_TRUE(LoadFonts(fonts));

    struct Row {
        int index;
        bool exists;
        const char* name;
        float size;
        int first, charset, aa, ascender;
    };
    const Row rows[] = {
        {0, true, "fntA", 12.5f, 32, 1, 2, 3},
        {1, false, "<undefined>", 0, 0, 0, 0, 0},
        {2, true, "fntB", 12.0f, 65, 0, 0, 0},
        {3, true, "fnta", 12.0f, 32, 0, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.index);
        EXPECT_EQ(Font_Exists(row.index), row.exists);
        EXPECT_STREQ(Font_GetName(row.index), row.name);
        CFontQV* f = Font_Get(row.index);
        ASSERT_EQ(f != nullptr, row.exists);
        if (!f) continue;
        EXPECT_EQ(f->size, row.size);
        EXPECT_EQ(f->first, row.first);
        EXPECT_EQ(f->characterSet, row.charset);
        EXPECT_EQ(f->antiAliasLevel, row.aa);
        EXPECT_EQ(f->ascenderOffset, row.ascender);
    }
    CFontQV* a = Font_Get(0);
    EXPECT_EQ(a->name, "fntA family");
    EXPECT_TRUE(a->bold);
    EXPECT_EQ(a->last, 200);
    EXPECT_EQ(a->lineHeight, 11);
    ASSERT_NE(a->FindGlyph('A'), nullptr);
    EXPECT_EQ(a->FindGlyph('A')->character, 'A');
    EXPECT_EQ(a->FindGlyph('B')->height, 11);
    EXPECT_EQ(a->pageWidth, 64);

    // The count covers slots, the empty one included; the loaded count leaves it out.
    EXPECT_EQ(Font_GetCount(), 4);
    EXPECT_EQ(Font_CountLoaded(), 3);
    EXPECT_EQ(Font_Find("fntA"), 0);
    EXPECT_EQ(Font_Find("fnta"), 3);
    EXPECT_EQ(Font_Find("FNTA"), -1);
    // Slot 1 reports this text as its name, yet searching for it must not find the slot.
    EXPECT_EQ(Font_Find("<undefined>"), -1);
    FontInfo info;
    ASSERT_TRUE(Font_GetInfo(2, &info));
    // The face name reported is the family, not the name used for lookup.
    EXPECT_STREQ(info.faceName, "fntB family");
    EXPECT_FALSE(Font_GetInfo(1, &info));
}

TEST_F(FontRegistryTest, OlderEntriesHaveNoAscenderWord) {
    FontFields f = RegistryFont("old");
    f.size = 9;
    f.ascenderOffset = 77; // not written below version 17
    FontsFields fonts;
    fonts.bytecodeVersion = 16;
    fonts.fonts = {f};
    ASSERT_TRUE(LoadFonts(fonts));
    CFontQV* font = Font_Get(0);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->ascenderOffset, 0);
    EXPECT_EQ(font->size, 9.0f);
    // A reader that expected the ascender word here would take every later word from the wrong
    // place, so finding both glyphs shows that the layout was followed.
    EXPECT_EQ(font->glyphs.size(), 2u);
}

TEST_F(FontRegistryTest, DamagedEntriesAreRefused) {
    struct Row {
        const char* what;
        std::optional<uint32_t> count;
        std::optional<uint32_t> glyphOffset;
    };
    // 0x40000000 items of four bytes make 2^32 bytes, which wraps to 0 in 32 bits, so a size check
    // has to hold against overflow. Offset 8 lies inside the file, so a check against the file's
    // end alone would accept it.
    const Row rows[] = {
        {"glyph count past the chunk", 0x40000000u, std::nullopt},
        {"glyph offset past the file", std::nullopt, 0x7FFFFFF0u},
        {"glyph offset before the chunk", std::nullopt, 8u},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        FontFields f = RegistryFont("bad");
        // An unset override leaves the writer's own value in place, so each row damages a single
        // field.
        f.glyphCountOverride = row.count;
        f.glyphOffsetOverride = row.glyphOffset;
        FontsFields fonts;
        fonts.fonts = {f};
        EXPECT_FALSE(LoadFonts(fonts));
        EXPECT_NE(Log().find("corrupt data file"), std::string::npos) << Log();
        // Without this the message from one row would satisfy the check in the next.
        Log().clear();
    }
}

TEST_F(FontRegistryTest, AddedFontsNeverReuseASlot) {
    SpriteFields sprite;
    sprite.name = "glyphs";
    sprite.width = 4;
    sprite.height = 4;
    sprite.frames = {1, 2, 3};
    FontsFields fonts;
    fonts.fonts = {RegistryFont("one"), RegistryFont("two")};
    ASSERT_TRUE(LoadFonts(fonts, {sprite}));
    // The last slot is the one deleted, so an add that reused free slots or shrank the list would
    // return 1 instead of 2.
    ASSERT_TRUE(Font_Delete(1));
    EXPECT_FALSE(Font_Delete(1));
    EXPECT_FALSE(Font_Exists(1));
    EXPECT_EQ(Font_AddSprite(0, 'a', false, 0), 2);
    EXPECT_STREQ(Font_GetName(2), "__newfont2");
    EXPECT_EQ(Font_AddSpriteExt(0, "xyz", true, 1), 3);
    EXPECT_STREQ(Font_GetName(3), "__newfont3");
    // A font that cannot be made takes no slot.
    EXPECT_EQ(Font_AddFromFile("no such font.ttf", 12.0f, false, false, 32, 127), -1);
    EXPECT_EQ(Font_AddSpriteExt(99, "a", false, 0), -1);
    // Four slots: "one", the deleted one and the two sprite fonts. The two failed adds left no
    // gap, so the next font gets index 4.
    EXPECT_EQ(Font_GetCount(), 4);
    EXPECT_EQ(Font_AddSprite(0, 'a', false, 0), 4);
    // Replacing keeps the name.
    EXPECT_TRUE(Font_ReplaceSpriteExt(0, 0, "pq", false, 0));
    EXPECT_STREQ(Font_GetName(0), "one");
    // Slot 0 held a font from the data file; its contents now come from the sprite under the old
    // index.
    EXPECT_EQ(Font_Get(0)->source, FontSource::Sprite);
    // Replacement fails for a sprite that does not exist, and likewise for a font slot past the
    // end.
    EXPECT_FALSE(Font_ReplaceSpriteExt(0, 99, "pq", false, 0));
    EXPECT_FALSE(Font_ReplaceSpriteExt(40, 0, "pq", false, 0));
}

} // namespace
