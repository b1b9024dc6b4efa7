#pragma once
// Places images on square texture pages (stb_rect_pack, skyline): as many
// pages as needed, each image whole on one page with a gap around it.

#include <string>
#include <vector>

namespace gamebuild {

struct PackSize {
    int width = 0;
    int height = 0;
};
struct PackPlace {
    int page = 0;
    int x = 0;
    int y = 0;
};

// One place per size, in the same order. Throws std::runtime_error naming
// the image (by its position) that cannot fit a page, or a size below 1.
std::vector<PackPlace> PackPages(const std::vector<PackSize>& sizes, int pageSize, int gap, int* pageCount);

} // namespace gamebuild
