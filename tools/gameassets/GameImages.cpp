/*
 * Paints one sprite frame as an RGBA image and packs such an image into PNG bytes in memory.
 * PaintFrame checks the size, offers the shape to PaintArt and, if that declines, builds it from
 * plain rectangles, ellipses and lines on a local canvas. That canvas overwrites pixels, alpha
 * included, instead of blending, so later calls cover earlier ones and their order matters.
 * EncodePng feeds an image row by row to libpng, whose write callback appends to a vector. Bad
 * input leaves as std::invalid_argument, a failing encoder as std::runtime_error.
 */
#include "GameArt.h"

#include <png.h>

#include <algorithm>
#include <cmath>

namespace gameassets {

namespace {

struct GameImages_Canvas {
    Image image;

    // Pixels outside the image are dropped here, so the shapes below may run over the edges
    // without clipping.
    void Put(int x, int y, uint32_t rgb, uint8_t alpha = 255) {
        if (x < 0 || y < 0 || x >= image.width || y >= image.height) return;
        uint8_t* p = &image.rgba[(size_t(y) * size_t(image.width) + size_t(x)) * 4];
        p[0] = uint8_t(rgb >> 16);
        p[1] = uint8_t(rgb >> 8);
        p[2] = uint8_t(rgb);
        p[3] = alpha;
    }
    // x1 and y1 are excluded; an empty or reversed range paints nothing.
    void Rect(int x0, int y0, int x1, int y1, uint32_t rgb, uint8_t alpha = 255) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                Put(x, y, rgb, alpha);
    }
    // Filled ellipse inside the box, by integer test of each pixel centre.
    void Ellipse(int x0, int y0, int x1, int y1, uint32_t rgb, uint8_t alpha = 255) {
        const int64_t w = x1 - x0, h = y1 - y0;
        if (w <= 0 || h <= 0) return;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                // Offsets from the centre are doubled to keep half pixels whole: for w = 4, dx
                // runs -3, -1, 1, 3. In a 4 x 4 box the corner gives 9 * 16 + 9 * 16 = 288 > 256
                // and stays out, its neighbour 16 + 144 = 160 and is in. At 4096 pixels w * w * h
                // * h is 2^48, hence the 64-bit type.
                const int64_t dx = 2 * (x - x0) + 1 - w, dy = 2 * (y - y0) + 1 - h;
                if (dx * dx * h * h + dy * dy * w * w <= w * w * h * h) Put(x, y, rgb, alpha);
            }
    }
    // A line of the given thickness from (x0, y0) to (x1, y1).
    void Line(int x0, int y0, int x1, int y1, int thickness, uint32_t rgb) {
        // One square is stamped per pixel of the longer axis, so the line has no gaps. Equal end
        // points give steps = 0: a single square, and no division by zero.
        const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
        for (int i = 0; i <= steps; ++i) {
            const int x = steps ? x0 + (x1 - x0) * i / steps : x0;
            const int y = steps ? y0 + (y1 - y0) * i / steps : y0;
            // Subtracting thickness / 2 and adding the whole thickness keeps odd widths exact: 3
            // covers x - 1 to x + 1.
            Rect(x - thickness / 2, y - thickness / 2, x - thickness / 2 + thickness,
                 y - thickness / 2 + thickness, rgb);
        }
    }
};


} // namespace

Image PaintFrame(const Paint& paint, int width, int height, int frame, int frames) {
    if (width < 1 || height < 1 || width > 4096 || height > 4096)
        throw std::invalid_argument("image size " + std::to_string(width) + "x" + std::to_string(height) +
                                    " outside 1..4096");
    // A "logo" without lettering skips PaintArt and gets the block letters below.
    if (paint.shape != "logo" || !paint.lettering.rgba.empty()) {
        ArtCanvas art(width, height);
        if (PaintArt(paint, art, frame, frames)) return art.image();
    }
    // The fallback starts from all zeros, fully transparent, so unpainted pixels stay see-through.
    GameImages_Canvas c;
    c.image.width = width;
    c.image.height = height;
    c.image.rgba.assign(size_t(width) * size_t(height) * 4, 0);
    const int w = width, h = height;
    // Later frames are a little lighter, so animation shows.
    const uint32_t main = frames > 1 ? ArtShade(paint.colour, 100 + 25 * frame) : paint.colour;
    const uint32_t accent = paint.accent;
    const std::string& s = paint.shape;
    if (s == "cell") {
        c.Rect(0, 0, w, h, main, 96);
        c.Rect(0, 0, w, 2, accent);
        c.Rect(0, h - 2, w, h, accent);
        c.Rect(0, 0, 2, h, accent);
        c.Rect(w - 2, 0, w, h, accent);
    } else if (s == "disc") {
        c.Ellipse(0, 0, w, h, accent);
        c.Ellipse(w / 8, h / 8, w - w / 8, h - h / 8, main);
    } else if (s == "ring") {
        c.Ellipse(0, 0, w, h, main);
        c.Ellipse(w / 5, h / 5, w - w / 5, h - h / 5, 0, 0); // a see-through hole
    } else if (s == "box") {
        c.Rect(0, 0, w, h, accent);
        // The extra 1 keeps a border of at least one pixel when w / 10 or h / 10 rounds down to 0.
        c.Rect(w / 10 + 1, h / 10 + 1, w - w / 10 - 1, h - h / 10 - 1, main);
    } else if (s == "figure") {
        const int headH = h / 4;
        c.Ellipse(w / 3, 0, w - w / 3, headH, ArtShade(main, 130));
        c.Rect(w / 4, headH, w - w / 4, h * 3 / 4, main);
        c.Rect(w / 4, h * 3 / 4, w / 2 - 1, h, accent);
        c.Rect(w / 2 + 1, h * 3 / 4, w - w / 4, h, accent);
        // The arms move in opposition: in frame 1 the left one ends 2 pixels lower and the right
        // one 2 pixels higher than in frame 0.
        c.Rect(w / 8, headH + 2, w / 4, h / 2 + frame * 2, main);
        c.Rect(w - w / 4, headH + 2, w - w / 8, h / 2 - frame * 2, main);
    } else if (s == "tree") {
        c.Rect(w * 2 / 5, h / 2, w - w * 2 / 5, h, accent);
        c.Ellipse(0, 0, w, h * 2 / 3, main);
    } else if (s == "blade") {
        c.Line(w / 8, h - h / 8, w - w / 8, h / 8, std::max(2, w / 10), main);
        c.Line(w / 8, h - h / 8, w / 3, h - h / 3, std::max(3, w / 8), accent);
    } else if (s == "diamond") {
        for (int y = 0; y < h; ++y) {
            // The half width grows by row to the middle, then mirrors: 8 x 8 gives 0, 1, 2, 3, 3,
            // 2, 1, 0, so rows are 1 to 7 pixels wide.
            const int half = (y < h / 2 ? y : h - 1 - y) * w / std::max(1, h);
            c.Rect(w / 2 - half, y, w / 2 + half + 1, y + 1, main);
        }
    } else if (s == "island") {
        c.Ellipse(0, h / 8, w, h - h / 8, ArtShade(main, 70));
        c.Ellipse(w / 16, h / 5, w - w / 16, h - h / 5, main);
        c.Ellipse(w / 4, h / 3, w - w / 4, h - h / 3, accent);
    } else if (s == "logo") {
        c.Rect(0, h / 3, w, h - h / 3, accent, 160);
        const int letters = 9;
        for (int i = 0; i < letters; ++i) {
            // Nine letters and ten equal gaps make 19 columns, with letter i in column 2i + 1: at
            // w = 190 the first spans 10 to 20, the last 170 to 180. Odd letters sit h / 16 lower
            // than even ones.
            const int x0 = w * (2 * i + 1) / (2 * letters + 1), x1 = w * (2 * i + 2) / (2 * letters + 1);
            c.Rect(x0, h / 4 + (i % 2) * h / 16, x1, h - h / 4 - ((i + 1) % 2) * h / 16, main);
        }
    } else if (s == "raft") {
        const int planks = 5;
        for (int i = 0; i < planks; ++i) {
            // Each plank stops 2 pixels short of the next, leaving a clear gap that the two accent
            // bands, painted afterwards, bridge.
            const int x0 = w * i / planks, x1 = w * (i + 1) / planks - 2;
            c.Rect(x0, h / 8, x1, h - h / 8, i % 2 ? main : ArtShade(main, 85));
        }
        c.Rect(0, h / 3, w, h / 3 + 3, accent);
        c.Rect(0, h * 2 / 3, w, h * 2 / 3 + 3, accent);
    } else if (s == "bar") {
        c.Rect(0, 0, w, h, accent, 128);
        c.Rect(2, 2, w - 2, h - 2, main, 200);
    } else if (s == "spark") {
        c.Line(0, h / 2, w - 1, h / 2, std::max(1, h / 6), main);
        c.Line(w / 2, 0, w / 2, h - 1, std::max(1, w / 6), main);
        c.Ellipse(w / 3, h / 3, w - w / 3, h - h / 3, accent);
    } else {
        throw std::invalid_argument("unknown shape \"" + s + "\"");
    }
    return c.image;
}

namespace {

// The io pointer is the vector that EncodePng registered, so it must outlive the png struct.
void GameImages_Write(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
// A vector has nothing to flush, but the callback must be given: with a null one libpng may fall
// back to flushing the io pointer as a FILE.
void GameImages_Flush(png_structp) {}
// libpng requires that its error handler not return; throwing meets that and carries the message
// out to the catch in EncodePng.
[[noreturn]] void GameImages_Error(png_structp, png_const_charp message) {
    throw std::runtime_error(std::string("PNG encoding failed: ") + message);
}

} // namespace

std::vector<uint8_t> EncodePng(const Image& image) {
    // The exact size match keeps every row pointer taken below inside the buffer.
    if (image.width < 1 || image.height < 1 ||
        image.rgba.size() != size_t(image.width) * size_t(image.height) * 4)
        throw std::invalid_argument("image to encode has no pixels or a wrong pixel count");
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, GameImages_Error, nullptr);
    if (!png) throw std::runtime_error("PNG encoder could not start");
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        throw std::runtime_error("PNG encoder could not start");
    }
    // From here both structs exist, so any exception, a failed vector growth included, must
    // release them before it travels on.
    try {
        png_set_write_fn(png, &out, GameImages_Write, GameImages_Flush);
        png_set_compression_level(png, 6);
        png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8,
                     PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < image.height; ++y)
            png_write_row(png, const_cast<png_bytep>(&image.rgba[size_t(y) * size_t(image.width) * 4]));
        png_write_end(png, nullptr);
    } catch (...) {
        png_destroy_write_struct(&png, &info);
        throw;
    }
    png_destroy_write_struct(&png, &info);
    return out;
}

} // namespace gameassets
