/*
 * Serves the process around the game on POSIX calls: it finds the program, moves '@'-named files
 * into folders, keeps a timer period, pumps window messages, reads option overrides and reports
 * crashes. Its state is held in file-level variables. Platform_Install has to run on the main
 * thread first, because the pump compares its caller with the thread recorded there. The timer
 * period and the runner's sleep margin change together, so a new period first ends the old one.
 * Crash paths are composed at install time, and the signal handler only reads them.
 */
#include "shell/Platform.h"

#include "core/base/Console.h"
#include "core/code/CoreBootstrap.h"
#include "core/services/ShellServices.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "core/memory/MemoryManager.h"
#include "data/file/IniFile.h"
#include "data/file/LoadSave.h"
#include "shell/CommandLine.h"
#include "shell/services/ShellHooks.h"
#include "world/builtins/GameControlServices.h"
#include "world/run/RunState.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t kUnpackNameMax = 2048;
constexpr TimerCaps kPlatformTimerCaps = {1, 1000};

// Until Platform_Install stores an id, this default value matches no running thread, so the pump
// returns at once.
std::thread::id s_mainThread;
int s_activePeriod = 0;
bool s_periodActive = false;
// Meaningful only while s_periodActive is set.
int s_savedSleepMargin = 10;

// What the crash handler needs, made before any crash: no allocation then.
char s_crashFile[4096] = {};
char s_crashFolder[4096] = {};
bool s_crashHandlerInstalled = false;

// Empty parts come from leading, trailing or doubled separators, as in "a@@b"; refusing ".." stops
// a part from stepping up to a parent folder.
bool Platform_UnpackPartIsSound(const std::string& part) {
    return !part.empty() && part != "." && part != "..";
}

// Uses write directly, not stdio, whose locks and buffers the crashed code may have left half
// changed.
void Platform_CrashWrite(const char* text) {
    if (!text) return;
    ssize_t ignored = ::write(STDOUT_FILENO, text, std::strlen(text));
    (void)ignored;
}

// Runs on top of broken state, so it leaves through _exit, which skips exit handlers and static
// destructors.
[[noreturn]] void Platform_CrashHandler(int signal) {
    Platform_CrashWrite("\n");
    Platform_CrashWrite("Exception detected during headless!\n");
    Platform_CrashWrite("QVL stack frame is!\n");
    // The call-stack list: compiled functions, and built-ins bytecode calls.
    int depth = 0;
    // The limit of 256 frames ends the walk even if damaged links form a cycle.
    for (CallStackFrame* frame = CoreBootstrap_CallStackHead(); frame && depth < 256;
         frame = frame->previous, ++depth) {
        Platform_CrashWrite(frame->functionName ? frame->functionName : "<unknown>");
        Platform_CrashWrite("\n");
    }
    if (CallStackFrame* top = CoreBootstrap_CallStackHead(); top && top->functionName) {
        Platform_CrashWrite("Failing function is\n");
        Platform_CrashWrite(top->functionName);
        Platform_CrashWrite("\n");
    }
    if (s_crashFile[0]) {
        Platform_CrashWrite("CreateMiniDump called...\n");
        ::mkdir(s_crashFolder, 0700); // an existing folder is no error
        const int fd = ::open(s_crashFile, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) {
            void* frames[128];
            const int count = backtrace(frames, 128);
            // Writes straight to the descriptor; backtrace_symbols would have to allocate its
            // result.
            backtrace_symbols_fd(frames, count, fd);
            ::close(fd);
            Platform_CrashWrite("Minidump created.\n");
            Platform_CrashWrite("Minidump filepath is ");
            Platform_CrashWrite(s_crashFile);
            Platform_CrashWrite(".\n");
        }
    }
    char text[96];
    std::snprintf(text, sizeof text, "Exception happened code=%08x\n", unsigned(signal));
    Platform_CrashWrite(text);
    ::_exit(1);
}

} // namespace

const char* Platform_GetExePath() {
    // The static string is filled on the first call and keeps the returned pointer valid
    // afterwards.
    static const std::string path = platform::ExecutablePath();
    return path.c_str();
}

std::string Platform_ExeDirectory() {
    const std::string path = Platform_GetExePath();
    const size_t slash = path.find_last_of('/');
    // The slash is kept: "/opt/game/runner" gives "/opt/game/". A path without one gives an empty
    // string, so a name appended to it is relative to the current directory.
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool Platform_UnpackAtPath(const char* name) {
    if (!name || !std::strchr(name, '@')) return false;
    const size_t length = std::strlen(name);
    if (length >= kUnpackNameMax || name[0] == '/') return false;
    // Starting with one empty part makes n separators yield n + 1 parts: "a@b/c.txt" gives "a",
    // "b" and "c.txt".
    std::vector<std::string> parts(1);
    for (const char* p = name; *p; ++p) {
        if (*p == '@' || *p == '/')
            parts.emplace_back();
        else
            parts.back() += *p;
    }
    // The parts are checked before the first folder is made, so a refused name leaves nothing
    // behind on disk.
    for (const std::string& part : parts)
        if (!Platform_UnpackPartIsSound(part)) return false;
    std::string target;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        target += parts[i];
        platform::CreateDirectory(target.c_str()); // an existing folder is no error
        target += '/';
    }
    target += parts.back();
    return platform::RenameNoReplace(name, target.c_str());
}

void Platform_UnpackAtFiles() {
    std::vector<platform::DirectoryEntry> entries;
    if (!platform::ListDirectory(".", entries)) return;
    for (const platform::DirectoryEntry& entry : entries) {
        if (entry.isDirectory || entry.isLink || entry.readOnly || entry.name.empty() || entry.name[0] == '.')
            continue;
        if (!platform::IsRegularFile(entry.name.c_str())) continue;
        // The result is dropped: a file that cannot be moved stays where it is and the loop goes
        // on.
        Platform_UnpackAtPath(entry.name.c_str());
    }
}

TimerCaps Platform_TimerCaps() {
    return kPlatformTimerCaps;
}

void Platform_EndSchedulerResolution() {
    if (!s_periodActive) return;
    s_periodActive = false;
    platform::SetFineTimerSlack(false);
    g_LogConsole->Output("Unsetting previous scheduler resolution of %d\n", s_activePeriod);
    Runner_Options().sleepMarginMs = s_savedSleepMargin;
}

void Platform_SetSchedulerResolution(int milliseconds) {
    // Must come before the margin is saved, or a lowered margin would be taken for the original.
    // With a margin of 10, setting 4 and then 6 goes 10, 4, back to 10, then 6. A value below 1
    // only ends the active period.
    Platform_EndSchedulerResolution();
    if (milliseconds < 1) return;
    const TimerCaps caps = Platform_TimerCaps();
    int period = milliseconds < caps.maxPeriod ? milliseconds : caps.maxPeriod;
    if (period < caps.minPeriod) period = caps.minPeriod;
    s_activePeriod = period;
    s_periodActive = true;
    // The kernel's counterpart of a finer timer period: sleeps end on time.
    platform::SetFineTimerSlack(true);
    g_LogConsole->Output("Setting scheduler resolution to %d\n", period);
    RunnerOptions& options = Runner_Options();
    s_savedSleepMargin = options.sleepMarginMs;
    // The margin is only ever lowered here: a period of 20 leaves a margin of 10 alone.
    if (period < options.sleepMarginMs) options.sleepMarginMs = period;
}

int Platform_GetSchedulerResolution() {
    return s_periodActive ? s_activePeriod : -1;
}

void Platform_Install() {
    GameControl_SetSchedulerHooks(SchedulerHooks{Platform_GetSchedulerResolution, Platform_SetSchedulerResolution});
    s_mainThread = std::this_thread::get_id();
    Platform_SetMessagePump(Platform_PumpMessages);
    Platform_SetPostQuitHook(Platform_PostQuitMessage);
}

void Platform_PumpMessages() {
    if (std::this_thread::get_id() != s_mainThread) return;
    const ShellHooks& hooks = Shell_Hooks();
    // A true result from the hook stands for the quit message; without a hook the run state is
    // untouched.
    if (hooks.pumpWindowMessages && hooks.pumpWindowMessages()) {
        RunState& state = Run_State();
        state.running = false;
        state.quitReceived = true;
    }
}

void Platform_PostQuitMessage() {
    Shell_Call(Shell_Hooks().postQuit);
}

// Options given on the command line win through their Given flags. Text that is no number reads as
// 0 through atoi, so it selects Single, while an unlisted method such as 7 leaves the setting as
// it was.
void Platform_ReadWindowsOptions(WindowsOptionLookup find, void* user) {
    ShellOptions& options = Shell_Options();
    if (!options.vertexBufferMethodGiven)
        if (const char* text = find("VertexBufferMethod", user)) {
            switch (std::atoi(text)) {
            case 0:
                options.vertexBufferMethod = VertexBufferMethod::Single;
                break;
            case 1:
                options.vertexBufferMethod = VertexBufferMethod::Multiple;
                break;
            case 2:
                options.vertexBufferMethod = VertexBufferMethod::None;
                break;
            default:
                break;
            }
        }
    if (!options.manualVsyncGiven)
        if (const char* text = find("AlternateSyncMethod", user)) options.manualVsync = std::atoi(text) != 0;
    if (!options.sleepMarginGiven)
        if (const char* text = find("SleepMargin", user)) {
            const int margin = std::atoi(text);
            Runner_Options().sleepMarginMs = margin < 1 ? 0 : margin;
        }
}

bool Platform_ReadWindowsOptionsFile(const std::string& path) {
    size_t length = 0;
    char* text = LoadSave_ReadWholeFile(path.c_str(), &length);
    if (!text) return false;
    IniFile* ini = IniFile::OpenFromString(text, length);
    MemoryManager::Free(text);
    if (!ini) return false;
    // The lambda captures nothing, so that it converts to the plain function pointer; the ini
    // travels through user instead and must live until this call returns.
    Platform_ReadWindowsOptions(
        [](const char* key, void* user) {
            return static_cast<IniFile*>(user)->ReadString("Windows", key, nullptr);
        },
        ini);
    delete ini;
    return true;
}

// An empty folder would give a name in the root, "/crash-42.dmp", so the installer tests for that
// first.
std::string Platform_CrashFileName(const std::string& folder, const std::string& id) {
    if (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) return folder + id + ".dmp";
    return folder + "/" + id + ".dmp";
}

void Platform_InstallCrashHandler(const std::string& folder) {
    const std::string& where = folder;
    // Cleared first, so that an empty or overlong folder turns the crash file off and the handler
    // prints its texts only.
    s_crashFile[0] = '\0';
    s_crashFolder[0] = '\0';
    if (!where.empty() && where.size() < sizeof s_crashFolder) {
        std::memcpy(s_crashFolder, where.c_str(), where.size() + 1);
        char id[64];
        // The process id keeps runners that share a folder from overwriting each other's file
        // while both run.
        std::snprintf(id, sizeof id, "crash-%ld", long(::getpid()));
        const std::string file = Platform_CrashFileName(where, id);
        if (file.size() < sizeof s_crashFile) std::memcpy(s_crashFile, file.c_str(), file.size() + 1);
    }
    // The signal actions are set once; later calls need only the new paths, which the handler
    // reads when it runs.
    if (s_crashHandlerInstalled) return;
    s_crashHandlerInstalled = true;
    struct sigaction action{};
    action.sa_handler = Platform_CrashHandler;
    sigemptyset(&action.sa_mask);
    // The default action is back once the handler starts, so a second fault of the same kind ends
    // the process instead of entering it again.
    action.sa_flags = SA_RESETHAND;
    for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL})
        sigaction(signal, &action, nullptr);
}
