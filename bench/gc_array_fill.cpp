// Filling a script array element by element: upward (the array grows at every
// store) against downward (the first store sizes it once). Both go through
// the element store compiled code uses.
#include "RatioReporter.h"

#include "core/gc/GarbageCollector.h"
#include "core/object/Array.h"
#include "core/value/RValue.h"

namespace {

constexpr int kElements = 100000;

// The barrier's holder when no container is pushed.
void EnsureGlobalObject() {
    if (!GC_GlobalObject()) GC_SetGlobalObject(RefArray_Create());
}

void ArrayFill_Fill(benchmark::State& state, bool upward) {
    EnsureGlobalObject();
    for (auto _ : state) {
        RefDynamicArrayOfRValue* array = RefArray_Create();
        RValue holder;
        holder.array = array;
        holder.flags = 0;
        holder.kind = static_cast<uint32_t>(RValueKind::Array);
        RValue element;
        element.flags = 0;
        element.kind = static_cast<uint32_t>(RValueKind::Real);
        for (int n = 0; n < kElements; ++n) {
            const int index = upward ? n : kElements - 1 - n;
            element.real = index;
            RefArray_SetElement(&holder, &element, nullptr, index);
        }
        benchmark::DoNotOptimize(array->items);
        delete array;
    }
    // Seconds per element (shown with an SI prefix, "n" for nanoseconds).
    state.counters["per_element"] =
        benchmark::Counter(static_cast<double>(kElements),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ArrayFillUpward(benchmark::State& state) {
    ArrayFill_Fill(state, true);
}
BENCHMARK(BM_ArrayFillUpward)->Unit(benchmark::kMicrosecond);

void BM_ArrayFillDownward(benchmark::State& state) {
    ArrayFill_Fill(state, false);
}
BENCHMARK(BM_ArrayFillDownward)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return bench::RunWithRatios(
        argc, argv,
        {{"array fill 100000: upward vs downward", "BM_ArrayFillUpward", "BM_ArrayFillDownward", 0.0}});
}
