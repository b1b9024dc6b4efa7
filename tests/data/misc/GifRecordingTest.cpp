#include "data/misc/GifRecording.h"

#include "data/file/FileTestSupport.h"
#include "data/misc/MiscTestSupport.h"

#include "data/buffer/Buffer.h"
#include "data/buffer/BufferTable.h"
#include "support/MemorySurfaces.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using misctest::Invoke;
using misctest::R;
using misctest::Raised;

namespace {

// A decoded GIF; giflib's record is closed with the holder.
struct Decoded {
    struct Closer {
        void operator()(GifFileType* gif) const { DGifCloseFile(gif, nullptr); }
    };
    std::unique_ptr<GifFileType, Closer> gif;
    std::vector<uint8_t> bytes;
    size_t at = 0;
};

int ReadMemory(GifFileType* gif, GifByteType* out, int n) {
    auto* d = static_cast<Decoded*>(gif->UserData);
    const size_t take = std::min(static_cast<size_t>(n), d->bytes.size() - d->at);
    std::memcpy(out, d->bytes.data() + d->at, take);
    d->at += take;
    return static_cast<int>(take);
}

std::unique_ptr<Decoded> Decode(std::vector<uint8_t> bytes) {
    auto d = std::make_unique<Decoded>();
    d->bytes = std::move(bytes);
    int error = 0;
    d->gif.reset(DGifOpen(d.get(), ReadMemory, &error));
    EXPECT_NE(d->gif, nullptr) << GifErrorString(error);
    if (d->gif) {
        EXPECT_EQ(DGifSlurp(d->gif.get()), GIF_OK) << GifErrorString(d->gif->Error);
    }
    return d;
}

// Red in bits 0-7, green 8-15, blue 16-23.
uint32_t Colour(int r, int g, int b) {
    return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | 0xFF000000u;
}

GifColorType PixelColour(const SavedImage& image, int width, int x, int y) {
    const int index = image.RasterBits[y * width + x];
    return image.ImageDesc.ColorMap->Colors[index];
}

class GifRecording : public filetest::FileWorld {
protected:
    void SetUp() override {
        FileWorld::SetUp();
        TestRender_Reset();
    }
    void TearDown() override {
        Gif_FreeAll();
        Buffer_FreeAll();
        TestRender_Reset();
        FileWorld::TearDown();
    }
    static double Num(BuiltinRoutine routine, std::vector<RValue> args) {
        RValue r = Invoke(routine, "gif_test", std::move(args));
        return r.real;
    }
    // A surface of w x h pixels filled by colour(x, y).
    template <class F> static int Surface(int w, int h, F colour) {
        int id = TestRender_AddSurface(w, h);
        auto& pixels = TestRender_SurfacePixels(id);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                pixels[size_t(y) * w + x] = colour(x, y);
        return id;
    }
    static std::vector<uint8_t> BufferBytes(int id) {
        IBuffer* buffer = Buffer_Get(id);
        EXPECT_NE(buffer, nullptr);
        if (!buffer) return {};
        return std::vector<uint8_t>(buffer->data, buffer->data + buffer->usedSize);
    }
};

TEST_F(GifRecording, BackgroundIsTheFixedPaletteIndexOfTheColour) {
    int id = static_cast<int>(Num(F_GifOpen, {R(64), R(64), R(0x0000FF)}));
    ASSERT_GE(id, 0);
    int surface = Surface(8, 8, [](int, int) { return Colour(0, 0, 0); });
    EXPECT_EQ(Num(F_GifAddSurface, {R(id), R(surface), R(5), R(0), R(0), R(0)}), 0);
    int buffer = static_cast<int>(Num(F_GifSaveBuffer, {R(id)}));
    auto d = Decode(BufferBytes(buffer));
    ASSERT_TRUE(d->gif);
    EXPECT_EQ(d->gif->SBackGroundColor, 7 * 32);
    // Outside the 8 x 8 surface the frame keeps the background index.
    EXPECT_EQ(d->gif->SavedImages[0].RasterBits[63 * 64 + 63], 224);
    EXPECT_EQ(d->gif->SavedImages[0].RasterBits[0], 0);
}

TEST_F(GifRecording, FramesCarryLoopAndDelayBlocksAndTheirColours) {
    int id = static_cast<int>(Num(F_GifOpen, {R(32), R(24)}));
    int red = Surface(32, 24, [](int x, int) { return x < 16 ? Colour(255, 0, 0) : Colour(0, 0, 255); });
    int green =
        Surface(40, 30, [](int, int y) { return y < 12 ? Colour(0, 255, 0) : Colour(255, 255, 255); });
    EXPECT_EQ(Num(F_GifAddSurface, {R(id), R(red), R(7), R(0), R(0), R(0)}), 0);
    EXPECT_EQ(Num(F_GifAddSurface, {R(id), R(green), R(12), R(0), R(0), R(0)}), 0);
    EXPECT_EQ(Num(F_GifAddSurface, {R(id), R(green), R(3), R(0), R(10), R(2)}), 0); // learnt palette
    int buffer = static_cast<int>(Num(F_GifSaveBuffer, {R(id)}));
    ASSERT_GE(buffer, 0);
    auto d = Decode(BufferBytes(buffer));
    ASSERT_TRUE(d->gif);
    GifFileType* gif = d->gif.get();
    EXPECT_EQ(std::string(reinterpret_cast<char*>(d->bytes.data()), 6), "GIF89a");
    EXPECT_EQ(gif->SWidth, 32);
    EXPECT_EQ(gif->SHeight, 24);
    ASSERT_EQ(gif->ImageCount, 3);
    const int delays[] = {7, 12, 3};
    for (int i = 0; i < 3; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        ASSERT_EQ(image.ExtensionBlockCount, 3) << i; // application, its sub-block, graphics control
        EXPECT_EQ(image.ExtensionBlocks[0].Function, APPLICATION_EXT_FUNC_CODE);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(image.ExtensionBlocks[0].Bytes), 11), "NETSCAPE2.0");
        EXPECT_EQ(image.ExtensionBlocks[1].Function, CONTINUE_EXT_FUNC_CODE);
        ASSERT_EQ(image.ExtensionBlocks[1].ByteCount, 3);
        EXPECT_EQ(image.ExtensionBlocks[1].Bytes[0], 1);
        EXPECT_EQ(image.ExtensionBlocks[1].Bytes[1], 0);
        EXPECT_EQ(image.ExtensionBlocks[1].Bytes[2], 0);
        EXPECT_EQ(image.ExtensionBlocks[2].Function, GRAPHICS_EXT_FUNC_CODE);
        GraphicsControlBlock control;
        ASSERT_EQ(
            DGifExtensionToGCB(image.ExtensionBlocks[2].ByteCount, image.ExtensionBlocks[2].Bytes, &control),
            GIF_OK);
        EXPECT_EQ(control.DelayTime, delays[i]);
        EXPECT_EQ(control.TransparentColor, NO_TRANSPARENT_COLOR);
        ASSERT_NE(image.ImageDesc.ColorMap, nullptr);
        EXPECT_EQ(image.ImageDesc.ColorMap->ColorCount, 256);
    }
    // Fixed palette: (floor((7 + 0.5) * 255 / 8), ...) for full channels.
    GifColorType left = PixelColour(gif->SavedImages[0], 32, 3, 3);
    EXPECT_EQ(left.Red, 239);
    EXPECT_EQ(left.Green, 15);
    EXPECT_EQ(left.Blue, 31);
    GifColorType right = PixelColour(gif->SavedImages[0], 32, 20, 3);
    EXPECT_EQ(right.Red, 15);
    EXPECT_EQ(right.Blue, 223);
    GifColorType bottom = PixelColour(gif->SavedImages[1], 32, 0, 20);
    EXPECT_EQ(bottom.Red, 239);
    EXPECT_EQ(bottom.Green, 239);
    EXPECT_EQ(bottom.Blue, 223);
    // The learnt palette holds the exact colours: rows from 10 down are offset
    // by 10, so frame row 1 shows surface row 11 (green) and row 2 row 12 (white).
    GifColorType learntGreen = PixelColour(gif->SavedImages[2], 32, 5, 1);
    EXPECT_EQ(learntGreen.Red, 0);
    EXPECT_EQ(learntGreen.Green, 255);
    EXPECT_EQ(learntGreen.Blue, 0);
    GifColorType learntWhite = PixelColour(gif->SavedImages[2], 32, 5, 2);
    EXPECT_EQ(learntWhite.Red, 255);
    EXPECT_EQ(learntWhite.Green, 255);
    EXPECT_EQ(learntWhite.Blue, 255);
}

TEST_F(GifRecording, SavingWritesTheFileOnceAndEmptiesTheEntry) {
    int id = static_cast<int>(Num(F_GifOpen, {R(16), R(16)}));
    int surface = Surface(16, 16, [](int x, int y) { return Colour(x * 16, y * 16, 128); });
    Num(F_GifAddSurface, {R(id), R(surface), R(4), R(0), R(0), R(0)});
    RValue name;
    RValue_MakeUndefined(&name);
    RValue_MakeString(&name, "clip.gif");
    EXPECT_EQ(Num(F_GifSave, {R(id), name}), 0);
    EXPECT_EQ(Num(F_GifSave, {R(id), name}), -1);
    name.Free();
    std::string bytes = ReadFile(save + "/clip.gif");
    auto d = Decode(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    ASSERT_TRUE(d->gif);
    EXPECT_EQ(d->gif->ImageCount, 1);
    GifColorType c = PixelColour(d->gif->SavedImages[0], 16, 15, 0);
    EXPECT_EQ(c.Red, 239); // 240 / 32 = 7
    EXPECT_EQ(c.Green, 15);
    EXPECT_EQ(c.Blue, 159); // 128 / 64 = 2
    EXPECT_EQ(Buffer_CountLive(), 0);
}

TEST_F(GifRecording, ErrorsAndBadIds) {
    EXPECT_EQ(Raised(F_GifOpen, "gif_open", {R(10)}), "gif_open: must specify dimensions for gif");
    int id = static_cast<int>(Num(F_GifOpen, {R(16), R(16)}));
    int surface = Surface(16, 16, [](int, int) { return Colour(1, 2, 3); });
    EXPECT_EQ(Raised(F_GifAddSurface, "gif_add_surface", {R(id), R(surface), R(1), R(0), R(0), R(1)}),
              "Gif too small");
    EXPECT_EQ(Num(F_GifAddSurface, {R(id), R(surface), R(1), R(0), R(0), R(0)}), 0);
    EXPECT_EQ(Num(F_GifAddSurface, {R(id), R(999), R(1)}), -1);
    EXPECT_EQ(Num(F_GifAddSurface, {R(id + 5), R(surface), R(1)}), -1);
    EXPECT_EQ(Num(F_GifSaveBuffer, {R(-1)}), -1);
}

TEST_F(GifRecording, HeldFramesHaveAMemoryLimit) {
    // Pins a departure: the message "gif_add_surface: the recording would hold more than" is the runner's own.
    Gif_SetMaxHeldBytes(3 * (64 * 64 + 1024)); // three frames with their bookkeeping
    int id = static_cast<int>(Num(F_GifOpen, {R(64), R(64)}));
    int surface = Surface(64, 64, [](int, int) { return Colour(9, 9, 9); });
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Num(F_GifAddSurface, {R(id), R(surface), R(1), R(0), R(0), R(0)}), 0);
    const std::string refused =
        Raised(F_GifAddSurface, "gif_add_surface", {R(id), R(surface), R(1), R(0), R(0), R(0)});
    Gif_SetMaxHeldBytes(kGifMaxHeldBytes);
    EXPECT_EQ(refused.rfind("gif_add_surface: the recording would hold more than", 0), 0u) << refused;
    int buffer = static_cast<int>(Num(F_GifSaveBuffer, {R(id)}));
    auto d = Decode(BufferBytes(buffer));
    ASSERT_TRUE(d->gif);
    EXPECT_EQ(d->gif->ImageCount, 3);
}

TEST_F(GifRecording, AWriteFailureInsideGiflibIsReportedAfterIt) {
    // Pins a departure: the message "gif_save: the GIF could not be written (" is the runner's own.
    int id = static_cast<int>(Num(F_GifOpen, {R(16), R(16)}));
    int surface = Surface(16, 16, [](int, int) { return Colour(200, 0, 0); });
    Num(F_GifAddSurface, {R(id), R(surface), R(1), R(0), R(0), R(0)});
    ASSERT_EQ(Buffer_CountLive(), 1);
    Buffer_FreeAll(); // the recording's buffer disappears under it
    EXPECT_EQ(Raised(F_GifSaveBuffer, "gif_save_buffer", {R(id)}),
              "gif_save: the GIF could not be written (the recording's buffer is gone)");
    EXPECT_EQ(Num(F_GifSaveBuffer, {R(id)}), -1) << "the entry was emptied";
}

TEST_F(GifRecording, AnUnreadableSurfaceIsAnErrorNotABlackFrame) {
    // Pins a departure: the message "gif_add_surface: the pixels of surface" is the runner's own.
    int id = static_cast<int>(Num(F_GifOpen, {R(16), R(16)}));
    int empty = TestRender_AddSurface(0, 0);
    EXPECT_EQ(Raised(F_GifAddSurface, "gif_add_surface", {R(id), R(empty), R(1)}),
              "gif_add_surface: the pixels of surface " + std::to_string(empty) + " could not be read");
    int surface = Surface(16, 16, [](int, int) { return Colour(255, 255, 255); });
    EXPECT_EQ(Num(F_GifAddSurface, {R(id), R(surface), R(1), R(0), R(0), R(0)}), 0);
    int buffer = static_cast<int>(Num(F_GifSaveBuffer, {R(id)}));
    auto d = Decode(BufferBytes(buffer));
    ASSERT_TRUE(d->gif);
    EXPECT_EQ(d->gif->ImageCount, 1) << "the failed read added no frame";
}

TEST_F(GifRecording, IdsReuseTheLowestEmptyEntry) {
    EXPECT_EQ(Num(F_GifOpen, {R(4), R(4)}), 0);
    EXPECT_EQ(Num(F_GifOpen, {R(4), R(4)}), 1);
    EXPECT_EQ(Num(F_GifOpen, {R(4), R(4)}), 2);
    int buffer = static_cast<int>(Num(F_GifSaveBuffer, {R(1)}));
    EXPECT_GE(buffer, 0);
    EXPECT_EQ(Num(F_GifOpen, {R(4), R(4)}), 1);
    EXPECT_EQ(Num(F_GifOpen, {R(4), R(4)}), 3);
}

TEST(GifPalette, FixedPaletteEntriesAndIndexes) {
    uint8_t r, g, b;
    Gif_FixedPaletteColour(0, &r, &g, &b);
    EXPECT_EQ(r, 15);
    EXPECT_EQ(g, 15);
    EXPECT_EQ(b, 31);
    Gif_FixedPaletteColour(255, &r, &g, &b);
    EXPECT_EQ(r, 239);
    EXPECT_EQ(g, 239);
    EXPECT_EQ(b, 223);
    EXPECT_EQ(Gif_FixedPaletteIndex(255, 0, 0), 224);
    EXPECT_EQ(Gif_FixedPaletteIndex(0, 255, 0), 28);
    EXPECT_EQ(Gif_FixedPaletteIndex(0, 0, 255), 3);
    EXPECT_EQ(Gif_FixedPaletteIndex(31, 32, 63), 4);
}

} // namespace
