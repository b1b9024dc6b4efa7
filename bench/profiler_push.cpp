// The profiler's push and pop against the two clock reads any timing needs,
// and how close its overhead compensation brings a profiled busy loop to
// the loop's own time.
#include "RatioReporter.h"

#include "core/base/Timing.h"
#include "core/profiler/Profiler.h"

#include <algorithm>
#include <cstdio>

namespace {

void StartProfiling() {
    Profiler& profiler = Profiler::Get();
    profiler.Init(nullptr, 0, false);
    profiler.SetEnabled(true);
    profiler.BeginFrame();
}

void BM_PushPop(benchmark::State& state) {
    StartProfiling();
    Profiler& profiler = Profiler::Get();
    profiler.Push(kProfileSection, kSectionHandleStep);
    for (auto _ : state) {
        profiler.Push(kProfileBuiltin, 7);
        profiler.Pop();
    }
    profiler.Pop();
    profiler.EndFrame();
    profiler.Free();
}
BENCHMARK(BM_PushPop);

void BM_TwoClockReads(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(Timing_Time());
        benchmark::DoNotOptimize(Timing_Time());
    }
}
BENCHMARK(BM_TwoClockReads);

// A fixed piece of work with no clock in it.
uint64_t Work(int rounds) {
    uint64_t x = 88172645463325252ull;
    for (int i = 0; i < rounds; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
    }
    return x;
}

constexpr int kCalls = 20000;
constexpr int kRounds = 200;

// The loop's own time: no profiler.
double LoopTime() {
    const int64_t start = Timing_Time();
    uint64_t sink = 0;
    for (int i = 0; i < kCalls; ++i) sink += Work(kRounds);
    benchmark::DoNotOptimize(sink);
    return double(Timing_Time() - start);
}

// What the profiler says the same loop took with every call a scope.
double ProfiledTime() {
    StartProfiling();
    Profiler& profiler = Profiler::Get();
    profiler.Push(kProfileSection, kSectionHandleStep);
    uint64_t sink = 0;
    for (int i = 0; i < kCalls; ++i) {
        profiler.Push(kProfileBuiltin, 3);
        sink += Work(kRounds);
        profiler.Pop();
    }
    profiler.Pop();
    benchmark::DoNotOptimize(sink);
    const double measured = double(profiler.Nodes()[1].time);
    profiler.EndFrame();
    profiler.Free();
    return measured;
}

} // namespace

int main(int argc, char** argv) {
    Timing_Init();
    const int status =
        bench::RunWithRatios(argc, argv, {{"push + pop vs two clock reads", "BM_PushPop", "BM_TwoClockReads", 0.5}});
    // Best of a few runs of each, so a busy machine's stalls do not count.
    double loop = 1e300;
    double profiled = 1e300;
    for (int run = 0; run < 5; ++run) {
        loop = std::min(loop, LoopTime());
        profiled = std::min(profiled, ProfiledTime());
    }
    std::printf("profiled busy loop: %.0f us measured against %.0f us unprofiled (%.3fx; report only)\n", profiled,
                loop, loop > 0 ? profiled / loop : 0.0);
    return status;
}
