// pngdiff expected.png actual.png [diff.png]: exit 0 when the images match
// within the golden-frame tolerance, 1 when they differ, 2 when either
// cannot be read. A diff image marks differing pixels in red.

#include "PngDiff.h"

#include <png.h>

#include <cstdio>
#include <vector>

namespace {

// Reads in libpng's two steps: the header gives the dimensions, then the pixels are converted to
// 8-bit RGBA whatever the file's own format. Width and height are set only on success.
bool PngDiff_Read(const char* path, std::vector<uint8_t>* pixels, int* width, int* height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path)) return false;
    // Must come before PNG_IMAGE_SIZE, which works out the buffer size from the format.
    image.format = PNG_FORMAT_RGBA;
    pixels->resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels->data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    *width = int(image.width);
    *height = int(image.height);
    return true;
}

bool PngDiff_Write(const char* path, const std::vector<uint8_t>& pixels, int width, int height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = PNG_FORMAT_RGBA;
    // The second 0 is the row stride and means tightly packed rows, the layout PngDiff_Read
    // produces.
    return png_image_write_to_file(&image, path, 0, pixels.data(), 0, nullptr) != 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: pngdiff expected.png actual.png [diff.png]\n");
        return 2;
    }
    std::vector<uint8_t> a, b;
    int aw = 0, ah = 0, bw = 0, bh = 0;
    if (!PngDiff_Read(argv[1], &a, &aw, &ah)) {
        std::fprintf(stderr, "pngdiff: cannot read %s\n", argv[1]);
        return 2;
    }
    if (!PngDiff_Read(argv[2], &b, &bw, &bh)) {
        std::fprintf(stderr, "pngdiff: cannot read %s\n", argv[2]);
        return 2;
    }
    PngDiffResult r = PngDiff_Compare(a.data(), aw, ah, b.data(), bw, bh);
    // Leaving here also protects the diff loop below, which uses one index for both buffers.
    if (!r.sameSize) {
        std::printf("size differs: %dx%d vs %dx%d\n", aw, ah, bw, bh);
        return 1;
    }
    std::printf("max channel difference %d, %zu of %zu pixels differ\n", r.maxChannelDifference, r.pixelsDiffering,
                r.pixels);
    if (argc == 4) {
        std::vector<uint8_t> diff(a.size());
        for (size_t i = 0; i < r.pixels; i++) {
            bool differs = false;
            for (int c = 0; c < 4; c++) differs = differs || a[i * 4 + c] != b[i * 4 + c];
            // Dividing the sum of three channels by 12 gives a quarter of their average, so white
            // becomes 765 / 12 = 63 and the red marks stand out.
            uint8_t grey = uint8_t((a[i * 4] + a[i * 4 + 1] + a[i * 4 + 2]) / 12);
            diff[i * 4 + 0] = differs ? 255 : grey;
            diff[i * 4 + 1] = differs ? 0 : grey;
            diff[i * 4 + 2] = differs ? 0 : grey;
            diff[i * 4 + 3] = 255;
        }
        // A diff image that cannot be written is only reported; the exit code still tells how the
        // comparison went.
        if (!PngDiff_Write(argv[3], diff, aw, ah)) std::fprintf(stderr, "pngdiff: cannot write %s\n", argv[3]);
    }
    // Matching images may still show red pixels: at 640x480, up to 307 of 307200 may differ, each
    // by at most 2 per channel.
    return r.Passes() ? 0 : 1;
}
