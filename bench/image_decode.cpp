// Decoding speed of the image decoders against the bare library calls on
// the same files, in MB/s of 32-bit output: a 2048 x 2048 PNG (at full size
// and halved once by a texture scale of 2), a 1024 x 1024 JPEG and a
// 1024 x 1024 GIF. The references do what a plain program does with each
// library: libpng reading whole images into RGBA rows, libjpeg-turbo
// decoding to RGBA rows through its memory source, giflib slurping the file.
// Our decoders add bounded readers, size checks, the colour conversions and
// (GIF) the placement on the logical screen; the goal is at most 1.2 times
// the library's time.
#include "RatioReporter.h"

#include "../tests/assets/image/TestImages.h"
#include "assets/image/ImageDecode.h"
#include "core/base/Console.h"

#include <csetjmp>
#include <cstdlib>
#include <cstring>

namespace {

using testimages::Bytes;

// Smooth gradients with some noise: compresses like real art, not like a flat fill.
uint8_t Art(int x, int y, int channel) {
    // Hashing the coordinates instead of drawing random numbers makes the noise reproducible, so
    // every run compresses the same picture. The products wrap as unsigned arithmetic.
    const uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(channel) * 83492791u;
    // Bits 13 to 15 of the hash add 0 to 7 to the ramp. At x = 80, y = 40, channel 1 the ramp is
    // (160 + 80) / 8 = 30, so the result lies in 30 to 37. Larger sums wrap modulo 256 in the
    // cast.
    return uint8_t((x * (channel + 1) + y * (3 - channel)) / 8 + ((h >> 13) & 7));
}

// Encoded once, on the first call. The benchmarks fetch the file before their loops, so building
// it is not timed, and both sides decode identical bytes.
const Bytes& Png2048() {
    static const Bytes file = [] {
        Bytes rgba(size_t(2048) * 2048 * 4);
        // Alpha runs from 192 to 255 along the diagonals: x + y = 100 leaves 36, giving 219. It
        // varies, so the fourth channel costs real decoding work too.
        for (int y = 0; y < 2048; ++y)
            for (int x = 0; x < 2048; ++x)
                for (int c = 0; c < 4; ++c)
                    rgba[(size_t(y) * 2048 + size_t(x)) * 4 + size_t(c)] =
                        c == 3 ? uint8_t(255 - (x + y) % 64) : Art(x, y, c);
        return testimages::MakeRgbaPng(2048, 2048, rgba);
    }();
    return file;
}

const Bytes& Jpeg1024() {
    static const Bytes file = [] {
        Bytes rgb(size_t(1024) * 1024 * 3);
        for (int y = 0; y < 1024; ++y)
            for (int x = 0; x < 1024; ++x)
                for (int c = 0; c < 3; ++c)
                    rgb[(size_t(y) * 1024 + size_t(x)) * 3 + size_t(c)] = Art(x, y, c);
        return testimages::MakeJpeg(1024, 1024, 3, rgb, 90);
    }();
    return file;
}

// The frame is as large as the logical screen, and the palette is full, so any uint8_t index has a
// colour.
const Bytes& Gif1024() {
    static const Bytes file = [] {
        testimages::GifSpec fields;
        fields.screenWidth = fields.width = 1024;
        fields.screenHeight = fields.height = 1024;
        fields.colours.resize(256);
        for (int i = 0; i < 256; ++i)
            fields.colours[size_t(i)] = {uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)};
        fields.indexes.resize(size_t(1024) * 1024);
        // The index wraps modulo 256: the bottom right pixel sums 255 + 127 and a noise term of 0
        // to 3. The shift binds tighter than the mask, so the noise is bits 9 and 10 of x * y.
        for (int y = 0; y < 1024; ++y)
            for (int x = 0; x < 1024; ++x)
                fields.indexes[size_t(y) * 1024 + size_t(x)] = uint8_t((x / 4 + y / 8) + ((x * y) >> 9 & 3));
        return testimages::MakeGif(fields);
    }();
    return file;
}

// ---- bare library calls ----------------------------------------------

struct Source {
    // Borrowed from the caller's Bytes, which must outlive the decode.
    const uint8_t* data;
    size_t length;
    // Offset of the next unread byte; the read callbacks advance it, which is how successive calls
    // continue through the file.
    size_t pos;
};

void PngReadBare(png_structp png, png_bytep out, size_t count) {
    auto* s = static_cast<Source*>(png_get_io_ptr(png));
    std::memcpy(out, s->data + s->pos, count);
    s->pos += count;
}

// Returns a malloc'd buffer that the caller releases with std::free, or null when libpng reports
// an error.
uint8_t* BarePng(const Bytes& file) {
    // With null handlers libpng uses its default error function, which jumps back to the setjmp
    // below.
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    Source source{file.data(), file.size(), 0};
    uint8_t* pixels = nullptr;
    png_bytep* rows = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::free(rows);
        std::free(pixels);
        return nullptr;
    }
    png_set_read_fn(png, &source, PngReadBare);
    png_read_info(png, info);
    const uint32_t width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    // No transformations are requested, so rows arrive in the file's own format. The 4 bytes per
    // pixel used below therefore hold only for 8-bit RGBA input.
    png_read_update_info(png, info);
    pixels = static_cast<uint8_t*>(std::malloc(size_t(width) * height * 4));
    rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * height));
    // Rows point into one contiguous block: at width 2048, row 3 starts at byte 24576.
    for (uint32_t y = 0; y < height; ++y)
        rows[y] = pixels + size_t(y) * width * 4;
    png_read_image(png, rows);
    png_destroy_read_struct(&png, &info, nullptr);
    // Only the pointer table goes; the pixels it pointed into pass to the caller.
    std::free(rows);
    return pixels;
}

// The standard error manager exits the process on a fatal error, so bad input does not come back
// as a null result. The caller frees the returned pixels.
uint8_t* BareJpeg(const Bytes& file) {
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&info, TRUE);
    // Must sit between reading the header, which sets a default colour space, and starting
    // decompression, which fixes the output format.
    info.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&info);
    auto* pixels = static_cast<uint8_t*>(std::malloc(size_t(info.output_width) * info.output_height * 4));
    // jpeg_read_scanlines advances output_scanline itself, so the loop needs no counter and the
    // row address follows from it.
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = pixels + size_t(info.output_scanline) * info.output_width * 4;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return pixels;
}

int GifReadBare(GifFileType* gif, GifByteType* out, int count) {
    auto* s = static_cast<Source*>(gif->UserData);
    std::memcpy(out, s->data + s->pos, size_t(count));
    s->pos += size_t(count);
    // giflib compares this with the count it asked for and treats a shorter read as an error.
    return count;
}

// The slurped frames stay palette indexes owned by the GifFileType and are freed on closing, so
// only the success flag leaves.
bool BareGif(const Bytes& file) {
    Source source{file.data(), file.size(), 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&source, GifReadBare, &error);
    const bool ok = DGifSlurp(gif) == GIF_OK;
    DGifCloseFile(gif, &error);
    return ok;
}

DummyConsole g_decodeQuiet;

void SetBytes(benchmark::State& state, int64_t perIteration) {
    // The total is 64-bit because 128 iterations of the 16 MiB PNG already reach 2^31 bytes.
    state.SetBytesProcessed(int64_t(state.iterations()) * perIteration);
}

// ---- benchmarks --------------------------------------------------------

void BM_OursPng(benchmark::State& state) {
    const Bytes& file = Png2048();
    // The texture scale is global state, so it is set here rather than relying on which benchmark
    // ran before.
    Image_SetTextureScale(1);
    for (auto _ : state) {
        DecodedImage image = PNG_Decode(file.data(), file.size(), false);
        benchmark::DoNotOptimize(image.pixels.get());
    }
    SetBytes(state, 2048 * 2048 * 4);
}

void BM_OursPngHalved(benchmark::State& state) {
    const Bytes& file = Png2048();
    Image_SetTextureScale(2);
    for (auto _ : state) {
        DecodedImage image = PNG_Decode(file.data(), file.size(), true);
        benchmark::DoNotOptimize(image.pixels.get());
    }
    // Puts the full-size scale back for whatever runs next.
    Image_SetTextureScale(1);
    // Counts the full-size pixels, not the halved result, so the rate compares directly with
    // BM_BarePng.
    SetBytes(state, 2048 * 2048 * 4);
}

void BM_BarePng(benchmark::State& state) {
    const Bytes& file = Png2048();
    for (auto _ : state) {
        uint8_t* pixels = BarePng(file);
        benchmark::DoNotOptimize(pixels);
        // Freeing is timed here as well, matching our side, where the image is destroyed at the
        // end of each iteration.
        std::free(pixels);
    }
    SetBytes(state, 2048 * 2048 * 4);
}

void BM_OursJpeg(benchmark::State& state) {
    const Bytes& file = Jpeg1024();
    for (auto _ : state) {
        DecodedImage image = JPEG_DecodeImage(file.data(), file.size());
        benchmark::DoNotOptimize(image.pixels.get());
    }
    SetBytes(state, 1024 * 1024 * 4);
}

void BM_BareJpeg(benchmark::State& state) {
    const Bytes& file = Jpeg1024();
    for (auto _ : state) {
        uint8_t* pixels = BareJpeg(file);
        benchmark::DoNotOptimize(pixels);
        std::free(pixels);
    }
    SetBytes(state, 1024 * 1024 * 4);
}

void BM_OursGif(benchmark::State& state) {
    const Bytes& file = Gif1024();
    for (auto _ : state) {
        DecodedImage image = GIF_DecodeImage(file.data(), file.size());
        benchmark::DoNotOptimize(image.pixels.get());
    }
    SetBytes(state, 1024 * 1024 * 4);
}

void BM_BareGif(benchmark::State& state) {
    const Bytes& file = Gif1024();
    for (auto _ : state)
        benchmark::DoNotOptimize(BareGif(file));
    // Counted as 32-bit output like BM_OursGif, although giflib yields one index byte per pixel.
    SetBytes(state, 1024 * 1024 * 4);
}

// The table in main refers to these benchmarks by name as strings, so a rename has to be made in
// both places.
BENCHMARK(BM_OursPng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursPngHalved)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BarePng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursGif)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareGif)->Unit(benchmark::kMillisecond);

} // namespace

// With a 10 ms reference, 12 ms of ours gives 0.833 and meets the 0.83 goal, while 12.5 ms gives
// 0.8 and misses it.
int main(int argc, char** argv) {
    g_LogConsole = &g_decodeQuiet;
    // Our overhead at most 1.2 times: reference time / our time >= 1 / 1.2.
    return bench::RunWithRatios(argc, argv,
                                {{"PNG 2048x2048 decode", "BM_OursPng", "BM_BarePng", 0.83},
                                 {"PNG 2048x2048 decode and halve", "BM_OursPngHalved", "BM_BarePng", 0.83},
                                 {"JPEG 1024x1024 decode", "BM_OursJpeg", "BM_BareJpeg", 0.83},
                                 {"GIF 1024x1024 decode", "BM_OursGif", "BM_BareGif", 0.83}});
}
