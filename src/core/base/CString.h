#pragma once
// C-string helpers behind string values. Every block they return comes from
// the memory manager and is freed with MemoryManager::Free.

#include <cstddef>

// Copy of the first length bytes of text plus a terminator.
char* String_DupBytes(const char* text, size_t length);
// Private copy of text; null gives null and length 0. *length may be null.
char* String_DupWithLength(const char* text, size_t* length);
char* String_Dup(const char* text);
// Index of the first NUL among the first n bytes, or n when there is none.
size_t String_LengthBounded(const char* bytes, size_t n);
