// Hostile highscore files through the reader. Whatever it accepts, the
// table written back must read again to the very same bytes.
#include "world/highscore/Highscore.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Highscore_Clear();
    Highscore_ReadBytes(data, size);
    for (int i = 1; i <= kHighscoreEntries; ++i)
        (void)Highscore_GetName(i);
    const std::vector<uint8_t> written = Highscore_FileBytes();
    Highscore_Clear();
    if (!Highscore_ReadBytes(written.data(), written.size())) std::abort();
    if (Highscore_FileBytes() != written) std::abort();
    return 0;
}
