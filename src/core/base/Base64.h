#pragma once
// Base64 with the standard alphabet and '=' padding (RFC 4648).

#include <cstddef>

// Writes 4 * ceil(count / 3) characters and a NUL; out must hold that plus one.
void Base64_Encode(const void* bytes, size_t count, char* out);

// Decodes from the start of text, stopping at the first '=' or other character
// outside the alphabet. At most capacity bytes are stored (later ones are
// dropped); with terminate set a NUL follows the last byte when the output
// position is still before its last byte. Answers the bytes stored.
size_t Base64_Decode(const char* text, void* out, size_t capacity, bool terminate);

// The byte count Base64_Decode would produce for text (0 for none or empty).
int Base64_DecodedLength(const char* text);
