// Read-backs on the OpenGL device itself, without the renderer: the
// window's own framebuffer (rows kept bottom-up, pixels in another byte
// order than a read hands out) and RGBA8 textures, over rectangles of odd
// sizes and places, against pixels put there by GL directly.

#include "platform/gpu/GlDevice.h"
#include "GlTestSupport.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// Every byte varies with the place, alpha included.
uint32_t ReadBackTest_Pixel(int x, int y) {
    uint32_t h = uint32_t(x) * 0x9E3779B1u ^ uint32_t(y + 7) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    return h ^ (h >> 12);
}

struct ReadBackRect {
    int x, y, width, height;
};

// Empty when every pixel of the rectangle holds what was put there.
std::string ReadBackTest_Mismatch(const std::vector<uint32_t>& got, const ReadBackRect& r) {
    for (int row = 0; row < r.height; row++)
        for (int column = 0; column < r.width; column++) {
            const uint32_t want = ReadBackTest_Pixel(r.x + column, r.y + row);
            const uint32_t have = got[size_t(row) * r.width + column];
            if (have != want)
                return "at " + std::to_string(r.x + column) + "," + std::to_string(r.y + row) + ": " +
                       std::to_string(have) + " for " + std::to_string(want);
        }
    return "";
}

class ReadBack : public ::testing::Test {
public:
    // Wide enough for several bands of rows; no side a multiple of 4.
    static constexpr int kWidth = 643, kHeight = 479;

protected:
    void SetUp() override {
        GlTest_UseSoftwareDrivers();
        device = gpu::GlDevice_Create(nullptr, kWidth, kHeight);
        if (!device) GTEST_SKIP() << "no OpenGL 3.3 core context on this machine";
        int w = 0, h = 0;
        device->BackBufferSize(&w, &h);
        ASSERT_EQ(w, kWidth);
        ASSERT_EQ(h, kHeight);
    }
    void TearDown() override { device.reset(); }

    // The pattern into the back buffer, top row first as the device counts.
    void FillBackBuffer() {
        GLint back = 0;
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &back);
        // GL rows count from the bottom, as do those of a window; a
        // framebuffer of the device's own runs top-down like a texture.
        std::vector<uint32_t> rows(size_t(kWidth) * kHeight);
        for (int y = 0; y < kHeight; y++)
            for (int x = 0; x < kWidth; x++)
                rows[size_t(back == 0 ? kHeight - 1 - y : y) * kWidth + x] = ReadBackTest_Pixel(x, y);
        GLuint texture = 0, fbo = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        glDisable(GL_SCISSOR_TEST);
        glBlitFramebuffer(0, 0, kWidth, kHeight, 0, 0, kWidth, kHeight, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glEnable(GL_SCISSOR_TEST);
        glBindFramebuffer(GL_FRAMEBUFFER, GLuint(back));
        glDeleteFramebuffers(1, &fbo);
        glDeleteTextures(1, &texture);
        ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }

    std::unique_ptr<gpu::Device> device;
};

TEST_F(ReadBack, TheBackBufferReadsAsDrawnOverAnyRectangle) {
    FillBackBuffer();
    const ReadBackRect rects[] = {
        {0, 0, kWidth, kHeight},       // whole, a part band at the end
        {1, 2, kWidth - 1, kHeight - 3}, // to the far edges from inside
        {17, 33, 301, 203},            // odd band middle rows
        {5, 7, 3, 3},                  // narrower than any vector
        {kWidth - 1, kHeight - 1, 1, 1},
        {0, 0, 1, kHeight},            // one column: one band
        {0, 200, kWidth, 1},
        {100, 0, 9, kHeight},
        {kWidth - 16, 10, 16, 2},      // an even row pair
    };
    for (const ReadBackRect& r : rects) {
        std::vector<uint32_t> got(size_t(r.width) * r.height + 1, 0xDEADBEEFu);
        ASSERT_GE(device->ReadTexture(gpu::kNone, r.x, r.y, r.width, r.height, got.data()), 0)
            << r.x << "," << r.y << " " << r.width << "x" << r.height;
        EXPECT_EQ(ReadBackTest_Mismatch(got, r), "") << r.x << "," << r.y << " " << r.width << "x" << r.height;
        EXPECT_EQ(got.back(), 0xDEADBEEFu) << "written past the rectangle";
    }
}

TEST_F(ReadBack, RectanglesOutsideTheBackBufferAreRefused) {
    const ReadBackRect rects[] = {
        {-1, 0, 4, 4}, {0, -1, 4, 4}, {kWidth - 3, 0, 4, 4}, {0, kHeight - 3, 4, 4},
        {0, 0, 0, 4},  {0, 0, 4, -2}, {1, 0, 0x7FFFFFFF, 1},
    };
    for (const ReadBackRect& r : rects) {
        uint32_t untouched[16];
        std::fill(std::begin(untouched), std::end(untouched), 0x12345678u);
        EXPECT_EQ(device->ReadTexture(gpu::kNone, r.x, r.y, r.width, r.height, untouched), gpu::kInvalidArg)
            << r.x << "," << r.y << " " << r.width << "x" << r.height;
        EXPECT_EQ(untouched[0], 0x12345678u);
    }
}

TEST_F(ReadBack, ATextureReadsAsUploadedAndOnlyRgba8IsRead) {
    constexpr int w = 37, h = 23;
    gpu::TextureDesc desc;
    desc.width = w, desc.height = h, desc.renderTarget = true;
    gpu::Handle texture = gpu::kNone;
    ASSERT_GE(device->CreateTexture(desc, &texture), 0);
    std::vector<uint32_t> pixels(size_t(w) * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) pixels[size_t(y) * w + x] = ReadBackTest_Pixel(x, y);
    device->UpdateTexture(texture, 0, 0, 0, w, h, pixels.data(), size_t(w) * 4);
    const ReadBackRect rects[] = {{0, 0, w, h}, {3, 5, 13, 11}, {w - 1, h - 1, 1, 1}, {0, 9, w, 1}};
    for (const ReadBackRect& r : rects) {
        std::vector<uint32_t> got(size_t(r.width) * r.height);
        ASSERT_GE(device->ReadTexture(texture, r.x, r.y, r.width, r.height, got.data()), 0);
        EXPECT_EQ(ReadBackTest_Mismatch(got, r), "") << r.x << "," << r.y << " " << r.width << "x" << r.height;
    }
    uint32_t one = 0;
    EXPECT_EQ(device->ReadTexture(texture, w - 1, 0, 2, 1, &one), gpu::kInvalidArg);
    for (gpu::Format format : {gpu::Format::R16F, gpu::Format::R32F, gpu::Format::RGBA4}) {
        desc.format = format;
        gpu::Handle other = gpu::kNone;
        ASSERT_GE(device->CreateTexture(desc, &other), 0);
        EXPECT_EQ(device->ReadTexture(other, 0, 0, 1, 1, &one), gpu::kInvalidArg) << int(format);
        device->ReleaseTexture(other);
    }
    device->ReleaseTexture(texture);
}

} // namespace
