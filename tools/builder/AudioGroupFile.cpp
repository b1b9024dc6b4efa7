/*
 * Builds a data file in memory whose one chunk holds a group's audio, and writes it to disk.
 */
#include "AudioGroupFile.h"

#include <cstdio>

namespace databuilder {

std::vector<uint8_t> MakeAudioGroupFile(const std::vector<AudioEntry>& entries) {
    DataFileBuilder file;
    AddAudio(file, entries);
    return file.Build();
}

bool WriteAudioGroupFile(const std::string& folder, int group, const std::vector<AudioEntry>& entries) {
    const std::vector<uint8_t> bytes = MakeAudioGroupFile(entries);
    const std::string path = folder + "/audiogroup" + std::to_string(group) + ".dat";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Closes the file even after a short write; a failed close also gives false, as buffered bytes
    // may be lost.
    return std::fclose(f) == 0 && ok;
}

} // namespace databuilder
