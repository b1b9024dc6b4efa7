/*
 * Allocates, grows and releases the block behind a zero-terminated text buffer, whose appends call
 * the growing step just when the free bytes do not suffice.
 */
#include "script/json/JsonTextBuffer.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
constexpr size_t kTextBufferStartCapacity = 32;
}

bool JsonTextBuffer_Grow(JsonTextBuffer* buffer, size_t n) {
    // Equal is not enough, as one byte stays for the terminator: with 27 of 32 bytes used, n = 5
    // grows the block to 64.
    if (n < buffer->capacity - buffer->used) return true;
    if (n > kJsonTextLimit - buffer->used) return false;
    const size_t wanted = std::max(buffer->capacity * 2, buffer->used + n + 8);
    char* block = static_cast<char*>(std::realloc(buffer->block, wanted));
    // A failed realloc leaves the old block as it was, so the buffer still holds its text.
    if (!block) return false;
    buffer->block = block;
    buffer->capacity = wanted;
    return true;
}

JsonTextBuffer* JsonTextBuffer_Create() {
    auto* buffer = static_cast<JsonTextBuffer*>(std::calloc(1, sizeof(JsonTextBuffer)));
    if (!buffer) return nullptr;
    buffer->block = static_cast<char*>(std::malloc(kTextBufferStartCapacity));
    if (!buffer->block) {
        std::free(buffer);
        return nullptr;
    }
    buffer->capacity = kTextBufferStartCapacity;
    buffer->block[0] = '\0';
    return buffer;
}

void JsonTextBuffer_Free(JsonTextBuffer* buffer) {
    if (!buffer) return;
    std::free(buffer->block);
    std::free(buffer);
}
