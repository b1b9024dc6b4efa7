#pragma once
// An audio group's own file, "audiogroup<g>.dat": a FORM holding one AUDO
// chunk whose entry offsets count from the start of that file.

#include "AudioChunks.h"

#include <cstdint>
#include <string>
#include <vector>

namespace databuilder {

std::vector<uint8_t> MakeAudioGroupFile(const std::vector<AudioEntry>& entries);
// Writes it as folder/audiogroup<group>.dat; false when it cannot.
bool WriteAudioGroupFile(const std::string& folder, int group, const std::vector<AudioEntry>& entries);

} // namespace databuilder
