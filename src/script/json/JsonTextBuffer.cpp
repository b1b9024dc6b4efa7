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
    if (n < buffer->capacity - buffer->used) return true;
    if (n > kJsonTextLimit - buffer->used) return false;
    const size_t wanted = std::max(buffer->capacity * 2, buffer->used + n + 8);
    char* block = static_cast<char*>(std::realloc(buffer->block, wanted));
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

int JsonTextBuffer_AppendFormat(JsonTextBuffer* buffer, const char* format, ...) {
    // Short texts go through a scratch area; longer ones are measured first
    // and formatted straight into the grown block.
    char scratch[128];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(scratch, sizeof scratch, format, arguments);
    va_end(arguments);
    if (length < 0) return -1;
    if (size_t(length) < sizeof scratch) return JsonTextBuffer_Append(buffer, scratch, size_t(length));
    char* target = JsonTextBuffer_Reserve(buffer, size_t(length));
    if (!target) return -1;
    va_start(arguments, format);
    std::vsnprintf(target, size_t(length) + 1, format, arguments);
    va_end(arguments);
    JsonTextBuffer_Commit(buffer, size_t(length));
    return length;
}

char* JsonTextBuffer_Reserve(JsonTextBuffer* buffer, size_t n) {
    if (!JsonTextBuffer_Grow(buffer, n)) return nullptr;
    return buffer->block + buffer->used;
}

void JsonTextBuffer_Commit(JsonTextBuffer* buffer, size_t n) {
    buffer->used += n;
    buffer->block[buffer->used] = '\0';
}

void JsonTextBuffer_Free(JsonTextBuffer* buffer) {
    if (!buffer) return;
    std::free(buffer->block);
    std::free(buffer);
}
