// Skeleton JSON texts of unknown origin: the reader refuses or returns data
// that every pose, timeline, bounds and clipping step can use safely.
#include "skeleton/runtime/SkeletonRuntime.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Reads the input as skeleton data against a small built-in atlas and returns early when the
// reader refuses it. Otherwise the animations play in turn on one track of one skeleton. The pose
// left by the last one then feeds the bounds test and a walk of the draw order, where clipping
// attachments open a clip that later meshes are cut by.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // In the function, so that it reaches no other target compiled in the same unit.
    using namespace skeleton;
    static const char kAtlas[] = "p.png\nsize: 64, 64\nr\n  xy: 0, 0\n  size: 16, 16\n";
    ISkeletonRuntime& rt = SkeletonRuntime_Get();
    auto atlas = rt.CreateAtlas(kAtlas, sizeof kAtlas - 1, "", nullptr);
    auto skeletonData = rt.ReadSkeletonData(atlas.get(), reinterpret_cast<const char*>(data), size);
    if (!skeletonData) return 0;
    auto skel = rt.CreateSkeleton(*skeletonData);
    auto stateData = rt.CreateStateData(*skeletonData);
    auto state = rt.CreateState(*stateData);
    auto bounds = rt.CreateBounds();
    auto clipper = rt.CreateClipping();
    const Animation* previous = nullptr;
    for (const Animation& a : skeletonData->animations) {
        // The mix is set before the switch. Elapsed time then runs 0.07, 0.14, 0.21, passing the
        // 0.1 mix on the second step.
        if (previous) stateData->SetMix(previous, &a, 0.1f);
        state->SetAnimation(0, &a, true);
        previous = &a;
        for (int step = 0; step < 3; ++step) {
            state->Update(0.07f);
            state->Apply(*skel);
        }
    }
    // Bounds and vertices below are computed from the bones, so this must follow the last Apply.
    skel->UpdateWorldTransform();
    bounds->Update(*skel, true);
    bounds->ContainsPoint(1, 1);
    std::vector<float> world;
    for (Slot* slot : skel->drawOrder) {
        Attachment* att = slot->attachment;
        if (!att) continue;
        if (att->type == AttachmentType::Region) {
            // Four corners of x and y, written with stride 2.
            world.resize(8);
            static_cast<RegionAttachment*>(att)->ComputeWorldVertices(*slot->bone, world.data(), 0, 2);
        } else if (att->type == AttachmentType::Mesh) {
            auto* mesh = static_cast<MeshAttachment*>(att);
            world.resize(static_cast<size_t>(mesh->worldVerticesLength));
            mesh->ComputeWorldVertices(*slot, 0, mesh->worldVerticesLength, world.data(), 0, 2);
            // The length counts floats, so 8 means 4 vertices.
            if (clipper->IsClipping())
                clipper->ClipTriangles(world.data(), mesh->worldVerticesLength / 2, mesh->triangles.data(),
                                       static_cast<int>(mesh->triangles.size()), mesh->uvs.data());
        } else if (att->type == AttachmentType::Clipping) {
            clipper->ClipStart(*slot, *static_cast<ClippingAttachment*>(att));
            // Skips the ClipEnd below for the slot that has just opened the clip.
            continue;
        }
        clipper->ClipEnd(*slot);
    }
    clipper->ClipEnd();
    return 0;
}
