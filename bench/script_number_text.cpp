// Text of a double in its shortest round-trip form against std::to_chars
// (shortest form) on the same doubles: the digits come from to_chars, so the
// cost of our layout on top must stay small (goal: within 1.2x).
#include "RatioReporter.h"

#include "script/number/NumberToText.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

// 0: random bit patterns (finite), mostly 16-17 digits with large exponents;
// 1: game-like values, a few digits around the decimal point.
std::vector<double> MakeDoubles(int kind) {
    std::mt19937_64 random(12345);
    std::vector<double> values;
    values.reserve(4096);
    while (values.size() < 4096) {
        double value;
        if (kind == 0) {
            uint64_t bits = random();
            std::memcpy(&value, &bits, sizeof value);
            if (!std::isfinite(value) || value == 0.0) continue;
        } else {
            value = double(int64_t(random() % 2000000) - 1000000) / 100.0;
        }
        values.push_back(value);
    }
    return values;
}

void BM_FormatDouble(benchmark::State& state) {
    const std::vector<double> values = MakeDoubles(int(state.range(0)));
    char buffer[256];
    size_t i = 0;
    for (auto _ : state) {
        char* end = Dtoa_FormatDouble(buffer, &values[i], 0, sizeof buffer);
        benchmark::DoNotOptimize(end);
        benchmark::ClobberMemory();
        i = (i + 1) & 4095;
    }
}
BENCHMARK(BM_FormatDouble)->Arg(0)->Arg(1)->ArgName("random_bits_or_game");

void BM_ToChars(benchmark::State& state) {
    const std::vector<double> values = MakeDoubles(int(state.range(0)));
    char buffer[256];
    size_t i = 0;
    for (auto _ : state) {
        auto result = std::to_chars(buffer, buffer + sizeof buffer - 1, values[i]);
        *result.ptr = '\0';
        benchmark::DoNotOptimize(result.ptr);
        benchmark::ClobberMemory();
        i = (i + 1) & 4095;
    }
}
BENCHMARK(BM_ToChars)->Arg(0)->Arg(1)->ArgName("random_bits_or_game");

} // namespace

int main(int argc, char** argv) {
    // Goal: at most 1.2 times the time of to_chars, a speed-up of 1 / 1.2.
    return bench::RunWithRatios(
        argc, argv,
        {{"shortest text, random bits vs to_chars", "BM_FormatDouble/random_bits_or_game:0",
          "BM_ToChars/random_bits_or_game:0", 1.0 / 1.2},
         {"shortest text, game values vs to_chars", "BM_FormatDouble/random_bits_or_game:1",
          "BM_ToChars/random_bits_or_game:1", 1.0 / 1.2}});
}
