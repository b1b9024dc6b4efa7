#pragma once
// PNG writing: 32-bit pixels (R, G, B, A bytes, top row first) as an 8-bit
// RGBA PNG, into memory or a file of the save area.

#include <cstdint>
#include <vector>

// False (and out emptied) when the library fails.
bool PNG_Encode(const uint8_t* pixels, int32_t width, int32_t height, std::vector<uint8_t>* out);
// Writes width * height pixels to path in the save area. Every failure is
// logged on the output console and gives false.
bool write_png_file(const char* path, const uint8_t* pixels, int32_t width, int32_t height);
