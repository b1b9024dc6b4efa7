/*
 * Runs the game frame by frame until it ends or a frame limit is reached. A frame first waits for
 * its turn, then steps the world, then acts on the room code that is pending after the step. The
 * start time, the lateness and the swap interval are kept in file-level state from one frame to
 * the next, so Run_EnterMainLoop, which Run_Start calls, has to set the times before the first
 * frame. Under the fake clock a wait only adds to a number, so paced frames take no real waiting
 * time.
 */
#include "shell/MainLoop.h"

#include "assets/header/GameHeader.h"
#include "assets/options/Options.h"
#include "core/base/Console.h"
#include "core/base/Random.h"
#include "core/base/Timing.h"
#include "core/error/RuntimeError.h"
#include "core/memory/MemoryManager.h"
#include "core/memory/TempString.h"
#include "core/profiler/Profiler.h"
#include "core/services/EventContext.h"
#include "core/services/ShellServices.h"
#include "shell/CommandLine.h"
#include "shell/StopRequest.h"
#include "shell/WindowGeometry.h"
#include "shell/services/ShellHooks.h"
#include "world/room/RoomRun.h"
#include "world/run/RunState.h"
#include "world/save/SaveGame.h"
#include "world/step/WorldStep.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace {

// The fake clock moves only by sleeping, so its waits never spin.
bool s_fakeClock = false;
int64_t s_previousFrameStart = 0;
int64_t s_secondStart = 0;
int s_framesThisSecond = 0;
int s_fps = 0;
// Shared with outside code through Run_Pacing, which hands out a reference; Run_Frame writes the
// target, lateness and swap interval back into it.
FramePacing s_pacing;

// One second in microseconds, the unit of the times in this loop.
constexpr int64_t kMainLoopMaxWait = 1000000;

// The fake clock: only waiting moves it.
struct MainLoopFakeClock {
    int64_t now = 0;
};
int64_t MainLoop_FakeNow(void* user) {
    return static_cast<MainLoopFakeClock*>(user)->now;
}
void MainLoop_FakeSleep(int64_t us, void* user) {
    // A zero or negative sleep leaves the clock alone, so fake time cannot run backwards.
    if (us > 0) static_cast<MainLoopFakeClock*>(user)->now += us;
}

bool MainLoop_ReadInteger(const char* name, long long low, long long high, long long* out) {
    const char* text = std::getenv(name);
    if (!text || !*text) return false;
    // strtoll sets errno on overflow but does not clear it on success, so an old error would
    // otherwise refuse a good number. Text after the digits, as in "12x", is refused too; *out is
    // written only on success, so the caller's default stands.
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < low || value > high) {
        g_LogConsole->Output("Ignoring %s=\"%s\": not a whole number from %lld to %lld\n", name, text, low,
                             high);
        return false;
    }
    *out = value;
    return true;
}

// The frame's target rate and whether it is set: on data of format 2 and
// later the game-speed timer's rate, measured when none is set (the frame
// then does not wait); else the room speed, or 60 without a room.
int64_t MainLoop_TargetFramesPerSecond(bool* set) {
    *set = true;
    // The cast below drops the fraction, so 59.9 becomes 59. A rate under 1 becomes 0, which
    // FramePacing_Wait answers with its longest wait.
    if (Game_Header().newMode) {
        GameSpeedTimer::Tick();
        *set = GameSpeedTimer::HasRate();
        // A script may set any speed; the whole-number rate stays in range.
        return int64_t(std::min(GameSpeedTimer::GetFPS(), 1e9));
    }
    RoomModel* room = Room_Current();
    if (!room) return 60;
    // A room speed of 0 or less is corrected in the room itself.
    if (room->speed <= 0) room->speed = 1;
    return room->speed;
}

void MainLoop_ActOnRoomCode() {
    const int code = Run_PendingRoom();
    switch (code) {
    case kRoomNone:
        return;
    case kRoomCodeEnd:
    case kRoomEndGame:
        Run_State().running = false;
        return;
    case kRoomCodeRestart: {
        // The old run is ended first and the first room is entered last, so both hooks are called
        // between the two runs.
        Run_GameEnd();
        const ShellHooks& hooks = Shell_Hooks();
        Shell_Call(hooks.gamepadAnnounceConnected);
        Shell_Call(hooks.debugNotifyRestart);
        Run_GotoFirstRoom();
        return;
    }
    case kRoomCodeLoadGame:
        Run_LoadGame();
        return;
    default:
        SwitchRoom(code);
        return;
    }
}

} // namespace

void MainLoop_UseFakeClock(bool on) {
    // Static because the timing layer is given the addresses of both objects and uses them after
    // this call returns. The clock goes back to 0 on each switch, so every fake run starts from
    // the same time.
    static MainLoopFakeClock s_clock;
    static const TimingPlatform kFake = {MainLoop_FakeNow, MainLoop_FakeSleep, &s_clock};
    s_clock.now = 0;
    s_fakeClock = on;
    Timing_SetPlatformForTest(on ? &kFake : nullptr);
}

bool MainLoop_FakeClockAsked() {
    const char* fake = std::getenv("RUNNER_FAKE_CLOCK");
    // Unset, empty and exactly "0" mean off; other text turns the clock on, even "00" or "no".
    return fake && *fake != '\0' && !(fake[0] == '0' && fake[1] == '\0');
}

MainLoopSettings MainLoop_ReadEnvironment() {
    MainLoopSettings settings;
    long long value = 0;
    if (MainLoop_ReadInteger("RUNNER_FRAMES", 0, INT64_MAX, &value)) settings.maxFrames = value;
    settings.fakeClock = MainLoop_FakeClockAsked();
    // The upper bound is the largest 32-bit value, so the cast below loses nothing. A missing or
    // refused variable leaves the defaults of MainLoopSettings.
    if (MainLoop_ReadInteger("RUNNER_SEED", 0, UINT32_MAX, &value)) {
        settings.seedGiven = true;
        settings.seed = uint32_t(value);
    }
    return settings;
}

FramePacing& Run_Pacing() {
    return s_pacing;
}

// Returns what is left of the frame's period in microseconds. At 60 frames per second and 10000
// elapsed that is 16666.67 - 10000, cut to 6666; at 20000 elapsed it is 0. The upper limit matters
// when elapsed is negative, which subtracting the profiler's overhead can cause.
int64_t FramePacing_Wait(int64_t target, int64_t elapsed, bool targetSet) {
    if (!targetSet) return 0;
    // A rate below one frame per second waits the longest wait.
    if (target <= 0) return kMainLoopMaxWait;
    // In single precision, as the pacing always was; 0 .. 1 s.
    const float rest = 1000000.0f / float(target) - float(elapsed);
    int64_t wait = int64_t(rest > 0.0f ? rest : 0.0f);
    if (wait > kMainLoopMaxWait) wait = kMainLoopMaxWait;
    return wait;
}

// The result is charged to the next frame, which then waits less and keeps the average rate. It is
// at most one period: at 60 a wake-up 500 late gives 500, but one 50000 late gives 16666, so a
// long stall is not made up by a run of hurried frames.
int64_t FramePacing_Lateness(int64_t deadline, int64_t end, int64_t target) {
    if (deadline < 0 || end <= deadline || target <= 0) return 0;
    return std::min<int64_t>(end - deadline, 1000000 / target);
}

// Chooses between the timer and counting screen refreshes. A refresh rate close to a whole
// multiple of the target lets the swap interval do the pacing: 120 Hz at 60 gives interval 2 and
// no wait. 144 Hz gives 2.4, too far from a whole number, so the timer's wait stays.
PacingDecision FramePacing_Decide(const FramePacing& pacing, int64_t target, bool targetSet, int64_t wait) {
    PacingDecision decision{wait, pacing.swapInterval};
    if (pacing.method != TimingMethod::CountVsyncs || !pacing.vsyncSupported) return decision;
    decision.swapInterval = pacing.vsync ? 1 : 0;
    if (!targetSet || target <= 0) return decision;
    const double r = pacing.refreshRate / double(target);
    double n = std::floor(r);
    double d = r - n;
    // Measures the distance to the nearer whole number. For 59.94 Hz at 60 the ratio is 0.999, so
    // n goes from 0 to 1 and d becomes 0.001, a match.
    if (d > 1.0 - d) {
        n = std::ceil(r);
        d = 1.0 - d;
    }
    // A ratio of 5 or more stays with the timer even when it is exact, as with 300 Hz at 60.
    if (d < 0.1 && n < 5.0) {
        decision.wait = 0;
        if (int(n) > decision.swapInterval) decision.swapInterval = int(n);
    }
    return decision;
}

void Run_ResetRunState() {
    const GameHeader& header = Game_Header();
    // Puts back the speed from the game's header, so a speed set during an earlier run does not
    // carry over.
    if (header.newMode && header.hasGameSpeed) GameSpeedTimer::SetFPS(header.gameSpeed);
    Run_SetPendingRoom(kRoomNone);
    EventContext& context = Event_Context();
    context.eventType = 0;
    context.eventNumber = 0;
    context.eventObject = -1;
    RunState& state = Run_State();
    state.score = 0;
    state.lives = -1;
    state.cursorSprite = -1;
    state.transitionKind = 0;
    state.stepCount = 0;
    Window_SetCursor(Game_Options().showCursor ? 0 : -1);
    // Called last, so the hook finds the run state already reset.
    Shell_Call(Shell_Hooks().runStateReset);
}

bool& Run_Running() {
    return Run_State().running;
}

void Run_EnterMainLoop() {
    const int64_t now = Timing_Time();
    // Counting from now keeps loading time out of the first frame's elapsed time.
    s_previousFrameStart = now;
    s_pacing.lateness = 0;
    s_secondStart = now;
    s_framesThisSecond = 0;
    s_fps = 0;
    Run_State().fps = 0;
    Platform_ProcessMessages();
    g_DebugConsole->Output("**********************************.\n");
    g_DebugConsole->Output("Entering main loop.\n");
    g_DebugConsole->Output("**********************************.\n");
    // Read again and not taken from now, since handling messages and writing the console lines
    // took time.
    WorldStep_SetPreviousStepStart(Timing_Time());
}

void Run_Start() {
    RunState& state = Run_State();
    // A run already marked as running keeps the room it has; only a stopped one is sent to the
    // first room.
    if (!state.running) {
        state.running = true;
        Run_GotoFirstRoom();
    }
    state.running = true;
    state.debuggerPaused = false;
    Run_EnterMainLoop();
    const ShellHooks& hooks = Shell_Hooks();
    if (hooks.profilerInit) {
        const ShellOptions& options = Shell_Options();
        hooks.profilerInit(options.profileDumpFile.empty() ? nullptr : options.profileDumpFile.c_str(),
                           options.profileDumpFile.empty() ? 0 : options.profileDumpCount);
    }
    if (hooks.debuggerWaitsForConnection && hooks.debuggerWaitsForConnection()) {
        // While this is set, Run_Frame still paces, ticks audio and calls the debugger, but does
        // not step the world.
        state.debuggerPaused = true;
        g_DebugConsole->Output("...Waiting for debugger to connect...\n");
    }
}

// Returns the target rate, or 60 when the game has stopped. Each way out calls profilerEndFrame,
// to match the profilerBeginFrame at the top.
int64_t Run_Frame() {
    TempString_Reset();
    Shell_Call(Shell_Hooks().profilerBeginFrame);
    MemoryManager::NextFrame();
    RunState& state = Run_State();
    int64_t now = Timing_Time();
    // A clock that went backwards, as when the fake clock takes over at 0, counts as no time
    // passed.
    if (now < s_previousFrameStart) s_previousFrameStart = now;
    bool set = true;
    const int64_t target = MainLoop_TargetFramesPerSecond(&set);
    s_pacing.targetFps = target;
    // The profiler's own time in the last frame is not the game's.
    const int64_t overhead = g_ProfilerActive ? int64_t(g_ProfilerPreviousOverhead) : 0;
    // With 12000 since the last start, no overhead and 300 of lateness, elapsed is 12300, and at
    // 60 the wait becomes 4366.
    const int64_t elapsed = now - s_previousFrameStart - overhead + s_pacing.lateness;
    int64_t wait = FramePacing_Wait(target, elapsed, set);
    int64_t deadline = -1; // none: the frame did not wait
    if (s_pacing.pacingOn) {
        const PacingDecision decision = FramePacing_Decide(s_pacing, target, set, wait);
        wait = decision.wait;
        s_pacing.swapInterval = decision.swapInterval;
        const ShellHooks& hooks = Shell_Hooks();
        Shell_Call(hooks.timingMarkerBegin, "TimingWait", 0xFF804040u);
        {
            const ProfileScope profile(kSectionRoomSpeedSync);
            // Counted from this frame's clock reading, so the work since
            // then does not lengthen the period.
            Timing_WaitFrom(now, wait, !s_fakeClock);
        }
        Shell_Call(hooks.timingMarkerEnd);
        // Set only after a real wait. A frame that was already too slow to wait leaves -1, so no
        // lateness is carried on from it.
        if (wait > 0) deadline = now + wait;
    }
    if (!state.running) {
        Shell_Call(Shell_Hooks().profilerEndFrame);
        return 60;
    }
    s_previousFrameStart = Timing_Time();
    s_pacing.lateness = FramePacing_Lateness(deadline, s_previousFrameStart, target);

    now = s_previousFrameStart;
    if (s_secondStart > now) s_secondStart = now;
    // Compares whole clock seconds, not a full second of running: from 1.9 s to 2.0 s already
    // closes the count. The current frame is not in the published number; it is the first of the
    // new second.
    if (now / 1000000 > s_secondStart / 1000000) {
        s_fps = s_framesThisSecond;
        state.fps = s_fps; // what fps reads
        s_secondStart = now;
        s_framesThisSecond = 0;
    }
    ++s_framesThisSecond;

    const ShellHooks& hooks = Shell_Hooks();
    Shell_Call(hooks.audioTick);
    if (!(hooks.debuggerPaused && hooks.debuggerPaused()) && !state.debuggerPaused) {
        // From 3, two frames apply the pending window size and the third resets the display; 0
        // means nothing is due. The countdown stands still while the debugger holds the game.
        if (s_pacing.displayResetCountdown > 1) {
            Shell_Call(hooks.applyPendingWindowSize);
            --s_pacing.displayResetCountdown;
        } else if (s_pacing.displayResetCountdown == 1) {
            Shell_Call(hooks.displayReset);
            s_pacing.displayResetCountdown = 0;
        }
        Shell_Call(hooks.startFrame);
        Shell_Call(hooks.profilerBeginStep);
        Run_Step();
        Shell_Call(hooks.profilerEndStep);
        Shell_Call(hooks.drawVirtualButtons);
        Shell_Call(hooks.endFrame, Run_PendingRoom() < 0 && state.drawingEnabled);
        // Read again after endFrame, so a code set during that hook is acted on as well.
        const int code = Run_PendingRoom();
        if (code == kRoomCodeEnd || code == kRoomEndGame) {
            state.running = false;
            // Its scopes are in the profile: the frame is counted with them.
            Shell_Call(hooks.profilerEndFrame);
            return 60;
        }
        MainLoop_ActOnRoomCode();
    }
    Shell_Call(hooks.profilerEndFrame);
    Shell_Call(hooks.tickDebugger);
    return target;
}

void Run_LoadGame() {
    // Cleared before the load and not after it, so a room requested by the load itself is not
    // wiped out.
    Run_SetPendingRoom(kRoomNone);
    IO_Clear();
    SaveGame_LoadFile(Run_State().loadFileName.c_str());
}

int64_t Runner_MainLoop(const MainLoopSettings& settings) {
    if (settings.fakeClock) MainLoop_UseFakeClock(true);
    if (settings.seedGiven) Random_SetSeed(settings.seed);
    int64_t frames = 0;
    if (!Room_Current() && Run_PendingRoom() == kRoomNone && Run_State().running) {
        // Nothing could ever run or end the game.
        g_LogConsole->Output("No room to run.\n");
        Run_State().running = false;
    }
    try {
        // Declared inside the try block, so the scope has already ended when a handler below runs.
        const StopRequest_InterruptibleScope interruptible;
        // A negative limit means no limit, and 0 runs no frame at all. A frame left by an
        // exception is not counted.
        while (Run_State().running && (settings.maxFrames < 0 || frames < settings.maxFrames)) {
            Run_Frame();
            Platform_ProcessMessages();
            ++frames;
        }
    } catch (const KXQVLException& error) {
        // An exception no script caught ends the game.
        VM_ReportUnhandledException(&error.value);
    } catch (const RunInterrupted&) {
        // A script outlived a stop request: the game ends from where it is.
        g_LogConsole->Output("A script still running was stopped\n");
    }
    // The frame limit ends the game as the game would end itself.
    Run_State().running = false;
    // Also reached after the two exceptions caught above, so the fake clock does not stay on after
    // them.
    if (settings.fakeClock) MainLoop_UseFakeClock(false);
    return frames;
}
