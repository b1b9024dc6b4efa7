#include "shell/Runner.h"

#include "shell/CommandLine.h"
#include "shell/MainLoop.h"
#include "shell/Platform.h"
#include "shell/Splash.h"
#include "shell/StopRequest.h"
#include "shell/WindowGeometry.h"
#include "shell/ShellProfiler.h"
#include "shell/services/ShellHooks.h"

#include "assets/background/Background.h"
#include "assets/datafile/DataFileLoader.h"
#include "assets/datafile/DataImage.h"
#include "assets/header/GameHeader.h"
#include "assets/image/BuiltinImages.h"
#include "assets/options/Options.h"
#include "assets/path/Path.h"
#include "assets/sprite/SpriteRegistry.h"
#include "core/base/Console.h"
#include "core/base/Crc32.h"
#include "core/base/Mutex.h"
#include "core/base/Random.h"
#include "core/base/Support.h"
#include "core/base/Thread.h"
#include "core/base/Timing.h"
#include "core/code/BuiltinRegistry.h"
#include "core/code/CoreBootstrap.h"
#include "core/code/GlobalVariables.h"
#include "core/code/Locals.h"
#include "core/code/ScriptRegistry.h"
#include "core/error/RuntimeError.h"
#include "core/gc/GarbageCollector.h"
#include "core/object/KXObjectBase.h"
#include "core/services/BuiltinVariables.h"
#include "core/services/GameDataInfo.h"
#include "core/services/ShellServices.h"
#include "data/buffer/BufferAsync.h"
#include "data/buffer/BufferBuiltins.h"
#include "data/buffer/BufferTable.h"
#include "data/containers/DsCore.h"
#include "data/containers/DsGrid.h"
#include "data/containers/DsSecureMap.h"
#include "data/file/FileBuiltins.h"
#include "data/file/FileSlots.h"
#include "data/file/FileSupport.h"
#include "data/file/IniBuiltins.h"
#include "data/misc/DebugMessages.h"
#include "data/misc/GifRecording.h"
#include "data/misc/MiscBuiltins.h"
#include "data/misc/TextSupport.h"
#include "data/services/AsyncRequests.h"
#include "script/builtins/FunctionMath.h"
#include "script/object/ObjectLibrary.h"
#include "script/object/SupportBuiltins.h"
#include "world/WorldInstall.h"
#include "world/builtins/GameBuiltins.h"
#include "world/builtins/GameControlServices.h"
#include "world/highscore/Highscore.h"
#include "world/instance/InstanceModel.h"
#include "world/motion/MotionGrid.h"
#include "world/objects/Objects.h"
#include "world/resources/ResourceFunctions.h"
#include "world/room/RoomRegistry.h"
#include "world/room/RoomRun.h"
#include "world/run/RunState.h"
#include "world/step/ObjectLists.h"
#include "world/variables/BuiltinVariableFamilies.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

namespace {

constexpr int kRunnerVersionMajor = 1;
constexpr int kRunnerVersionMinor = 0;
constexpr int kRunnerVersionBuild = 999;
constexpr int kRunnerRevision = 32908;

LinkDescriptorFill s_fill = nullptr;
std::string s_commandLine;
bool s_restart = false;
bool s_startFailed = false;
bool s_releaseMode = false;
bool s_builtinsRegistered = false;
ShutdownObserver s_shutdownObserver = nullptr;
void* s_shutdownObserverUser = nullptr;

bool Runner_IsRegularFile(const std::string& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::is_regular_file(path, error);
}

// What was loaded, for the log.
void Runner_PrintLoadSummary() {
    const DataFileLoaderState& state = DataFile_State();
    const GameHeader& header = Game_Header();
    g_LogConsole->Output("Loaded \"%s\" (%s): bytecode version %u, %zu chunks, %u strings\n",
                         header.hasDisplayName ? header.displayName.c_str() : header.projectName.c_str(),
                         header.configName.c_str(), unsigned(header.bytecodeVersion), state.chunks.size(),
                         state.stringCount);
    g_LogConsole->Output("Window %ux%u, game speed %g, %u rooms in order, %zu configuration constants\n",
                         header.windowWidth, header.windowHeight, header.gameSpeed, header.roomOrderCount,
                         Game_Options().constantNames.size());
    g_LogConsole->Output(
        "Linked %d compiled functions, %d function names (%d unresolved), %d variable names; "
        "%d scripts\n",
        state.link.compiledFunctions, state.link.functions, state.link.unresolvedFunctions,
        state.link.variables, Script_Count());
}

// --- Shutdown steps -------------------------------------------------------------

void Runner_ShutdownSteam() {
    if (Shell_Hooks().steamShutdown) {
        Shell_Hooks().steamShutdown();
        return;
    }
    g_DebugConsole->Output("Not shutting down steam as it is not initialised\n");
}


void Runner_ShutdownRooms() {
    Room_FreeAll();
    Run_State().stepCount = 0;
}

// Rooms still running (a headless pass never ends its game) go with their
// instances first, so no instance outlives the room lists that hold it. The
// built-ins are gone by now: their instances are marked destroyed so that
// no clean-up event runs while they go.
void Runner_ShutdownInstances() {
    for (int i = 0; i < Room_RunningCount(); ++i)
        if (RoomModel* room = Room_Running(i))
            for (CInstance* instance = room->activeFirst; instance; instance = instance->nextActive)
                instance->instanceFlags |= kInstanceFlagDestroyed;
    Room_ClearRunningRooms();
    Instance_DeleteAll();
}

// Requests stop before the files and containers they write into go; open
// files are written back before anything they hold is freed.
void Runner_ShutdownFiles() {
    AsyncRequests_FreeAll();
    BufferAsync_Reset();
    File_CloseAll();
    Ini_CloseAll();
    // GIFs opened and never saved: their writers and buffers.
    Gif_FreeAll();
}

void Runner_ShutdownGameData() {
    // A pass that never ended its game (headless) may still be mixing sounds
    // out of the image: the mixer lets go of them before it goes.
    Shell_Call(Shell_Hooks().audioStopAll);
    FreeGameData();
    DataFile_ReleaseImage();
}

void Runner_ShutdownCollectorRoots() {
    GC_FreeAll();
    Locals_Head = nullptr;
}

void Runner_ShutdownCollectorReset() {
    GC_Reset();
    GC_StopThread();
    KXObjectBase_FreeCache();
}

void Runner_ShutdownNothing() {}

using RunnerHookMember = void (*ShellHooks::*)();

struct RunnerShutdownStep {
    const char* name;
    void (*run)();
    RunnerHookMember hook;
};

// Each step runs its own function, else the installed hook of the area that
// owns it.
constexpr RunnerShutdownStep kRunnerShutdown[kRunnerShutdownSteps] = {
    {"gestures", nullptr, &ShellHooks::gestureShutdown},
    {"platform services", nullptr, &ShellHooks::platformServicesFree},
    {"sockets", nullptr, &ShellHooks::socketsFreeAll},
    {"steam", Runner_ShutdownSteam, nullptr},
    {"sequence manager", nullptr, &ShellHooks::sequenceManagerFree},
    {"highscores", Highscore_Save, nullptr},
    {"constants", nullptr, &ShellHooks::constantsFree},
    {"built-in functions", Runner_FreeBuiltins, nullptr},
    {"value and variable hooks", Runner_ShutdownNothing, nullptr},
    {"motion grids", Grid_FreeAll, nullptr},
    {"rooms", Runner_ShutdownRooms, nullptr},
    {"instances", Runner_ShutdownInstances, nullptr},
    {"persistent instances", Run_FreePersistentList, nullptr},
    {"object lists", ObjectLists_Free, nullptr},
    {"objects", Object_FreeAll, nullptr},
    {"particles", nullptr, &ShellHooks::particlesFreeAll},
    {"sprites", Sprite_Free, nullptr},
    {"file hook", Runner_ShutdownNothing, nullptr},
    {"vertex formats", nullptr, &ShellHooks::vertexFormatsFreeAll},
    {"display", nullptr, &ShellHooks::displayShutdown},
    {"backgrounds", Background_FreeAll, nullptr},
    {"textures", nullptr, &ShellHooks::texturesFreeAll},
    {"scripts", Script_Free, nullptr},
    {"built-in variables", Variable_BuiltIn_Free, nullptr},
    {"fonts", nullptr, &ShellHooks::fontsFreeAll},
    {"text", nullptr, &ShellHooks::textShutdown},
    {"push notifications", nullptr, &ShellHooks::pushNotificationsFree},
    {"files", Runner_ShutdownFiles, nullptr},
    {"sequence assets", nullptr, &ShellHooks::sequenceAssetsFree},
    {"game data", Runner_ShutdownGameData, nullptr},
    {"profiler", nullptr, &ShellHooks::profilerFree},
    {"graphics", nullptr, &ShellHooks::graphicsShutdown},
    {"window", nullptr, &ShellHooks::windowDestroy},
    {"gdi", nullptr, &ShellHooks::shutdownGdiplus},
    {"collector hook", GC_ShutdownHook, nullptr},
    {"buffers", Buffer_FreeAll, nullptr},
    {"collector roots", Runner_ShutdownCollectorRoots, nullptr},
    {"data structures", DS_FreeAll, nullptr},
    {"full collection", GC_CollectAll, nullptr},
    {"collector reset", Runner_ShutdownCollectorReset, nullptr},
};

const char* const kRunnerGroupTexts[kBuiltinGroupCount] = {
    "HighScore..", "Game..", "Math..",  "Graphic..", "Action..",  "File..",    "Resource..",
    "Interaction..", "3D..",   "Particle..", "Misc..", "DS..", "Sound..", "Physics..",
    "Gamepad..", "Buffers..", "Networking..", "Shaders..", "Nimb..",
};

void Runner_GroupText(int group) {
    g_StartupConsole->Output("%s\n", kRunnerGroupTexts[group]);
}

void Runner_Register(RunnerHookMember hook) {
    Shell_Call(Shell_Hooks().*hook);
}

bool Runner_HasParameter(const char* option) {
    for (int i = 0; i < Runner_ParameterCount(); ++i)
        if (const char* p = Runner_Parameter(i); p && std::strcmp(p, option) == 0) return true;
    return false;
}

// The game file of a pass: "data.win" beside the program, unless the
// command line names one.
void Runner_FindDefaultGame() {
    const std::string beside = Platform_ExeDirectory() + "data.win";
    Runner_GameFilePath() = Runner_IsRegularFile(beside) ? beside : std::string();
}

void Runner_MakeGamePathAbsolute() {
    std::string& path = Runner_GameFilePath();
    if (path.empty()) return;
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (!error) path = absolute.lexically_normal().string();
}

} // namespace

void Runner_PrintBanner() {
    // The box is cut to the text, so it lines up whatever the version reads.
    char title[128];
    std::snprintf(title, sizeof title, "*     Nimb Games Runner v%d.%d(%d)[r%d]    *", kRunnerVersionMajor,
                  kRunnerVersionMinor, kRunnerVersionBuild, kRunnerRevision);
    const std::string stars(std::strlen(title), '*');
    g_LogConsole->Output("\n%s\n%s\n%s\n", stars.c_str(), title, stars.c_str());
}

void Runner_FreeBuiltins() {
    Code_Function_Free();
    s_builtinsRegistered = false;
}

const char* Runner_BuiltinGroupText(int group) {
    return group >= 0 && group < kBuiltinGroupCount ? kRunnerGroupTexts[group] : nullptr;
}

void InitQVLFunctions(int majorVersion) {
    // Games of format 2 and later keep "#" in the texts they show.
    Support_StringMode = majorVersion > 1;
    // Called once the header is read: the run state takes the game's id,
    // which saved games record.
    Run_State().gameId = int(Game_Header().gameId);
    // Once per pass: shutdown frees the table and the next header pass
    // registers again.
    if (s_builtinsRegistered) return;
    s_builtinsRegistered = true;
    // The support built-ins come with the platform services when installed.
    if (!Shell_Hooks().registerPlatformServices) JS_RegisterSupportFunctions();
    Runner_GroupText(0);
    Highscore_RegisterFunctions();
    Runner_GroupText(1);
    Function_Game_Init();
    Runner_GroupText(2);
    Function_Math_Init();
    Runner_GroupText(3);
    Runner_Register(&ShellHooks::registerGraphics);
    Runner_GroupText(4);
    Runner_GroupText(5);
    InitFileFunctions();
    Runner_GroupText(6);
    InitResourceFunctions(majorVersion);
    Runner_GroupText(7);
    Runner_Register(&ShellHooks::registerInteraction);
    Runner_GroupText(8);
    Runner_Register(&ShellHooks::registerGpu);
    Runner_GroupText(9);
    Runner_Register(&ShellHooks::registerParticles);
    Runner_GroupText(10);
    Misc_GameSettings().majorVersion = majorVersion;
    // The debugger hears of the game's own messages only when its header asks.
    Debug_SetSuppressMessages(Game_Header().debugByte != 0);
    Misc_GameSettings().steam =
        (Game_Header().infoFlags & kHeaderNoExternalCalls) != 0 || Runner_HasParameter("-steam");
    InitMiscFunctions();
    Runner_GroupText(11);
    DS_InstallSecureMapBuiltins();
    InitDSFunctions();
    Runner_GroupText(12);
    Runner_Register(&ShellHooks::registerAudio);
    Runner_GroupText(13);
    Runner_Register(&ShellHooks::registerPhysics);
    Runner_GroupText(14);
    Runner_Register(&ShellHooks::registerGamepad);
    Runner_GroupText(15);
    InitBufferFunctions();
    Runner_Register(&ShellHooks::registerVertexBuffers);
    Runner_GroupText(16);
    Runner_Register(&ShellHooks::registerNetwork);
    Runner_GroupText(17);
    Runner_Register(&ShellHooks::registerShaders);
    Runner_Register(&ShellHooks::registerVertexFormats);
    Runner_Register(&ShellHooks::registerSteam);
    Runner_Register(&ShellHooks::registerPushNotifications);
    Runner_GroupText(18);
    Runner_Register(&ShellHooks::registerPlatformServices);
    Runner_Register(&ShellHooks::registerWin8);
    Runner_Register(&ShellHooks::registerLayers);
    Runner_Register(&ShellHooks::registerAdditions);
    g_StartupConsole->Output("Fini\n");
}

bool Runner_Init() {
    try {
        MemoryManager::SetFailureHandler([](const char* text, int) { Runner_OutOfMemory(text); });
        BuiltinImages_Init();
        Timing_Init();
        Common_InitCRC32Table();
        const ShellHooks& hooks = Shell_Hooks();
        Shell_Call(hooks.initCommonControls);
        Support_InitTempDirectory();
        Shell_Call(hooks.graphicsInitDraw);
        Shell_Call(hooks.constantsInit);
        Shell_Call(hooks.windowInitViewPorts);
        Shell_Call(hooks.particleInit);
        RunState_Init();
        Variable_BuiltIn_Init();
        Path_FreeAll();
        Highscore_Init();
        Run_InitPendingLists();
        Shell_Call(hooks.cameraRegisterFunctions);
        Platform_ProcessMessages();
    } catch (const KXQVLException& error) {
        VM_ReportUnhandledException(&error.value);
    }
    return true;
}

void Runner_Start() {
    s_startFailed = false;
    const ShellHooks& hooks = Shell_Hooks();
    try {
        const StopRequest_InterruptibleScope interruptible;
        g_StartupConsole->Output("Create Error Form\n");
        Shell_Call(hooks.createErrorForm);
        Runner_PrintBanner();
        // Shared runtime state before any worker thread can start: the
        // shared-string lock and the runtime's thread slot (1 on this thread).
        RefStringLock_Init();
        Thread_InitMainThread();
        const std::string gameFile = Runner_GameFilePath();
        if (gameFile.empty()) {
            g_LogConsole->Output(
                "No game file found: put \"data.win\" beside the runner or pass -game <file>.\n");
            s_startFailed = true;
            return;
        }
        g_LogConsole->Output("Game file: %s\n", gameFile.c_str());
        // The bundle the game reads from is the game file's folder.
        // (A name without a folder keeps the current directory, never the root.)
        if (const size_t slash = gameFile.find_last_of('/'); slash != std::string::npos)
            Platform_SetDataDirectory(gameFile.substr(0, slash + 1).c_str());
        DataFile_SetBuiltinRegistration(InitQVLFunctions);
        Variable_InitWorkingDirectory(gameFile.c_str());
        if (!RunnerLoadGame(gameFile, s_fill)) {
            s_startFailed = true;
            return;
        }
        // The "Windows" section of the game's "options.ini", beside its file.
        if (const std::string& ini = DataFile_State().paths.optionsIni; Runner_IsRegularFile(ini))
            Platform_ReadWindowsOptionsFile(ini);
        g_StartupConsole->Output("Get Resolution\n");
        if (!LoadGameHeader(DataFile_Image(), DataFile_ImageLength())) {
            Support_ShowMessage(DataFile_LastError().c_str());
            s_startFailed = true;
            return;
        }
        Console_SetNewFormat(Game_Header().newMode);
        g_StartupConsole->Output("Create Window\n");
        Shell_Call(hooks.windowCreate, int(Game_Header().windowWidth), int(Game_Header().windowHeight));
        g_StartupConsole->Output("Init Graphics\n");
        if (hooks.initGraphics && !hooks.initGraphics()) {
            s_startFailed = true;
            return;
        }
        g_StartupConsole->Output("IO Init\n");
        Shell_Call(hooks.ioInit);
        g_StartupConsole->Output("Process Messages\n");
        Platform_ProcessMessages();
        g_StartupConsole->Output("Splash!\n");
        Runner_Splash();
        g_StartupConsole->Output("Start Frame\n");
        Shell_Call(hooks.startFrame);
        g_StartupConsole->Output("Part Create Textures\n");
        Shell_Call(hooks.particleCreateTextures);
        g_StartupConsole->Output("Debug Init Remote Interface\n");
        Shell_Call(hooks.debugInitRemoteInterface);
        g_StartupConsole->Output("VM Init\n");
        Shell_Call(hooks.vmInit);
        g_StartupConsole->Output("Create Load Form\n");
        g_StartupConsole->Output("Do The Work\n");
        if (!Runner_DoTheWork()) s_startFailed = true;
        const int skeletonErrors = hooks.skeletonErrorCount ? hooks.skeletonErrorCount() : 0;
        if (skeletonErrors > 0) {
            const char* last = hooks.skeletonLastError ? hooks.skeletonLastError() : nullptr;
            Error_Report("Spine Errors Detected: %d errors found - last error:\n%s\n see console output for "
                         "further errors",
                         skeletonErrors, last ? last : "");
        }
    } catch (const KXQVLException& error) {
        // Errors raised while starting are caught by no script.
        VM_ReportUnhandledException(&error.value);
        s_startFailed = true;
    } catch (const RunInterrupted&) {
        // A script of the first room outlived a stop request: the game ends
        // from where it is, as after a close.
        g_LogConsole->Output("A script still running was stopped\n");
        Run_State().running = false;
    }
}

bool Runner_DoTheWork() {
    std::srand(unsigned(std::time(nullptr)));
    Common_InitCRC32Table();
    if (!LoadGameData()) {
        if (DataFile_Refused()) Support_ShowMessage(DataFile_LastError().c_str());
        g_LogConsole->Output("Failed to load the game\n");
        return false;
    }
    // The options' window colour clears outside the game area.
    if (Game_Options().hasWindowColour) Window_SetColour(Game_Options().windowColour);
    // Crash files go to the save area once the game's name is known.
    if (Shell_Options().dumps && Shell_Options().dumpDirectory.empty())
        Platform_InstallCrashHandler(Platform_GetSavePrePend());
    Variable_Global_InitFlags();
    g_StartupConsole->Output("PrepareGame()\n");
    Run_ResetRunState();
    if (!PrepareGame()) return false;
    Runner_PrintLoadSummary();
    g_StartupConsole->Output("Run_Start\n");
    Run_Start();
    Shell_Call(Shell_Hooks().audioPostSystemStatus);
    return true;
}

void Runner_EndRun() {
    try {
        const ShellHooks& hooks = Shell_Hooks();
        Shell_Call(hooks.ioShutdown);
        Shell_Call(hooks.profilerFinish);
    } catch (const KXQVLException& error) {
        VM_ReportUnhandledException(&error.value);
    }
}

void Runner_SetShutdownObserver(ShutdownObserver observer, void* user) {
    s_shutdownObserver = observer;
    s_shutdownObserverUser = user;
}

void Runner_Shutdown() {
    const ShellHooks& hooks = Shell_Hooks();
    try {
        for (const RunnerShutdownStep& step : kRunnerShutdown) {
            if (s_shutdownObserver) s_shutdownObserver(step.name, s_shutdownObserverUser);
            if (step.run)
                step.run();
            else
                Shell_Call(hooks.*(step.hook));
        }
    } catch (const KXQVLException& error) {
        VM_ReportUnhandledException(&error.value);
    }
}

void Runner_SwitchGame() {
    ShellOptions& options = Shell_Options();
    // A process asked to stop runs no further game.
    if (StopRequest_Taken()) options.exitGame.clear();
    if (options.exitGame.empty()) return;
    // The next game shows its own errors.
    Error_Aborting = false;
    s_commandLine = "-game \"" + options.exitGame + "\"";
    s_restart = true;
    options.exitGame.clear();
    // The next game's save area is computed again from its own name.
    Platform_ResetSavePrePend();
}

const std::string& Runner_CommandLine() {
    return s_commandLine;
}

bool& Runner_RestartFlag() {
    return s_restart;
}

void Runner_SetReleaseMode(bool checks) {
    // The flag is the checks flag: true (the built-in's argument below 0.5)
    // keeps the bounds-testing grid accessors and vertex writers.
    s_releaseMode = !checks;
    DS_SelectGridAccessors(checks);
    Shell_Call(Shell_Hooks().selectVertexWriters, checks);
}

bool Runner_ReleaseMode() {
    return s_releaseMode;
}

void Runner_OutOfMemory(const char* message) {
    // The text is reported as it is, never read as a format.
    Error_Report("%s", message ? message : "");
}

void Runner_InstallFloors() {
    // The object library replaces the core's stand-ins before anything runs.
    ObjectLibrary_Install();
    // The world's object reader, event names and built-in variable table,
    // and the instance model behind the core's instance hooks.
    World_Install();
    InstanceModel_Install();
    Platform_Install();
    StopRequest_Install();
    ShellProfiler_Install();
}

int Runner_Main(int argc, char** argv, LinkDescriptorFill fill) {
    s_fill = fill;
    // A new process's settings; passes after the first keep what their
    // command lines do not set again.
    Shell_ResetOptions();
    Console_SetNewFormat(false);
    s_commandLine = CommandLine_Join(argc, argv);
    Platform_UnpackAtFiles();
    Run_State().exitCode = 0;
    g_GameExitCode = 0;
    Error_Aborting = false;
    int exitCode = 0;
    do {
        s_restart = false;
        Runner_FindDefaultGame();
        Runner_ParseCommandLine(s_commandLine.c_str());
        const ShellOptions& options = Shell_Options();
        if (options.dumps) Platform_InstallCrashHandler(options.dumpDirectory);
        Runner_MakeGamePathAbsolute();
        if (!Runner_Init()) return 0;
        Scheduler_SetResolution(Platform_TimerCaps().minPeriod);

        // The test controls act from the start: the first room's events
        // already see the fake clock and the seed.
        MainLoopSettings settings = MainLoop_ReadEnvironment();
        const bool fakeClock = settings.fakeClock;
        if (fakeClock) MainLoop_UseFakeClock(true);
        if (settings.seedGiven) Random_SetSeed(settings.seed);
        settings.fakeClock = false;
        settings.seedGiven = false;

        Runner_Start();
        // Starting sets the running flag whatever came before: a stop
        // request taken up meanwhile still holds.
        if (StopRequest_Taken()) Run_State().running = false;
        if (!options.headless && !s_startFailed) Runner_MainLoop(settings);
        if (!s_startFailed && !Run_State().running) {
            try {
                Run_GameEnd();
            } catch (const KXQVLException& error) {
                VM_ReportUnhandledException(&error.value);
            }
        }
        exitCode = s_startFailed ? 1 : Run_State().exitCode;
        Runner_EndRun();
        Platform_PostQuit();
        Runner_Shutdown();
        Runner_SwitchGame();
        RunState_Release();
        Platform_SetDataDirectory(nullptr);
        if (fakeClock) MainLoop_UseFakeClock(false);
    } while (s_restart);
    Platform_EndSchedulerResolution();
    // The process's texts go with it.
    CommandLine_Release();
    Shell_ResetOptions();
    std::string().swap(Runner_GameFilePath());
    std::string().swap(s_commandLine);
    return exitCode;
}

int Runner_Main(int argc, char** argv) {
    return Runner_Main(argc, argv, nullptr);
}
