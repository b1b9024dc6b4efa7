/*
 * Gives each image a page and a position by filling one page at a time. Sizes are checked first,
 * then stb_rect_pack is offered the images still without a place, and those it leaves out go on to
 * the next empty page. Each rectangle carries its image's index as its id, so the places come back
 * in input order.
 */
#include "PagePacker.h"

#define STB_RECT_PACK_IMPLEMENTATION
#include <stb_rect_pack.h>

#include <algorithm>
#include <stdexcept>

namespace gamebuild {

std::vector<PackPlace> PackPages(const std::vector<PackSize>& sizes, int pageSize, int gap, int* pageCount) {
    if (pageSize < 1 || gap < 0) throw std::runtime_error("texture page size must be positive");
    std::vector<PackPlace> places(sizes.size());
    std::vector<size_t> left;
    for (size_t i = 0; i < sizes.size(); ++i) {
        const PackSize& s = sizes[i];
        if (s.width < 1 || s.height < 1)
            throw std::runtime_error("image " + std::to_string(i) + " has no pixels");
        // The gap counts on both sides: with 2048-pixel pages and a gap of 2, the widest image is
        // 2044.
        if (s.width + 2 * gap > pageSize || s.height + 2 * gap > pageSize)
            throw std::runtime_error("image " + std::to_string(i) + " (" + std::to_string(s.width) + "x" +
                                     std::to_string(s.height) + ") does not fit a " +
                                     std::to_string(pageSize) + "x" + std::to_string(pageSize) +
                                     " texture page");
        left.push_back(i);
    }
    int page = 0;
    // With as many nodes as the page is wide, stb_rect_pack cannot run out of them.
    std::vector<stbrp_node> nodes(static_cast<size_t>(pageSize));
    while (!left.empty()) {
        stbrp_context context;
        stbrp_init_target(&context, pageSize, pageSize, nodes.data(), int(nodes.size()));
        std::vector<stbrp_rect> rects(left.size());
        for (size_t k = 0; k < left.size(); ++k) {
            rects[k].id = int(left[k]);
            rects[k].w = sizes[left[k]].width + 2 * gap;
            rects[k].h = sizes[left[k]].height + 2 * gap;
        }
        stbrp_pack_rects(&context, rects.data(), int(rects.size()));
        std::vector<size_t> next;
        for (const stbrp_rect& r : rects) {
            // The packed rectangle includes the gap, so the image itself starts gap pixels inside
            // it.
            if (r.was_packed)
                places[size_t(r.id)] = PackPlace{page, r.x + gap, r.y + gap};
            else
                next.push_back(size_t(r.id));
        }
        // Every image fits an empty page alone, so each page takes at least one.
        if (next.size() == left.size()) throw std::runtime_error("texture packing made no progress");
        std::sort(next.begin(), next.end());
        left = std::move(next);
        ++page;
    }
    if (pageCount) *pageCount = page;
    return places;
}

} // namespace gamebuild
