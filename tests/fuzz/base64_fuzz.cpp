// Base64 texts of unknown origin: the decoder writes no more than its
// capacity and the announced length covers what it writes.
#include "core/base/Base64.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const int length = Base64_DecodedLength(text.c_str());
    if (length < 0) std::abort();
    // Exact room, then a short buffer that must be respected.
    std::vector<uint8_t> out(static_cast<size_t>(length) + 1);
    Base64_Decode(text.c_str(), out.data(), out.size(), true);
    std::vector<uint8_t> small(3);
    Base64_Decode(text.c_str(), small.data(), small.size(), true);

    std::vector<char> encoded(4 * ((size + 2) / 3) + 1);
    Base64_Encode(data, size, encoded.data());
    return 0;
}
