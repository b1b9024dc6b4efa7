#pragma once
// The workers behind the room and game switching built-ins. None of them
// switches at once: each writes the pending room code that the main loop
// acts on after the frame.

#include "core/value/RValue.h"

// Pending code for a room index, transition kind 0. A missing room (or no
// next or previous room) is reported; a caught report changes nothing, and
// only one that returns (errors suppressed) leaves the quit code pending.
void Command_RoomGoto(int room);
void Command_RoomGotoNext();
void Command_RoomGotoPrevious();
void Command_RoomRestart();
// Runs the game-end code list once (with the global object as self and
// other), then leaves the end code pending.
void Command_EndGame();
void Command_RestartGame();

// Raised while the game-end code runs.
bool Game_EndCodeRunning();
// game_end for compiled code: with an argument the first (an int32) is the
// exit code.
void Game_EndDirect(int argc, RValue* args);
// The game-end code list may run again (a new run of the game).
void Game_ResetEndCode();
