#include "shell/Runner.h"

#include "core/base/Console.h"
#include "core/services/ShellServices.h"
#include "script/object/ObjectLibrary.h"
#include "script/object/SupportBuiltins.h"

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

int Runner_Main(int argc, char** argv) {
    // The object library replaces the core's stand-ins before anything runs.
    ObjectLibrary_Install();
    JS_RegisterSupportFunctions();
    Runner_SetParameters(argc, argv);
    Runner_PrintBanner();
    std::string gameFile = Runner_FindGameFile(argc, argv, argc > 0 ? argv[0] : "");
    if (gameFile.empty()) {
        g_LogConsole->Output(
            "No game file found: put \"data.win\" beside the runner or pass -game <file>.\n");
        return 1;
    }
    g_LogConsole->Output("Game file: %s\n", gameFile.c_str());
    g_LogConsole->Output("Loading game data is not available in this build yet.\n");
    return 1;
}
