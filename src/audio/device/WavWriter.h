#pragma once
// WavWriter: 16-bit PCM RIFF/WAVE files, written as blocks arrive; the
// sizes in the header are filled in when the file is closed.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace kxal {

class WavWriter {
public:
    WavWriter() = default;
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // False (nothing open) when the file cannot be created.
    bool Open(const std::string& path, int channels, int frequency);
    // Interleaved samples, frames x channels of them.
    bool Write(const int16_t* samples, size_t frames);
    // Writes the final sizes; false when any write failed.
    bool Close();
    bool IsOpen() const { return m_file != nullptr; }
    int Channels() const { return m_channels; }

    // The 44-byte header of a file holding dataBytes of samples.
    static std::vector<uint8_t> Header(int channels, int frequency, uint32_t dataBytes);

private:
    std::FILE* m_file = nullptr;
    int m_channels = 0;
    int m_frequency = 0;
    uint64_t m_dataBytes = 0;
    bool m_failed = false;
};

} // namespace kxal
