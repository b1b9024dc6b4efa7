#pragma once
// The sample game's sounds, made at build time (audiogen writes them): a
// short chime and the banner's blip as 16-bit WAVs and a looping tone for
// the evening as Ogg Vorbis.

#include <cstdint>
#include <string>
#include <vector>

namespace databuilder {

struct SampleSound {
    std::string file;       // "chime.wav", "blip.wav", "evening.ogg"
    int rate = 0;           // frames per second, mono
    std::vector<float> pcm; // -1 to 1
    bool ogg = false;
};

// Length of the ramps that open and close every sound.
constexpr double kSampleSoundRampSeconds = 0.005;

// Ramps both ends of the samples in and out along half a cosine, so the
// first and last samples are 0 and playback neither starts nor stops with a
// click.
void FadeEnds(std::vector<float>& pcm, int rate);
std::vector<SampleSound> SampleSounds();
// A sound's samples as 16-bit PCM.
std::vector<int16_t> SampleSound_Pcm16(const SampleSound& sound);

} // namespace databuilder
