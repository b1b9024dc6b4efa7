#pragma once
// What the game and room control commands need of the shell and the remote
// debugger, both installed from above; without them (GameControlServices_
// Default.cpp) a resolution is only remembered and the game is never held by
// a debugger.

// The timer resolution in milliseconds, -1 when none is active; a value
// below 1 ends the active one. The shell installs the real ones.
int Scheduler_GetResolution();
void Scheduler_SetResolution(int milliseconds);
struct SchedulerHooks {
    int (*get)();
    void (*set)(int milliseconds);
};
void GameControl_SetSchedulerHooks(const SchedulerHooks& hooks);

// While the remote debugger holds the game paused, game_end does nothing.
bool Debug_GamePaused();
// While a restart asked for by the remote debugger runs, the end of the game
// runs no game-end code.
bool Debug_RestartInProgress();
struct GameDebuggerHooks {
    bool (*gamePaused)();
    bool (*restartInProgress)();
};
// Null: no debugger holds the game.
void GameControl_SetDebuggerHooks(const GameDebuggerHooks* hooks);
