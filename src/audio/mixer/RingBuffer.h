#pragma once
// RingBuffer: the capture device's byte ring between the thread that
// records and the thread that reads. One byte always stays free, so it holds
// at most size - 1 bytes.

#include <cstdint>
#include <mutex>
#include <vector>

namespace kxal {

class RingBuffer {
public:
    explicit RingBuffer(uint32_t size);
    RingBuffer(const RingBuffer&) = delete;
    RingBuffer& operator=(const RingBuffer&) = delete;

    uint32_t Available();
    // Copies up to n bytes out; returns how many.
    uint32_t Read(void* destination, uint32_t n);
    // Stores what fits of n bytes; the rest is dropped. Returns what was stored.
    uint32_t Write(const void* source, uint32_t n);
    uint32_t Size() const { return m_size; }

private:
    std::mutex m_lock; // "KXRingBufferMutex"
    std::vector<uint8_t> m_data;
    uint32_t m_size;
    uint32_t m_read = 0;
    uint32_t m_write = 0;
};

} // namespace kxal
