#pragma once
// Driftling run in-process for tests: the runner entry with the areas the
// program installs (Runner_InstallAreas) and the game's own module and data
// file (build/game/data.win), on the fake clock, with its own
// save area, a scripted window (keys, buttons, pointer fed by the test), the
// GPU renderer over the null device (its calls recorded on request), the
// console captured, and probes: a test hangs a callback behind any compiled
// function, which runs after the game's own body with the same self.

#include "assets/code/LinkStep.h"
#include "core/services/Instance.h"
#include "core/value/RValue.h"
#include "platform/WindowScripted.h"
#include "platform/gpu/NullDevice.h"

#include <SDL2/SDL_events.h>

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace gameharness {

// Where the build put the game's data file (set by CMake).
std::string DataFilePath();

class GameHarness {
public:
    using Probe = std::function<void(CInstance* self)>;

    GameHarness();
    ~GameHarness();
    GameHarness(const GameHarness&) = delete;
    GameHarness& operator=(const GameHarness&) = delete;

    // Environment of the run: the frame limit (RUNNER_FRAMES) and the seed.
    int frames = 300;
    std::optional<int> seed;
    // Whether the null device keeps the list of its calls (Device()->Calls())
    // and the pixels of its targets. Off unless a test reads them: the list
    // grows with every draw, and clearing screen-sized targets every frame
    // was most of a short run's time under the sanitizers.
    bool recordDeviceCalls = false;
    // Whether every compiled function of the module runs behind a probe's
    // trampoline. When false only the functions hung before Run do; the
    // others keep the module's own entries, as the shipped program has them,
    // so a method value made of such a function finds its script.
    bool probeEveryFunction = true;

    // Runs the game through the runner entry with these extra options and
    // returns the exit code. The console text of the run is kept.
    int Run(const std::vector<std::string>& options = {});

    // probe runs after every call of the compiled function of that name
    // (one of functions.txt; anything else fails the test).
    void Hang(const std::string& function, Probe probe);

    // Input, as the window system would deliver it: taken at the next
    // frame's input update.
    void Key(SDL_Scancode code, bool down);
    void Button(int button, bool down); // 1 left, 2 middle, 3 right (SDL numbering)
    void Pointer(int x, int y);

    const std::string& Console() const { return m_console; }
    platform::WindowScripted& Window() { return m_window; }
    // The GPU device of the run; none outside a run.
    gpu::NullDevice* Device() const { return m_device; }
    const std::filesystem::path& SaveArea() const { return m_save; }

    // Built-ins and variables by name, from inside a probe.
    static RValue CallBuiltin(const char* name, CInstance* self, std::initializer_list<RValue> args);
    static void Call(const char* name, CInstance* self, std::initializer_list<RValue> args);
    // The number a built-in gives (NaN, and a test failure, when it gives none).
    static double CallNumber(const char* name, CInstance* self, std::initializer_list<RValue> args);
    static std::string CallText(const char* name, CInstance* self, std::initializer_list<RValue> args);
    // A global of the game's code, or a variable (built-in or the game's) of
    // an instance; undefined when it has none.
    static RValue Global(const char* name);
    static RValue Variable(CInstance* self, const char* name);
    // The number a value holds (NaN when it holds none); the value is released.
    static double Number(RValue value);
    static RValue Real(double value);
    static RValue Text(const char* text);

private:
    friend struct GameHarnessAccess;
    std::filesystem::path m_dir, m_save;
    platform::WindowScripted m_window;
    gpu::NullDevice* m_device = nullptr;
    std::string m_console;
    std::map<std::string, std::string> m_savedEnv;
    bool m_ownLauncher = false; // the no-browser launcher is ours to take back
};

// Releases a value CallBuiltin, Global or Variable handed out.
void Release(RValue& value);

} // namespace gameharness
