// Hostile list text forms, with and without the legacy flag; what a reader
// accepts must write and read back.
#include "DsFuzzSupport.h"

#include "data/containers/DsList.h"
#include "data/containers/DsTextForm.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dsfuzz::Init();
    if (size == 0) return 0;
    const bool legacy = (data[0] & 1) != 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    {
        CDS_List list;
        if (DS_ListReadText(&list, text.c_str(), legacy)) {
            CDS_List copy;
            dsfuzz::RoundTrip(DS_ListWriteText(&list),
                              [&](const char* t) { return DS_ListReadText(&copy, t, false); });
            if (copy.count != list.count) __builtin_trap();
        }
    }
    dsfuzz::Collect();
    return 0;
}
