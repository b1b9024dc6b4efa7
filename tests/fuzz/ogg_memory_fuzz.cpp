// Arbitrary bytes as an Ogg Vorbis stream held in memory: opened through
// the memory callbacks, decoded whole as a sound is at load, then opened
// again and read around seeks in milliseconds and samples. Nothing may be
// read outside the bytes, and no header may make the decode run away.
#include "audio/engine/OggDecoder.h"
#include "core/memory/MemoryManager.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact-size copy, so any read past the stream is caught.
    std::vector<uint8_t> bytes(data, data + size);
    kxal::OggWholeDecode whole = kxal::Ogg_DecodeWhole(bytes.data(), bytes.size());
    if (whole.decodedBytes > whole.expectedBytes || whole.decodedBytes < 0) std::abort();
    if (whole.samples) MemoryManager::Free(whole.samples);

    kxal::OggDecoder decoder;
    if (decoder.OpenMemory(bytes.data(), bytes.size()) != 0) return 0;
    if (decoder.MemoryPosition() > bytes.size()) std::abort();
    int16_t block[2048];
    const int64_t total = decoder.PcmTotal();
    decoder.Read(block, sizeof(block));
    decoder.TimeSeekMs(size % 1500);
    decoder.TimeTellMs();
    decoder.Read(block, sizeof(block));
    if (total > 0) decoder.PcmSeek(int64_t(size) % total);
    decoder.PcmTell();
    decoder.RawSeek(int64_t(size / 3));
    decoder.Read(block, 3); // an odd count
    if (decoder.MemoryPosition() > bytes.size()) std::abort();
    return 0;
}
