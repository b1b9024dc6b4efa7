// Hostile map text forms, the oldest colon-separated form included.
#include "DsFuzzSupport.h"

#include "data/containers/DsMap.h"
#include "data/containers/DsTextForm.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dsfuzz::Init();
    const std::string text(reinterpret_cast<const char*>(data), size);
    {
        CDS_Map map;
        if (DS_MapReadText(&map, text.c_str())) {
            CDS_Map copy;
            dsfuzz::RoundTrip(DS_MapWriteText(&map), [&](const char* t) { return DS_MapReadText(&copy, t); });
            if (copy.Size() > map.Size()) __builtin_trap();
            // Walk and look up every key the reader stored.
            for (DsMapNode* node = map.FindFirst(); node; node = map.Next(node))
                if (!map.Find(&node->key) && node->key.Kind() == RValueKind::String) __builtin_trap();
        }
    }
    dsfuzz::Collect();
    return 0;
}
