#include "world/save/SaveStream.h"

#include "core/gc/GarbageCollector.h"
#include "core/object/Array.h"
#include "core/value/RefCountedString.h"
#include "data/buffer/Buffer.h"
#include "data/buffer/BufferValues.h"
#include "data/buffer/ValueBufferForm.h"

#include <cstring>

// --- Writing ----------------------------------------------------------------------

void SaveStreamWriter::Put(int dataType, double v) {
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
    return (m_position + a - 1) & ~(a - 1);
}

bool SaveStreamReader::Take(void* out, size_t n) {
    const size_t at = Aligned();
    if (at > m_size || m_size - at < n) return false;
    std::memcpy(out, m_bytes + at, n);
    m_position = at + n;
    return true;
}

bool SaveStreamReader::ReadS16(int32_t* out) {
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
    if (n < 0 || (minBytes > 0 && size_t(n) > Left() / minBytes)) return false;
    *out = n;
    return true;
}

bool SaveStreamReader::ReadValue(RValue* out) {
    RValue_MakeUndefined(out);
    if (ParseValue(out, 0)) return true;
    out->Free();
    RValue_MakeUndefined(out);
    return false;
}

bool SaveStreamReader::SkipValue() {
    return ParseValue(nullptr, 0);
}

// With out null the record is only checked. On failure out holds what was
// built so far (freed by the caller).
bool SaveStreamReader::ParseValue(RValue* out, int depth) {
    int32_t word;
    if (!ReadS32(&word)) return false;
    const auto kind = static_cast<RValueKind>(uint32_t(word));
    switch (kind) {
    case RValueKind::Real:
    case RValueKind::Bool: {
        double v;
        if (!ReadF64(&v)) return false;
        if (out) {
            out->real = v;
            out->kind = uint32_t(kind);
        }
        return true;
    }
    case RValueKind::String: {
        std::string text;
        if (!ReadString(out ? &text : nullptr)) return false;
        if (out) RValue_SetString(out, text.c_str());
        return true;
    }
    case RValueKind::Array: {
        if (depth >= kValueFormMaxDepth) return false;
        int32_t length;
        if (!ReadCount(&length, 4) || length > kArrayMaxLength) return false;
        RefDynamicArrayOfRValue* array = nullptr;
        if (out) {
            array = RefArray_Create();
            out->array = array;
            out->kind = uint32_t(RValueKind::Array);
            if (length > 0 && !array->Grow(length)) return false;
        }
        for (int32_t i = 0; i < length; ++i) {
            RValue* element = array ? &array->items[i] : nullptr;
            if (element) RValue_MakeUndefined(element);
            const bool ok = ParseValue(element, depth + 1);
            if (element && element->Kind() == RValueKind::Array && element->array)
                GC_WriteBarrierArray(array, element->array);
            if (!ok) return false;
        }
        return true;
    }
    case RValueKind::Pointer: {
        // An address from saved bytes means nothing in this process.
        uint64_t ignored;
        return Take(&ignored, 8);
    }
    case RValueKind::Int32: {
        int32_t v;
        if (!ReadS32(&v)) return false;
        if (out) {
            out->i32 = v;
            out->kind = uint32_t(RValueKind::Int32);
        }
        return true;
    }
    case RValueKind::Int64: {
        int64_t v;
        if (!Take(&v, 8)) return false;
        if (out) {
            out->i64 = v;
            out->kind = uint32_t(RValueKind::Int64);
        }
        return true;
    }
    case RValueKind::Unset:
        if (out) out->kind = uint32_t(RValueKind::Unset);
        return true;
    case RValueKind::Null:
        if (out) out->kind = uint32_t(RValueKind::Null);
        return true;
    default:
        // Objects, accessors, iterators and the vector kinds carry nothing in
        // this form: they come back undefined.
        return true;
    }
}
