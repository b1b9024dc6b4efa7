// Cost of appending the runtime text of a value to a reused output buffer:
// a real with a fraction, an integral real, an int32 and a short string,
// against snprintf appended to a reused std::string. Once the buffer is warm
// no op should allocate: every run reports, per op, the system-heap
// allocations (malloc, calloc, realloc, counted by interposing them), the
// net change of memory-manager blocks and the buffer's regrowths.
#include "AllocationCount.h"
#include "RatioReporter.h"

#include "core/memory/MemoryManager.h"
#include "core/value/RValue.h"
#include "core/value/RefCountedString.h"
#include "core/value/ValueText.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Blocks the memory manager has handed out and not taken back.
int64_t MemoryManagerBlocks() {
    int64_t blocks = static_cast<int64_t>(MemoryManager::HeapBlockCount());
    for (int i = 0; i < MemoryManager::kBucketCount; ++i)
        blocks += MemoryManager::Bucket(i).usedCount;
    return blocks;
}

RValue MakeValue(int which) {
    RValue value;
    RValue_InitUnset(&value);
    switch (which) {
    case 0:
        value.kind = static_cast<uint32_t>(RValueKind::Real);
        value.real = 1234.5678;
        break;
    case 1:
        value.kind = static_cast<uint32_t>(RValueKind::Real);
        value.real = 123456.0;
        break;
    case 2:
        value.kind = static_cast<uint32_t>(RValueKind::Int32);
        value.i32 = -98765;
        break;
    default:
        RValue_MakeString(&value, "short text");
        break;
    }
    return value;
}

void BM_AppendText(benchmark::State& state) {
    RValue value = MakeValue(static_cast<int>(state.range(0)));
    char* base = nullptr;
    char* position = nullptr;
    size_t capacity = 0;
    RValue_AppendText(base, position, capacity, &value); // warms the buffer
    uint64_t regrowths = 0;
    const uint64_t heapBefore = bench::HeapAllocationCount();
    const int64_t blocksBefore = MemoryManagerBlocks();
    for (auto _ : state) {
        position = base;
        const size_t capacityBefore = capacity;
        RValue_AppendText(base, position, capacity, &value);
        regrowths += capacity != capacityBefore;
        benchmark::DoNotOptimize(base);
        benchmark::ClobberMemory();
    }
    const double ops = static_cast<double>(state.iterations());
    state.counters["heap_allocs_per_op"] =
        static_cast<double>(bench::HeapAllocationCount() - heapBefore) / ops;
    state.counters["mm_blocks_per_op"] = static_cast<double>(MemoryManagerBlocks() - blocksBefore) / ops;
    state.counters["regrowths_per_op"] = static_cast<double>(regrowths) / ops;
    MemoryManager::Free(base);
    value.Free();
}
BENCHMARK(BM_AppendText)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->ArgName("real_frac_int_str");

// The same texts made with snprintf and appended to a reused std::string.
void BM_SnprintfStdString(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    std::string out;
    out.reserve(256);
    const uint64_t heapBefore = bench::HeapAllocationCount();
    for (auto _ : state) {
        out.clear();
        char buffer[512];
        int length = 0;
        switch (which) {
        case 0:
            length = std::snprintf(buffer, sizeof buffer, "%.2f", 1234.5678);
            break;
        case 1:
            length = std::snprintf(buffer, sizeof buffer, "%lld", 123456LL);
            break;
        case 2:
            length = std::snprintf(buffer, sizeof buffer, "%d", -98765);
            break;
        default:
            length = std::snprintf(buffer, sizeof buffer, "%s", "short text");
            break;
        }
        out.append(buffer, static_cast<size_t>(length));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["heap_allocs_per_op"] =
        static_cast<double>(bench::HeapAllocationCount() - heapBefore) /
        static_cast<double>(state.iterations());
}
BENCHMARK(BM_SnprintfStdString)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->ArgName("real_frac_int_str");

} // namespace

int main(int argc, char** argv) {
    bench::CountAllocations();
    // The counter must see allocations, or its zeros mean nothing.
    const uint64_t before = bench::HeapAllocationCount();
    void* volatile probe = std::malloc(64);
    std::free(probe);
    std::printf("heap allocation counter %s\n", bench::HeapAllocationCount() > before ? "works" : "SEES NOTHING");
    return bench::RunWithRatios(argc, argv,
                                {{"text of a real 1234.57 vs snprintf", "BM_AppendText/real_frac_int_str:0",
                                  "BM_SnprintfStdString/real_frac_int_str:0", 0.0},
                                 {"text of an integral real vs snprintf", "BM_AppendText/real_frac_int_str:1",
                                  "BM_SnprintfStdString/real_frac_int_str:1", 0.0},
                                 {"text of an int32 vs snprintf", "BM_AppendText/real_frac_int_str:2",
                                  "BM_SnprintfStdString/real_frac_int_str:2", 0.0},
                                 {"text of a short string vs snprintf", "BM_AppendText/real_frac_int_str:3",
                                  "BM_SnprintfStdString/real_frac_int_str:3", 0.0}});
}
