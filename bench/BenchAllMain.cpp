// The entry of bench_all: runs the main of the benchmark file the program
// was started as (build/bench/<file> links here), or RUNNER_BENCHMARK's when
// started under its own name.
#include "BenchUnits.h"

#include <benchmark/benchmark.h>

#include <algorithm>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Runs before main (static registrations), so it cannot wait for argv.
const BenchUnit* BenchAll_Selected() {
    static const BenchUnit* selected = [] {
        const char* name = program_invocation_short_name;
        if (std::strcmp(name, "bench_all") == 0)
            if (const char* named = std::getenv("RUNNER_BENCHMARK")) name = named;
        for (const BenchUnit* u = g_BenchUnits; u->name; ++u)
            if (std::strcmp(u->name, name) == 0) return u;
        return static_cast<const BenchUnit*>(nullptr);
    }();
    return selected;
}

} // namespace

namespace benchmark::internal {

// The benchmarks of the file the program runs, as registered.
std::vector<Benchmark*>& BenchUnit_Registered() {
    static std::vector<Benchmark*> registered;
    return registered;
}

// Those that set their own minimum time.
std::vector<Benchmark*>& BenchUnit_Timed() {
    static std::vector<Benchmark*> timed;
    return timed;
}

Benchmark* BenchUnit_Register(const char* unit, Benchmark* benchmark) {
    const BenchUnit* selected = BenchAll_Selected();
    if (selected && std::strcmp(selected->name, unit) == 0) {
        BenchUnit_Registered().push_back(benchmark);
        return RegisterBenchmarkInternal(benchmark);
    }
    // Another file's: kept alive unregistered, since its registration line
    // goes on to set arguments on it.
    static std::vector<std::unique_ptr<Benchmark>> others;
    others.emplace_back(benchmark);
    return benchmark;
}

} // namespace benchmark::internal

namespace bench {
// Declared for the benchmark files in BenchUnit.h, which this file (the
// definition of the registration it redirects) does not take in.
bool BenchUnit_TakeSmoke(int* argc, char** argv);
bool BenchUnit_Smoke();
void BenchUnit_MinTime(benchmark::internal::Benchmark* benchmark, double seconds);
benchmark::internal::Benchmark* Register(const char* name, void (*function)(benchmark::State&));
} // namespace bench

benchmark::internal::Benchmark* bench::Register(const char* name, void (*function)(benchmark::State&)) {
    // Only the selected file's main registers at run time.
    auto* registered =
        benchmark::internal::RegisterBenchmarkInternal(new benchmark::internal::FunctionBenchmark(name, function));
    benchmark::internal::BenchUnit_Registered().push_back(registered);
    return registered;
}

void bench::BenchUnit_MinTime(benchmark::internal::Benchmark* benchmark, double seconds) {
    benchmark::internal::BenchUnit_Timed().push_back(benchmark);
    benchmark->MinTime(seconds);
}

namespace {
bool g_benchSmoke = false;
} // namespace

bool bench::BenchUnit_Smoke() {
    return g_benchSmoke;
}

bool bench::BenchUnit_TakeSmoke(int* argc, char** argv) {
    bool smoke = false;
    int kept = 1;
    for (int i = 1; i < *argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0) smoke = true;
        else argv[kept++] = argv[i];
    }
    *argc = kept;
    argv[kept] = nullptr;
    g_benchSmoke = g_benchSmoke || smoke;
    // Set after the registration lines' own counts, so it wins over them. A
    // benchmark with its own minimum time takes no count (the library refuses
    // both): a millisecond instead, which one iteration of any of them fills.
    if (smoke) {
        const std::vector<benchmark::internal::Benchmark*>& timed = benchmark::internal::BenchUnit_Timed();
        for (benchmark::internal::Benchmark* b : benchmark::internal::BenchUnit_Registered()) {
            if (std::find(timed.begin(), timed.end(), b) == timed.end()) b->Iterations(1);
            else b->MinTime(0.001);
        }
    }
    return smoke;
}

int main(int argc, char** argv) {
    const BenchUnit* selected = BenchAll_Selected();
    if (!selected) {
        std::fprintf(stderr, "bench_all: start it as one of these (a link named so) or set RUNNER_BENCHMARK:\n");
        for (const BenchUnit* u = g_BenchUnits; u->name; ++u)
            std::fprintf(stderr, "  %s\n", u->name);
        return 2;
    }
    return selected->main(argc, argv);
}
