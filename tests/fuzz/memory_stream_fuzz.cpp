// Hostile hexadecimal text forms and compressed blocks through the memory
// stream: the text becomes a stream, which is read as records and inflated.
#include "core/base/MemoryStream.h"
#include "core/memory/MemoryManager.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    MemoryStream stream(0);
    stream.ConvertFromHex(text.c_str());
    stream.ReadInteger();
    stream.ReadInt64();
    stream.ReadReal();
    char bytes[64];
    stream.Read(bytes, sizeof bytes);
    char* hex = nullptr;
    stream.ConvertToHex(&hex);
    MemoryManager::Free(hex);

    // The raw bytes as a length-prefixed (or bare) compressed block.
    MemoryStream raw(MemoryStream::ForeignView{}, const_cast<uint8_t*>(data), static_cast<int64_t>(size));
    delete ZDecompressStream(&raw);
    return 0;
}
