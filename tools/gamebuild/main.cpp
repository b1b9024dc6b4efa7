// gamebuild <driftling.json> <functions.txt> -o <data.win> [-debug <data-debug.win>]
//           [-fonts <folder>]:
// writes Driftling's data file (and its debug-mode twin) with the assets
// made by code; TrueType fonts come from the font folder.

#include "GameBuild.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

// Binary mode keeps the bytes as they are on disk; a file that cannot be opened throws, which main
// turns into exit code 1.
std::string GameBuildMain_Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void GameBuildMain_Write(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // A failed open leaves the stream in a failed state and the write then does nothing, so this
    // check reports that case too.
    if (!out) throw std::runtime_error("cannot write " + path);
}

} // namespace

int main(int argc, char** argv) {
    std::string projectPath, functionsPath, outPath, debugPath, fontDir;
    for (int i = 1; i < argc; ++i) {
        // An option counts only when a value follows it. A trailing "-o" falls through to the
        // plain arguments, outPath stays empty and the usage text appears. The font folder gets
        // its "/" here because BuildGameData expects one.
        if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc)
            outPath = argv[++i];
        else if (std::strcmp(argv[i], "-debug") == 0 && i + 1 < argc)
            debugPath = argv[++i];
        else if (std::strcmp(argv[i], "-fonts") == 0 && i + 1 < argc)
            fontDir = std::string(argv[++i]) + "/";
        else if (projectPath.empty())
            projectPath = argv[i];
        else
            functionsPath = argv[i];
    }
    if (projectPath.empty() || functionsPath.empty() || outPath.empty()) {
        std::fprintf(stderr,
                     "usage: gamebuild <driftling.json> <functions.txt> -o <data.win> [-debug <file>] "
                     "[-fonts <folder>]\n");
        return 2;
    }
    try {
        nlohmann::json project;
        try {
            project = nlohmann::json::parse(GameBuildMain_Read(projectPath));
        } catch (const nlohmann::json::parse_error& error) {
            // The parser's message does not name the file, so the path is put in front.
            throw std::runtime_error(projectPath + ": " + error.what());
        }
        const auto functions = gamebuild::ParseFunctionList(GameBuildMain_Read(functionsPath));
        gamebuild::BuildReport report;
        const size_t slash = projectPath.find_last_of('/');
        // Keeps the slash: "game/data/driftling.json" gives "game/data/", while a bare
        // "driftling.json" gives an empty string, meaning the current directory.
        const std::string dir = slash == std::string::npos ? std::string() : projectPath.substr(0, slash + 1);
        const auto bytes = gamebuild::BuildGameData(project, functions, false, &report, dir, fontDir);
        // Writing starts only after the whole build has succeeded, so a refused project leaves an
        // existing output file untouched.
        GameBuildMain_Write(outPath, bytes);
        // The debug twin is a second full build from the same inputs. It passes no report, so the
        // counts printed below come from the first build.
        if (!debugPath.empty())
            GameBuildMain_Write(debugPath, gamebuild::BuildGameData(project, functions, true, nullptr, dir, fontDir));
        std::printf("gamebuild: %s, %zu bytes: %zu functions, %d sprites on %d pages, %d fonts, %d shaders, "
                    "%d sounds, %d objects, "
                    "%d rooms, %d instances\n",
                    outPath.c_str(), bytes.size(), functions.size(), report.sprites, report.pages,
                    report.fonts, report.shaders, report.sounds, report.objects, report.rooms,
                    report.instances);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "gamebuild: %s\n", error.what());
        return 1;
    }
    return 0;
}
