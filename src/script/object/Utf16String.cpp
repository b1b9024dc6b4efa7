/*
 * Copies UTF-8 text into a heap block of UTF-16 code units by decoding it twice, first to size the
 * block and then to fill it, and leaves units null and length 0 for null, empty or oversized text
 * or a failed allocation.
 */
#include "script/object/Utf16String.h"

#include "core/memory/MemoryManager.h"
#include "script/object/Conversions.h"

#include <new>

void* C_UTF16String::operator new(size_t size) {
    void* block = MemoryManager::Alloc(size, __FILE__, __LINE__, true);
    if (!block) throw std::bad_alloc();
    return block;
}

void C_UTF16String::operator delete(void* pointer) {
    MemoryManager::Free(pointer);
}

C_UTF16String::C_UTF16String(const char* text) {
    if (!text) return;
    long long count = 0;
    for (const char* p = text; *p;) {
        int step = 1;
        const uint32_t cp = JS_DecodeUtf8(p, &step);
        count += cp > 0xFFFF ? 2 : 1;
        p += step;
    }
    // Texts past the int range cannot be counted in code units.
    if (count == 0 || count > 0x3FFFFFFF) return;
    units = static_cast<uint16_t*>(MemoryManager::Alloc(size_t(count) * 2, __FILE__, __LINE__, true));
    if (!units) return;
    int n = 0;
    for (const char* p = text; *p;) {
        int step = 1;
        const uint32_t cp = JS_DecodeUtf8(p, &step);
        if (cp > 0xFFFF) {
            // For U+1F600, subtracting 0x10000 leaves 0xF600; its upper ten bits, 0x3D, give
            // 0xD83D and the lower ten, 0x200, give 0xDE00.
            units[n++] = static_cast<uint16_t>(0xD800 | (((cp - 0x10000) >> 10) & 0x3FF));
            units[n++] = static_cast<uint16_t>(0xDC00 | (cp & 0x3FF));
        } else {
            units[n++] = static_cast<uint16_t>(cp);
        }
        p += step;
    }
    length = n;
}

C_UTF16String::~C_UTF16String() {
    unitText.Free();
    MemoryManager::Free(units);
}
