#pragma once
// The runner's entry: the restart loop, start-up and shutdown in their fixed
// order, the built-in groups and the switch to the game named by "-exit".

#include "assets/code/LinkStep.h"

#include <string>

// Prints the start-up banner to the log console.
void Runner_PrintBanner();

// Installs the floors up to the shell: the object library, the world and
// its instance model, the platform's message pump and scheduler, the stop
// request and the shell's profiler hooks. Runner_InstallAreas
// (shell/RunnerAreas.h) calls it before the areas above the shell; a program
// that runs the shell alone (its own tests) calls it before Runner_Main.
// Records the calling thread as the main thread; installing again changes
// nothing.
void Runner_InstallFloors();

// Runs the runner with the compiled game module that fill describes (none:
// no module); returns the process exit code. Each pass of the restart loop
// parses the command line, starts, runs frames until the game ends (none
// with "-headless"), shuts down and, when "-exit" named a game, runs again
// with "-game" and that game. No game file, a corrupt file, a module that
// does not match it or a failed preparation gives 1.
int Runner_Main(int argc, char** argv, LinkDescriptorFill fill);
// Without a compiled module.
int Runner_Main(int argc, char** argv);

// One pass, step by step (Runner_Main runs them in this order).
bool Runner_Init();
void Runner_Start();
// Loads, prepares and starts the game; false when loading or preparing
// failed.
bool Runner_DoTheWork();
void Runner_EndRun();
void Runner_Shutdown();
// With an "-exit" game: the next pass's command line and the restart flag.
void Runner_SwitchGame();

// The command line of the next pass and whether one runs.
const std::string& Runner_CommandLine();
bool& Runner_RestartFlag();

// The shutdown steps in their order; an observer sees each step's name just
// before it runs.
constexpr int kRunnerShutdownSteps = 40;
using ShutdownObserver = void (*)(const char* step, void* user);
void Runner_SetShutdownObserver(ShutdownObserver observer, void* user);

// Registers every built-in group (run by the header pass), once per pass.
void InitQVLFunctions(int majorVersion);
// Empties the built-in table (shutdown); the next InitQVLFunctions
// registers again.
void Runner_FreeBuiltins();
// The group texts InitQVLFunctions prints, in order.
constexpr int kBuiltinGroupCount = 19;
const char* Runner_BuiltinGroupText(int group);

// The release-mode switch (qvl_release_mode): true keeps the checked grid
// accessors and vertex writers, false takes the unchecked ones.
// Runner_ReleaseMode answers whether release mode is on (the checks off).
void Runner_SetReleaseMode(bool checks);
bool Runner_ReleaseMode();

// The memory manager's report of an exhausted allocation.
void Runner_OutOfMemory(const char* message);
