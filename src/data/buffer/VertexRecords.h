#pragma once
// The records of vertex formats and vertex buffers and the two tables that
// file them. The renderer builds, fills and draws them; buffers read and
// write their bytes, which is why the records live down here.

#include <cstdint>
#include <vector>

constexpr int32_t kVertexFormatIdFlag = 0x1000000;

struct VertexFormatElement {
    int32_t offset;        // bytes into the vertex
    int32_t type;          // 1..4 floats, 5 colour word, 6 four bytes
    int32_t usage;         // usage kind, 1..14
    uint32_t bit;          // 1 << position in the format
    int32_t semanticIndex; // earlier elements of the same usage
};

struct VertexFormat {
    int32_t id = 0;
    int32_t elementCount = 0;
    std::vector<VertexFormatElement> elements;
    bool descriptionsBuilt = false;
    uint32_t elementBits = 0;
    int32_t byteSize = 0; // the stride
    uint32_t usageMask = 0;
};

struct VertexBuffer {
    uint8_t* data = nullptr; // none once frozen
    int32_t capacity = 0;    // bytes of data (kept when frozen)
    int32_t unused = 0;
    int32_t writeOffset = 0;
    int32_t elementIndex = 0;
    int32_t elementCount = 0;
    uint32_t writtenBits = 0;
    int32_t vertexCount = 0;
    bool frozen = false;
    int32_t writingFormat = -1;
    int32_t formatId = -1; // the format of the contents
    VertexFormat* writingRecord = nullptr;
    int32_t writingStride = 0;       // the stride of the format being written, taken at its start
    // The last write offset at which a release-mode element (16 bytes at
    // most) goes in without growing the block: capacity less the larger of
    // the stride and 16 while a format is being written into a block, -1
    // otherwise. One compare then stands for all the checks of a write.
    int32_t quickLimit = -1;
    uint32_t staticBuffer = 0;       // GPU buffer of a frozen buffer
    uint64_t staticGeneration = 0;   // the device it was made on
};

// The buffer table: a buffer id is its slot. Read inline because the
// release-mode writers look a buffer up once per element written; they keep
// the last buffer they found with the bits of the real id that named it, so
// the next write to it need not wait for the lookup. Freeing a slot forgets
// it.
struct VertexBufferTable {
    VertexBuffer** buffers = nullptr;
    int capacity = 0;
    uint64_t lastIdBits = 0;
    VertexBuffer* last = nullptr;
};
extern VertexBufferTable g_VertexBufferTable;

// The vertex buffer record, none for an id outside the table or an empty slot.
inline VertexBuffer* VertexBuffer_Get(int index) {
    return index >= 0 && index < g_VertexBufferTable.capacity ? g_VertexBufferTable.buffers[index] : nullptr;
}
// The format record, none for an unknown id.
VertexFormat* VertexFormat_Get(int formatId);

// The longest element a release-mode writer stores (four floats).
constexpr int32_t kVertexQuickElementBytes = 16;

// quickLimit brought in line with the block and the writing state; called
// by whatever changes them.
inline void VertexBuffer_RefreshQuickLimit(VertexBuffer* buffer) {
    const int32_t reach =
        buffer->writingStride > kVertexQuickElementBytes ? buffer->writingStride : kVertexQuickElementBytes;
    const int64_t limit = int64_t(buffer->capacity) - reach;
    const bool writing = buffer->data && !buffer->frozen && buffer->writingFormat != -1;
    buffer->quickLimit = writing && limit >= 0 ? int32_t(limit) : -1;
}

// Buffer table: a new cleared buffer of size bytes in the first empty slot
// (the table grows to 32, then doubles); -1 when the block cannot be had.
int VertexBuffer_Alloc(int size);
// Frees data and record and empties the slot; false for an unknown id.
bool VertexBuffer_FreeSlot(int index);
int VertexBuffer_TableCapacity();
// Grows the data block to at least bytes (new bytes cleared); false when it
// cannot.
bool VertexBuffer_Reserve(VertexBuffer* buffer, int64_t bytes);

// Format table: files the format under its id (the table owns it).
void VertexFormat_File(VertexFormat* format);
// Removes and deletes a format; false when unknown.
bool VertexFormat_Remove(int formatId);
// Every format; the next id starts again at the first.
void VertexFormat_ClearTable();
// The id the next finished format gets (the counter advances).
int32_t VertexFormat_NextId();

// Every buffer and format freed (start of a test, end of a run).
void VertexRecords_Reset();
