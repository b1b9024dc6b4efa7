#pragma once
// Small skeleton sprites the glue tests write: two bones, a body, an
// additive arm and a square bounding box; skins "default" and "blue"; the
// 1 s animation "sway" and the 1.5 s "wave" with an event "step" at 0.5 s.
// Loaded through the data-file form (scrambled texts, one PNG page).

#include "assets/image/PngWrite.h"
#include "skeleton/SkeletonSprites.h"
#include "skeleton/SkeletonTextScramble.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace skelglue {

using skeleton_glue::SkeletonInstance;
using skeleton_glue::SkeletonSprite;

inline std::string BodyAttachments(const std::string& extra = "") {
    return R"("body": {"body": {"width": 8, "height": 8}},
              "arm": {"arm": {"x": 4, "width": 8, "height": 8}},
              "hit": {"hit": {"type": "boundingbox", "vertexCount": 4, "vertices": [-10,-10, 10,-10, 10,10, -10,10]}})" +
           extra;
}

// extraSlots go first in draw order; extraAttachments join the default skin.
inline std::string SkeletonJson(const std::string& extraSlots = "",
                                const std::string& extraAttachments = "") {
    return R"({"bones": [{"name": "root"}, {"name": "arm", "parent": "root", "x": 10, "length": 8}],
      "slots": [)" +
           extraSlots + R"({"name": "body", "bone": "root", "attachment": "body"},
                {"name": "arm", "bone": "arm", "attachment": "arm", "blend": "additive"},
                {"name": "hit", "bone": "root", "attachment": "hit"}],
      "skins": [{"name": "default", "attachments": {)" +
           BodyAttachments(extraAttachments) + R"(}},
                {"name": "blue", "attachments": {"body": {"body": {"width": 4, "height": 4}}}}],
      "events": {"step": {"int": 3, "float": 0.5, "string": "left"}},
      "animations": {
        "sway": {"bones": {"arm": {"rotate": [{"time": 0, "value": 0}, {"time": 0.5, "value": 30}, {"time": 1, "value": 0}]}}},
        "wave": {"bones": {"arm": {"rotate": [{"time": 0, "value": 0}, {"time": 1.5, "value": 90}]}},
                 "events": [{"time": 0.5, "name": "step", "int": 7}]}
      }})";
}

inline const char* kSkeletonAtlas =
    "p.png\nsize: 16, 16\nbody\n  xy: 0, 0\n  size: 8, 8\narm\n  xy: 8, 0\n  size: 8, 8\n";

// A 16 x 16 page: the body region red, the arm region green, the rest blue.
inline std::vector<uint8_t> SkeletonPagePng() {
    std::vector<uint8_t> pixels(16 * 16 * 4);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            uint8_t* p = &pixels[size_t(y * 16 + x) * 4];
            const bool top = y < 8;
            p[0] = top && x < 8 ? 255 : 0;
            p[1] = top && x >= 8 ? 255 : 0;
            p[2] = top ? 0 : 255;
            p[3] = 255;
        }
    std::vector<uint8_t> png;
    EXPECT_TRUE(PNG_Encode(pixels.data(), 16, 16, &png));
    return png;
}

inline std::string Scrambled(std::string text) {
    skeleton_text::Scramble(reinterpret_cast<uint8_t*>(text.data()), text.size());
    return text;
}

// The sprite as the data-file loader makes it (page images as given).
inline std::unique_ptr<SkeletonSprite> LoadSkeleton(const std::string& json = SkeletonJson(),
                                                    const std::vector<uint8_t>& page = {}) {
    auto sprite = std::make_unique<SkeletonSprite>();
    SkeletonTextureBlock block;
    block.data = page.data();
    block.length = uint32_t(page.size());
    block.width = block.height = 16;
    EXPECT_TRUE(sprite->LoadFromData(Scrambled(json), Scrambled(kSkeletonAtlas), &block, 1))
        << Skeleton_LastError();
    return sprite;
}

inline SkeletonPose PoseAt(float frame, float x = 0, float y = 0) {
    SkeletonPose p;
    p.frame = frame;
    p.x = x;
    p.y = y;
    return p;
}

} // namespace skelglue
