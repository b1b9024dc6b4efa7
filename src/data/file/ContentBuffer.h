#pragma once
// The content of a buffered file: a grow buffer (alignment 1) with a used
// size and a position of its own, which, unlike a script buffer's, may lie
// past the end (a write there fills the gap with zeros).
//
// A zero byte always follows the used bytes, so a text scan of the content
// (the number reader) has an end even in a file without one.

#include "data/buffer/Buffer.h"

#include <cstddef>
#include <cstdint>

class ContentBuffer {
public:
    // size bytes copied from bytes (zeros when null); position 0. Null when
    // memory ran out or the bytes and their terminator exceed a buffer.
    static ContentBuffer* Create(const void* bytes, size_t size);
    ~ContentBuffer();
    ContentBuffer(const ContentBuffer&) = delete;
    ContentBuffer& operator=(const ContentBuffer&) = delete;

    const uint8_t* Data() const { return m_bytes.data; }
    size_t UsedSize() const { return static_cast<size_t>(m_bytes.usedSize); }
    size_t Position() const { return m_position; }
    void SetPosition(size_t position) { m_position = position; }

    // Up to n bytes from the position, which advances by what was read.
    size_t ReadData(void* destination, size_t n);
    // n bytes at the position (the gap past the end reads as zeros), growing
    // the buffer; the position advances. 0 when the buffer cannot grow.
    size_t WriteData(const void* source, size_t n);
    // The used bytes as the whole file at the write-side path of name.
    bool Save(const char* name) const;

private:
    ContentBuffer() = default;
    bool Reserve(size_t bytes);

    Buffer_Standard m_bytes{0, buffer_grow, 1}; // its size is at least used + 1
    size_t m_position = 0;
};
