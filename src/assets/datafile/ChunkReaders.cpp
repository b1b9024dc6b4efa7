#include "assets/datafile/ChunkReaders.h"

#include "assets/datafile/ChunkReaders_StandIn.h"
#include "assets/datafile/DataFileLoader.h"
#include "assets/datafile/ChunkTable.h"

#include <algorithm>
#include <map>
#include <vector>

namespace {

std::map<uint32_t, ChunkReader>& Readers() {
    static std::map<uint32_t, ChunkReader> readers = ChunkReaders_StandIns();
    return readers;
}

std::vector<RegistryReset>& Resets() {
    static std::vector<RegistryReset> resets;
    return resets;
}

} // namespace

bool DataFile_HasChunkReader(uint32_t id) {
    return Readers().count(id) != 0;
}

bool DataFile_SetChunkReader(uint32_t id, ChunkReader reader) {
    if (!reader || DataFile_LoaderReadsChunk(id)) return false;
    // A chunk whose stand-in row is gone gets its reader added.
    Readers()[id] = reader;
    return true;
}

void DataFile_ResetChunkReaders() {
    Readers() = ChunkReaders_StandIns();
}

void DataFile_AddRegistryReset(RegistryReset reset) {
    if (reset && std::find(Resets().begin(), Resets().end(), reset) == Resets().end())
        Resets().push_back(reset);
}

void DataFile_RunRegistryResets() {
    for (RegistryReset reset : Resets())
        reset();
}

bool DataFile_RunChunkReader(uint32_t id, const uint8_t* body, uint32_t size, uint8_t* base) {
    auto found = Readers().find(id);
    return found != Readers().end() && found->second(body, size, base);
}
