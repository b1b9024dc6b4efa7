#include "GameAssets.h"

#include <algorithm>
#include <cmath>

namespace gameassets {

namespace {

constexpr double kGameSounds_Pi = 3.14159265358979323846;
// Every voice fades in and out over a few milliseconds: a level that jumps
// between two samples is heard as a click.
constexpr double kGameSounds_Attack = 0.006;
constexpr double kGameSounds_Release = 0.025;

int16_t GameSounds_Sample(double v) {
    return int16_t(std::lround(std::clamp(v, -1.0, 1.0) * 32767.0));
}

// 0 at the first sample, 1 after `ramp` samples, on a raised-cosine curve.
double GameSounds_Ramp(double at, double ramp) {
    if (ramp <= 0.0 || at >= ramp) return 1.0;
    return 0.5 - 0.5 * std::cos(kGameSounds_Pi * std::max(0.0, at) / ramp);
}

// Attack at the start, release at the end of a span of `count` samples.
double GameSounds_Edges(size_t i, size_t count, double attack, double release) {
    const double a = std::min(attack, double(count) / 4.0), r = std::min(release, double(count) / 4.0);
    return GameSounds_Ramp(double(i), a) * GameSounds_Ramp(double(count - 1 - i), r);
}

} // namespace

std::vector<int16_t> Synthesise(const SoundRecipe& r) {
    if (!(r.seconds > 0.0) || r.seconds > 600.0)
        throw std::invalid_argument("sound length " + std::to_string(r.seconds) + " s outside (0, 600]");
    const size_t count = size_t(std::llround(r.seconds * kSoundRate));
    std::vector<int16_t> out(count);
    const double attack = kGameSounds_Attack * kSoundRate, release = kGameSounds_Release * kSoundRate;
    if (r.voice == "tone" || r.voice == "sweep") {
        double phase = 0.0;
        for (size_t i = 0; i < count; ++i) {
            const double t = double(i) / double(count);
            const double f =
                r.voice == "tone" ? r.frequency : r.frequency + (r.endFrequency - r.frequency) * t;
            const double body = 1.0 - 0.6 * t;
            out[i] = GameSounds_Sample(r.gain * body * GameSounds_Edges(i, count, attack, release) *
                                       std::sin(phase));
            phase += 2.0 * kGameSounds_Pi * f / kSoundRate;
        }
    } else if (r.voice == "noise") {
        uint32_t state = r.seed ? r.seed : 1;
        double low = 0.0, lower = 0.0;
        for (size_t i = 0; i < count; ++i) {
            state = state * 1664525u + 1013904223u;
            const double white = double(state >> 8) / double(1u << 23) - 1.0;
            // Two smoothing passes take the hiss off; the level is made up after.
            low += (white - low) * 0.3;
            lower += (low - lower) * 0.5;
            const double t = double(i) / double(count);
            out[i] = GameSounds_Sample(r.gain * 1.6 * (1.0 - t) * (1.0 - t) *
                                       GameSounds_Edges(i, count, attack * 0.5, release) * lower);
        }
    } else if (r.voice == "tune") {
        if (r.notes.empty()) throw std::invalid_argument("a tune needs notes");
        const size_t noteLength = std::max<size_t>(1, count / r.notes.size());
        for (size_t n = 0; n < r.notes.size(); ++n) {
            const size_t begin = n * noteLength;
            const size_t end = n + 1 == r.notes.size() ? count : std::min(count, begin + noteLength);
            const double f = r.notes[n];
            if (!(f > 0.0)) continue; // a rest
            // Each note starts and ends at silence, so notes and rests join
            // without a step; a soft octave above rounds the tone.
            double phase = 0.0;
            for (size_t i = begin; i < end; ++i) {
                const double t = double(i - begin) / double(end - begin);
                const double level = r.gain * (1.0 - 0.4 * t) * GameSounds_Edges(i - begin, end - begin, attack, release);
                out[i] = GameSounds_Sample(level * (0.8 * std::sin(phase) + 0.2 * std::sin(2.0 * phase)));
                phase += 2.0 * kGameSounds_Pi * f / kSoundRate;
            }
        }
    } else {
        throw std::invalid_argument("unknown voice \"" + r.voice + "\"");
    }
    return out;
}

} // namespace gameassets
