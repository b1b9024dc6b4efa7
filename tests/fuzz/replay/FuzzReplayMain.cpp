// Replays a fuzz target's corpus without libFuzzer: every file under the
// given paths goes through the target once, after the empty input libFuzzer
// also starts with. A crash or sanitizer report fails the run.
//   fuzz_replay <target> <file or folder> ...
#include "fuzz/replay/FuzzReplay.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace {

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
    if (argc < 2) {
        std::fprintf(stderr, "usage: fuzz_replay <target> <file or folder> ...\n");
        return 2;
    }
    const FuzzReplayTarget* target = FuzzReplay_Find(argv[1]);
    if (!target) {
        std::fprintf(stderr, "fuzz_replay: no target named %s\n", argv[1]);
        return 2;
    }
    std::vector<std::filesystem::path> files;
    for (int i = 2; i < argc; ++i)
        if (!FuzzReplay_Collect(argv[i], &files))
            std::fprintf(stderr, "fuzz_replay: %s: no corpus there, replaying the empty input only\n", argv[i]);
    std::sort(files.begin(), files.end());

    if (target->initialize) target->initialize(&argc, &argv);
    // libFuzzer never passes a null pointer, not even for the empty input.
    static const uint8_t kEmpty[1] = {0};
    target->testOneInput(kEmpty, 0);
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in.eof() && in.fail()) {
            std::fprintf(stderr, "fuzz_replay: cannot read %s\n", file.c_str());
            return 1;
        }
        // A heap block of exactly the input's size, as libFuzzer gives, so
        // the sanitizer catches a read past the end.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.empty() ? 1 : bytes.size()]);
        if (!bytes.empty()) std::memcpy(exact.get(), bytes.data(), bytes.size());
        target->testOneInput(exact.get(), bytes.size());
    }
    std::printf("fuzz_replay: %s replayed %zu inputs\n", target->name, files.size() + 1);
    return 0;
}
