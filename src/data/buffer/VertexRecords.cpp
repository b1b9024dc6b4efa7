/*
 * Keeps two tables, one of vertex buffers found by slot number and one of vertex formats found by
 * id, and owns the records in both. A buffer starts in VertexBuffer_Alloc, gains room through
 * VertexBuffer_Reserve and ends in VertexBuffer_FreeSlot, which makes its slot available again. A
 * format takes its id from VertexFormat_NextId before VertexFormat_File puts it in the map. Each
 * table remembers the last record found, so deleting a record must also clear that shortcut.
 */
#include "data/buffer/VertexRecords.h"

#include "core/memory/MemoryManager.h"

#include <cstring>
#include <unordered_map>

namespace {

struct VertexTables {
    std::unordered_map<int32_t, VertexFormat*> formats;
    // Answers repeated lookups of one id without a hash search; it must be null or point to a
    // format still in the map.
    VertexFormat* lastFound = nullptr;
    uint32_t formatCounter = 0;
};

VertexTables& VertexRecords_Tables() {
    static VertexTables tables;
    return tables;
}

} // namespace

VertexBufferTable g_VertexBufferTable;

int VertexBuffer_TableCapacity() {
    return g_VertexBufferTable.capacity;
}

int VertexBuffer_Alloc(int size) {
    if (size < 0) return -1;
    VertexBufferTable& t = g_VertexBufferTable;
    int slot = 0;
    while (slot < t.capacity && t.buffers[slot]) ++slot;
    if (slot == t.capacity) {
        // Reached only when every slot is taken. With 32 full slots the table grows to 64 and slot
        // 32, the first new one, is used; the search relies on new entries being null.
        const int grown = t.capacity == 0 ? 32 : t.capacity * 2;
        auto** table = static_cast<VertexBuffer**>(MM_ALLOC(sizeof(VertexBuffer*) * size_t(grown), true));
        if (!table) return -1;
        if (t.buffers) {
            std::memcpy(table, t.buffers, sizeof(VertexBuffer*) * size_t(t.capacity));
            MM_FREE(t.buffers);
        }
        t.buffers = table;
        t.capacity = grown;
    }
    auto* buffer = new VertexBuffer;
    if (size > 0) {
        buffer->data = static_cast<uint8_t*>(MM_ALLOC(size_t(size), true));
        if (!buffer->data) {
            delete buffer;
            return -1;
        }
    }
    buffer->capacity = size;
    t.buffers[slot] = buffer;
    return slot;
}

bool VertexBuffer_FreeSlot(int index) {
    VertexBuffer* buffer = VertexBuffer_Get(index);
    if (!buffer) return false;
    if (buffer->data) MM_FREE(buffer->data);
    // The remembered pointer has to go before the delete, or a later write could reach a freed
    // record.
    if (g_VertexBufferTable.last == buffer) g_VertexBufferTable.last = nullptr;
    delete buffer;
    g_VertexBufferTable.buffers[index] = nullptr;
    return true;
}

bool VertexBuffer_Reserve(VertexBuffer* buffer, int64_t bytes) {
    if (!buffer || bytes < 0 || bytes > 0x7FFFFFFF) return false;
    if (bytes <= buffer->capacity && (buffer->data || bytes == 0)) return true;
    // A frozen buffer has a capacity but no block, so a request for 40 bytes on a capacity of 100
    // still allocates 100. Capacity never shrinks here.
    const int64_t size = bytes > buffer->capacity ? bytes : buffer->capacity;
    // Cleared past the old contents only: clearing all of it first wrote the
    // copied part twice.
    auto* block = static_cast<uint8_t*>(MM_ALLOC(size_t(size), false));
    if (!block) return false;
    const size_t kept = buffer->data ? size_t(buffer->capacity) : 0;
    if (buffer->data) {
        std::memcpy(block, buffer->data, kept);
        MM_FREE(buffer->data);
    }
    std::memset(block + kept, 0, size_t(size) - kept);
    buffer->data = block;
    buffer->capacity = int32_t(size);
    // The write limit depends on both block and capacity, so it is refreshed once both are set.
    VertexBuffer_RefreshQuickLimit(buffer);
    return true;
}

VertexFormat* VertexFormat_Get(int formatId) {
    VertexTables& t = VertexRecords_Tables();
    if (t.lastFound && t.lastFound->id == formatId) return t.lastFound;
    auto found = t.formats.find(formatId);
    t.lastFound = found == t.formats.end() ? nullptr : found->second;
    return t.lastFound;
}

void VertexFormat_File(VertexFormat* format) {
    VertexTables& t = VertexRecords_Tables();
    auto [at, added] = t.formats.emplace(format->id, format);
    if (!added) {
        if (t.lastFound == at->second) t.lastFound = nullptr;
        delete at->second;
        at->second = format;
    }
}

bool VertexFormat_Remove(int formatId) {
    VertexTables& t = VertexRecords_Tables();
    auto found = t.formats.find(formatId);
    if (found == t.formats.end()) return false;
    if (t.lastFound == found->second) t.lastFound = nullptr;
    delete found->second;
    t.formats.erase(found);
    return true;
}

void VertexFormat_ClearTable() {
    VertexTables& t = VertexRecords_Tables();
    for (auto& [id, format] : t.formats) delete format;
    t.formats.clear();
    t.lastFound = nullptr;
}

int32_t VertexFormat_NextId() {
    VertexTables& t = VertexRecords_Tables();
    // Once the 2^24 ids have all been given, the counter comes round: an id
    // a live format holds is passed over, so filing never replaces it (the
    // table cannot hold every id).
    for (;;) {
        // Count 0 gives 0x1000000 and count 0xFFFFFF gives 0x1FFFFFF; the mask then brings the
        // next count back to 0.
        const int32_t id = int32_t(t.formatCounter++ & 0xFFFFFF) | kVertexFormatIdFlag;
        if (t.formats.find(id) == t.formats.end()) return id;
    }
}

void VertexRecords_Reset() {
    VertexBufferTable& t = g_VertexBufferTable;
    // Buffers go before the table that holds their pointers; empty slots are simply passed over.
    for (int i = 0; i < t.capacity; ++i) VertexBuffer_FreeSlot(i);
    if (t.buffers) MM_FREE(t.buffers);
    t.buffers = nullptr;
    t.capacity = 0;
    VertexFormat_ClearTable();
    VertexRecords_Tables().formatCounter = 0;
}
