#pragma once
// The skeleton runtime as the skeleton sprites use it: creating atlases and
// skeleton data from text, skeletons with their poses, animation state data
// and states, bounds and clippers, and the attachments made at run time.
// Main thread only.

#include "skeleton/runtime/AnimationState.h"
#include "skeleton/runtime/SkeletonGeometry.h"
#include "skeleton/runtime/SkeletonModel.h"
#include "skeleton/runtime/SkeletonReaders.h"

#include <memory>
#include <string>

namespace skeleton {

class ISkeletonRuntime {
public:
    virtual ~ISkeletonRuntime() = default;

    // Null on failure, with the reason in LastError().
    virtual std::unique_ptr<Atlas> CreateAtlas(const char* text, size_t length, const std::string& folder,
                                               const AtlasPageLoader& loadPage) = 0;
    virtual std::unique_ptr<SkeletonData> ReadSkeletonData(const Atlas* atlas, const char* json, size_t length) = 0;
    virtual const std::string& LastError() const = 0;

    // A skeleton in its setup pose with the default skin, if any.
    virtual std::unique_ptr<Skeleton> CreateSkeleton(const SkeletonData& data) = 0;
    virtual std::unique_ptr<AnimationStateData> CreateStateData(const SkeletonData& data) = 0;
    virtual std::unique_ptr<AnimationState> CreateState(const AnimationStateData& data) = 0;
    virtual std::unique_ptr<SkeletonBounds> CreateBounds() = 0;
    virtual std::unique_ptr<SkeletonClipping> CreateClipping() = 0;

    // A region attachment over one region of atlas (kept by the caller).
    virtual std::unique_ptr<RegionAttachment> CreateRegionAttachment(const Atlas& atlas, const AtlasRegion& region,
                                                                     const std::string& name) = 0;
};

// Ours. The returned runtime lives for the process.
ISkeletonRuntime& SkeletonRuntime_Get();

} // namespace skeleton
