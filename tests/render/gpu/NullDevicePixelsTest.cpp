// The null device without pixels, as long headless runs use it: resources,
// uploads, clears and read-backs all still answer as a device does, but no
// target holds memory for its pixels and a read-back is blank.
#include "platform/gpu/NullDevice.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(NullDevicePixels, WithoutPixelsTargetsHoldNothingAndReadBackBlank) {
    struct Case {
        bool keep;
        size_t targetBytes;
        uint32_t readBack;
    };
    for (const Case& c : {Case{true, 64 * 32 * 4, 0xFF336699u}, Case{false, 0, 0u}}) {
        SCOPED_TRACE(c.keep ? "keeping pixels" : "without pixels");
        gpu::NullDevice device(nullptr, 16, 16);
        device.SetKeepPixels(c.keep);
        gpu::TextureDesc desc;
        desc.width = 64;
        desc.height = 32;
        desc.renderTarget = true;
        gpu::Handle target = gpu::kNone;
        ASSERT_EQ(device.CreateTexture(desc, &target), gpu::kOk);
        ASSERT_NE(device.TextureBytes(target), nullptr);
        EXPECT_EQ(device.TextureBytes(target)->size(), c.targetBytes);

        const float colour[4] = {0x99 / 255.0f, 0x66 / 255.0f, 0x33 / 255.0f, 1.0f};
        device.ClearColour(target, colour);
        device.ClearColour(gpu::kNone, colour);
        const uint32_t texel = 0xFF336699u;
        device.UpdateTexture(target, 0, 63, 31, 1, 1, &texel, 4);

        for (gpu::Handle source : {target, gpu::kNone}) {
            std::vector<uint32_t> pixels(4, 0xDEADBEEFu);
            ASSERT_EQ(device.ReadTexture(source, 0, 0, 2, 2, pixels.data()), gpu::kOk);
            for (uint32_t p : pixels) EXPECT_EQ(p, c.readBack);
        }
        // The range is still checked without pixels behind it.
        uint32_t one = 0;
        EXPECT_EQ(device.ReadTexture(target, 63, 31, 2, 1, &one), gpu::kInvalidArg);
    }
}

TEST(NullDevicePixels, DynamicVerticesAreKeptOnlyWithPixelsButTheCallsAreTheSame) {
    for (bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "keeping pixels" : "without pixels");
        gpu::NullDevice device(nullptr, 16, 16);
        device.SetKeepPixels(keep);
        gpu::Handle buffer = gpu::kNone;
        ASSERT_EQ(device.CreateVertexBuffer(16, true, &buffer), gpu::kOk);
        const uint8_t bytes[4] = {1, 2, 3, 4};
        EXPECT_TRUE(device.WriteDynamicBuffer(buffer, false, 8, bytes, sizeof bytes));
        const std::vector<uint8_t> kept = {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 0, 0, 0, 0};
        EXPECT_EQ(*device.BufferBytes(buffer), keep ? kept : std::vector<uint8_t>(16, 0));
        ASSERT_EQ(device.Calls().size(), 3u);
        EXPECT_EQ(device.Calls()[1].op, "MapBuffer");
        EXPECT_EQ(device.Calls()[1].args[1], 0);
        EXPECT_EQ(device.Calls()[2].op, "UnmapBuffer");
        // Past its end the write is cut short, and a buffer it does not know fails.
        EXPECT_TRUE(device.WriteDynamicBuffer(buffer, true, 14, bytes, sizeof bytes));
        EXPECT_EQ(device.BufferBytes(buffer)->size(), 16u);
        EXPECT_EQ((*device.BufferBytes(buffer))[15], keep ? 2 : 0);
        EXPECT_FALSE(device.WriteDynamicBuffer(buffer + 100, true, 0, bytes, sizeof bytes));
    }
}

} // namespace
