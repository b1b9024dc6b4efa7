#pragma once
// Script values to and from the byte images of the buffer data types.

#include "core/value/RValue.h"

#include <cstdint>

// The bytes of one typed value: a fixed image of up to 8 bytes, or a text
// (with its NUL for buffer_string).
struct BufferImage {
    uint8_t bytes[8];
    const uint8_t* text = nullptr;
    int64_t length = 0;
    const uint8_t* Bytes() const { return text ? text : bytes; }
};

// Converts value by the data-type table. False for an unknown data type and
// for a string type whose value has no text. Texts point into the value or
// the temporary text pool: use the image before either changes.
bool BufferImage_Build(int dataType, const RValue* value, BufferImage* image);

// The value of a fixed-size data type from its little-endian bytes.
void BufferValue_FromBytes(int dataType, const uint8_t* bytes, RValue* out);

// out (holding nothing) becomes the string of the bytes up to the first NUL
// or available bytes; returns the length taken.
int64_t BufferValue_SetStringFromBytes(RValue* out, const uint8_t* bytes, int64_t available);

inline void BufferValue_SetReal(RValue* out, double value) {
    out->real = value;
    out->flags = 0;
    out->kind = static_cast<uint32_t>(RValueKind::Real);
}

// The int32 a value is written as (the argument reader's conversion).
int32_t BufferValue_ToInt32(const RValue* value);
