#pragma once
// Growable, always zero-terminated byte buffer that the JSON writer and the
// tokenizer append to. C heap, like the rest of the JSON layer.

#include <cstdarg>
#include <cstddef>
#include <cstring>

// The longest text a buffer holds: a writer that would pass it reports
// failure instead of exhausting memory (shared values written at every place
// they occur can multiply a small tree into an enormous text).
constexpr size_t kJsonTextLimit = size_t(1) << 28;

struct JsonTextBuffer {
    char* block;     // text plus its terminating zero
    size_t used;     // bytes of text
    size_t capacity; // bytes of block
};

// A new empty buffer of capacity 32, or nullptr when memory ran out.
JsonTextBuffer* JsonTextBuffer_Create();
// Appends n bytes; n, or -1 when the block cannot grow (or would pass
// kJsonTextLimit). When n >= capacity - used the block grows to
// max(2 x capacity, used + n + 8).
inline int JsonTextBuffer_Append(JsonTextBuffer* buffer, const char* bytes, size_t n);
// Makes room for n more bytes and the terminator by that rule; false when the
// block cannot grow.
bool JsonTextBuffer_Grow(JsonTextBuffer* buffer, size_t n);
// Empties the text; the block is kept.
// In line: the parser empties the buffer at the start of every scalar.
inline void JsonTextBuffer_Reset(JsonTextBuffer* buffer) {
    buffer->used = 0;
    buffer->block[0] = '\0';
}
// Frees the block and the record; nullptr is accepted.
void JsonTextBuffer_Free(JsonTextBuffer* buffer);

inline int JsonTextBuffer_Append(JsonTextBuffer* buffer, const char* bytes, size_t n) {
    if (n >= buffer->capacity - buffer->used && !JsonTextBuffer_Grow(buffer, n)) return -1;
    std::memcpy(buffer->block + buffer->used, bytes, n);
    buffer->used += n;
    buffer->block[buffer->used] = '\0';
    return int(n);
}
