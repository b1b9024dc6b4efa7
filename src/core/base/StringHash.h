#pragma once
// String hashing behind name lookups: MurmurHash3 (x86, 32-bit) over the
// text's bytes, and the byte-for-byte equality used after a hash match.

#include <cstddef>
#include <cstdint>

// The published MurmurHash3 x86 32-bit function; blocks are read as
// little-endian words whatever the host order, so hashes are portable.
uint32_t MurmurHash3_x86_32(const void* data, size_t length, uint32_t seed);

// Hash of a NUL-terminated text (bytes without the terminator, seed 0). A null
// text hashes like the empty one.
uint32_t String_Hash(const char* text);

// True when both NUL-terminated texts are equal byte for byte. Two null texts
// are equal; a null text equals no other.
bool String_Equal(const char* a, const char* b);
