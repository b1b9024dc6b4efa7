#include "core/memory/TempString.h"

#include "core/memory/MemoryManager.h"
#include "core/memory/Quarantine.h"

#include <cstdint>

// Growing moves to a new, larger block but keeps the old ones chained until the
// next reset, so texts handed out earlier in the frame stay where they are.
// The position keeps its offset from the base across growth, which keeps the
// capacity arithmetic of a single reallocated block. The bytes of a block
// not handed out since the last reset are off limits to the address checker,
// so a text read after the reset that ended it is reported.
struct TempStringBlock {
    TempStringBlock* previous;
    size_t capacity;
    char* Data() { return reinterpret_cast<char*>(this + 1); }
};
static_assert(sizeof(TempStringBlock) % 16 == 0, "texts start 16-byte aligned");

static TempStringBlock* s_block = nullptr;
static char* s_base = nullptr;
static char* s_position = nullptr;
static size_t s_capacity = 0;

static bool Grow(size_t needed) {
    size_t used = static_cast<size_t>(s_position - s_base);
    // x * 3 / 2 written so it cannot overflow.
    size_t capacity = s_capacity + s_capacity / 2;
    if (capacity < needed) capacity = needed + needed / 2;
    if (capacity == 0) capacity = 1; // a first request of 0 bytes
    if (capacity > SIZE_MAX - sizeof(TempStringBlock)) return false;
    void* memory = MemoryManager::Alloc(sizeof(TempStringBlock) + capacity, __FILE__, __LINE__, false);
    if (!memory) return false;
    TempStringBlock* block = static_cast<TempStringBlock*>(memory);
    MemoryQuarantine_Poison(block->Data(), capacity);
    block->previous = s_block;
    block->capacity = capacity;
    s_block = block;
    s_base = block->Data();
    s_position = s_base + used;
    s_capacity = capacity;
    return true;
}

char* TempString_Alloc(size_t n) {
    size_t used = static_cast<size_t>(s_position - s_base);
    if (n > SIZE_MAX / 2 - used) return nullptr;
    if (!s_block || s_capacity < used + n) {
        if (!Grow(used + n)) return nullptr;
    }
    char* result = s_position;
    s_position += n;
    MemoryQuarantine_Unpoison(result, n);
    return result;
}

char* TempString_Reset() {
    if (s_block) {
        TempStringBlock* older = s_block->previous;
        while (older) {
            TempStringBlock* next = older->previous;
            MemoryQuarantine_Unpoison(older->Data(), older->capacity);
            MemoryManager::Free(older);
            older = next;
        }
        s_block->previous = nullptr;
        MemoryQuarantine_Poison(s_base, s_capacity);
    }
    s_position = s_base;
    return s_base;
}

void TempString_Shutdown() {
    TempString_Reset();
    if (s_block) MemoryQuarantine_Unpoison(s_base, s_capacity);
    MemoryManager::Free(s_block);
    s_block = nullptr;
    s_base = s_position = nullptr;
    s_capacity = 0;
}

size_t TempString_Capacity() {
    return s_capacity;
}
size_t TempString_Used() {
    return static_cast<size_t>(s_position - s_base);
}
