// Hostile script paths through the sandbox resolvers. A path accepted for
// writing must lie in the save area, lexically and with its links resolved;
// one accepted for reading must lie in the game's folder. The save area holds
// a link to a folder outside, which must never be a way out.
#include "FuzzScratch.h"
#include "core/services/GameDataInfo.h"
#include "core/services/GameOptions.h"
#include "core/services/ShellServices.h"
#include "data/file/LoadSave.h"
#include "data/file/PathText.h"
#include "platform/FileSystem.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct SandboxFuzz_World {
    std::string root, game, save, work;
};

char g_root[64];

void RemoveWorld() {
    std::error_code ec;
    std::filesystem::remove_all(g_root, ec);
}

const SandboxFuzz_World& SandboxFuzz_SetUp() {
    static SandboxFuzz_World world = [] {
        SandboxFuzz_World w;
        w.root = fuzzscratch::MakeDir("runner-sandbox-fuzz-");
        std::snprintf(g_root, sizeof g_root, "%s", w.root.c_str());
        std::atexit(RemoveWorld);
        w.game = w.root + "/game";
        w.work = w.root + "/work";
        w.save = w.root + "/xdg/Fuzz";
        for (const std::string& d :
             {w.game, w.work, w.root + "/xdg", w.save, w.root + "/outside", w.game + "/sub"})
            mkdir(d.c_str(), 0700);
        if (symlink((w.root + "/outside").c_str(), (w.save + "/escape").c_str()) != 0) std::abort();
        if (symlink((w.root + "/outside").c_str(), (w.game + "/escape").c_str()) != 0) std::abort();
        if (symlink((w.root + "/outside/new").c_str(), (w.save + "/dangling").c_str()) != 0) std::abort();
        setenv("XDG_DATA_HOME", (w.root + "/xdg").c_str(), 1);
        setenv("TMPDIR", (w.root + "/tmp").c_str(), 1);
        GameData_Info().gameName = "Fuzz";
        GameOptions_Flags = 0;
        Platform_SetDataDirectory((w.game + "/").c_str());
        Runner_SetWorkingDirectory((w.work + "/").c_str());
        Platform_ResetSavePrePend();
        if (std::string(Platform_GetSavePrePend()) != w.save + "/") std::abort();
        return w;
    }();
    return world;
}

bool Normalised(const std::string& path) {
    return !path.empty() && path[0] == '/' && path.find("/../") == std::string::npos &&
           path.find("/./") == std::string::npos && path.find("//") == std::string::npos &&
           path.find('\\') == std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const SandboxFuzz_World& w = SandboxFuzz_SetUp();
    std::string path(reinterpret_cast<const char*>(data), size);
    path = path.substr(0, path.find('\0'));
    // "$S" and "$G" stand for the save area and the game folder, so the
    // fuzzer reaches absolute paths inside them too.
    for (auto [mark, value] : {std::pair<const char*, const std::string*>{"$S", &w.save}, {"$G", &w.game}})
        for (size_t at; (at = path.find(mark)) != std::string::npos;)
            path.replace(at, 2, *value);

    // The game folder is the current directory only while the resolvers run:
    // libFuzzer reads and writes its corpus by relative paths.
    const int previous = open(".", O_RDONLY | O_DIRECTORY);
    // A leading "!" starts from the folder holding both areas instead, as a
    // game started from the home folder does.
    const bool fromRoot = !path.empty() && path[0] == '!';
    if (fromRoot) path.erase(0, 1);
    if (previous < 0 || chdir((fromRoot ? w.root : w.game).c_str()) != 0) std::abort();
    const std::string written = LoadSave_SavePath(path.c_str());
    const std::string read = LoadSave_BundlePath(path.c_str());
    if (fchdir(previous) != 0) std::abort();
    close(previous);
    if (!written.empty()) {
        if (!Normalised(written) || !Path_IsInside(written, w.save)) std::abort();
        const std::string real = platform::ResolveLinks(written.c_str());
        if (!Path_IsInside(real, platform::ResolveLinks(w.save.c_str()))) std::abort();
    }
    if (!read.empty()) {
        if (!Normalised(read) || !Path_IsInside(read, w.game)) std::abort();
        const std::string real = platform::ResolveLinks(read.c_str());
        if (!Path_IsInside(real, platform::ResolveLinks(w.game.c_str()))) std::abort();
    }
    return 0;
}
