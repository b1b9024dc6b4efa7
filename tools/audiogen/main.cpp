// audiogen <folder>: writes the sample game's sounds into folder at build
// time.

#include "AudioChunks.h"
#include "SampleSounds.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// True only if every byte was written and the close succeeded. An empty vector counts as failure,
// so a sound whose Ogg encoding was refused is reported too, though its file has been created by
// then.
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
    // The first sound that fails ends the run with exit code 1, and files already written stay in
    // the folder. Wrong arguments give 2 instead.
    for (const databuilder::SampleSound& sound : databuilder::SampleSounds()) {
        const std::vector<uint8_t> bytes = sound.ogg ? databuilder::MakeOgg(1, sound.rate, sound.pcm)
                                                     : databuilder::MakeWav16(1, sound.rate,
                                                                              databuilder::SampleSound_Pcm16(sound));
        if (!AudioGen_Write(folder + "/" + sound.file, bytes)) {
            std::fprintf(stderr, "audiogen: cannot write %s to %s\n", sound.file.c_str(), folder.c_str());
            return 1;
        }
    }
    return 0;
}
