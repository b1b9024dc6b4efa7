/*
 * Writes the audio that a game loads from beside its data file, driven by the same JSON manifest.
 * WriteAudioSideFiles handles the audio groups first and the streamed sounds second, fetching
 * assets through ReadManifestAsset so that the manifest's folder rules apply here too. The first
 * failure ends the run with an exception, and side files already written stay on disk.
 */
#include "AudioSideFiles.h"

#include "AudioGroupFile.h"
#include "Manifest.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <stdexcept>

namespace databuild {

namespace {

void AudioSide_Write(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    bool ok = f != nullptr;
    if (f) {
        ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        // fclose stands left of && so that it runs even after a short write. Its result counts
        // because buffered bytes may reach the disk only here.
        ok = std::fclose(f) == 0 && ok;
    }
    if (!ok) throw std::runtime_error("cannot write " + path);
}

} // namespace

void WriteAudioSideFiles(const nlohmann::json& manifest, const std::string& assetDir, const std::string& outDir) {
    // An empty folder would turn the joined path into "/name" at the file system root.
    const std::string folder = outDir.empty() ? "." : outDir;
    if (manifest.contains("audioGroups")) {
        for (const nlohmann::json& g : manifest.at("audioGroups")) {
            const int group = g.at("group").get<int>();
            if (group < 1) throw std::runtime_error("audioGroups: group " + std::to_string(group) + " lives in the data file");
            std::vector<databuilder::AudioEntry> entries;
            for (const nlohmann::json& e : g.at("entries")) {
                databuilder::AudioEntry entry;
                entry.missing = e.value("missing", false);
                if (!entry.missing) entry.bytes = ReadManifestAsset(assetDir, e.at("file").get<std::string>());
                // A missing entry is still added, without bytes, so later entries keep their
                // positions.
                entries.push_back(std::move(entry));
            }
            if (!databuilder::WriteAudioGroupFile(folder, group, entries))
                throw std::runtime_error("cannot write audiogroup" + std::to_string(group) + ".dat in " + folder);
        }
    }
    for (const nlohmann::json& chunk : manifest.at("chunks")) {
        if (chunk.value("id", "") != "SOND" || !chunk.contains("sounds")) continue;
        for (const nlohmann::json& s : chunk.at("sounds")) {
            const uint32_t kind = s.value("kind", 0u);
            if (kind < 1 || kind > 100) continue;
            // The same fallback as in the SOND writer, so the file on disk matches the name in the
            // record.
            const std::string name = s.value("fileName", s.value("name", ""));
            if (name.empty() || name.find('/') != std::string::npos || name.find('\\') != std::string::npos)
                throw std::runtime_error("streamed sound file name \"" + name + "\" must be a plain file name");
            AudioSide_Write(folder + "/" + name, ReadManifestAsset(assetDir, s.value("source", name)));
        }
    }
}

void WriteAudioSideFilesText(const std::string& manifest, const std::string& assetDir, const std::string& outDir) {
    WriteAudioSideFiles(nlohmann::json::parse(manifest), assetDir, outDir);
}

} // namespace databuild
