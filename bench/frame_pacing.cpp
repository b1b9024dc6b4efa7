// Frame pacing on the real clock: 600 frames at 60 frames per second of an
// empty room through Run_Frame, against a bare absolute-deadline sleep loop
// to the same deadlines, each round. Reported over the rounds (lowest,
// median, highest): the mean period, the 99th percentile of
// |period - 16.667 ms| and the processor time used, with the goals judged
// on the median (mean within 0.05 ms, p99 under 1 ms and at most 1.5 times
// the bare loop's, under 20 % of one core). Beside it, one step of a room of
// 5,000 idle instances (goal: under 1 ms) against a plain loop over as many
// records.

#include "RatioReporter.h"

#include "assets/header/GameHeader.h"
#include "core/base/Timing.h"
#include "core/gc/GarbageCollector.h"
#include "core/services/Instance.h"
#include "core/services/ShellServices.h"
#include "platform/Clock.h"
#include "shell/MainLoop.h"
#include "shell/Platform.h"
#include "world/builtins/GameControlServices.h"
#include "world/instance/InstanceModel.h"
#include "world/objects/Objects.h"
#include "world/room/RoomRun.h"
#include "world/run/RunState.h"
#include "world/step/ObjectLists.h"
#include "world/step/WorldStep.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

constexpr int kPacingFrames = 600;
// A smoke run's frames: a second, not ten.
int FramePacing_Frames() {
    return bench::BenchUnit_Smoke() ? 60 : kPacingFrames;
}
constexpr double kPacingPeriodMs = 1000.0 / 60.0;
constexpr int kIdleInstances = 5000;

struct PacingFigures {
    double meanMs = 0;
    double p99DeviationMs = 0;
    double cpuShare = 0; // of one core
    bool measured = false;
};
// One entry per round.
std::vector<PacingFigures> g_runner;
std::vector<PacingFigures> g_bare;

double FramePacing_CpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Periods between consecutive frame ends, in ms.
PacingFigures FramePacing_Figures(const std::vector<int64_t>& stamps, double cpuSeconds) {
    PacingFigures f;
    std::vector<double> deviations;
    double sum = 0;
    for (size_t i = 1; i < stamps.size(); ++i) {
        const double period = double(stamps[i] - stamps[i - 1]) / 1000.0;
        sum += period;
        deviations.push_back(std::fabs(period - kPacingPeriodMs));
    }
    if (deviations.empty()) return f;
    f.meanMs = sum / double(deviations.size());
    std::sort(deviations.begin(), deviations.end());
    f.p99DeviationMs = deviations[size_t(double(deviations.size() - 1) * 0.99)];
    const double wall = double(stamps.back() - stamps.front()) / 1e6;
    f.cpuShare = wall > 0 ? cpuSeconds / wall : 0;
    f.measured = true;
    return f;
}

void FramePacing_Report(benchmark::State& state, const PacingFigures& f) {
    state.counters["mean_ms"] = f.meanMs;
    state.counters["p99_dev_ms"] = f.p99DeviationMs;
    state.counters["cpu_pct"] = f.cpuShare * 100.0;
}

// An empty room at 60 steps per second, run as the frame loop runs it.
void BM_RunFrame60(benchmark::State& state) {
    GC_SetEnabled(false);
    InstanceModel_Install();
    Object_FreeAll();
    ObjectLists_Rebuild();
    Game_Header().newMode = false;
    RoomModel room;
    room.speed = 60;
    Room_SetCurrent(&room);
    Run_SetPendingRoom(kRoomNone);
    Platform_Install();
    Scheduler_SetResolution(1);
    for (auto _ : state) {
        std::vector<int64_t> stamps;
        stamps.reserve(size_t(FramePacing_Frames()) + 1);
        Run_State().running = true;
        Run_EnterMainLoop();
        const double cpu0 = FramePacing_CpuSeconds();
        stamps.push_back(platform::MonotonicMicroseconds());
        for (int i = 0; i < FramePacing_Frames(); ++i) {
            Run_Frame();
            stamps.push_back(platform::MonotonicMicroseconds());
        }
        g_runner.push_back(FramePacing_Figures(stamps, FramePacing_CpuSeconds() - cpu0));
        if (Room_Current() != &room || !g_runner.back().measured) {
            state.SkipWithError("the empty room did not run its frames");
            break;
        }
        state.SetIterationTime(double(stamps.back() - stamps.front()) / 1e6);
    }
    Scheduler_SetResolution(0);
    Room_SetCurrent(nullptr);
    ObjectLists_Free();
    if (!g_runner.empty()) FramePacing_Report(state, g_runner.back());
}
BENCHMARK(BM_RunFrame60)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The reference: sleeping to each deadline and nothing else.
void BM_BareSleepLoop60(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<int64_t> stamps;
        stamps.reserve(size_t(FramePacing_Frames()) + 1);
        const double cpu0 = FramePacing_CpuSeconds();
        int64_t deadline = platform::MonotonicMicroseconds();
        stamps.push_back(deadline);
        for (int i = 0; i < FramePacing_Frames(); ++i) {
            deadline += 16667;
            platform::SleepUntilMicroseconds(deadline);
            stamps.push_back(platform::MonotonicMicroseconds());
        }
        g_bare.push_back(FramePacing_Figures(stamps, FramePacing_CpuSeconds() - cpu0));
        state.SetIterationTime(double(stamps.back() - stamps.front()) / 1e6);
    }
    if (!g_bare.empty()) FramePacing_Report(state, g_bare.back());
}
BENCHMARK(BM_BareSleepLoop60)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// 5,000 instances of an object without events: what one step costs beyond
// the events.
void BM_IdleStep5000(benchmark::State& state) {
    GC_SetEnabled(false);
    InstanceModel_Install();
    Object_FreeAll();
    Object_Add(new CObject(0, "idle", -1));
    Object_SetCount(1);
    ObjectLists_Rebuild();
    RoomModel room;
    room.width = 1000;
    room.height = 1000;
    Room_SetCurrent(&room);
    Run_SetPendingRoom(kRoomNone);
    std::vector<CInstance*> made;
    for (int i = 0; i < kIdleInstances; ++i) {
        CInstance* instance = Instance_Create(float(i % 1000), float(i / 5), -1, 0, true);
        room.AddActive(instance);
        made.push_back(instance);
    }
    if (room.activeCount != kIdleInstances) state.SkipWithError("the idle room was not filled");
    for (auto _ : state)
        Run_Step();
    room.activeFirst = nullptr;
    room.activeCount = 0;
    Room_SetCurrent(nullptr);
    for (CInstance* instance : made)
        instance->Free(false);
    Object_FreeAll();
    ObjectLists_Free();
}
BENCHMARK(BM_IdleStep5000)->Unit(benchmark::kMicrosecond);

struct IdleRecord {
    float x, y, xprevious, yprevious, imageIndex, imageSpeed;
};

// The reference: the start-of-step bookkeeping over plain records.
void BM_PlainRecords5000(benchmark::State& state) {
    std::vector<IdleRecord> records(kIdleInstances, IdleRecord{1, 2, 0, 0, 0, 1});
    for (auto _ : state) {
        for (IdleRecord& r : records) {
            r.xprevious = r.x;
            r.yprevious = r.y;
            r.imageIndex += r.imageSpeed;
            if (r.imageIndex >= 1.0f) r.imageIndex -= 1.0f;
        }
        benchmark::DoNotOptimize(records.data());
    }
}
BENCHMARK(BM_PlainRecords5000)->Unit(benchmark::kMicrosecond);

// The rounds' spread of one figure, scaled.
bench::Spread FramePacing_Spread(const std::vector<PacingFigures>& rounds, double PacingFigures::*figure,
                                 double scale = 1.0) {
    std::vector<double> values;
    for (const PacingFigures& f : rounds)
        if (f.measured) values.push_back(f.*figure * scale);
    return bench::SpreadOf(values);
}

// The rounds' ratios of our p99 deviation to the bare loop's.
bench::Spread FramePacing_DeviationRatios() {
    std::vector<double> ratios;
    for (size_t i = 0; i < g_runner.size() && i < g_bare.size(); ++i)
        if (g_runner[i].measured && g_bare[i].measured && g_bare[i].p99DeviationMs > 0)
            ratios.push_back(g_runner[i].p99DeviationMs / g_bare[i].p99DeviationMs);
    return bench::SpreadOf(ratios);
}

void FramePacing_PrintSpread(const char* label, const bench::Spread& ours, const bench::Spread& bare) {
    std::printf("%-34s %9.4f %9.4f %9.4f   %9.4f %9.4f %9.4f", label, ours.min, ours.median, ours.max, bare.min,
                bare.median, bare.max);
}

} // namespace

int main(int argc, char** argv) {
    Timing_Init();
    const int result =
        bench::RunWithRatios(argc, argv, {{"idle step, 5000 instances", "BM_IdleStep5000", "BM_PlainRecords5000", 0},
                                          {"frame loop vs bare sleep loop (wall)", "BM_RunFrame60/iterations:1/manual_time",
                                           "BM_BareSleepLoop60/iterations:1/manual_time", 0}});
    const bench::Spread mean = FramePacing_Spread(g_runner, &PacingFigures::meanMs);
    const bench::Spread bareMean = FramePacing_Spread(g_bare, &PacingFigures::meanMs);
    if (mean.count == 0 || bareMean.count == 0) {
        std::fprintf(stderr, "frame pacing: no figures measured\n");
        return 1;
    }
    // A goal is judged over as many rounds as the ratios are.
    const bool judged = mean.count >= size_t(bench::kMinRounds) && bareMean.count >= size_t(bench::kMinRounds);
    const bench::Spread p99 = FramePacing_Spread(g_runner, &PacingFigures::p99DeviationMs);
    const bench::Spread bareP99 = FramePacing_Spread(g_bare, &PacingFigures::p99DeviationMs);
    const bench::Spread ratio = FramePacing_DeviationRatios();
    const bench::Spread cpu = FramePacing_Spread(g_runner, &PacingFigures::cpuShare, 100.0);
    const bench::Spread bareCpu = FramePacing_Spread(g_bare, &PacingFigures::cpuShare, 100.0);
    std::printf("\nframe pacing, %d frames at 60 fps, %zu rounds\n", FramePacing_Frames(), mean.count);
    std::printf("%-34s %29s   %29s   %s\n", "", "ours: min / median / max", "bare loop: min / median / max",
                "goal (median)");
    FramePacing_PrintSpread("mean period (ms)", mean, bareMean);
    std::printf("   16.667 +- 0.05 %s\n", bench::Verdict(judged, std::fabs(mean.median - kPacingPeriodMs) <= 0.05));
    FramePacing_PrintSpread("p99 |period - 16.667| (ms)", p99, bareP99);
    std::printf("   < 1 and <= 1.5x bare (%.2fx) %s\n", ratio.median,
                bench::Verdict(judged && ratio.count == mean.count, p99.median < 1.0 && ratio.median <= 1.5));
    FramePacing_PrintSpread("processor time (% of one core)", cpu, bareCpu);
    std::printf("   < 20 %s\n", bench::Verdict(judged, cpu.median < 20.0));
    return result;
}
