// Loading a generated 50 MB data file (20000 code entries with reference
// chains, 300000 strings, large raw chunks) against a plain read of the same
// file into memory. Goal: the loader costs at most 1.5 times the read
// (speed-up >= 0.67) and its peak memory stays within the file size + 10%.

#include "RatioReporter.h"

#include "ChunkHelpers.h"
#include "DataFileBuilder.h"
#include "assets/datafile/DataFileLoader.h"
#include "assets/datafile/DataImage.h"
#include "core/base/Console.h"
#include "core/code/BuiltinRegistry.h"
#include "core/code/CodeTable.h"
#include "core/code/CoreBootstrap.h"
#include "core/code/CallStack.h"
#include "core/gc/GCBuiltins.h"
#include "core/code/ScriptRegistry.h"
#include "core/gc/GarbageCollector.h"
#include "core/memory/MemoryManager.h"
#include "core/services/BuiltinVariables.h"
#include "core/services/ShellServices.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kEntries = 20000;
constexpr int kScripts = 10000;
constexpr int kVariables = 5000;
constexpr int kFunctions = 2000;
constexpr int kStrings = 300000;
constexpr size_t kTextureBytes = 22u << 20;
constexpr size_t kSoundBytes = 12u << 20;

std::string g_path;
std::string g_smallPath;

// The large file's share of the full sizes: a smoke run loads a tenth of it
// (5 MB), which still reaches every chunk and every check.
int LargeDivisor() {
    return bench::BenchUnit_Smoke() ? 10 : 1;
}

std::string EntryName(int i, int scripts = kScripts) {
    return i < scripts ? "qvl_Script_s" + std::to_string(i) : "qvl_Object_o" + std::to_string(i) + "_Step_0";
}

void Generate(const std::string& path, int divisor) {
    using namespace databuilder;
    DataFileBuilder file;
    AddHeader(file, HeaderFields());
    std::vector<std::pair<std::string, uint32_t>> scripts;
    const int entries = kEntries / divisor, scriptCount = kScripts / divisor,
              variableCount = kVariables / divisor, functionCount = kFunctions / divisor,
              stringCount = kStrings / divisor;
    for (int i = 0; i < scriptCount; ++i)
        scripts.emplace_back("s" + std::to_string(i), uint32_t(i));
    AddScripts(file, scripts);
    CodeFields code;
    for (int i = 0; i < entries; ++i)
        code.entries.push_back({EntryName(i, scriptCount), std::vector<uint32_t>(64, 0x0A000000u)});
    AddCode(file, code);
    VariablesFields vars;
    vars.instances = uint32_t(variableCount);
    for (int v = 0; v < variableCount; ++v) {
        std::vector<Occurrence> at;
        for (int k = 0; k < 4; ++k)
            at.push_back({size_t(v * 4 + k), 16});
        vars.variables.emplace_back("v" + std::to_string(v), -1, v, at);
    }
    AddVariables(file, vars);
    FunctionsFields functions;
    for (int f = 0; f < functionCount; ++f) {
        std::vector<Occurrence> at;
        for (int k = 0; k < 4; ++k)
            at.push_back({size_t(f * 4 + k), 32});
        functions.functions.emplace_back("s" + std::to_string(f), at);
    }
    AddFunctions(file, functions);
    Blob& tags = file.Chunk("TAGS");
    tags.U32(uint32_t(stringCount));
    for (int s = 0; s < stringCount; ++s)
        tags.String("string number " + std::to_string(s));
    // One large raw texture page, named by one page entry.
    AddTexturePageEntries(file, {PageEntryFields()});
    const uint32_t side = uint32_t(std::sqrt(double(kTextureBytes / size_t(divisor)) / 4.0));
    TexturesFields pages;
    pages.pages.push_back({0, 0, RawPage(side, side, std::vector<uint32_t>(size_t(side) * side, 0x5A5A5A5Au)), {}});
    AddTextures(file, pages);
    file.RawChunk("SOND", std::vector<uint8_t>(kSoundBytes / size_t(divisor), 0x33));
    if (!file.WriteFile(path)) std::exit(1);
}

// The module that matches the generated file.
struct Module {
    std::vector<std::string> names;
    std::vector<CompiledNameRecord> records;
    std::vector<CompiledFunctionEntry> functions;
    std::vector<std::string> variableTexts;
    std::vector<CompiledNameRecord> variables;
    CallStackFrame* head = nullptr;
};
Module g_loadModule;
Module g_smallModule;

RValue* Body(KXObjectBase*, KXObjectBase*, RValue* result, int, RValue**) {
    return result;
}

void Fill(LinkDescriptor* d) {
    Module& m = g_path == g_smallPath ? g_smallModule : g_loadModule;
    d->module.callStackHead = &m.head;
    d->module.functions = m.functions.data();
    d->module.functionCount = int(m.functions.size());
    d->module.instanceVariableCount = int(m.variables.size());
    d->module.variableNames = m.variables.data();
    d->module.variableNameCount = int(m.variables.size());
}

void MakeModule(Module& m, int divisor) {
    const int entries = kEntries / divisor;
    for (int i = 0; i < entries; ++i)
        m.names.push_back(EntryName(i, kScripts / divisor));
    m.records.resize(size_t(entries));
    for (int i = 0; i < entries; ++i) {
        m.records[size_t(i)] = {m.names[size_t(i)].c_str(), 100000 + i};
        m.functions.push_back({m.names[size_t(i)].c_str(), Body, &m.records[size_t(i)]});
    }
    for (int v = 0; v < kVariables / divisor; ++v)
        m.variableTexts.push_back("v" + std::to_string(v));
    for (int v = 0; v < kVariables / divisor; ++v)
        m.variables.push_back({m.variableTexts[size_t(v)].c_str(), 100000 + v});
}

void RegisterCore(int majorVersion) {
    if (Builtin_Count() == 0) {
        static const BuiltinRow kCallStack[] = {{"debug_get_callstack", debug_get_callstack, -1}};
        Builtin_Register(kCallStack);
        if (majorVersion > 1) Builtin_Register(kGCBuiltins);
    }
}

DummyConsole g_loadQuiet;

bool LoadOnce() {
    const bool ok = RunnerLoadGame(g_path, Fill) &&
                    LoadGameHeader(DataFile_Image(), DataFile_ImageLength()) && LoadGameData();
    return ok;
}

void Unload() {
    Script_Free();
    Code_FreeEntries();
    if (GC_GlobalObject()) CoreBootstrap_Shutdown();
    FreeGameData();
    DataFile_ReleaseImage();
}

void BM_LoadDataFile(benchmark::State& state) {
    for (auto _ : state) {
        const bool loaded = LoadOnce();
        state.PauseTiming();
        Unload();
        state.ResumeTiming();
        if (!loaded) {
            state.SkipWithError(("the data file did not load: " + DataFile_LastError()).c_str());
            break;
        }
    }
}

void BM_PlainRead(benchmark::State& state) {
    for (auto _ : state) {
        const int fd = ::open(g_path.c_str(), O_RDONLY);
        struct stat info;
        ::fstat(fd, &info);
        auto* block = static_cast<uint8_t*>(std::malloc(size_t(info.st_size)));
        size_t done = 0;
        while (done < size_t(info.st_size)) {
            const ssize_t got = ::read(fd, block + done, size_t(info.st_size) - done);
            if (got <= 0) break;
            done += size_t(got);
        }
        ::close(fd);
        benchmark::DoNotOptimize(block[done / 2]);
        state.PauseTiming();
        std::free(block);
        state.ResumeTiming();
    }
}

BENCHMARK(BM_LoadDataFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->UseRealTime();

long StatusKb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
    return -1;
}

// Peak resident memory one load adds over the resident memory before it,
// against the file size.
// Negative when the file did not load: there is nothing to measure then.
double PeakOverFile(const char* label) {
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    const long before = StatusKb("VmRSS:");
    const bool ok = LoadOnce();
    const long peak = StatusKb("VmHWM:");
    Unload();
    struct stat info;
    ::stat(g_path.c_str(), &info);
    const double fileMb = double(info.st_size) / (1 << 20);
    const double addedMb = double(peak - before) / 1024.0;
    if (!ok) {
        std::fprintf(stderr, "peak memory, %s: the data file did not load: %s\n", label,
                     DataFile_LastError().c_str());
        return -1.0;
    }
    std::printf("peak memory, %s: %.1f MB added for a %.1f MB file: %.3f x file size\n", label, addedMb,
                fileMb, addedMb / fileMb);
    return addedMb / fileMb;
}

// The goal is judged on the first load of a process, which also grows the
// runtime's own tables (collector object table, allocator pools) once: it is
// what a player's start-up costs. Measured in a child, which the second
// figure must not inherit; the child hands its ratio back through a pipe.
bool ReportPeakMemory() {
    std::printf("\n");
    std::fflush(stdout);
    double first = -1.0;
    int channel[2];
    if (::pipe(channel) == 0) {
        if (const pid_t child = ::fork(); child == 0) {
            ::close(channel[0]);
            const double ratio = PeakOverFile("first load of the process");
            std::fflush(stdout);
            const bool sent = ::write(channel[1], &ratio, sizeof ratio) == ssize_t(sizeof ratio);
            std::_Exit(ratio < 0 || !sent ? 1 : 0);
        } else {
            ::close(channel[1]);
            double ratio = -1.0;
            const bool received = child > 0 && ::read(channel[0], &ratio, sizeof ratio) == ssize_t(sizeof ratio);
            ::close(channel[0]);
            int status = 0;
            if (child > 0) ::waitpid(child, &status, 0);
            if (received && WIFEXITED(status) && WEXITSTATUS(status) == 0) first = ratio;
        }
    }
    // For comparison: what a load adds once a small game has grown those
    // tables, i.e. the loader's own cost.
    const std::string big = g_path;
    g_path = g_smallPath;
    LoadOnce();
    Unload();
    g_path = big;
    const double later = PeakOverFile("after a small game ran");
    std::printf("goal: first load within file size + 10%% (<= 1.10): %s\n\n",
                bench::Verdict(first >= 0, first <= 1.10));
    return first >= 0 && later >= 0;
}

} // namespace

int main(int argc, char** argv) {
    // Known before the files are made, which a smoke run makes smaller.
    bench::RoundOptions rounds;
    if (bench::BenchUnit_TakeSmoke(&argc, argv)) rounds.rounds = 1;
    // DATAFILE_BENCH_FILE keeps the generated file between runs (a smoke
    // run's beside it, as its module is smaller).
    const char* kept = std::getenv("DATAFILE_BENCH_FILE");
    g_path = kept ? std::string(kept) + (LargeDivisor() == 1 ? "" : ".smoke")
                  : "/tmp/datafile_load_bench_" + std::to_string(::getpid()) + ".win";
    struct stat existing;
    g_smallPath = g_path + ".small";
    if (!kept || ::stat(g_path.c_str(), &existing) != 0) {
        // Made in a child, so the builder's memory never counts as the loader's.
        const pid_t child = ::fork();
        if (child == 0) {
            Generate(g_path, LargeDivisor());
            Generate(g_smallPath, 100);
            std::_Exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
    }

    g_LogConsole = &g_loadQuiet;
    g_DebugConsole = &g_loadQuiet;
    Runner_Options().headless = true;
    Variable_BuiltIn_Init();
    DataFile_SetBuiltinRegistration(RegisterCore);
    MakeModule(g_loadModule, LargeDivisor());
    MakeModule(g_smallModule, 100);
    const std::string label = "load vs plain read (" + std::to_string(50 / LargeDivisor()) + " MB)";
    const int result = !ReportPeakMemory()
                           ? 1
                           : bench::RunWithRatios(argc, argv,
                                                  {{label, "BM_LoadDataFile/real_time", "BM_PlainRead/real_time",
                                                    1.0 / 1.5}},
                                                  rounds);
    if (!kept) {
        std::remove(g_path.c_str());
        std::remove(g_smallPath.c_str());
    }
    return result;
}
