/*
 * Indexes the debug-symbol container and answers lookups from it. Loading walks the chunks and
 * stores only where three bodies lie and how large they are; records and texts stay in the
 * caller's image, so that image must outlive the lookups. Each lookup resolves a list entry to a
 * file offset and follows it through a bounded view, giving nothing when a step falls outside.
 */
#include "assets/debug/DebugSymbols.h"

#include "assets/datafile/ChunkTable.h"
#include "core/base/DataFileView.h"

#include <vector>

namespace {

DebugSymbols s_debug;

DataView View() {
    return DataView{s_debug.image, s_debug.length};
}

// The record a pointer list {count, offsets} names at index i: the offset,
// or 0 when the index or offset is outside.
uint32_t ListEntry(uint64_t body, uint32_t size, uint32_t i) {
    const DataView list = View().Sub(body, size);
    uint32_t count = 0, offset = 0;
    if (!list.ListCount(0, &count) || i >= count) return 0;
    // Entries follow the count word: i = 2 is read at byte 4 + 2 * 4 = 12.
    list.U32(4 + uint64_t(i) * 4, &offset);
    return offset;
}

// The text whose offset is the first word of the record at offset.
const char* TextOfRecord(uint32_t record) {
    uint32_t textOffset = 0;
    // Record 0 is what ListEntry answers for a miss, so a failed list lookup ends as null here.
    if (record == 0 || !View().U32(record, &textOffset)) return nullptr;
    const char* text = nullptr;
    return View().Text(textOffset, &text) ? text : nullptr;
}

} // namespace

DebugSymbols& Debug_Symbols() {
    return s_debug;
}

bool Debug_LoadSymbols(const uint8_t* image, uint64_t length) {
    Debug_ForgetSymbols();
    std::vector<DataChunk> chunks;
    if (!DataFile_TryWalkChunks(image, length, &chunks)) return false;
    // Gathered in a local and stored only after the last chunk passes, so a bad list halfway
    // through keeps nothing.
    DebugSymbols found;
    found.image = image;
    found.length = length;
    const DataView view{image, length};
    for (const DataChunk& c : chunks) {
        uint32_t count = 0;
        const DataView body = view.Sub(c.bodyOffset, c.size);
        if (c.id == ChunkId("DBGI")) {
            // Two lists, one after the other.
            uint32_t m = 0;
            // With count 3 the second list's own count lies at 4 + 3 * 4 = 16.
            if (!body.ListCount(0, &count) || !body.ListCount(4 + uint64_t(count) * 4, &m)) return false;
            found.dbgi = c.bodyOffset;
            found.dbgiSize = c.size;
        } else if (c.id == ChunkId("SCPT") || c.id == ChunkId("INST")) {
            if (!body.ListCount(0, &count)) return false;
            (c.id == ChunkId("SCPT") ? found.scpt : found.inst) = c.bodyOffset;
            (c.id == ChunkId("SCPT") ? found.scptSize : found.instSize) = c.size;
        }
    }
    s_debug = found;
    return true;
}

void Debug_ForgetSymbols() {
    s_debug = DebugSymbols();
}

// The first list turns the code index into a position in the second list, which gives the record's
// file offset. The record is a word count followed by that many words; the pointer handed out aims
// into the image. On false the outputs are left untouched.
bool Debug_CodeRecord(uint32_t codeIndex, const uint8_t** words, uint32_t* count) {
    if (!s_debug.dbgi) return false;
    const DataView body = View().Sub(s_debug.dbgi, s_debug.dbgiSize);
    uint32_t n = 0, index = 0, m = 0, record = 0;
    body.U32(0, &n);
    if (codeIndex >= n || !body.U32(4 + uint64_t(codeIndex) * 4, &index)) return false;
    const uint64_t second = 4 + uint64_t(n) * 4;
    body.U32(second, &m);
    if (index >= m || !body.U32(second + 4 + uint64_t(index) * 4, &record) || record == 0) return false;
    uint32_t wordCount = 0;
    if (!View().U32(record, &wordCount) || !View().Contains(uint64_t(record) + 4, uint64_t(wordCount) * 4))
        return false;
    *words = s_debug.image + record + 4;
    *count = wordCount;
    return true;
}

const char* Debug_SourceText(uint32_t codeIndex) {
    return s_debug.scpt ? TextOfRecord(ListEntry(s_debug.scpt, s_debug.scptSize, codeIndex)) : nullptr;
}

const char* Debug_RoomText(uint32_t room) {
    return s_debug.inst ? TextOfRecord(ListEntry(s_debug.inst, s_debug.instSize, room)) : nullptr;
}

uint32_t Debug_RoomCount() {
    uint32_t count = 0;
    if (s_debug.inst) View().Sub(s_debug.inst, s_debug.instSize).ListCount(0, &count);
    return count;
}
