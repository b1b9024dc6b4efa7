// libFuzzer's entry points for fuzz_all, the one program every fuzz target
// is linked into: the target is the one the program was started as
// (build-fuzz/<name>_fuzz links to it), or RUNNER_FUZZ_TARGET's when it was
// started under its own name.
#include "fuzz/replay/FuzzReplay.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const FuzzReplayTarget* g_fuzzAllTarget = nullptr;

const FuzzReplayTarget* FuzzAll_Find(const char* name) {
    for (const FuzzReplayTarget* t = g_FuzzReplayTargets; t->name; ++t)
        if (std::strcmp(t->name, name) == 0) return t;
    return nullptr;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    const char* program = (*argc > 0 && (*argv)[0]) ? (*argv)[0] : "";
    const char* slash = std::strrchr(program, '/');
    g_fuzzAllTarget = FuzzAll_Find(slash ? slash + 1 : program);
    if (!g_fuzzAllTarget)
        if (const char* named = std::getenv("RUNNER_FUZZ_TARGET")) g_fuzzAllTarget = FuzzAll_Find(named);
    if (!g_fuzzAllTarget) {
        std::fprintf(stderr, "fuzz_all: start it as one of these (a link named so) or set RUNNER_FUZZ_TARGET:\n");
        for (const FuzzReplayTarget* t = g_FuzzReplayTargets; t->name; ++t)
            std::fprintf(stderr, "  %s\n", t->name);
        std::exit(2);
    }
    return g_fuzzAllTarget->initialize ? g_fuzzAllTarget->initialize(argc, argv) : 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return g_fuzzAllTarget->testOneInput(data, size);
}
