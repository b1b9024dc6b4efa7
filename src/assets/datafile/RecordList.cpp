/*
 * Reads the slot count of a pointer list and refuses the file when the chunk cannot hold it.
 */
#include "assets/datafile/RecordList.h"

uint32_t RecordList_Count(const DataView& chunk, uint64_t chunkOffset, uint32_t chunkId, const char* what) {
    uint32_t count = 0;
    if (!chunk.ListCount(0, &count))
        DataFile_Refuse(chunkId, chunkOffset, "the %s count is larger than the chunk", what);
    return count;
}
