// The island as the play room draws it against the ground the game lets
// players and raiders walk on: the picture of the island layer, as the
// runner loaded it, is ground over every walkable cell and open sea in a
// ring around their union; the same for the island piece a raft leaves.

#include "GameHarness.h"
#include "GameTestRecorders.h"
#include "assets/image/ImageDecode.h"
#include "assets/sprite/Sprite.h"
#include "assets/sprite/SpriteRegistry.h"
#include "assets/texture/TexturePages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using gameharness::GameHarness;

struct IslandCell {
    double left, top, right, bottom; // inclusive pixel edges, as bbox_* give them
};

double Island_Distance(double x, double y, const IslandCell& c) {
    const double dx = std::max({c.left - x, 0.0, x - c.right});
    const double dy = std::max({c.top - y, 0.0, y - c.bottom});
    return std::hypot(dx, dy);
}

// A sprite frame placed in the room, its pixels read from the texture page
// of the data file the runner loaded (R, G, B, A).
struct IslandPicture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
    double left = 0, top = 0; // room position of the frame's top-left pixel
    uint32_t sea = 0;         // 0xRRGGBB

    const uint8_t* At(double x, double y) const {
        static const uint8_t clear[4] = {0, 0, 0, 0};
        const int px = int(std::floor(x - left)), py = int(std::floor(y - top));
        if (px < 0 || py < 0 || px >= width || py >= height) return clear;
        return &rgba[(size_t(py) * size_t(width) + size_t(px)) * 4];
    }
    // Opaque and unlike the sea.
    bool Ground(double x, double y) const {
        const uint8_t* p = At(x, y);
        const int d = std::abs(p[0] - int(sea >> 16 & 0xFF)) + std::abs(p[1] - int(sea >> 8 & 0xFF)) +
                      std::abs(p[2] - int(sea & 0xFF));
        return p[3] >= 250 && d > 90;
    }
    bool Open(double x, double y) const { return At(x, y)[3] == 0; }
};

// The n-th PNG image of the data file: the texture pages, in order.
DecodedImage Island_Page(int page) {
    std::ifstream in(gameharness::DataFilePath(), std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    static const char kSignature[] = "\x89PNG\r\n\x1a\n";
    size_t at = 0;
    for (int n = 0;; ++n) {
        at = file.find(std::string(kSignature, 8), at);
        if (at == std::string::npos) return {};
        const size_t end = file.find("IEND", at);
        if (end == std::string::npos) return {};
        if (n == page)
            return PNG_Decode(reinterpret_cast<const uint8_t*>(file.data() + at), end + 8 - at, false);
        at = end;
    }
}

IslandPicture Island_Frame(CInstance* self, int sprite, int frame, double x, double y, uint32_t sea) {
    IslandPicture picture;
    picture.left = x - GameHarness::CallNumber("sprite_get_xoffset", self, {GameHarness::Real(sprite)});
    picture.top = y - GameHarness::CallNumber("sprite_get_yoffset", self, {GameHarness::Real(sprite)});
    picture.sea = sea;
    const CSprite* s = Sprite_Get(sprite);
    const TexturePageEntry* e = s ? s->Entry(frame) : nullptr;
    EXPECT_NE(e, nullptr) << "sprite " << sprite << " frame " << frame;
    if (!e) return picture;
    int page = -1;
    for (int p = 0; p < TexturePages_Count(); ++p)
        if (TexturePages_Texture(p) == e->texture) page = p;
    const DecodedImage image = Island_Page(page);
    EXPECT_TRUE(image) << "page " << page;
    if (!image) return picture;
    picture.width = e->frameWidth;
    picture.height = e->frameHeight;
    picture.rgba.assign(size_t(picture.width) * size_t(picture.height) * 4, 0);
    for (int row = 0; row < e->sourceHeight; ++row)
        for (int col = 0; col < e->sourceWidth; ++col) {
            const int fx = e->targetX + col, fy = e->targetY + row;
            const int px = e->sourceX + col, py = e->sourceY + row;
            if (fx >= picture.width || fy >= picture.height || px >= image.width || py >= image.height) continue;
            std::memcpy(&picture.rgba[(size_t(fy) * size_t(picture.width) + size_t(fx)) * 4],
                        &image.pixels[(size_t(py) * size_t(image.width) + size_t(px)) * 4], 4);
        }
    return picture;
}

// Every sampled point of the cells is ground; every sampled point at
// `ring` pixels or more outside their union is open sea. Returns the
// faults found (at most a few are reported).
int Island_Check(const IslandPicture& picture, const std::vector<IslandCell>& cells, double ring, const char* what) {
    int faults = 0;
    const auto fault = [&](const char* kind, double x, double y) {
        if (faults++ < 5) ADD_FAILURE() << what << ": " << kind << " at room (" << x << ", " << y << ")";
    };
    for (const IslandCell& c : cells) {
        for (double y = c.top; y <= c.bottom; y += 4)
            for (double x = c.left; x <= c.right; x += 4)
                if (!picture.Ground(x + 0.5, y + 0.5)) fault("walkable but not drawn as ground", x, y);
        for (double x : {c.left, c.right})
            for (double y = c.top; y <= c.bottom; y += 1)
                if (!picture.Ground(x + 0.5, y + 0.5)) fault("walkable edge not drawn as ground", x, y);
        // The ring: points pushed out from each side and round each corner.
        for (double t = 0; t <= 1.0; t += 1.0 / 128) {
            const double x = c.left + (c.right + 1 - c.left) * t, y = c.top + (c.bottom + 1 - c.top) * t;
            const double a = t * 2 * 3.14159265358979;
            const double points[][2] = {{x, c.top - ring},
                                        {x, c.bottom + 1 + ring},
                                        {c.left - ring, y},
                                        {c.right + 1 + ring, y},
                                        {c.left + (std::cos(a) < 0 ? 0 : c.right + 1 - c.left) + std::cos(a) * ring,
                                         c.top + (std::sin(a) < 0 ? 0 : c.bottom + 1 - c.top) + std::sin(a) * ring}};
            for (const auto& p : points) {
                double d = 1e9;
                for (const IslandCell& other : cells)
                    d = std::min(d, Island_Distance(p[0], p[1], other));
                if (d >= ring - 1 && !picture.Open(p[0], p[1])) fault("sea drawn as ground", p[0], p[1]);
            }
        }
    }
    return faults;
}

TEST(GameIslandArt, TheIslandIsGroundExactlyWhereTheGameWalks) {
    GameHarness game;
    GameTest_PlayRoom(game, 40, 7, [&](CInstance* self, int) {
        const auto layer = [&](const char* name) {
            return GameHarness::Real(GameHarness::CallNumber("layer_get_id", self, {GameHarness::Text(name)}));
        };
        const double background = GameHarness::CallNumber("layer_background_get_id", self, {layer("Background")});
        const uint32_t bgr = uint32_t(
            GameHarness::CallNumber("layer_background_get_blend", self, {GameHarness::Real(background)}));
        const uint32_t sea = (bgr & 0xFF) << 16 | (bgr & 0xFF00) | (bgr >> 16 & 0xFF);
        // The island lies over the sea and under everything that stands on it.
        const double depth = GameHarness::CallNumber("layer_get_depth", self, {layer("Island")});
        EXPECT_LT(depth, GameHarness::CallNumber("layer_get_depth", self, {layer("Background")}));
        for (const char* above : {"Rafts", "Instances_1", "Items", "Assets_1"})
            EXPECT_GT(depth, GameHarness::CallNumber("layer_get_depth", self, {layer(above)})) << above;

        // The walkable cells: every obj_walkable, and nothing else yet.
        std::vector<IslandCell> cells;
        const int walkable = int(GameHarness::CallNumber("instance_number", self, {GameHarness::Real(0)}));
        for (int i = 0; i < walkable; ++i) {
            RValue found =
                GameHarness::CallBuiltin("instance_find", self, {GameHarness::Real(0), GameHarness::Real(i)});
            auto* cell = found.Kind() == RValueKind::Object ? static_cast<CInstance*>(found.obj) : nullptr;
            gameharness::Release(found);
            if (!cell) continue;
            cells.push_back({GameHarness::Number(GameHarness::Variable(cell, "bbox_left")),
                             GameHarness::Number(GameHarness::Variable(cell, "bbox_top")),
                             GameHarness::Number(GameHarness::Variable(cell, "bbox_right")),
                             GameHarness::Number(GameHarness::Variable(cell, "bbox_bottom"))});
        }
        EXPECT_EQ(cells.size(), 20u);

        // The island layer's one picture.
        int pictures = 0;
        for (int element = 0; element < 1000; ++element) {
            if (GameHarness::CallNumber("layer_sprite_exists", self, {layer("Island"), GameHarness::Real(element)}) < 0.5)
                continue;
            ++pictures;
            const int sprite = int(GameHarness::CallNumber("layer_sprite_get_sprite", self, {GameHarness::Real(element)}));
            const double x = GameHarness::CallNumber("layer_sprite_get_x", self, {GameHarness::Real(element)});
            const double y = GameHarness::CallNumber("layer_sprite_get_y", self, {GameHarness::Real(element)});
            EXPECT_EQ(Island_Check(Island_Frame(self, sprite, 0, x, y, sea), cells, 64, "the island"), 0);
        }
        EXPECT_EQ(pictures, 1);

        // An island piece a raft leaves: ground over its own cell, open sea
        // around it, for either heading.
        for (int frame : {0, 1}) {
            const double left = GameHarness::CallNumber("sprite_get_bbox_left", self, {GameHarness::Real(13)});
            const double top = GameHarness::CallNumber("sprite_get_bbox_top", self, {GameHarness::Real(13)});
            const double right = GameHarness::CallNumber("sprite_get_bbox_right", self, {GameHarness::Real(13)});
            const double bottom = GameHarness::CallNumber("sprite_get_bbox_bottom", self, {GameHarness::Real(13)});
            const double ox = GameHarness::CallNumber("sprite_get_xoffset", self, {GameHarness::Real(13)});
            const double oy = GameHarness::CallNumber("sprite_get_yoffset", self, {GameHarness::Real(13)});
            // Its collision cell is the 256-pixel grid cell the piece is placed on.
            EXPECT_EQ(right - left + 1, 256);
            EXPECT_EQ(bottom - top + 1, 256);
            EXPECT_EQ(left - ox, 0);
            EXPECT_EQ(top - oy, 0);
            const std::vector<IslandCell> piece = {{0, 0, 255, 255}};
            EXPECT_EQ(Island_Check(Island_Frame(self, 13, frame, 0, 0, sea), piece, 22, "an island piece"), 0)
                << "frame " << frame;
        }
        return false;
    });
}

} // namespace
