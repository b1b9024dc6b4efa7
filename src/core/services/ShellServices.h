#pragma once
// What the core needs of the application shell: command-line options, the
// message pump, dialogs and a few process-wide values. The shell fills these
// in as it is built; ShellServices.cpp holds the defaults of a runner
// without a window.

#include <cstdint>
#include <string>

struct RunnerOptions {
    bool headless = false;                 // "-headless": no dialogs or message boxes
    bool noErrors = false;                 // "-noerrors": errors only printed
    bool steam = false;                    // "-steam"
    bool oldExec = false;                  // "-oldexec": accepted and ignored
    bool outputDebugString = false;        // "-outputdebugstring"
    int sleepMarginMs = 10;                // "-sleepmargin"
    const char* outputFile = nullptr;      // "-output"
    const char* debugOutputFile = nullptr; // "-debugoutput"
};

RunnerOptions& Runner_Options();

// Command-line parameters as the shell split them (parameter_count/_string).
int Runner_ParameterCount();
const char* Runner_Parameter(int index);
void Runner_SetParameters(int count, char** values);

// The directory of the game data file with a trailing separator; the shell
// sets it when it finds the game file, until then it is the current
// directory at the first call.
const char* Platform_GetDataDirectory();
void Platform_SetDataDirectory(const char* directory);
// The save area: the user's data folder ($XDG_DATA_HOME, else
// ~/.local/share), the game's name made safe as one folder name, and a
// trailing separator; computed once and logged as "SavePrePend = %s\n".
// Empty when the user's data folder is unknown.
const char* Platform_GetSavePrePend();
// Forgets the computed save area (a restart, a test changing the environment).
void Platform_ResetSavePrePend();
// The game's name as one folder name: separators, control characters and
// characters Windows refuses become '_'; "", "." and ".." become "_".
std::string Platform_SafeFolderName(const char* name);

// The value of working_directory (the game file's directory with its
// trailing separator), and the working directory of the game that switched
// to this one; null when unset.
const char* Runner_WorkingDirectory();
void Runner_SetWorkingDirectory(const char* directory);
const char* Runner_ParentWorkingDirectory();
void Runner_SetParentWorkingDirectory(const char* directory);

// The main thread's message pump; the spinning wait calls it. The shell
// installs its pump; until then it does nothing.
using MessagePumpHook = void (*)();
void Platform_SetMessagePump(MessagePumpHook hook);
void Platform_ProcessMessages();

// Runs before any modal dialog or message box: the display's hook, which it
// installs (none: nothing to do).
void Display_BeforeDialog();
void Display_SetBeforeDialogHook(void (*hook)());

// Title of message boxes.
const char* Platform_MessageCaption();
void Platform_SetMessageCaption(const char* caption);

// Exit code of the game, set by the uncaught-exception report.
extern int g_GameExitCode;

// The error dialog, shown with a text and whether the game may continue;
// 1 when the user chose to abort. Until the shell installs its dialog the
// platform's dialog host shows it (headless: the text is printed, and the
// answer is 0, continue, when the game may continue).
using ErrorDialogHook = int (*)(const char* text, bool mayContinue);
void Platform_SetErrorDialog(ErrorDialogHook hook);
int Platform_ShowErrorDialog(const char* text, bool mayContinue);

// Clears the input state (keys, mouse, text) after an error was shown; the
// input layer installs the clearing.
using InputClearHook = void (*)();
void IO_SetClearHook(InputClearHook hook);
void IO_Clear();

// Posts the quit message to the main window; the shell installs the poster.
using PostQuitHook = void (*)();
void Platform_SetPostQuitHook(PostQuitHook hook);
void Platform_PostQuit();

// The room the main loop changes to at the end of the frame: a room index,
// kRoomNone for no change, kRoomEndGame to end the game.
constexpr int kRoomNone = -1;
constexpr int kRoomEndGame = -400;
void Run_SetPendingRoom(int room);
int Run_PendingRoom();

// The game's speed: frames per second, or microseconds per frame; the frame
// loop ticks it once per frame on data of format 2 and later.
class GameSpeedTimer {
public:
    // The frames per second when positive, else 1000000 / the last tick's
    // length when positive, else 30. (game_set_speed turns microseconds per
    // frame into frames per second, so no other rate is kept.)
    static double GetFPS();
    // The frames-per-second field as set: 0 after a speed of 0.
    static double FramesPerSecond();
    // Sets frames per second; the total and the last tick's length start
    // again from now.
    static void SetFPS(double framesPerSecond);
    // With a rate the timer advances by exactly one period (the rate taken
    // as at least 1e-6 frames per second), else to now.
    static void Tick();
    // Whether a frames-per-second rate is set.
    static bool HasRate();
    // Length of the last tick and the sum since the last SetFPS, in µs.
    static int64_t Delta();
    static int64_t Total();
};
