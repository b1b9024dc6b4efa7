/*
 * Splits a data file image into its list of chunks and checks every size before a body is read.
 * One walk serves both entry points: one refuses with the chunk id and offset of the fault, the
 * other only reports false.
 */
#include "assets/datafile/ChunkTable.h"

#include "assets/datafile/DataFileError.h"
#include "core/base/DataFileView.h"

namespace {

// Empty text when sound, else the reason; offset and chunk of the fault.
std::string Walk(const uint8_t* image, uint64_t length, std::vector<DataChunk>* chunks, uint64_t* at,
                 uint32_t* chunkId) {
    const DataView view{image, length};
    uint32_t size = 0;
    *at = 0;
    *chunkId = 0;
    if (!view.U32(4, &size)) return "the file is shorter than its 8-byte header";
    // Widened to 64 bits before the addition, so a size word near the 32-bit limit cannot wrap. A
    // 100-byte file must hold 92 here.
    if (uint64_t(size) + 8 != length) {
        *at = 4;
        return "the size word " + std::to_string(size) + " does not match the file length " +
               std::to_string(length);
    }
    uint64_t offset = 8;
    while (offset < length) {
        uint32_t id = 0, bodySize = 0;
        *at = offset;
        // Bytes too few for a header belong to no chunk, not to the one before.
        *chunkId = 0;
        if (!view.U32(offset, &id) || !view.U32(offset + 4, &bodySize))
            return "a chunk header is cut short by the end of the file";
        *chunkId = id;
        if (!view.Contains(offset + 8, bodySize))
            return "the chunk of " + std::to_string(bodySize) + " bytes runs past the end of the file (" +
                   std::to_string(length - offset - 8) + " bytes left)";
        chunks->push_back({id, offset + 8, bodySize});
        // A chunk at 8 with a 20-byte body has that body at 16 and the next header at 36. An empty
        // chunk still advances by 8, so the loop ends.
        offset += 8 + uint64_t(bodySize);
    }
    return std::string();
}

} // namespace

std::vector<DataChunk> DataFile_WalkChunks(const uint8_t* image, uint64_t length) {
    std::vector<DataChunk> chunks;
    uint64_t at = 0;
    uint32_t id = 0;
    std::string fault = Walk(image, length, &chunks, &at, &id);
    if (!fault.empty()) DataFile_Refuse(id, at, "%s", fault.c_str());
    return chunks;
}

bool DataFile_TryWalkChunks(const uint8_t* image, uint64_t length, std::vector<DataChunk>* chunks) {
    uint64_t at = 0;
    uint32_t id = 0;
    chunks->clear();
    if (Walk(image, length, chunks, &at, &id).empty()) return true;
    // The walk appends as it goes, so the chunks found before the fault are dropped here.
    chunks->clear();
    return false;
}
