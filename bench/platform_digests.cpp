// md5_file and sha1_file over a 100 MiB saved file, read in 2048-byte
// pieces, against the same digest of the file read whole in one call.
// Goal: at most 1.3 times the reference's time.
#include "RatioReporter.h"

#include "core/base/Md5.h"
#include "core/base/Sha1.h"
#include "core/services/GameDataInfo.h"
#include "core/services/ShellServices.h"
#include "net/platformservices/PlatformDigests.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Compares the digest call that games use on a saved file with hashing the same bytes from one
// large buffer, for MD5 and SHA-1. BenchFile() prepares the input on first use: it makes a
// temporary directory, points the save area at it and fills a file with repeatable noise. The
// engine side then finds the file by its short name, the reference side by its full path. main
// runs the comparisons first and removes the directory after them.
constexpr size_t kDigestBenchBytes = size_t(100) << 20;
constexpr const char* kDigestBenchName = "digest_bench.bin";

// A smoke run digests 4 MiB: still two thousand pieces, and its figures
// judge nothing.
size_t DigestBench_Bytes() {
    return bench::BenchUnit_Smoke() ? size_t(4) << 20 : kDigestBenchBytes;
}

struct DigestBenchFile {
    std::string root;
    std::string path; // in the save area
    bool ready = false;
};

DigestBenchFile& BenchFile() {
    static DigestBenchFile file = [] {
        DigestBenchFile f;
        char pattern[] = "/tmp/runner-digest-bench-XXXXXX";
        // On failure root stays empty and ready false: the benchmarks skip with an error and main
        // has nothing to remove.
        if (!mkdtemp(pattern)) return f;
        // Stored as soon as the directory exists, so main can remove it even if writing the file
        // fails.
        f.root = pattern;
        setenv("XDG_DATA_HOME", f.root.c_str(), 1);
        // The game name must equal the folder made below, since Digest_File is given just the file
        // name and looks in the save area.
        GameData_Info().gameName = "DigestBench";
        Platform_SetDataDirectory((f.root + "/").c_str());
        Platform_ResetSavePrePend();
        const std::string folder = f.root + "/DigestBench";
        std::filesystem::create_directories(folder);
        f.path = folder + "/" + kDigestBenchName;
        std::vector<char> bytes(DigestBench_Bytes());
        // A xorshift generator with a fixed start gives the same bytes on each run. The start must
        // not be zero, as shifts and xors would keep it at zero.
        uint32_t x = 2463534242u;
        for (char& b : bytes) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            b = char(x);
        }
        std::ofstream out(f.path, std::ios::binary);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        f.ready = bool(out);
        return f;
    }();
    return file;
}

std::vector<char> ReadWhole(const std::string& path) {
    std::vector<char> bytes;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return bytes;
    bytes.resize(DigestBench_Bytes());
    // Shrinks the buffer to what was read, so a short file shows up as a size mismatch in the
    // callers, and one that cannot be opened as an empty result.
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
    std::fclose(file);
    return bytes;
}

void BM_Md5File(benchmark::State& state) {
    if (!BenchFile().ready) return state.SkipWithError("the 100 MiB input could not be written");
    for (auto _ : state) {
        const std::string digest = Digest_File(kDigestBenchName, false);
        // MD5 has 16 bytes, so its hex text has 32 characters; SHA-1 has 20 bytes and 40
        // characters. Any other length counts as a failed read, which would otherwise pass for a
        // very fast one.
        if (digest.size() != 32) return state.SkipWithError("md5_file gave no digest");
        benchmark::DoNotOptimize(digest.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(DigestBench_Bytes()));
}

void BM_Md5Whole(benchmark::State& state) {
    if (!BenchFile().ready) return state.SkipWithError("the 100 MiB input could not be written");
    for (auto _ : state) {
        // Read again in every iteration, so the reference also pays for file access and for its
        // buffer.
        const std::vector<char> bytes = ReadWhole(BenchFile().path);
        if (bytes.size() != DigestBench_Bytes()) return state.SkipWithError("the input could not be read");
        Md5Context md5;
        Md5_Init(&md5);
        Md5_Update(&md5, bytes.data(), bytes.size());
        Md5_Final(&md5);
        benchmark::DoNotOptimize(md5.digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(DigestBench_Bytes()));
}

void BM_Sha1File(benchmark::State& state) {
    if (!BenchFile().ready) return state.SkipWithError("the 100 MiB input could not be written");
    for (auto _ : state) {
        const std::string digest = Digest_File(kDigestBenchName, true);
        if (digest.size() != 40) return state.SkipWithError("sha1_file gave no digest");
        benchmark::DoNotOptimize(digest.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(DigestBench_Bytes()));
}

void BM_Sha1Whole(benchmark::State& state) {
    if (!BenchFile().ready) return state.SkipWithError("the 100 MiB input could not be written");
    for (auto _ : state) {
        const std::vector<char> bytes = ReadWhole(BenchFile().path);
        if (bytes.size() != DigestBench_Bytes()) return state.SkipWithError("the input could not be read");
        Sha1Context sha;
        Sha1_Init(&sha);
        Sha1_Update(&sha, bytes.data(), bytes.size());
        Sha1_Final(&sha);
        benchmark::DoNotOptimize(sha.intermediateHash);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(DigestBench_Bytes()));
}

// Wall-clock time includes waiting for the file, which CPU time would miss. It also adds
// "/real_time" to the benchmark names, and main has to spell them that way.
BENCHMARK(BM_Md5File)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Md5Whole)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Sha1File)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Sha1Whole)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // The goal is a time ratio of at most 1.3: a speed-up of at least 1 / 1.3.
    const int result = bench::RunWithRatios(argc, argv,
                                            {{"md5_file vs whole-file MD5", "BM_Md5File/real_time",
                                              "BM_Md5Whole/real_time", 1.0 / 1.3},
                                             {"sha1_file vs whole-file SHA-1", "BM_Sha1File/real_time",
                                              "BM_Sha1Whole/real_time", 1.0 / 1.3}});
    std::error_code error;
    // If a filter left out every benchmark, this call is the first one and makes the file just
    // before removing it. The error code overload keeps a failed removal from throwing, so the
    // result of the comparison is still returned.
    if (!BenchFile().root.empty()) std::filesystem::remove_all(BenchFile().root, error);
    return result;
}
