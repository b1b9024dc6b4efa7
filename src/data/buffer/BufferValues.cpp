/*
 * Converts script values into byte images for the buffer data types and turns such bytes back into
 * values. Writing goes through BufferImage_Build, which fills the inline bytes for fixed-size
 * types and only borrows a pointer for texts. Reading is split: BufferValue_FromBytes handles the
 * fixed-size types, BufferValue_SetStringFromBytes the texts. Both overwrite out without freeing
 * what it held, so it must hold nothing on entry.
 */
#include "data/buffer/BufferValues.h"

#include "core/code/ArgumentReaders.h"
#include "core/memory/MemoryManager.h"
#include "core/value/NumberConversion.h"
#include "core/value/ValueConversion.h"
#include "data/buffer/Buffer.h"

#include <cstring>

namespace {

// Stores the low width bytes, lowest first, whatever the host's byte order; higher bits are
// dropped. 0x1234 with width 2 becomes 34 12.
void PutLittle(uint8_t* out, uint64_t value, int width) {
    for (int i = 0; i < width; ++i)
        out[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The result is zero-extended, so signed types depend on the caller's narrowing cast: FF FF gives
// 65535, which int16_t turns into -1.
uint64_t GetLittle(const uint8_t* in, int width) {
    uint64_t value = 0;
    // Each byte is widened before the shift, since shifting a plain int by 32 or more is
    // undefined.
    for (int i = 0; i < width; ++i)
        value |= static_cast<uint64_t>(in[i]) << (8 * i);
    return value;
}

// The cast through uint32_t keeps the upper half of the payload zero: -1 is stored as
// 0x00000000FFFFFFFF.
void SetInt32(RValue* out, int32_t value) {
    // One whole-payload store: a narrow store after a wide one would stall
    // the next wide load of the payload.
    out->i64 = static_cast<int64_t>(static_cast<uint32_t>(value));
    out->flags = 0;
    out->kind = static_cast<uint32_t>(RValueKind::Int32);
}

void SetInt64(RValue* out, int64_t value) {
    out->i64 = value;
    out->flags = 0;
    out->kind = static_cast<uint32_t>(RValueKind::Int64);
}

// The text a string type writes: a String's own text, the text form of
// anything else (through the argument reader); null when there is none.
const char* TextOf(const RValue* value) {
    if (value->Kind() == RValueKind::String) return RValue_GetCString(value);
    return Arg_GetString(value, 1, 0);
}

} // namespace

// A Real passes through 64 bits and then keeps the low 32, so 4294967295.0 becomes -1 instead of
// an out-of-range double-to-int cast.
int32_t BufferValue_ToInt32(const RValue* value) {
    // Reals are by far the most common written value: no call for them.
    if (value->Kind() == RValueKind::Real) return static_cast<int32_t>(Double_ToInt64Truncated(value->real));
    return Arg_GetInt32(value, 1, 0);
}

bool BufferImage_Build(int dataType, const RValue* value, BufferImage* image) {
    // Bytes() prefers text, so a reused image would otherwise still answer with its previous text.
    image->text = nullptr;
    switch (dataType) {
    case buffer_u8:
    case buffer_s8:
        // Both signs share this path because only the low byte survives: -1 and 255 both give FF,
        // and 300 gives 2C.
        image->bytes[0] = static_cast<uint8_t>(BufferValue_ToInt32(value));
        image->length = 1;
        return true;
    case buffer_u16:
        PutLittle(image->bytes, Arg_GetUInt32(value, 1, 0), 2);
        image->length = 2;
        return true;
    case buffer_s16:
        PutLittle(image->bytes, static_cast<uint32_t>(BufferValue_ToInt32(value)), 2);
        image->length = 2;
        return true;
    case buffer_u32:
        PutLittle(image->bytes, Arg_GetUInt32(value, 1, 0), 4);
        image->length = 4;
        return true;
    case buffer_s32:
        PutLittle(image->bytes, static_cast<uint32_t>(BufferValue_ToInt32(value)), 4);
        image->length = 4;
        return true;
    case buffer_f16:
        PutLittle(image->bytes, Half_FromFloat(Arg_GetFloat(value, 1, 0)), 2);
        image->length = 2;
        return true;
    case buffer_f32: {
        const float f = Arg_GetFloat(value, 1, 0);
        std::memcpy(image->bytes, &f, 4);
        image->length = 4;
        return true;
    }
    case buffer_f64: {
        const double d = value->Kind() == RValueKind::Real ? value->real : Arg_GetReal(value, 1, 0);
        std::memcpy(image->bytes, &d, 8);
        image->length = 8;
        return true;
    }
    case buffer_bool:
        image->bytes[0] = Arg_GetBool(value, 1, 0) ? 1 : 0;
        image->length = 1;
        return true;
    case buffer_u64:
        // The bit pattern is kept, so -1 is written as eight FF bytes and reads back as -1.
        PutLittle(image->bytes, static_cast<uint64_t>(RValue_ToInt64(value)), 8);
        image->length = 8;
        return true;
    case buffer_string:
    case buffer_text: {
        const char* text = TextOf(value);
        if (!text) return false;
        // "abc" counts 4 for buffer_string and 3 for buffer_text. The extra byte is the NUL
        // already behind the text, so nothing has to be appended.
        const int64_t length = static_cast<int64_t>(std::strlen(text)) + (dataType == buffer_string ? 1 : 0);
        if (length > kBufferMaxSize) return false;
        image->text = reinterpret_cast<const uint8_t*>(text);
        image->length = length;
        return true;
    }
    default:
        return false;
    }
}

// No length is passed, so bytes must hold the full width of the type. A type not listed, the
// string types included, yields Real 0.
void BufferValue_FromBytes(int dataType, const uint8_t* bytes, RValue* out) {
    switch (dataType) {
    case buffer_u8:
    case buffer_bool:
        SetInt32(out, bytes[0]);
        break;
    case buffer_s8:
        SetInt32(out, static_cast<int8_t>(bytes[0]));
        break;
    case buffer_u16:
        SetInt32(out, static_cast<int32_t>(GetLittle(bytes, 2)));
        break;
    case buffer_s16:
        SetInt32(out, static_cast<int16_t>(GetLittle(bytes, 2)));
        break;
    case buffer_u32:
        // Int64, because values from 2147483648 up do not fit an Int32: FF FF FF FF reads as
        // 4294967295.
        SetInt64(out, static_cast<int64_t>(GetLittle(bytes, 4)));
        break;
    case buffer_s32:
        SetInt32(out, static_cast<int32_t>(static_cast<uint32_t>(GetLittle(bytes, 4))));
        break;
    case buffer_f16:
        BufferValue_SetReal(out, Half_ToFloat(static_cast<uint16_t>(GetLittle(bytes, 2))));
        break;
    case buffer_f32: {
        float f;
        std::memcpy(&f, bytes, 4);
        BufferValue_SetReal(out, f);
        break;
    }
    case buffer_f64: {
        double d;
        std::memcpy(&d, bytes, 8);
        BufferValue_SetReal(out, d);
        break;
    }
    case buffer_u64:
        // Values from 2^63 up come back negative, as Int64 is signed.
        SetInt64(out, static_cast<int64_t>(GetLittle(bytes, 8)));
        break;
    default:
        BufferValue_SetReal(out, 0.0);
        break;
    }
}

int64_t BufferValue_SetStringFromBytes(RValue* out, const uint8_t* bytes, int64_t available) {
    // Leaves a plain Real 0 in out, so no stale kind or pointer is there when RValue_MakeString
    // runs.
    out->flags = 0;
    out->kind = static_cast<uint32_t>(RValueKind::Real);
    out->i64 = 0;
    if (available <= 0 || !bytes) {
        RValue_MakeString(out, "");
        return 0;
    }
    // The search stops at available, so bytes past the range are not read. The returned length
    // leaves out the NUL: "ab" with its terminator gives 2.
    const void* nul = std::memchr(bytes, 0, static_cast<size_t>(available));
    if (nul) {
        RValue_MakeString(out, reinterpret_cast<const char*>(bytes));
        return static_cast<const uint8_t*>(nul) - bytes;
    }
    // No terminator before the end: the text needs one of its own.
    auto* copy = static_cast<char*>(
        MemoryManager::Alloc(static_cast<size_t>(available) + 1, __FILE__, __LINE__, false));
    // Without memory the string is empty, but the length is the same as after a successful copy,
    // so the caller's position does not depend on the allocation.
    if (!copy) {
        RValue_MakeString(out, "");
        return available;
    }
    std::memcpy(copy, bytes, static_cast<size_t>(available));
    copy[available] = '\0';
    RValue_MakeString(out, copy);
    MemoryManager::Free(copy);
    return available;
}
