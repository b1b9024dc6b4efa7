// 200 animated skeleton instances drawn each frame into the GPU batch on the
// null device (pose update, slot colours, vertices into the batch and its
// submission), against the skeleton runtime alone posing the same instances
// and writing the same world vertices, uvs and colours to a plain array.
// Goal: the sprite glue costs at most 1.2 times the runtime's own work.

#include "RatioReporter.h"

#include "assets/services/RenderServices.h"
#include "platform/gpu/NullDevice.h"
#include "render/gpu/Display.h"
#include "render/gpu/GpuCore.h"
#include "render/gpu/VertexBuilder.h"
#include "render/texture/GpuRenderServices.h"
#include "render/texture/TextureTable.h"
#include "skeleton/SkeletonSprites.h"
#include "skeleton/SkeletonTextScramble.h"

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kSkeletonBench_Instances = 200;
constexpr int kSkeletonBench_Limbs = 8;

// A root and a chain of limbs, each with a region slot, rotating over 1 s.
std::string SkeletonBench_Json() {
    std::string bones = R"({"name": "root"})", slots, attachments, timelines;
    for (int i = 0; i < kSkeletonBench_Limbs; ++i) {
        const std::string n = "l" + std::to_string(i);
        const std::string parent = i == 0 ? "root" : "l" + std::to_string(i - 1);
        bones += R"(, {"name": ")" + n + R"(", "parent": ")" + parent + R"(", "x": 6, "rotation": 10})";
        slots += std::string(i ? ", " : "") + R"({"name": ")" + n + R"(", "bone": ")" + n +
                 R"(", "attachment": "r"})";
        attachments += std::string(i ? ", " : "") + R"(")" + n + R"(": {"r": {"width": 8, "height": 8}})";
        timelines +=
            std::string(i ? ", " : "") + R"(")" + n +
            R"(": {"rotate": [{"time": 0, "value": 0}, {"time": 0.5, "value": 25}, {"time": 1, "value": 0}]})";
    }
    return R"({"bones": [)" + bones + R"(], "slots": [)" + slots +
           R"(], "skins": [{"name": "default", "attachments": {)" + attachments +
           R"(}}], "animations": {"sway": {"bones": {)" + timelines + "}}}}";
}

struct SkeletonBenchWorld {
    SkeletonBenchWorld() {
        GR_SetMessageSink([](const char*) {});
        GR_SetDeviceFactory([]() -> std::unique_ptr<gpu::Device> {
            auto device =
                std::make_unique<gpu::NullDevice>(std::make_shared<gpu::NullDeviceStats>(), 640, 480);
            // Made as the runner makes its own null device (RUNNER_GPU=null):
            // the call log and the kept bytes are test machinery, and the log
            // would grow by every draw of the run, timed as glue.
            device->SetRecording(false);
            device->SetKeepPixels(false);
            return device;
        });
        GR_D3D_Init(640, 480, 0);
        render::Texture_ClearTable();
        GpuRenderServices_Install();
        std::vector<uint32_t> pixels(16 * 16, 0xFF8040C0u);
        const int page = Texture_CreateFromData(16, 16, pixels.data(), pixels.size() * 4);
        std::string json = SkeletonBench_Json();
        std::string atlas = "p.png\nsize: 16, 16\nr\n  xy: 0, 0\n  size: 8, 8\n";
        skeleton_text::Scramble(reinterpret_cast<uint8_t*>(json.data()), json.size());
        skeleton_text::Scramble(reinterpret_cast<uint8_t*>(atlas.data()), atlas.size());
        sprite.LoadFromData(json, atlas, nullptr, 0);
        // The page's image is the texture made above, not a file.
        const_cast<skeleton::Atlas*>(sprite.GetAtlas())->pages[0].texture = page;
        for (int i = 0; i < kSkeletonBench_Instances; ++i)
            states.push_back(std::make_unique<skeleton_glue::SkeletonInstance>(&sprite));
    }
    skeleton_glue::SkeletonSprite sprite;
    std::vector<std::unique_ptr<skeleton_glue::SkeletonInstance>> states;
    int frame = 0;
};

SkeletonBenchWorld& SkeletonBench_World() {
    static SkeletonBenchWorld world;
    return world;
}

void BM_GlueDraw(benchmark::State& st) {
    SkeletonBenchWorld& w = SkeletonBench_World();
    for (auto _ : st) {
        ++w.frame;
        for (int i = 0; i < kSkeletonBench_Instances; ++i) {
            skeleton_glue::SkeletonInstance& s = *w.states[size_t(i)];
            SkeletonPose pose;
            pose.frame = float(w.frame + i);
            pose.x = float(i % 20) * 30;
            pose.y = float(i / 20) * 40;
            s.UpdatePose(pose, nullptr, -1);
            w.sprite.DrawSkeleton(*s.GetSkeleton(), 0xFFFFFF, 1.0f);
        }
        VertexBuilder_Submit();
        VertexBuilder_EndFrame();
    }
    st.SetItemsProcessed(st.iterations() * kSkeletonBench_Instances);
}

// The runtime's share: the same time step, apply, world transform and the
// world vertices of every region with its uvs and colour.
void BM_RuntimeOnly(benchmark::State& st) {
    SkeletonBenchWorld& w = SkeletonBench_World();
    std::vector<TriangleVertex> out(size_t(kSkeletonBench_Instances) * kSkeletonBench_Limbs * 6);
    static const int kQuad[6] = {0, 1, 2, 2, 3, 0};
    for (auto _ : st) {
        ++w.frame;
        size_t at = 0;
        for (int i = 0; i < kSkeletonBench_Instances; ++i) {
            skeleton_glue::SkeletonInstance& s = *w.states[size_t(i)];
            skeleton::Skeleton& sk = *s.GetSkeleton();
            s.State()->Update(1.0f / 30.0f);
            s.State()->Apply(sk);
            sk.x = float(i % 20) * 30;
            sk.y = float(i / 20) * 40;
            sk.UpdateWorldTransform();
            s.Bounds()->Update(sk, true);
            for (skeleton::Slot* slot : sk.drawOrder) {
                const auto* region = static_cast<const skeleton::RegionAttachment*>(slot->attachment);
                float v[8];
                region->ComputeWorldVertices(*slot->bone, v, 0, 2);
                const uint32_t colour = 0xFF000000u | uint32_t(slot->color.r * 255.0f);
                for (int k : kQuad)
                    out[at++] = TriangleVertex{region->uvs[2 * k], region->uvs[2 * k + 1], colour,
                                               v[2 * k],           v[2 * k + 1],           0.0f};
            }
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(st.iterations() * kSkeletonBench_Instances);
}

BENCHMARK(BM_GlueDraw)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RuntimeOnly)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    // Goal: glue time at most 1.2 x the runtime's (runtime / glue >= 1 / 1.2).
    return bench::RunWithRatios(
        argc, argv, {{"skeleton draw glue vs runtime", "BM_GlueDraw", "BM_RuntimeOnly", 1.0 / 1.2}});
}
