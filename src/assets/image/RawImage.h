#pragma once
// The "RAW " image block: {"RAW ", u32 width, u32 height, u32 flag (1: 16-bit
// pixels, else 32-bit), pixels}. Reading checks that the pixels fit the block.

#include <cstddef>
#include <cstdint>
#include <vector>

struct RawImageInfo {
    int32_t width = 0;
    int32_t height = 0;
    bool sixteenBit = false;
    const uint8_t* pixels = nullptr;
};

constexpr size_t kRawImageHeader = 16;

// False when the block is not a "RAW " image or its pixels run past length.
bool RawImage_Read(const uint8_t* block, size_t length, RawImageInfo* info);
// The pixels as 32-bit words (16-bit pixels, 4 bits a channel R, G, B, A
// from the low nibble up, widened).
std::vector<uint32_t> RawImage_Pixels(const RawImageInfo& info);
// A "RAW " block of 32-bit pixels.
std::vector<uint8_t> RawImage_Make(int32_t width, int32_t height, const uint32_t* pixels);
