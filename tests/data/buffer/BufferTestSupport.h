/*
 * Value holds one RValue for a test: p() goes into a buffer call and the destructor calls Free on
 * whatever the call left there. Bytes copies a block out, and Put stores straight into it, leaving
 * seekPosition and usedSize alone.
 */
#pragma once
// Helpers of the buffer tests: values that release themselves and views of a
// buffer's bytes.

#include "data/buffer/Buffer.h"

#include "core/memory/MemoryManager.h"
#include "core/value/RValue.h"
#include "core/value/RefCountedString.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace buftest {

// A value the test owns; released at the end of its scope.
struct Value {
    RValue v;
    Value() { RValue_MakeUndefined(&v); }
    explicit Value(double real) {
        v.real = real;
        v.flags = 0;
        v.kind = static_cast<uint32_t>(RValueKind::Real);
    }
    explicit Value(int real) : Value(static_cast<double>(real)) {}
    explicit Value(const char* text) {
        RValue_MakeUndefined(&v);
        RValue_MakeString(&v, text);
    }
    static Value Int64(int64_t i) {
        Value value;
        value.v.i64 = i;
        value.v.kind = static_cast<uint32_t>(RValueKind::Int64);
        return value;
    }
    // CopyFrom gives the copy its own hold on a string, since both destructors call Free.
    Value(const Value& other) { v.CopyFrom(&other.v); }
    Value& operator=(const Value&) = delete;
    ~Value() { v.Free(); }
    RValue* p() { return &v; }
    RValueKind Kind() const { return v.Kind(); }
    std::string Text() const {
        return v.Kind() == RValueKind::String && v.str ? v.str->Text() : "<not a string>";
    }
};

// A negative count means up to buffer.size, not up to usedSize.
inline std::vector<uint8_t> Bytes(const IBuffer& buffer, int from = 0, int count = -1) {
    if (count < 0) count = buffer.size - from;
    return std::vector<uint8_t>(buffer.data + from, buffer.data + from + count);
}

// Nothing is checked here: at plus the byte count has to stay within buffer.size.
inline void Put(IBuffer& buffer, const std::vector<uint8_t>& bytes, int at = 0) {
    for (size_t i = 0; i < bytes.size(); ++i)
        buffer.data[at + i] = bytes[i];
}

} // namespace buftest
