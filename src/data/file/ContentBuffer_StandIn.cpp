// A grow buffer of its own until the buffers area's one takes its place.
#include "data/file/ContentBuffer.h"

#include "core/memory/MemoryManager.h"
#include "data/file/LoadSave.h"

#include <cstring>

ContentBuffer* ContentBuffer::Create(const void* bytes, size_t size) {
    if (size > kLoadSaveMaxFileSize) return nullptr;
    auto* buffer = new ContentBuffer;
    // The extra byte past the content is room for the zero terminator that WriteData puts at
    // m_data[m_used].
    if (!buffer->Reserve(size + 1)) {
        delete buffer;
        return nullptr;
    }
    if (bytes && size) std::memcpy(buffer->m_data, bytes, size);
    buffer->m_used = size;
    return buffer;
}

ContentBuffer::~ContentBuffer() {
    MemoryManager::Free(m_data);
}

// Doubles from 64 until the request fits, so 100 bytes give a capacity of 128. The old block is
// freed only after the new one holds its m_used bytes, so a failed allocation leaves the buffer as
// it was.
bool ContentBuffer::Reserve(size_t bytes) {
    if (bytes <= m_capacity) return true;
    size_t capacity = m_capacity ? m_capacity : 64;
    while (capacity < bytes)
        capacity *= 2;
    auto* grown = static_cast<uint8_t*>(MM_ALLOC(capacity, true));
    if (!grown) return false;
    if (m_data) std::memcpy(grown, m_data, m_used);
    MemoryManager::Free(m_data);
    m_data = grown;
    m_capacity = capacity;
    return true;
}

size_t ContentBuffer::ReadData(void* destination, size_t n) {
    // Testing the position first keeps m_used - m_position below from wrapping when the position
    // lies past the end.
    if (m_position >= m_used || !destination) return 0;
    const size_t count = n < m_used - m_position ? n : m_used - m_position;
    std::memcpy(destination, m_data + m_position, count);
    m_position += count;
    return count;
}

size_t ContentBuffer::WriteData(const void* source, size_t n) {
    if (!source || n == 0) return 0;
    // A seek far past the end must not turn one byte into gigabytes.
    if (m_position > kLoadSaveMaxFileSize || n > kLoadSaveMaxFileSize - m_position) return 0;
    const size_t end = m_position + n;
    if (!Reserve(end + 1)) return 0;
    // With 4 bytes used and the position at 10, bytes 4 to 9 are zeroed before the write.
    if (m_position > m_used) std::memset(m_data + m_used, 0, m_position - m_used);
    std::memcpy(m_data + m_position, source, n);
    m_position = end;
    // Overwriting inside the content changes neither length nor terminator.
    if (end > m_used) {
        m_used = end;
        m_data[m_used] = 0;
    }
    return n;
}

bool ContentBuffer::Save(const char* name) const {
    return LoadSave_WriteSaveFile(name, m_data, m_used);
}
