#pragma once
// The frame loop: frames paced at the room speed (or the game-speed timer on
// data of format 2 and later) by sleeping or by the vertical blank, one step
// per frame between the frame's begin and end, then the pending room code
// acted on.

#include <cstdint>

// Our own controls for tests and CI, read from the environment:
// RUNNER_FRAMES (end after that many frames), RUNNER_FAKE_CLOCK (no
// sleeping: the clock advances by one frame period per frame) and
// RUNNER_SEED (a fixed random seed).
struct MainLoopSettings {
    int64_t maxFrames = -1; // none
    bool fakeClock = false;
    bool seedGiven = false;
    uint32_t seed = 0;
};
// Unreadable values are reported on the log console and ignored.
MainLoopSettings MainLoop_ReadEnvironment();
// Whether RUNNER_FAKE_CLOCK asks for the fake clock (set, and neither empty
// nor "0"), for those who must know before the main loop puts it in place.
bool MainLoop_FakeClockAsked();

// Puts the fake clock in place of the real one (or back): it starts at 0
// and moves only by the frame waits, which then never spin.
void MainLoop_UseFakeClock(bool on);

// How frames are paced.
enum class TimingMethod { Sleep, CountVsyncs };
struct FramePacing {
    bool pacingOn = true; // a remote debugger may turn it off
    TimingMethod method = TimingMethod::CountVsyncs;
    bool vsyncSupported = false; // until a graphics layer says otherwise
    bool vsync = false;
    double refreshRate = 60.0;
    int swapInterval = 0; // used by the next present
    int displayResetCountdown = 0;
    int64_t targetFps = 0; // of the current frame
    // How late the last frame's wait ended, taken off the next wait (at most
    // one period), so that wakes later than the sleep margin do not add up.
    int64_t lateness = 0;
};
FramePacing& Run_Pacing();

// The wait of a frame in µs: 1000000 / target - elapsed in single
// precision, within 0 .. 1000000 (a target of 0 waits the whole second); 0
// when the rate is not set.
int64_t FramePacing_Wait(int64_t target, int64_t elapsed, bool targetSet);
// How far past its deadline a frame's wait ended, at most one period of the
// target; 0 for a frame that did not wait (deadline < 0).
int64_t FramePacing_Lateness(int64_t deadline, int64_t end, int64_t target);
// With vsync counting: the swap interval and whether the vertical blank
// paces the frame (the wait is then dropped). A target that is within 0.1 of
// a whole divisor n < 5 of the refresh rate presents every n-th blank.
struct PacingDecision {
    int64_t wait;
    int swapInterval;
};
PacingDecision FramePacing_Decide(const FramePacing& pacing, int64_t target, bool targetSet, int64_t wait);

// The start values of a game (PrepareGame): on data of format 2 and later
// the header's game speed for the timer; no pending room code, no current
// event; score 0, lives -1, cursor sprite -1, transition kind 0 and step
// counter 0.
void Run_ResetRunState();

// Whether the frame loop goes on (the run state's running flag).
bool& Run_Running();
// Starts the pacing state and logs the entry of the main loop.
void Run_EnterMainLoop();
// The game's start: the first room entered unless the game runs already,
// the running flag set, the pacing started.
void Run_Start();
// One frame; returns the frame's target frames per second (on data of
// format 2 and later the timer's rate truncated, measured when none is set).
int64_t Run_Frame();
// The load of room code -300: the file named by the run state.
void Run_LoadGame();

// The frames of one pass: frames until the running flag clears or the
// frame limit is reached, each followed by the message pump. Returns the
// frames run.
int64_t Runner_MainLoop(const MainLoopSettings& settings);
