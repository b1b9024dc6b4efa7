#pragma once

// Runs Driftling in-process for the game benchmarks: headless on llvmpipe
// with the fake clock, its module's functions swapped by `fill`.

#include "core/code/CoreBootstrap.h"
#include "core/services/BuiltinVariables.h"
#include "layers/LayerStore.h"
#include "shell/Runner.h"
#include "shell/RunnerAreas.h"
#include "shell/Window.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

// A path in the temporary folder that is this process's own: two benchmark
// runs at once stay out of each other's files.
inline std::filesystem::path GameBench_OwnTempPath(const std::string& name, const std::string& suffix = "") {
    return std::filesystem::temp_directory_path() / (name + "_" + std::to_string(::getpid()) + suffix);
}

// A window on llvmpipe without a display, `frames` frames on the fake clock and
// a save area of the benchmark's own (a temporary folder named `saveName`).
inline void GameBench_Headless(int frames, const char* saveName) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("GALLIUM_DRIVER", "llvmpipe", 0);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("RUNNER_FAKE_CLOCK", "1", 1);
    setenv("RUNNER_FRAMES", std::to_string(frames).c_str(), 1);
    const std::filesystem::path save = GameBench_OwnTempPath(saveName);
    std::filesystem::create_directories(save);
    setenv("XDG_DATA_HOME", save.string().c_str(), 1);
    // Gone with the process, so runs do not pile folders up.
    static struct SaveArea {
        std::filesystem::path path;
        ~SaveArea() {
            std::error_code ignored;
            if (!path.empty()) std::filesystem::remove_all(path, ignored);
        }
    } area;
    area.path = save;
}

// One run of the game on `data`; the runner's exit code. The areas install
// their back ends once per process, as the program does at its start.
inline int GameBench_Run(const std::string& data, LinkDescriptorFill fill) {
    static const bool installed = (Runner_InstallAreas(), true);
    (void)installed;
    std::vector<std::string> words = {"driftling", "-game", data};
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    const int code = Runner_Main(int(words.size()), argv.data(), fill);
    // The next run starts from the built-in variables afresh.
    Variable_BuiltIn_Free();
    CoreBootstrap_SetVariableCounts(0, 0);
    return code;
}
