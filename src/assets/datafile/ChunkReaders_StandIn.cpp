// The chunks whose areas are not built yet: each is kept as it lies in the
// image, for that area to read later.
#include "assets/datafile/ChunkReaders_StandIn.h"

#include "assets/datafile/ChunkTable.h"

namespace {

template <uint32_t Id> bool KeepStandIn(const uint8_t* body, uint32_t size, uint8_t*) {
    return DataFile_KeepChunk(Id, body, size);
}

} // namespace

std::map<uint32_t, ChunkReader> ChunkReaders_StandIns() {
    return {
        {ChunkId("EXTN"), KeepStandIn<ChunkId("EXTN")>},
    };
}
