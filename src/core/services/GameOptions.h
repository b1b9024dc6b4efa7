#pragma once
// The flag word of the game data file's options chunk; the loader sets it.

#include <cstdint>

extern uint32_t GameOptions_Flags;

// Every error that is shown ends the game.
constexpr uint32_t kGameOptionErrorsEndGame = 0x200000;
// The file sandbox is off: paths outside the bundle and the save area stay usable.
constexpr uint32_t kGameOptionSandboxOff = 0x10000000;
