#pragma once
// What the game and room control commands need of the shell and the remote
// debugger. The bodies are in GameControlServices_StandIn.cpp until those
// exist.

// The timer resolution in milliseconds, -1 when none was set.
int Scheduler_GetResolution();
void Scheduler_SetResolution(int milliseconds);

// While the remote debugger holds the game paused, game_end does nothing.
bool Debug_GamePaused();
// While a restart asked for by the remote debugger runs, the end of the game
// runs no game-end code.
bool Debug_RestartInProgress();
