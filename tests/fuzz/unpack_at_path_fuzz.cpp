// Start-up unpacking of "first@second@last" file names, in a scratch
// folder of its own. The first byte holds switches (bit 0: the named file
// exists, bit 1: its target exists already), the rest is the name. A name
// that moves must land at its '@'-to-'/' target with its bytes; one that
// does not must leave the file and any target as they were; nothing may be
// made outside the scratch folder.

#include "FuzzScratch.h"
#include "shell/Platform.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

// <scratch>/work is where names are unpacked; <scratch> must hold only it.
// The process's own folder is left as it is (libFuzzer's corpus paths may
// be relative to it) except during the call.
const fs::path& UnpackFuzz_Scratch() {
    static const fs::path* scratch = [] {
        auto* root = new fs::path(fuzzscratch::MakeDir("unpack-fuzz-")); // outlives the exit handler
        fs::create_directory(*root / "work");
        std::atexit([] {
            std::error_code error;
            fs::remove_all(UnpackFuzz_Scratch(), error);
        });
        return root;
    }();
    return *scratch;
}

std::string UnpackFuzz_Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool UnpackFuzz_Write(const fs::path& path, const std::string& bytes) {
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    return bool(out);
}

bool UnpackFuzz_IsFile(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(fs::symlink_status(path, error));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path& scratch = UnpackFuzz_Scratch();
    if (size < 2 || size > 4096) return 0;
    const int home = open(".", O_RDONLY | O_DIRECTORY);
    if (home < 0 || chdir((scratch / "work").c_str()) != 0) __builtin_trap();
    std::string name(reinterpret_cast<const char*>(data + 1), size - 1);
    name.resize(std::min(name.size(), name.find('\0')));
    std::string target = name;
    std::replace(target.begin(), target.end(), '@', '/');
    // Only a plain name in this folder can be made as a file to move.
    const bool plain = !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
    const bool source = plain && (data[0] & 1) && UnpackFuzz_Write(name, "moved bytes");
    // A target of its own is made only inside the scratch folder.
    const fs::path normal = fs::path(target).lexically_normal();
    const bool inside = !normal.empty() && !normal.is_absolute() && *normal.begin() != "..";
    const bool targetMade =
        source && (data[0] & 2) && target != name && inside && UnpackFuzz_Write(target, "kept bytes");

    const bool moved = Platform_UnpackAtPath(name.c_str());

    if (moved) {
        if (!source || targetMade || UnpackFuzz_IsFile(name)) __builtin_trap();
        if (UnpackFuzz_Read(target) != "moved bytes") __builtin_trap();
    } else {
        if (source && UnpackFuzz_Read(name) != "moved bytes") __builtin_trap();
        if (targetMade && UnpackFuzz_Read(target) != "kept bytes") __builtin_trap();
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(scratch))
        if (entry.path().filename() != "work") __builtin_trap();
    for (const fs::directory_entry& entry : fs::directory_iterator(scratch / "work"))
        fs::remove_all(entry.path());
    if (fchdir(home) != 0) __builtin_trap();
    close(home);
    return 0;
}
