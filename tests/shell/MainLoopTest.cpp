// The main loop: frame pacing at the room speed or the game-speed timer on
// a fake clock, the room codes acted on after a frame, the environment
// controls, and the loop ending after a frame limit or when the game ends.

#include "shell/MainLoop.h"
#include "shell/WindowGeometry.h"
#include "shell/services/ShellHooks.h"

#include "assets/header/GameHeader.h"
#include "assets/options/Options.h"
#include "core/base/Timing.h"
#include "core/code/CCode.h"
#include "core/gc/GarbageCollector.h"
#include "core/services/EventContext.h"
#include "core/services/ShellServices.h"
#include "core/support/ObjectTestSupport.h"
#include "world/instance/InstanceModel.h"
#include "world/objects/Objects.h"
#include "world/room/RoomRegistry.h"
#include "world/room/RoomRun.h"
#include "world/run/RunState.h"
#include "world/step/ObjectLists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

int g_steps = 0;
int g_endAfter = -1;
RValue* CountStep(KXObjectBase*, KXObjectBase*, RValue* result, int, RValue**) {
    if (++g_steps == g_endAfter) Run_SetPendingRoom(kRoomCodeEnd);
    return result;
}
const CompiledFunctionEntry kCountStep = {"qvl_Object_counter_Step_0", CountStep, nullptr};

class MainLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's instances are no collector roots.
        m_collector = GC_IsEnabled();
        GC_SetEnabled(false);
        InstanceModel_Install();
        Object_FreeAll();
        if (!GC_GlobalObject()) {
            m_global = objtest::NewStruct();
            GC_SetGlobalObject(m_global);
        }
        g_steps = 0;
        g_endAfter = -1;
        m_newMode = Game_Header().newMode;
        Game_Header().newMode = false;
        Run_SetPendingRoom(kRoomNone);
        Run_Running() = true;
        m_room.speed = 30;
        Room_SetCurrent(&m_room);
        MainLoop_UseFakeClock(true);
        Run_EnterMainLoop();
    }
    void TearDown() override {
        MainLoop_UseFakeClock(false);
        m_room.activeFirst = nullptr;
        m_room.activeCount = 0;
        Room_SetCurrent(nullptr);
        Room_ClearRunningRooms();
        Room_FreeAll();
        Run_SetPendingRoom(kRoomNone);
        Run_Running() = true;
        if (m_instance) objtest::DisposeNow(m_instance);
        Object_FreeAll();
        ObjectLists_Free();
        Game_Header().newMode = m_newMode;
        if (m_global) {
            GC_SetGlobalObject(nullptr);
            objtest::DisposeNow(m_global);
        }
        InstanceModel_Uninstall();
        GC_SetEnabled(m_collector);
    }
    // A registry room, first in the room order, whose one stored instance is
    // a counter: the loop enters it as a game would.
    void AddRoomWithCounter() {
        AddCounterObject();
        Room_Init();
        const int room = Room_Add();
        Room_SetOrder(&room, 1);
        Room_AddInstance(Room_Get(room), 0, 0, 0);
        Room_SetCurrent(nullptr);
    }
    void AddCounterObject() {
        auto* object = new CObject(0, "counter", -1);
        Object_Add(object);
        Object_SetCount(1);
        auto* code = new CCode(-1, false);
        code->compiledEntry = &kCountStep;
        object->events.Insert(Event_Key(kEventStep, 0), Event_New(0, code));
        ObjectLists_Rebuild();
    }
    // One instance of an object whose step event counts steps.
    void AddCounter() {
        AddCounterObject();
        m_instance = Instance_Create(0, 0, -1, 0, true);
        m_room.AddActive(m_instance);
    }

    RoomModel m_room;
    CInstance* m_instance = nullptr;
    KXObjectBase* m_global = nullptr;
    bool m_newMode = false;
    bool m_collector = false;
};

TEST_F(MainLoopTest, EachFrameWaitsOutTheRoomSpeedsPeriodAndRunsOneStep) {
    AddCounter();
    const int64_t steps = Run_State().stepCount;
    EXPECT_EQ(Run_Frame(), 30);
    EXPECT_EQ(Timing_Time(), 33333);
    EXPECT_EQ(Run_State().deltaTime, 33333); // measured from the loop's start
    EXPECT_EQ(Run_Frame(), 30);
    EXPECT_EQ(Timing_Time(), 66666);
    EXPECT_EQ(g_steps, 2);
    EXPECT_EQ(Run_State().stepCount, steps + 2);
}

TEST_F(MainLoopTest, TheTargetRateComesFromTheRoomTheTimerOrTheDefault) {
    const struct {
        const char* name;
        bool newMode;
        double timerFps;
        int roomSpeed;
        bool room;
        int64_t target, waited;
    } cases[] = {
        {"room speed 60", false, 0, 60, true, 60, 16666},
        {"room speed 0 is taken as 1, the wait capped at a second", false, 0, 0, true, 1, 1000000},
        {"no room: 60", false, 0, 30, false, 60, 16666},
        {"new mode: the game-speed timer", true, 50, 30, true, 50, 20000},
        {"new mode without a rate: the measured rate, 30 before any, and no wait", true, 0, 30, true, 30, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MainLoop_UseFakeClock(true);
        Run_EnterMainLoop();
        Game_Header().newMode = c.newMode;
        if (c.newMode) GameSpeedTimer::SetFPS(c.timerFps);
        m_room.speed = c.roomSpeed;
        Room_SetCurrent(c.room ? &m_room : nullptr);
        EXPECT_EQ(Run_Frame(), c.target);
        EXPECT_EQ(Timing_Time(), c.waited);
    }
    EXPECT_EQ(m_room.speed, 30);
}

TEST_F(MainLoopTest, AFrameThatTookLongerThanItsPeriodDoesNotWait) {
    Run_Frame();
    const int64_t start = Timing_Time();
    Timing_Wait(50000, false); // a slow frame: 50 ms of a 33 ms period
    Run_Frame();
    EXPECT_EQ(Timing_Time(), start + 50000);
}

// A clock whose sleeps all wake late, read through the waits the runner
// really takes (sleep to the margin, then pump): each pump moves it on.
struct LateClock {
    int64_t now = 7000000;
    int64_t oversleep = 0;
    int64_t pumpStep = 5;
};
LateClock* g_lateClock = nullptr;
int64_t LateNow(void* user) {
    return static_cast<LateClock*>(user)->now;
}
void LateSleep(int64_t us, void* user) {
    auto* clock = static_cast<LateClock*>(user);
    clock->now += us + clock->oversleep;
}
void LatePump() {
    g_lateClock->now += g_lateClock->pumpStep;
}
// Work between the frame's clock reading and its wait (the wait's marker).
int64_t g_markerCost = 0;
void CostlyMarker(const char*, uint32_t) {
    g_lateClock->now += g_markerCost;
}

// Frames start on a grid of whole periods from the loop's start, give or
// take one pump: however late the sleep woke (a wake later than the margin
// is taken off the next wait) and however long the frame took between its
// clock reading and its wait. Pins a departure (docs/deviations.md, Shell):
// measured from the wait's end alone, each late wake would lengthen the
// frames that follow.
TEST_F(MainLoopTest, SleepsThatWakeLateDoNotLengthenTheFrames) {
    const struct {
        const char* name;
        int marginMs;
        int64_t oversleep;
        int64_t markerCost;
    } cases[] = {
        {"margin 1 (a timer period set), 150 us late", 1, 150, 0},
        {"margin 1, 900 us late", 1, 900, 0},
        {"margin 10, 2 ms late", 10, 2000, 0},
        {"margin 1, 150 us late, 400 us before the wait", 1, 150, 400},
        {"margin 1, 3 ms late: past the margin every frame", 1, 3000, 0},
        {"margin 0, 700 us late, 400 us before the wait", 0, 700, 400},
    };
    const int savedMargin = Runner_Options().sleepMarginMs;
    m_room.speed = 60;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MainLoop_UseFakeClock(false); // the waits pump as on the real clock
        LateClock clock;
        clock.oversleep = c.oversleep;
        g_lateClock = &clock;
        const TimingPlatform platform{LateNow, LateSleep, &clock};
        Timing_SetPlatformForTest(&platform);
        Platform_SetMessagePump(LatePump);
        g_markerCost = c.markerCost;
        ShellHooks hooks{};
        hooks.timingMarkerBegin = CostlyMarker;
        Shell_SetHooks(hooks);
        Runner_Options().sleepMarginMs = c.marginMs;
        const int64_t first = Timing_Time(); // the loop's first frame start
        Run_EnterMainLoop();
        const int kFrames = 30;
        int64_t start = first;
        for (int frame = 1; frame <= kFrames; ++frame) {
            Run_Frame();
            start = Timing_Time();
            const int64_t late = start - (first + frame * int64_t(16666));
            EXPECT_GE(late, 0) << frame;
            // A wake past the margin is seen once per frame, never summed.
            EXPECT_LT(late, std::max<int64_t>(0, c.oversleep - c.marginMs * 1000) + clock.pumpStep) << frame;
        }
        Timing_SetPlatformForTest(nullptr);
    }
    Shell_ResetHooks();
    Platform_SetMessagePump(nullptr);
    g_lateClock = nullptr;
    Runner_Options().sleepMarginMs = savedMargin;
}

// A frame that ran past its period did not wait: nothing is taken off the
// next one, which waits a whole period again (no burst to catch up). The
// carry itself pins a departure (docs/deviations.md, Shell).
TEST(FramePacing, OnlyAWaitsLatenessUpToOnePeriodIsCarried) {
    const struct {
        int64_t deadline, end, target, lateness;
    } cases[] = {
        {-1, 50000, 60, 0},      // did not wait
        {10000, 9990, 60, 0},    // ended early (a clock reading before the wait's)
        {10000, 10000, 60, 0},   // on time
        {10000, 10350, 60, 350}, // late
        {10000, 90000, 60, 16666}, // a stall: at most one period
        {10000, 10350, 0, 0},    // no rate
    };
    for (const auto& c : cases)
        EXPECT_EQ(FramePacing_Lateness(c.deadline, c.end, c.target), c.lateness)
            << c.deadline << " " << c.end << " " << c.target;
}

TEST_F(MainLoopTest, TheRoomCodesEndTheLoopOrLoadAfterTheFrame) {
    const struct {
        int code;
        bool running;
        int pendingAfter;
    } cases[] = {
        {kRoomNone, true, kRoomNone},
        {kRoomCodeEnd, false, kRoomCodeEnd},
        {kRoomEndGame, false, kRoomEndGame},
        {kRoomCodeLoadGame, true, kRoomNone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        Run_Running() = true;
        Run_SetPendingRoom(c.code);
        Run_Frame();
        EXPECT_EQ(Run_Running(), c.running);
        EXPECT_EQ(Run_PendingRoom(), c.pendingAfter);
    }
}

TEST_F(MainLoopTest, TheLoopEndsAfterTheFrameLimit) {
    AddRoomWithCounter();
    MainLoopSettings settings;
    settings.maxFrames = 5;
    settings.fakeClock = true;
    Run_Running() = false;
    Run_Start(); // enters the first room
    const int64_t stepsBefore = Run_State().stepCount;
    const int64_t frames = Runner_MainLoop(settings);
    EXPECT_EQ(frames, 5);
    EXPECT_EQ(g_steps, 5);
    EXPECT_EQ(Run_State().stepCount, stepsBefore + 5);
}

TEST_F(MainLoopTest, TheLoopEndsWhenTheGameEndsItself) {
    AddRoomWithCounter();
    g_endAfter = 3;
    MainLoopSettings settings;
    settings.maxFrames = 100;
    settings.fakeClock = true;
    Run_Running() = false;
    Run_Start();
    const int64_t frames = Runner_MainLoop(settings);
    EXPECT_EQ(frames, 3);
    EXPECT_FALSE(Run_Running());
}

TEST_F(MainLoopTest, TheEnvironmentControlsAreReadAndBadValuesIgnored) {
    const struct {
        const char *frames, *fake, *seed;
        int64_t maxFrames;
        bool fakeClock, seedGiven;
        uint32_t seedValue;
    } cases[] = {
        {"12", "1", "42", 12, true, true, 42},
        {"", "0", "", -1, false, false, 0},
        {"abc", "", "-1", -1, false, false, 0},
        {"-3", "yes", "4294967295", -1, true, true, 4294967295u},
        {"7x", "0", "4294967296", -1, false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.frames) + "|" + c.fake + "|" + c.seed);
        setenv("RUNNER_FRAMES", c.frames, 1);
        setenv("RUNNER_FAKE_CLOCK", c.fake, 1);
        setenv("RUNNER_SEED", c.seed, 1);
        const MainLoopSettings s = MainLoop_ReadEnvironment();
        EXPECT_EQ(s.maxFrames, c.maxFrames);
        EXPECT_EQ(s.fakeClock, c.fakeClock);
        EXPECT_EQ(s.seedGiven, c.seedGiven);
        EXPECT_EQ(s.seed, c.seedValue);
    }
    unsetenv("RUNNER_FRAMES");
    unsetenv("RUNNER_FAKE_CLOCK");
    unsetenv("RUNNER_SEED");
    const MainLoopSettings none = MainLoop_ReadEnvironment();
    EXPECT_EQ(none.maxFrames, -1);
    EXPECT_FALSE(none.fakeClock);
    EXPECT_FALSE(none.seedGiven);
}

} // namespace

namespace {

TEST(RunReset, AGameStartsFromAFreshRunState) {
    RunState& state = Run_State();
    state.score = 40;
    state.lives = 3;
    state.cursorSprite = 2;
    state.transitionKind = 5;
    state.stepCount = 99;
    state.health = 12;
    Run_SetPendingRoom(4);
    Event_Context().eventType = kEventStep;
    Event_Context().eventNumber = 2;
    Event_Context().eventObject = 7;
    GameHeader& header = Game_Header();
    const GameHeader saved = header;
    header.newMode = true;
    header.hasGameSpeed = true;
    header.gameSpeed = 45;
    GameSpeedTimer::SetFPS(10);

    Run_ResetRunState();

    EXPECT_EQ(state.score, 0);
    EXPECT_EQ(state.lives, -1);
    EXPECT_EQ(state.cursorSprite, -1);
    EXPECT_EQ(state.transitionKind, 0);
    EXPECT_EQ(state.stepCount, 0);
    EXPECT_EQ(state.health, 12.0); // health is the game state's, not the run's
    EXPECT_EQ(Run_PendingRoom(), kRoomNone);
    EXPECT_EQ(Event_Context().eventType, 0);
    EXPECT_EQ(Event_Context().eventObject, -1);
    EXPECT_EQ(GameSpeedTimer::GetFPS(), 45.0);

    // The options, not the header's cursor bit, show or hide the cursor.
    const bool shown = Game_Options().showCursor;
    for (const bool show : {false, true}) {
        header.infoFlags = show ? 0 : kHeaderShowCursor;
        Game_Options().showCursor = show;
        Run_ResetRunState();
        EXPECT_EQ(Window_GetCursor(), show ? 0 : -1) << show;
    }
    Game_Options().showCursor = shown;
    header = saved;
}

} // namespace

namespace {

// The vertical blank paces a frame whose target divides the refresh rate
// (within 0.1 of a whole divisor below 5); otherwise the frame sleeps.
TEST(FramePacing, RefreshTargetMethodAndVsyncGiveTheWaitAndTheSwapInterval) {
    const struct {
        const char* label;
        double refresh;
        int64_t target;
        bool targetSet;
        TimingMethod method;
        bool supported;
        bool vsync;
        int previousInterval;
        int64_t wait;
        int swapInterval;
    } cases[] = {
        {"60 on 60 Hz presents every blank", 60, 60, true, TimingMethod::CountVsyncs, true, true, 0, 0, 1},
        {"30 on 60 Hz with vsync presents every second blank", 60, 30, true, TimingMethod::CountVsyncs, true,
         true, 0, 0, 2},
        {"30 on 60 Hz without vsync still waits for two blanks", 60, 30, true, TimingMethod::CountVsyncs,
         true, false, 0, 0, 2},
        {"50 on 60 Hz: r = 1.2 sleeps", 60, 50, true, TimingMethod::CountVsyncs, true, true, 0, 20000, 1},
        {"144 on 60 Hz sleeps", 60, 144, true, TimingMethod::CountVsyncs, true, false, 0, 6944, 0},
        {"1000 on 60 Hz: nearest divisor 0, no wait, plain vsync", 60, 1000, true, TimingMethod::CountVsyncs,
         true, true, 0, 0, 1},
        {"59.94 Hz with 60 counts as a divisor", 59.94, 60, true, TimingMethod::CountVsyncs, true, false, 0,
         0, 1},
        {"15 on 60 Hz: divisor 4 is below 5", 60, 15, true, TimingMethod::CountVsyncs, true, false, 0, 0, 4},
        {"12 on 60 Hz: divisor 5 is too many blanks", 60, 12, true, TimingMethod::CountVsyncs, true, false, 0,
         83333, 0},
        {"sleep method leaves the swap interval alone", 60, 30, true, TimingMethod::Sleep, true, true, 3,
         33333, 3},
        {"vsync timing unsupported sleeps", 60, 60, true, TimingMethod::CountVsyncs, false, true, 0, 16666,
         0},
        {"an unset target takes no divisor", 60, 60, false, TimingMethod::CountVsyncs, true, true, 0, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        FramePacing pacing;
        pacing.refreshRate = c.refresh;
        pacing.method = c.method;
        pacing.vsyncSupported = c.supported;
        pacing.vsync = c.vsync;
        pacing.swapInterval = c.previousInterval;
        const int64_t wait = FramePacing_Wait(c.target, 0, c.targetSet);
        const PacingDecision decision = FramePacing_Decide(pacing, c.target, c.targetSet, wait);
        EXPECT_EQ(decision.wait, c.wait);
        EXPECT_EQ(decision.swapInterval, c.swapInterval);
    }
}

TEST(FramePacing, TheWaitIsThePeriodLeftWithinZeroAndOneSecond) {
    EXPECT_EQ(FramePacing_Wait(30, 10000, true), 23333);
    EXPECT_EQ(FramePacing_Wait(30, 50000, true), 0);
    EXPECT_EQ(FramePacing_Wait(1, -5000000, true), 1000000);
    EXPECT_EQ(FramePacing_Wait(30, 0, false), 0);
    EXPECT_EQ(FramePacing_Wait(0, 0, true), 1000000); // below one frame per second
}

TEST(FramePacing, TheGameSpeedTimerAdvancesByWholePeriodsAndMeasuresWithoutARate) {
    MainLoop_UseFakeClock(true);
    GameSpeedTimer::SetFPS(50);
    for (int i = 0; i < 3; ++i)
        GameSpeedTimer::Tick();
    EXPECT_EQ(GameSpeedTimer::Delta(), 20000);
    EXPECT_EQ(GameSpeedTimer::Total(), 60000);
    // A vanishing rate is taken as 1e-6 frames per second: one period is
    // 1e12 µs, not an overflow.
    GameSpeedTimer::SetFPS(1e-300);
    GameSpeedTimer::Tick();
    EXPECT_EQ(GameSpeedTimer::Delta(), int64_t(1000000000000));
    // No rate: 30 before the first tick, then the measured rate.
    GameSpeedTimer::SetFPS(0);
    EXPECT_EQ(GameSpeedTimer::GetFPS(), 30.0);
    GameSpeedTimer::Tick();
    Timing_Wait(25000, false);
    GameSpeedTimer::Tick();
    EXPECT_EQ(GameSpeedTimer::GetFPS(), 40.0);
    GameSpeedTimer::SetFPS(30);
    MainLoop_UseFakeClock(false);
}

} // namespace

namespace {

std::vector<std::string> g_frameLog;
#define FRAME_RECORDER(name)                                                                                 \
    void FrameHook_##name() {                                                                                \
        g_frameLog.push_back(#name);                                                                         \
    }
FRAME_RECORDER(profilerBeginFrame)
FRAME_RECORDER(profilerEndFrame)
FRAME_RECORDER(audioTick)
FRAME_RECORDER(startFrame)
FRAME_RECORDER(profilerBeginStep)
FRAME_RECORDER(profilerEndStep)
FRAME_RECORDER(drawVirtualButtons)
FRAME_RECORDER(tickDebugger)
FRAME_RECORDER(applyPendingWindowSize)
FRAME_RECORDER(displayReset)
#undef FRAME_RECORDER
void FrameHook_endFrame(bool drawn) {
    g_frameLog.push_back(drawn ? "endFrame drawn" : "endFrame");
}
void FrameHook_markerBegin(const char* name, uint32_t) {
    g_frameLog.push_back(std::string("[") + name);
}
void FrameHook_markerEnd() {
    g_frameLog.push_back("]");
}
bool g_paused = false;
bool FrameHook_paused() {
    return g_paused;
}

class FrameHooksTest : public MainLoopTest {
protected:
    void SetUp() override {
        MainLoopTest::SetUp();
        g_frameLog.clear();
        g_paused = false;
        ShellHooks hooks{};
        hooks.profilerBeginFrame = FrameHook_profilerBeginFrame;
        hooks.profilerEndFrame = FrameHook_profilerEndFrame;
        hooks.audioTick = FrameHook_audioTick;
        hooks.startFrame = FrameHook_startFrame;
        hooks.profilerBeginStep = FrameHook_profilerBeginStep;
        hooks.profilerEndStep = FrameHook_profilerEndStep;
        hooks.drawVirtualButtons = FrameHook_drawVirtualButtons;
        hooks.tickDebugger = FrameHook_tickDebugger;
        hooks.applyPendingWindowSize = FrameHook_applyPendingWindowSize;
        hooks.displayReset = FrameHook_displayReset;
        hooks.endFrame = FrameHook_endFrame;
        hooks.timingMarkerBegin = FrameHook_markerBegin;
        hooks.timingMarkerEnd = FrameHook_markerEnd;
        hooks.debuggerPaused = FrameHook_paused;
        Shell_SetHooks(hooks);
    }
    void TearDown() override {
        Shell_ResetHooks();
        Run_Pacing().displayResetCountdown = 0;
        MainLoopTest::TearDown();
    }
};

TEST_F(FrameHooksTest, AFrameWaitsTicksAudioAndBracketsTheStep) {
    Run_Frame();
    const std::vector<std::string> expected = {
        "profilerBeginFrame", "[TimingWait",        "]",
        "audioTick",          "startFrame",         "profilerBeginStep",
        "profilerEndStep",    "drawVirtualButtons", "endFrame drawn",
        "profilerEndFrame",   "tickDebugger"};
    EXPECT_EQ(g_frameLog, expected);
}

TEST_F(FrameHooksTest, AnEndingRoomCodeEndsTheLoopRightAfterThePresent) {
    for (int code : {kRoomCodeEnd, kRoomEndGame}) {
        SCOPED_TRACE(code);
        g_frameLog.clear();
        Run_Running() = true;
        Run_SetPendingRoom(code);
        EXPECT_EQ(Run_Frame(), 60);
        EXPECT_FALSE(Run_Running());
        // No room index is pending, so the frame counts as drawn; its
        // profiling ends with it (its step was profiled), and no debugger
        // tick follows.
        ASSERT_GE(g_frameLog.size(), 2u);
        EXPECT_EQ(g_frameLog[g_frameLog.size() - 2], "endFrame drawn");
        EXPECT_EQ(g_frameLog.back(), "profilerEndFrame");
    }
}

TEST_F(FrameHooksTest, ADebuggerPauseSkipsTheStepButNotTheAudioOrTheDebugger) {
    AddCounter();
    g_paused = true;
    Run_Frame();
    EXPECT_EQ(g_steps, 0);
    EXPECT_EQ(g_frameLog, (std::vector<std::string>{"profilerBeginFrame", "[TimingWait", "]", "audioTick",
                                                    "profilerEndFrame", "tickDebugger"}));
}

TEST_F(FrameHooksTest, TheDisplayResetCountdownAppliesTheSizeThenResets) {
    Run_Pacing().displayResetCountdown = 3;
    std::vector<std::string> seen;
    for (int i = 0; i < 4; ++i) {
        g_frameLog.clear();
        Run_Frame();
        for (const std::string& e : g_frameLog)
            if (e == "applyPendingWindowSize" || e == "displayReset") seen.push_back(e);
    }
    EXPECT_EQ(seen,
              (std::vector<std::string>{"applyPendingWindowSize", "applyPendingWindowSize", "displayReset"}));
    EXPECT_EQ(Run_Pacing().displayResetCountdown, 0);
}

} // namespace
