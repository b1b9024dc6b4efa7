// Hostile files loaded into buffers and inflated: the first bytes choose the
// source offset, count and destination offset of the load; the file is the
// whole input. What inflates is loaded again as a buffer and digested.
#include "core/error/RuntimeError.h"
#include "core/memory/MemoryManager.h"
#include "data/buffer/Buffer.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size > (1u << 20)) return 0;
    // One scratch file per process, removed when the fuzzer exits.
    static const std::string path = [] {
        std::string name = "/tmp/buffer_load_fuzz_" + std::to_string(getpid()) + ".bin";
        std::atexit(
            [] { std::remove(("/tmp/buffer_load_fuzz_" + std::to_string(getpid()) + ".bin").c_str()); });
        return name;
    }();
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    // Bombs from small inputs stay far below this.
    Buffer_DecompressLimit = 64 << 20;

    const int sourceOffset = static_cast<int8_t>(data[0]);
    const int count = data[1] == 0xFF ? -1 : data[1] * 16;
    const int destinationOffset = static_cast<int8_t>(data[2]);
    try {
        Buffer_Standard buffer;
        if (!buffer.Load(path.c_str(), sourceOffset, count, destinationOffset)) return 0;
        buffer.usedSize = buffer.size;
        int length = 0;
        uint8_t* inflated = buffer.Decompress(&length);
        if (inflated) {
            Buffer_Standard unpacked(inflated, length, buffer_wrap, 4, true);
            unpacked.usedSize = length;
            RValue digest;
            RValue_MakeUndefined(&digest);
            unpacked.CRC32(&digest, sourceOffset, count);
            unpacked.MD5(&digest, destinationOffset, count);
            digest.Free();
        }
        // The whole file again, compressed and inflated back.
        int packedLength = 0;
        uint8_t* packed = buffer.Compress(0, -1, &packedLength);
        if (packed) {
            Buffer_Standard again(packed, packedLength, buffer_fixed, 1, true);
            again.usedSize = packedLength;
            int backLength = 0;
            uint8_t* back = again.Decompress(&backLength);
            if (!back || backLength != buffer.usedSize) __builtin_trap();
            MemoryManager::Free(back);
        }
    } catch (const KXQVLException&) {
    }
    return 0;
}
