// The profiler's push and pop against the two clock reads any timing needs,
// what a section costs its owner while the profiler is off, and how close its overhead compensation brings a profiled busy loop to
// the loop's own time.
#include "RatioReporter.h"

#include "core/base/Timing.h"
#include "core/profiler/Profiler.h"

#include <algorithm>
#include <cmath>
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

// About the least work a section wraps: the rounded boxes of two scaled
// sprites, as a bounding box is computed, and the overlap test that ends
// most instance collision tests early.
struct ProfilerBox {
    long left, top, right, bottom;
};

ProfilerBox ScaledBox(const float* s) {
    const long left = std::lrint(s[0] - s[2] * s[4]);
    const long top = std::lrint(s[1] - s[3] * s[5]);
    return {left, top, std::lrint(float(left) + s[6] * s[4]) - 1, std::lrint(float(top) + s[7] * s[5]) - 1};
}

[[gnu::noinline]] bool BoxesOverlap(const float* a, const float* b) {
    const ProfilerBox p = ScaledBox(a), q = ScaledBox(b);
    return q.left <= p.right && q.right >= p.left && q.top <= p.bottom && q.bottom >= p.top;
}

const float kBoxA[8] = {100.0f, 80.0f, 16.0f, 16.0f, 1.0f, 1.0f, 32.0f, 32.0f};
const float kBoxB[8] = {400.0f, 80.0f, 8.0f, 8.0f, 2.0f, 2.0f, 16.0f, 16.0f};

// The sections' owners with the profiler off, as in every unprofiled frame.
void BM_SectionScopeProfilerOff(benchmark::State& state) {
    if (g_ProfilerActive) {
        state.SkipWithError("the profiler is still on");
        return;
    }
    const float* a = kBoxA;
    const float* b = kBoxB;
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
        const ProfileScope profile(kSectionCollisionInstance);
        benchmark::DoNotOptimize(BoxesOverlap(a, b));
    }
}
BENCHMARK(BM_SectionScopeProfilerOff);

void BM_NoSectionScope(benchmark::State& state) {
    const float* a = kBoxA;
    const float* b = kBoxB;
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
        benchmark::DoNotOptimize(BoxesOverlap(a, b));
    }
}
BENCHMARK(BM_NoSectionScope);

// The two loops above timed by hand, interleaved and best of several, so
// a busy machine's stalls fall on neither side alone.
constexpr int kBoxCalls = 2000000;

// A smoke run times each hand-timed loop once, with a tenth of the calls:
// its figures judge nothing.
int BoxCalls() {
    return bench::BenchUnit_Smoke() ? kBoxCalls / 10 : kBoxCalls;
}
int Runs(int runs) {
    return bench::BenchUnit_Smoke() ? 1 : runs;
}

template <bool Scoped>
double BoxLoopTime() {
    const float* a = kBoxA;
    const float* b = kBoxB;
    const int64_t start = Timing_Time();
    for (int i = 0, calls = BoxCalls(); i < calls; ++i) {
        benchmark::DoNotOptimize(a);
        if constexpr (Scoped) {
            const ProfileScope profile(kSectionCollisionInstance);
            benchmark::DoNotOptimize(BoxesOverlap(a, b));
        } else {
            benchmark::DoNotOptimize(BoxesOverlap(a, b));
        }
    }
    return double(Timing_Time() - start);
}

constexpr int kCalls = 20000;
constexpr int kRounds = 200;

int Calls() {
    return bench::BenchUnit_Smoke() ? kCalls / 10 : kCalls;
}

// The loop's own time: no profiler.
double LoopTime() {
    const int64_t start = Timing_Time();
    uint64_t sink = 0;
    for (int i = 0, calls = Calls(); i < calls; ++i) sink += Work(kRounds);
    benchmark::DoNotOptimize(sink);
    return double(Timing_Time() - start);
}

// What the profiler says the same loop took with every call a scope.
double ProfiledTime() {
    StartProfiling();
    Profiler& profiler = Profiler::Get();
    profiler.Push(kProfileSection, kSectionHandleStep);
    uint64_t sink = 0;
    for (int i = 0, calls = Calls(); i < calls; ++i) {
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
        bench::RunWithRatios(argc, argv, {{"push + pop vs two clock reads", "BM_PushPop", "BM_TwoClockReads", 0.5},
                                            {"section with profiler off vs no section", "BM_SectionScopeProfilerOff",
                                             "BM_NoSectionScope", 0.0}});
    // Best of a few runs of each, so a busy machine's stalls do not count.
    double loop = 1e300;
    double profiled = 1e300;
    for (int run = 0; run < Runs(5); ++run) {
        loop = std::min(loop, LoopTime());
        profiled = std::min(profiled, ProfiledTime());
    }
    double scoped = 1e300;
    double bare = 1e300;
    for (int run = 0; run < Runs(9); ++run) {
        scoped = std::min(scoped, BoxLoopTime<true>());
        bare = std::min(bare, BoxLoopTime<false>());
    }
    const double sectionRatio = scoped > 0 ? bare / scoped : 0.0;
    std::printf("section with profiler off vs no section, best of %d: %.0f us against %.0f us "
                "(%.2fx; goal 0.95x %s)\n",
                Runs(9), scoped, bare, sectionRatio, bench::Verdict(scoped > 0 && bare > 0, sectionRatio >= 0.95));
    std::printf("profiled busy loop: %.0f us measured against %.0f us unprofiled (%.3fx; report only)\n", profiled,
                loop, loop > 0 ? profiled / loop : 0.0);
    return status;
}
