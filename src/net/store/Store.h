#pragma once
// The store layer: start-up when the game's header names an app id, the
// per-step callback pump, shutdown, and the 81 steam_ built-ins. Costs
// nothing when the game has no app id.

#include <string>

// Hooks the layer into the shell (the built-ins' registration, whose first
// step starts the service, and the shutdown step).
void Store_Install();

void Steam_Init();
bool Steam_IsInitialised();
void Steam_Process();
void Steam_Shutdown();
void Steam_WarningMessageHook(int severity, const char* text);
// Registers the 81 built-ins after Steam_Init.
void Steam_RegisterBuiltins();

// Where "steam_appid.txt" goes: the program's folder unless set (tests).
void Store_SetProgramFolder(const std::string& folder);
// Back to a fresh process's state (tests): not initialised, no failed
// attempt, the library unloaded.
void Store_ResetForTests();
