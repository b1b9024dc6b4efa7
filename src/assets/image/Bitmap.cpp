/*
 * Decodes BMP data into a top-row-first pixel block that other code can resize, reformat and lock.
 * Loading checks the header, size, depth and pixel range before it allocates, then expands palette
 * rows to 32 bits or copies other rows without their padding. The setters change only the
 * description of the pixels; Lock grows the block to match, so it has to follow them.
 */
#include "assets/image/Bitmap.h"

#include "assets/image/ImageDecode.h"
#include "core/base/DataFileView.h"

#include <algorithm>
#include <cstring>

int32_t Bitmap_FormatOfBits(int bits) {
    switch (bits) {
    case 1:
        return 1;
    case 4:
        return 2;
    case 8:
        return 3;
    case 15:
        return 4;
    case 16:
        return 5;
    case 24:
        return 6;
    default:
        return 7;
    }
}

int32_t Bitmap_Stride(int32_t format, int32_t width) {
    // Partly used bytes count, so the last pixels of a row are kept.
    switch (format) {
    case 1:
        // 10 pixels at 1 bit take (10 + 7) / 8 = 2 bytes; 5 pixels at 4 bits take 3.
        return (width + 7) / 8;
    case 2:
        return (width + 1) / 2;
    case 3:
        return width;
    case 4:
    case 5:
        return width * 2;
    case 6:
        return width * 3;
    default:
        return width * 4;
    }
}

TBitmap::TBitmap(const uint32_t* pixels, int32_t width, int32_t height) {
    m_format = 7;
    // Negative sides become 0, since the casts to size_t below would turn them into huge sizes.
    m_width = width > 0 ? width : 0;
    m_height = height > 0 ? height : 0;
    Restride();
    m_data.resize(size_t(m_stride) * size_t(m_height));
    if (pixels && !m_data.empty()) std::memcpy(m_data.data(), pixels, m_data.size());
    // The counter starts at -1, so a bitmap built from pixels reports 0.
    ++m_changes;
}

// Leaves an empty bitmap with the reason recorded; the false result lets a caller fail in one
// statement.
bool TBitmap::Refuse(const char* why) {
    m_error = why;
    m_data.clear();
    m_width = m_height = m_stride = 0;
    return false;
}

void TBitmap::Restride() {
    m_stride = Bitmap_Stride(m_format, m_width);
}

bool TBitmap::LoadFromMemory(const uint8_t* data, size_t length) {
    FreeData();
    m_error.clear();
    const DataView file{data, length};
    // Empty input fails without an error text; the pixels are already freed, but the earlier size
    // and format stay.
    if (length == 0) return false;
    if (length < 2 || data[0] != 'B' || data[1] != 'M') return Refuse("not a BMP file");
    uint32_t pixelOffset = 0, infoSize = 0, compression = 0, used = 0;
    int32_t width = 0, height = 0;
    uint16_t planes = 0, bits = 0;
    if (!file.U32(10, &pixelOffset) || !file.U32(14, &infoSize) || !file.I32(18, &width) ||
        !file.I32(22, &height) || !file.U16(26, &planes) || !file.U16(28, &bits) ||
        !file.U32(30, &compression) || !file.U32(46, &used))
        return Refuse("the BMP header is cut short");
    if (infoSize < 40) return Refuse("the BMP information header is too small");
    const bool topDown = height < 0;
    // Widened before the negation, because the lowest 32-bit height has no positive counterpart in
    // 32 bits.
    const int64_t rows = topDown ? -int64_t(height) : int64_t(height);
    if (width <= 0 || rows <= 0 || uint64_t(width) > kImageMaxSide || uint64_t(rows) > kImageMaxSide ||
        uint64_t(width) * uint64_t(rows) > Image_PixelLimit())
        return Refuse("the BMP size is out of range");
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return Refuse("unsupported BMP bit depth");
    if (compression != 0 && !(compression == 3 && (bits == 32 || bits == 16)))
        return Refuse("compressed BMP files are not supported");
    const int32_t format = Bitmap_FormatOfBits(bits);
    // File rows are padded to a multiple of 4 bytes.
    const uint64_t rowBits = uint64_t(width) * bits;
    // A 24-bit row of width 3 has 72 bits, which gives (72 + 31) / 32 * 4 = 12 bytes in the file.
    const uint64_t fileStride = ((rowBits + 31) / 32) * 4;
    if (!file.Contains(pixelOffset, fileStride * uint64_t(rows)))
        return Refuse("the BMP pixels run past the data");

    m_width = width;
    m_height = int32_t(rows);
    // Palette pixels are stored expanded, so the format must already be 7 when Restride works out
    // the row size.
    m_format = format == 3 ? 7 : format;
    Restride();
    m_data.assign(size_t(m_stride) * size_t(m_height), 0);
    if (format == 3) {
        // Palette after the information header: 4-byte entries B, G, R, reserved.
        const uint64_t paletteAt = 14 + uint64_t(infoSize);
        const uint32_t entries = used == 0 || used > 256 ? 256 : used;
        uint32_t available = 0;
        // Entries must end before the pixels, or pixel bytes would be read as colours. With
        // infoSize 40 and pixelOffset 118, (118 - 54) / 4 = 16 entries count, even when used is 0.
        while (available < entries && file.Contains(paletteAt + uint64_t(available) * 4, 4) &&
               paletteAt + uint64_t(available + 1) * 4 <= pixelOffset)
            ++available;
        if (available == 0) return Refuse("the BMP palette is missing");
        for (int64_t y = 0; y < rows; ++y) {
            // A positive height stores the bottom row first: of 4 rows, output row 0 comes from
            // file row 3.
            const int64_t fileRow = topDown ? y : rows - 1 - y;
            const uint8_t* in = data + pixelOffset + uint64_t(fileRow) * fileStride;
            uint8_t* out = m_data.data() + size_t(y) * size_t(m_stride);
            for (int32_t x = 0; x < width; ++x, out += 4) {
                const uint32_t index = in[x];
                // An index past the palette is black rather than a read past it.
                if (index < available) std::memcpy(out, data + paletteAt + uint64_t(index) * 4, 3);
                out[3] = 255;
            }
        }
    } else {
        // The smaller stride leaves the padding behind: 9 of 12 bytes for a 24-bit row of width 3.
        const size_t copy = std::min<size_t>(size_t(m_stride), size_t(fileStride));
        for (int64_t y = 0; y < rows && copy > 0; ++y) {
            const int64_t fileRow = topDown ? y : rows - 1 - y;
            std::memcpy(m_data.data() + size_t(y) * size_t(m_stride),
                        data + pixelOffset + uint64_t(fileRow) * fileStride, copy);
        }
    }
    // A successful load counts two changes, this one and the one from FreeData; a refused load
    // counts only the latter.
    ++m_changes;
    return true;
}

void TBitmap::SetWidth(int32_t width) {
    m_width = width > 0 ? width : 0;
    Restride();
    ++m_changes;
}

void TBitmap::SetHeight(int32_t height) {
    m_height = height > 0 ? height : 0;
    ++m_changes;
}

void TBitmap::SetFormat(int32_t format) {
    m_format = format;
    Restride();
    ++m_changes;
}

uint8_t* TBitmap::Lock(int32_t row, int32_t* stride) {
    const size_t need = size_t(m_stride) * size_t(m_height);
    // The block only grows here, and growing may move it, which ends pointers from earlier calls.
    // Existing bytes keep their positions, so after a stride change they are read as different
    // rows, not rearranged.
    if (m_data.size() < need) m_data.resize(need, 0);
    if (stride) *stride = m_stride;
    if (row < 0 || row >= m_height || m_data.empty()) return nullptr;
    return m_data.data() + size_t(row) * size_t(m_stride);
}

void TBitmap::Assign(const IBitmap& other) {
    // Another kind of IBitmap, or the bitmap itself, is ignored and counts as no change.
    const auto* bitmap = dynamic_cast<const TBitmap*>(&other);
    if (!bitmap || bitmap == this) return;
    m_data = bitmap->m_data;
    m_format = bitmap->m_format;
    m_width = bitmap->m_width;
    m_height = bitmap->m_height;
    m_stride = bitmap->m_stride;
    ++m_changes;
}

void TBitmap::FreeData() {
    m_data.clear();
    // clear() alone keeps the capacity. Size, format and stride stay, so a later Lock makes a
    // zeroed block of the same shape.
    m_data.shrink_to_fit();
    ++m_changes;
}
