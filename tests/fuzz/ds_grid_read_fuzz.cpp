// Hostile grid text forms: sizes, truncation and nested values.
#include "DsFuzzSupport.h"

#include "data/containers/DsGrid.h"
#include "data/containers/DsTextForm.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dsfuzz::Init();
    if (size == 0) return 0;
    // The first byte is spent on this flag, so a one-byte input still tests the empty text.
    const bool legacy = (data[0] & 1) != 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    {
        // Both grids leave scope before Collect runs below.
        CDS_Grid grid(1, 1);
        if (DS_GridReadText(&grid, text.c_str(), legacy)) {
            CDS_Grid copy(0, 0);
            // Read back with the flag off even when the input was read with it on; the copy starts
            // at 0 by 0, so its size comes from the text.
            dsfuzz::RoundTrip(DS_GridWriteText(&grid),
                              [&](const char* t) { return DS_GridReadText(&copy, t, false); });
            if (copy.width != grid.width || copy.height != grid.height) __builtin_trap();
        }
    }
    dsfuzz::Collect();
    return 0;
}
