#pragma once
// Compiled code's control of ArrayOwner (Array.h): set to the function's self
// on entry, written back on every exit, including an exception unwinding a
// call that the bytecode interpreter made.

#include <cstdint>

// ArrayOwner := the 64-bit value of the two halves. Compiled functions pass
// their self pointer; some statements pass fixed numbers of their own.
void Array_SetOwner(uint32_t low, uint32_t high);
// The same for a whole 64-bit value (a self pointer's address).
void Array_SetOwnerValue(int64_t owner);
// ArrayOwner := saved, the value read on entry.
void ArrayOwner_Restore(int64_t saved);
