#include "assets/image/TestImages.h"

#include "assets/image/Bitmap.h"
#include "assets/image/Bitmap32.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t T = 0x00000000; // transparent black
constexpr uint32_t O = 0xFF102030; // opaque

CBitmap32 Make(int w, int h, std::vector<uint32_t> pixels) {
    return CBitmap32::FromPixels(pixels.data(), w, h);
}

std::vector<uint32_t> Words(const CBitmap32& b) {
    return std::vector<uint32_t>(b.Pixels(), b.Pixels() + size_t(b.GetWidth()) * size_t(b.GetHeight()));
}

TEST(Bitmap32, SizesBelowOneBecomeOneAndTheColourIsMadeOpaque) {
    CBitmap32 b(0, -5, 0x0000FF);
    ASSERT_TRUE(b.IsValid());
    EXPECT_EQ(b.GetWidth(), 1);
    EXPECT_EQ(b.GetHeight(), 1);
    EXPECT_EQ(Words(b), std::vector<uint32_t>{0xFFFF0000u});
    EXPECT_EQ(Words(CBitmap32(2, 1, 0x332211)), (std::vector<uint32_t>{0xFF112233u, 0xFF112233u}));
    EXPECT_EQ(b.DataSize(), 4);
}

TEST(Bitmap32, RemoveBackgroundClearsEveryPixelOfTheBottomLeftColour) {
    // Bottom-left is green; the top-left green has half alpha and is cleared too.
    CBitmap32 b = Make(2, 2, {0x8000FF00, 0xFF0000FF, 0xFF00FF00, 0xFFFF0000});
    b.RemoveBackground();
    // The cleared pixels take the colour of their first opaque neighbour
    // (left, right, above, below) and stay transparent.
    EXPECT_EQ(Words(b), (std::vector<uint32_t>{0x000000FF, 0xFF0000FF, 0x00FF0000, 0xFFFF0000}));
}

TEST(Bitmap32, FillTransparentTakesTheFirstOpaqueNeighbourInOrder) {
    // Centre pixel: left neighbour transparent, right neighbour opaque wins over above and below.
    CBitmap32 b = Make(3, 3,
                       {T, 0xFF000001, T, //
                        T, T, 0xFF000002, //
                        T, 0xFF000003, T});
    b.FillTransparent();
    EXPECT_EQ(b.Pixel(1, 1), 0x00000002u);
    EXPECT_EQ(b.Pixel(0, 0), 0x00000001u); // right neighbour
    // No opaque neighbour: pixels filled before it are still transparent.
    EXPECT_EQ(b.Pixel(0, 1), 0x00000000u);
    EXPECT_EQ(b.Pixel(2, 2), 0x00000003u); // left
}

TEST(Bitmap32, SmoothEdgesLowersAlphaOncePerTransparentNeighbour) {
    CBitmap32 b = Make(3, 1, {T, O, T});
    b.SmoothEdges();
    EXPECT_EQ(b.Pixel(1, 0), (O & 0xFFFFFFu) | (255u - 64u) << 24);
    // Alpha below 32 is left alone; alpha of exactly 32 drops to 0.
    CBitmap32 faint = Make(2, 1, {T, 0x1F102030});
    faint.SmoothEdges();
    EXPECT_EQ(faint.Pixel(1, 0), 0x1F102030u);
    CBitmap32 edge = Make(2, 1, {T, 0x20102030});
    edge.SmoothEdges();
    EXPECT_EQ(edge.Pixel(1, 0), 0x00102030u);
}

TEST(Bitmap32, RegionsMustLieInsideTheSource) {
    std::vector<uint32_t> pixels(12);
    for (uint32_t i = 0; i < 12; ++i)
        pixels[i] = 0xFF000000 | i;
    const CBitmap32 source = CBitmap32::FromPixels(pixels.data(), 4, 3);
    const CBitmap32 region = CBitmap32::FromRegion(source, 1, 1, 3, 2);
    ASSERT_TRUE(region.IsValid());
    EXPECT_EQ(Words(region), (std::vector<uint32_t>{0xFF000005, 0xFF000006, 0xFF000007, 0xFF000009,
                                                    0xFF00000A, 0xFF00000B}));
    struct Rect {
        int x, y, w, h;
    };
    for (Rect r : {Rect{1, 1, 4, 2}, Rect{0, 0, 4, 4}, Rect{-1, 0, 1, 1}, Rect{0, -1, 1, 1}, Rect{0, 0, 0, 1},
                   Rect{0, 0, 1, -2}})
        EXPECT_FALSE(CBitmap32::FromRegion(source, r.x, r.y, r.w, r.h).IsValid())
            << r.x << "," << r.y << " " << r.w;
    EXPECT_FALSE(CBitmap32::FromRegion(CBitmap32(), 0, 0, 1, 1).IsValid());
}

TEST(Bitmap32, ResizeIsNearestNeighbour) {
    std::vector<uint32_t> pixels(16);
    for (uint32_t i = 0; i < 16; ++i)
        pixels[i] = i;
    CBitmap32 b = CBitmap32::FromPixels(pixels.data(), 4, 4);
    b.Resize(2, 2);
    EXPECT_EQ(Words(b), (std::vector<uint32_t>{0, 2, 8, 10}));
    b.Resize(3, 1);
    EXPECT_EQ(Words(b), (std::vector<uint32_t>{0, 0, 2}));
}

TEST(Bitmap32, OpaqueBounds) {
    CBitmap32 empty = Make(8, 8, std::vector<uint32_t>(64, 0x00FFFFFF));
    const OpaqueBounds none = empty.GetOpaqueBounds();
    EXPECT_EQ(none.left, 7);
    EXPECT_EQ(none.top, 7);
    EXPECT_EQ(none.right, 0);
    EXPECT_EQ(none.bottom, 0);
    empty.SetPixel(3, 5, 0x01000000);
    empty.SetPixel(6, 2, 0xFF000000);
    const OpaqueBounds some = empty.GetOpaqueBounds();
    EXPECT_EQ(some.left, 3);
    EXPECT_EQ(some.top, 2);
    EXPECT_EQ(some.right, 6);
    EXPECT_EQ(some.bottom, 5);
    const OpaqueBounds invalid = CBitmap32().GetOpaqueBounds();
    EXPECT_EQ(invalid.left + invalid.top + invalid.right + invalid.bottom, 0);
}

// The alpha becomes the smaller of its own and the other's brightness; a
// pixel beyond the other bitmap keeps its own.
TEST(Bitmap32, AlphaFromAnotherBitmapsBrightness) {
    CBitmap32 b = Make(3, 1, {0xFF000000, 0x10000000, 0x90000000});
    // (0x30 + 0x60 + 0x90) / 3 = 0x60
    const CBitmap32 mask = Make(2, 1, {0x00306090, 0x00306090});
    b.SetAlphaFromBitmap(mask);
    EXPECT_EQ(Words(b), (std::vector<uint32_t>{0x60000000, 0x10000000, 0x90000000}));
}

TEST(Bitmap32, FromBmpBitmaps) {
    using namespace testimages;
    // 24-bit: B, G, R bytes become 0xFF RR GG BB.
    const Bytes bmp24 = MakeBmp(2, 1, 24, {1, 2, 3, 4, 5, 6});
    TBitmap b24;
    ASSERT_TRUE(b24.LoadFromMemory(bmp24.data(), bmp24.size()));
    EXPECT_EQ(Words(CBitmap32::FromBitmap(b24, false, false)),
              (std::vector<uint32_t>{0xFF030201, 0xFF060504}));

    const Bytes bmp32 = MakeBmp(2, 1, 32, {1, 2, 3, 0x40, 4, 5, 6, 0x80});
    TBitmap b32;
    ASSERT_TRUE(b32.LoadFromMemory(bmp32.data(), bmp32.size()));
    EXPECT_EQ(Words(CBitmap32::FromBitmap(b32, false, false)), (std::vector<uint32_t>{0xFF030201, 0xFF060504}));
    // With background removal: the bottom-left colour goes, and the cleared
    // pixel takes its opaque neighbour's colour.
    EXPECT_EQ(Words(CBitmap32::FromBitmap(b24, true, false)),
              (std::vector<uint32_t>{0x00060504, 0xFF060504}));

    const Bytes bmp8 = MakeBmp(1, 1, 8, {0}, {0x00FFFFFF});
    TBitmap b8;
    ASSERT_TRUE(b8.LoadFromMemory(bmp8.data(), bmp8.size()));
    EXPECT_TRUE(CBitmap32::FromBitmap(b8, false, false).IsValid()); // became 32-bit
    TBitmap b16;
    b16.SetFormat(5);
    b16.SetWidth(1);
    b16.SetHeight(1);
    EXPECT_FALSE(CBitmap32::FromBitmap(b16, false, false).IsValid());
}

TEST(Bitmap32, ToBitmapKeepsTheWords) {
    const CBitmap32 b = Make(2, 1, {0x11223344, 0x55667788});
    auto bitmap = b.ToBitmap();
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->GetFormat(), 7);
    int32_t stride = 0;
    const uint8_t* row = bitmap->Lock(0, &stride);
    EXPECT_EQ(stride, 8);
    EXPECT_EQ(std::vector<uint8_t>(row, row + 8),
              (std::vector<uint8_t>{0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55}));
    EXPECT_EQ(CBitmap32().ToBitmap(), nullptr);
}

} // namespace
