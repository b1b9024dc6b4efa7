#pragma once
// A skeleton sprite's files for game tests: a root bone with an 8 x 8 body
// and a 12 x 12 bounding box about the root, on one white 8 x 8 page
// (box.json, box.atlas and box.png).

#include "assets/image/TestImages.h"

#include <filesystem>
#include <fstream>

namespace skeletonfiles {

inline void WriteBox(const std::filesystem::path& dir) {
    std::ofstream(dir / "box.json") << R"({
      "bones": [{"name": "root"}],
      "slots": [{"name": "body", "bone": "root", "attachment": "body"},
                {"name": "hit", "bone": "root", "attachment": "hit"}],
      "skins": [{"name": "default", "attachments": {
                   "body": {"body": {"width": 8, "height": 8}},
                   "hit": {"hit": {"type": "boundingbox", "vertexCount": 4,
                                   "vertices": [-6, -6, 6, -6, 6, 6, -6, 6]}}}}],
      "animations": {"idle": {}}})";
    std::ofstream(dir / "box.atlas") << "box.png\nsize: 8, 8\nbody\n  xy: 0, 0\n  size: 8, 8\n";
    const testimages::Bytes page = testimages::MakeRgbaPng(8, 8, testimages::Bytes(8 * 8 * 4, 255));
    std::ofstream(dir / "box.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(page.data()), long(page.size()));
}

} // namespace skeletonfiles
