#pragma once
// Counts the program's allocations for the benchmarks that report them per
// operation. Every benchmark shares one program (bench_all), so the
// replacements are made once, here, and count only once a benchmark file
// has asked for it.

#include <cstdint>

namespace bench {

// Starts counting; call from the benchmark's main, before any thread starts.
void CountAllocations();
// operator new calls since counting started.
uint64_t AllocationCount();
// malloc, calloc and realloc calls since counting started (operator new's
// among them). Always 0 under the sanitizers, which own those functions.
uint64_t HeapAllocationCount();

} // namespace bench
