/*
 * Checks a texture's whole life on the null device: creation from pixels, raw blocks or PNG data,
 * the upload, mip levels, region reads and writes, use as a render target, clearing, freeing and
 * reuse through the target pool. Creation alone makes no GPU object in these tests;
 * GR_Texture_Prefetch, GR_Texture_Prepare or a bind does, so a bad source may show only then, as a
 * null gpu pointer. Results are read back from the device's stored bytes, descriptions and call
 * counts. Textures a test leaves behind are freed by the fixture, but a current render target has
 * to be popped before it is freed.
 */
#include "GpuTestSupport.h"

#include "assets/image/ImageDecode.h"
#include "assets/image/PngWrite.h"
#include "core/error/RuntimeError.h"
#include "support/ReusePolicy.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

class GpuTextures : public GpuNullTest {};

// Builds a raw image block: four 32-bit words of header (16 bytes), then pixelBytes of a repeating
// pattern, so the byte at offset 16 is 112. The length is not derived from w and h, which lets a
// test make a block whose header promises more than it holds.
std::vector<uint8_t> GpuTextureTest_Raw(uint32_t w, uint32_t h, uint32_t depthFlag, size_t pixelBytes) {
    std::vector<uint8_t> block(16 + pixelBytes, 0);
    const uint32_t header[4] = {kRawImageMagic, w, h, depthFlag};
    std::memcpy(block.data(), header, 16);
    for (size_t i = 16; i < block.size(); i++) block[i] = uint8_t(i * 7);
    return block;
}

TEST_F(GpuTextures, PowerOfTwoWithEdgeReplication) {
    std::vector<uint32_t> pixels(100 * 60);
    // Each pixel holds its own row and column, so a wrong copy shows where it came from: x = 99, y
    // = 59 gives 0xFF3B0063.
    for (uint32_t y = 0; y < 60; y++)
        for (uint32_t x = 0; x < 100; x++) pixels[y * 100 + x] = (y << 16) | x | 0xFF000000u;
    TextureInfo info{};
    GR_Texture* texture = GR_Texture_CreateFromPixels(pixels.data(), 100, 60, &info);
    ASSERT_EQ(texture->width, 128u);
    ASSERT_EQ(texture->height, 64u);
    EXPECT_EQ(info.width, 128);
    EXPECT_EQ(info.bitsPerPixel, 32);
    const uint32_t* cpu = texture->cpu.data();
    // The padding repeats the edge by one pixel only: column 100 copies column 99 and row 60
    // copies row 59. Column 101 and row 61 stay zero, as the checks below show.
    for (uint32_t y : {0u, 30u, 59u}) EXPECT_EQ(cpu[y * 128 + 100], cpu[y * 128 + 99]) << y;
    for (uint32_t x : {0u, 50u, 99u}) EXPECT_EQ(cpu[60 * 128 + x], cpu[59 * 128 + x]) << x;
    // The corner of the padding takes the last source pixel, so the repeated row and column meet
    // without a gap.
    EXPECT_EQ(cpu[60 * 128 + 100], pixels[59 * 100 + 99]);
    EXPECT_EQ(cpu[61 * 128 + 0], 0u);
    EXPECT_EQ(cpu[0 * 128 + 101], 0u);
    // The upload carries the CPU copy as is.
    GR_Texture_Prefetch(texture);
    ASSERT_NE(texture->gpu, nullptr);
    const std::vector<uint8_t>* uploaded = Device()->TextureBytes(texture->gpu->texture);
    ASSERT_NE(uploaded, nullptr);
    EXPECT_EQ(std::memcmp(uploaded->data(), texture->cpu.data(), uploaded->size()), 0);
}

// At a size already a power of two the pixels are the copy as given, and
// what reaches the device; without pixels the copy starts cleared.
TEST_F(GpuTextures, PixelsOfAnExactSizeAreTheCopy) {
    std::vector<uint32_t> pixels(32 * 16);
    // The multiplier is odd, so the 512 values all differ and a moved pixel or row cannot go
    // unseen.
    for (size_t i = 0; i < pixels.size(); i++) pixels[i] = uint32_t(i * 2654435761u);
    GR_Texture* texture = GR_Texture_CreateFromPixels(pixels.data(), 32, 16, nullptr);
    ASSERT_EQ(texture->width, 32u);
    ASSERT_EQ(texture->height, 16u);
    EXPECT_EQ(texture->cpu, pixels);
    GR_Texture_Prefetch(texture);
    ASSERT_NE(texture->gpu, nullptr);
    const std::vector<uint8_t>* uploaded = Device()->TextureBytes(texture->gpu->texture);
    ASSERT_NE(uploaded, nullptr);
    // The size is checked before the bytes: 32 * 16 * 4 = 2048. The comparison below takes its
    // length from the upload and would pass on a shorter one.
    ASSERT_EQ(uploaded->size(), pixels.size() * 4);
    EXPECT_EQ(std::memcmp(uploaded->data(), pixels.data(), uploaded->size()), 0);
    GR_Texture* empty = GR_Texture_CreateFromPixels(nullptr, 8, 8, nullptr);
    EXPECT_EQ(empty->cpu, std::vector<uint32_t>(64, 0u));
    GR_Texture_Free(texture);
    GR_Texture_Free(empty);
}

// Raw pixels go to the device as they stand in the block, with no padding to a power of two: 3 x 5
// stays 3 wide.
TEST_F(GpuTextures, RawBlocks) {
    const struct {
        uint32_t depthFlag;
        int format;
        int bits;
        gpu::Format gpuFormat;
    } cases[] = {{1, 11, 16, gpu::Format::RGBA4}, {0, 6, 32, gpu::Format::RGBA8}, {7, 6, 32, gpu::Format::RGBA8}};
    for (const auto& c : cases) {
        size_t bpp = c.format == 11 ? 2 : 4;
        std::vector<uint8_t> block = GpuTextureTest_Raw(3, 5, c.depthFlag, 3 * 5 * bpp);
        TextureInfo info{};
        GR_Texture* texture = GR_Texture_CreateFromImage(block.data(), block.size(), &info, false);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->format, c.format);
        EXPECT_EQ(info.bitsPerPixel, c.bits);
        // No unpacked CPU copy is made for a raw block, so code that reads texture->cpu must allow
        // for an empty one.
        EXPECT_TRUE(texture->cpu.empty());
        GR_Texture_Prefetch(texture);
        ASSERT_NE(texture->gpu, nullptr);
        EXPECT_EQ(Device()->TextureDescOf(texture->gpu->texture).format, c.gpuFormat);
        EXPECT_EQ(Device()->TextureDescOf(texture->gpu->texture).width, 3u);
        const std::vector<uint8_t>* bytes = Device()->TextureBytes(texture->gpu->texture);
        // Compares past the 16 header bytes: 3 * 5 * 2 = 30 bytes of pixels in the 16-bit case, 60
        // in the others.
        EXPECT_EQ(std::memcmp(bytes->data(), block.data() + 16, bytes->size()), 0);
        GR_Texture_Free(texture);
    }
}

TEST_F(GpuTextures, ShortOrEmptyBlocksAreRefused) {
    // One byte short: a 4 x 4 image of 32-bit pixels needs 64 bytes and the block carries 63.
    std::vector<uint8_t> shortBlock = GpuTextureTest_Raw(4, 4, 0, 4 * 4 * 4 - 1);
    EXPECT_EQ(GR_Texture_CreateFromImage(shortBlock.data(), shortBlock.size(), nullptr, false), nullptr);
    // In 32-bit arithmetic this size would wrap: 0xFFFFFFFF * 0xFFFFFFFF is 1, times 4 is 4 bytes,
    // which the 16 present would satisfy. The size check has to hold without wrapping.
    std::vector<uint8_t> huge = GpuTextureTest_Raw(0xFFFFFFFFu, 0xFFFFFFFFu, 0, 16);
    EXPECT_EQ(GR_Texture_CreateFromImage(huge.data(), huge.size(), nullptr, false), nullptr);
    // A zero width needs no pixel bytes at all, so a length check alone would let it through.
    std::vector<uint8_t> zero = GpuTextureTest_Raw(0, 9, 0, 0);
    EXPECT_EQ(GR_Texture_CreateFromImage(zero.data(), zero.size(), nullptr, false), nullptr);
    // Three bytes are fewer than the 16-byte header, so the header must not be read before the
    // length is known.
    const uint8_t junk[] = {1, 2, 3};
    EXPECT_EQ(GR_Texture_CreateFromImage(junk, sizeof junk, nullptr, false), nullptr);
    // The full eight-byte PNG signature followed by two bytes: recognised as PNG, but cut off
    // before the first chunk is complete.
    const uint8_t pngCut[] = {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0};
    EXPECT_EQ(GR_Texture_CreateFromImage(pngCut, sizeof pngCut, nullptr, false), nullptr);
    EXPECT_NE(debug.text.find("an error occured"), std::string::npos);
}

TEST_F(GpuTextures, OversizedSourceShowsMessageAndBindsWhite) {
    // The block is complete, so creation succeeds; the size is refused only when the bind tries to
    // make the GPU texture.
    std::vector<uint8_t> block = GpuTextureTest_Raw(20000, 1, 0, 20000 * 4);
    GR_Texture* texture = GR_Texture_CreateFromImage(block.data(), block.size(), nullptr, false);
    ASSERT_NE(texture, nullptr);
    GR_SetTexture(1, texture);
    EXPECT_EQ(texture->gpu, nullptr);
    ASSERT_EQ(GpuTest_Messages().size(), 1u);
    EXPECT_NE(GpuTest_Messages()[0].find("Attempting to create a texture of size 20000 x 1 in SetupD3DTexture"),
              std::string::npos);
    // The renderer's record of the slot is null while the device holds the white texture, so a
    // draw still has something to sample.
    EXPECT_EQ(GR_BoundTexture(1), nullptr);
    EXPECT_EQ(Device()->BoundTexture(1), GR_WhiteTexture()->gpu->texture);
}

// A device that keeps no pixels is given none: the PNG is sized from its
// header (halved as a decode would be), not decoded, and its mips count as
// made, so a texture is not rebuilt at every bind. A device that keeps
// pixels decodes as before, and a body that does not decode gives no texture.
// Either way a mipped 1 x 1 texture (a chain of one level) is made once.
TEST_F(GpuTextures, PngPixelsAreDecodedOnlyForADeviceThatKeepsThem) {
    std::vector<uint8_t> rgba(size_t(6) * 4 * 4);
    for (size_t i = 0; i < rgba.size(); i++) rgba[i] = uint8_t(i * 5 + 1);
    std::vector<uint8_t> good;
    ASSERT_TRUE(PNG_Encode(rgba.data(), 6, 4, &good));
    // The image data's bytes spoiled, header and chunk lengths kept.
    std::vector<uint8_t> spoiled = good;
    const auto idat = std::search(spoiled.begin(), spoiled.end(), std::begin("IDAT"), std::end("IDAT") - 1);
    ASSERT_NE(idat, spoiled.end());
    // Starts after the four letters of the chunk type and stops 16 bytes from the end: 4 for this
    // chunk's checksum and 12 for the closing IEND chunk.
    for (auto it = idat + 4; it < spoiled.end() - 16; ++it) *it ^= 0x5A;
    struct Case {
        const char* name;
        bool keep, spoilt, mayScale;
        int scale;
        bool made;
        uint32_t width, height;
    };
    // A scale counts only where mayScale is set, so the first row stays 6 x 4 at scale 2. Division
    // rounds down: at scale 4, 6 / 4 and 4 / 4 both give 1. The spoilt rows differ only in keep,
    // which decides whether the image data is ever decoded.
    const Case cases[] = {
        {"kept, full size", true, false, false, 2, true, 6, 4},
        {"kept, halved", true, false, true, 2, true, 3, 2},
        {"kept, quartered", true, false, true, 4, true, 1, 1},
        {"kept, spoilt", true, true, false, 1, false, 0, 0},
        {"dropped, full size", false, false, false, 2, true, 6, 4},
        {"dropped, halved", false, false, true, 2, true, 3, 2},
        {"dropped, quartered", false, false, true, 4, true, 1, 1},
        {"dropped, spoilt", false, true, false, 1, true, 6, 4},
    };
    for (const Case& c : cases) {
        // Both settings last beyond one round, so each case sets them before it creates its
        // texture.
        Device()->SetKeepPixels(c.keep);
        Image_SetTextureScale(c.scale);
        const std::vector<uint8_t>& block = c.spoilt ? spoiled : good;
        GR_Texture* texture = GR_Texture_CreateFromImage(block.data(), block.size(), nullptr, c.mayScale);
        // Even spoilt data gives a texture object here; the failure shows in the next step, when
        // Prepare leaves gpu null.
        ASSERT_NE(texture, nullptr) << c.name;
        GR_Texture_Prepare(texture, false, 1);
        ASSERT_EQ(texture->gpu != nullptr, c.made) << c.name;
        if (c.made) {
            const gpu::TextureDesc desc = Device()->TextureDescOf(texture->gpu->texture);
            EXPECT_EQ(desc.width, c.width) << c.name;
            EXPECT_EQ(desc.height, c.height) << c.name;
            // An image wider than one pixel must have at least two levels, while 1 x 1 has just
            // its own.
            EXPECT_GT(desc.mipLevels, c.width > 1 ? 1u : 0u) << c.name;
            const gpu::Handle made = texture->gpu->texture;
            // A second Prepare in the same mode must find the mips as wanted. A new handle would
            // mean that the texture is rebuilt at each use.
            GR_Texture_Prepare(texture, false, 1);
            EXPECT_EQ(texture->gpu->texture, made) << c.name << ": made again";
            // Scaled pixels no longer match the source, and a device that drops pixels has none to
            // compare, so only the full-size kept case is checked byte for byte.
            if (c.keep && !c.mayScale) {
                const std::vector<uint8_t>* bytes = Device()->TextureBytes(made);
                ASSERT_NE(bytes, nullptr);
                EXPECT_TRUE(std::equal(rgba.begin(), rgba.end(), bytes->begin())) << c.name;
            }
        }
        GR_Texture_Free(texture);
    }
    // The scale is global and would otherwise carry over into later tests.
    Image_SetTextureScale(1);
}

TEST_F(GpuTextures, ReadRegionClipsAndShifts) {
    GR_Texture* texture = GR_Texture_Create(32, 32, 0, 0, 6);
    std::fill(texture->cpu.begin(), texture->cpu.end(), 0xFF0000FFu);
    // The region covers x and y from -10 to 9. The block keeps the asked size of 20 x 20: its
    // first ten rows and columns lie outside and read as 0, and texture pixel (0, 0) lands at
    // block (10, 10).
    uint32_t* block = GR_Texture_GrabRegion(texture, -10, -10, 20, 20);
    ASSERT_NE(block, nullptr);
    for (int y = 0; y < 20; y++)
        for (int x = 0; x < 20; x++)
            EXPECT_EQ(block[y * 20 + x], (x < 10 || y < 10) ? 0u : 0xFF0000FFu) << x << "," << y;
    // The block belongs to the caller and goes back through MemoryManager.
    MemoryManager::Free(block);
    EXPECT_EQ(GR_Texture_GrabRegion(texture, 40, 0, 5, 5), nullptr);
    // The region ends where the texture begins: -5 + 5 = 0, so it covers no pixel. A region
    // without a single pixel inside gives null, not a cleared block.
    EXPECT_EQ(GR_Texture_GrabRegion(texture, -5, 0, 5, 5), nullptr);
    EXPECT_EQ(GR_Texture_GrabRegion(texture, 0, 0, 0, 5), nullptr);
}

TEST_F(GpuTextures, WriteRegionClipsRows) {
    GR_Texture* texture = GR_Texture_Create(8, 8, 0, 0, 6);
    GR_Texture_Prefetch(texture);
    std::vector<uint32_t> pixels(4 * 4);
    for (size_t i = 0; i < pixels.size(); i++) pixels[i] = uint32_t(i + 1);
    // Drops the calls made by the first upload, so the count below covers the write alone.
    Device()->ClearCalls();
    // Of the 4 x 4 block at (6, -2), columns 6 and 7 and rows 0 and 1 fall inside the 8 x 8
    // texture. The two rows above the top are skipped in the source too, so texture (6, 0) gets
    // pixels[8], which is 9.
    GR_Texture_WriteRegion(pixels.data(), texture, 6, -2, 4, 4);
    EXPECT_EQ(Device()->Count("UpdateTexture"), 2u); // two clipped rows
    uint32_t* back = GR_Texture_GrabRegion(texture, 6, 0, 2, 2);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back[0], pixels[2 * 4 + 0]);
    EXPECT_EQ(back[1], pixels[2 * 4 + 1]);
    EXPECT_EQ(back[2], pixels[3 * 4 + 0]);
    MemoryManager::Free(back);
}

TEST_F(GpuTextures, MipModeRebuilds) {
    GR_Texture* marked = GR_Texture_Create(16, 16, 0, kTexCreateMipmaps, 6);
    GR_Texture* plain = GR_Texture_Create(16, 16, 0, 0, 6);
    // The last argument is the mip mode. Mode 1 gives mips even to a texture not marked for them;
    // mode 2 gives them only to a marked one.
    GR_Texture_Prepare(marked, false, 2);
    GR_Texture_Prepare(plain, false, 1);
    ASSERT_TRUE(marked->gpu && plain->gpu);
    // The full chain of 16 x 16 is 16, 8, 4, 2, 1: five levels.
    EXPECT_EQ(Device()->TextureDescOf(marked->gpu->texture).mipLevels, 5u);
    EXPECT_TRUE(plain->gpu->flags & kGpuHasMips);
    gpu::Handle before = plain->gpu->texture;
    GR_Texture_Prepare(plain, false, 2); // unmarked with mips: rebuilt without
    ASSERT_NE(plain->gpu, nullptr);
    EXPECT_NE(plain->gpu->texture, before);
    EXPECT_FALSE(plain->gpu->flags & kGpuHasMips);
    before = marked->gpu->texture;
    // The marked texture already has what mode 2 asks for, so it keeps its handle.
    GR_Texture_Prepare(marked, false, 2);
    EXPECT_EQ(marked->gpu->texture, before);
    // A limit of 1 gives at most 2 levels; each mip pixel averages its block.
    GR_Texture* limited = GR_Texture_Create(4, 4, 1, 0, 6);
    // The width is even, so whole columns alternate between 8 and 4. Each 2 x 2 block sums to 24
    // in every channel, and its average is 6.
    for (size_t i = 0; i < limited->cpu.size(); i++) limited->cpu[i] = (i % 2) ? 0x04040404u : 0x08080808u;
    GR_Texture_Prepare(limited, false, 1);
    ASSERT_NE(limited->gpu, nullptr);
    EXPECT_EQ(Device()->TextureDescOf(limited->gpu->texture).mipLevels, 2u);
    const std::vector<uint8_t>* level1 = Device()->TextureBytes(limited->gpu->texture, 1);
    ASSERT_NE(level1, nullptr);
    EXPECT_EQ((*level1)[0], 6);
}

// Every mip level, pixel for pixel: each averages (rounding down) the 2 x 2
// block below it, an odd last row or column left out, and a level one pixel
// wide or high averages pairs. Sizes leave every remainder of the vector
// width and reach chains that end in a row or a column.
TEST_F(GpuTextures, EveryMipLevelAveragesTheLevelBelow) {
    const struct {
        uint32_t w, h;
    } sizes[] = {{64, 64}, {13, 7}, {37, 5}, {33, 64}, {1, 9}, {10, 1}, {2, 3}, {130, 18}};
    for (const auto& size : sizes) {
        std::vector<uint8_t> block = GpuTextureTest_Raw(size.w, size.h, 0, size_t(size.w) * size.h * 4);
        // Neighbouring bytes far apart, so that sums run near their top.
        for (size_t i = 16; i < block.size(); i++) block[i] = uint8_t((i * 2654435761u) >> 13);
        GR_Texture* texture = GR_Texture_CreateFromImage(block.data(), block.size(), nullptr, false);
        ASSERT_NE(texture, nullptr);
        GR_Texture_Prepare(texture, false, 1);
        ASSERT_TRUE(texture->gpu && (texture->gpu->flags & kGpuHasMips)) << size.w << "x" << size.h;
        const gpu::TextureDesc desc = Device()->TextureDescOf(texture->gpu->texture);
        // Level 0 is the block without its header; each later level is worked out from the
        // expected one before it.
        std::vector<uint8_t> below(block.begin() + 16, block.end());
        uint32_t w = size.w, h = size.h, level = 1;
        for (; w > 1 || h > 1; level++) {
            // The shorter side stops at 1 while the other goes on halving: 13 x 7 becomes 6 x 3, 3
            // x 1 and 1 x 1.
            const uint32_t nw = std::max(1u, w / 2), nh = std::max(1u, h / 2);
            std::vector<uint8_t> want(size_t(nw) * nh * 4);
            auto at = [&](uint32_t x, uint32_t y, int c) { return uint32_t(below[(size_t(y) * w + x) * 4 + c]); };
            for (uint32_t y = 0; y < nh; y++)
                for (uint32_t x = 0; x < nw; x++)
                    for (int c = 0; c < 4; c++) {
                        uint32_t v;
                        // With both sides above 1, four pixels count. In a single row or column
                        // only a pair does, since the second row or column does not exist: 3 x 1
                        // averages pixels 0 and 1 and leaves pixel 2 out.
                        if (w > 1 && h > 1)
                            v = (at(2 * x, 2 * y, c) + at(2 * x + 1, 2 * y, c) + at(2 * x, 2 * y + 1, c) +
                                 at(2 * x + 1, 2 * y + 1, c)) / 4;
                        else if (w > 1)
                            v = (at(2 * x, 0, c) + at(2 * x + 1, 0, c)) / 2;
                        else
                            v = (at(0, 2 * y, c) + at(0, 2 * y + 1, c)) / 2;
                        want[(size_t(y) * nw + x) * 4 + c] = uint8_t(v);
                    }
            const std::vector<uint8_t>* got = Device()->TextureBytes(texture->gpu->texture, level);
            ASSERT_NE(got, nullptr) << size.w << "x" << size.h << " level " << level;
            // Compares whole vectors, so a level of the wrong size fails as well as a wrong byte.
            ASSERT_EQ(*got, want) << size.w << "x" << size.h << " level " << level;
            // The expected level, not the device's, becomes the next source, so the reference
            // never rests on the output under test.
            below.swap(want);
            w = nw, h = nh;
        }
        // The counter began at 1 for level 0 and grew by one for each smaller level, so it now
        // equals the length of the chain: 4 for 13 x 7.
        EXPECT_EQ(desc.mipLevels, level) << size.w << "x" << size.h;
        GR_Texture_Free(texture);
    }
}

TEST_F(GpuTextures, BindingThePushedSurfaceIsRefused) {
    const struct {
        uint32_t flags;
        const char* line;
    } cases[] = {
        {kTexCreateRenderTarget, "Trying to set texture that is also bound as surface - bailing...\n"},
        {kTexCreateRenderTarget | kTexCreateDepth, "Trying to set texture that is also bound as depth buffer - bailing...\n"},
    };
    GR_Texture* other = GR_Texture_Create(8, 8, 0, 0, 6);
    for (const auto& c : cases) {
        // The console text builds up over the test, and the check below wants this case's line and
        // nothing else.
        debug.text.clear();
        GR_Texture* surface = GR_Texture_Create(64, 64, 0, c.flags, 6);
        // Something else is bound first, so that a refused bind can be told from one that cleared
        // the slot: the old texture must stay.
        GR_SetTexture(0, other);
        ASSERT_TRUE(GR_PushRenderTargets());
        GR_SetRenderTarget(0, surface);
        GR_SetTexture(0, surface);
        EXPECT_EQ(debug.text, c.line);
        EXPECT_EQ(GR_BoundTexture(0), other);
        ASSERT_NE(surface->gpu, nullptr);
        // The depth object exists only when the depth flag was given, and the same flag chooses
        // which of the two lines is printed.
        EXPECT_EQ(surface->gpu->depth != 0, (c.flags & kTexCreateDepth) != 0);
        EXPECT_EQ(Device()->BoundColourTarget(0), surface->gpu->texture);
        // The pop comes before the free, because a current target cannot be freed.
        GR_PopRenderTargets();
        EXPECT_EQ(Device()->BoundColourTarget(0), 0u);
        GR_Texture_Free(surface);
    }
}

TEST_F(GpuTextures, ClearWholeTargetOrViewportByQuad) {
    // The scene is left open at the end; TearDown closes it.
    Graphics_BeginScene();
    // The viewport covers the whole target, so one device clear is enough. The colour 0x80FF0000
    // is stored low byte first as 00 00 FF 80, which is what bytes 0, 2 and 3 are checked for.
    GR_Clear(0x80FF0000u, 1.0f, 0, 1);
    GR_Texture* screen = GR_ScreenTarget();
    const std::vector<uint8_t>* bytes = Device()->TextureBytes(screen->gpu->texture);
    EXPECT_EQ((*bytes)[0], 0x00);
    EXPECT_EQ((*bytes)[2], 0xFF);
    EXPECT_EQ((*bytes)[3], 0x80);
    EXPECT_EQ(Device()->Count("ClearColour"), 1u);
    Device()->ClearCalls();
    // The viewport is now smaller than the target. A device clear would reach past it, so the
    // clear has to become a drawn strip.
    Graphics_SetViewport(10, 10, 100, 100);
    GR_Clear(0xFF00FF00u, 1.0f, 0, 1);
    EXPECT_EQ(Device()->Count("ClearColour"), 0u);
    ASSERT_EQ(Device()->Count("Draw"), 1u);
    ASSERT_FALSE(GpuTest_Batches().empty());
    EXPECT_EQ(GpuTest_Batches().back().kind, PR_TRIANGLESTRIP);
    // Mask 15 writes all four channels, and blending is off so that the colour replaces what was
    // there instead of mixing with it.
    EXPECT_EQ(GpuTest_Batches().back().states.colourWriteMask, 15);
    EXPECT_FALSE(GpuTest_Batches().back().states.blendEnable);
    Graphics_SetViewport(0, 0, 640, 480);
}

// A clear through part of the target draws its quad over whatever depth is
// there (compare always) and leaves the depth it clears to; only the parts
// the flags ask for are written.
TEST_F(GpuTextures, AQuadClearPassesEveryDepthAndWritesOnlyWhatItClears) {
    const struct {
        uint32_t flags;
        int colourMask;
        bool depth;
    } cases[] = {{1, 15, false}, {2, 0, true}, {3, 15, true}};
    // Flag 1 clears colour and flag 2 depth. A depth-only clear still draws the quad, with a
    // colour mask of 0.
    Graphics_BeginScene();
    Graphics_SetViewport(10, 10, 100, 100);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        // A game's depth states must not leak into the clear.
        StateCache().Values().depthTest = !c.depth;
        StateCache().Values().depthFunc = 2;
        StateCache().Values().depthWrite = !c.depth;
        Device()->ClearCalls();
        GpuTest_Batches().clear();
        GR_Clear(0xFF00FF00u, 1.0f, 0, c.flags);
        ASSERT_EQ(Device()->Count("Draw"), 1u);
        ASSERT_EQ(GpuTest_Batches().size(), 1u);
        const StateCacheValues& drawn = GpuTest_Batches().back().states;
        EXPECT_EQ(drawn.colourWriteMask, c.colourMask);
        EXPECT_EQ(drawn.depthTest, c.depth);
        EXPECT_EQ(drawn.depthWrite, c.depth);
        // The compare function matters only while the depth test is on, so the colour-only case
        // does not fix its value.
        if (c.depth) {
            EXPECT_EQ(drawn.depthFunc, 8);
        }
        // The game's states come back.
        EXPECT_EQ(StateCache().Values().depthFunc, 2);
        EXPECT_EQ(StateCache().Values().depthWrite, !c.depth);
    }
    Graphics_SetViewport(0, 0, 640, 480);
}

TEST_F(GpuTextures, FreeingTheCurrentTargetIsARuntimeError) {
    GR_Texture* surface = GR_Texture_Create(16, 16, 0, kTexCreateRenderTarget, 6);
    GR_PushRenderTargets();
    GR_SetRenderTarget(0, surface);
    bool suppressed = Error_Suppressed;
    // With suppression on, the error is read from Error_Pending. Both globals are put back
    // afterwards, so that no later test sees them changed.
    Error_Suppressed = true;
    Error_Pending = false;
    GR_Texture_Free(surface);
    EXPECT_TRUE(Error_Pending);
    Error_Pending = false;
    Error_Suppressed = suppressed;
    bool listed = false;
    // A refused free must leave the texture whole and still in the list, since it is the target in
    // use. After the pop below, TearDown can free it.
    for (GR_Texture* at = GR_Texture_ListHead(); at; at = at->next) listed = listed || at == surface;
    EXPECT_TRUE(listed);
    GR_PopRenderTargets();
}

// A freed render target's objects go to the pool; the next target of the
// same size, format and depth takes them back cleared, as a fresh one reads.
TEST_F(GpuTextures, FreedTargetsAreReusedCleared) {
    ReusePolicyScope reuse;
    const struct {
        uint32_t width, height, flags;
        bool reused;
    } cases[] = {
        {64, 32, kTexCreateRenderTarget, true},
        {64, 32, kTexCreateRenderTarget | kTexCreateDepth, false}, // depth wanted, the kept one has none
        {32, 64, kTexCreateRenderTarget, false},                   // other size
        {64, 32, 0, false},                                        // not a target
    };
    for (const auto& c : cases) {
        // A round without reuse leaves an object in the pool, which would upset the next round's
        // count of 1.
        GR_TargetPool_Empty();
        GR_Texture* first = GR_Texture_Create(64, 32, 0, kTexCreateRenderTarget, 6);
        GR_Texture_Prepare(first, false, 0);
        ASSERT_NE(first->gpu, nullptr);
        const gpu::Handle handle = first->gpu->texture;
        const float red[4] = {1, 0, 0, 1};
        // Painted red first, so that a target handed back without a clear would show non-zero
        // bytes.
        Device()->ClearColour(handle, red);
        GR_Texture_Free(first);
        EXPECT_EQ(GR_TargetPool_Count(), 1u);
        // Counted after the free: the pooled object is still live on the device, so taking it back
        // must leave this number as it is.
        const size_t live = Device()->LiveResources();
        GR_Texture* second = GR_Texture_Create(c.width, c.height, 0, c.flags, 6);
        GR_Texture_Prepare(second, false, 0);
        ASSERT_NE(second->gpu, nullptr);
        EXPECT_EQ(second->gpu->texture == handle, c.reused) << c.width << "x" << c.height << " " << c.flags;
        // A match takes the object out of the pool; a miss leaves it there for a later target.
        EXPECT_EQ(GR_TargetPool_Count(), c.reused ? 0u : 1u);
        if (c.reused) {
            EXPECT_EQ(Device()->LiveResources(), live);
            const std::vector<uint8_t>* bytes = Device()->TextureBytes(second->gpu->texture);
            ASSERT_NE(bytes, nullptr);
            EXPECT_EQ(std::count(bytes->begin(), bytes->end(), 0), std::ptrdiff_t(bytes->size()));
        }
        EXPECT_EQ(second->gpu->depth != 0, (c.flags & kTexCreateDepth) != 0);
        GR_Texture_Free(second);
    }
}

// The pool holds a few targets at most, and a device reset empties it along
// with every other GPU object.
TEST_F(GpuTextures, TargetPoolIsBoundedAndEmptiedByAReset) {
    ReusePolicyScope reuse;
    GR_TargetPool_Empty();
    const size_t before = Device()->LiveResources();
    std::vector<GR_Texture*> targets;
    for (uint32_t i = 0; i < 20; i++) {
        // The widths run from 16 to 35, so no two targets match and each needs an object of its
        // own.
        targets.push_back(GR_Texture_Create(16 + i, 16, 0, kTexCreateRenderTarget, 6));
        GR_Texture_Prepare(targets.back(), false, 0);
    }
    EXPECT_EQ(Device()->LiveResources(), before + 20);
    for (GR_Texture* target : targets) GR_Texture_Free(target);
    const size_t kept = GR_TargetPool_Count();
    EXPECT_GT(kept, 0u);
    EXPECT_LT(kept, 20u);
    // What the pool did not keep must really be gone from the device, not just forgotten.
    EXPECT_EQ(Device()->LiveResources(), before + kept);
    // The newest are kept: the last one freed comes back.
    GR_Texture* again = GR_Texture_Create(16 + 19, 16, 0, kTexCreateRenderTarget, 6);
    // The reuse count is read just before Prepare, because that call, not the creation, takes from
    // the pool.
    const uint64_t reuses = GR_TargetPool_Reuses();
    GR_Texture_Prepare(again, false, 0);
    EXPECT_EQ(GR_TargetPool_Reuses(), reuses + 1);
    GR_Texture_Free(again);
    GR_Texture_ReleaseAllGPU();
    EXPECT_EQ(GR_TargetPool_Count(), 0u);
    // At most, not exactly: objects counted at the start of the test may be released here too.
    EXPECT_LE(Device()->LiveResources(), before);
}

#if defined(__SANITIZE_ADDRESS__)
// Checked builds keep no freed target: its record goes to the allocator, off
// limits, and the next target of its size gets a record of its own.
TEST_F(GpuTextures, AFreedTargetIsNotKeptWhileFreedMemoryIsHeldBack) {
    // The checks below hold only while freed memory is held back, so the test stops here if it is
    // not.
    ASSERT_TRUE(MemoryQuarantine_On());
    GR_TargetPool_Empty();
    GR_Texture* first = GR_Texture_Create(64, 32, 0, kTexCreateRenderTarget, 6);
    GR_Texture_Prepare(first, false, 0);
    ASSERT_NE(first->gpu, nullptr);
    // Kept only as an address to ask about later; it must not be read through after the free.
    const GR_TextureGpu* record = first->gpu;
    // Copied now, because the record that holds the handle is gone after the free.
    const gpu::Handle handle = first->gpu->texture;
    const uint64_t reuses = GR_TargetPool_Reuses();
    GR_Texture_Free(first);
    EXPECT_EQ(GR_TargetPool_Count(), 0u);
    EXPECT_TRUE(__asan_address_is_poisoned(record));
    GR_Texture* second = GR_Texture_Create(64, 32, 0, kTexCreateRenderTarget, 6);
    GR_Texture_Prepare(second, false, 0);
    ASSERT_NE(second->gpu, nullptr);
    EXPECT_NE(second->gpu->texture, handle);
    EXPECT_EQ(GR_TargetPool_Reuses(), reuses);
    GR_Texture_Free(second);
}
#endif

// A game can end in exit() with targets still pooled (a script error during
// a draw); what the pool keeps must not turn into a leak as statics go.
TEST_F(GpuTextures, ExitWithAPooledTargetLeaksNothing) {
    // In this style the child process starts the test program again and runs this test from the
    // top, fixture set-up included, instead of going on from a fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Code 3 marks a target that never reached the pool; _Exit leaves at once, without destroying
    // statics. The normal path calls exit, which destroys them with the target still pooled and
    // never returns to TearDown. A failure reported at that stage changes the exit code from 0.
    EXPECT_EXIT(
        {
            ReusePolicyScope reuse;
            GR_Texture* target = GR_Texture_Create(48, 48, 0, kTexCreateRenderTarget, 6);
            GR_Texture_Prepare(target, false, 0);
            GR_Texture_Free(target);
            if (GR_TargetPool_Count() != 1) std::_Exit(3);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
