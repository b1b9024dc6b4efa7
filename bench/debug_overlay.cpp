// The debug overlay's cost: one 1280 x 720 frame on Mesa's llvmpipe (a clear,
// 1000 quads, the step's markers, present) with the overlay's frame-rate
// line and timing bars on, against the same frame with the overlay off. The goal is an overlay that costs less than 0.2 ms a frame.

#include "RatioReporter.h"

#include "assets/services/RenderServices.h"
#include "data/misc/MiscServices.h"
#include "platform/gpu/GlDevice.h"
#include "render/display/DebugOverlay.h"
#include "render/display/DebugTiming.h"
#include "render/display/DisplayModes.h"
#include "render/gpu/Display.h"
#include "render/gpu/GpuCore.h"
#include "render/gpu/Textures.h"
#include "render/gpu/VertexBuilder.h"
#include "render/texture/GpuRenderServices.h"
#include "render/texture/TextureTable.h"
#include "shell/WindowGeometry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kOverlayBenchWidth = 1280, kOverlayBenchHeight = 720;

struct OverlayBenchVertex {
    float x, y, z;
    uint32_t colour;
};

bool OverlayBench_Start() {
    setenv("GALLIUM_DRIVER", "llvmpipe", 0);
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    GR_SetMessageSink([](const char*) {});
    GR_SetDeviceFactory([] { return gpu::GlDevice_Create(nullptr, kOverlayBenchWidth, kOverlayBenchHeight); });
    if (!GR_D3D_Init(kOverlayBenchWidth, kOverlayBenchHeight, 0) || !GR_Device() ||
        std::strcmp(GR_Device()->Name(), "opengl") != 0)
        return false;
    render::Texture_ClearTable();
    GpuRenderServices_Install();
    GR_Vsync().sleepTiming = true; // never wait for a vertical blank
    Display_State() = DisplayModeState{};
    Display_SyncFromDevice();
    Window_SetCurrentSize(kOverlayBenchWidth, kOverlayBenchHeight);
    return true;
}

void OverlayBench_Stop() {
    render::Texture_FreeAll();
    RenderServices_Install(nullptr);
    Graphics_Shutdown();
    GR_SetDeviceFactory(nullptr);
}

void OverlayBench_Frame(int flags) {
    Start_Frame();
    DebugTiming_Reset();
    GR_Clear(0xFF203040u, 1.0f, 0, 3);
    DebugTiming_Begin(0xFF0000FFu, "Update");
    DebugTiming_Begin(0xFF00FF00u, "Draw");
    for (int i = 0; i < 1000; ++i) {
        auto* v = static_cast<OverlayBenchVertex*>(VertexBuilder_AllocVerts(PR_TRIANGLELIST, nullptr, 16, 6));
        if (!v) break;
        const float x = float(i % 40) * 32.0f, y = float(i / 40) * 28.0f;
        v[0] = {x, y, 0, 0xFF8080FFu};
        v[1] = {x + 24, y, 0, 0xFF8080FFu};
        v[2] = {x + 24, y + 24, 0, 0xFF8080FFu};
        v[3] = v[2];
        v[4] = {x, y + 24, 0, 0xFF8080FFu};
        v[5] = v[0];
    }
    DebugTiming_End();
    DebugTiming_End();
    Shell_DebugOverlayFlags() = flags;
    DebugOverlay_Draw();
    End_Frame(true);
}

void OverlayBench_Run(benchmark::State& state, int flags) {
    if (!OverlayBench_Start()) {
        state.SkipWithError("no OpenGL 3.3 core context on llvmpipe");
        return;
    }
    for (int i = 0; i < 3; ++i) OverlayBench_Frame(flags); // first-use work out of the way
    for (auto _ : state) OverlayBench_Frame(flags);
    Shell_DebugOverlayFlags() = 0;
    OverlayBench_Stop();
}

void BM_FrameOverlayOn(benchmark::State& state) {
    // What show_debug_overlay and "-debug" turn on.
    OverlayBench_Run(state, kDebugOverlayFrameRate);
}
BENCHMARK(BM_FrameOverlayOn)->Unit(benchmark::kMicrosecond)->Repetitions(5);

void BM_FrameOverlayOff(benchmark::State& state) {
    OverlayBench_Run(state, 0);
}
BENCHMARK(BM_FrameOverlayOff)->Unit(benchmark::kMicrosecond)->Repetitions(5);

// The fastest repetition of each benchmark, wall and main-thread CPU time:
// llvmpipe's own threads and a busy machine make single runs noisy.
class OverlayBenchReporter : public bench::RatioReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            Best& best = m_best[run.run_name.function_name];
            const double wall = run.GetAdjustedRealTime(), cpu = run.GetAdjustedCPUTime();
            if (best.wall <= 0 || wall < best.wall) best.wall = wall;
            if (best.cpu <= 0 || cpu < best.cpu) best.cpu = cpu;
        }
        RatioReporter::ReportRuns(runs);
    }
    struct Best {
        double wall = 0, cpu = 0;
    };
    const Best* Find(const char* name) const {
        auto at = m_best.find(name);
        return at == m_best.end() || at->second.wall <= 0 ? nullptr : &at->second;
    }

private:
    std::map<std::string, Best> m_best;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    OverlayBenchReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (const std::string& failure : reporter.Failed()) std::fprintf(stderr, "benchmark failed: %s\n", failure.c_str());
    if (!reporter.Failed().empty()) return 1;
    const OverlayBenchReporter::Best* on = reporter.Find("BM_FrameOverlayOn");
    const OverlayBenchReporter::Best* off = reporter.Find("BM_FrameOverlayOff");
    if (!on || !off) {
        std::printf("\noverlay frame vs plain frame: not measured\n");
        return 0;
    }
    // Times are in the benchmarks' unit, microseconds.
    const double costMs = (on->cpu - off->cpu) / 1000.0;
    std::printf("\n%-44s %12s %12s %9s %s\n", "comparison (best of the repetitions)", "ours", "reference",
                "speed-up", "goal");
    std::printf("%-44s %12.2f %12.2f %8.2fx\n", "1280x720 frame wall time, overlay on vs off", on->wall, off->wall,
                off->wall / on->wall);
    std::printf("%-44s %12.2f %12.2f %8.2fx\n", "1280x720 frame CPU time, overlay on vs off", on->cpu, off->cpu,
                off->cpu / on->cpu);
    std::printf("%-44s %10.3f ms  goal < 0.200 ms %s\n", "overlay CPU cost per frame", costMs,
                bench::Verdict(true, costMs < 0.2));
    return 0;
}
