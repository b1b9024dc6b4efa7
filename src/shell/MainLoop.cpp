#include "shell/MainLoop.h"

#include "assets/header/GameHeader.h"
#include "core/base/Console.h"
#include "core/base/Random.h"
#include "core/base/Timing.h"
#include "core/error/RuntimeError.h"
#include "core/services/EventContext.h"
#include "core/services/ShellServices.h"
#include "world/room/RoomRun.h"
#include "world/run/RunState.h"
#include "world/save/SaveGame.h"
#include "world/step/WorldStep.h"

#include <cerrno>
#include <cstdlib>

namespace {

bool s_running = true;
// The fake clock moves only by sleeping, so its waits never spin.
bool s_fakeClock = false;
int64_t s_previousFrameStart = 0;
int64_t s_secondStart = 0;
int s_framesThisSecond = 0;
int s_fps = 0;

constexpr int64_t kMaxWait = 1000000;

// The fake clock: only waiting moves it.
struct FakeClock {
    int64_t now = 0;
};
int64_t FakeNow(void* user) {
    return static_cast<FakeClock*>(user)->now;
}
void FakeSleep(int64_t us, void* user) {
    if (us > 0) static_cast<FakeClock*>(user)->now += us;
}

bool ReadInteger(const char* name, long long low, long long high, long long* out) {
    const char* text = std::getenv(name);
    if (!text || !*text) return false;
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

// The frame's target rate and whether it is set (new mode may have none).
int64_t TargetFramesPerSecond(bool* set) {
    *set = true;
    if (Game_Header().newMode) {
        const double fps = GameSpeedTimer::GetFPS();
        if (fps > 0.0) return int64_t(fps) > 0 ? int64_t(fps) : 1;
        *set = false;
        return 60;
    }
    RoomModel* room = Room_Current();
    if (!room) return 60;
    // A room speed of 0 or less is corrected in the room itself.
    if (room->speed <= 0) room->speed = 1;
    return room->speed;
}

void ActOnRoomCode() {
    const int code = Run_PendingRoom();
    switch (code) {
    case kRoomNone:
        return;
    case kRoomCodeEnd:
    case kRoomEndGame:
        s_running = false;
        return;
    case kRoomCodeRestart:
        // Read and reset first: while a change is pending the room end and
        // game end events would be refused.
        Run_SetPendingRoom(kRoomNone);
        Run_GameEnd();
        Run_GotoFirstRoom();
        return;
    case kRoomCodeLoadGame:
        Run_LoadGame();
        return;
    default:
        Run_SetPendingRoom(kRoomNone);
        Run_RoomEnd(false);
        Run_RoomStart(code, false);
        return;
    }
}

} // namespace

void MainLoop_UseFakeClock(bool on) {
    static FakeClock s_clock;
    static const TimingPlatform kFake = {FakeNow, FakeSleep, &s_clock};
    s_clock.now = 0;
    s_fakeClock = on;
    Timing_SetPlatformForTest(on ? &kFake : nullptr);
}

MainLoopSettings MainLoop_ReadEnvironment() {
    MainLoopSettings settings;
    long long value = 0;
    if (ReadInteger("RUNNER_FRAMES", 0, INT64_MAX, &value)) settings.maxFrames = value;
    if (const char* fake = std::getenv("RUNNER_FAKE_CLOCK"))
        settings.fakeClock = *fake != '\0' && !(fake[0] == '0' && fake[1] == '\0');
    if (ReadInteger("RUNNER_SEED", 0, UINT32_MAX, &value)) {
        settings.seedGiven = true;
        settings.seed = uint32_t(value);
    }
    return settings;
}

void Runner_ResetRunState() {
    const GameHeader& header = Game_Header();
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
}

bool& Run_Running() {
    return s_running;
}

int Run_FramesPerSecond() {
    return s_fps;
}

void Run_EnterMainLoop() {
    const int64_t now = Timing_Time();
    s_previousFrameStart = now;
    s_secondStart = now;
    s_framesThisSecond = 0;
    s_fps = 0;
    Run_State().fps = 0;
    Platform_ProcessMessages();
    g_LogConsole->Output("**********************************.\n");
    g_LogConsole->Output("Entering main loop.\n");
    g_LogConsole->Output("**********************************.\n");
}

int64_t Run_Frame() {
    int64_t now = Timing_Time();
    if (now < s_previousFrameStart) s_previousFrameStart = now;
    bool set = true;
    const int64_t target = TargetFramesPerSecond(&set);
    const int64_t elapsed = now - s_previousFrameStart;
    int64_t wait = 0;
    if (set) {
        // In single precision, as the pacing always was; 0 .. 1 s.
        const float rest = 1000000.0f / float(target) - float(elapsed);
        wait = int64_t(rest > 0.0f ? rest : 0.0f);
        if (wait > kMaxWait) wait = kMaxWait;
    }
    Timing_Wait(wait, !s_fakeClock);
    if (!s_running) return 60;
    s_previousFrameStart = Timing_Time();

    now = s_previousFrameStart;
    if (s_secondStart > now) s_secondStart = now;
    if (now / 1000000 > s_secondStart / 1000000) {
        s_fps = s_framesThisSecond;
        Run_State().fps = s_fps; // what fps reads
        s_secondStart = now;
        s_framesThisSecond = 0;
    }
    ++s_framesThisSecond;

    World_Step();
    ActOnRoomCode();
    return target;
}

void Run_LoadGame() {
    Run_SetPendingRoom(kRoomNone);
    IO_Clear();
    SaveGame_LoadFile(Run_State().loadFileName.c_str());
}

int64_t Runner_MainLoop(const MainLoopSettings& settings) {
    if (settings.fakeClock) MainLoop_UseFakeClock(true);
    if (settings.seedGiven) Random_SetSeed(settings.seed);
    s_running = true;
    Game_ResetState();
    int64_t frames = 0;
    try {
        Run_GotoFirstRoom();
        if (!Room_Current() && Run_PendingRoom() == kRoomNone) {
            // Nothing could ever run or end the game.
            g_LogConsole->Output("No room to run.\n");
            s_running = false;
        } else {
            Run_EnterMainLoop();
        }
        while (s_running && (settings.maxFrames < 0 || frames < settings.maxFrames)) {
            Platform_ProcessMessages();
            Run_Frame();
            ++frames;
        }
        // The end code has been acted on; the game end events must run.
        Run_SetPendingRoom(kRoomNone);
        Run_GameEnd();
    } catch (const KXQVLException& error) {
        VM_ReportUnhandledException(&error.value);
    }
    if (settings.fakeClock) MainLoop_UseFakeClock(false);
    return frames;
}
