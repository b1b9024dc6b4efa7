// Gamepads and gestures per step. The poll of all 12 slots (4 Xbox-type
// virtual pads, 8 raw virtual sticks) against a bare SDL update with the
// same reads done straight on SDL; one gesture step with 10 touches held
// and moving, against a 20 microsecond budget measured as a busy wait in
// the same run.

#include "RatioReporter.h"

#include "core/base/Timing.h"
#include "data/containers/DsCore.h"
#include "platform/Gamepads.h"
#include "platform/WindowScripted.h"
#include "shell/gamepad/GamepadBackends.h"
#include "shell/gamepad/GamepadDevice.h"
#include "shell/gamepad/GamepadMapping.h"
#include "shell/gesture/Gestures.h"
#include "world/input/InputState.h"

#include <SDL2/SDL.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Handles for the reference benchmark's direct reads, opened once in PadBench_Start and kept open
// until the process ends.
std::vector<SDL_GameController*> g_pads;
std::vector<SDL_Joystick*> g_sticks;

// Both pad benchmarks call this, and the harness may enter each more than once, so the devices are
// attached only on the first call. A failure is remembered too: started is set before any work, so
// an early return leaves ok false for later calls.
bool PadBench_Start() {
    static bool started = false, ok = false;
    if (started) return ok;
    started = true;
    // Set before the subsystem starts, so SDL's HIDAPI drivers stay out from its first device
    // scan.
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return false;
    for (int i = 0; i < 12; ++i) {
        SDL_VirtualJoystickDesc desc;
        SDL_zero(desc);
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        const bool pad = i < 4;
        desc.type = pad ? SDL_JOYSTICK_TYPE_GAMECONTROLLER : SDL_JOYSTICK_TYPE_UNKNOWN;
        desc.naxes = pad ? 6 : 6;
        // The 15 buttons already include the four d-pad directions in SDL's controller layout, so
        // a pad needs no hat.
        desc.nbuttons = pad ? 15 : 12;
        desc.nhats = pad ? 0 : 1;
        desc.vendor_id = pad ? 0x045E : 0x1234;
        // Each raw stick gets its own product id, 0x5604 for i = 4 up to 0x560B for i = 11.
        desc.product_id = pad ? 0x028E : uint16_t(0x5600 + i);
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        if (index < 0) return false;
    }
    // The reference's own handles.
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        // The vendor test keeps a stick that SDL also maps as a controller out of g_pads.
        if (SDL_IsGameController(i) && SDL_JoystickGetDeviceVendor(i) == 0x045E)
            g_pads.push_back(SDL_GameControllerOpen(i));
        else
            g_sticks.push_back(SDL_JoystickOpen(i));
    }
    platform::Gamepads_Set(&platform::Gamepads_Sdl());
    const char* builtin = GamepadMapping_BuiltinText();
    GamepadMapping_ParseText(builtin, std::strlen(builtin));
    XInput_Load();
    DInput_CreateDevicePool();
    DInput_Init();
    // Polled once here, outside the timed loops, so work particular to a first poll stays out of
    // the figures.
    Gamepad_Poll();
    int connected = 0;
    for (int s = 0; s < Gamepad_Count(); ++s) connected += Gamepad_Device(s)->connected ? 1 : 0;
    // The counts must match exactly: one extra controller on the machine makes both benchmarks
    // skip instead of timing a different set of devices.
    ok = g_pads.size() == 4 && g_sticks.size() == 8 && connected == 12;
    return ok;
}

void BM_GamepadPoll(benchmark::State& state) {
    if (!PadBench_Start()) {
        state.SkipWithError("the virtual pads did not all connect");
        return;
    }
    for (auto _ : state) {
        Gamepad_Poll();
        benchmark::DoNotOptimize(Gamepad_Device(0)->axes.data());
    }
    state.SetItemsProcessed(state.iterations() * 12);
}

void BM_SdlUpdateAndReads(benchmark::State& state) {
    if (!PadBench_Start()) {
        state.SkipWithError("the virtual pads did not all connect");
        return;
    }
    float sink = 0.0f;
    for (auto _ : state) {
        // This also updates the plain joysticks, so the raw sticks need no update of their own.
        SDL_GameControllerUpdate();
        for (SDL_GameController* pad : g_pads) {
            for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b)
                sink += SDL_GameControllerGetButton(pad, SDL_GameControllerButton(b));
            for (int a = 0; a < SDL_CONTROLLER_AXIS_MAX; ++a)
                sink += float(SDL_GameControllerGetAxis(pad, SDL_GameControllerAxis(a))) / 32768.0f;
        }
        for (SDL_Joystick* stick : g_sticks) {
            for (int b = 0; b < SDL_JoystickNumButtons(stick); ++b) sink += SDL_JoystickGetButton(stick, b);
            for (int a = 0; a < SDL_JoystickNumAxes(stick); ++a) sink += float(SDL_JoystickGetAxis(stick, a)) / 32768.0f;
            for (int h = 0; h < SDL_JoystickNumHats(stick); ++h) sink += SDL_JoystickGetHat(stick, h);
        }
        // Makes the sum observable, so the compiler can't discard the reads.
        benchmark::DoNotOptimize(sink);
    }
    state.SetItemsProcessed(state.iterations() * 12);
}

// Time for the gesture code moves only when the benchmark adds to it, and a sleep returns at once.
// The value isn't reset between runs, so the clock never steps back.
int64_t g_benchNow = 0;
int64_t BenchClockNow(void*) {
    return g_benchNow;
}
void BenchClockSleep(int64_t, void*) {}

void BM_GestureStepTenTouches(benchmark::State& state) {
    // Static, because the window and clock are installed by pointer; both are uninstalled at the
    // end, after the gesture shutdown.
    static platform::WindowScripted window;
    platform::WindowSystem_Set(&window);
    static const TimingPlatform clock{BenchClockNow, BenchClockSleep, nullptr};
    Timing_SetPlatformForTest(&clock);
    IO_ResetState();
    IOState& io = IO_State();
    int step = 0;
    for (auto _ : state) {
        // Ten fingers held, each sliding a few pixels a step on a circle.
        ++step;
        for (int d = 0; d < 10; ++d) {
            io.mouseDown[InputMouseIndex(d, 1)] = 1;
            // Finger 3 at step 45 is at x = 100 + 180 + 5 = 285 and y = 300 + (66 % 30) = 306. The
            // offsets wrap at 40 and 30, so the motion repeats every 120 steps.
            io.rawX[d] = 100 + 60 * d + (step % 40);
            io.rawY[d] = 300 + ((step + 7 * d) % 30);
        }
        g_benchNow += 16667;
        Gesture_Step();
    }
    Gesture_Shutdown();
    DS_FreeAll();
    Timing_SetPlatformForTest(nullptr);
    platform::WindowSystem_Set(nullptr);
}

// The budget itself: 20 microseconds of wall clock.
void BM_TwentyMicrosecondBudget(benchmark::State& state) {
    for (auto _ : state) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(20);
        // Spinning avoids the scheduler's wake-up delay, which a sleep this short would add to the
        // budget.
        while (std::chrono::steady_clock::now() < end) {
        }
    }
}

// The ratio list in main finds these by name, so a renamed function needs its string changed there
// as well.
BENCHMARK(BM_GamepadPoll)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SdlUpdateAndReads)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GestureStepTenTouches)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TwentyMicrosecondBudget)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    // Set before any SDL start-up and overriding the caller's environment, so no display is
    // needed.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    // Goals: the poll within 1.5 times the bare SDL work; a gesture step
    // within its 20 microsecond budget.
    return bench::RunWithRatios(argc, argv,
                                {{"12 slots polled vs bare SDL update + reads", "BM_GamepadPoll",
                                  "BM_SdlUpdateAndReads", 1.0 / 1.5},
                                 {"gesture step, 10 touches vs 20 us budget", "BM_GestureStepTenTouches",
                                  "BM_TwentyMicrosecondBudget", 1.0}});
}
