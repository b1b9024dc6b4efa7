/*
 * Checks how bitmaps and gradients inside vector sprites are decoded at load and sampled when
 * drawn. The helpers write a vector sprite word by word in the layout of a chosen version;
 * LoadSprites puts it in a data file, and the tests then read the texture made from it or the
 * triangles the recording renderer kept. Before version 8 a bitmap carries its own data and
 * becomes a texture of its own, while from version 8 it refers to a page entry. Bad bitmap data
 * makes the load fail, whereas an unknown reference or format loads and draws no textured
 * triangles.
 */
#include "SpriteSupport.h"

#include "assets/image/TestImages.h"
#include "assets/sprite/VectorData.h"
#include "core/base/Console.h"
#include "render/gpu/RenderStates.h"

#include <bit>
#include <cstring>
#include <string>
#include <zlib.h>

namespace {

using namespace spritetest;
using testimages::Bytes;

// A bitmap character (id 20) before version 8: its three blocks.
struct OldBitmap {
    // Format 6 holds raw four-byte pixels, so the default 2 x 2 size needs 16 bytes of image, as
    // in kRgba.
    uint32_t format = 6;
    uint32_t width = 2;
    uint32_t height = 2;
    Bytes image, alpha, palette;
    // Lengths as stored; none: the block sizes.
    int64_t imageLength = -1;
};

// A bitmap character, then a shape of one triangle (0, 0), (40, 0), (0, 40)
// filled with it through a matrix of scale 0.05, placed once in one frame.
std::vector<uint32_t> BitmapFillWords(uint32_t version, const OldBitmap& b, uint32_t fillId = 20,
                                      const Bytes& tables = {}, uint32_t bitmapKind = 0) {
    Words d;
    // The first word carries the length of the JPEG tables in its low bits, in bytes before
    // padding: 5 bytes are stored as length 5 but fill two words.
    d.U(0x80000000u | uint32_t(tables.size())).U(version);
    if (!tables.empty()) d.Block(tables);
    d.U(2);
    d.U(2).U(20).U(b.format).U(b.width).U(b.height);
    // From version 8 one word replaces the three lengths and their data. It is an index into the
    // sprite's vectorEntries, so 0 means page entry 1 in BitmapFillSprite.
    if (version >= 8) {
        d.U(0);
    } else {
        // A test can store a length that disagrees with the data by setting imageLength; the alpha
        // and palette lengths are always the true ones.
        const uint32_t image = b.imageLength >= 0 ? uint32_t(b.imageLength) : uint32_t(b.image.size());
        d.U(image).U(uint32_t(b.alpha.size())).U(uint32_t(b.palette.size()));
        // The blocks are joined first and padded once at the end, so alpha and palette start right
        // after the preceding bytes, on a word boundary or not.
        Bytes all = b.image;
        all.insert(all.end(), b.alpha.begin(), b.alpha.end());
        all.insert(all.end(), b.palette.begin(), b.palette.end());
        d.Block(all);
    }
    d.U(1).U(10).U(0).U(0).U(0).U(0).U(1);
    // One fill, no line style and one subshape; GradientEntrySprite writes 1, 1, 1 here because it
    // has a line too.
    d.U(1).U(0).U(1);
    // The fill finds its bitmap by character id, so any fillId other than 20 refers to nothing.
    d.U(3).U(bitmapKind).U(fillId).Matrix(0.05f, 0.05f).U(0);
    // The -1 stands where GradientEntrySprite has line style 0, so this subshape has no line. The
    // counts that follow must agree with the three points and one triangle written below.
    d.U(0).U(0).U(uint32_t(-1)).U(3).U(0).U(1).U(0).U(0);
    // The subshape header grows by two words at version 5 and by two more at version 6. Leaving
    // them out or adding them too early would shift every later word.
    if (version >= 5) d.U(0).U(0);
    if (version >= 6) d.U(0).U(0);
    d.F(0).F(0).F(40).F(0).F(0).F(40);
    d.U(0).U(1).U(2);
    d.U(0).U(1).F(0).F(200).F(0).F(400).U(0).U(0).U(0);
    d.U(1).F(0).F(100).F(0).F(100);
    // The second word places a character by its position in the list, not by its id: the shape is
    // 1 because the bitmap comes before it.
    d.U(1).U(1).U(1).U(0).U(256).U(256).U(256).U(256).U(0).U(0).U(0).U(0);
    d.F(0).F(1).F(2).F(3).Matrix(1, 1).U(0);
    return d.w;
}

SpriteFields BitmapFillSprite(uint32_t version, const OldBitmap& b, uint32_t fillId = 20,
                              const Bytes& tables = {}, uint32_t bitmapKind = 0) {
    SpriteFields s;
    s.name = "vec";
    s.versioned = true;
    s.kind = 1;
    s.width = 10;
    s.height = 20;
    s.vectorEntries = {1}; // source (4, 0) 4 x 4 on the 16 x 16 page
    s.vectorWords = BitmapFillWords(version, b, fillId, tables, bitmapKind);
    return s;
}

class VectorBitmaps : public SpriteFixture {
protected:
    // Draws frame 0 and gives its textured triangles.
    const DrawRecord& DrawTextured() {
        // Earlier records are cleared so that the first textured triangles found belong to this
        // draw. The reference returned points into the renderer's records, so it must be used
        // before they are cleared again.
        renderer.ClearDraws();
        Sprite_Get(0)->Draw(0, 100, 50);
        for (const DrawRecord& d : renderer.Draws())
            if (d.kind == DrawKind::Triangles) return d;
        // ASSERT macros need a function returning void, so a miss is reported with ADD_FAILURE and
        // an empty record is returned.
        static const DrawRecord none;
        ADD_FAILURE() << "no textured triangles";
        return none;
    }
    // Expected values are u, v pairs in vertex order. The size check keeps the loop within the
    // vertices.
    void ExpectCoordinates(const DrawRecord& d, const float expected[6]) {
        ASSERT_EQ(d.vertices.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_FLOAT_EQ(d.vertices[i].u, expected[2 * i]) << i;
            EXPECT_FLOAT_EQ(d.vertices[i].v, expected[2 * i + 1]) << i;
        }
    }
};

// Four pixels whose bytes all differ, so swapped channels, pixels or rows show up.
const Bytes kRgba = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// Copies the bytes as they lie in memory, at any alignment, which matches textures that keep the
// stored byte order.
uint32_t Word(const Bytes& b, size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, &b[at], 4);
    return v;
}

TEST_F(VectorBitmaps, OldRawBitmapBecomesATextureThatFillsDraw) {
    OldBitmap b;
    b.image = kRgba;
    ASSERT_TRUE(LoadSprites({BitmapFillSprite(6, b)})) << DataFile_LastError();
    const VectorCharacter& ch = Sprite_Get(0)->Vector()->characters[0];
    const RecordedTexture* slot = renderer.Slot(ch.texture);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->pixelWidth, 2);
    EXPECT_EQ(slot->pixels,
              (std::vector<uint32_t>{Word(kRgba, 0), Word(kRgba, 4), Word(kRgba, 8), Word(kRgba, 12)}));
    const DrawRecord& d = DrawTextured();
    EXPECT_FALSE(d.viaEntry);
    EXPECT_EQ(d.texture, ch.texture);
    // Shape points through the fill matrix (0.05), then 1 / texture size.
    const float uv[6] = {0, 0, 1, 0, 0, 1};
    ExpectCoordinates(d, uv);
    // White through the white draw colour at alpha 1.
    EXPECT_EQ(d.vertices[0].colour, 0xFEFEFEFEu);
    // Shape point (40, 0) lands 2 pixels right of the draw position 100, which is 20 shape units
    // to a pixel.
    EXPECT_FLOAT_EQ(d.vertices[1].x, 100.0f - 0.0f + 2.0f);
}

TEST_F(VectorBitmaps, EntryBitmapDrawsFromThePage) {
    // A default OldBitmap will do, because version 8 writes only its format and size and none of
    // its blocks.
    ASSERT_TRUE(LoadSprites({BitmapFillSprite(8, OldBitmap{})})) << DataFile_LastError();
    const DrawRecord& d = DrawTextured();
    ASSERT_TRUE(d.viaEntry);
    EXPECT_EQ(d.entry.sourceX, 4);
    // (p x 0.05 + (4, 0)) / 16: frame and source sizes match, r1 = r2 = 1.
    const float uv[6] = {0.25f, 0, 0.375f, 0, 0.25f, 0.125f};
    ExpectCoordinates(d, uv);
}

TEST_F(VectorBitmaps, BitmapFillsRepeatOrClampTheirTextureAndTheSamplerIsGivenBack) {
    // Bitmap kinds 0 and 2 tile their bitmap, 1 and 3 clamp it, through a
    // page entry (version 8) or a texture of their own (version 6).
    const struct {
        uint32_t version, kind;
        int32_t address;
    } cases[] = {{8, 0, 0}, {8, 1, 1}, {8, 2, 0}, {8, 3, 1}, {6, 0, 0}, {6, 3, 1}};
    OldBitmap b;
    b.image = kRgba;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.version << " kind " << c.kind);
        ASSERT_TRUE(LoadSprites({BitmapFillSprite(c.version, b, 20, {}, c.kind)})) << DataFile_LastError();
        // The two axes get different modes, so the check after the draw catches a swapped pair or
        // a reset to one fixed mode.
        renderer.SetSamplerAddress(1, 0);
        const DrawRecord& d = DrawTextured();
        // The record holds the modes in force at the draw; the renderer's own state is already
        // restored by now.
        EXPECT_EQ(d.address[0], c.address);
        EXPECT_EQ(d.address[1], c.address);
        int32_t u = -1, v = -1;
        renderer.SamplerAddress(&u, &v);
        EXPECT_EQ(u, 1);
        EXPECT_EQ(v, 0);
    }
}

// The runner's own back end puts the modes into sampler 0's states.
TEST(VectorSamplerAddress, TheRunnersBackEndSetsSamplerZero) {
    GpuBackend backend;
    RenderServices& render = Render_Services();
    // The modes found are kept and put back at the end, so the test leaves the sampler as it was.
    int32_t before[2] = {0, 0};
    render.SamplerAddress(&before[0], &before[1]);
    render.SetSamplerAddress(1, 0);
    EXPECT_EQ(RenderStates().GetSamplerState(0, SS_AddressU), 1);
    EXPECT_EQ(RenderStates().GetSamplerState(0, SS_AddressV), 0);
    // The reverse of the first pair, so both axes are seen to take both values.
    render.SetSamplerAddress(0, 1);
    int32_t u = -1, v = -1;
    render.SamplerAddress(&u, &v);
    EXPECT_EQ(u, 0);
    EXPECT_EQ(v, 1);
    render.SetSamplerAddress(before[0], before[1]);
}

TEST_F(VectorBitmaps, FillOfAnUnknownBitmapIsSkipped) {
    // The characters have ids 20 and 10, so 99 matches neither. The file still loads, and only the
    // fill is left out at the draw.
    ASSERT_TRUE(LoadSprites({BitmapFillSprite(8, OldBitmap{}, 99)})) << DataFile_LastError();
    renderer.ClearDraws();
    Sprite_Get(0)->Draw(0, 0, 0);
    for (const DrawRecord& d : renderer.Draws())
        EXPECT_NE(d.kind, DrawKind::Triangles);
}

TEST_F(VectorBitmaps, PaletteBitmapRowsArePaddedAndStrayIndexesTransparent) {
    OldBitmap b;
    b.format = 5;
    b.width = 3;
    b.height = 2;
    // A width of 3 is stored as 4 bytes a row, so both 9s are padding and must not reach the
    // texture: the rows read 0, 1, 0 and 1, 7, 0.
    b.image = {0, 1, 0, 9, 1, 7, 0, 9}; // rows of 4; index 7 has no entry
    b.palette = {10, 20, 30, 255, 40, 50, 60, 128};
    ASSERT_TRUE(LoadSprites({BitmapFillSprite(7, b)})) << DataFile_LastError();
    const RecordedTexture* slot = renderer.Slot(Sprite_Get(0)->Vector()->characters[0].texture);
    ASSERT_NE(slot, nullptr);
    const uint32_t p0 = Word(b.palette, 0), p1 = Word(b.palette, 4);
    EXPECT_EQ(slot->pixels, (std::vector<uint32_t>{p0, p1, p0, p1, 0, p0}));
}

TEST_F(VectorBitmaps, OldPngAndJpegWithAlphaDecode) {
    OldBitmap png;
    png.format = 3;
    png.image = testimages::MakeRgbaPng(2, 2, kRgba);
    // Version 4 also covers the shortest subshape header, without the words added at versions 5
    // and 6.
    ASSERT_TRUE(LoadSprites({BitmapFillSprite(4, png)})) << DataFile_LastError();
    const RecordedTexture* slot = renderer.Slot(Sprite_Get(0)->Vector()->characters[0].texture);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->pixels[3], Word(kRgba, 12));

    OldBitmap jpeg;
    jpeg.format = 2;
    jpeg.image = testimages::MakeJpeg(2, 2, 1, Bytes(4, 200));
    const Bytes alpha = {10, 20, 30, 40};
    // compressBound gives the worst case to allocate; compress then sets size to the true length,
    // to which the block is cut. That compressed length is also the number expected in the log.
    uLongf size = compressBound(alpha.size());
    jpeg.alpha.resize(size);
    ASSERT_EQ(compress(jpeg.alpha.data(), &size, alpha.data(), alpha.size()), Z_OK);
    jpeg.alpha.resize(size);
    // The alpha plane goes through the loader's stream inflater, which logs it.
    static std::string log;
    log.clear();
    Console_SetSink(
        [](const tagIConsole* console, const char* text, void*) {
            if (console == g_LogConsole) log += text;
        },
        nullptr);
    const bool loaded = LoadSprites({BitmapFillSprite(4, jpeg)});
    // The sink is removed before any ASSERT can leave the test, so later output does not go to it.
    Console_SetSink(nullptr, nullptr);
    ASSERT_TRUE(loaded) << DataFile_LastError();
    EXPECT_NE(log.find("ZDecompressStream " + std::to_string(size) + "\nDone ZDecompressStream\n"),
              std::string::npos)
        << log;
    slot = renderer.Slot(Sprite_Get(0)->Vector()->characters[0].texture);
    ASSERT_NE(slot, nullptr);
    ASSERT_EQ(slot->pixels.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        // Alpha is stored without loss and must match exactly, while the grey level went through
        // JPEG and may be off by up to 2.
        EXPECT_EQ(slot->pixels[i] >> 24, alpha[i]) << i;
        EXPECT_NEAR(double(slot->pixels[i] & 0xFF), 200.0, 2.0) << i;
    }
}

TEST_F(VectorBitmaps, JpegTablesArePrependedToFormatZero) {
    OldBitmap b;
    b.format = 0;
    b.image = testimages::MakeJpeg(2, 2, 1, Bytes(4, 90));
    // Tables that form a stream of their own (start and end markers) are
    // joined to the image as one stream.
    ASSERT_TRUE(LoadSprites({BitmapFillSprite(7, b, 20, Bytes{0xFF, 0xD8, 0xFF, 0xD9})}))
        << DataFile_LastError();
    const RecordedTexture* slot = renderer.Slot(Sprite_Get(0)->Vector()->characters[0].texture);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->pixelWidth, 2);
    EXPECT_NEAR(double(slot->pixels[0] & 0xFF), 90.0, 2.0);
    // Without tables format 0 is a plain JPEG.
    ASSERT_TRUE(LoadSprites({BitmapFillSprite(7, b)})) << DataFile_LastError();
    EXPECT_NE(renderer.Slot(Sprite_Get(0)->Vector()->characters[0].texture), nullptr);
    // Tables that are not JPEG data spoil the image.
    EXPECT_FALSE(LoadSprites({BitmapFillSprite(7, b, 20, Bytes{1, 2, 3, 4, 5})}));
}

TEST_F(VectorBitmaps, HostileBitmapCharactersAreRefused) {
    const Bytes png = testimages::MakeRgbaPng(2, 2, kRgba);
    const Bytes zeros(16, 0);
    // Valid zlib data that inflates to 2 bytes, too few for the 4 pixels of a 2 x 2 image.
    Bytes shortAlpha(64);
    uLongf size = shortAlpha.size();
    const Bytes two = {1, 2};
    ASSERT_EQ(compress(shortAlpha.data(), &size, two.data(), two.size()), Z_OK);
    shortAlpha.resize(size);
    // Each case spoils one thing. For example, 2 x 3 raw pixels need 24 bytes and get 16, palette
    // rows of 5 are padded to 8 and need 16 bytes but get 9, and 0x10000 x 0x10000 pixels would
    // wrap to 0 in 32 bits.
    const struct {
        const char* name;
        OldBitmap bitmap;
        const char* error;
    } cases[] = {
        {"image length past the data", {6, 2, 2, kRgba, {}, {}, 0x7FFFFFF0}, "runs past"},
        {"raw pixels shorter than the size", {6, 2, 3, kRgba, {}, {}, -1}, "bitmap cannot be decoded"},
        {"palette rows shorter than the size",
         {5, 5, 2, Bytes(9, 0), {}, {}, -1},
         "bitmap cannot be decoded"},
        {"huge size", {9, 0x10000, 0x10000, kRgba, {}, {}, -1}, "bitmap cannot be decoded"},
        {"zero width", {6, 0, 2, kRgba, {}, {}, -1}, "bitmap cannot be decoded"},
        {"truncated PNG",
         {3, 2, 2, Bytes(png.begin(), png.begin() + 40), {}, {}, -1},
         "bitmap cannot be decoded"},
        {"not a JPEG", {1, 2, 2, zeros, {}, {}, -1}, "bitmap cannot be decoded"},
        {"alpha shorter than the image",
         {2, 2, 2, testimages::MakeJpeg(2, 2, 1, Bytes(4, 9)), shortAlpha, {}, -1},
         "bitmap cannot be decoded"},
        {"alpha not zlib",
         {2, 2, 2, testimages::MakeJpeg(2, 2, 1, Bytes(4, 9)), zeros, {}, -1},
         "bitmap cannot be decoded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Slots from this number on were made by the load below.
        const int before = renderer.SlotCount();
        EXPECT_FALSE(LoadSprites({BitmapFillSprite(7, c.bitmap)}));
        EXPECT_NE(DataFile_LastError().find(c.error), std::string::npos) << DataFile_LastError();
        // No texture of the refused data stays in use.
        for (int id = before; id < renderer.SlotCount(); ++id) {
            // The page is 16 pixels wide, so a width of 2 picks out a texture left over from the
            // bitmap.
            const RecordedTexture* slot = renderer.Slot(id);
            EXPECT_TRUE(slot == nullptr || slot->pixelWidth != 2) << id;
        }
    }
}

TEST_F(VectorBitmaps, UnknownFormatsGiveNoTextureAndDrawNothing) {
    OldBitmap b;
    // An unknown format is no load error, unlike bad data in a known one: the character simply
    // keeps texture -1.
    b.format = 10;
    ASSERT_TRUE(LoadSprites({BitmapFillSprite(7, b)})) << DataFile_LastError();
    EXPECT_EQ(Sprite_Get(0)->Vector()->characters[0].texture, -1);
    renderer.ClearDraws();
    Sprite_Get(0)->Draw(0, 0, 0);
    for (const DrawRecord& d : renderer.Draws())
        EXPECT_NE(d.kind, DrawKind::Triangles);
}

// Version 8: a linear gradient fill on page entry entryIndex, matrix scale
// 16384, over (0, 0), (1, 0), (0, 1), with a line triangle over the same points.
SpriteFields GradientEntrySprite(uint32_t entryIndex) {
    Words d;
    d.U(0x80000000u).U(8);
    d.U(1);
    d.U(1).U(10).U(0).U(0).U(0).U(0).U(1);
    // One fill, one line style and one subshape, so a line colour follows the fill.
    d.U(1).U(1).U(1);
    // The gradient's two stops, black at 0 and white at 255, follow its matrix.
    d.U(2).U(0).U(entryIndex).Matrix(16384, 16384).U(0).U(2).U(0).U(0xFF000000u).U(255).U(0xFFFFFFFFu);
    d.U(0xFF0000FFu);
    // Three points and one triangle for the fill, then the same for the line. The four zeros at
    // the end are the words added at versions 5 and 6.
    d.U(0).U(0).U(0).U(3).U(0).U(1).U(3).U(1).U(0).U(0).U(0).U(0);
    d.F(0).F(0).F(1).F(0).F(0).F(1);
    d.U(0).U(1).U(2);
    d.F(0).F(0).F(1).F(0).F(0).F(1);
    d.U(0).U(1).U(2);
    d.U(0).U(1).F(0).F(200).F(0).F(400).U(0).U(0).U(0);
    d.U(1).F(0).F(100).F(0).F(100);
    // The shape is the only character, so its position is 0.
    d.U(1).U(0).U(1).U(0).U(256).U(256).U(256).U(256).U(0).U(0).U(0).U(0);
    d.F(0).F(1).F(2).F(3).Matrix(1, 1).U(0);
    SpriteFields s;
    s.name = "vec";
    s.versioned = true;
    s.kind = 1;
    s.vectorEntries = {1};
    s.vectorWords = d.w;
    return s;
}

TEST_F(VectorBitmaps, PageGradientsMapTheGradientSquareOntoTheEntry) {
    ASSERT_TRUE(LoadSprites({GradientEntrySprite(0)})) << DataFile_LastError();
    const DrawRecord& d = DrawTextured();
    ASSERT_TRUE(d.viaEntry);
    EXPECT_EQ(d.entry.sourceX, 4);
    // Gradients clamp at the square's edges.
    EXPECT_EQ(d.address[0], 1);
    EXPECT_EQ(d.address[1], 1);
    // 0..16384 is 0.5..1 of the square, then (source size - 1) / 16 from 4 / 16.
    const float uv[6] = {0.25f + 1.5f / 16, 1.5f / 16,         0.25f + 3.0f / 16,
                         1.5f / 16,         0.25f + 1.5f / 16, 3.0f / 16};
    ExpectCoordinates(d, uv);
    // The line is still drawn, untextured.
    bool line = false;
    for (const DrawRecord& r : renderer.Draws())
        line = line || (r.kind == DrawKind::ColouredTriangles && r.vertices.size() == 3);
    EXPECT_TRUE(line);
}

TEST_F(VectorBitmaps, UnderAGameShaderSolidsSampleTheFirstEntryAtOnePoint) {
    ASSERT_TRUE(LoadSprites({GradientEntrySprite(0)})) << DataFile_LastError();
    renderer.SetShaderActive(true);
    renderer.ClearDraws();
    Sprite_Get(0)->Draw(0, 100, 50);
    // Switched off before the checks, so a failing ASSERT cannot leave the shader active.
    renderer.SetShaderActive(false);
    // The gradient, then the line: textured from the first entry, (4, 0) of
    // the 16 x 16 page, with the line's colour kept.
    std::vector<const DrawRecord*> textured;
    for (const DrawRecord& d : renderer.Draws()) {
        EXPECT_NE(d.kind, DrawKind::ColouredTriangles);
        if (d.kind == DrawKind::Triangles) textured.push_back(&d);
    }
    ASSERT_EQ(textured.size(), 2u);
    // The fill is drawn before the line, so the line is the second record.
    const DrawRecord& line = *textured[1];
    ASSERT_TRUE(line.viaEntry);
    EXPECT_EQ(line.entry.sourceX, 4);
    ASSERT_EQ(line.vertices.size(), 3u);
    for (const TriangleVertex& v : line.vertices) {
        EXPECT_EQ(v.u, 0.25f);
        EXPECT_EQ(v.v, 0.0f);
    }
    // The line's word 0xFF0000FF has its colour in the low byte, but here it is in bits 16 to 23:
    // vertices hold the channels in the opposite order.
    EXPECT_EQ(line.vertices[0].colour & 0xFFFFFFu, 0xFE0000u); // blue, as the line is
}

TEST_F(VectorBitmaps, AMissingPageGradientEndsTheSubshape) {
    // The sprite has one vector entry, so index 5 is past the end. The load accepts it, and the
    // effect shows only when drawing.
    ASSERT_TRUE(LoadSprites({GradientEntrySprite(5)})) << DataFile_LastError();
    renderer.ClearDraws();
    Sprite_Get(0)->Draw(0, 0, 0);
    for (const DrawRecord& d : renderer.Draws()) {
        EXPECT_NE(d.kind, DrawKind::Triangles);
        EXPECT_NE(d.kind, DrawKind::ColouredTriangles); // the record's line is not drawn either
    }
}

} // namespace
