/*
 * Checks PNG writing and the built-in image table by reading results back. Generated pixels go
 * through the file writer or the memory encoder, then the decoder, and must return byte for byte.
 * The table tests walk its entries by index and decode them as raw images or PNGs. The current
 * table is shared state that the init call sets, so those tests call it before asking for entries.
 */
#include "assets/image/PngWrite.h"
#include "assets/image/BuiltinImages.h"
#include "assets/image/ImageDecode.h"
#include "assets/image/RawImage.h"
#include "core/base/Console.h"
#include "data/file/FileTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

namespace {

// Builds w * h RGBA pixels whose channels change at different rates, so swapped channels or rows
// show up. Values wrap at 256: pixel 40 has red 280 - 256 = 24. Every third pixel has its own
// index as alpha; pixel 0 is (0, 255, 0, 0), so colour under zero alpha must survive too.
std::vector<uint8_t> Pattern(int w, int h) {
    std::vector<uint8_t> rgba;
    for (int i = 0; i < w * h; ++i)
        rgba.insert(rgba.end(),
                    {uint8_t(i * 7), uint8_t(255 - i), uint8_t(i * 13), uint8_t(i % 3 ? 255 : i)});
    return rgba;
}

class PngWriteFiles : public filetest::FileWorld {};

TEST_F(PngWriteFiles, AFileWrittenInTheSaveAreaDecodesToTheSamePixels) {
    const std::vector<uint8_t> pixels = Pattern(5, 3);
    ASSERT_TRUE(write_png_file("nested/shot.png", pixels.data(), 5, 3));
    const std::string file = ReadFile(save + "/nested/shot.png");
    DecodedImage image = PNG_Decode(reinterpret_cast<const uint8_t*>(file.data()), file.size(), false);
    ASSERT_TRUE(image);
    EXPECT_EQ(image.width, 5);
    EXPECT_EQ(image.height, 3);
    EXPECT_EQ(std::vector<uint8_t>(image.pixels.get(), image.pixels.get() + image.ByteSize()), pixels);
}

TEST_F(PngWriteFiles, APathOutsideTheSaveAreaOrNoPixelsFails) {
    const std::vector<uint8_t> pixels = Pattern(1, 1);
    EXPECT_FALSE(write_png_file((outside + "/x.png").c_str(), pixels.data(), 1, 1));
    EXPECT_FALSE(Exists(outside + "/x.png"));
    EXPECT_FALSE(write_png_file(nullptr, pixels.data(), 1, 1));
    EXPECT_FALSE(write_png_file("x.png", nullptr, 1, 1));
    EXPECT_FALSE(Exists(save + "/x.png"));
}

TEST(PngWrite, MemoryEncodingRoundTrips) {
    const std::vector<uint8_t> pixels = Pattern(7, 9);
    std::vector<uint8_t> png;
    ASSERT_TRUE(PNG_Encode(pixels.data(), 7, 9, &png));
    DecodedImage image = PNG_Decode(png.data(), png.size(), false);
    ASSERT_TRUE(image);
    EXPECT_EQ(std::vector<uint8_t>(image.pixels.get(), image.pixels.get() + image.ByteSize()), pixels);
    // The vector still holds the previous encoding here, so a failed call must also clear it.
    EXPECT_FALSE(PNG_Encode(pixels.data(), 0, 9, &png));
    EXPECT_TRUE(png.empty());
}

TEST(BuiltinImages, TheTableHoldsEighteenImagesOfTheirSizesAndKinds) {
    ASSERT_TRUE(BuiltinImages_Init());
    ASSERT_EQ(BuiltinImages_Count(), 18);
    size_t length = 0;
    const uint8_t* table = BuiltinImages_Table(&length);
    std::set<std::vector<uint8_t>> shapes;
    for (int i = 0; i < 18; ++i) {
        size_t size = 0;
        const uint8_t* data = BuiltinImage_Data(i, &size);
        ASSERT_NE(data, nullptr) << i;
        // Offsets are measured from the table's start, not from address zero.
        EXPECT_EQ((data - table) % 128, 0) << i;
        EXPECT_LE(data + size, table + length) << i;
        RawImageInfo raw;
        if (i <= 15) {
            ASSERT_TRUE(RawImage_Read(data, size, &raw)) << i;
            EXPECT_FALSE(raw.sixteenBit);
            EXPECT_EQ(raw.width, i == 15 ? 256 : 64) << i;
            EXPECT_EQ(raw.height, i == 15 ? 128 : 64) << i;
            // Entries 1 to 14 are compared by their whole bytes; a duplicate would leave the set
            // smaller than 14.
            if (i >= 1 && i <= 14) shapes.insert(std::vector<uint8_t>(data, data + size));
        } else {
            EXPECT_FALSE(RawImage_Read(data, size, &raw)) << i;
            DecodedImage png = PNG_Decode(data, size, false);
            EXPECT_TRUE(png) << i;
        }
    }
    EXPECT_EQ(shapes.size(), 14u); // every particle shape differs
    size_t size = 0;
    EXPECT_EQ(BuiltinImage_Data(18, &size), nullptr);
    EXPECT_EQ(BuiltinImage_Data(-1, &size), nullptr);
}

TEST(BuiltinImages, TheDebugFontHasInkForLettersOnly) {
    ASSERT_TRUE(BuiltinImages_Init());
    size_t size = 0;
    RawImageInfo font;
    const uint8_t* data = BuiltinImage_Data(kBuiltinDebugFont, &size);
    ASSERT_TRUE(RawImage_Read(data, size, &font));
    const std::vector<uint32_t> pixels = RawImage_Pixels(font);
    // Counts pixels with a nonzero top byte in one 16 x 16 cell, 16 cells to a row of the
    // 256-pixel sheet. 'A' is 65: column 1, row 4, so its cell starts at x 16, y 64.
    auto ink = [&](int c) {
        int count = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                count += pixels[size_t((c / 16) * 16 + y) * 256 + size_t((c % 16) * 16 + x)] >> 24 != 0;
        return count;
    };
    EXPECT_EQ(ink('A'), 10 * 4); // 10 cells of the 3 x 5 glyph, drawn 2 x 2
    EXPECT_EQ(ink('a'), ink('A'));
    EXPECT_EQ(ink(' '), 0);
    EXPECT_EQ(ink(7), 0);
    EXPECT_GT(ink('8'), ink('1'));
}

TEST(BuiltinImages, AForeignTableIsCheckedBeforeItIsRemembered) {
    // As little-endian words this reads 1, 100, 12, 0. The 100 exceeds the 16 bytes passed;
    // changed to 4, the table is accepted with a count of 1.
    std::vector<uint8_t> table = {1, 0, 0, 0, 100, 0, 0, 0, 12, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_FALSE(BuiltinImages_Init(table.data(), table.size()));
    table[4] = 4;
    ASSERT_TRUE(BuiltinImages_Init(table.data(), table.size()));
    EXPECT_EQ(BuiltinImages_Count(), 1);
    // The vector ends with this test, so the default table is set again for whatever runs next.
    ASSERT_TRUE(BuiltinImages_Init());
}

} // namespace
