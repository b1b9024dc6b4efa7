/*
 * Parses, expands and builds raw image blocks: a "RAW " tag, then width, height and a flag, with
 * the pixels from kRawImageHeader on. RawImage_Read copies no pixels but points into the block,
 * which must therefore outlive the RawImageInfo passed to RawImage_Pixels.
 */
#include "assets/image/RawImage.h"

#include "assets/image/ImageDecode.h"
#include "core/base/DataFileView.h"

#include <cstring>

bool RawImage_Read(const uint8_t* block, size_t length, RawImageInfo* info) {
    const DataView view{block, length};
    uint32_t width = 0, height = 0, flag = 0;
    if (!view.At(0, 4) || std::memcmp(block, "RAW ", 4) != 0 || !view.U32(4, &width) ||
        !view.U32(8, &height) || !view.U32(12, &flag))
        return false;
    if (width == 0 || height == 0 || width > kImageMaxSide || height > kImageMaxSide) return false;
    // Computed in 64 bits: 32768 x 32768 at 4 bytes is 2^32, which would wrap to 0 in 32 bits and
    // pass the length check.
    const uint64_t bytes = uint64_t(width) * height * (flag == 1 ? 2 : 4);
    if (!view.Contains(kRawImageHeader, bytes)) return false;
    info->width = int32_t(width);
    info->height = int32_t(height);
    info->sixteenBit = flag == 1;
    info->pixels = block + kRawImageHeader;
    return true;
}

std::vector<uint32_t> RawImage_Pixels(const RawImageInfo& info) {
    const size_t count = size_t(info.width) * size_t(info.height);
    std::vector<uint32_t> pixels(count);
    // Null pixels give a zeroed image of the full size.
    if (!info.pixels) return pixels;
    if (!info.sixteenBit) {
        std::memcpy(pixels.data(), info.pixels, count * 4);
        return pixels;
    }
    for (size_t i = 0; i < count; ++i) {
        const uint32_t v = Data_ReadLE16(info.pixels + i * 2);
        // Each 4-bit channel becomes a byte by repeating its digit (times 0x11), lowest first:
        // 0xF84A gives 0xFF8844AA.
        uint32_t word = 0;
        for (int c = 0; c < 4; ++c)
            word |= ((v >> (4 * c)) & 0xF) * 0x11 << (8 * c);
        pixels[i] = word;
    }
    return pixels;
}

std::vector<uint8_t> RawImage_Make(int32_t width, int32_t height, const uint32_t* pixels) {
    std::vector<uint8_t> block(kRawImageHeader + size_t(width) * size_t(height) * 4);
    std::memcpy(block.data(), "RAW ", 4);
    Data_WriteLE32(block.data() + 4, uint32_t(width));
    Data_WriteLE32(block.data() + 8, uint32_t(height));
    Data_WriteLE32(block.data() + 12, 0);
    // Without pixels the image stays zero, as the vector was created.
    if (pixels) std::memcpy(block.data() + kRawImageHeader, pixels, size_t(width) * size_t(height) * 4);
    return block;
}
