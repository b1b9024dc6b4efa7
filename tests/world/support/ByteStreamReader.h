/*
 * Feeds hand-built instance records to code that reads through InstanceStreamReader. The writer
 * appends raw fields and the reader copies them back, with no tags between them, so both must
 * agree on order and width.
 */
#pragma once
// A little-endian byte stream for the instance record; script values are
// read as f64 reals (the full value form is the saved game's).

#include "world/instance/InstanceStream.h"

#include <cstring>
#include <vector>

class ByteStreamReader : public InstanceStreamReader {
public:
    ByteStreamReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool ReadS32(int32_t* out) override { return Take(out, 4); }
    bool ReadU32(uint32_t* out) override { return Take(out, 4); }
    bool ReadF32(float* out) override { return Take(out, 4); }
    bool ReadValue(RValue* out) override {
        double real;
        if (!Take(&real, 8)) return false;
        out->kind = uint32_t(RValueKind::Real);
        out->flags = 0;
        out->real = real;
        return true;
    }
    size_t Position() const { return m_position; }

private:
    bool Take(void* out, size_t n) {
        // The position never passes the size, so the subtraction cannot wrap. A short read changes
        // nothing: with 6 bytes, the second 4-byte read fails and the position stays at 4.
        if (m_size - m_position < n) return false;
        std::memcpy(out, m_data + m_position, n);
        m_position += n;
        return true;
    }
    // Borrowed, so the bytes must outlive the reader; adding to a ByteStreamWriter may move its
    // buffer.
    const uint8_t* m_data;
    size_t m_size;
    size_t m_position = 0;
};

// Builds a stream field by field.
class ByteStreamWriter {
public:
    ByteStreamWriter& S32(int32_t v) { return Put(&v, 4); }
    ByteStreamWriter& U32(uint32_t v) { return Put(&v, 4); }
    ByteStreamWriter& F32(float v) { return Put(&v, 4); }
    ByteStreamWriter& F64(double v) { return Put(&v, 8); }
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }

private:
    ByteStreamWriter& Put(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        m_bytes.insert(m_bytes.end(), b, b + n);
        return *this;
    }
    std::vector<uint8_t> m_bytes;
};
