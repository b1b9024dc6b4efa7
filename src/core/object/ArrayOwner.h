#pragma once
// Compiled code's control of ArrayOwner (Array.h): set to the function's self
// on entry, written back on every exit, including an exception unwinding a
// call that the bytecode interpreter made.

#include <cstdint>

// ArrayOwner := owner, a self pointer's address or a number a statement fixes.
void Array_SetOwnerValue(int64_t owner);
