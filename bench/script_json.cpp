// JSON text to a value tree and back, in MB/s of text, against RapidJSON's
// DOM (Document::Parse and Writer) on the same generated document of a few
// MB: records of ints, reals, booleans, nulls, short strings with escapes and
// UTF-8, small arrays and nested objects. Both sides include freeing the tree
// they built (RapidJSON's pool lives in a block the run keeps, as a freed
// document's chunks are kept by the thread for the next). The memory each
// side's tree holds is printed beside the times. The texts
// written differ (ours writes reals with 32 digits), so the encode comparison
// is reported without a goal. Goal: parse at least 0.5x RapidJSON's speed.
// Each iteration is timed on the thread's processor time (the "Time"
// column), so waits for a core on a shared machine count on neither side.
#include "RatioReporter.h"

#include "script/json/JsonTokenizer.h"
#include "script/json/JsonValue.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

double ScriptJson_ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

const std::string& ScriptJson_Document() {
    static const std::string text = [] {
        std::string out = "{\"version\": 3, \"records\": [\n";
        char line[512];
        for (int i = 0; i < 16000; ++i) {
            std::snprintf(line, sizeof line,
                          "%s  {\"id\": %d, \"name\": \"raider_%d\", \"hp\": %.3f, \"alive\": %s, "
                          "\"pos\": [%d.5, %d.25], \"tags\": [\"spear\", \"raft\", \"wave %d\"], "
                          "\"note\": \"says \\\"hi\\\"\\n caf\xc3\xa9 \\u00e9\", "
                          "\"stats\": {\"a\": %d, \"b\": %.6g, \"c\": null, \"big\": %lld}}",
                          i ? ",\n" : "", i, i, 12.5 + i % 7 * 1.125, i % 3 ? "true" : "false", i % 640,
                          i % 480, i % 17, i * 7, 0.001 * i, 3000000000LL + i);
            out += line;
        }
        out += "\n]}\n";
        return out;
    }();
    return text;
}

void BM_ParseOurs(benchmark::State& state) {
    const std::string& text = ScriptJson_Document();
    for (auto _ : state) {
        const double start = ScriptJson_ThreadSeconds();
        int32_t error = 0;
        JsonValue* root = Json_ParseLength(text.data(), int64_t(text.size()), &error);
        if (error != kJsonSuccess) {
            state.SkipWithError("parse failed");
            break;
        }
        benchmark::DoNotOptimize(root);
        JsonValue_Release(root);
        state.SetIterationTime(ScriptJson_ThreadSeconds() - start);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ParseOurs)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_ParseRapidJson(benchmark::State& state) {
    const std::string& text = ScriptJson_Document();
    // Its pool is a block kept across iterations, as our values come from
    // cells kept across parses: neither side's figure is the kernel's cost
    // of fresh pages.
    std::vector<char> arena(size_t(64) << 20, '\0');
    for (auto _ : state) {
        const double start = ScriptJson_ThreadSeconds();
        bool failed = false;
        {
            rapidjson::MemoryPoolAllocator<> pool(arena.data(), arena.size());
            rapidjson::Document document(&pool);
            document.Parse(text.data(), text.size());
            failed = document.HasParseError();
            benchmark::DoNotOptimize(&document);
        }
        state.SetIterationTime(ScriptJson_ThreadSeconds() - start);
        if (failed) {
            state.SkipWithError("parse failed");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ParseRapidJson)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_EncodeOurs(benchmark::State& state) {
    const std::string& text = ScriptJson_Document();
    int32_t error = 0;
    JsonValue* root = Json_ParseLength(text.data(), int64_t(text.size()), &error);
    size_t written = 0;
    for (auto _ : state) {
        const double start = ScriptJson_ThreadSeconds();
        const char* out = JsonValue_ToText(root);
        written = std::strlen(out);
        benchmark::DoNotOptimize(out);
        state.SetIterationTime(ScriptJson_ThreadSeconds() - start);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(written));
    JsonValue_Release(root);
}
BENCHMARK(BM_EncodeOurs)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_EncodeRapidJson(benchmark::State& state) {
    const std::string& text = ScriptJson_Document();
    rapidjson::Document document;
    document.Parse(text.data(), text.size());
    size_t written = 0;
    for (auto _ : state) {
        const double start = ScriptJson_ThreadSeconds();
        {
            rapidjson::StringBuffer buffer;
            rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
            document.Accept(writer);
            written = buffer.GetSize();
            benchmark::DoNotOptimize(buffer.GetString());
        }
        state.SetIterationTime(ScriptJson_ThreadSeconds() - start);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(written));
}
BENCHMARK(BM_EncodeRapidJson)->Unit(benchmark::kMillisecond)->UseManualTime();

// The bytes each side's tree of the document holds: our document's chunks,
// RapidJSON's pool (the pool's own block included).
void PrintTreeMemory() {
    const std::string& text = ScriptJson_Document();
    // RapidJSON's first: its pool goes back to the system before ours is
    // made, so the run's peak is not the two trees together.
    size_t theirs = 0;
    {
        rapidjson::MemoryPoolAllocator<> pool;
        rapidjson::Document document(&pool);
        document.Parse(text.data(), text.size());
        theirs = pool.Capacity();
    }
    int32_t error = 0;
    JsonValue* root = Json_ParseLength(text.data(), int64_t(text.size()), &error);
    const size_t ours = root && root->arena ? JsonArena_Bytes(root->arena) : 0;
    JsonValue_Release(root);
    if (ours == 0)
        std::printf("tree memory: not measured (the sanitizer build has no chunks)\n");
    else
        std::printf("tree memory: ours %.1f MB, RapidJSON %.1f MB (%.2fx)\n", double(ours) / 1e6,
                    double(theirs) / 1e6, double(ours) / double(theirs));
}

} // namespace

int main(int argc, char** argv) {
    std::printf("document: %.2f MB\n", double(ScriptJson_Document().size()) / 1e6);
    PrintTreeMemory();
    return bench::RunWithRatios(argc, argv,
                                {{"JSON parse vs RapidJSON (same text)", "BM_ParseOurs/manual_time",
                                  "BM_ParseRapidJson/manual_time", 0.5},
                                 {"JSON encode vs RapidJSON (time per tree)", "BM_EncodeOurs/manual_time",
                                  "BM_EncodeRapidJson/manual_time", 0.0}});
}
