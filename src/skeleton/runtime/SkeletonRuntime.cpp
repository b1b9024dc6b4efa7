/*
 * Implements the runtime interface as a thin layer over the readers and the model classes, with
 * one shared instance behind SkeletonRuntime_Get. Text goes through the readers, which put their
 * failure reason into the shared error string, and the results are then passed back in to create
 * skeletons and animation states. A skeleton keeps a pointer to its data, so the data must outlive
 * it.
 */
#include "skeleton/runtime/SkeletonRuntime.h"

#include "core/base/Console.h"

namespace skeleton {

namespace {

class OurSkeletonRuntime final : public ISkeletonRuntime {
public:
    std::unique_ptr<Atlas> CreateAtlas(const char* text, size_t length, const std::string& folder,
                                       const AtlasPageLoader& loadPage) override {
        m_error.clear();
        return Atlas_Read(text, length, folder, loadPage, &m_error);
    }

    std::unique_ptr<SkeletonData> ReadSkeletonData(const Atlas* atlas, const char* json, size_t length) override {
        m_error.clear();
        std::unique_ptr<SkeletonData> data = SkeletonJson_Read(json, length, atlas, &m_error);
        // Constraints that are skipped do not fail the read; they are only reported, and only when
        // a console exists.
        if (data && data->ignoredConstraints > 0 && g_DebugConsole)
            g_DebugConsole->Output("Skeleton: %d IK, transform and path constraints are not applied\n",
                                   data->ignoredConstraints);
        return data;
    }

    // Refers to the live string, which the next atlas or skeleton read clears; copy it to keep it.
    const std::string& LastError() const override { return m_error; }

    std::unique_ptr<Skeleton> CreateSkeleton(const SkeletonData& data) override {
        auto skeleton = std::make_unique<Skeleton>(&data);
        if (data.defaultSkin) {
            // The constructor has already posed the slots, so they are posed again once the skin
            // is set, letting their setup names resolve through it.
            skeleton->SetSkin(data.defaultSkin);
            skeleton->SetSlotsToSetupPose();
        }
        return skeleton;
    }

    std::unique_ptr<AnimationStateData> CreateStateData(const SkeletonData& data) override {
        return std::make_unique<AnimationStateData>(&data);
    }

    std::unique_ptr<AnimationState> CreateState(const AnimationStateData& data) override {
        return std::make_unique<AnimationState>(&data);
    }

    std::unique_ptr<SkeletonBounds> CreateBounds() override { return std::make_unique<SkeletonBounds>(); }

    std::unique_ptr<SkeletonClipping> CreateClipping() override { return std::make_unique<SkeletonClipping>(); }

    std::unique_ptr<RegionAttachment> CreateRegionAttachment(const Atlas& atlas, const AtlasRegion& region,
                                                             const std::string& name) override {
        auto a = std::make_unique<RegionAttachment>(name);
        a->path = region.name;
        a->width = static_cast<float>(region.width);
        a->height = static_cast<float>(region.height);
        // Size and region must be in place before UpdateOffset, which bakes both into the corners.
        // The attachment keeps both addresses, so atlas and region must outlive it.
        a->SetRegion(&atlas, &region);
        a->UpdateOffset();
        return a;
    }

private:
    std::string m_error;
};

} // namespace

ISkeletonRuntime& SkeletonRuntime_Get() {
    static OurSkeletonRuntime runtime;
    return runtime;
}

} // namespace skeleton
