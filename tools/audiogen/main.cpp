// audiogen <folder>: makes the sample game's sounds at build time: a short
// chime and the banner's blip as 16-bit WAVs and a tone for the evening as
// Ogg Vorbis.

#include "AudioChunks.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

bool AudioGen_Write(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = !bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: audiogen <folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    // The chime: 0.4 s of 880 Hz at 22.05 kHz, fading out.
    const int rate = 22050, frames = rate * 2 / 5;
    std::vector<int16_t> chime(static_cast<size_t>(frames));
    const double pi = 3.14159265358979323846;
    for (int i = 0; i < frames; ++i) {
        const double fade = 1.0 - double(i) / frames;
        chime[size_t(i)] = int16_t(std::lround(12000.0 * fade * std::sin(2 * pi * 880.0 * i / rate)));
    }
    // The blip: 0.5 s of 1320 Hz, fading out.
    const int blipFrames = rate / 2;
    std::vector<int16_t> blip(static_cast<size_t>(blipFrames));
    for (int i = 0; i < blipFrames; ++i) {
        const double fade = 1.0 - double(i) / blipFrames;
        blip[size_t(i)] = int16_t(std::lround(9000.0 * fade * std::sin(2 * pi * 1320.0 * i / rate)));
    }
    // The evening: 1 s of a soft 220 Hz tone, made to loop.
    const std::vector<float> evening = databuilder::SineSamples(1, rate, rate, 220.0, 0.3);
    if (!AudioGen_Write(folder + "/chime.wav", databuilder::MakeWav16(1, rate, chime)) ||
        !AudioGen_Write(folder + "/blip.wav", databuilder::MakeWav16(1, rate, blip)) ||
        !AudioGen_Write(folder + "/evening.ogg", databuilder::MakeOgg(1, rate, evening))) {
        std::fprintf(stderr, "audiogen: cannot write the sounds to %s\n", folder.c_str());
        return 1;
    }
    return 0;
}
