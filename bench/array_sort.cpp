// array_sort of 10^5 numbers and of 10^5 strings against std::sort of the
// same data as std::vector<double> and std::vector<std::string>. Each
// iteration sorts the same shuffled order, restored outside the timing.
#include "RatioReporter.h"

#include "core/object/Array.h"
#include "core/value/RValue.h"
#include "core/value/RefCountedString.h"
#include "script/builtins/ArrayBuiltins.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kCount = 100000;

// The fixed seed gives both number benchmarks the same values in the same order on every call.
std::vector<double> Numbers() {
    std::mt19937_64 random(42);
    std::uniform_real_distribution<double> value(-1e6, 1e6);
    std::vector<double> numbers(kCount);
    for (double& x : numbers)
        x = value(random);
    return numbers;
}

std::vector<std::string> Words() {
    std::mt19937 random(43);
    std::vector<std::string> words(kCount);
    for (std::string& w : words) {
        // 6 to 15 letters (a remainder of 0 gives 6, 9 gives 15), short enough for libstdc++ to
        // keep the text inside the std::string itself.
        const int length = 6 + static_cast<int>(random() % 10);
        for (int i = 0; i < length; ++i)
            w += static_cast<char>('a' + random() % 26);
    }
    return words;
}

// The shuffled elements, and the array that is sorted: a byte copy of them,
// which a sort only permutes, so restoring it keeps every string's count.
struct SortSubject {
    RValue master;
    RValue working;

    explicit SortSubject(const std::vector<RValue>& items) {
        master.kind = working.kind = static_cast<uint32_t>(RValueKind::Array);
        master.flags = working.flags = 0;
        master.array = RefArray_Create();
        working.array = RefArray_Create();
        // Both arrays must be grown before the copies, which write kCount elements straight into
        // items; the vector passed in must hold at least that many.
        master.array->Grow(kCount);
        working.array->Grow(kCount);
        // Copied as raw bytes, so no reference count is raised: with strings, master and working
        // end up holding the same pointers.
        std::memcpy(static_cast<void*>(master.array->items), items.data(), sizeof(RValue) * kCount);
        Restore();
    }
    void Restore() {
        std::memcpy(static_cast<void*>(working.array->items), master.array->items, sizeof(RValue) * kCount);
    }
    ~SortSubject() {
        // Even after a sort, working holds the same string pointers as master. Wiping them first
        // leaves master the one array of the two that still refers to the strings when they are
        // deleted.
        std::memset(static_cast<void*>(working.array->items), 0, sizeof(RValue) * kCount);
        delete working.array;
        delete master.array;
    }
};

void SortArray(benchmark::State& state, const std::vector<RValue>& items) {
    SortSubject subject(items);
    RValue args[2];
    // Built once for all iterations: Restore overwrites the elements in place and never replaces
    // the array.
    args[0] = subject.working;
    args[1].kind = static_cast<uint32_t>(RValueKind::Real);
    args[1].flags = 0;
    args[1].real = 1;
    for (auto _ : state) {
        state.PauseTiming();
        // Without this, iterations after the first would sort data that is already in order.
        subject.Restore();
        state.ResumeTiming();
        RValue result;
        RValue_MakeUndefined(&result);
        F_ArraySort(&result, nullptr, nullptr, 2, args);
        benchmark::DoNotOptimize(subject.working.array->items);
    }
}

void BM_ArraySortNumbers(benchmark::State& state) {
    std::vector<RValue> items;
    for (double x : Numbers()) {
        RValue v;
        v.kind = static_cast<uint32_t>(RValueKind::Real);
        v.flags = 0;
        v.real = x;
        items.push_back(v);
    }
    SortArray(state, items);
}

void BM_StdSortNumbers(benchmark::State& state) {
    const std::vector<double> master = Numbers();
    std::vector<double> working;
    for (auto _ : state) {
        state.PauseTiming();
        // Once working has its capacity, this assignment reuses the storage; it stays outside the
        // timing like Restore above.
        working = master;
        state.ResumeTiming();
        std::sort(working.begin(), working.end());
        benchmark::DoNotOptimize(working.data());
    }
}

void BM_ArraySortStrings(benchmark::State& state) {
    std::vector<RValue> items;
    for (const std::string& w : Words()) {
        RValue v;
        // The fields are set first so that RValue_MakeString is handed a value with defined
        // contents.
        v.i64 = 0;
        v.flags = 0;
        v.kind = static_cast<uint32_t>(RValueKind::Undefined);
        RValue_MakeString(&v, w.c_str());
        v.flags = 0;
        items.push_back(v);
    }
    SortArray(state, items);
}

void BM_StdSortStrings(benchmark::State& state) {
    const std::vector<std::string> master = Words();
    std::vector<std::string> working;
    for (auto _ : state) {
        state.PauseTiming();
        working = master;
        state.ResumeTiming();
        std::sort(working.begin(), working.end());
        benchmark::DoNotOptimize(working.data());
    }
}

// Each subject needs the same unit as its reference: the reporter stores times already scaled to
// the unit and divides them directly, so milliseconds against microseconds would put the ratio off
// by a factor of 1000.
BENCHMARK(BM_ArraySortNumbers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdSortNumbers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArraySortStrings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdSortStrings)->Unit(benchmark::kMillisecond);

} // namespace

// The names in the pairs must match the registered functions exactly, or the pair is printed as
// not measured. The ratio is reference time over ours: 10 ms against our 16 ms gives 0.625 and
// reaches 0.5, while our 25 ms gives 0.4 and does not. With the default five rounds, the median
// and at least four rounds must reach it.
int main(int argc, char** argv) {
    // Goal: within 2x of std::sort, i.e. a speed-up of at least 0.5.
    return bench::RunWithRatios(
        argc, argv,
        {{"array_sort 1e5 numbers vs std::sort", "BM_ArraySortNumbers", "BM_StdSortNumbers", 0.5},
         {"array_sort 1e5 strings vs std::sort", "BM_ArraySortStrings", "BM_StdSortStrings", 0.5}});
}
