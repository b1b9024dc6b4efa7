/*
 * Encodes small PNG, JPEG, GIF and BMP files in memory from raw pixel bytes and returns the whole
 * file as a byte vector. libpng and giflib push their output through an append callback that gets
 * the result vector as user data; libjpeg fills a heap buffer that is copied out and freed; the
 * BMP is laid out by hand with little-endian stores. The makers take the pixel bytes on trust of
 * their length, so a caller must supply full rows for the size it names.
 */
#pragma once
// Tiny images made with the libraries themselves, for the decoder tests,
// the fuzz corpus and the benchmarks.

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>

namespace testimages {

using Bytes = std::vector<uint8_t>;

// The defaults describe a 1 by 1 RGBA image but leave rows empty, so a caller has to fill them.
struct PngShape {
    uint32_t width = 1;
    uint32_t height = 1;
    int colourType = PNG_COLOR_TYPE_RGBA;
    int bitDepth = 8;
    bool interlaced = false;
    // Whole rows from the top, also for interlaced images, as png_write_image makes the passes
    // itself. At bit depth 1 a row of 10 pixels takes 2 bytes.
    Bytes rows;                     // packed rows as libpng takes them
    std::vector<png_color> palette; // palette images
    Bytes paletteAlpha;             // tRNS of palette images
    bool greyKey = false;           // tRNS of grey images
    uint16_t greyKeyValue = 0;
    bool rgbKey = false; // tRNS of RGB images
    png_color_16 rgbKeyValue{};
    int compression = 6;
};

inline void PngAppend(png_structp png, png_bytep data, size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Given no flush function, libpng would flush its io pointer as a stdio FILE, and here that
// pointer is a Bytes.
inline void PngNoFlush(png_structp) {}

inline Bytes MakePng(const PngShape& fields) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // No error handler was given, so libpng reports an error by jumping back here; a shape it
    // refuses yields an empty vector.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return Bytes();
    }
    png_set_write_fn(png, &out, PngAppend, PngNoFlush);
    png_set_compression_level(png, fields.compression);
    // Comes before the palette and tRNS calls, because libpng checks a palette against the colour
    // type stored here.
    png_set_IHDR(png, info, fields.width, fields.height, fields.bitDepth, fields.colourType,
                 fields.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!fields.palette.empty()) png_set_PLTE(png, info, fields.palette.data(), int(fields.palette.size()));
    if (!fields.paletteAlpha.empty())
        png_set_tRNS(png, info, fields.paletteAlpha.data(), int(fields.paletteAlpha.size()), nullptr);
    // A key marks one colour as transparent, so it goes in the last argument and the alpha array
    // stays null; that array belongs to palette images.
    if (fields.greyKey) {
        png_color_16 key{};
        key.gray = fields.greyKeyValue;
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
    if (fields.rgbKey) {
        png_color_16 key = fields.rgbKeyValue;
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
    png_write_info(png, info);
    // The row length follows from the data, not from the depth: 12 bytes over 3 rows give 4 each.
    // A height of 0 never gets here, as png_set_IHDR refuses it.
    const size_t stride = fields.rows.size() / fields.height;
    std::vector<png_bytep> rows(fields.height);
    for (uint32_t y = 0; y < fields.height; ++y)
        rows[y] = const_cast<png_bytep>(fields.rows.data() + y * stride);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

inline Bytes MakeRgbaPng(uint32_t width, uint32_t height, const Bytes& rgba, bool interlaced = false,
                         int compression = 6) {
    PngShape fields;
    fields.width = width;
    fields.height = height;
    fields.rows = rgba;
    fields.interlaced = interlaced;
    fields.compression = compression;
    return MakePng(fields);
}

// Takes width * height * components sample bytes. One component means grey and anything else is
// declared RGB. libjpeg's standard error handler exits the process on a fatal error, so there is
// no failure result.
inline Bytes MakeJpeg(uint32_t width, uint32_t height, int components, const Bytes& samples,
                      int quality = 100) {
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = components;
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults depend on in_color_space, and they set a quality of their own, so this call
    // stands between the two.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    // jpeg_write_scanlines advances next_scanline. Row 2 of an RGB image 4 wide starts at 2 * 4 *
    // 3 = 24.
    while (info.next_scanline < height) {
        JSAMPROW row =
            const_cast<JSAMPROW>(samples.data() + size_t(info.next_scanline) * width * size_t(components));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    // Buffer and size are final only after jpeg_finish_compress, since libjpeg may move the buffer
    // as it grows. The caller owns it, hence the free below.
    Bytes out(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}

// Only indexes must be filled for a valid 4 by 4 image. The number of colours must be a power of
// two, or giflib makes no colour map.
struct GifSpec {
    int screenWidth = 4;
    int screenHeight = 4;
    int left = 0, top = 0, width = 4, height = 4;
    bool interlaced = false;
    std::vector<GifColorType> colours{{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    bool globalMap = true;
    bool control = false;     // write a graphics control block
    uint8_t controlFlags = 1; // bit 0: transparency
    uint8_t transparent = 0;
    Bytes indexes; // width * height
};

// giflib takes any result other than the full length as a failed write.
inline int GifAppend(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

inline Bytes MakeGif(const GifSpec& fields) {
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, GifAppend, &error);
    if (!gif) return out;
    // Selects GIF89a, which extensions need; it must precede the screen descriptor, which writes
    // the signature.
    EGifSetGifVersion(gif, true);
    ColorMapObject* map = GifMakeMapObject(int(fields.colours.size()), fields.colours.data());
    EGifPutScreenDesc(gif, fields.screenWidth, fields.screenHeight, 8, 0, fields.globalMap ? map : nullptr);
    if (fields.control) {
        // The two zeros are the frame delay. The block applies to the image that follows it, so it
        // goes out before the image descriptor.
        GifByteType block[4] = {fields.controlFlags, 0, 0, fields.transparent};
        EGifPutExtension(gif, 0xF9, 4, block);
    }
    EGifPutImageDesc(gif, fields.left, fields.top, fields.width, fields.height, fields.interlaced,
                     fields.globalMap ? nullptr : map);
    // Interlaced images are written in pass order.
    std::vector<int> order;
    if (fields.interlaced) {
        // giflib does not reorder lines itself. For 8 rows the passes give 0, then 4, then 2 6,
        // then 1 3 5 7.
        const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
        for (int p = 0; p < 4; ++p)
            for (int y = start[p]; y < fields.height; y += step[p])
                order.push_back(y);
    } else {
        for (int y = 0; y < fields.height; ++y)
            order.push_back(y);
    }
    for (int y : order)
        EGifPutLine(gif, const_cast<GifPixelType*>(fields.indexes.data() + size_t(y) * size_t(fields.width)),
                    fields.width);
    GifFreeMapObject(map);
    // Closing writes the trailer, so the vector is a complete file only from here on.
    EGifCloseFile(gif, &error);
    return out;
}

inline void Put16(Bytes& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
inline void Put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// A BMP file: rows given top row first as packed pixel bytes of bits per
// pixel; written bottom-up unless topDown; rows padded to 4 bytes.
inline Bytes MakeBmp(int32_t width, int32_t height, int bits, const Bytes& topFirstRows,
                     const std::vector<uint32_t>& palette = {}, bool topDown = false,
                     uint32_t compression = 0) {
    // Without and with padding to 4 bytes: 3 pixels of 24 bits take 9 bytes, stored in a stride of
    // 12.
    const size_t rowBytes = (size_t(width) * size_t(bits) + 7) / 8;
    const size_t stride = (size_t(width) * size_t(bits) + 31) / 32 * 4;
    const size_t paletteBytes = palette.size() * 4;
    // 14 bytes of file header and 40 of info header come before the palette.
    const size_t offset = 54 + paletteBytes;
    // Zero-filled, so row padding and the header fields not set below read as 0.
    Bytes b(offset + stride * size_t(height), 0);
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, 2, uint32_t(b.size()));
    Put32(b, 10, uint32_t(offset));
    Put32(b, 14, 40);
    Put32(b, 18, uint32_t(width));
    Put32(b, 22, uint32_t(topDown ? -height : height));
    Put16(b, 26, 1);
    Put16(b, 28, uint16_t(bits));
    Put32(b, 30, compression);
    Put32(b, 46, uint32_t(palette.size()));
    for (size_t i = 0; i < palette.size(); ++i)
        Put32(b, 54 + i * 4, palette[i]);
    for (int32_t y = 0; y < height; ++y) {
        // Bottom-up, row 0 of 3 lands in file row 2.
        const int32_t fileRow = topDown ? y : height - 1 - y;
        std::memcpy(b.data() + offset + size_t(fileRow) * stride, topFirstRows.data() + size_t(y) * rowBytes,
                    rowBytes);
    }
    return b;
}

} // namespace testimages
