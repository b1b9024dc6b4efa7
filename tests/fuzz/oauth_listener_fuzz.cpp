// Bytes a browser (or anything else) sends the sign-in's loopback listener,
// cut into pieces anywhere: gathering stays within its cap, and the head it
// hands over is read without reaching past it.
#include "game/scripts/oauth_text.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte picks the piece length; the rest arrives in pieces.
    const size_t step = 1 + data[0] % 64;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const size_t count = size - 1;
    std::string gathered, head;
    for (size_t at = 0; at < count; at += step) {
        const size_t n = count - at < step ? count - at : step;
        const oauth::Gathered g = oauth::Gather(gathered, bytes + at, n, &head);
        if (gathered.size() > oauth::kMaxRequestHead + 1) std::abort();
        if (g == oauth::Gathered::TooLong) break;
        if (g == oauth::Gathered::Head) {
            if (head.size() > oauth::kMaxRequestHead) std::abort();
            const oauth::Request request = oauth::ParseRequestHead(head);
            for (const auto& [key, value] : request.query)
                if (key.empty() || value.size() > head.size()) std::abort();
            break;
        }
    }
    const std::string text(bytes, count);
    if (oauth::PercentDecode(oauth::PercentEncode(text)) != text) std::abort();
    return 0;
}
