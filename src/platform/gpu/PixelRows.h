#pragma once
// Rows of 32-bit pixels turned between the B, G, R, A byte order a window's
// pixels are kept in and the R, G, B, A order read-backs hand out.

#include <cstddef>

namespace gpu {

// Rows a and b (count pixels each, any alignment) exchanged, with the first
// and third byte of every pixel swapped on the way. a == b converts the one
// row in place; rows that overlap otherwise are not allowed.
void PixelRows_SwapRedBlue(void* a, void* b, size_t count);
// The same on the base instruction set only: what machines without the wide
// vector instructions run, open so that both ways can be checked.
void PixelRows_SwapRedBlueNarrow(void* a, void* b, size_t count);

} // namespace gpu
