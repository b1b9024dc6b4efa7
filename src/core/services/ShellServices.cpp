// Defaults of the shell services until the shell fills them in: a runner
// without a window, whose message pump has nothing to pump.
#include "core/services/ShellServices.h"

#include "core/base/Console.h"
#include "core/base/Timing.h"
#include "core/services/GameDataInfo.h"
#include "platform/DialogHost.h"
#include "platform/FileSystem.h"

#include <atomic>
#include <string>

namespace {
RunnerOptions g_options;
int g_parameterCount = 0;
char** g_parameters = nullptr;
MessagePumpHook g_pump = nullptr;
std::string g_caption;
ErrorDialogHook g_errorDialog = nullptr;
void (*g_beforeDialog)() = nullptr;
InputClearHook g_inputClear = nullptr;
PostQuitHook g_postQuit = nullptr;
int g_pendingRoom = kRoomNone;
std::string g_dataDirectory;
// Kept apart from the string so that unset and empty stay different states; the two working
// directories below use the same pairing.
bool g_dataDirectorySet = false;
std::string g_savePrePend;
bool g_savePrePendDone = false;
std::string g_workingDirectory;
bool g_workingDirectorySet = false;
std::string g_parentWorkingDirectory;
bool g_parentWorkingDirectorySet = false;

// Only '/' counts as a separator: "/games/a" becomes "/games/a/", "/games/a/" stays as it is, and
// an empty string becomes "/".
std::string WithTrailingSeparator(std::string directory) {
    if (directory.empty() || directory.back() != '/') directory += '/';
    return directory;
}
// Read by "GC Thread" while the main thread may set them.
std::atomic<double> g_framesPerSecond{0.0};
std::atomic<int64_t> g_timerDelta{0};
// Plain integers, unlike the two atomics above, so SetFPS, Tick and Total must stay on one thread.
int64_t g_timerTotal = 0;
int64_t g_timerLast = 0;
} // namespace

int g_GameExitCode = 0;

// Hands out the one shared instance, so a write through the reference is seen by every later
// reader.
RunnerOptions& Runner_Options() {
    return g_options;
}

int Runner_ParameterCount() {
    return g_parameterCount;
}
// Answers null for an index outside 0 to count - 1, and also when a count was set with a null
// array.
const char* Runner_Parameter(int index) {
    if (index < 0 || index >= g_parameterCount || !g_parameters) return nullptr;
    return g_parameters[index];
}
// Stores the pointer without copying, so the array and its strings must outlive every later
// lookup.
void Runner_SetParameters(int count, char** values) {
    g_parameterCount = count;
    g_parameters = values;
}

void Platform_SetMessagePump(MessagePumpHook hook) {
    g_pump = hook;
}
void Platform_ProcessMessages() {
    if (g_pump) g_pump();
}

void Display_BeforeDialog() {
    if (g_beforeDialog) g_beforeDialog();
}
void Display_SetBeforeDialogHook(void (*hook)()) {
    g_beforeDialog = hook;
}

// The pointer is into the stored string and holds only until the caption is next set.
const char* Platform_MessageCaption() {
    return g_caption.c_str();
}
void Platform_SetMessageCaption(const char* caption) {
    g_caption = caption ? caption : "";
}

void Platform_SetErrorDialog(ErrorDialogHook hook) {
    g_errorDialog = hook;
}
// An installed hook takes over completely and its answer is returned unchanged.
int Platform_ShowErrorDialog(const char* text, bool mayContinue) {
    // Until the shell installs its dialog, the platform's host shows the box
    // (headless: the text is printed and the error ignored when it may be).
    if (g_errorDialog) return g_errorDialog(text, mayContinue);
    return platform::RunErrorDialog(platform::DialogHost_Get(), text, mayContinue);
}

void IO_SetClearHook(InputClearHook hook) {
    g_inputClear = hook;
}
void IO_Clear() {
    if (g_inputClear) g_inputClear();
}

void Platform_SetPostQuitHook(PostQuitHook hook) {
    g_postQuit = hook;
}
void Platform_PostQuit() {
    if (g_postQuit) g_postQuit();
}

void Run_SetPendingRoom(int room) {
    g_pendingRoom = room;
}
int Run_PendingRoom() {
    return g_pendingRoom;
}

// A set rate wins over the measured one. Without it, a last tick of 20000 µs gives 1000000 / 20000
// = 50, and before any tick has a positive length the answer is 30, so callers never divide by
// zero.
double GameSpeedTimer::GetFPS() {
    const double fps = g_framesPerSecond.load(std::memory_order_relaxed);
    if (fps > 0.0) return fps;
    const int64_t delta = g_timerDelta.load(std::memory_order_relaxed);
    if (delta > 0) return 1000000.0 / double(delta);
    return 30.0;
}

double GameSpeedTimer::FramesPerSecond() {
    return g_framesPerSecond.load(std::memory_order_relaxed);
}

// Clears the last tick's length as well, so GetFPS can't answer from a tick made under the
// previous rate.
void GameSpeedTimer::SetFPS(double framesPerSecond) {
    g_framesPerSecond.store(framesPerSecond, std::memory_order_relaxed);
    g_timerTotal = 0;
    g_timerLast = framesPerSecond > 0.0 ? Timing_Time() : 0;
    g_timerDelta.store(0, std::memory_order_relaxed);
}

bool GameSpeedTimer::HasRate() {
    return g_framesPerSecond.load(std::memory_order_relaxed) > 0.0;
}

// With a rate set, the timer moves by the nominal period and ignores how long the frame really
// took. At 60 the period is 1000000 / 60 cut to 16666 µs, so a last time of 1000 becomes 17666.
// Without a rate, the step is the clock time passed since the last stored time.
void GameSpeedTimer::Tick() {
    double fps = g_framesPerSecond.load(std::memory_order_relaxed);
    int64_t next;
    if (fps > 0.0) {
        // A tiny rate would make a period past any clock.
        if (fps < 1e-6) fps = 1e-6;
        // At the floor of 1e-6 the period is 1e12 µs, which still fits the integer.
        next = g_timerLast + int64_t(1000000.0 / fps);
    } else {
        next = Timing_Time();
    }
    const int64_t delta = next - g_timerLast;
    g_timerDelta.store(delta, std::memory_order_relaxed);
    g_timerTotal += delta;
    g_timerLast = next;
}

int64_t GameSpeedTimer::Delta() {
    return g_timerDelta.load(std::memory_order_relaxed);
}

int64_t GameSpeedTimer::Total() {
    return g_timerTotal;
}

// The current directory is captured once, so a later change of it has no effect until the
// directory is set again. Setting null drops the stored value and makes the next call capture
// afresh. The returned pointer holds until the next set.
const char* Platform_GetDataDirectory() {
    if (!g_dataDirectorySet) {
        g_dataDirectory = WithTrailingSeparator(platform::CurrentDirectory());
        g_dataDirectorySet = true;
    }
    return g_dataDirectory.c_str();
}
void Platform_SetDataDirectory(const char* directory) {
    g_dataDirectorySet = directory != nullptr;
    g_dataDirectory = directory ? WithTrailingSeparator(directory) : std::string();
}

// Works byte by byte and stops after 200 bytes; "a:b/c" becomes "a_b_c". Bytes from 0x80 up pass
// through unchanged.
std::string Platform_SafeFolderName(const char* name) {
    std::string safe;
    for (const char* p = name ? name : ""; *p && safe.size() < 200; ++p) {
        // Unsigned, because a negative char would compare below 0x20 and be replaced as a control
        // character.
        const unsigned char c = static_cast<unsigned char>(*p);
        const bool refused = c < 0x20 || c == 0x7f || c == '/' || c == '\\' || c == ':' || c == '*' ||
                             c == '?' || c == '"' || c == '<' || c == '>' || c == '|';
        safe += refused ? '_' : static_cast<char>(c);
    }
    // Runs last, since "." and ".." contain no refused character yet would name the current or
    // parent directory.
    if (safe.empty() || safe == "." || safe == "..") safe = "_";
    return safe;
}

// The game's name is read at the first call, so it must be loaded by then, and the console must
// exist for the log line. A base of "/home/u/data" and the name "My:Game" give
// "/home/u/data/My_Game/".
const char* Platform_GetSavePrePend() {
    if (!g_savePrePendDone) {
        // An empty result counts as computed too, so an unknown data folder isn't looked up again
        // until a reset.
        g_savePrePendDone = true;
        const std::string base = platform::UserDataDirectory();
        g_savePrePend = base.empty()
                            ? std::string()
                            : base + "/" + Platform_SafeFolderName(GameData_Info().gameName.c_str()) + "/";
        g_LogConsole->Output("SavePrePend = %s\n", g_savePrePend.c_str());
    }
    return g_savePrePend.c_str();
}
void Platform_ResetSavePrePend() {
    g_savePrePendDone = false;
    g_savePrePend.clear();
}

const char* Runner_WorkingDirectory() {
    return g_workingDirectorySet ? g_workingDirectory.c_str() : nullptr;
}
// Stores the text as given, adding no separator; null makes the getter answer null, while "" stays
// a set value.
void Runner_SetWorkingDirectory(const char* directory) {
    g_workingDirectorySet = directory != nullptr;
    g_workingDirectory = directory ? directory : "";
}
const char* Runner_ParentWorkingDirectory() {
    return g_parentWorkingDirectorySet ? g_parentWorkingDirectory.c_str() : nullptr;
}
void Runner_SetParentWorkingDirectory(const char* directory) {
    g_parentWorkingDirectorySet = directory != nullptr;
    g_parentWorkingDirectory = directory ? directory : "";
}
