/*
 * Writes a saved game's typed values into a buffer and reads them back from raw bytes with bounds
 * checks. Every numeric write goes through Put, and a failed write is remembered in m_ok, so a
 * caller can write a whole section and ask Ok once at the end. Fixed-size reads go through Take,
 * which aligns, checks and copies, and moves the position only on success. Values in value form
 * are left to the value buffer code, on a temporary buffer laid over the same bytes.
 */
#include "world/save/SaveStream.h"

#include "data/buffer/Buffer.h"
#include "data/buffer/BufferValues.h"
#include "data/buffer/ValueBufferForm.h"

#include <cstring>

// --- Writing ----------------------------------------------------------------------

void SaveStreamWriter::Put(int dataType, double v) {
    // A double holds every s16, s32, u32 and f32 exactly, so one path serves all the types without
    // loss.
    RValue value;
    BufferValue_SetReal(&value, v);
    if (m_buffer->Write(dataType, &value) != kBufferOk) m_ok = false;
}

void SaveStreamWriter::S16(int32_t v) {
    Put(buffer_s16, v);
}
void SaveStreamWriter::S32(int32_t v) {
    Put(buffer_s32, v);
}
void SaveStreamWriter::U32(uint32_t v) {
    Put(buffer_u32, v);
}
void SaveStreamWriter::F32(float v) {
    Put(buffer_f32, v);
}
void SaveStreamWriter::F64(double v) {
    Put(buffer_f64, v);
}

void SaveStreamWriter::String(const char* text) {
    if (m_buffer->WriteString(text ? text : "\x04") != kBufferOk) m_ok = false;
}

void SaveStreamWriter::Value(const RValue* value) {
    if (!RValue_WriteToBuffer(value, m_buffer)) m_ok = false;
}

// --- Reading ----------------------------------------------------------------------

// The buffer's own rounding, so that what its typed writes aligned reads back.
size_t SaveStreamReader::Aligned() const {
    if (m_alignment <= 1) return m_position;
    const size_t a = size_t(m_alignment);
    // Rounds up to the next multiple, which works only for a power of two: position 5 with
    // alignment 4 gives (5 + 3) & ~3 = 8.
    return (m_position + a - 1) & ~(a - 1);
}

bool SaveStreamReader::Take(void* out, size_t n) {
    const size_t at = Aligned();
    // The order matters: at may lie past the end after rounding, and m_size - at would then wrap.
    // Subtracting also avoids the overflow that at + n could have.
    if (at > m_size || m_size - at < n) return false;
    std::memcpy(out, m_bytes + at, n);
    m_position = at + n;
    return true;
}

bool SaveStreamReader::ReadS16(int32_t* out) {
    // Read into 16 bits first, so that widening to the 32-bit result keeps the sign.
    int16_t v;
    if (!Take(&v, 2)) return false;
    *out = v;
    return true;
}

bool SaveStreamReader::ReadS32(int32_t* out) {
    return Take(out, 4);
}
bool SaveStreamReader::ReadU32(uint32_t* out) {
    return Take(out, 4);
}
bool SaveStreamReader::ReadF32(float* out) {
    return Take(out, 4);
}
bool SaveStreamReader::ReadF64(double* out) {
    return Take(out, 8);
}

bool SaveStreamReader::ReadFlag(bool* out) {
    int32_t v;
    if (!ReadS32(&v)) return false;
    *out = v > 0;
    return true;
}

bool SaveStreamReader::ReadString(std::string* out) {
    // A string needs at least its zero byte, so starting at the end fails. For "ab" at position 8,
    // the zero is found at 10, length is 2 and the position becomes 11. A null out skips the text.
    const size_t at = Aligned();
    if (at >= m_size) return false;
    const void* end = std::memchr(m_bytes + at, 0, m_size - at);
    if (!end) return false;
    const size_t length = size_t(static_cast<const uint8_t*>(end) - (m_bytes + at));
    if (out) out->assign(reinterpret_cast<const char*>(m_bytes + at), length);
    m_position = at + length + 1;
    return true;
}

bool SaveStreamReader::ReadCount(int32_t* out, size_t minBytes) {
    int32_t n;
    if (!ReadS32(&n)) return false;
    // Dividing avoids an overflowing product: with 100 bytes left and records of 44, at most 2 are
    // accepted. This bounds what a caller allocates before it reads any record.
    if (n < 0 || (minBytes > 0 && size_t(n) > Left() / minBytes)) return false;
    *out = n;
    return true;
}

bool SaveStreamReader::ReadValue(RValue* out) {
    // Set first so that out is valid to free if the read stops halfway. The failure path frees
    // whatever was partly read and makes it undefined again.
    RValue_MakeUndefined(out);
    if (ThroughBuffer([out](IBuffer* buffer) { return RValue_ReadFromBuffer(out, buffer); })) return true;
    out->Free();
    RValue_MakeUndefined(out);
    return false;
}

bool SaveStreamReader::SkipValue() {
    RValue value;
    const bool ok = ReadValue(&value);
    value.Free();
    return ok;
}
