#include "shell/Runner.h"
#include "shell/MainLoop.h"

#include "world/highscore/Highscore.h"
#include "world/resources/ResourceFunctions.h"

#include "assets/datafile/DataFileLoader.h"
#include "assets/datafile/DataImage.h"
#include "assets/header/GameHeader.h"
#include "assets/options/Options.h"
#include "core/base/Console.h"
#include "core/base/Support.h"
#include "core/base/Timing.h"
#include "core/code/BuiltinRegistry.h"
#include "core/code/CoreBootstrap.h"
#include "core/code/ScriptRegistry.h"
#include "core/error/RuntimeError.h"
#include "core/gc/GarbageCollector.h"
#include "core/services/BuiltinVariables.h"
#include "core/services/ShellServices.h"
#include "data/buffer/BufferAsync.h"
#include "data/buffer/BufferBuiltins.h"
#include "data/buffer/BufferTable.h"
#include "data/containers/DsCore.h"
#include "data/containers/DsSecureMap.h"
#include "data/file/FileBuiltins.h"
#include "data/file/FileSlots.h"
#include "data/file/IniBuiltins.h"
#include "data/misc/MiscBuiltins.h"
#include "data/misc/TextSupport.h"
#include "data/services/AsyncRequests.h"
#include "script/builtins/FunctionMath.h"
#include "script/object/ObjectLibrary.h"
#include "script/object/SupportBuiltins.h"
#include "world/WorldInstall.h"
#include "world/builtins/GameBuiltins.h"
#include "world/instance/InstanceModel.h"
#include "world/run/RunState.h"
#include "world/step/ObjectLists.h"
#include "world/variables/BuiltinVariableFamilies.h"

#include <cstring>
#include <filesystem>
#include <system_error>

namespace {
constexpr int kVersionMajor = 1;
constexpr int kVersionMinor = 0;
constexpr int kVersionBuild = 999;
constexpr int kRevision = 32908;

bool IsRegularFile(const std::string& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::is_regular_file(path, error);
}

std::string DirectoryOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}
} // namespace

void Runner_PrintBanner() {
    g_LogConsole->Output(
        "\n***************************************\n*     Nimb Games Runner v%d.%d(%d)[r%d]    "
        "*\n***************************************\t \n",
        kVersionMajor, kVersionMinor, kVersionBuild, kRevision);
}

std::string Runner_FindGameFile(int argc, char** argv, const std::string& programPath) {
    // Options are exact and case-sensitive; a value option takes the next token.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "-game") == 0)
            return IsRegularFile(argv[i + 1]) ? argv[i + 1] : std::string();
    std::string besideProgram = DirectoryOf(programPath) + "data.win";
    return IsRegularFile(besideProgram) ? besideProgram : std::string();
}

namespace {

bool HasParameter(const char* option) {
    for (int i = 0; i < Runner_ParameterCount(); ++i)
        if (const char* p = Runner_Parameter(i); p && std::strcmp(p, option) == 0) return true;
    return false;
}

} // namespace

void InitQVLFunctions(int majorVersion) {
    // Games of format 2 and later keep "#" in the texts they show.
    Support_StringMode = majorVersion > 1;
    // Registered once per process: a restart reads the header again.
    static bool s_registered = false;
    if (s_registered) return;
    s_registered = true;
    // The groups that exist so far, in their fixed order.
    g_StartupConsole->Output("HighScore..\n");
    Highscore_Init();
    Highscore_RegisterFunctions();
    g_StartupConsole->Output("Game..\n");
    Function_Game_Init();
    g_StartupConsole->Output("Math..\n");
    Function_Math_Init();
    g_StartupConsole->Output("File..\n");
    InitFileFunctions();
    g_StartupConsole->Output("Resource..\n");
    InitResourceFunctions(majorVersion);
    g_StartupConsole->Output("Misc..\n");
    Misc_GameSettings().majorVersion = majorVersion;
    Misc_GameSettings().steam =
        (Game_Header().infoFlags & kHeaderNoExternalCalls) != 0 || HasParameter("-steam");
    InitMiscFunctions();
    g_StartupConsole->Output("DS..\n");
    DS_InstallSecureMapBuiltins();
    InitDSFunctions();
    g_StartupConsole->Output("Buffers..\n");
    InitBufferFunctions();
    g_StartupConsole->Output("Fini\n");
}

namespace {

// What was loaded, for the log.
void PrintLoadSummary() {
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

int LoadAndPrepare(const std::string& gameFile, LinkDescriptorFill fill) {
    DataFile_SetBuiltinRegistration(InitQVLFunctions);
    Variable_InitWorkingDirectory(gameFile.c_str());
    if (!RunnerLoadGame(gameFile, fill)) return 1;
    if (!LoadGameHeader(DataFile_Image(), DataFile_ImageLength())) {
        Support_ShowMessage(DataFile_LastError().c_str());
        return 1;
    }
    g_StartupConsole->Output("Get Resolution\n");
    if (!LoadGameData()) {
        if (DataFile_Refused()) Support_ShowMessage(DataFile_LastError().c_str());
        g_LogConsole->Output("Failed to load the game\n");
        return 1;
    }
    g_StartupConsole->Output("PrepareGame()\n");
    Runner_ResetRunState();
    if (!PrepareGame()) return 1;
    PrintLoadSummary();
    return 0;
}

// Requests stop before the files and containers they write into go; open
// files are written back before anything they hold is freed.
void ShutdownServices() {
    Highscore_Save();
    ObjectLists_Free();
    AsyncRequests_FreeAll();
    BufferAsync_Reset();
    File_CloseAll();
    Ini_CloseAll();
    DS_FreeAll();
    Buffer_FreeAll();
}

} // namespace

int Runner_Main(int argc, char** argv, LinkDescriptorFill fill) {
    // The object library replaces the core's stand-ins before anything runs.
    ObjectLibrary_Install();
    // The world's object reader, event names and built-in variable table,
    // and the instance model behind the core's instance hooks.
    World_Install();
    Variable_BuiltIn_Init();
    InstanceModel_Install();
    JS_RegisterSupportFunctions();
    Runner_SetParameters(argc, argv);
    Timing_Init();
    // Headless runs show no dialogs and run no frames.
    Runner_Options().headless = HasParameter("-headless");
    Runner_PrintBanner();
    std::string gameFile = Runner_FindGameFile(argc, argv, argc > 0 ? argv[0] : "");
    if (gameFile.empty()) {
        g_LogConsole->Output(
            "No game file found: put \"data.win\" beside the runner or pass -game <file>.\n");
        return 1;
    }
    g_LogConsole->Output("Game file: %s\n", gameFile.c_str());
    int code = 1;
    try {
        code = LoadAndPrepare(gameFile, fill);
        if (code == 0 && !Runner_Options().headless) {
            Runner_MainLoop(MainLoop_ReadEnvironment());
            code = Run_State().exitCode;
        }
    } catch (const KXQVLException& error) {
        // Errors raised while loading are not caught by any script.
        VM_ReportUnhandledException(&error.value);
        code = 1;
    }
    ShutdownServices();
    if (GC_GlobalObject()) CoreBootstrap_Shutdown();
    FreeGameData();
    DataFile_ReleaseImage();
    return code;
}

int Runner_Main(int argc, char** argv) {
    return Runner_Main(argc, argv, nullptr);
}
