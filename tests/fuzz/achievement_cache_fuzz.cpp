// The achievement cache reader on hostile files: any bytes decode into the
// whole entries before the first cut one, never read past the image, and
// the entries written back are exactly the bytes they came from.

#include "net/platformservices/PlatformInternal.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact-size copy, so a read past the end is caught.
    std::vector<uint8_t> image(data, data + size);
    const std::vector<AchievementCacheEntry> entries = AchievementCache_Decode(image.data(), image.size());
    const std::vector<uint8_t> again = AchievementCache_Encode(entries);
    if (again.size() > size) std::abort();
    if (!again.empty() && std::memcmp(again.data(), data, again.size()) != 0) std::abort();
    // What was left over cannot hold another whole entry.
    if (!AchievementCache_Decode(data + again.size(), size - again.size()).empty()) std::abort();
    return 0;
}
