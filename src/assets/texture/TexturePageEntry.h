#pragma once
// Where one image lies on its texture page and how it sits in its frame.
// Used in place in the data image: 22 bytes of little-endian 16-bit fields
// at any alignment, so the struct is packed (reads are unaligned loads).

#include <bit>
#include <cstdint>

static_assert(std::endian::native == std::endian::little,
              "page entries are read in place as little-endian words");

struct __attribute__((packed)) TexturePageEntry {
    uint16_t sourceX;
    uint16_t sourceY;
    uint16_t sourceWidth;
    uint16_t sourceHeight;
    uint16_t targetX;
    uint16_t targetY;
    uint16_t targetWidth;
    uint16_t targetHeight;
    uint16_t frameWidth;
    uint16_t frameHeight;
    // The page index in the file; the texture id once TXTR is read.
    int16_t texture;
};
static_assert(sizeof(TexturePageEntry) == 22);
