// Cost of copying and releasing values: a string value (one count up, one
// count down under the shared-string lock) and a real, against copying a
// heap-allocated std::string.
#include "RatioReporter.h"

#include "core/value/RValue.h"
#include "core/value/RefCountedString.h"

#include <string>

namespace {

// Three loops each copy a prepared source and release the copy within the same iteration, so the
// figures cover both halves. The two RValue loops reuse one destination, while the std::string
// loop constructs a new one each time. main reports both RValue runs against the std::string run,
// with a goal of 0.0.
constexpr const char* kText = "a text long enough to live on the heap, not inline";

void BM_RValueStringCopyFree(benchmark::State& state) {
    RValue source;
    source.flags = 0;
    RValue_MakeString(&source, kText);
    RValue copy;
    RValue_InitUnset(&copy);
    for (auto _ : state) {
        copy.CopyFrom(&source);
        benchmark::DoNotOptimize(copy.str);
        copy.Free();
        benchmark::ClobberMemory();
    }
    source.Free();
}
BENCHMARK(BM_RValueStringCopyFree);

void BM_RValueRealCopyFree(benchmark::State& state) {
    RValue source;
    source.real = 3.5;
    source.flags = 0;
    source.kind = static_cast<uint32_t>(RValueKind::Real);
    RValue copy;
    RValue_InitUnset(&copy);
    for (auto _ : state) {
        // Makes the compiler assume the source may have changed, so it cannot fold the constant
        // 3.5 into the copy.
        benchmark::DoNotOptimize(&source);
        copy.CopyFrom(&source);
        benchmark::DoNotOptimize(copy.real);
        copy.Free();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RValueRealCopyFree);

void BM_StdStringCopy(benchmark::State& state) {
    std::string source = kText;
    for (auto _ : state) {
        // The destructor runs at the end of the loop body, so the release is timed along with the
        // copy.
        std::string copy = source;
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_StdStringCopy);

} // namespace

int main(int argc, char** argv) {
    return bench::RunWithRatios(
        argc, argv,
        {{"string value copy+free vs std::string copy", "BM_RValueStringCopyFree", "BM_StdStringCopy", 0.0},
         {"real value copy+free vs std::string copy", "BM_RValueRealCopyFree", "BM_StdStringCopy", 0.0}});
}
