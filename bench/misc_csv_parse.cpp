// CSV parsing into a grid of strings (load_csv without the file read), in
// MB/s, against a plain reader that splits the same text into a vector of
// rows of std::string with the same quoting rules left out (commas only).

#include "RatioReporter.h"
#include "data/containers/DsCore.h"
#include "data/misc/CsvLoad.h"

#include <random>
#include <string>
#include <vector>

namespace {

// Builds about 4 MiB of CSV from a fixed seed, so both benchmarks parse identical bytes on every
// run and their byte rates can be compared. Each row after the header has one quoted field with
// doubled quotes and a comma inside. main then pairs the two timings by benchmark name.
std::string Text() {
    std::mt19937 rng(3);
    std::string text = "id,name,score,notes,x,y,z,flag\r\n";
    while (text.size() < (size_t(4) << 20)) {
        const unsigned n = rng();
        text += std::to_string(n % 100000) + ",player" + std::to_string(n % 977) + "," +
                std::to_string(n % 5000) + ",\"said \"\"hi\"\", then left\"," + std::to_string(n % 640) +
                "," + std::to_string(n % 480) + ",0.5,true\r\n";
    }
    return text;
}

void BM_CsvLoadGrid(benchmark::State& state) {
    const std::string text = Text();
    std::string work;
    for (auto _ : state) {
        state.PauseTiming();
        // The loader gets a writable pointer, so each pass starts from a fresh copy, made off the
        // clock.
        work = text;
        state.ResumeTiming();
        const int id = CSV_LoadGridFromText(work.data());
        benchmark::DoNotOptimize(id);
        state.PauseTiming();
        // Drops the grid just made, untimed, so grids don't pile up across iterations.
        DS_FreeAll();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_PlainSplit(benchmark::State& state) {
    const std::string text = Text();
    for (auto _ : state) {
        std::vector<std::vector<std::string>> rows;
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find_first_of("\r\n", start);
            if (end == std::string::npos) end = text.size();
            std::vector<std::string> fields;
            size_t f = start;
            // Running i up to end itself closes the last field, which has no comma after it: "a,b"
            // gives (0,1) at i=1 and (2,1) at i=3.
            for (size_t i = start; i <= end; ++i)
                if (i == end || text[i] == ',') {
                    fields.emplace_back(text, f, i - f);
                    f = i + 1;
                }
            rows.push_back(std::move(fields));
            // Skips the whole run of line-end characters, so "\r\n" makes no empty row; npos means
            // only line ends were left.
            start = text.find_first_not_of("\r\n", end);
            if (start == std::string::npos) break;
        }
        benchmark::DoNotOptimize(rows.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

BENCHMARK(BM_CsvLoadGrid)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainSplit)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // These strings must match the registered function names.
    return bench::RunWithRatios(argc, argv,
                                {{"CSV into a grid vs plain split", "BM_CsvLoadGrid", "BM_PlainSplit"}});
}
