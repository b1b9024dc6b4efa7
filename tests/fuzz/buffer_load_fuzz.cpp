// Hostile files loaded into buffers and inflated: the first bytes choose the
// source offset, count and destination offset of the load; the file is the
// whole input. What inflates is loaded again as a buffer and digested. The
// file lies in the save area of a private data folder, the one place the
// sandbox lets a buffer load from, so every run reaches the loader.
#include "FuzzScratch.h"
#include "core/base/Console.h"
#include "core/error/RuntimeError.h"
#include "core/memory/MemoryManager.h"
#include "core/services/GameDataInfo.h"
#include "core/services/ShellServices.h"
#include "data/buffer/Buffer.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

constexpr const char* kBufferLoadFuzzFile = "fuzz_input.bin";

DummyConsole g_bufferLoadQuiet;
std::string g_bufferLoadRoot;

// A data folder of this process's own, removed when the fuzzer exits; the
// full path of the input file in its save area.
std::string BufferLoadFuzz_SetUp() {
    g_LogConsole = &g_bufferLoadQuiet;
    g_DebugConsole = &g_bufferLoadQuiet;
    g_bufferLoadRoot = fuzzscratch::MakeDir("buffer_load_fuzz_");
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(g_bufferLoadRoot, ec);
    });
    setenv("XDG_DATA_HOME", g_bufferLoadRoot.c_str(), 1);
    GameData_Info().gameName = "BufferLoadFuzz";
    Platform_ResetSavePrePend();
    const std::string save = Platform_GetSavePrePend();
    if (save.empty()) std::abort();
    std::filesystem::create_directories(save);
    return save + kBufferLoadFuzzFile;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size > (1u << 20)) return 0;
    static const std::string path = BufferLoadFuzz_SetUp();
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) std::abort(); // a run that cannot reach the loader is no run
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    // Bombs from small inputs stay far below this.
    Buffer_DecompressLimit = 64 << 20;

    const int sourceOffset = static_cast<int8_t>(data[0]);
    const int count = data[1] == 0xFF ? -1 : data[1] * 16;
    const int destinationOffset = static_cast<int8_t>(data[2]);
    try {
        Buffer_Standard buffer;
        // The name as a game gives it: the sandbox resolves it into the save area.
        if (!buffer.Load(kBufferLoadFuzzFile, sourceOffset, count, destinationOffset)) __builtin_trap();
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
