// A landed raft piece and the island share one shore: in frame 1950 of the
// recorded raid (check_raid_run.sh captures it and names it in
// DRIFTLING_SHORE_FRAME) a piece has landed on the island's top edge, its
// upper part over the sea and its lower part over the island's sand. Foam
// (near-white pixels) shows where the piece's sand meets the sea, but none
// along the piece's edges that lie over the island's sand.

#include "assets/image/ImageDecode.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The frame as R, G, B, A bytes, top row first.
struct ShoreFrame {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;

    const uint8_t* At(int x, int y) const { return &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4]; }
};

bool Shore_Read(const char* path, ShoreFrame* frame, std::string* why) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *why = std::string("cannot open ") + path;
        return false;
    }
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const DecodedImage image = PNG_Decode(reinterpret_cast<const uint8_t*>(file.data()), file.size(), false);
    if (!image) {
        *why = std::string("not a readable PNG: ") + path;
        return false;
    }
    frame->width = image.width;
    frame->height = image.height;
    frame->rgba.assign(image.pixels.get(), image.pixels.get() + image.ByteSize());
    return true;
}

// Foam at its whitest: every channel above 225. Sand never gets there (its
// blue stays far below), nor does the open sea.
bool Shore_Foam(const uint8_t* p) {
    return p[0] > 225 && p[1] > 225 && p[2] > 225;
}

// Warm and light: red well above blue.
bool Shore_Sand(const uint8_t* p) {
    return p[0] >= 180 && p[1] >= 150 && p[2] <= 185 && p[0] - p[2] >= 50;
}

// Deep blue: the open sea.
bool Shore_Sea(const uint8_t* p) {
    return p[2] >= 140 && p[2] - p[0] >= 90;
}

// A screen rectangle, right and bottom edges excluded.
struct ShoreBox {
    int left, top, right, bottom;
    const char* what;
};

template <class Test> int Shore_Count(const ShoreFrame& frame, const ShoreBox& box, Test test) {
    int n = 0;
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x)
            n += test(frame.At(x, y)) ? 1 : 0;
    return n;
}

int Shore_Area(const ShoreBox& box) {
    return (box.right - box.left) * (box.bottom - box.top);
}

TEST(GameShoreFrame, LandedPieceMeetsIslandSandWithoutFoam) {
    const char* path = std::getenv("DRIFTLING_SHORE_FRAME");
    if (!path || !*path) GTEST_SKIP() << "no frame named";
    ShoreFrame frame;
    std::string why;
    ASSERT_TRUE(Shore_Read(path, &frame, &why)) << why;
    ASSERT_EQ(frame.width, 1280);
    ASSERT_EQ(frame.height, 720);

    // The picture is the landing: the piece's sand stands above the island's
    // top edge (y 32) with open sea on both sides of it.
    const ShoreBox pieceOverSea{340, 16, 590, 28, "the piece above the island"};
    const ShoreBox seaLeft{200, 2, 300, 28, "the sea left of the piece"};
    const ShoreBox seaRight{630, 2, 1150, 24, "the sea right of the piece"};
    EXPECT_GE(Shore_Count(frame, pieceOverSea, Shore_Sand) * 10, Shore_Area(pieceOverSea) * 9)
        << pieceOverSea.what;
    EXPECT_GE(Shore_Count(frame, seaLeft, Shore_Sea) * 10, Shore_Area(seaLeft) * 9) << seaLeft.what;
    EXPECT_GE(Shore_Count(frame, seaRight, Shore_Sea) * 10, Shore_Area(seaRight) * 9) << seaRight.what;

    // Where the piece's sand meets the sea, its left and right edges, the
    // foam shows: a white pixel on most rows of each.
    const ShoreBox edgeLeft{316, 0, 337, 30, "the piece's left edge over the sea"};
    const ShoreBox edgeRight{592, 0, 613, 30, "the piece's right edge over the sea"};
    EXPECT_GE(Shore_Count(frame, edgeLeft, Shore_Foam), 15) << edgeLeft.what;
    EXPECT_GE(Shore_Count(frame, edgeRight, Shore_Foam), 15) << edgeRight.what;

    // Over the island the piece's lower edge (y about 70) and its sides below
    // the island's top edge lie on sand: the band is sand (four fifths of it
    // even if foam covered the rest), with no foam.
    const ShoreBox seam{322, 38, 608, 84, "the piece's edges over the island's sand"};
    EXPECT_GE(Shore_Count(frame, seam, Shore_Sand) * 5, Shore_Area(seam) * 4) << seam.what;
    std::vector<std::string> foam;
    for (int y = seam.top; y < seam.bottom; ++y)
        for (int x = seam.left; x < seam.right; ++x)
            if (Shore_Foam(frame.At(x, y))) foam.push_back(std::to_string(x) + "," + std::to_string(y));
    EXPECT_TRUE(foam.empty()) << foam.size() << " foam pixels along " << seam.what << ", the first at "
                              << (foam.empty() ? std::string() : foam.front());
}

} // namespace
