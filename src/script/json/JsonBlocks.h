#pragma once
// Small blocks of the JSON layer: values, short strings, arrays' element
// lists and parsed objects' tables. A parse makes and frees them by the
// thousand, so blocks of up to kJsonLargestCell bytes come from cells the
// thread keeps (in classes of every multiple of 32 bytes); larger ones from the C
// heap. A
// block is freed with the size it was asked for, on any thread.

#include <cstddef>

constexpr size_t kJsonLargestCell = 512;

// nullptr when memory ran out.
void* JsonBlock_Alloc(size_t bytes);
void JsonBlock_Free(void* block, size_t bytes); // nullptr accepted
