// databuild <manifest.json> -o <data file> [-assets <folder>]...: writes a
// game data file from a manifest and the asset files it names (paths
// relative to the manifest, else in the -assets folders), and the audio
// files that live beside it.

#include "AudioSideFiles.h"
#include "Manifest.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::string manifestPath, outPath;
    std::vector<std::string> extraAssets;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc)
            outPath = argv[++i];
        else if (std::strcmp(argv[i], "-assets") == 0 && i + 1 < argc)
            extraAssets.push_back(argv[++i]);
        else
            manifestPath = argv[i];
    }
    if (manifestPath.empty() || outPath.empty()) {
        std::fprintf(stderr, "usage: databuild <manifest.json> -o <data file>\n");
        return 2;
    }
    try {
        std::ifstream in(manifestPath);
        if (!in) throw std::runtime_error("cannot read " + manifestPath);
        const nlohmann::json manifest = nlohmann::json::parse(in);
        const size_t slash = manifestPath.find_last_of('/');
        const std::string dir =
            slash == std::string::npos ? std::string() : manifestPath.substr(0, slash + 1);
        databuild::SetExtraAssetDirs(extraAssets);
        databuilder::DataFileBuilder file;
        databuild::AddManifest(file, manifest, dir);
        if (!file.WriteFile(outPath)) throw std::runtime_error("cannot write " + outPath);
        // Source lines of assembly entries: the debug-symbol file beside it.
        const std::vector<uint8_t> symbols = databuild::ManifestDebugSymbols();
        if (!symbols.empty()) {
            const size_t dot = outPath.find_last_of('.');
            const std::string debugPath =
                (dot == std::string::npos || dot < outPath.find_last_of('/') + 1 ? outPath : outPath.substr(0, dot)) +
                ".kxdebug";
            std::ofstream debug(debugPath, std::ios::binary);
            debug.write(reinterpret_cast<const char*>(symbols.data()), std::streamsize(symbols.size()));
            if (!debug) throw std::runtime_error("cannot write " + debugPath);
        }
        const size_t outSlash = outPath.find_last_of('/');
        databuild::WriteAudioSideFiles(manifest, dir, outSlash == std::string::npos ? "." : outPath.substr(0, outSlash));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "databuild: %s\n", error.what());
        return 1;
    }
    return 0;
}
