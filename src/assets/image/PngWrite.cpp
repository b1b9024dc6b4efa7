/*
 * Encodes 32-bit pixels as a PNG through libpng, into memory first and from there to a file in one
 * go. write_png_file calls PNG_Encode, which checks the size and runs WritePngC; libpng then hands
 * its output piece by piece to WriteBytes, which finds the Sink through the io pointer. The Sink
 * also carries the current step, set before each stage, so the error branch of WritePngC can name
 * the stage that failed.
 */
#include "assets/image/PngWrite.h"

#include "core/base/Console.h"
#include "data/file/LoadSave.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <png.h>

namespace {

// Where the write is, so a library error names its step.
enum Step { kInitIo, kHeader, kBytes, kEnd };

// A non-null memory takes the bytes; file is used only when memory is null.
struct Sink {
    std::vector<uint8_t>* memory;
    std::FILE* file;
    bool failed;
    int step;
};

void WriteBytes(png_structp png, png_bytep data, size_t length) {
    auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
    if (sink->memory) {
        sink->memory->insert(sink->memory->end(), data, data + length);
    } else if (std::fwrite(data, 1, length, sink->file) != length) {
        // Does not return: png_error calls WriteError, which jumps back into WritePngC.
        png_error(png, "write failed");
    }
}

// Has to be supplied, since libpng replaces a null flush callback with its own, which would treat
// the Sink as a FILE.
void Flush(png_structp) {}

// libpng requires that an error handler not return. The library's message is dropped; the setjmp
// branch logs StepMessage instead.
void WriteError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

void WriteWarning(png_structp, png_const_charp) {}

const char* StepMessage(int step) {
    switch (step) {
    case kInitIo:
        return "[write_png_file] Error during init_io\n";
    case kHeader:
        return "[write_png_file] Error during writing header\n";
    case kBytes:
        return "[write_png_file] Error during writing bytes";
    default:
        return "[write_png_file] Error during end of write";
    }
}

// 0 on success; the step reached is in sink->step. Plain data only between
// the setjmp and the library calls.
int WritePngC(Sink* sink, const uint8_t* pixels, int32_t width, int32_t height) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, WriteError, WriteWarning);
    if (!png) {
        g_LogConsole->Output("[write_png_file] png_create_write_struct failed\n");
        return 1;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        g_LogConsole->Output("[write_png_file] png_create_info_struct failed\n");
        png_destroy_write_struct(&png, nullptr);
        return 1;
    }
    // Allocated before the setjmp and not reassigned after it, so the pointer still holds its
    // value after a jump and can be freed there.
    png_bytep* rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * size_t(height)));
    if (!rows) {
        png_destroy_write_struct(&png, &info);
        return 1;
    }
    sink->step = kInitIo;
    if (setjmp(png_jmpbuf(png))) {
        g_LogConsole->Output("%s", StepMessage(sink->step));
        png_destroy_write_struct(&png, &info);
        std::free(rows);
        return 1;
    }
    png_set_write_fn(png, sink, WriteBytes, Flush);
    sink->step = kHeader;
    png_set_IHDR(png, info, uint32_t(width), uint32_t(height), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    sink->step = kBytes;
    // Rows are packed without padding: at width 100, row 2 starts at byte 800.
    for (int32_t y = 0; y < height; ++y)
        rows[y] = const_cast<png_bytep>(pixels + size_t(y) * size_t(width) * 4);
    png_write_image(png, rows);
    sink->step = kEnd;
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::free(rows);
    return 0;
}

// The width limit, 33554431, keeps a row's width * 4 bytes within 32 bits.
bool SizeOk(const uint8_t* pixels, int32_t width, int32_t height) {
    return pixels && width > 0 && height > 0 && width <= 0x7FFFFFF / 4 && height <= 0x7FFFFFF;
}

} // namespace

bool PNG_Encode(const uint8_t* pixels, int32_t width, int32_t height, std::vector<uint8_t>* out) {
    out->clear();
    if (!SizeOk(pixels, width, height)) return false;
    Sink sink{out, nullptr, false, kInitIo};
    if (WritePngC(&sink, pixels, width, height) == 0) return true;
    // A failure midway leaves the bytes already appended, so they are dropped here.
    out->clear();
    return false;
}

bool write_png_file(const char* path, const uint8_t* pixels, int32_t width, int32_t height) {
    if (!path || !SizeOk(pixels, width, height)) return false;
    // Encoded whole first, then written through the save area's temporary
    // file and rename, so a failed write leaves any old file whole.
    std::vector<uint8_t> png;
    if (!PNG_Encode(pixels, width, height, &png)) return false;
    return LoadSave_WriteSaveFile(path, png.data(), png.size());
}
