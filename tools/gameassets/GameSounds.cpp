#include "GameAssets.h"

#include <algorithm>
#include <cmath>

namespace gameassets {

namespace {

constexpr double kGameSounds_Pi = 3.14159265358979323846;

int16_t GameSounds_Sample(double v) {
    return int16_t(std::lround(std::clamp(v, -1.0, 1.0) * 32767.0));
}

} // namespace

std::vector<int16_t> Synthesise(const SoundRecipe& r) {
    if (!(r.seconds > 0.0) || r.seconds > 600.0)
        throw std::invalid_argument("sound length " + std::to_string(r.seconds) + " s outside (0, 600]");
    const size_t count = size_t(std::llround(r.seconds * kSoundRate));
    std::vector<int16_t> out(count);
    if (r.voice == "tone" || r.voice == "sweep") {
        double phase = 0.0;
        for (size_t i = 0; i < count; ++i) {
            const double t = double(i) / double(count);
            const double f =
                r.voice == "tone" ? r.frequency : r.frequency + (r.endFrequency - r.frequency) * t;
            phase += 2.0 * kGameSounds_Pi * f / kSoundRate;
            out[i] = GameSounds_Sample(r.gain * (1.0 - t) * std::sin(phase));
        }
    } else if (r.voice == "noise") {
        uint32_t state = r.seed ? r.seed : 1;
        double low = 0.0;
        for (size_t i = 0; i < count; ++i) {
            state = state * 1664525u + 1013904223u;
            const double white = double(state >> 8) / double(1u << 23) - 1.0;
            low += (white - low) * 0.25;
            const double t = double(i) / double(count);
            out[i] = GameSounds_Sample(r.gain * (1.0 - t) * (1.0 - t) * low);
        }
    } else if (r.voice == "tune") {
        if (r.notes.empty()) throw std::invalid_argument("a tune needs notes");
        const size_t noteLength = std::max<size_t>(1, count / r.notes.size());
        double phase = 0.0;
        for (size_t i = 0; i < count; ++i) {
            const size_t n = std::min(i / noteLength, r.notes.size() - 1);
            const double f = r.notes[n];
            const double t = double(i - n * noteLength) / double(noteLength);
            phase += 2.0 * kGameSounds_Pi * f / kSoundRate;
            out[i] = f > 0.0 ? GameSounds_Sample(r.gain * (1.0 - 0.7 * t) * std::sin(phase)) : 0;
        }
    } else {
        throw std::invalid_argument("unknown voice \"" + r.voice + "\"");
    }
    return out;
}

} // namespace gameassets
