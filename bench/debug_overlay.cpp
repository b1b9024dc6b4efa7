// The debug overlay's cost: one 1280 x 720 frame on Mesa's llvmpipe (a clear,
// 1000 quads, the step's markers, present) with the overlay's frame-rate
// line and timing bars on, against the same frame with the overlay off, in
// rounds that run both frames back to back. The goal is an overlay that
// costs less than 0.2 ms of main-thread CPU a frame, by the median round and
// in four rounds of five.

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

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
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
BENCHMARK(BM_FrameOverlayOn)->Unit(benchmark::kMicrosecond);

void BM_FrameOverlayOff(benchmark::State& state) {
    OverlayBench_Run(state, 0);
}
BENCHMARK(BM_FrameOverlayOff)->Unit(benchmark::kMicrosecond);

// Each round's wall and main-thread CPU time of both frames. A round runs
// the overlay frame and the plain one back to back, so the machine's load
// falls on both alike; the cost is judged by its median round.
class OverlayBenchReporter : public bench::RatioReporter {
public:
    struct Times {
        double wall = 0, cpu = 0;
    };
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (!run.error_occurred && run.run_type == Run::RT_Iteration)
                m_round[run.run_name.function_name] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
        RatioReporter::ReportRuns(runs);
    }
    // Ends a round; it counts only when both frames ran in it.
    void EndRound() {
        auto on = m_round.find("BM_FrameOverlayOn"), off = m_round.find("BM_FrameOverlayOff");
        if (on != m_round.end() && off != m_round.end()) m_rounds.push_back({on->second, off->second});
        m_round.clear();
    }
    const std::vector<std::pair<Times, Times>>& Rounds() const { return m_rounds; }

private:
    std::map<std::string, Times> m_round;
    std::vector<std::pair<Times, Times>> m_rounds; // overlay on, overlay off
};

} // namespace

int main(int argc, char** argv) {
    // The library's own minimum time a round: about 2,500 frames each.
    bench::RoundArguments args(argc, argv, {bench::kMinRounds, 0});
    benchmark::Initialize(args.Argc(), args.Argv());
    if (benchmark::ReportUnrecognizedArguments(*args.Argc(), args.Argv())) return 1;
    OverlayBenchReporter reporter;
    for (int round = 1; round <= args.Rounds(); ++round) {
        std::printf("\nround %d of %d\n", round, args.Rounds());
        std::fflush(stdout);
        benchmark::RunSpecifiedBenchmarks(&reporter);
        reporter.EndRound();
    }
    benchmark::Shutdown();
    for (const std::string& failure : reporter.Failed()) std::fprintf(stderr, "benchmark failed: %s\n", failure.c_str());
    if (!reporter.Failed().empty()) return 1;
    if (reporter.Rounds().empty()) {
        std::printf("\noverlay frame vs plain frame: not measured\n");
        return 0;
    }
    // Times are in the benchmarks' unit, microseconds.
    std::vector<double> onWall, offWall, onCpu, offCpu, wallRatio, cpuRatio, costMs;
    for (const auto& [on, off] : reporter.Rounds()) {
        onWall.push_back(on.wall);
        offWall.push_back(off.wall);
        onCpu.push_back(on.cpu);
        offCpu.push_back(off.cpu);
        wallRatio.push_back(off.wall / on.wall);
        cpuRatio.push_back(off.cpu / on.cpu);
        costMs.push_back((on.cpu - off.cpu) / 1000.0);
    }
    const bench::Spread w = bench::SpreadOf(wallRatio), c = bench::SpreadOf(cpuRatio), cost = bench::SpreadOf(costMs);
    std::printf("\n%zu rounds; %s\n", costMs.size(), bench::g_runConditions.text.c_str());
    std::printf("%-44s %12s %12s %25s %s\n", "comparison (median times)", "ours", "reference",
                "speed-up min/median/max", "goal");
    std::printf("%-44s %12.2f %12.2f %7.2fx %7.2fx %7.2fx\n", "1280x720 frame wall time, overlay on vs off",
                bench::SpreadOf(onWall).median, bench::SpreadOf(offWall).median, w.min, w.median, w.max);
    std::printf("%-44s %12.2f %12.2f %7.2fx %7.2fx %7.2fx\n", "1280x720 frame CPU time, overlay on vs off",
                bench::SpreadOf(onCpu).median, bench::SpreadOf(offCpu).median, c.min, c.median, c.max);
    const size_t met = size_t(std::count_if(costMs.begin(), costMs.end(), [](double ms) { return ms < 0.2; }));
    std::printf("%-44s %7.3f %7.3f %7.3f ms  goal < 0.200 ms %s at the median, %zu of %zu rounds\n",
                "overlay CPU cost per frame, min/median/max", cost.min, cost.median, cost.max,
                bench::Verdict(costMs.size() >= size_t(bench::kMinRounds),
                               cost.median < 0.2 && bench::MetInEnoughRounds(met, costMs.size())),
                met, costMs.size());
    return 0;
}
