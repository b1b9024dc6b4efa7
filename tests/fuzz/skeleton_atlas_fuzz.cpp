// Atlas texts of unknown origin: refused with a message, or pages and
// regions whose texture coordinates are finite.
#include "skeleton/runtime/SkeletonRuntime.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // In the function, so that it reaches no other target compiled in the same unit.
    using namespace skeleton;
    ISkeletonRuntime& rt = SkeletonRuntime_Get();
    auto atlas = rt.CreateAtlas(reinterpret_cast<const char*>(data), size, "", [](AtlasPage& page, const std::string&) {
        if (page.width == 0) page.width = page.height = 256;
    });
    if (!atlas) {
        if (rt.LastError().empty()) std::abort();
        return 0;
    }
    for (const AtlasRegion& r : atlas->regions) {
        if (r.page < 0 || static_cast<size_t>(r.page) >= atlas->pages.size()) std::abort();
        if (!std::isfinite(r.u) || !std::isfinite(r.v) || !std::isfinite(r.u2) || !std::isfinite(r.v2)) std::abort();
        auto att = rt.CreateRegionAttachment(*atlas, r, r.name);
        if (!std::isfinite(att->offset[4])) std::abort();
    }
    return 0;
}
