// Hostile machine-bound map files. The first byte chooses whether this
// machine's header is put in front of the rest, so the fuzzer reaches the
// base64 and JSON stages as well as the header check; a map that loads must
// save and load again to a map of the same size.
#include "DsFuzzSupport.h"

#include "data/containers/DsCore.h"
#include "data/containers/DsMap.h"
#include "data/containers/DsSecureMap.h"
#include "data/services/MachineId.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dsfuzz::Init();
    static const std::string header = [] {
        // A fixed identifier: the same header on every machine that fuzzes.
        static const char* const sources[] = {"/nonexistent/machine-id"};
        MachineId_SetSources(sources, 1);
        return SecureMap_MachineHeader();
    }();
    if (size == 0) return 0;
    std::string bytes;
    if (data[0] & 1) bytes = header;
    bytes.append(reinterpret_cast<const char*>(data + 1), size - 1);

    const int id = SecureMap_Decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    if (id >= 0) {
        std::string again;
        JsonConvertStatus status;
        if (!SecureMap_Encode(id, &again, &status)) std::abort();
        const int copy = SecureMap_Decode(reinterpret_cast<const uint8_t*>(again.data()), again.size());
        if (copy < 0) std::abort();
        DsLockScope lock;
        if (DS_FindMap(copy)->Size() != DS_FindMap(id)->Size()) std::abort();
    }
    DS_FreeAll();
    dsfuzz::Collect();
    return 0;
}
