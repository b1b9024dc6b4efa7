/*
 * Makes private, NUL-terminated copies of C strings in memory-manager blocks, and measures text
 * within a byte limit. String_Dup passes through String_DupWithLength, which handles null and
 * measures, to String_DupBytes, which allocates and copies.
 */
#include "core/base/CString.h"

#include "core/memory/MemoryManager.h"

#include <cstring>

// Exactly length bytes are read from text, embedded NULs included, so text must not be null. A
// failed allocation gives null.
char* String_DupBytes(const char* text, size_t length) {
    MemoryManager::PushContext("string copy");
    char* copy = static_cast<char*>(MemoryManager::Alloc(length + 1, __FILE__, __LINE__, false));
    MemoryManager::PopContext();
    if (!copy) return nullptr;
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

char* String_DupWithLength(const char* text, size_t* length) {
    size_t measured = text ? std::strlen(text) : 0;
    if (length) *length = measured;
    return text ? String_DupBytes(text, measured) : nullptr;
}

char* String_Dup(const char* text) {
    return String_DupWithLength(text, nullptr);
}

size_t String_LengthBounded(const char* bytes, size_t n) {
    if (!bytes) return 0;
    const void* nul = std::memchr(bytes, '\0', n);
    return nul ? static_cast<size_t>(static_cast<const char*>(nul) - bytes) : n;
}
