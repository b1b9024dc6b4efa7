// Hostile zip archives through the extractor: whatever the archive holds,
// nothing may be written outside the destination folder.
#include "FuzzScratch.h"

#include "core/services/GameDataInfo.h"
#include "core/services/ShellServices.h"
#include "world/builtins/Unzip.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Built once, on the first input, and shared by all later ones; its folders go when the static is
// destroyed at exit.
struct Area {
    std::string root, archive, save, destination;
    Area() {
        root = fuzzscratch::MakeDir("runner-unzip-fuzz-");
        std::filesystem::create_directories(root + "/xdg");
        // The data home and game name are set before the save prefix is reset and read, so that
        // the prefix can follow them into the scratch root.
        setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);
        GameData_Info().gameName = "UnzipFuzz";
        Platform_ResetSavePrePend();
        save = Platform_GetSavePrePend();
        archive = root + "/input.zip";
        destination = save + "out";
    }
    ~Area() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Area area;
    {
        // The inner scope closes the stream, flushing the archive to disk before it is opened by
        // path; truncation drops a longer earlier input's tail.
        std::ofstream out(area.archive, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    char names[4][64];
    Command_Unzip(area.archive.c_str(), area.destination.c_str(), 4, &names[0][0], sizeof names[0]);
    // Only the destination may have appeared in the save area.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(area.save, ec))
        if (entry.path().filename() != "out") std::abort();
    // The area outlives this call, so the output is cleared to keep one input's files from
    // reaching the next.
    std::filesystem::remove_all(area.destination, ec);
    return 0;
}
