// RIFF/WAVE images into buffers: the buffer refers to the PCM inside the
// image. Every read is checked against the bytes left.
#include "audio/mixer/ALInternal.h"

#include <cstring>

namespace kxal {

namespace {

// A little-endian reader over borrowed bytes. A failed read leaves the position where it was, and
// m_p and m_left move together in Skip alone, so they cannot disagree about the end.
class WavReader_Cursor {
public:
    WavReader_Cursor(const unsigned char* p, size_t left) : m_p(p), m_left(left) {}

    bool Tag(char out[4]) {
        if (m_left < 4) return false;
        std::memcpy(out, m_p, 4);
        return Skip(4);
    }
    bool U16(uint32_t& out) {
        if (m_left < 2) return false;
        out = static_cast<uint32_t>(m_p[0]) | (static_cast<uint32_t>(m_p[1]) << 8);
        return Skip(2);
    }
    bool U32(uint32_t& out) {
        if (m_left < 4) return false;
        out = static_cast<uint32_t>(m_p[0]) | (static_cast<uint32_t>(m_p[1]) << 8) |
              (static_cast<uint32_t>(m_p[2]) << 16) | (static_cast<uint32_t>(m_p[3]) << 24);
        return Skip(4);
    }
    bool Skip(size_t n) {
        if (m_left < n) return false;
        m_p += n;
        m_left -= n;
        return true;
    }
    const unsigned char* Here() const { return m_p; }
    size_t Left() const { return m_left; }

private:
    const unsigned char* m_p;
    size_t m_left;
};

} // namespace

ALuint alCreateBufferFromWAV(const void* data, ALsizei size) {
    // This also turns away negative sizes, which the cast to size_t below would make huge.
    if (!data || size < 4) return 0;
    WavReader_Cursor in(static_cast<const unsigned char*>(data), static_cast<size_t>(size));
    char tag[4];
    uint32_t riffSize = 0;
    if (!in.Tag(tag) || std::memcmp(tag, "RIFF", 4) != 0) return 0;
    if (!in.U32(riffSize) || !in.Tag(tag) || std::memcmp(tag, "WAVE", 4) != 0) return 0;

    bool haveFormat = false;
    uint32_t channels = 0, rate = 0, bits = 0;
    // Walks the chunks in order until "data" is found. "fmt " has to come first, as the samples
    // cannot be described without it.
    while (in.Left() >= 4) {
        uint32_t length = 0;
        if (!in.Tag(tag) || !in.U32(length)) return 0;
        if (std::memcmp(tag, "fmt ", 4) == 0) {
            // The six fields below take 16 bytes; a shorter length would make length - 16 wrap
            // around.
            if (length < 16) return 0;
            uint32_t formatTag = 0, byteRate = 0, blockAlign = 0;
            if (!in.U16(formatTag) || !in.U16(channels) || !in.U32(rate) || !in.U32(byteRate) ||
                !in.U16(blockAlign) || !in.U16(bits) || !in.Skip(length - 16))
                return 0;
            if (formatTag != 1) return 0;
            haveFormat = true;
        } else if (std::memcmp(tag, "data", 4) == 0) {
            if (!haveFormat) return 0;
            // A chunk announcing more than the image holds is cut to the
            // whole frames present; nothing past the image is read.
            size_t bytes = length;
            if (bytes > in.Left()) {
                bytes = in.Left();
                // With 2 channels of 16 bits a frame is 4 bytes, so 1003 bytes left become 1000.
                // Below 8 bits the frame is 0, and the test keeps the modulo from dividing by
                // zero.
                const size_t frame = static_cast<size_t>(channels) * (bits / 8);
                if (frame > 0) bytes -= bytes % frame;
            }
            // The cast cannot overflow: bytes is at most what is left of an image whose size was
            // itself an ALsizei.
            return alCreateBufferFromPCM(in.Here(), static_cast<ALsizei>(bytes), static_cast<int>(channels),
                                         static_cast<int>(bits), static_cast<float>(rate));
        } else if (!in.Skip(length)) {
            return 0;
        }
        // RIFF chunks are padded to an even length: after a 5 byte chunk one more byte is stepped
        // over, if the image still has it.
        if ((length & 1u) && in.Left() > 0) in.Skip(1);
    }
    return 0;
}

} // namespace kxal
