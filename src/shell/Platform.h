#pragma once
// The process-wide services around the runner's entry: the program path,
// files unpacked at start-up, the timer resolution and the crash handler.

#include <string>

// The full path of the program (from the system, computed once).
const char* Platform_GetExePath();
// The program's folder with a trailing '/'.
std::string Platform_ExeDirectory();

// A name "first@second@last" is moved to first/second/last, both folders
// made first. Names without '@', longer than 2047 bytes, absolute, or with
// an empty, "." or ".." part are left alone, as is a name whose target
// exists already. True when the file moved.
bool Platform_UnpackAtPath(const char* name);
// Every regular, writable, not hidden file of the current directory.
void Platform_UnpackAtFiles();

// The timer's period range in milliseconds.
struct TimerCaps {
    int minPeriod;
    int maxPeriod;
};
TimerCaps Platform_TimerCaps();
// The timer resolution (scheduler_resolution_set/_get): an active period
// lowers the sleep margin to at most that period; ending it restores the
// margin. Installed into the world's control built-ins by Platform_Install.
void Platform_SetSchedulerResolution(int milliseconds);
int Platform_GetSchedulerResolution();
// Ends an active period (after the last pass).
void Platform_EndSchedulerResolution();
// Installs the timer resolution into the control built-ins and the message
// pump into the core; the calling thread becomes the main thread.
void Platform_Install();

// The message pump: on the main thread only, the window's queue emptied; a
// quit message clears the running flag and notes that it came.
void Platform_PumpMessages();
// Posts the quit message to the main window (through the window's hook).
void Platform_PostQuitMessage();

// The "Windows" section of "options.ini": "VertexBufferMethod" (0 single,
// 1 multiple buffers, 2 none; unless "-multivb" or "-novb" was given),
// "AlternateSyncMethod" (the manual vsync flag; unless "-manualvsync") and
// "SleepMargin" (below 1 gives 0; unless "-sleepmargin"). find answers a
// key's text, or null when the key is missing.
using WindowsOptionLookup = const char* (*)(const char* key, void* user);
void Platform_ReadWindowsOptions(WindowsOptionLookup find, void* user);
// The same from the "options.ini" file at path; false when it cannot be read.
bool Platform_ReadWindowsOptionsFile(const std::string& path);

// A fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL) prints the crash texts
// and the script call stack to standard output, writes a backtrace file into
// folder (made when missing; none when empty) and ends the process with
// status 1. Called again, it only changes the folder.
void Platform_InstallCrashHandler(const std::string& folder);
// The crash file name for a folder and an id: "<folder>/<id>.dmp", or
// "<folder><id>.dmp" when the folder ends with a separator.
std::string Platform_CrashFileName(const std::string& folder, const std::string& id);
