#include "shell/ShellProfiler.h"

#include "assets/header/GameHeader.h"
#include "core/base/Support.h"
#include "core/memory/MemoryManager.h"
#include "core/profiler/Profiler.h"
#include "data/file/LoadSave.h"
#include "shell/CommandLine.h"
#include "shell/services/ShellHooks.h"

#include <string>

namespace {

// Whether the report's bare name was put into the save area.
bool s_reportInSaveArea = false;

// A bare name's report goes into the save area, which a new game may not
// have made yet; a name with a folder opens where it says or not at all.
std::FILE* ShellProfiler_Open(const char* path, const char* mode) {
    if (s_reportInSaveArea) LoadSave_CreateFolderOf(path);
    return LoadSave_fopen(path, mode);
}

void ShellProfiler_Init(const char* dumpFile, int interval) {
    if (Game_Header().debugByte != 0) return;
    Profiler& profiler = Profiler::Get();
    profiler.SetFileOpener(ShellProfiler_Open);
    profiler.SetGameFile(Runner_GameFilePath());
    std::string path;
    s_reportInSaveArea = false;
    if (dumpFile) {
        // A bare name goes into the save area; a name with a folder is taken as it is.
        char* folder = Support_ExtractFilePath(dumpFile, false);
        if (folder && *folder) {
            path = dumpFile;
        } else {
            char resolved[1024] = {};
            LoadSave_GetSavePath(resolved, sizeof resolved, dumpFile);
            path = resolved;
            s_reportInSaveArea = true;
        }
        MemoryManager::Free(folder);
    }
    const bool newFormat = Game_Header().majorVersion > 1;
    profiler.Init(dumpFile ? path.c_str() : nullptr, interval, !dumpFile && !newFormat);
}

} // namespace

void ShellProfiler_Install() {
    // Entries an area above (or a test) already installed stay.
    ShellHooks hooks = Shell_Hooks();
    auto fill = [](auto& entry, auto body) {
        if (!entry) entry = body;
    };
    fill(hooks.profilerInit, ShellProfiler_Init);
    fill(hooks.profilerBeginFrame, [] { Profiler::Get().BeginFrame(); });
    fill(hooks.profilerEndFrame, [] { Profiler::Get().EndFrame(); });
    fill(hooks.profilerBeginStep, [] { Profiler::Get().BeginStep(); });
    fill(hooks.profilerEndStep, [] { Profiler::Get().EndStep(); });
    fill(hooks.profilerFinish, [] { Profiler::Get().Finish(); });
    fill(hooks.profilerFree, [] { Profiler::Get().Free(); });
    Shell_SetHooks(hooks);
}
