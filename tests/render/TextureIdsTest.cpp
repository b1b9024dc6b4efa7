// The texture table's rules as every render back end keeps them: freed ids
// are reused lowest first, the table never shrinks, and the u scale is that
// of the allocated size (a power of two for pixel data, the image's own for
// page images).

#include "RenderBackends.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

template <class Backend>
class TextureIds : public ::testing::Test {
protected:
    Backend backend;
};
using TextureIdBackendTypes = ::testing::Types<RecordingBackend, GpuBackend>;
TYPED_TEST_SUITE(TextureIds, TextureIdBackendTypes);

TYPED_TEST(TextureIds, FreedIdsAreReusedLowestFirst) {
    const std::vector<uint32_t> pixels(100 * 50, 0xFF00FF00u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Texture_CreateFromData(2, 2, pixels.data(), 16), i);
    Texture_Free(3);
    Texture_Free(1);
    EXPECT_EQ(Render_Services().TextureTopIndex(), 4);
    EXPECT_EQ(Texture_CreateFromData(2, 2, pixels.data(), 16), 1);
    EXPECT_EQ(Texture_CreateFromData(100, 50, pixels.data(), pixels.size() * 4), 3);
    EXPECT_EQ(Texture_CreateFromData(2, 2, pixels.data(), 16), 5);
    EXPECT_EQ(this->backend.UScale(3), 1.0f / 128.0f);

    std::vector<uint8_t> raw(16 + 100 * 50 * 4, 0);
    const uint32_t header[4] = {0x20574152u, 100, 50, 0};
    std::memcpy(raw.data(), header, sizeof header);
    const int page = Texture_Create(raw.data(), raw.size(), false);
    EXPECT_EQ(page, 6);
    EXPECT_EQ(this->backend.UScale(page), 1.0f / 100.0f);
    int32_t w = 0, h = 0;
    ASSERT_TRUE(Render_Services().TextureSize(page, &w, &h));
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 50);
    EXPECT_FALSE(Render_Services().TextureSize(99, &w, &h));
}

} // namespace
