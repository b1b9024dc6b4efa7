#pragma once
// Small blocks of the JSON layer: values, short strings, arrays' element
// lists and parsed objects' tables. A parse makes and frees them by the
// thousand, so blocks of up to kJsonLargestCell bytes come from cells the
// thread keeps (in classes of every multiple of 32 bytes); larger ones from the C
// heap. A
// block is freed with the size it was asked for, on any thread.

#include <cstddef>
#include <cstdlib>

constexpr size_t kJsonLargestCell = 512;

// A thread's spare C-heap blocks of one size, each starting with the link to
// the next: whatever is left goes back to the heap when the thread ends.
template <class Block>
struct JsonSpareBlocks {
    Block* first = nullptr;
    int count = 0;
    Block* Take() {
        Block* block = first;
        if (block) {
            first = block->next;
            --count;
        }
        return block;
    }
    // False when the list already holds limit blocks.
    bool Give(Block* block, int limit) {
        if (count >= limit) return false;
        block->next = first;
        first = block;
        ++count;
        return true;
    }
    ~JsonSpareBlocks() {
        while (Block* block = Take())
            std::free(block);
    }
};

// nullptr when memory ran out.
void* JsonBlock_Alloc(size_t bytes);
void JsonBlock_Free(void* block, size_t bytes); // nullptr accepted
