#pragma once
// Small blocks of the JSON layer: values, short strings and arrays' element
// lists. A parse makes and frees them by the thousand, so blocks of up to 64
// bytes come from cells the thread keeps; larger ones from the C heap. A
// block is freed with the size it was asked for, on any thread.

#include <cstddef>

// nullptr when memory ran out.
void* JsonBlock_Alloc(size_t bytes);
void JsonBlock_Free(void* block, size_t bytes); // nullptr accepted
