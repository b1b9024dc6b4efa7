// Replays a fuzz target's corpus without libFuzzer: every file under the
// given paths goes through the target once, after the empty input libFuzzer
// also starts with. A crash or sanitizer report fails the run.
//   fuzz_replay <target> <file or folder> ...
// With --mutate <seconds> [--seed <n>] [--crash <file>] first, or
// RUNNER_FUZZ_MUTATE_SECONDS (and RUNNER_FUZZ_SEED) set, the replay is
// followed by blind mutation of the corpus for that long: no coverage
// guidance, but no second (clang) build either, so a small machine still
// mutates every target. The input that fails is written to the crash file
// (fuzz-<target>-crash in the current folder unless named).
// An input that runs longer than --input-seconds <s> (RUNNER_FUZZ_INPUT_SECONDS,
// default 20, 0 for no limit) is written to fuzz-<target>-hang (or --hang
// <file>) and fails the run, so a hang never stalls CI silently.
#include "fuzz/replay/FuzzReplay.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

namespace {

// The input being run, written out when the run dies on it.
const char* g_fuzzReplayCrashPath = nullptr;
const uint8_t* g_fuzzReplayCurrent = nullptr;
size_t g_fuzzReplayCurrentSize = 0;

// Only calls that are safe in a signal handler.
bool FuzzReplay_WriteCurrentTo(const char* path) {
    if (!path || !g_fuzzReplayCurrent) return false;
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < g_fuzzReplayCurrentSize) {
        const ssize_t n = ::write(fd, g_fuzzReplayCurrent + done, g_fuzzReplayCurrentSize - done);
        if (n <= 0) break;
        done += size_t(n);
    }
    ::close(fd);
    return done == g_fuzzReplayCurrentSize;
}

void FuzzReplay_WriteCurrent() {
    FuzzReplay_WriteCurrentTo(g_fuzzReplayCrashPath);
}

// The per-input time limit: a thread that checks, a few times a second,
// how long the current input has been running. The lock keeps the input
// alive while the watchdog writes it out.
struct FuzzReplayWatchdog {
    std::mutex lock;
    std::chrono::steady_clock::time_point started;
    bool running = false;
    double limitSeconds = 20;
    std::string targetName;
    std::string hangPath;
};
FuzzReplayWatchdog g_fuzzReplayWatchdog;

[[noreturn]] void FuzzReplay_WatchdogLoop() {
    FuzzReplayWatchdog& w = g_fuzzReplayWatchdog;
    const auto limit = std::chrono::duration<double>(w.limitSeconds);
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::lock_guard<std::mutex> hold(w.lock);
        if (!w.running || std::chrono::steady_clock::now() - w.started < limit) continue;
        const bool saved = FuzzReplay_WriteCurrentTo(w.hangPath.c_str());
        std::fprintf(stderr, "fuzz_replay: %s: an input ran longer than %gs (a hang); %s %s\n", w.targetName.c_str(),
                     w.limitSeconds, saved ? "it is saved as" : "could not save it as", w.hangPath.c_str());
        std::fflush(stderr);
        std::_Exit(1);
    }
}

void FuzzReplay_OnSignal(int signal) {
    FuzzReplay_WriteCurrent();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void FuzzReplay_Run(const FuzzReplayTarget* target, const std::vector<uint8_t>& bytes) {
    // A heap block of exactly the input's size, as libFuzzer gives, so the
    // sanitizer catches a read past the end.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.empty() ? 1 : bytes.size()]);
    if (!bytes.empty()) std::memcpy(exact.get(), bytes.data(), bytes.size());
    {
        std::lock_guard<std::mutex> hold(g_fuzzReplayWatchdog.lock);
        // Never null while running, so the empty input is written out too.
        static const uint8_t kNoBytes[1] = {0};
        g_fuzzReplayCurrent = bytes.empty() ? kNoBytes : bytes.data();
        g_fuzzReplayCurrentSize = bytes.size();
        g_fuzzReplayWatchdog.started = std::chrono::steady_clock::now();
        g_fuzzReplayWatchdog.running = true;
    }
    target->testOneInput(exact.get(), bytes.size());
    std::lock_guard<std::mutex> hold(g_fuzzReplayWatchdog.lock);
    g_fuzzReplayWatchdog.running = false;
    g_fuzzReplayCurrent = nullptr;
}

// One to four of the usual byte-level mutations, or a splice of two inputs.
void FuzzReplay_Mutate(std::vector<uint8_t>* input, const std::vector<std::vector<uint8_t>>& corpus,
                       std::mt19937_64* rng) {
    static const uint8_t kInteresting[] = {0x00, 0x01, 0x7F, 0x80, 0xFF, 0x10, 0x20, 0x40, 0xFE};
    std::vector<uint8_t>& in = *input;
    auto below = [&](size_t n) { return n == 0 ? size_t(0) : size_t((*rng)() % n); };
    const int steps = 1 + int(below(4));
    for (int k = 0; k < steps; ++k) {
        switch (below(in.empty() ? 2 : 8)) {
        case 0: // insert random bytes
            in.insert(in.begin() + std::ptrdiff_t(below(in.size() + 1)), 1 + below(8), uint8_t((*rng)()));
            break;
        case 1: { // splice with another input
            const std::vector<uint8_t>& other = corpus[below(corpus.size())];
            if (other.empty()) break;
            const size_t from = below(other.size());
            const size_t length = 1 + below(other.size() - from);
            in.insert(in.begin() + std::ptrdiff_t(below(in.size() + 1)), other.begin() + std::ptrdiff_t(from),
                      other.begin() + std::ptrdiff_t(from + length));
            break;
        }
        case 2: // flip a bit
            in[below(in.size())] ^= uint8_t(1u << below(8));
            break;
        case 3: // a random byte
            in[below(in.size())] = uint8_t((*rng)());
            break;
        case 4: // an interesting byte
            in[below(in.size())] = kInteresting[below(sizeof kInteresting)];
            break;
        case 5: { // erase a range
            const size_t at = below(in.size());
            in.erase(in.begin() + std::ptrdiff_t(at), in.begin() + std::ptrdiff_t(at + 1 + below(in.size() - at)));
            break;
        }
        case 6: { // copy a range over another place
            const size_t from = below(in.size()), to = below(in.size());
            const size_t length = 1 + below(std::min(in.size() - from, in.size() - to));
            std::memmove(in.data() + to, in.data() + from, length);
            break;
        }
        default: { // a little-endian 32-bit field nudged or set to a limit
            if (in.size() < 4) break;
            const size_t at = below(in.size() - 3);
            uint32_t v;
            std::memcpy(&v, in.data() + at, 4);
            const uint32_t limits[] = {0u, 1u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, v + 1, v - 1, v * 2};
            v = limits[below(std::size(limits))];
            std::memcpy(in.data() + at, &v, 4);
            break;
        }
        }
    }
    // Inputs stay small enough to run many in a short pass.
    if (in.size() > (64u << 10)) in.resize(64u << 10);
}

const FuzzReplayTarget* FuzzReplay_Find(const char* name) {
    for (const FuzzReplayTarget* t = g_FuzzReplayTargets; t->name; ++t)
        if (std::strcmp(t->name, name) == 0) return t;
    return nullptr;
}

bool FuzzReplay_Collect(const std::filesystem::path& path, std::vector<std::filesystem::path>* files) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) {
        files->push_back(path);
        return true;
    }
    if (!std::filesystem::is_directory(path, ec)) return false;
    for (auto it = std::filesystem::recursive_directory_iterator(path, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file(ec)) files->push_back(it->path());
    return !ec;
}

} // namespace

int main(int argc, char** argv) {
    const char* envSeconds = std::getenv("RUNNER_FUZZ_MUTATE_SECONDS");
    const char* envSeed = std::getenv("RUNNER_FUZZ_SEED");
    const char* envInputSeconds = std::getenv("RUNNER_FUZZ_INPUT_SECONDS");
    double mutateSeconds = envSeconds ? std::atof(envSeconds) : 0;
    if (envInputSeconds) g_fuzzReplayWatchdog.limitSeconds = std::atof(envInputSeconds);
    const char* hangPathOption = nullptr;
    uint64_t seed = envSeed ? std::strtoull(envSeed, nullptr, 10) : uint64_t(std::time(nullptr));
    int first = 1;
    while (first + 1 < argc && std::strncmp(argv[first], "--", 2) == 0) {
        if (std::strcmp(argv[first], "--mutate") == 0)
            mutateSeconds = std::atof(argv[first + 1]);
        else if (std::strcmp(argv[first], "--seed") == 0)
            seed = std::strtoull(argv[first + 1], nullptr, 10);
        else if (std::strcmp(argv[first], "--crash") == 0)
            g_fuzzReplayCrashPath = argv[first + 1];
        else if (std::strcmp(argv[first], "--hang") == 0)
            hangPathOption = argv[first + 1];
        else if (std::strcmp(argv[first], "--input-seconds") == 0)
            g_fuzzReplayWatchdog.limitSeconds = std::atof(argv[first + 1]);
        else
            break;
        first += 2;
    }
    if (argc - first < 1) {
        std::fprintf(stderr, "usage: fuzz_replay [--mutate <seconds>] [--seed <n>] [--crash <file>] [--hang <file>] "
                             "[--input-seconds <s>] <target> <file or folder> ...\n");
        return 2;
    }
    const FuzzReplayTarget* target = FuzzReplay_Find(argv[first]);
    if (!target) {
        std::fprintf(stderr, "fuzz_replay: no target named %s\n", argv[first]);
        return 2;
    }
    std::vector<std::filesystem::path> files;
    for (int i = first + 1; i < argc; ++i)
        if (!FuzzReplay_Collect(argv[i], &files))
            std::fprintf(stderr, "fuzz_replay: %s: no corpus there, replaying the empty input only\n", argv[i]);
    std::sort(files.begin(), files.end());
    const std::string crashPath = std::string("fuzz-") + target->name + "-crash";
    if (mutateSeconds > 0 && !g_fuzzReplayCrashPath) g_fuzzReplayCrashPath = crashPath.c_str();
    if (g_fuzzReplayCrashPath) {
        if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(FuzzReplay_WriteCurrent);
        for (int signal : {SIGABRT, SIGILL, SIGSEGV, SIGBUS, SIGFPE})
            std::signal(signal, FuzzReplay_OnSignal);
    }

    if (g_fuzzReplayWatchdog.limitSeconds > 0) {
        g_fuzzReplayWatchdog.targetName = target->name;
        g_fuzzReplayWatchdog.hangPath = hangPathOption ? hangPathOption : std::string("fuzz-") + target->name + "-hang";
        std::thread(FuzzReplay_WatchdogLoop).detach();
    }

    if (target->initialize) target->initialize(&argc, &argv);
    // libFuzzer never passes a null pointer, not even for the empty input.
    FuzzReplay_Run(target, {});
    std::vector<std::vector<uint8_t>> corpus;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in.eof() && in.fail()) {
            std::fprintf(stderr, "fuzz_replay: cannot read %s\n", file.c_str());
            return 1;
        }
        FuzzReplay_Run(target, bytes);
        corpus.push_back(std::move(bytes));
    }
    std::printf("fuzz_replay: %s replayed %zu inputs\n", target->name, files.size() + 1);
    if (mutateSeconds <= 0) return 0;

    if (corpus.empty()) corpus.emplace_back();
    std::printf("fuzz_replay: %s mutating for %gs, seed %llu\n", target->name, mutateSeconds,
                static_cast<unsigned long long>(seed));
    std::fflush(stdout);
    std::mt19937_64 rng(seed);
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(mutateSeconds);
    size_t runs = 0;
    std::vector<uint8_t> input;
    while (std::chrono::steady_clock::now() < end) {
        input = corpus[size_t(rng() % corpus.size())];
        FuzzReplay_Mutate(&input, corpus, &rng);
        FuzzReplay_Run(target, input);
        ++runs;
    }
    std::printf("fuzz_replay: %s ran %zu mutated inputs in %gs (seed %llu)\n", target->name, runs, mutateSeconds,
                static_cast<unsigned long long>(seed));
    return 0;
}
