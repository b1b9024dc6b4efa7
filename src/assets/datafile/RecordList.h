#pragma once
// The common shape of an asset chunk: a pointer list of records, each
// starting with the offset of its name. The walk checks the count against
// the chunk, every record (recordSize bytes) against the chunk and every name
// against the file, refusing the file otherwise; an offset of 0 is an empty
// slot and is skipped.

#include "assets/datafile/DataFileError.h"
#include "assets/datafile/DataImage.h"
#include "core/base/DataFileView.h"

#include <cstdint>

struct NamedRecord {
    uint32_t index;   // slot in the list
    uint32_t offset;  // the record's file offset
    DataView record;  // from the record to the end of the chunk
    const char* name; // inside the file
};

// The number of slots; refuses a count the chunk cannot hold. what names one
// record in messages ("path", "timeline" ...).
uint32_t RecordList_Count(const DataView& chunk, uint64_t chunkOffset, uint32_t chunkId, const char* what);

// Calls visit(NamedRecord) for every non-empty slot, in order.
template <class Visit>
void RecordList_ForEach(const DataView& chunk, uint64_t chunkOffset, uint32_t chunkId, const char* what,
                        uint64_t recordSize, Visit&& visit) {
    const uint32_t count = RecordList_Count(chunk, chunkOffset, chunkId, what);
    const DataView file = DataFile_ImageView();
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t offset = 0;
        chunk.U32(4 + uint64_t(i) * 4, &offset);
        if (offset == 0) continue;
        if (offset < chunkOffset || !chunk.Contains(offset - chunkOffset, recordSize))
            DataFile_Refuse(chunkId, offset, "%s %u's record lies outside its chunk", what, i);
        uint32_t nameOffset = 0;
        const char* name = nullptr;
        chunk.U32(offset - chunkOffset, &nameOffset);
        if (!file.Text(nameOffset, &name))
            DataFile_Refuse(chunkId, offset, "%s %u's name lies outside the file", what, i);
        const uint64_t inside = offset - chunkOffset;
        visit(NamedRecord{i, offset, chunk.Sub(inside, chunk.size - inside), name ? name : ""});
    }
}
