#pragma once
// The least of a grow buffer (alignment 1) that buffered files need: bytes
// with a used size and a position that may lie past the end. It stands in for
// the buffers area's grow buffer until files are moved onto it; the body is
// ContentBuffer_StandIn.cpp.
//
// A zero byte always follows the used bytes, so a text scan of the content
// (the number reader) has an end even in a file without one.

#include <cstddef>
#include <cstdint>

class ContentBuffer {
public:
    // size bytes copied from bytes (zeros when null); position 0. Null when
    // memory ran out or size is above kLoadSaveMaxFileSize.
    static ContentBuffer* Create(const void* bytes, size_t size);
    ~ContentBuffer();
    ContentBuffer(const ContentBuffer&) = delete;
    ContentBuffer& operator=(const ContentBuffer&) = delete;

    const uint8_t* Data() const { return m_data; }
    size_t UsedSize() const { return m_used; }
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

    uint8_t* m_data = nullptr;
    size_t m_capacity = 0; // bytes allocated, at least m_used + 1
    size_t m_used = 0;
    size_t m_position = 0;
};
