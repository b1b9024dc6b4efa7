// MemoryManager::Alloc + Free against glibc malloc + free, by request size.
// Two patterns: a pair at a time (LIFO) and a batch of 256 live blocks freed
// in a shuffled order.
#include "core/memory/MemoryManager.h"

#include "RatioReporter.h"

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

// The benchmarks time allocation and release through MemoryManager and through malloc, with the
// same sizes and the same release order on both sides. Sizes registers one run per entry of
// kSizes, and main walks the same array to build the run names it pairs, such as BM_MM_Pair/64
// with BM_Malloc_Pair/64. A size added to the array thus reaches both the runs and the report.
constexpr int kSizes[] = {8, 16, 32, 64, 128, 256, 512};
constexpr size_t kBatch = 256;

void BM_MM_Pair(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        void* p = MemoryManager::Alloc(size, __FILE__, __LINE__, false);
        benchmark::DoNotOptimize(p);
        MemoryManager::Free(p);
    }
}

void BM_Malloc_Pair(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        void* p = std::malloc(size);
        // Without this the compiler may remove the whole malloc and free pair, since nothing else
        // uses the block.
        benchmark::DoNotOptimize(p);
        std::free(p);
    }
}

// Shuffles the indices 0 to 255 with a fixed seed. The result is a permutation, so each block is
// freed exactly once, and both batch benchmarks free in the same order.
std::vector<size_t> FreeOrder() {
    std::vector<size_t> order(kBatch);
    for (size_t i = 0; i < kBatch; ++i)
        order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(42));
    return order;
}

// Time per block (alloc + free) of a batch.
void BM_MM_Batch(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0));
    std::vector<void*> blocks(kBatch);
    const std::vector<size_t> order = FreeOrder();
    for (auto _ : state) {
        for (size_t i = 0; i < kBatch; ++i)
            blocks[i] = MemoryManager::Alloc(size, __FILE__, __LINE__, false);
        // Makes the compiler treat the stored pointers as observed, so it cannot cancel
        // allocations against the frees below.
        benchmark::ClobberMemory();
        for (size_t i : order)
            MemoryManager::Free(blocks[i]);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_Malloc_Batch(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0));
    std::vector<void*> blocks(kBatch);
    const std::vector<size_t> order = FreeOrder();
    for (auto _ : state) {
        for (size_t i = 0; i < kBatch; ++i)
            blocks[i] = std::malloc(size);
        benchmark::ClobberMemory();
        for (size_t i : order)
            std::free(blocks[i]);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void Sizes(benchmark::internal::Benchmark* b) {
    for (int s : kSizes)
        b->Arg(s);
}

BENCHMARK(BM_MM_Pair)->Apply(Sizes);
BENCHMARK(BM_Malloc_Pair)->Apply(Sizes);
BENCHMARK(BM_MM_Batch)->Apply(Sizes);
BENCHMARK(BM_Malloc_Batch)->Apply(Sizes);

} // namespace

int main(int argc, char** argv) {
    std::vector<bench::RatioPair> pairs;
    for (int s : kSizes) {
        // Sizes up to 256 must reach a speed-up of 1.5; 512 has a goal of 0.0 and is only
        // reported.
        double goal = s <= 256 ? 1.5 : 0.0;
        std::string n = std::to_string(s);
        pairs.push_back(
            {"alloc+free pair " + n + " B vs malloc", "BM_MM_Pair/" + n, "BM_Malloc_Pair/" + n, goal});
        pairs.push_back(
            {"alloc+free batch " + n + " B vs malloc", "BM_MM_Batch/" + n, "BM_Malloc_Batch/" + n, goal});
    }
    return bench::RunWithRatios(argc, argv, pairs);
}
