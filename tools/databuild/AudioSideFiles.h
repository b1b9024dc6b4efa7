#pragma once
// The files a game's audio keeps beside its data file: each audio group's
// "audiogroup<g>.dat" (manifest key "audioGroups": [{"group": g, "entries":
// [{"file": ...} or {"missing": true}]}]) and the .ogg file of every sound
// streamed from its own file (SOND kinds 1 to 100; its "source" asset, or
// its file name, copied under its file name).

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace databuild {

// Throws std::runtime_error naming what cannot be read or written.
void WriteAudioSideFiles(const nlohmann::json& manifest, const std::string& assetDir, const std::string& outDir);
// The same from the manifest's JSON text.
void WriteAudioSideFilesText(const std::string& manifest, const std::string& assetDir, const std::string& outDir);

} // namespace databuild
