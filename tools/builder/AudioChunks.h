#pragma once
// Writers of the sound chunks (SOND sound records, AGRP audio groups, AUDO
// stored audio files) and makers of the audio files they hold: RIFF WAVE
// images of PCM samples and small Ogg Vorbis streams encoded in memory.

#include "DataFileBuilder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace databuilder {

// One SOND record (36 bytes).
struct SoundFields {
    std::string name;
    uint32_t kind = 0; // 0 WAV, 1..100 streamed file, 101 WAV, 102 Ogg in memory, 103 Ogg decoded at load
    std::string fileName;
    float volume = 1.0f;
    float pitch = 1.0f;
    uint32_t group = 0;
    uint32_t audioIndex = 0;
    bool empty = false; // offset 0: no record
};
Blob& AddSounds(DataFileBuilder& file, const std::vector<SoundFields>& sounds);

// One AGRP record per name, in group-id order (group 0 first).
Blob& AddAudioGroups(DataFileBuilder& file, const std::vector<std::string>& names);

// One AUDO entry {u32 length, bytes} per file; an empty entry with
// missing set is an offset of 0.
struct AudioEntry {
    std::vector<uint8_t> bytes;
    bool missing = false;
};
Blob& AddAudio(DataFileBuilder& file, const std::vector<AudioEntry>& entries);

// A RIFF WAVE image: 8-bit unsigned or 16-bit signed PCM, interleaved.
std::vector<uint8_t> MakeWav(int channels, int bitsPerSample, int rate, const std::vector<uint8_t>& samples);
std::vector<uint8_t> MakeWav16(int channels, int rate, const std::vector<int16_t>& samples);

// An Ogg Vorbis stream of interleaved float samples in [-1, 1], encoded at
// the given quality (-0.1 .. 1); empty when the encoder refuses.
std::vector<uint8_t> MakeOgg(int channels, int rate, const std::vector<float>& samples, float quality = 0.4f);
// frames frames of a sine of the given frequency and amplitude on every channel.
std::vector<float> SineSamples(int channels, int rate, int frames, double frequency, double amplitude);

} // namespace databuilder
