// The samples of an offline render (RUNNER_AUDIO_WAV): the games that make
// sound measure what the runner mixed from the file it wrote.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

namespace renderedwav {

// The interleaved 16-bit samples of the file's "data" chunk and its channel
// count; empty (and 0 channels) when the file is not a 16-bit PCM WAV.
inline std::vector<int16_t> Samples(const std::filesystem::path& path, int* channels) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto u32 = [&](size_t at) {
        uint32_t v = 0;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    *channels = 0;
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0) return {};
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const uint32_t length = u32(at + 4);
        if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0 && at + 24 <= bytes.size()) {
            uint16_t c = 0, bits = 0;
            std::memcpy(&c, bytes.data() + at + 10, 2);
            std::memcpy(&bits, bytes.data() + at + 22, 2);
            if (bits != 16) return {};
            *channels = c;
        } else if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
            const size_t n = std::min<size_t>(length, bytes.size() - at - 8) / 2;
            std::vector<int16_t> samples(n);
            std::memcpy(samples.data(), bytes.data() + at + 8, n * 2);
            return samples;
        }
        at += 8 + uint64_t(length) + (length & 1);
    }
    *channels = 0;
    return {};
}

// Each channel of a 16-bit stereo file on its own; empty when the file is
// not one.
inline std::vector<std::vector<int>> StereoChannels(const std::filesystem::path& path) {
    int channels = 0;
    const std::vector<int16_t> samples = Samples(path, &channels);
    if (channels != 2) return {};
    std::vector<std::vector<int>> out(2, std::vector<int>(samples.size() / 2));
    for (size_t i = 0; i < samples.size() / 2; ++i)
        for (size_t c = 0; c < 2; ++c)
            out[c][i] = samples[i * 2 + c];
    return out;
}

// The left channel of a 16-bit stereo file; empty when the file is not one.
inline std::vector<int> StereoLeft(const std::filesystem::path& path) {
    std::vector<std::vector<int>> channels = StereoChannels(path);
    return channels.empty() ? std::vector<int>{} : std::move(channels[0]);
}

} // namespace renderedwav
