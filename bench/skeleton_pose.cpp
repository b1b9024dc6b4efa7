// Posing 500 instances of a 60-bone, 40-slot skeleton mixing two animations
// and computing their region vertices each frame, against a plain loop that
// composes the same bone matrices and corners without timelines. Goal: at
// most twice the plain loop's time (speed-up 0.5).

#include "RatioReporter.h"
#include "skeleton/runtime/SkeletonRuntime.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// Measures how long the skeleton runtime needs to pose many instances and write their region
// corners, with a hand-written matrix loop as the yardstick. The skeleton is generated as JSON
// text and read back through the runtime, and each instance gets its own skeleton and animation
// state. The plain loop keeps its own table of local values with the same parent rule and
// slot-to-bone mapping. In both, bones are finished before corners are computed, and every
// instance overwrites one shared vertex buffer.
constexpr int kPoseInstances = 500;
constexpr int kBones = 60;
constexpr int kSlots = 40;

// The region name "part" is the one that all slots and skin entries in SkeletonText refer to, and
// its 32 x 16 size equals theirs.
std::string AtlasText() {
    return "page.png\nsize: 256, 256\npart\n  xy: 0, 0\n  size: 32, 16\n";
}

// Bones form a binary tree, with bone i under bone (i - 1) / 2, so a parent is written before its
// children: bone 59 hangs from 29. Slots go on the last 40 bones, slot 0 on bone 20 and slot 39 on
// bone 59.
std::string SkeletonText() {
    std::string j = R"({"skeleton": {"spine": "4.0.64"}, "bones": [{"name": "b0"})";
    for (int i = 1; i < kBones; ++i)
        j += ",{\"name\": \"b" + std::to_string(i) + "\", \"parent\": \"b" + std::to_string((i - 1) / 2) +
             "\", \"x\": 12, \"y\": " + std::to_string(i % 5) + ", \"rotation\": " + std::to_string(i * 7 % 90) + "}";
    j += R"(], "slots": [)";
    for (int i = 0; i < kSlots; ++i)
        j += std::string(i ? "," : "") + "{\"name\": \"s" + std::to_string(i) + "\", \"bone\": \"b" +
             std::to_string(i + kBones - kSlots) + "\", \"attachment\": \"part\"}";
    j += R"(], "skins": [{"name": "default", "attachments": {)";
    for (int i = 0; i < kSlots; ++i)
        j += std::string(i ? "," : "") + "\"s" + std::to_string(i) + "\": {\"part\": {\"width\": 32, \"height\": 16}}";
    j += "}}], \"animations\": {";
    for (int a = 0; a < 2; ++a) {
        j += std::string(a ? "," : "") + "\"anim" + std::to_string(a) + "\": {\"bones\": {";
        for (int i = 0; i < kBones; ++i) {
            j += std::string(i ? "," : "") + "\"b" + std::to_string(i) + "\": {\"rotate\": [";
            // Four rotate keys at 0, 0.5, 1 and 1.5 s take values from -20 to 19. For animation 1,
            // bone 10, key 3 the sum is 39 + 10 + 5 = 54, which wraps to 14 and gives -6.
            for (int k = 0; k < 4; ++k)
                j += std::string(k ? "," : "") + "{\"time\": " + std::to_string(k * 0.5) +
                     ", \"value\": " + std::to_string((k * 13 + i + a * 5) % 40 - 20) + "}";
            j += "], \"translate\": [{\"time\": 0}, {\"time\": 1.5, \"x\": " + std::to_string(a + 1) + ", \"y\": 2}]}";
        }
        j += "}}";
    }
    j += "}}";
    return j;
}

// Members are destroyed in reverse order, so the state goes before the state data it was created
// from. Keep that order when adding fields.
struct Instance {
    std::unique_ptr<skeleton::Skeleton> skeleton;
    std::unique_ptr<skeleton::AnimationStateData> stateData;
    std::unique_ptr<skeleton::AnimationState> state;
};

void BM_SkeletonPose(benchmark::State& st) {
    skeleton::ISkeletonRuntime& rt = skeleton::SkeletonRuntime_Get();
    const std::string atlasText = AtlasText(), json = SkeletonText();
    auto atlas = rt.CreateAtlas(atlasText.data(), atlasText.size(), "", nullptr);
    auto data = rt.ReadSkeletonData(atlas.get(), json.data(), json.size());
    if (!data) {
        st.SkipWithError(rt.LastError().c_str());
        return;
    }
    std::vector<Instance> instances(kPoseInstances);
    for (size_t i = 0; i < instances.size(); ++i) {
        Instance& in = instances[i];
        in.skeleton = rt.CreateSkeleton(*data);
        in.skeleton->yDown = true;
        in.stateData = rt.CreateStateData(*data);
        in.stateData->SetMixByName("anim0", "anim1", 1e6f); // stays mixing
        in.state = rt.CreateState(*in.stateData);
        in.state->SetAnimation(0, data->FindAnimation("anim0"), true);
        // Start times are spread from 0 to 0.49 s, ten instances on each of 50 offsets, so the
        // instances do not all sit at the same time of the first animation.
        in.state->Update(0.01f * static_cast<float>(i % 50));
        in.state->SetAnimation(0, data->FindAnimation("anim1"), true);
    }
    std::vector<float> vertices(static_cast<size_t>(kSlots) * 8);
    for (auto _ : st) {
        for (Instance& in : instances) {
            // The order matters: time advances, the timelines write local bone values, then world
            // transforms are built from them, and only then can corners be computed.
            in.state->Update(1.0f / 60);
            in.state->Apply(*in.skeleton);
            in.skeleton->UpdateWorldTransform();
            float* out = vertices.data();
            for (skeleton::Slot* slot : in.skeleton->drawOrder) {
                // The cast is unchecked and relies on SkeletonText giving every slot a region.
                // Each region writes 8 floats, so 40 slots fill the 320 floats exactly.
                static_cast<const skeleton::RegionAttachment*>(slot->attachment)
                    ->ComputeWorldVertices(*slot->bone, out, 0, 2);
                out += 8;
            }
            benchmark::DoNotOptimize(vertices.data());
        }
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * kPoseInstances);
}

// The same composition, straight: local values to a matrix, times the parent's.
void BM_PlainCompose(benchmark::State& st) {
    struct Local {
        float x, y, rotation, sx, sy;
        int parent;
    };
    struct World {
        float a, b, c, d, x, y;
    };
    // For bones 1 to 59 these are the setup values that SkeletonText writes; parent -1 marks the
    // root.
    std::vector<Local> locals(kBones);
    for (int i = 0; i < kBones; ++i)
        locals[static_cast<size_t>(i)] = {12, static_cast<float>(i % 5), static_cast<float>(i * 7 % 90), 1, 1,
                                          i ? (i - 1) / 2 : -1};
    const float corners[8] = {-16, -8, -16, 8, 16, 8, 16, -8};
    std::vector<std::vector<World>> worlds(kPoseInstances, std::vector<World>(kBones));
    std::vector<float> vertices(static_cast<size_t>(kSlots) * 8);
    constexpr float kDeg = 3.14159265358979323846f / 180;
    float t = 0;
    for (auto _ : st) {
        t += 1.0f / 60;
        for (std::vector<World>& w : worlds) {
            for (int i = 0; i < kBones; ++i) {
                const Local& l = locals[static_cast<size_t>(i)];
                // The growing t turns every bone a little further on each pass, so sines and
                // cosines are computed afresh for each bone instead of being reused from a table.
                const float r = (l.rotation + t) * kDeg, r90 = (l.rotation + t + 90) * kDeg;
                const float la = std::cos(r) * l.sx, lb = std::cos(r90) * l.sy;
                const float lc = std::sin(r) * l.sx, ld = std::sin(r90) * l.sy;
                World& o = w[static_cast<size_t>(i)];
                if (l.parent < 0) {
                    // Negating the second row and y flips the root to y down, matching yDown in
                    // the other benchmark. Children inherit the flip through the parent's c and d,
                    // so it is applied only here.
                    o = {la, lb, -lc, -ld, l.x, -l.y};
                    continue;
                }
                // The parent's matrix is already from this pass, because a parent's index is lower
                // than its child's.
                const World& p = w[static_cast<size_t>(l.parent)];
                o = {p.a * la + p.b * lc, p.a * lb + p.b * ld, p.c * la + p.d * lc, p.c * lb + p.d * ld,
                     p.a * l.x + p.b * l.y + p.x, p.c * l.x + p.d * l.y + p.y};
            }
            float* out = vertices.data();
            for (int s = 0; s < kSlots; ++s, out += 8) {
                const World& b = w[static_cast<size_t>(s + kBones - kSlots)];
                for (int k = 0; k < 4; ++k) {
                    // Corners are half the 32 x 16 region around its centre. With a = 1, b = 0 and
                    // x = 12, the corner (-16, -8) lands at x = -4.
                    out[k * 2] = corners[k * 2] * b.a + corners[k * 2 + 1] * b.b + b.x;
                    out[k * 2 + 1] = corners[k * 2] * b.c + corners[k * 2 + 1] * b.d + b.y;
                }
            }
            benchmark::DoNotOptimize(vertices.data());
        }
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * kPoseInstances);
}

BENCHMARK(BM_SkeletonPose)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainCompose)->Unit(benchmark::kMillisecond);

} // namespace

// The 0.5 is plain time over runtime time: 10 ms against 18 ms gives 0.56 and meets it, 10 against
// 25 gives 0.4 and does not.
int main(int argc, char** argv) {
    return bench::RunWithRatios(argc, argv,
                                {{"500 mixed skeletons vs plain composition", "BM_SkeletonPose", "BM_PlainCompose", 0.5}});
}
