/*
 * Streams 16-bit PCM to a WAV file whose length is unknown until the end. Opening writes a header
 * with a data size of zero, each block of samples is appended and added to a byte count, and
 * closing seeks back to overwrite the header with the real size. A write error is remembered in a
 * flag that the next successful open clears, so closing can report a failure from much earlier.
 */
#include "audio/device/WavWriter.h"

namespace kxal {

namespace {

void WavWriter_PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void WavWriter_PutU16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void WavWriter_PutTag(std::vector<uint8_t>& out, const char* tag) {
    out.insert(out.end(), tag, tag + 4);
}

} // namespace

std::vector<uint8_t> WavWriter::Header(int channels, int frequency, uint32_t dataBytes) {
    std::vector<uint8_t> h;
    h.reserve(44);
    WavWriter_PutTag(h, "RIFF");
    // The RIFF size leaves out its own tag and size field, so it is 44 - 8 = 36 plus the data:
    // 1000 bytes of samples give 1036.
    WavWriter_PutU32(h, 36 + dataBytes);
    WavWriter_PutTag(h, "WAVE");
    WavWriter_PutTag(h, "fmt ");
    WavWriter_PutU32(h, 16);
    WavWriter_PutU16(h, 1);
    WavWriter_PutU16(h, static_cast<uint32_t>(channels));
    WavWriter_PutU32(h, static_cast<uint32_t>(frequency));
    // Bytes per second: 48000 Hz stereo gives 48000 * 2 * 2 = 192000.
    WavWriter_PutU32(h, static_cast<uint32_t>(frequency * channels * 2));
    WavWriter_PutU16(h, static_cast<uint32_t>(channels * 2));
    WavWriter_PutU16(h, 16);
    WavWriter_PutTag(h, "data");
    WavWriter_PutU32(h, dataBytes);
    return h;
}

WavWriter::~WavWriter() {
    Close();
}

bool WavWriter::Open(const std::string& path, int channels, int frequency) {
    // An earlier recording gets its final sizes even if the new file then cannot be opened.
    Close();
    if (channels < 1 || frequency < 1) return false;
    m_file = std::fopen(path.c_str(), "wb");
    if (!m_file) return false;
    m_channels = channels;
    m_frequency = frequency;
    m_dataBytes = 0;
    m_failed = false;
    const std::vector<uint8_t> header = Header(channels, frequency, 0);
    if (std::fwrite(header.data(), 1, header.size(), m_file) != header.size()) m_failed = true;
    return true;
}

bool WavWriter::Write(const int16_t* samples, size_t frames) {
    if (!m_file || !samples) return false;
    const size_t count = frames * static_cast<size_t>(m_channels);
    // Samples are little-endian in the file, as on every platform we build for.
    for (size_t i = 0; i < count; ++i) {
        const uint16_t v = static_cast<uint16_t>(samples[i]);
        const unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
        if (std::fwrite(b, 1, 2, m_file) != 2) {
            m_failed = true;
            return false;
        }
    }
    m_dataBytes += count * 2;
    return true;
}

bool WavWriter::Close() {
    // With no file open this repeats the last result, so a second call is harmless.
    if (!m_file) return !m_failed;
    // RIFF sizes are 32-bit: a longer recording keeps the largest size the
    // header can say.
    const uint32_t bytes = m_dataBytes > 0xFFFFFFD0u ? 0xFFFFFFD0u : static_cast<uint32_t>(m_dataBytes);
    // The cap leaves room for the 36 that Header adds: 0xFFFFFFD0 + 36 is 0xFFFFFFF4, which still
    // fits in 32 bits.
    const std::vector<uint8_t> header = Header(m_channels, m_frequency, bytes);
    if (std::fseek(m_file, 0, SEEK_SET) != 0 ||
        std::fwrite(header.data(), 1, header.size(), m_file) != header.size())
        m_failed = true;
    if (std::fclose(m_file) != 0) m_failed = true;
    m_file = nullptr;
    return !m_failed;
}

} // namespace kxal
