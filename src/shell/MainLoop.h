#pragma once
// The main loop: frames paced at the room speed (or the game-speed timer in
// new mode), one step per frame, then the pending room code acted on.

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

// Puts the fake clock in place of the real one (or back): it starts at 0
// and moves only by the frame waits, which then never spin.
void MainLoop_UseFakeClock(bool on);

// The run state a game starts from (just before the game is prepared): in
// new mode the header's game speed for the frame timer; no pending room
// code; no current event; score 0, lives -1, cursor sprite -1, transition
// kind 0 and step counter 0.
void Runner_ResetRunState();

// Whether the main loop goes on; frames with room codes -100 and -400 clear it.
bool& Run_Running();
// Starts the pacing state and logs the entry of the main loop.
void Run_EnterMainLoop();
// One frame; returns the frame's target frames per second.
int64_t Run_Frame();
// The load of room code -300: the file named by the run state.
void Run_LoadGame();
// The frames counted during the last whole second of the clock.
int Run_FramesPerSecond();

// Enters the first room and runs frames until the game ends itself or the
// frame limit is reached, then runs the game end. Returns the frames run.
int64_t Runner_MainLoop(const MainLoopSettings& settings);
