// The window's message pump: 10,000 queued SDL key and mouse events
// translated into window messages and staged as input, against draining the
// same queue with SDL_PollEvent and doing nothing with the events.

#include "RatioReporter.h"

#include "platform/WindowSystem.h"
#include "shell/Window.h"
#include "world/input/InputState.h"

#include <SDL2/SDL.h>

#include <cstdlib>
#include <vector>

namespace {

constexpr int kInputPumpEvents = 10000;

std::vector<SDL_Event> InputPump_Events() {
    std::vector<SDL_Event> events;
    events.reserve(kInputPumpEvents);
    const SDL_Scancode keys[] = {SDL_SCANCODE_LEFT, SDL_SCANCODE_A, SDL_SCANCODE_RCTRL, SDL_SCANCODE_SPACE};
    for (int i = 0; events.size() < size_t(kInputPumpEvents); ++i) {
        SDL_Event e{};
        switch (i % 5) {
        case 0:
        case 1:
            e.type = i % 5 == 0 ? SDL_KEYDOWN : SDL_KEYUP;
            e.key.keysym.scancode = keys[(i / 5) % 4];
            break;
        case 2:
            e.type = SDL_MOUSEMOTION;
            e.motion.x = i % 640;
            e.motion.y = i % 480;
            break;
        case 3:
        case 4:
            e.type = i % 5 == 3 ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
            e.button.button = SDL_BUTTON_LEFT;
            e.button.x = 10;
            e.button.y = 20;
            break;
        }
        events.push_back(e);
    }
    return events;
}

bool InputPump_Start() {
    static bool started = false;
    static bool ok = false;
    if (started) return ok;
    started = true;
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    IO_Init();
    // The first update seeds the staging state, as the game's first step does.
    IO_Update();
    Window_CreateWithFlags(320, 200, 0x20);
    ok = platform::WindowSystem_Get().IsOpen();
    return ok;
}

bool InputPump_Queue(const std::vector<SDL_Event>& events) {
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    for (const SDL_Event& e : events) {
        SDL_Event copy = e;
        if (SDL_PushEvent(&copy) != 1) return false;
    }
    return true;
}

void BM_WindowPump(benchmark::State& state) {
    if (!InputPump_Start()) {
        state.SkipWithError("no offscreen window");
        return;
    }
    const std::vector<SDL_Event> events = InputPump_Events();
    for (auto _ : state) {
        state.PauseTiming();
        if (!InputPump_Queue(events)) {
            state.SkipWithError("SDL refused the queued events");
            return;
        }
        state.ResumeTiming();
        Window_PumpMessages();
        IO_Update();
    }
    // The last click is a tap within one step: shown pressed now and released
    // by the next step, so no press is lost.
    const bool pressed = IO_State().mousePressed[0] && IO_State().mouseDown[0];
    IO_Update();
    if (!pressed || !IO_State().mouseReleased[0]) state.SkipWithError("the events did not reach the input state");
    state.SetItemsProcessed(state.iterations() * kInputPumpEvents);
}

void BM_SdlDrain(benchmark::State& state) {
    if (!InputPump_Start()) {
        state.SkipWithError("no offscreen window");
        return;
    }
    const std::vector<SDL_Event> events = InputPump_Events();
    int64_t drained = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!InputPump_Queue(events)) {
            state.SkipWithError("SDL refused the queued events");
            return;
        }
        state.ResumeTiming();
        SDL_Event e;
        while (SDL_PollEvent(&e)) ++drained;
        benchmark::DoNotOptimize(drained);
    }
    state.SetItemsProcessed(state.iterations() * kInputPumpEvents);
}

BENCHMARK(BM_WindowPump)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SdlDrain)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    // Goal: the pump takes at most twice the bare drain.
    return bench::RunWithRatios(argc, argv, {{"10,000 events pumped vs bare drain", "BM_WindowPump",
                                              "BM_SdlDrain", 0.5}});
}
