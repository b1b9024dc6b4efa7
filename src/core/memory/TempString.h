#pragma once
// The temporary text pool: scratch text that argument readers hand out and
// that stays valid until the next reset (start of every frame, and when the
// bytecode machine starts or calls code). Main thread only.

#include <cstddef>

// n bytes from the pool. Earlier results stay valid when the pool grows.
char* TempString_Alloc(size_t n);
// Empties the pool, invalidating every result, and returns its base.
char* TempString_Reset();

// Frees every block at shutdown; a later request starts a new pool.
void TempString_Shutdown();

// For tests and reports: the capacity of the current block and the bytes of
// it in use (including the offset carried over from the block before).
size_t TempString_Capacity();
size_t TempString_Used();
