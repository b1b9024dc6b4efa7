// The JSON built-ins on a generated document of about a megabyte (records of
// numbers, strings, booleans, nulls, small arrays and nested objects),
// against the JSON layer's own parse and write of the same text in the same
// run: the ratios show what building and reading script values and
// containers costs on top of the text work. json_parse and json_decode
// include freeing what they built (the collector's work is left out of the
// timing); the reference includes freeing its tree. Report only: no goal.
// Each iteration is timed on the thread's processor time, so waits for a
// core on a shared machine do not blur the ratios.
#include "RatioReporter.h"

#include "core/base/Timing.h"
#include "core/gc/GarbageCollector.h"
#include "core/value/RefCountedString.h"
#include "data/containers/DsCore.h"
#include "data/containers/DsMap.h"
#include "data/json/JsonBuiltins.h"
#include "script/json/JsonTokenizer.h"
#include "script/json/JsonValue.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// Parsing and writing of one shared document are timed at three levels: the plain JsonValue tree,
// script values, and maps reached by id. Each loop reads the calling thread's processor time in
// seconds before and after the work and reports the difference through SetIterationTime, so
// whatever follows the second reading is not counted. The benchmarks of built-ins run Setup first,
// wrap the text with DocumentValue and go through Call. main then compares them with the tree
// benchmarks.
double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// The text is built on the first call and kept for the life of the process, so the benchmarks
// share one string and pointers into it stay valid.
const std::string& Document() {
    static const std::string text = [] {
        std::string out = "{\"version\": 3, \"records\": [\n";
        char line[512];
        for (int i = 0; i < 4000; ++i) {
            // The separator goes before every record but the first, which leaves no trailing
            // comma. Fields vary with the index: record 8 gets hp 12.5 + 1 * 1.125 = 13.625 and
            // alive true. A record must fit in the 512-byte line, since snprintf would cut it and
            // break the JSON.
            std::snprintf(line, sizeof line,
                          "%s  {\"id\": %d, \"name\": \"raider_%d\", \"hp\": %.3f, \"alive\": %s, "
                          "\"pos\": [%d.5, %d.25], \"tags\": [\"spear\", \"raft\", \"wave %d\"], "
                          "\"stats\": {\"a\": %d, \"b\": %.6g, \"c\": null}}",
                          i ? ",\n" : "", i, i, 12.5 + i % 7 * 1.125, i % 3 ? "true" : "false", i % 640,
                          i % 480, i % 17, i * 7, 0.001 * i);
            out += line;
        }
        out += "\n]}\n";
        return out;
    }();
    return text;
}

void Setup() {
    // The static initializer runs once per process, however often the benchmarks call this. With
    // the collector's thread disabled, they call GC_CollectAll themselves, outside the timed
    // stretch.
    static bool done = [] {
        Timing_Init();
        GC_SetEnabled(true);
        GC_SetThreadEnabled(false);
        return true;
    }();
    (void)done;
}

// Runs a built-in with one argument and null for both instances. The result starts as undefined,
// so the routine is handed an initialized value. The caller must release what comes back: by Free
// for a value, or by DS_MapDestroyById for a map id.
RValue Call(void (*routine)(RValue*, CInstance*, CInstance*, int, RValue*), RValue* argument) {
    RValue result;
    RValue_MakeUndefined(&result);
    routine(&result, nullptr, nullptr, 1, argument);
    return result;
}

// Returns a string value holding the document; the caller must Free it.
RValue DocumentValue() {
    RValue text;
    RValue_MakeUndefined(&text);
    RValue_MakeString(&text, Document().c_str());
    return text;
}

void BM_ParseTree(benchmark::State& state) {
    const std::string& text = Document();
    for (auto _ : state) {
        const double start = ThreadSeconds();
        JsonValue* root = Json_Parse(text.c_str());
        benchmark::DoNotOptimize(root);
        // Released before the second clock reading, to match the built-ins' parse loops, which
        // also time the release of what they built.
        JsonValue_Release(root);
        state.SetIterationTime(ThreadSeconds() - start);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ParseTree)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_WriteTree(benchmark::State& state) {
    // Parsed once outside the loop, so only the writing is timed.
    JsonValue* root = Json_Parse(Document().c_str());
    for (auto _ : state) {
        const double start = ThreadSeconds();
        benchmark::DoNotOptimize(JsonValue_ToText(root));
        state.SetIterationTime(ThreadSeconds() - start);
    }
    JsonValue_Release(root);
}
BENCHMARK(BM_WriteTree)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_JsonParse(benchmark::State& state) {
    Setup();
    RValue text = DocumentValue();
    for (auto _ : state) {
        const double start = ThreadSeconds();
        RValue value = Call(F_JsonParse, &text);
        benchmark::DoNotOptimize(value.obj);
        value.Free();
        state.SetIterationTime(ThreadSeconds() - start);
        // Comes after the clock reading, so collection is not charged to the parse, and garbage
        // from one iteration does not pile up into the next.
        GC_CollectAll();
    }
    text.Free();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Document().size()));
}
BENCHMARK(BM_JsonParse)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_JsonStringify(benchmark::State& state) {
    Setup();
    RValue text = DocumentValue();
    RValue value = Call(F_JsonParse, &text);
    // Keeps the parsed value reachable for the collector while the loop reads it. The push must be
    // matched by the pop after the loop.
    GC_PushRoot(value.obj);
    for (auto _ : state) {
        const double start = ThreadSeconds();
        RValue written = Call(F_JsonStringify, &value);
        benchmark::DoNotOptimize(written.str);
        written.Free();
        state.SetIterationTime(ThreadSeconds() - start);
    }
    // The root goes first, then the value, so the final collection can reclaim what the parse
    // built before another benchmark starts.
    GC_PopRoots(1);
    value.Free();
    text.Free();
    GC_CollectAll();
}
BENCHMARK(BM_JsonStringify)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_JsonDecode(benchmark::State& state) {
    Setup();
    RValue text = DocumentValue();
    for (auto _ : state) {
        const double start = ThreadSeconds();
        RValue id = Call(F_JsonDecode, &text);
        // The built-in returns the map's id as a real, so the map is destroyed by id. This is
        // inside the timed stretch, like the tree's release in BM_ParseTree.
        DS_MapDestroyById(int(id.real));
        state.SetIterationTime(ThreadSeconds() - start);
    }
    text.Free();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Document().size()));
}
BENCHMARK(BM_JsonDecode)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_JsonEncode(benchmark::State& state) {
    Setup();
    RValue text = DocumentValue();
    // One decoded map serves all iterations and is destroyed after the loop, so neither decoding
    // nor destruction is timed.
    RValue id = Call(F_JsonDecode, &text);
    for (auto _ : state) {
        const double start = ThreadSeconds();
        RValue written = Call(F_JsonEncode, &id);
        benchmark::DoNotOptimize(written.str);
        written.Free();
        state.SetIterationTime(ThreadSeconds() - start);
    }
    DS_MapDestroyById(int(id.real));
    text.Free();
}
BENCHMARK(BM_JsonEncode)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace

int main(int argc, char** argv) {
    std::printf("document: %.2f MB\n", double(Document().size()) / 1e6);
    // UseManualTime adds the /manual_time suffix to the run names, so the pairs must carry it to
    // find their runs.
    return bench::RunWithRatios(
        argc, argv,
        {{"json_parse vs parse alone", "BM_JsonParse/manual_time", "BM_ParseTree/manual_time", 0.0},
         {"json_decode vs parse alone", "BM_JsonDecode/manual_time", "BM_ParseTree/manual_time", 0.0},
         {"json_stringify vs write alone", "BM_JsonStringify/manual_time", "BM_WriteTree/manual_time", 0.0},
         {"json_encode vs write alone", "BM_JsonEncode/manual_time", "BM_WriteTree/manual_time", 0.0}});
}
