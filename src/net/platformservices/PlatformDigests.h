#pragma once
// The digests behind md5_file and sha1_file, and the 16-bit units the
// unicode digests read.

#include <cstdint>
#include <string>
#include <vector>

// The file's digest as hexadecimal text, read in 2048-byte pieces from the
// save area when the game saved it there, else from the game's folder; ""
// when it is in neither or cannot be read.
std::string Digest_File(const char* name, bool sha1);
// Each code point's low 16 bits, and for one above U+FFFF its bits above
// those as a second unit; little-endian bytes, no terminator.
std::vector<uint8_t> Digest_Utf16Units(const char* text);
