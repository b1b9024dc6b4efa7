/*
 * Decodes PNG, GIF and JPEG data in memory into R, G, B, A bytes in a malloc block, and reads an
 * image's size without decoding its pixels. Image_FormatOf picks the decoder from the leading
 * bytes; each decoder feeds its library from the given buffer, checks the size before allocating
 * pixels, and hands the block to a DecodedImage only on success. Errors in the PNG and JPEG
 * libraries arrive by longjmp, so whatever must be freed is kept in a result struct in the
 * caller's frame. PNGs can also be halved by the texture scale, and one decoded PNG can be held
 * between calls.
 */
#include "assets/image/ImageDecode.h"

#include "core/base/Console.h"

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <gif_lib.h>
#include <jerror.h>
#include <jpeglib.h>
#include <png.h>

// Everything between a setjmp and the library calls below holds plain data
// only: a longjmp back through these frames skips no destructor.

namespace {

int s_textureScale = 1;
uint64_t s_pixelLimit = kImageMaxPixels;

// Both limits are inclusive and a zero side is refused. The sides are tested first, so the product
// is formed only for sides within the cap.
bool SizeAllowed(uint64_t width, uint64_t height) {
    return width > 0 && height > 0 && width <= kImageMaxSide && height <= kImageMaxSide &&
           width * height <= s_pixelLimit;
}

// ---- PNG -----------------------------------------------------------------

const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

struct PngSource {
    const uint8_t* data;
    size_t length;
    // Never passes length, so length - pos gives the bytes left without wrapping.
    size_t pos;
};

// Kept in the caller's frame: a local changed after setjmp has no dependable value after longjmp,
// while these pointers must still be right when the error path frees them.
struct PngResult {
    uint8_t* pixels;
    png_bytep* rows;
    uint32_t width;
    uint32_t height;
};

void PngRead(png_structp png, png_bytep out, size_t count) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    // libpng expects the full count, so a short source is an error. png_error does not return, and
    // the copy below runs only when enough bytes are left.
    if (count > source->length - source->pos) png_error(png, "the image ends early");
    std::memcpy(out, source->data + source->pos, count);
    source->pos += count;
}

// libpng requires that its error handler does not return. The text is dropped and control lands at
// the setjmp in ReadPngC.
void PngError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

// Given to libpng so that warnings are ignored instead of going to its default handler, which
// prints them.
void PngWarning(png_structp, png_const_charp) {}

// 0 on success. The signature has been checked by the caller.
int ReadPngC(const uint8_t* data, size_t length, bool headerOnly, PngResult* result) {
    // Cleared before anything can fail, because the error path frees both pointers and freeing
    // null does nothing.
    result->pixels = nullptr;
    result->rows = nullptr;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (!png) return 1;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return 1;
    }
    // Reading starts behind the signature; png_set_sig_bytes below tells libpng that those eight
    // bytes are already consumed. The two numbers must agree.
    PngSource source{data, length, 8};
    // Every png_error from here on returns to this point. The png and info pointers are set before
    // the setjmp and not changed before a jump can occur, so they are still good for the cleanup.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::free(result->pixels);
        std::free(result->rows);
        result->pixels = nullptr;
        result->rows = nullptr;
        return 1;
    }
    // Lets libpng refuse an overlong side while it parses the header. The total pixel count is
    // checked separately below.
    png_set_user_limits(png, kImageMaxSide, kImageMaxSide);
    png_set_read_fn(png, &source, PngRead);
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colourType = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colourType, nullptr, nullptr, nullptr);
    if (!SizeAllowed(width, height)) png_error(png, "image too large");
    result->width = width;
    result->height = height;
    // The header is enough for the size, so this path ends before any pixel memory is requested
    // and leaves result->pixels null.
    if (headerOnly) {
        png_destroy_read_struct(&png, &info, nullptr);
        return 0;
    }
    // Only a palette's transparency chunk becomes alpha; a grey or RGB
    // colour key is ignored and those images are opaque.
    const bool transparency =
        colourType == PNG_COLOR_TYPE_PALETTE && png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    // The settings from here to the filler bring every PNG kind to four 8-bit channels: 16-bit
    // samples are cut to 8, palettes become RGB, small greys are stretched to 0..255 and grey is
    // repeated in R, G and B. A white 1-bit pixel ends as 255, 255, 255, 255.
    if (bitDepth == 16) png_set_strip_16(png);
    if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colourType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (transparency) png_set_tRNS_to_alpha(png);
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    // Adds an opaque fourth byte only where neither an alpha channel nor the palette's
    // transparency supplies one.
    if (!(colourType & PNG_COLOR_MASK_ALPHA) && !transparency) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    // Has to come before png_read_update_info, which settles the row layout that png_get_rowbytes
    // then reports.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    // Confirms that the conversions gave four bytes a pixel, 400 for a row 100 wide, since callers
    // index the block on that assumption.
    if (rowBytes != size_t(width) * 4) png_error(png, "unexpected row size");
    result->pixels = static_cast<uint8_t*>(std::malloc(rowBytes * height));
    result->rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * height));
    // The jump frees whichever of the two blocks was obtained.
    if (!result->pixels || !result->rows) png_error(png, "out of memory");
    for (png_uint_32 y = 0; y < height; ++y)
        result->rows[y] = result->pixels + size_t(y) * rowBytes;
    png_read_image(png, result->rows);
    png_destroy_read_struct(&png, &info, nullptr);
    // The row pointers are needed only during the read. The pixel block passes to the caller, who
    // has to free it.
    std::free(result->rows);
    result->rows = nullptr;
    return 0;
}

bool HasPngSignature(const uint8_t* data, size_t length) {
    return data && length >= 8 && std::memcmp(data, kPngSignature, 8) == 0;
}

// ---- GIF -----------------------------------------------------------------

struct GifSource {
    const uint8_t* data;
    size_t length;
    size_t pos;
};

int GifRead(GifFileType* gif, GifByteType* out, int count) {
    auto* source = static_cast<GifSource*>(gif->UserData);
    if (count <= 0) return 0;
    // Unlike PngRead, this hands over what is left; the short count tells giflib that the data has
    // ended.
    const size_t n = std::min(size_t(count), source->length - source->pos);
    std::memcpy(out, source->data + source->pos, n);
    source->pos += n;
    return int(n);
}

const char* GifReason(int code) {
    const char* text = GifErrorString(code);
    return text ? text : "the image's data is bad";
}

// Places the first image's rows on the screen; false on a read failure.
bool ReadGifFrame(GifFileType* gif, int transparent, uint8_t* screen, int screenWidth, int screenHeight) {
    const GifImageDesc& desc = gif->Image;
    // The frame carries its own size, which can differ from the screen's, so it is checked
    // separately before the line buffer is sized from it.
    if (desc.Width <= 0 || desc.Height <= 0 || !SizeAllowed(uint64_t(desc.Width), uint64_t(desc.Height)))
        return false;
    // When both maps exist the screen's is used; the image's own serves only when the screen has
    // none.
    const ColorMapObject* map = gif->SColorMap ? gif->SColorMap : desc.ColorMap;
    // Each index as its output word: R, G, B, A bytes; an index past the
    // colour map is black.
    uint32_t colours[256];
    // All 256 entries are filled, so any index byte from the data can be looked up without a range
    // check. A transparent value of -1 matches none of them.
    for (int i = 0; i < 256; ++i) {
        uint8_t rgba[4] = {0, 0, 0, uint8_t(i == transparent ? 0 : 255)};
        if (map && i < map->ColorCount) {
            rgba[0] = map->Colors[i].Red;
            rgba[1] = map->Colors[i].Green;
            rgba[2] = map->Colors[i].Blue;
        }
        std::memcpy(&colours[i], rgba, 4);
    }
    // The part of each row that lies on the screen.
    const int firstX = std::max(0, -desc.Left);
    // Clips the frame on both sides. A frame 10 wide at Left -3 on a screen 5 wide gives firstX 3
    // and endX 8, so its columns 3 to 7 land on screen columns 0 to 4. A frame wholly to one side
    // leaves endX at or below firstX and copies nothing.
    const int endX = std::min(desc.Width, screenWidth - desc.Left);
    auto* line = static_cast<GifPixelType*>(std::malloc(size_t(desc.Width)));
    if (!line) return false;
    // Interlaced rows arrive in four passes. For a height of 10 these are rows 0 and 8, then 4,
    // then 2 and 6, then 1, 3, 5, 7 and 9.
    static const int kStart[4] = {0, 4, 2, 1};
    static const int kStep[4] = {8, 8, 4, 2};
    const int passes = desc.Interlace ? 4 : 1;
    bool ok = true;
    for (int pass = 0; pass < passes && ok; ++pass) {
        const int start = desc.Interlace ? kStart[pass] : 0;
        const int step = desc.Interlace ? kStep[pass] : 1;
        for (int y = start; y < desc.Height; y += step) {
            // Read even when the row falls off the screen: the compressed rows follow one another,
            // so a skipped read would shift every later row.
            if (DGifGetLine(gif, line, desc.Width) != GIF_OK) {
                ok = false;
                break;
            }
            const int sy = desc.Top + y;
            // Without a colour map the output stays all zeros.
            if (!map || sy < 0 || sy >= screenHeight) continue;
            // firstX is at least -Left, so the sum cannot be negative even for a frame that starts
            // left of the screen.
            uint8_t* row = screen + (size_t(sy) * size_t(screenWidth) + size_t(desc.Left + firstX)) * 4;
            for (int x = firstX; x < endX; ++x, row += 4)
                std::memcpy(row, &colours[line[x]], 4);
        }
    }
    std::free(line);
    return ok;
}

// ---- JPEG ----------------------------------------------------------------

struct JpegErrors {
    // Must stay the first member, because the handlers cast the library's pointer to it back to
    // the whole struct.
    jpeg_error_mgr mgr;
    jmp_buf jump;
    bool endOfData;
    char message[JMSG_LENGTH_MAX];
};

// Replaces libjpeg's default handler, which ends the process. The text is formatted before the
// jump, while the library's error state still describes this failure.
void JpegErrorExit(j_common_ptr info) {
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    info->err->format_message(info, errors->message);
    std::longjmp(errors->jump, 1);
}

// Fails with a reason of our own (the library's is kept when it has one).
[[noreturn]] void JpegFail(JpegErrors* errors, const char* why) {
    if (!errors->message[0]) std::snprintf(errors->message, sizeof errors->message, "%s", why);
    std::longjmp(errors->jump, 1);
}

// Takes in the library's warnings and trace messages without printing them. Negative levels are
// warnings, and only the one for data that ran out is remembered, because the library itself
// carries on after it and would report success.
void JpegMessage(j_common_ptr info, int level) {
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    if (level < 0 && errors->mgr.msg_code == JWRN_JPEG_EOF) errors->endOfData = true;
}

struct JpegResult {
    uint8_t* pixels;
    uint8_t* row;
    uint32_t width;
    uint32_t height;
    // A copy, because the JpegErrors holding the original text lives in ReadJpegC's frame and is
    // gone once that returns.
    char error[JMSG_LENGTH_MAX];
};

// 0 on success; otherwise result->error says why. With headerOnly only the
// size is read, whatever it is.
int ReadJpegC(const uint8_t* data, size_t length, bool headerOnly, JpegResult* result) {
    result->pixels = nullptr;
    result->row = nullptr;
    result->error[0] = '\0';
    jpeg_decompress_struct info;
    JpegErrors errors;
    info.err = jpeg_std_error(&errors.mgr);
    errors.mgr.error_exit = JpegErrorExit;
    errors.mgr.emit_message = JpegMessage;
    errors.endOfData = false;
    errors.message[0] = '\0';
    // Set before jpeg_create_decompress, since that call can already raise an error. Library
    // errors and JpegFail both arrive here, and the message is copied out before the cleanup.
    if (setjmp(errors.jump)) {
        std::memcpy(result->error, errors.message, sizeof result->error);
        jpeg_destroy_decompress(&info);
        std::free(result->pixels);
        std::free(result->row);
        result->pixels = nullptr;
        result->row = nullptr;
        return 1;
    }
    jpeg_create_decompress(&info);
    // The library's memory source stops at the end of the data, supplying
    // an end marker there.
    jpeg_mem_src(&info, data, static_cast<unsigned long>(length));
    int header;
    // A stream may begin with a part that holds only tables. The library keeps them, and reading
    // goes on to the header of the image itself.
    while ((header = jpeg_read_header(&info, TRUE)) == JPEG_HEADER_TABLES_ONLY) {
    }
    if (header != JPEG_HEADER_OK) JpegFail(&errors, "no image in the data");
    if (headerOnly) {
        result->width = info.image_width;
        result->height = info.image_height;
        jpeg_destroy_decompress(&info);
        return 0;
    }
    // Checked before jpeg_start_decompress, which allocates working memory according to the
    // image's size.
    if (!SizeAllowed(info.image_width, info.image_height))
        JpegFail(&errors, "the image is larger than decoded");
#ifdef JCS_EXTENSIONS
    // Colour images are converted to R, G, B, 255 by the library itself,
    // straight into the output rows.
    const bool direct =
        info.num_components == 3 && (info.jpeg_color_space == JCS_YCbCr || info.jpeg_color_space == JCS_RGB);
    if (direct) info.out_color_space = JCS_EXT_RGBA;
#else
    const bool direct = false;
#endif
    jpeg_start_decompress(&info);
    const uint32_t width = info.output_width, height = info.output_height;
    const int components = info.output_components;
    // In the direct case rows are written straight into the output at four bytes a pixel, so any
    // other component count would not match the row length.
    if ((components != 1 && components != 3 && components != 4) || (direct && components != 4))
        JpegFail(&errors, "an unsupported number of colour components");
    if (!SizeAllowed(width, height)) JpegFail(&errors, "the image is larger than decoded");
    result->row = static_cast<uint8_t*>(std::malloc(size_t(width) * size_t(components)));
    result->pixels = static_cast<uint8_t*>(std::malloc(size_t(width) * height * 4));
    if (!result->row || !result->pixels) JpegFail(&errors, "out of memory");
    while (info.output_scanline < height && !errors.endOfData) {
        const uint32_t y = info.output_scanline;
        uint8_t* out = result->pixels + size_t(y) * width * 4;
        // In the direct case the library writes into the final row; otherwise it fills the single
        // row buffer, which is widened to four bytes a pixel below.
        JSAMPROW rows[1] = {direct ? out : result->row};
        if (jpeg_read_scanlines(&info, rows, 1) != 1) break;
        if (direct) continue;
        const uint8_t* in = result->row;
        if (components == 1) {
            for (uint32_t x = 0; x < width; ++x, out += 4) {
                out[0] = out[1] = out[2] = in[x];
                out[3] = 255;
            }
        } else if (components == 3) {
            for (uint32_t x = 0; x < width; ++x, out += 4, in += 3) {
                out[0] = in[0];
                out[1] = in[1];
                out[2] = in[2];
                out[3] = 255;
            }
        } else {
            std::memcpy(out, in, size_t(width) * 4);
        }
    }
    // A cut file is a failure, not an image padded with grey.
    if (info.output_scanline < height || errors.endOfData)
        JpegFail(&errors, "the data ends inside the image");
    jpeg_finish_decompress(&info);
    // The data ended before the end marker: refused like any cut file.
    if (errors.endOfData) JpegFail(&errors, "the data ends inside the image");
    jpeg_destroy_decompress(&info);
    std::free(result->row);
    result->row = nullptr;
    result->width = width;
    result->height = height;
    return 0;
}

// The held PNG slot.
struct HeldPng {
    DecodedImage image;
    bool held = false;
};
HeldPng s_held;

} // namespace

void Image_SetPixelLimit(uint64_t pixels) {
    // Can lower the limit but not raise it past kImageMaxPixels. A limit of 0 refuses every image,
    // as no picture has zero pixels.
    s_pixelLimit = pixels < kImageMaxPixels ? pixels : kImageMaxPixels;
}

uint64_t Image_PixelLimit() {
    return s_pixelLimit;
}

void Image_SetTextureScale(int scale) {
    s_textureScale = scale < 1 ? 1 : scale;
}

// Halves the image in place, rounding odd sides down, and updates the size. With no pixels or a
// side of 1 it changes nothing. The block keeps its original length, of which only the front is
// then used.
void Image_Halve(uint8_t* pixels, int32_t* width, int32_t* height) {
    const int32_t sw = *width, sh = *height, dw = sw / 2, dh = sh / 2;
    if (!pixels || dw < 1 || dh < 1) return;
    // 16.16 fixed-point steps through the source.
    const uint32_t stepX = (uint32_t(sw) << 16) / uint32_t(dw);
    // An odd side gives a step slightly over 2: 5 columns to 2 gives 2.5, so the outputs read
    // columns 0, 1 and 2, 3. The step never carries the second sample past the last column or row.
    // A side has to be below 65536 for the shift to fit in 32 bits.
    const uint32_t stepY = (uint32_t(sh) << 16) / uint32_t(dh);
    uint8_t* out = pixels;
    if (stepX == 2u << 16 && stepY == 2u << 16) {
        // Even sides: plain 2 x 2 blocks, a loop the compiler can widen.
        for (int32_t y = 0; y < dh; ++y) {
            const uint8_t* row0 = pixels + size_t(2 * y) * size_t(sw) * 4;
            const uint8_t* row1 = row0 + size_t(sw) * 4;
            // Each channel is the mean of its four samples, rounded down: 10, 20, 30 and 41 add up
            // to 101 and give 25.
            for (int32_t x = 0; x < dw; ++x, out += 4)
                for (int k = 0; k < 4; ++k)
                    out[k] = uint8_t((uint32_t(row0[8 * x + k]) + row0[8 * x + 4 + k] + row1[8 * x + k] +
                                      row1[8 * x + 4 + k]) >>
                                     2);
        }
        *width = dw;
        *height = dh;
        return;
    }
    uint32_t fy = 0;
    for (int32_t y = 0; y < dh; ++y, fy += stepY) {
        const uint8_t* row0 = pixels + size_t(fy >> 16) * size_t(sw) * 4;
        const uint8_t* row1 = row0 + size_t(sw) * 4;
        uint32_t fx = 0;
        for (int32_t x = 0; x < dw; ++x, fx += stepX, out += 4) {
            const size_t at = size_t(fx >> 16) * 4;
            // Copied with memcpy because the byte buffer is not declared as words; this avoids
            // aliasing and alignment trouble.
            uint32_t a, b, c, d;
            std::memcpy(&a, row0 + at, 4);
            std::memcpy(&b, row0 + at + 4, 4);
            std::memcpy(&c, row1 + at, 4);
            std::memcpy(&d, row1 + at + 4, 4);
            // The four bytes summed two at a time in 16-bit lanes.
            const uint32_t even =
                (a & 0x00FF00FFu) + (b & 0x00FF00FFu) + (c & 0x00FF00FFu) + (d & 0x00FF00FFu);
            // Four bytes add up to at most 1020, which fits in a 16-bit lane, so no sum carries
            // into its neighbour.
            const uint32_t odd = ((a >> 8) & 0x00FF00FFu) + ((b >> 8) & 0x00FF00FFu) +
                                 ((c >> 8) & 0x00FF00FFu) + ((d >> 8) & 0x00FF00FFu);
            // The shift pushes the low two bits of the upper lane into the top of the lower one,
            // and the mask removes them.
            const uint32_t result = ((even >> 2) & 0x00FF00FFu) | (((odd >> 2) & 0x00FF00FFu) << 8);
            // The output trails the reads, so writing in place is safe.
            std::memcpy(out, &result, 4);
        }
    }
    *width = dw;
    *height = dh;
}

namespace {
// Reads the image (or its header only), logging a failure as a decode does.
bool ReadPngLogged(const uint8_t* data, size_t length, bool headerOnly, PngResult* result) {
    // ReadPngC skips the first eight bytes without looking at them, so they have to be tested
    // here.
    if (!HasPngSignature(data, length)) {
        g_LogConsole->Output("Not a PNG\n");
        g_LogConsole->Output("ReadPNG :: a PNG error occured\n");
        return false;
    }
    if (ReadPngC(data, length, headerOnly, result) != 0) {
        g_LogConsole->Output("ReadPNG :: a PNG error occured\n");
        return false;
    }
    return true;
}

// The halvings of the texture scale, on the pixels when there are any.
void ScaleDown(uint8_t* pixels, int32_t* width, int32_t* height) {
    // Halves while the remaining factor is at least 2, so a scale of 4 halves twice and a scale of
    // 3 once. At scale 4 an image of 100 x 50 becomes 25 x 12. It stops early when either side
    // reaches 1.
    for (int factor = s_textureScale; factor >= 2 && *width >= 2 && *height >= 2; factor /= 2) {
        // Without pixels the same rounding is applied to the numbers alone, so PNG_DecodedSize
        // reports the size that PNG_Decode would deliver.
        if (pixels) {
            Image_Halve(pixels, width, height);
        } else {
            *width /= 2;
            *height /= 2;
        }
    }
}
} // namespace

DecodedImage PNG_Decode(const uint8_t* data, size_t length, bool mayScale) {
    DecodedImage image;
    PngResult result{};
    if (!ReadPngLogged(data, length, false, &result)) return image;
    // From here the image owns the malloc block. On failure ReadPngC has already freed it, so the
    // early return above leaks nothing.
    image.pixels.reset(result.pixels);
    image.width = int32_t(result.width);
    image.height = int32_t(result.height);
    if (mayScale) ScaleDown(image.pixels.get(), &image.width, &image.height);
    return image;
}

bool PNG_DecodedSize(const uint8_t* data, size_t length, bool mayScale, int32_t* width, int32_t* height) {
    *width = -1;
    *height = -1;
    PngResult result{};
    // Reads the header only, so a file that is damaged further on still reports a size here and
    // fails later in PNG_Decode.
    if (!ReadPngLogged(data, length, true, &result)) return false;
    *width = int32_t(result.width);
    *height = int32_t(result.height);
    if (mayScale) ScaleDown(nullptr, width, height);
    return true;
}

bool Image_GetPNGSize(const uint8_t* data, size_t length, int32_t* width, int32_t* height) {
    *width = -1;
    *height = -1;
    // Unlike PNG_DecodedSize, this writes nothing to the console and gives the file's own size
    // without the texture scale.
    PngResult result{};
    if (!HasPngSignature(data, length) || ReadPngC(data, length, true, &result) != 0) return false;
    *width = int32_t(result.width);
    *height = int32_t(result.height);
    return true;
}

// Walks the records up to the first image and decodes only that one, placed on a canvas of the
// screen's size. Canvas pixels the frame does not cover stay transparent black.
DecodedImage GIF_DecodeImage(const uint8_t* data, size_t length) {
    DecodedImage image;
    if (!data) {
        image.error = "no data";
        return image;
    }
    GifSource source{data, length, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&source, GifRead, &error);
    if (!gif) {
        image.error = GifReason(error);
        return image;
    }
    const int screenWidth = gif->SWidth, screenHeight = gif->SHeight;
    bool done = false, ok = false;
    int transparent = -1;
    uint8_t* screen = nullptr;
    const char* why = nullptr;
    // Negative sides are raised to 0 first: cast directly they would become huge, and as 0 they
    // are refused all the same.
    if (!SizeAllowed(uint64_t(std::max(screenWidth, 0)), uint64_t(std::max(screenHeight, 0))))
        why = "the screen is larger than decoded";
    // Ends with a reason in why, or with done once an image record is met. A library failure
    // breaks out without a reason, which is filled in after the loop.
    while (!why && !done) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) != GIF_OK) break;
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) != GIF_OK) break;
            bool failed = false;
            while (block) {
                // Code 0xF9 is the graphic control extension, whose first byte is its length. Bit
                // 0 of the flags says whether the last byte names a transparent index: 4, 1, 0, 0,
                // 7 gives index 7, and flags of 0 give none. The last such block before the image
                // counts.
                if (code == 0xF9 && block[0] == 4) transparent = (block[1] & 1) ? block[4] : -1;
                // All sub-blocks have to be read, even of extensions that are ignored, to reach
                // the next record.
                if (DGifGetExtensionNext(gif, &block) != GIF_OK) {
                    failed = true;
                    break;
                }
            }
            if (failed) break;
        } else if (type == IMAGE_DESC_RECORD_TYPE) {
            // Set before the image is read, so the loop ends after this record whether or not it
            // can be decoded.
            done = true;
            if (DGifGetImageDesc(gif) != GIF_OK) break;
            // The zeroed memory is what makes uncovered pixels transparent.
            screen = static_cast<uint8_t*>(std::calloc(size_t(screenWidth) * size_t(screenHeight), 4));
            if (!screen) why = "out of memory";
            ok = screen && ReadGifFrame(gif, transparent, screen, screenWidth, screenHeight);
        } else if (type == TERMINATE_RECORD_TYPE) {
            why = "no image in the data";
        }
    }
    // A reason already found is kept. Otherwise the library's code is used, read before
    // DGifCloseFile releases gif.
    if (!ok && !why) why = gif->Error ? GifReason(gif->Error) : "the image's data is bad";
    DGifCloseFile(gif, &error);
    if (!ok) {
        std::free(screen);
        image.error = why;
        return image;
    }
    image.pixels.reset(screen);
    image.width = screenWidth;
    image.height = screenHeight;
    return image;
}

DecodedImage JPEG_DecodeImage(const uint8_t* data, size_t length) {
    DecodedImage image;
    if (!data || length == 0) {
        image.error = "no data";
        return image;
    }
    JpegResult result{};
    if (ReadJpegC(data, length, false, &result) != 0) {
        image.error = result.error;
        return image;
    }
    image.pixels.reset(result.pixels);
    image.width = int32_t(result.width);
    image.height = int32_t(result.height);
    return image;
}

// Keeps one decoded image. While it is held, the arguments for new data are ignored and the same
// pixels and size come back, so Image_FreePNG must be called before another image is decoded. A
// failed decode is not held: it gives null, and the next call tries again.
const uint8_t* Image_DecodePNG(const uint8_t* data, size_t length, int32_t* width, int32_t* height,
                               bool mayScale) {
    if (!s_held.held) {
        s_held.image = PNG_Decode(data, length, mayScale);
        s_held.held = bool(s_held.image);
    }
    *width = s_held.image.width;
    *height = s_held.image.height;
    return s_held.image.pixels.get();
}

void Image_FreePNG() {
    // Releases the pixels, so pointers returned by Image_DecodePNG are no longer valid after this.
    s_held.image = DecodedImage();
    s_held.held = false;
}

// Each test checks the length before it reads, so null or very short data comes out as Unknown.
// Only the leading bytes are looked at; the rest can still be damaged.
ImageFormat Image_FormatOf(const uint8_t* data, size_t length) {
    if (HasPngSignature(data, length)) return ImageFormat::Png;
    if (data && length >= 4 && std::memcmp(data, "GIF8", 4) == 0) return ImageFormat::Gif;
    if (data && length >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
        return ImageFormat::Jpeg;
    return ImageFormat::Unknown;
}

// Reports the size the data claims without applying the decoder's limits, so a caller can refuse a
// large image before decoding it. On failure both sides are -1.
bool Image_ReadSize(const uint8_t* data, size_t length, int32_t* width, int32_t* height) {
    *width = -1;
    *height = -1;
    uint64_t w = 0, h = 0;
    switch (Image_FormatOf(data, length)) {
    case ImageFormat::Png:
        // Signature, then the IHDR chunk: length, type, width, height.
        if (length < 24 || std::memcmp(data + 12, "IHDR", 4) != 0) return false;
        // PNG stores numbers with the high byte first: 0, 0, 1, 0 is 256.
        w = uint64_t(data[16]) << 24 | uint64_t(data[17]) << 16 | uint64_t(data[18]) << 8 | data[19];
        h = uint64_t(data[20]) << 24 | uint64_t(data[21]) << 16 | uint64_t(data[22]) << 8 | data[23];
        break;
    case ImageFormat::Gif:
        // "GIF87a" or "GIF89a", then the logical screen's width and height.
        if (length < 10) return false;
        // GIF stores the low byte first in two bytes: 0x40, 0x01 is 320.
        w = uint64_t(data[6]) | uint64_t(data[7]) << 8;
        h = uint64_t(data[8]) | uint64_t(data[9]) << 8;
        break;
    case ImageFormat::Jpeg: {
        // A JPEG's size sits behind segments of varying length, not at a fixed position, so the
        // library has to parse up to it.
        JpegResult result{};
        if (ReadJpegC(data, length, true, &result) != 0) return false;
        w = result.width;
        h = result.height;
        break;
    }
    case ImageFormat::Unknown:
        return false;
    }
    // Sizes past int32 are reported as its largest: refused all the same.
    *width = int32_t(std::min<uint64_t>(w, INT32_MAX));
    *height = int32_t(std::min<uint64_t>(h, INT32_MAX));
    return true;
}

DecodedImage Image_DecodeAny(const uint8_t* data, size_t length) {
    // A GIF or JPEG that fails is not tried as PNG: it cannot be one, and
    // the PNG reader's messages would hide the real failure.
    switch (Image_FormatOf(data, length)) {
    case ImageFormat::Gif:
        return GIF_DecodeImage(data, length);
    case ImageFormat::Jpeg:
        return JPEG_DecodeImage(data, length);
    default:
        // Also reached by data of unknown format, which PNG_Decode refuses with its console
        // messages. The texture scale is not applied here.
        return PNG_Decode(data, length, false);
    }
}
