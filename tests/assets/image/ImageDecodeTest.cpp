/*
 * Builds small PNG, JPEG, GIF and BMP files in memory, decodes them and compares the result with
 * pixels worked out by hand. The image decoders give RGBA with the top row first, while TBitmap
 * keeps blue, green, red order. Many tests also cut a file short at many lengths and expect a
 * refusal. The log text, texture scale, pixel limit and held PNG are shared by the whole process;
 * the fixture resets them around each test, except the pixel limit, which the test that changes it
 * puts back. The TBitmap tests need none of this and use no fixture.
 */
#include "assets/image/TestImages.h"

#include "assets/image/Bitmap.h"
#include "assets/image/ImageDecode.h"
#include "core/base/Console.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace testimages;

std::string g_log;
// Only the log console is kept, so a test can compare the decoder's messages exactly.
void Capture(const tagIConsole* console, const char* text, void*) {
    if (console == g_LogConsole) g_log += text;
}

class ImageDecode : public ::testing::Test {
protected:
    void SetUp() override {
        g_log.clear();
        Console_SetSink(Capture, nullptr);
        Image_SetTextureScale(1);
    }
    // The held PNG is freed here because it outlives the test that decoded it: a later
    // Image_DecodePNG would return the old image instead of its own.
    void TearDown() override {
        Console_SetSink(nullptr, nullptr);
        Image_SetTextureScale(1);
        Image_FreePNG();
    }
};

// Copies out width x height x 4 bytes, so the image must have decoded; callers assert that first.
Bytes Pixels(const DecodedImage& image) {
    return Bytes(image.pixels.get(), image.pixels.get() + image.ByteSize());
}

struct PngCase {
    const char* name;
    PngShape fields;
    Bytes expected; // RGBA, top row first
};

// Both the colour test and the truncation test run over this table, so a case added here is also
// cut at every length. Fields a case doesn't set keep the defaults of PngShape.
std::vector<PngCase> PngCases() {
    std::vector<PngCase> cases;
    {
        PngShape s;
        s.width = 2;
        s.colourType = PNG_COLOR_TYPE_GRAY;
        s.rows = {10, 200};
        cases.push_back({"grey", s, {10, 10, 10, 255, 200, 200, 200, 255}});
    }
    {
        PngShape s;
        s.width = 2;
        s.colourType = PNG_COLOR_TYPE_GRAY;
        s.rows = {10, 200};
        s.greyKey = true;
        s.greyKeyValue = 200;
        // A grey colour key is not alpha: the image stays opaque.
        cases.push_back({"grey with transparency", s, {10, 10, 10, 255, 200, 200, 200, 255}});
    }
    {
        PngShape s;
        s.width = 8;
        s.colourType = PNG_COLOR_TYPE_GRAY;
        s.bitDepth = 1;
        // Bits are read from the high end: 0xA0 is 10100000, so pixels 0 and 2 are set. A set bit
        // widens to 255, not to 1.
        s.rows = {0xA0}; // 1, 0, 1, 0, 0 ...
        Bytes e;
        for (int x = 0; x < 8; ++x) {
            const uint8_t v = (x == 0 || x == 2) ? 255 : 0;
            e.insert(e.end(), {v, v, v, 255});
        }
        cases.push_back({"grey one bit", s, e});
    }
    {
        PngShape s;
        s.width = 2;
        s.colourType = PNG_COLOR_TYPE_GRAY_ALPHA;
        s.rows = {50, 60, 70, 80};
        cases.push_back({"grey alpha", s, {50, 50, 50, 60, 70, 70, 70, 80}});
    }
    {
        PngShape s;
        s.width = 3;
        s.colourType = PNG_COLOR_TYPE_PALETTE;
        s.palette = {{1, 2, 3}, {40, 50, 60}};
        s.rows = {0, 1, 0};
        cases.push_back({"palette", s, {1, 2, 3, 255, 40, 50, 60, 255, 1, 2, 3, 255}});
    }
    {
        PngShape s;
        s.width = 3;
        s.colourType = PNG_COLOR_TYPE_PALETTE;
        s.palette = {{1, 2, 3}, {40, 50, 60}};
        // One alpha value for two colours: index 0 gets 7, and index 1, which has none, is opaque.
        s.paletteAlpha = {7};
        s.rows = {0, 1, 0};
        cases.push_back({"palette with transparency", s, {1, 2, 3, 7, 40, 50, 60, 255, 1, 2, 3, 7}});
    }
    {
        PngShape s;
        s.width = 1;
        s.colourType = PNG_COLOR_TYPE_RGB;
        s.rows = {9, 8, 7};
        cases.push_back({"rgb", s, {9, 8, 7, 255}});
    }
    {
        PngShape s;
        s.width = 2;
        s.colourType = PNG_COLOR_TYPE_RGB;
        s.rows = {9, 8, 7, 1, 2, 3};
        s.rgbKey = true;
        s.rgbKeyValue.red = 1;
        s.rgbKeyValue.green = 2;
        s.rgbKeyValue.blue = 3;
        // Nor is an RGB colour key.
        cases.push_back({"rgb with transparency", s, {9, 8, 7, 255, 1, 2, 3, 255}});
    }
    {
        PngShape s;
        s.width = 1;
        s.colourType = PNG_COLOR_TYPE_RGBA;
        s.bitDepth = 16;
        // Each sample is two bytes, high byte first, and only the high one is kept: 0x12 0x34
        // gives 0x12, and 0x80 0x01 gives 0x80.
        s.rows = {0x12, 0x34, 0xAB, 0xCD, 0xFF, 0x00, 0x80, 0x01};
        cases.push_back({"sixteen bit", s, {0x12, 0xAB, 0xFF, 0x80}});
    }
    {
        PngShape s;
        s.width = 5;
        s.height = 5;
        // Five is the smallest side at which all seven interlace passes hold a pixel, since the
        // second pass starts at column 4 and the third at row 4. The expected pixels are the rows
        // as given, so the passes must be put back in order.
        s.interlaced = true;
        for (int i = 0; i < 25; ++i)
            s.rows.insert(s.rows.end(), {uint8_t(i), uint8_t(i * 3), uint8_t(255 - i), uint8_t(100 + i)});
        cases.push_back({"interlaced", s, s.rows});
    }
    return cases;
}

TEST_F(ImageDecode, PngColourTypesBecomeRgba) {
    for (const PngCase& c : PngCases()) {
        const Bytes file = MakePng(c.fields);
        ASSERT_FALSE(file.empty()) << c.name;
        DecodedImage image = PNG_Decode(file.data(), file.size(), false);
        ASSERT_TRUE(image) << c.name;
        EXPECT_EQ(image.width, int32_t(c.fields.width)) << c.name;
        EXPECT_EQ(image.height, int32_t(c.fields.height)) << c.name;
        EXPECT_EQ(Pixels(image), c.expected) << c.name;
        int32_t w = 0, h = 0;
        // The size query is a separate entry point and has to agree with the decode for every
        // colour type.
        EXPECT_TRUE(Image_GetPNGSize(file.data(), file.size(), &w, &h)) << c.name;
        EXPECT_EQ(w, int32_t(c.fields.width));
    }
}

TEST_F(ImageDecode, TruncatedPngsFailCleanly) {
    for (const PngCase& c : PngCases()) {
        const Bytes file = MakePng(c.fields);
        // Every cut before the image data ends fails, with the failure logged.
        for (size_t cut = 0; cut + 12 < file.size(); ++cut) {
            g_log.clear();
            // The part is copied to a buffer of its exact length, so a read past the cut leaves
            // the allocation instead of finding the rest of the file. The 12 bytes kept out of the
            // loop are the closing IEND chunk.
            const Bytes part(file.begin(), file.begin() + long(cut));
            DecodedImage image = PNG_Decode(part.data(), part.size(), false);
            EXPECT_FALSE(image) << c.name << " cut at " << cut;
            EXPECT_EQ(image.width, -1);
            EXPECT_NE(g_log.find("ReadPNG :: a PNG error occured"), std::string::npos);
        }
    }
}

TEST_F(ImageDecode, ABadSignatureIsNotAPng) {
    const Bytes junk = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0};
    DecodedImage image = PNG_Decode(junk.data(), junk.size(), false);
    EXPECT_FALSE(image);
    // The signature failure logs its own line and then the general one, in that order.
    EXPECT_EQ(g_log, "Not a PNG\nReadPNG :: a PNG error occured\n");
    int32_t w = 0, h = 0;
    EXPECT_FALSE(Image_GetPNGSize(junk.data(), junk.size(), &w, &h));
    // A failed query overwrites both sizes with -1; the zeros set above would show if it did not.
    EXPECT_EQ(w, -1);
    EXPECT_EQ(h, -1);
}

// A 3 x 3 image whose top-left 2 x 2 block averages to known values.
Bytes ThreeByThree() {
    Bytes rgba(9 * 4, 0);
    // Each channel averages to a whole number: red (0 + 4 + 8 + 12) / 4 = 6, green 106, blue 206,
    // alpha (255 + 251 + 247 + 243) / 4 = 249.
    const uint8_t block[4][4] = {
        {0, 100, 200, 255}, {4, 104, 204, 251}, {8, 108, 208, 247}, {12, 112, 212, 243}};
    // Pixel indexes in rows of three: 0 and 1 are in the top row, 3 and 4 just below them.
    const int at[4] = {0, 1, 3, 4};
    for (int i = 0; i < 4; ++i)
        std::memcpy(&rgba[size_t(at[i]) * 4], block[i], 4);
    for (int i : {2, 5, 6, 7, 8})
        rgba[size_t(i) * 4 + 3] = 9; // never read by the 2 x 2 average
    return rgba;
}

TEST_F(ImageDecode, HalvingThreeByThreeAtScaleTwoAndFour) {
    const Bytes file = MakeRgbaPng(3, 3, ThreeByThree());
    // Both scales give the same pixel: the first pass takes 3 x 3 to 1 x 1, and with sides below 2
    // the second pass that scale 4 asks for is not made.
    for (int scale : {2, 4}) {
        Image_SetTextureScale(scale);
        DecodedImage image = PNG_Decode(file.data(), file.size(), true);
        ASSERT_TRUE(image);
        EXPECT_EQ(image.width, 1) << scale;
        EXPECT_EQ(image.height, 1) << scale;
        EXPECT_EQ(Pixels(image), (Bytes{6, 106, 206, 249})) << scale;
    }
    // Without may-scale the size is kept.
    DecodedImage full = PNG_Decode(file.data(), file.size(), false);
    EXPECT_EQ(full.width, 3);
}

TEST_F(ImageDecode, ScaleFourHalvesTwiceWhileBothSidesAllow) {
    Bytes rgba;
    for (int i = 0; i < 16; ++i)
        rgba.insert(rgba.end(), {uint8_t(i * 4), uint8_t(64 - i), 0, 255});
    const Bytes square = MakeRgbaPng(4, 4, rgba);
    Image_SetTextureScale(4);
    DecodedImage image = PNG_Decode(square.data(), square.size(), true);
    ASSERT_TRUE(image);
    // Scale 4 allows two passes, 4 to 2 to 1, and each needs both sides to be at least 2.
    EXPECT_EQ(image.width, 1);
    EXPECT_EQ(image.height, 1);
    // First pass: blocks average to red 10, 18, 42, 50 (green 59.5 ... truncated);
    // second pass: (10 + 18 + 42 + 50) / 4 = 30.
    EXPECT_EQ(image.pixels[0], 30);
    // A 4 x 1 image stops after no pass: its height is below 2.
    const Bytes wide = MakeRgbaPng(4, 1, Bytes(rgba.begin(), rgba.begin() + 16));
    DecodedImage kept = PNG_Decode(wide.data(), wide.size(), true);
    EXPECT_EQ(kept.width, 4);
}

TEST_F(ImageDecode, HalvingAnOddWidthStepsInFixedPoint) {
    // 5 x 3 becomes 2 x 1: source columns 0 and 2 (2.5 truncated), row 0.
    Bytes rgba;
    for (int i = 0; i < 15; ++i)
        rgba.insert(rgba.end(), {uint8_t(i * 8), 0, 0, 255});
    int32_t w = 5, h = 3;
    // Works in place: the sizes are updated through the pointers and the smaller image is packed
    // at the front of the buffer, so rgba[4] is the red of the second new pixel.
    Image_Halve(rgba.data(), &w, &h);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 1);
    // Rows are five pixels long, so the block at column 0 is pixels 0, 1, 5 and 6: 96 / 4 = 24.
    // The block at column 2 is pixels 2, 3, 7 and 8: 160 / 4 = 40. Column 4 and the last row are
    // dropped.
    EXPECT_EQ(rgba[0], (0 + 8 + 40 + 48) / 4);
    EXPECT_EQ(rgba[4], (16 + 24 + 56 + 64) / 4);
}

TEST_F(ImageDecode, HalvingAFourByTwoAveragesEachBlock) {
    Bytes rgba;
    for (int i = 0; i < 8; ++i)
        rgba.insert(rgba.end(), {uint8_t(i * 10), uint8_t(i), 0, 255});
    int32_t w = 4, h = 2;
    // Averages are truncated: the left block's green is (0 + 1 + 4 + 5) / 4 = 2.5 and becomes 2,
    // the right one's is 4.5 and becomes 4.
    Image_Halve(rgba.data(), &w, &h);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 1);
    // Left block: pixels 0, 1, 4, 5; right: 2, 3, 6, 7.
    EXPECT_EQ(Bytes(rgba.begin(), rgba.begin() + 8), (Bytes{25, 2, 0, 255, 45, 4, 0, 255}));
}

// The size read from the header alone is the size a decode gives, at every
// scale, shape and limit; the failures of the header are those of a decode.
TEST_F(ImageDecode, DecodedSizeFromTheHeaderMatchesTheDecode) {
    struct Case {
        int32_t width, height;
        int scale;
        bool mayScale;
        uint64_t pixelLimit;
    };
    // The rows cover odd sides, a side too short to halve, a scale that is no power of two, and
    // scaling not allowed. 6 x 6 is 36 pixels, so limits of 35 and 36 lie on either side of it.
    const Case cases[] = {
        {3, 3, 2, true, kImageMaxPixels},  {3, 3, 4, true, kImageMaxPixels},  {5, 3, 2, true, kImageMaxPixels},
        {4, 4, 4, true, kImageMaxPixels},  {4, 1, 4, true, kImageMaxPixels},  {7, 9, 8, true, kImageMaxPixels},
        {7, 9, 3, true, kImageMaxPixels},  {7, 9, 8, false, kImageMaxPixels}, {2, 2, 1, true, kImageMaxPixels},
        {16, 8, 16, true, kImageMaxPixels}, {6, 6, 2, true, 35},              {6, 6, 2, true, 36},
    };
    for (const Case& c : cases) {
        Bytes rgba(size_t(c.width) * size_t(c.height) * 4);
        for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = uint8_t(i * 13);
        const Bytes file = MakeRgbaPng(c.width, c.height, rgba);
        Image_SetTextureScale(c.scale);
        Image_SetPixelLimit(c.pixelLimit);
        g_log.clear();
        const DecodedImage image = PNG_Decode(file.data(), file.size(), c.mayScale);
        // Kept so that the header-only call can be held to the same messages, not only the same
        // sizes. On failure both report -1 for each side.
        const std::string decodeLog = g_log;
        g_log.clear();
        int32_t w = 0, h = 0;
        const bool sized = PNG_DecodedSize(file.data(), file.size(), c.mayScale, &w, &h);
        const std::string where = std::to_string(c.width) + "x" + std::to_string(c.height) + " scale " +
                                  std::to_string(c.scale) + " limit " + std::to_string(c.pixelLimit);
        EXPECT_EQ(sized, bool(image)) << where;
        EXPECT_EQ(w, image.width) << where;
        EXPECT_EQ(h, image.height) << where;
        EXPECT_EQ(g_log, decodeLog) << where;
    }
    // The last row leaves a limit of 36 pixels and the fixture does not reset it, so without this
    // line later tests would decode under it.
    Image_SetPixelLimit(kImageMaxPixels);
    // A cut header and a wrong signature fail as a decode does.
    const Bytes file = MakeRgbaPng(3, 3, ThreeByThree());
    // Byte 4 is inside the 8-byte signature, 20 lies between width and height, and 30 is inside
    // the header's checksum. In the last case both sizes are present, yet the header is still
    // refused.
    for (size_t cut : {size_t(4), size_t(20), size_t(30)}) {
        g_log.clear();
        int32_t w = 0, h = 0;
        EXPECT_FALSE(PNG_DecodedSize(file.data(), cut, false, &w, &h)) << cut;
        EXPECT_EQ(w, -1);
        EXPECT_EQ(h, -1);
        EXPECT_NE(g_log.find("ReadPNG :: a PNG error occured"), std::string::npos) << cut;
    }
}

TEST_F(ImageDecode, HeldPngSlotReturnsTheHeldImageUntilFreed) {
    const Bytes a = MakeRgbaPng(1, 1, {1, 2, 3, 4});
    const Bytes b = MakeRgbaPng(2, 1, {5, 6, 7, 8, 9, 10, 11, 12});
    int32_t w = 0, h = 0;
    const uint8_t* first = Image_DecodePNG(a.data(), a.size(), &w, &h, false);
    ASSERT_NE(first, nullptr);
    // While an image is held, the new data is ignored: the pointer and the width are those of the
    // first file.
    EXPECT_EQ(Image_DecodePNG(b.data(), b.size(), &w, &h, false), first);
    EXPECT_EQ(w, 1);
    // The pointer in first must not be used after this; the slot owns the pixels.
    Image_FreePNG();
    const uint8_t* second = Image_DecodePNG(b.data(), b.size(), &w, &h, false);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(second[4], 9);
}

TEST_F(ImageDecode, JpegOneAndThreeComponents) {
    const Bytes grey = MakeJpeg(8, 8, 1, Bytes(64, 128));
    DecodedImage g = JPEG_DecodeImage(grey.data(), grey.size());
    ASSERT_TRUE(g);
    EXPECT_EQ(g.width, 8);
    EXPECT_EQ(g.height, 8);
    // JPEG shifts samples down by 128 before coding, so a flat grey of 128 becomes all zeros and
    // comes back exactly. Other values need a tolerance.
    EXPECT_EQ(Bytes(g.pixels.get(), g.pixels.get() + 4), (Bytes{128, 128, 128, 255}));

    Bytes rgb;
    for (int i = 0; i < 16 * 8; ++i)
        rgb.insert(rgb.end(), {200, 40, 90});
    const Bytes colour = MakeJpeg(16, 8, 3, rgb);
    DecodedImage c = JPEG_DecodeImage(colour.data(), colour.size());
    ASSERT_TRUE(c);
    EXPECT_EQ(c.width, 16);
    for (size_t i = 0; i < c.ByteSize(); i += 4) {
        // Colour conversion and quantising lose a little even in a flat image, so the colours may
        // be off by 3. Alpha is not in the file and is exactly 255.
        EXPECT_NEAR(c.pixels[i], 200, 3);
        EXPECT_NEAR(c.pixels[i + 1], 40, 3);
        EXPECT_NEAR(c.pixels[i + 2], 90, 3);
        EXPECT_EQ(c.pixels[i + 3], 255);
    }
}

TEST_F(ImageDecode, AJpegEndingBeforeItsEndMarkerIsRefusedWithoutALeak) {
    // Every row is there, but the data runs out where the end marker
    // should be (then filled with zeros, as a fuzzer found).
    Bytes file = MakeJpeg(8, 8, 1, Bytes(64, 128));
    // The end marker is 0xFF 0xD9. This makes sure that the two bytes dropped next are the marker
    // and not image data.
    ASSERT_EQ(file[file.size() - 1], 0xD9);
    file.resize(file.size() - 2);
    EXPECT_FALSE(JPEG_DecodeImage(file.data(), file.size()));
    file.insert(file.end(), 200, 0);
    // The file ends in 0xD9 again, but a zero stands before it, so it is no marker. Checking only
    // the last byte would accept it.
    file.push_back(0xD9);
    EXPECT_FALSE(JPEG_DecodeImage(file.data(), file.size()));
}

TEST_F(ImageDecode, TruncatedJpegsFail) {
    Bytes rgb;
    for (int i = 0; i < 16 * 16; ++i)
        rgb.insert(rgb.end(), {uint8_t(i), uint8_t(i * 7), uint8_t(255 - i)});
    const Bytes file = MakeJpeg(16, 16, 3, rgb, 90);
    // Steps of seven sample the lengths. The bound keeps out cuts that would lose only the end
    // marker, which the test above covers.
    for (size_t cut = 0; cut + 2 < file.size(); cut += 7) {
        const Bytes part(file.begin(), file.begin() + long(cut));
        EXPECT_FALSE(JPEG_DecodeImage(part.data(), part.size())) << cut;
    }
    EXPECT_FALSE(JPEG_DecodeImage(nullptr, 0));
}

TEST_F(ImageDecode, GifFrameIsPlacedOnItsScreen) {
    GifSpec s;
    s.left = 1;
    s.top = 2;
    s.width = 2;
    s.height = 1;
    s.indexes = {1, 2};
    const Bytes file = MakeGif(s);
    DecodedImage image = GIF_DecodeImage(file.data(), file.size());
    ASSERT_TRUE(image);
    EXPECT_EQ(image.width, 4);
    EXPECT_EQ(image.height, 4);
    // The screen is 4 x 4 and starts out as transparent black; pixels outside the frame must stay
    // so. A pixel's offset is (row x 4 + column) x 4, so row 2, column 1 is at byte 36.
    Bytes expected(4 * 4 * 4, 0);
    const uint8_t red[4] = {255, 0, 0, 255}, green[4] = {0, 255, 0, 255};
    std::memcpy(&expected[(2 * 4 + 1) * 4], red, 4);
    std::memcpy(&expected[(2 * 4 + 2) * 4], green, 4);
    EXPECT_EQ(Pixels(image), expected);
}

TEST_F(ImageDecode, GifTransparencyFollowsBitZeroOfTheControlBlock) {
    for (uint8_t flags : {uint8_t(1), uint8_t(0)}) {
        GifSpec s;
        s.width = s.screenWidth = 2;
        s.height = s.screenHeight = 1;
        s.control = true;
        s.controlFlags = flags;
        s.transparent = 3;
        s.indexes = {3, 1};
        const Bytes file = MakeGif(s);
        DecodedImage image = GIF_DecodeImage(file.data(), file.size());
        ASSERT_TRUE(image);
        // Index 3 is blue in the colour map. When bit zero is set only its alpha drops to 0 and
        // the colour stays; when it is clear, the transparent index is ignored.
        const Bytes expected = {0, 0, 255, uint8_t(flags ? 0 : 255), 255, 0, 0, 255};
        EXPECT_EQ(Pixels(image), expected) << int(flags);
    }
}

TEST_F(ImageDecode, InterlacedGifAndLocalColourMap) {
    GifSpec s;
    s.width = s.screenWidth = 1;
    // Nine rows give every interlace pass something to do: rows 0 and 8, then 4, then 2 and 6,
    // then the odd ones.
    s.height = s.screenHeight = 9;
    s.interlaced = true;
    // With no global map the colours can only come from the frame's own map.
    s.globalMap = false;
    for (int y = 0; y < 9; ++y)
        s.indexes.push_back(uint8_t(y % 4));
    const Bytes file = MakeGif(s);
    DecodedImage image = GIF_DecodeImage(file.data(), file.size());
    ASSERT_TRUE(image);
    for (int y = 0; y < 9; ++y) {
        const GifColorType c = s.colours[size_t(y % 4)];
        EXPECT_EQ(image.pixels[size_t(y) * 4], c.Red) << y;
        EXPECT_EQ(image.pixels[size_t(y) * 4 + 1], c.Green) << y;
        EXPECT_EQ(image.pixels[size_t(y) * 4 + 2], c.Blue) << y;
    }
}

TEST_F(ImageDecode, TruncatedGifsFail) {
    GifSpec s;
    for (int i = 0; i < 16; ++i)
        s.indexes.push_back(uint8_t(i % 4));
    const Bytes file = MakeGif(s);
    // The whole file has to decode first, or the failures below would prove nothing about the
    // cuts.
    ASSERT_TRUE(GIF_DecodeImage(file.data(), file.size()));
    // Up to the last byte of the image data; the trailer may be missing.
    for (size_t cut = 0; cut + 2 < file.size(); ++cut) {
        const Bytes part(file.begin(), file.begin() + long(cut));
        EXPECT_FALSE(GIF_DecodeImage(part.data(), part.size())) << cut;
    }
}

TEST_F(ImageDecode, SignatureChoosesTheDecoder) {
    GifSpec s;
    s.indexes.assign(16, 2);
    const Bytes gif = MakeGif(s);
    DecodedImage a = Image_DecodeAny(gif.data(), gif.size());
    ASSERT_TRUE(a);
    // Index 2 is green, so the second byte of the first pixel is 255.
    EXPECT_EQ(a.pixels[1], 255);
    const Bytes jpeg = MakeJpeg(8, 8, 1, Bytes(64, 128));
    DecodedImage b = Image_DecodeAny(jpeg.data(), jpeg.size());
    ASSERT_TRUE(b);
    EXPECT_EQ(b.pixels[0], 128);
    const Bytes png = MakeRgbaPng(1, 1, {1, 2, 3, 4});
    DecodedImage c = Image_DecodeAny(png.data(), png.size());
    ASSERT_TRUE(c);
    EXPECT_EQ(Pixels(c), (Bytes{1, 2, 3, 4}));
}

TEST(Bitmap, TwentyFourBitRowsArePaddedToFourBytes) {
    // 3 pixels wide: 9 bytes a row, 12 in the file.
    const Bytes rows = {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    const Bytes file = MakeBmp(3, 2, 24, rows);
    // 54 bytes are the 14-byte file header and the 40-byte info header; 24 are two padded rows of
    // 12.
    ASSERT_EQ(file.size(), 54u + 24u);
    TBitmap bitmap;
    ASSERT_TRUE(bitmap.LoadFromMemory(file.data(), file.size())) << bitmap.LastError();
    EXPECT_EQ(bitmap.GetFormat(), 6);
    EXPECT_EQ(bitmap.GetWidth(), 3);
    EXPECT_EQ(bitmap.GetHeight(), 2);
    int32_t stride = 0;
    const uint8_t* top = bitmap.Lock(0, &stride);
    // The padding exists only in the file: in memory the rows are 3 x 3 = 9 bytes apart. Row 0 is
    // the top one, whatever order the file stores.
    EXPECT_EQ(stride, 9);
    EXPECT_EQ(Bytes(top, top + 9), Bytes(rows.begin(), rows.begin() + 9));
    const uint8_t* bottom = bitmap.Lock(1, &stride);
    EXPECT_EQ(Bytes(bottom, bottom + 9), Bytes(rows.begin() + 9, rows.end()));
}

TEST(Bitmap, TopDownAndPaletteFiles) {
    const Bytes rows = {0, 1, 1, 0};
    const Bytes file = MakeBmp(2, 2, 8, rows, {0x00112233, 0x00AABBCC}, true);
    TBitmap bitmap;
    ASSERT_TRUE(bitmap.LoadFromMemory(file.data(), file.size())) << bitmap.LastError();
    EXPECT_EQ(bitmap.GetFormat(), 7);
    int32_t stride = 0;
    const uint8_t* top = bitmap.Lock(0, &stride);
    EXPECT_EQ(stride, 8);
    // Palette indexes are replaced by four-byte pixels, blue first and alpha 255: 0x00112233
    // becomes 33 22 11 FF. Two pixels a row make the stride 8.
    EXPECT_EQ(Bytes(top, top + 8), (Bytes{0x33, 0x22, 0x11, 255, 0xCC, 0xBB, 0xAA, 255}));
    const uint8_t* second = bitmap.Lock(1, &stride);
    EXPECT_EQ(second[0], 0xCC);
}

TEST(Bitmap, RowsOfPartlyUsedBytesKeepTheirLastPixels) {
    // 1 bit, 3 pixels wide: one byte a row (not 3 / 8 = 0 bytes, which lost them).
    const Bytes file = MakeBmp(3, 2, 1, {0xA0, 0x40}, {0x000000, 0xFFFFFF});
    TBitmap bitmap;
    ASSERT_TRUE(bitmap.LoadFromMemory(file.data(), file.size())) << bitmap.LastError();
    EXPECT_EQ(bitmap.GetFormat(), 1);
    int32_t stride = 0;
    const uint8_t* top = bitmap.Lock(0, &stride);
    EXPECT_EQ(stride, 1);
    // One-bit rows keep the packed bits of the file, unlike the 8-bit palette file above, which is
    // widened to 32 bits.
    EXPECT_EQ(top[0], 0xA0);
    EXPECT_EQ(bitmap.Lock(1, &stride)[0], 0x40);
    EXPECT_EQ(Bitmap_Stride(2, 3), 2);
}

TEST(Bitmap, HostileFilesAreRefusedWithAReason) {
    const Bytes rows(3 * 2 * 3, 7);
    const Bytes good = MakeBmp(3, 2, 24, rows);
    struct Case {
        const char* name;
        Bytes file;
    };
    Bytes compressed = MakeBmp(3, 2, 24, rows, {}, false, 1);
    Bytes huge = good;
    // Offset 18 holds the width. At 0x7FFFFFFF the row size in bytes no longer fits in 32 bits, so
    // the load has to refuse it before sizing a buffer from it.
    Put32(huge, 18, 0x7FFFFFFF);
    Bytes notBmp = good;
    notBmp[0] = 'X';
    Bytes badDepth = good;
    // Offset 28 holds the bits per pixel, and 7 is not a depth BMP defines.
    Put16(badDepth, 28, 7);
    const std::vector<Case> cases = {
        {"compressed", compressed}, {"huge width", huge}, {"not BM", notBmp}, {"bad depth", badDepth}};
    for (const Case& c : cases) {
        TBitmap bitmap;
        EXPECT_FALSE(bitmap.LoadFromMemory(c.file.data(), c.file.size())) << c.name;
        EXPECT_FALSE(bitmap.LastError().empty()) << c.name;
        // A refused file leaves no size behind, so the bitmap still looks empty to its user.
        EXPECT_EQ(bitmap.GetWidth(), 0) << c.name;
    }
    for (size_t cut = 1; cut < good.size(); ++cut) {
        TBitmap bitmap;
        EXPECT_FALSE(bitmap.LoadFromMemory(good.data(), cut)) << cut;
    }
}

} // namespace
