// EXTN chunk bodies: the first four bytes (little-endian) give where the
// body starts in the rest, the data image; the body runs to its end. Any
// input is read or refused, never read outside the image; what was read is
// looked up by name, and each file's library is placed in a scratch game
// folder, never outside it. Nothing is bound: that would load libraries.

#include "FuzzScratch.h"
#include "assets/datafile/DataFileError.h"
#include "assets/datafile/DataImage.h"
#include "core/base/Console.h"
#include "data/file/PathText.h"
#include "net/extension/Extensions.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

namespace {
DummyConsole g_extnQuiet;

// An empty game folder of this process's own, removed when it exits (held
// past the static destructors the exit runs first).
const std::string& ExtnFuzz_Folder() {
    static const std::string* folder = [] {
        auto* made = new std::string(fuzzscratch::MakeDir("extn_chunk_fuzz_"));
        std::atexit([] { ::rmdir(ExtnFuzz_Folder().c_str()); });
        return made;
    }();
    return *folder;
}

// A library path that leaves the game's folder or still climbs aborts.
void ExtnFuzz_CheckLibraryPath(const std::string& fileName) {
    const std::string& folder = ExtnFuzz_Folder();
    const std::string path = Extension_LibraryPath(folder, fileName);
    if (path.empty()) return;
    if (!Path_IsInside(path, folder) || path.find("/../") != std::string::npos) std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || size > (1u << 20)) return 0;
    g_LogConsole = &g_extnQuiet;
    g_DebugConsole = &g_extnQuiet;
    uint32_t bodyAt = 0;
    std::memcpy(&bodyAt, data, 4);
    std::vector<uint8_t> image(data + 4, data + size);
    if (image.empty()) image.push_back(0);
    bodyAt %= uint32_t(image.size());
    DataFile_SetImage(image.data(), image.size());
    try {
        Extension_Load(image.data() + bodyAt, uint32_t(image.size() - bodyAt), image.data());
        for (const auto& package : Extension_Packages()) {
            if (!package) continue;
            for (const auto& file : package->files) {
                if (!file) continue;
                ExtnFuzz_CheckLibraryPath(file->fileName);
                for (const auto& function : file->functions)
                    Extension_FindFunctionInPackages(function->name.c_str());
            }
        }
    } catch (const DataFileError&) {
    }
    Extension_Clear();
    DataFile_SetImage(nullptr, 0);
    return 0;
}
