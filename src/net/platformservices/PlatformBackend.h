#pragma once
// The platform back end of the platform-service family on Linux. Store
// services (achievements, cloud, advertising, ratings, analytics) are not
// offered here: their calls do nothing.

#include <string>
#include <vector>

#include "data/services/AsyncRequests.h"

void Platform_Init();
void Platform_Process();
void Platform_Shutdown();
void Platform_InitConstants();

// Starts the user's browser on url: 0 when it started, 1 when not (the
// failure reported as "Could not launch openUrl").
double Platform_OpenURL(const char* url);
// What starts the browser: argv[0] is the program, found on the PATH; no
// shell sees the text. Answers whether the program started.
using PlatformUrlLauncher = bool (*)(const std::vector<std::string>& argv);
void PlatformUrl_SetLauncher(PlatformUrlLauncher launcher); // null: posix_spawnp
PlatformUrlLauncher PlatformUrl_Launcher();                 // the one set, or null
bool PlatformUrl_SpawnLauncher(const std::vector<std::string>& argv);
// The installed launcher, else posix_spawnp.
bool PlatformUrl_Launch(const std::vector<std::string>& argv);

// os_linux.
double Platform_GetOSType();
double Platform_GetDeviceType();
double Platform_GetDpiX();
double Platform_GetDpiY();
// Replaces the window system's DPI (null: the window system's again).
using PlatformDpiQuery = double (*)(bool vertical);
void Platform_SetDpiQuery(PlatformDpiQuery query);
// An up interface other than the loopback one has an address.
bool Platform_IsNetworkConnected(bool flag);
// The language code of the user's locale (LC_ALL, LC_MESSAGES, LANG) through
// the language table; "--" when it has none.
const char* Platform_GetLanguage();
// The locale's territory ("CZ" of cs_CZ.UTF-8), "" when none.
std::string Platform_GetRegion();
// The locale name the two above read.
std::string Platform_LocaleName();
// The language table: identifier of a code (first row), code of an
// identifier (first row); -1 / null when none.
int PlatformLanguage_IdOfCode(const char* code);
const char* PlatformLanguage_CodeOfId(int id);
// A hash of the machine id and the game's name, never the raw id;
// "NOT SUPPORTED" when the machine id cannot be read.
std::string Platform_GetDeviceId();
// A new ds_map of the video adapter, the device pointers, "udid" and
// "is64bit".
int Platform_GetVideoAdapterInfo();
// "player".
const char* Platform_GetUserPrefix();

// Screen orientation: a desktop window never turns, so the current one is
// always landscape (0) and the allowed set is only kept, for queries.
int Platform_GetOrientation();
// Landscape, portrait, landscape flipped, portrait flipped.
void Platform_SetOrientation(bool landscape, bool portrait, bool landscapeFlipped, bool portraitFlipped);
const bool* Platform_AllowedOrientations(); // four flags, in the order above

// Whether the main window has the keyboard focus: the window system's focus
// (no window, as headless, has none).
bool Window_HasFocus();

// The achievement service: unavailable here.
void Achievement_SetAvailable(bool available);
bool Achievement_Available();
// Cloud storage: none here, so nothing is posted and no Cloud event comes.
// A back end with a service posts the request under the id the built-in
// took and completes it through done (a null text: the argument was no string).
void Platform_CloudSave(const char* text, const char* description, HttpProcessCallback done);
void Platform_CloudSynchronise(HttpProcessCallback done);
bool Platform_AchievementCachePostValue(unsigned type, const char* name, int value);
bool Platform_AchievementCachePost(unsigned type, const char* name, float value);
