// Arbitrary bytes as an Ogg Vorbis stream held in memory: opened through
// the memory callbacks, decoded whole as a sound is at load, then opened
// again and read. Nothing may be read outside the bytes, and no header may
// make the decode run away.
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
    int16_t block[2048];
    decoder.PcmTotal();
    decoder.Read(block, sizeof(block));
    decoder.Read(block, 3); // an odd count
    return 0;
}
