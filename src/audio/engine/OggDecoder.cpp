/*
 * Decodes Ogg Vorbis data held in memory to 16-bit PCM through libvorbisfile. OpenMemory gives the
 * library callbacks that read, seek and tell on a position kept in Impl, and the other methods
 * answer with neutral or error values while no stream is open. Ogg_DecodeWhole sits on top: it
 * opens a local decoder, checks the channel count, sizes a block from the header and the input
 * length, and reads until the stream ends, fails or reaches the expected size. The decoder closes
 * itself on return, while the sample block passes to the caller.
 */
#include "audio/engine/OggDecoder.h"

#include "core/memory/MemoryManager.h"

#include <vorbis/vorbisfile.h>

#include <cstring>

namespace kxal {

struct OggDecoder::Impl {
    OggVorbis_File file{};
    const uint8_t* bytes = nullptr;
    size_t length = 0;
    size_t position = 0;
};

namespace {

// Works like fread: it copies whole items and returns their number, 0 at the end. Comparing count
// with left / size, rather than multiplying first, keeps a huge request from overflowing.
size_t OggDecoder_MemRead(void* out, size_t size, size_t count, void* source) {
    auto* impl = static_cast<OggDecoder::Impl*>(source);
    if (size == 0 || count == 0) return 0;
    const size_t left = impl->length - impl->position;
    size_t items = count;
    if (items > left / size) items = left / size;
    if (items == 0) return 0;
    std::memcpy(out, impl->bytes + impl->position, items * size);
    impl->position += items * size;
    return items;
}

// A refused seek leaves the position alone. With 1000 bytes and position 900, SEEK_CUR by 200
// fails because 200 exceeds the 100 left, while SEEK_END by 0 lands on 1000, which the tell
// callback then reports as the length.
int OggDecoder_MemSeek(void* source, ogg_int64_t offset, int whence) {
    auto* impl = static_cast<OggDecoder::Impl*>(source);
    ogg_int64_t base = 0;
    switch (whence) {
    case SEEK_SET:
        base = 0;
        break;
    case SEEK_CUR:
        base = static_cast<ogg_int64_t>(impl->position);
        break;
    case SEEK_END:
        base = static_cast<ogg_int64_t>(impl->length);
        break;
    default:
        return -1;
    }
    // Positions outside the bytes are refused rather than clamped.
    if ((offset < 0 && -offset > base) || (offset > 0 && offset > static_cast<ogg_int64_t>(impl->length) - base))
        return -1;
    impl->position = static_cast<size_t>(base + offset);
    return 0;
}

int OggDecoder_MemClose(void*) {
    return 0;
}

long OggDecoder_MemTell(void* source) {
    return static_cast<long>(static_cast<OggDecoder::Impl*>(source)->position);
}

} // namespace

OggDecoder::OggDecoder() : m_impl(std::make_unique<Impl>()) {}

OggDecoder::~OggDecoder() {
    Close();
}

// Any earlier stream is closed first. The reader's state has to be complete before
// ov_open_callbacks, which already reads the headers through it. Null bytes count as length 0, so
// the open ends in an error code.
int OggDecoder::OpenMemory(const void* bytes, size_t length) {
    Close();
    m_impl->bytes = static_cast<const uint8_t*>(bytes);
    m_impl->length = bytes ? length : 0;
    m_impl->position = 0;
    const ov_callbacks callbacks = {OggDecoder_MemRead, OggDecoder_MemSeek, OggDecoder_MemClose,
                                    OggDecoder_MemTell};
    const int result = ov_open_callbacks(m_impl.get(), &m_impl->file, nullptr, 0, callbacks);
    m_open = result == 0;
    return result;
}

void OggDecoder::Close() {
    if (m_open) ov_clear(&m_impl->file);
    m_open = false;
}

int OggDecoder::Channels() const {
    if (!m_open) return 0;
    const vorbis_info* info = ov_info(const_cast<OggVorbis_File*>(&m_impl->file), -1);
    return info ? info->channels : 0;
}

int OggDecoder::SampleRate() const {
    if (!m_open) return 0;
    const vorbis_info* info = ov_info(const_cast<OggVorbis_File*>(&m_impl->file), -1);
    return info ? static_cast<int>(info->rate) : 0;
}

int64_t OggDecoder::PcmTotal() {
    return m_open ? ov_pcm_total(&m_impl->file, -1) : -1;
}

// One call often returns less than asked for, so callers have to loop.
long OggDecoder::Read(void* out, int bytes) {
    if (!m_open) return OV_EINVAL;
    int section = 0;
    // Little-endian, 16-bit words, signed.
    return ov_read(&m_impl->file, static_cast<char*>(out), bytes, 0, 2, 1, &section);
}

OggWholeDecode Ogg_DecodeWhole(const void* bytes, size_t length) {
    OggWholeDecode out;
    OggDecoder decoder;
    out.openError = decoder.OpenMemory(bytes, length);
    if (out.openError != 0) return out;
    out.channels = decoder.Channels();
    out.rate = decoder.SampleRate();
    // Only mono and stereo become mixer buffers; wider streams would be
    // read as stereo frames of the wrong width.
    if (out.channels < 1 || out.channels > 2) {
        out.openError = OV_EIMPL;
        return out;
    }
    const int64_t total = decoder.PcmTotal();
    // Hostile headers can claim any length: a sound decoded whole at load
    // stops at 512 MiB of samples (about 50 minutes of stereo at 44.1 kHz).
    constexpr int64_t kOggWhole_MaxBytes = int64_t(512) << 20;
    const int64_t frame = out.channels == 1 ? 2 : 4;
    out.expectedBytes = total > 0 ? total * frame : 0;
    // Stereo reaches the limit at 536870912 / 4 = 134217728 samples per channel.
    if (total > kOggWhole_MaxBytes / frame) out.expectedBytes = kOggWhole_MaxBytes - kOggWhole_MaxBytes % frame;
    if (out.expectedBytes <= 0) return out;
    // The header's length is not trusted for the allocation: the block
    // starts at what the bytes can plausibly hold and grows as samples come.
    int64_t capacity = static_cast<int64_t>(length) * 64;
    if (capacity < (int64_t(1) << 20)) capacity = int64_t(1) << 20;
    // A 100000-byte stereo file suggests 6400000 bytes, but if its header announces 441000 samples
    // the block shrinks to 441000 x 4 = 1764000.
    if (capacity > out.expectedBytes) capacity = out.expectedBytes;
    out.samples = static_cast<uint8_t*>(MemoryManager::Alloc(static_cast<size_t>(capacity), __FILE__, __LINE__, true));
    if (!out.samples) {
        out.allocationFailed = true;
        return out;
    }
    while (out.decodedBytes < out.expectedBytes) {
        if (out.decodedBytes == capacity) {
            // Doubles until that would pass the expected size: a capacity of 6 MB with 10 MB
            // expected grows straight to 10 MB.
            const int64_t grown = capacity > out.expectedBytes / 2 ? out.expectedBytes : capacity * 2;
            void* moved = MemoryManager::ReAlloc(out.samples, static_cast<size_t>(grown), __FILE__, __LINE__);
            // Without a larger block the samples decoded so far are kept, and decodedBytes stays
            // below expectedBytes.
            if (!moved) break;
            out.samples = static_cast<uint8_t*>(moved);
            capacity = grown;
        }
        const int64_t want64 = capacity - out.decodedBytes;
        const int want = want64 > (1 << 20) ? (1 << 20) : static_cast<int>(want64);
        const long got = decoder.Read(out.samples + out.decodedBytes, want);
        if (got == 0) break;
        if (got < 0) {
            out.readError = got;
            break;
        }
        out.decodedBytes += got;
    }
    return out;
}

} // namespace kxal
