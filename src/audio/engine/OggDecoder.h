#pragma once
// The one place the engine talks to libvorbisfile: a stream opened over
// bytes in memory (callbacks with a read position of their own), its header
// values and 16-bit little-endian interleaved reads.

#include <cstdint>
#include <cstdio>
#include <memory>

namespace kxal {

class OggDecoder {
public:
    OggDecoder();
    ~OggDecoder();
    OggDecoder(const OggDecoder&) = delete;
    OggDecoder& operator=(const OggDecoder&) = delete;

    // 0 on success, else the library's (negative) error code. The bytes
    // must outlive the decoder.
    int OpenMemory(const void* bytes, size_t length);
    void Close();
    bool IsOpen() const { return m_open; }

    int Channels() const;
    int SampleRate() const;
    // Samples per channel of the whole stream; negative when unknown.
    int64_t PcmTotal();

    // Up to bytes bytes of 16-bit signed little-endian interleaved PCM:
    // the count read, 0 at the end, or a negative error code.
    long Read(void* out, int bytes);

    // The stream and the memory reader's state (the callbacks use it).
    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
    bool m_open = false;
};

// Decodes a whole in-memory stream into 16-bit PCM. Returns the decoder's
// open error (0 on success); fills channels, rate, the expected byte count
// (total samples x channels x 2) and the bytes decoded. Used by the sound
// preparation; the block comes from the memory manager (caller frees).
struct OggWholeDecode {
    int openError = 0;
    int channels = 0;
    int rate = 0;
    int64_t expectedBytes = 0;
    int64_t decodedBytes = 0;
    long readError = 0; // the negative read result that ended the loop, or 0
    bool allocationFailed = false;
    uint8_t* samples = nullptr;
};
OggWholeDecode Ogg_DecodeWhole(const void* bytes, size_t length);

} // namespace kxal
