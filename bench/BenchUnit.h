#pragma once
// Compiled in front of every benchmark file (-include): all the files are
// linked into one program, bench_all, and build/bench/<file> is a link to it.
// A file's static registrations go through BenchUnit_Register, which keeps
// only those of the file the program was started as, so each link runs its
// own benchmarks and its own ratio report, as when it was its own program.

#include <benchmark/benchmark.h>

namespace benchmark::internal {
// The macros of <benchmark/benchmark.h> name the registration function with
// its namespace; this is the one they reach through the define below.
Benchmark* BenchUnit_Register(const char* unit, Benchmark* benchmark);
} // namespace benchmark::internal

#define RegisterBenchmarkInternal(b) BenchUnit_Register(RUNNER_BENCH_UNIT, b)

namespace bench {
// "--smoke": every benchmark of the program runs one iteration, whatever
// its own count or time (CI sees each run to its end; no figure is judged).
// Takes the flag out of the arguments; true when it was given.
bool BenchUnit_TakeSmoke(int* argc, char** argv);
// Whether this is a smoke run: a benchmark whose one iteration is long may
// make it shorter.
bool BenchUnit_Smoke();
// A benchmark's own minimum time (the library takes no count beside one):
// a smoke run cuts it to a millisecond, about one iteration.
void BenchUnit_MinTime(benchmark::internal::Benchmark* benchmark, double seconds);
// benchmark::RegisterBenchmark for a file's main: registered as the file's
// own, so that a smoke run reaches it too.
benchmark::internal::Benchmark* Register(const char* name, void (*function)(benchmark::State&));
// For Apply on a registration line: ->Apply(bench::OwnMinTime<1000>).
template <int Milliseconds>
void OwnMinTime(benchmark::internal::Benchmark* benchmark) {
    BenchUnit_MinTime(benchmark, Milliseconds / 1000.0);
}
} // namespace bench
