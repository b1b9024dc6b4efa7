#include "SampleSounds.h"

#include "AudioChunks.h"

#include <algorithm>
#include <cmath>

namespace databuilder {

namespace {

constexpr double kPi = 3.14159265358979323846;

// A sine of the given length and peak that fades linearly to silence.
std::vector<float> FadingSine(int rate, int frames, double frequency, double peak) {
    std::vector<float> pcm(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        const double fade = 1.0 - double(i) / frames;
        pcm[size_t(i)] = float(peak * fade * std::sin(2 * kPi * frequency * i / rate));
    }
    return pcm;
}

} // namespace

void FadeEnds(std::vector<float>& pcm, int rate) {
    if (pcm.empty()) return;
    const size_t ramp = std::min(pcm.size() / 2, size_t(std::lround(rate * kSampleSoundRampSeconds)));
    for (size_t i = 0; i <= ramp && i < pcm.size(); ++i) {
        const float gain = ramp ? float(0.5 - 0.5 * std::cos(kPi * double(i) / double(ramp))) : 0.0f;
        pcm[i] *= gain;
        pcm[pcm.size() - 1 - i] *= gain;
    }
}

std::vector<SampleSound> SampleSounds() {
    const int rate = 22050;
    std::vector<SampleSound> sounds;
    // The chime: 0.4 s of 880 Hz.
    sounds.push_back({"chime.wav", rate, FadingSine(rate, rate * 2 / 5, 880.0, 12000.0 / 32767.0), false});
    // The blip: 0.5 s of 1320 Hz.
    sounds.push_back({"blip.wav", rate, FadingSine(rate, rate / 2, 1320.0, 9000.0 / 32767.0), false});
    // The evening: 1 s of a soft 220 Hz tone, whole cycles so it loops.
    sounds.push_back({"evening.ogg", rate, SineSamples(1, rate, rate, 220.0, 0.3), true});
    for (SampleSound& sound : sounds) FadeEnds(sound.pcm, sound.rate);
    return sounds;
}

std::vector<int16_t> SampleSound_Pcm16(const SampleSound& sound) {
    std::vector<int16_t> out(sound.pcm.size());
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = int16_t(std::lround(std::clamp(double(sound.pcm[i]), -1.0, 1.0) * 32767.0));
    return out;
}

} // namespace databuilder
