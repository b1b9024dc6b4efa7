/*
 * Holds a file's bytes with one position for reading and writing that may run past the end.
 * Creation and writes reserve one byte more than the content needs, to keep a zero after it, and
 * growth goes through one routine that refuses anything above the buffer limit.
 */
#include "data/file/ContentBuffer.h"

#include "data/file/LoadSave.h"

#include <cstring>

ContentBuffer* ContentBuffer::Create(const void* bytes, size_t size) {
    if (size >= static_cast<size_t>(kBufferMaxSize)) return nullptr;
    auto* buffer = new ContentBuffer;
    if (!buffer->Reserve(size + 1)) {
        delete buffer;
        return nullptr;
    }
    if (bytes && size) std::memcpy(buffer->m_bytes.data, bytes, size);
    buffer->m_bytes.usedSize = static_cast<int32_t>(size);
    return buffer;
}

ContentBuffer::~ContentBuffer() = default;

bool ContentBuffer::Reserve(size_t bytes) {
    if (bytes <= static_cast<size_t>(m_bytes.size)) return true;
    if (bytes > static_cast<size_t>(kBufferMaxSize)) return false;
    // Doubles from at least 64: a need of 200 gives 256. The clamp still covers the request, which
    // was checked against the limit above.
    int64_t capacity = m_bytes.size > 64 ? m_bytes.size : 64;
    while (capacity < static_cast<int64_t>(bytes))
        capacity *= 2;
    if (capacity > kBufferMaxSize) capacity = kBufferMaxSize;
    // New bytes come cleared, so the byte after the used ones is always 0.
    return m_bytes.ResizeTo(capacity);
}

size_t ContentBuffer::ReadData(void* destination, size_t n) {
    const size_t used = UsedSize();
    if (m_position >= used || !destination) return 0;
    const size_t count = n < used - m_position ? n : used - m_position;
    std::memcpy(destination, m_bytes.data + m_position, count);
    m_position += count;
    return count;
}

size_t ContentBuffer::WriteData(const void* source, size_t n) {
    if (!source || n == 0) return 0;
    // A seek far past the end must not turn one byte into gigabytes.
    const size_t limit = static_cast<size_t>(kBufferMaxSize) - 1;
    // Subtracting instead of adding keeps a huge position from wrapping the sum.
    if (m_position > limit || n > limit - m_position) return 0;
    const size_t end = m_position + n;
    if (!Reserve(end + 1)) return 0;
    const size_t used = UsedSize();
    // With 3 bytes used and position 6, bytes 3 to 5 are cleared, and writing one byte makes the
    // used size 7.
    if (m_position > used) std::memset(m_bytes.data + used, 0, m_position - used);
    std::memcpy(m_bytes.data + m_position, source, n);
    m_position = end;
    // Overwriting inside the content keeps its size and closing zero.
    if (end > used) {
        m_bytes.usedSize = static_cast<int32_t>(end);
        m_bytes.data[end] = 0;
    }
    return n;
}

bool ContentBuffer::Save(const char* name) const {
    return LoadSave_WriteSaveFile(name, m_bytes.data, UsedSize());
}
