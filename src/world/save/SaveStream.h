#pragma once
// The saved-game stream: typed little-endian values written through a
// buffer's typed writes, and read back by a strict reader that never runs
// past the bytes it was given. Saved games are untrusted input: every read
// says whether it succeeded and counts are checked against the bytes left.
// Values are read by the value buffer form's own reader, through a buffer
// laid over the bytes.

#include "core/value/RValue.h"
#include "data/buffer/Buffer.h"
#include "world/instance/InstanceStream.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class IBuffer;

// The format word that opens the stream and the virtual-button section.
constexpr int32_t kSaveFormatWord = 852;

// Writes through the buffer's typed writes; remembers whether any write did
// not fit.
class SaveStreamWriter {
public:
    explicit SaveStreamWriter(IBuffer* buffer) : m_buffer(buffer) {}
    void S16(int32_t v);
    void S32(int32_t v);
    void U32(uint32_t v);
    void F32(float v);
    void F64(double v);
    void Flag(bool v) { S32(v ? 1 : 0); }
    // The text and a zero byte; null writes the one-byte text 0x04.
    void String(const char* text);
    // The value form of the value (kind word and payload).
    void Value(const RValue* value);
    bool Ok() const { return m_ok; }
    IBuffer* Buffer() const { return m_buffer; }

private:
    void Put(int dataType, double v);
    IBuffer* m_buffer;
    bool m_ok = true;
};

// Reads typed values from bytes [0, size) starting at a position, aligning
// each read the way the buffer's typed reads do. Every read fails, leaving
// the position where it was, when the value does not lie wholly inside.
class SaveStreamReader final : public InstanceStreamReader {
public:
    SaveStreamReader(const uint8_t* bytes, size_t size, int alignment, size_t position = 0)
        : m_bytes(bytes), m_size(size), m_alignment(alignment > 1 ? alignment : 1), m_position(position) {}

    bool ReadS16(int32_t* out);
    bool ReadS32(int32_t* out) override;
    bool ReadU32(uint32_t* out) override;
    bool ReadF32(float* out) override;
    bool ReadF64(double* out);
    bool ReadFlag(bool* out);
    // Up to the zero byte, which must be there.
    bool ReadString(std::string* out);
    // A value in value form (RValue_ReadFromBuffer); out must hold nothing.
    // On failure out is undefined.
    bool ReadValue(RValue* out) override;
    // Checks a value in value form; what it holds is dropped.
    bool SkipValue();
    // Runs read(IBuffer*) -> bool on a buffer laid over the bytes at the
    // position, with the reader's alignment; the position then follows the
    // buffer's, or stays where it was when read answers false.
    template <class Read> bool ThroughBuffer(Read read);
    // A count of records of at least minBytes each: false when negative or
    // more than the bytes left could hold.
    bool ReadCount(int32_t* out, size_t minBytes);

    size_t Position() const { return m_position; }
    size_t Left() const { return m_size - m_position; }
    size_t Size() const { return m_size; }
    int Alignment() const { return m_alignment; }

private:
    size_t Aligned() const;
    bool Take(void* out, size_t n);
    const uint8_t* m_bytes;
    size_t m_size;
    int m_alignment;
    size_t m_position;
};

template <class Read> bool SaveStreamReader::ThroughBuffer(Read read) {
    if (m_size > size_t(kBufferMaxSize) || m_position > m_size) return false;
    Buffer_Standard view(const_cast<uint8_t*>(m_bytes), int(m_size), buffer_fixed, m_alignment, false);
    view.usedSize = int(m_size);
    view.seekPosition = int(m_position);
    if (!read(static_cast<IBuffer*>(&view)) || view.seekPosition < 0 || size_t(view.seekPosition) > m_size)
        return false;
    m_position = size_t(view.seekPosition);
    return true;
}

// A count of records of at least minBytes each, then that many records,
// each read by readOne(in, record).
template <class T, class ReadOne>
bool SaveStream_ReadList(SaveStreamReader& in, std::vector<T>& list, size_t minBytes, ReadOne readOne) {
    int32_t n;
    if (!in.ReadCount(&n, minBytes)) return false;
    list.resize(size_t(n));
    for (T& record : list)
        if (!readOne(in, record)) return false;
    return true;
}
