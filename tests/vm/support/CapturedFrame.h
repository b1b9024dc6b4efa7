// A frame the runner captured (RUNNER_CAPTURE) as PNG, decoded, and its
// pixels' colours checked against a list.
#pragma once

#include "support/ChildProgram.h"

#include "assets/image/ImageDecode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace capturedframe {

// A pixel and its colour, red in the low byte.
struct Pixel {
    int x, y;
    uint32_t rgb;
};

inline DecodedImage Read(const std::filesystem::path& png) {
    const std::string bytes = childprogram::ReadText(png);
    return PNG_Decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), false);
}

// The frame's size is checked first: a frame of another size fails here
// instead of reading outside it.
inline void ExpectPixels(const DecodedImage& image, int width, int height, const std::vector<Pixel>& expected) {
    ASSERT_EQ(image.width, width);
    ASSERT_EQ(image.height, height);
    for (const Pixel& p : expected) {
        ASSERT_TRUE(p.x >= 0 && p.x < width && p.y >= 0 && p.y < height) << p.x << ", " << p.y;
        const uint8_t* at = image.pixels.get() + (size_t(p.y) * size_t(width) + size_t(p.x)) * 4;
        EXPECT_EQ(uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16, p.rgb) << p.x << ", " << p.y;
    }
}

} // namespace capturedframe
