/*
 * Checks the colour helpers with tables of worked cases: HSV to colour words and back, packing,
 * merging, alpha bytes and the colours of a rectangle's four corners. A colour word has red in its
 * low byte, then green, blue and alpha. The last test also changes state shared by the program,
 * the corner cache and the corner id switch, and puts both back at its end.
 */
#include "render/draw/Colour.h"

#include <gtest/gtest.h>

namespace {

// Hue runs from 0 to 255 for a full turn, so 85 stands for 85 * 360 / 255 = 120 degrees.
TEST(ColourHelpers, HsvToColourWords) {
    const struct {
        float h, s, v;
        uint32_t word;
    } cases[] = {
        {0, 255, 255, 0x0000FF},    // red
        {85, 255, 255, 0x00FF00},   // green
        {170, 255, 255, 0xFF0000},  // blue
        {255, 255, 255, 0x0000FF},  // 360 degrees is red again
        {0, 0, 128, 0x808080},      // grey: +0.5 before truncation
        {0, 0, 0, 0x000000},
        {42.5f, 255, 255, 0x00FFFF}, // 60 degrees: yellow
        {21.25f, 255, 255, 0x0080FF}, // 30 degrees: f = 0.5, green 127.5 + 0.5 = 128
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.h);
        HSVTriple hsv;
        Colour_SetHSVTriple(&hsv, c.h, c.s, c.v);
        EXPECT_EQ(Colour_FromHSV(hsv), c.word);
    }
}

// The hue comes back on the same 0 to 255 scale: magenta's 300 degrees become 300 * 255 / 360 =
// 212.5. Greys have no hue and report 0.
TEST(ColourHelpers, ColourWordsToHsv) {
    const struct {
        uint32_t word;
        float h, s, v;
    } cases[] = {
        {0x0000FF, 0, 255, 255},
        {0x808080, 0, 0, 128},
        {0x00FF00, 85, 255, 255},
        {0xFF0000, 170, 255, 255},
        {0xFF00FF, 212.5f, 255, 255}, // magenta: (0 - 1) * 60 + 360 = 300 degrees
        {0x000000, 0, 0, 0},
        {0xFF0000FF, 0, 255, 255}, // the alpha byte is ignored
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        const HSVTriple hsv = Colour_ToHSV(c.word);
        EXPECT_FLOAT_EQ(hsv.hue, c.h);
        EXPECT_FLOAT_EQ(hsv.saturation, c.s);
        EXPECT_FLOAT_EQ(hsv.value, c.v);
    }
}

TEST(ColourHelpers, TriplesClampAndPack) {
    HSVTriple hsv;
    // HSV inputs are clamped: -10 becomes 0 and 300 becomes 255.
    Colour_SetHSVTriple(&hsv, -10, 300, 128);
    EXPECT_EQ(hsv.hue, 0.0f);
    EXPECT_EQ(hsv.saturation, 255.0f);
    EXPECT_EQ(hsv.value, 128.0f);
    RGBTriple rgb;
    Colour_SetRGBTriple(&rgb, 1, 2, 3);
    EXPECT_EQ(rgb.blue, 3);
    EXPECT_EQ(Colour_FromRGBTriple(rgb), 0x030201u);
    // Packing from integers keeps the low byte instead of clamping: 0x101 gives 0x01 and -1 gives
    // 0xFF.
    EXPECT_EQ(Colour_FromRGB(0x101, 2, -1), 0xFF0201u);
}

// At a quarter, 0x10 to 0x30 gives 16 + 8 = 24 (0x18), and 0x30 to 0x10 gives 48 - 8 = 40 (0x28).
TEST(ColourHelpers, MergeRoundsHalfToEvenAndKeepsTheLowByte) {
    const struct {
        const char* name;
        uint32_t a, b;
        float t;
        uint32_t word;
    } cases[] = {
        {"black to white at half", 0x000000, 0xFFFFFF, 0.5f, 0x808080},
        {"half of one rounds to even 0", 0x000000, 0x010101, 0.5f, 0x000000},
        {"amount 2 wraps red 510 to 254", 0x000000, 0x0000FF, 2.0f, 0x0000FE},
        {"amount -1 wraps red -255 to 1", 0x000000, 0x0000FF, -1.0f, 0x000001},
        {"alpha bytes never reach the result", 0xFF000000, 0x7F0000FF, 1.0f, 0x0000FF},
        {"channels blend apart", 0x102030, 0x302010, 0.25f, 0x182028},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Colour_Merge(c.a, c.b, c.t), c.word);
    }
}

TEST(ColourHelpers, AlphaBytes) {
    const struct {
        float alpha;
        uint32_t truncated, rounded;
    } cases[] = {
        {1.5f, 255, 255}, {-0.2f, 0, 0}, {0.5f, 127, 128}, {0.0f, 0, 0}, {1.0f, 255, 255},
        {0.002f, 0, 1},   // 0.51 truncates to 0, rounds to 1
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.alpha);
        EXPECT_EQ(Colour_AlphaByteTruncated(c.alpha), c.truncated);
        EXPECT_EQ(Colour_AlphaByteRounded(c.alpha), c.rounded);
        // The old alpha byte 0xAB is replaced, using the truncated form: 0.5 gives 0x7F123456.
        EXPECT_EQ(Colour_WithAlpha(0xAB123456u, c.alpha), 0x123456u | c.truncated << 24);
    }
}

TEST(ColourHelpers, CornerColoursOfWhiteAreCachedPerAlpha) {
    // Starts from an empty cache, so words left by earlier drawing cannot answer the first call.
    Colour_ResetCornerCache();
    Colour_SetCornerIdEnabled(false);
    uint32_t out[4];
    Colour_CornerColours(0xFFFFFF, 0.5f, out);
    for (uint32_t c : out)
        EXPECT_EQ(c, 0x7FFFFFFFu);
    // Within 0.0001 of the cached alpha the cached words are kept.
    Colour_CornerColours(0xFFFFFF, 0.50005f, out);
    EXPECT_EQ(out[0], 0x7FFFFFFFu);
    Colour_SetCornerIdEnabled(true);
    Colour_CornerColours(0xFFFFFF, 1.0f, out);
    // With corner ids on, the lowest bits of red and blue carry the corner's number: corner 1 sets
    // red's bit, corner 2 blue's, corner 3 both.
    EXPECT_EQ(out[0], 0xFFFEFFFEu);
    EXPECT_EQ(out[1], 0xFFFEFFFFu);
    EXPECT_EQ(out[2], 0xFFFFFFFEu);
    EXPECT_EQ(out[3], 0xFFFFFFFFu);
    Colour_CornerColours(0x000000, 1.0f, out);
    EXPECT_EQ(out[0], 0xFF000000u);
    // Black shows the bits being set rather than cleared: corner 3 gains 1 in both red and blue.
    EXPECT_EQ(out[3], 0xFF010001u);
    Colour_SetCornerIdEnabled(false);
    Colour_ResetCornerCache();
}

} // namespace
