/*
 * Moves bytes through a fixed ring: Write advances m_write, Read advances m_read, and both wrap at
 * m_size and change only under m_lock. Equal indices mean empty, which is why a full ring must
 * stop one byte short. A copy takes at most two pieces, up to the end of the storage and then from
 * its start.
 */
#include "audio/mixer/RingBuffer.h"

#include <cstring>

namespace kxal {

RingBuffer::RingBuffer(uint32_t size) : m_data(size ? size : 1, 0), m_size(size ? size : 1) {}

uint32_t RingBuffer::Available() {
    std::lock_guard<std::mutex> lock(m_lock);
    // Adding m_size first keeps the unsigned difference from going below zero: size 8, read 6,
    // write 2 gives 4.
    return (m_write + m_size - m_read) % m_size;
}

uint32_t RingBuffer::Read(void* destination, uint32_t n) {
    // Available locks m_lock itself and std::mutex is not recursive, so this call must come before
    // the lock below.
    const uint32_t available = Available();
    const uint32_t count = available < n ? available : n;
    if (count == 0 || !destination) return 0;
    std::lock_guard<std::mutex> lock(m_lock);
    auto* out = static_cast<uint8_t*>(destination);
    const uint32_t first = (m_size - m_read) < count ? (m_size - m_read) : count;
    std::memcpy(out, m_data.data() + m_read, first);
    if (count > first) std::memcpy(out + first, m_data.data(), count - first);
    m_read = (m_read + count) % m_size;
    return count;
}

uint32_t RingBuffer::Write(const void* source, uint32_t n) {
    std::lock_guard<std::mutex> lock(m_lock);
    const uint32_t free = (m_read + m_size - m_write - 1) % m_size;
    const uint32_t count = free < n ? free : n;
    if (count == 0 || !source) return 0;
    const auto* in = static_cast<const uint8_t*>(source);
    const uint32_t first = (m_size - m_write) < count ? (m_size - m_write) : count;
    std::memcpy(m_data.data() + m_write, in, first);
    if (count > first) std::memcpy(m_data.data(), in + first, count - first);
    m_write = (m_write + count) % m_size;
    return count;
}

} // namespace kxal
