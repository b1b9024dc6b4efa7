/*
 * Builds 32-bit images from raw words, decoded files, locked bitmaps or a region of another image,
 * then edits them in place: background keying, edge softening, alpha masking and nearest-neighbour
 * resizing. Refused input comes back as an invalid bitmap, not as an error. The words live in
 * PixelWords, which owns the block and its count; width, height and block have to change together,
 * because Pixel and SetPixel index without a range check. Background removal clears alpha first,
 * and colour filling and edge smoothing then work from the transparent pixels it leaves.
 */
#include "assets/image/Bitmap32.h"

#include "assets/image/Bitmap.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace {

constexpr uint32_t kAlphaMask = 0xFF000000u;

// Alpha is the top byte, so one compare finds alpha 0 whatever the colour: 0x00FFFFFF is
// transparent, 0x01000000 is not.
bool Transparent(uint32_t pixel) {
    return pixel < 0x1000000u;
}

} // namespace

PixelWords& PixelWords::operator=(const PixelWords& other) {
    // CopyFrom frees the current block before it reads the source, so self-assignment would read
    // freed memory.
    if (this != &other) CopyFrom(other.data(), other.size());
    return *this;
}

PixelWords PixelWords::Adopt(PixelBlock block, size_t count) {
    PixelWords words;
    if (!block || count == 0) return words;
    // malloc's alignment suits words; the block holds count of them.
    words.m_words.reset(reinterpret_cast<uint32_t*>(block.release()));
    words.m_count = count;
    return words;
}

void PixelWords::Allocate(size_t count) {
    // The old block goes before the new one is requested, so both are never held together, and a
    // throw below leaves an empty object rather than a count without a block.
    m_words.reset();
    m_count = 0;
    if (count == 0) return;
    // Without this test the byte count could wrap and a small block would pass for a large one.
    if (count > SIZE_MAX / sizeof(uint32_t)) throw std::bad_alloc();
    m_words.reset(static_cast<uint32_t*>(std::malloc(count * sizeof(uint32_t))));
    if (!m_words) throw std::bad_alloc();
    m_count = count;
}

void PixelWords::Fill(size_t count, uint32_t value) {
    Allocate(count);
    std::fill(begin(), end(), value);
}

void PixelWords::CopyFrom(const uint32_t* words, size_t count) {
    Allocate(count);
    // An empty source may have a null pointer, which memcpy must not be given even for zero bytes.
    if (count) std::memcpy(data(), words, count * sizeof(uint32_t));
}

CBitmap32::CBitmap32(int32_t width, int32_t height, uint32_t colour)
    : m_valid(true), m_width(std::max(width, 1)), m_height(std::max(height, 1)) {
    // Red and blue trade places: colour 0x123456 has red 0x56, green 0x34 and blue 0x12, and is
    // stored as 0xFF563412.
    const uint32_t red = colour & 0xFF, green = (colour >> 8) & 0xFF, blue = (colour >> 16) & 0xFF;
    m_pixels.Fill(size_t(m_width) * size_t(m_height), kAlphaMask | red << 16 | green << 8 | blue);
}

CBitmap32 CBitmap32::FromPixels(const uint32_t* pixels, int32_t width, int32_t height) {
    CBitmap32 result;
    if (!pixels || width <= 0 || height <= 0) return result;
    result.m_pixels.CopyFrom(pixels, size_t(width) * size_t(height));
    result.m_valid = true;
    result.m_width = width;
    result.m_height = height;
    return result;
}

CBitmap32 CBitmap32::FromDecoded(DecodedImage image) {
    CBitmap32 result;
    if (!image || image.width <= 0 || image.height <= 0) return result;
    result.m_pixels = PixelWords::Adopt(std::move(image.pixels), size_t(image.width) * size_t(image.height));
    result.m_valid = true;
    result.m_width = image.width;
    result.m_height = image.height;
    return result;
}

CBitmap32 CBitmap32::FromBitmap(const IBitmap& bitmap, bool removeBackground, bool smoothEdges) {
    CBitmap32 result;
    auto& source = const_cast<IBitmap&>(bitmap);
    const int32_t format = source.GetFormat(), width = source.GetWidth(), height = source.GetHeight();
    if ((format != 6 && format != 7) || width <= 0 || height <= 0) return result;
    // Format 6 is read as three bytes a pixel and format 7 as four, where the fourth byte is
    // stepped over and not used as alpha.
    const size_t bytes = format == 6 ? 3 : 4;
    result.m_pixels.Allocate(size_t(width) * size_t(height));
    result.m_valid = true;
    result.m_width = width;
    result.m_height = height;
    for (int32_t y = 0; y < height; ++y) {
        int32_t stride = 0;
        // Each row is found by its own Lock call, so stride is not needed to step between rows. A
        // null row discards everything copied so far.
        const uint8_t* row = source.Lock(y, &stride);
        if (!row) return CBitmap32();
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* p = row + size_t(x) * bytes;
            result.m_pixels[size_t(y) * size_t(width) + size_t(x)] =
                kAlphaMask | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
        }
    }
    // Smoothing depends on removal: with every alpha still 255 there would be no transparent pixel
    // for it to work from.
    if (removeBackground) {
        result.RemoveBackground();
        if (smoothEdges) result.SmoothEdges();
    }
    return result;
}

CBitmap32 CBitmap32::FromRegion(const CBitmap32& source, int32_t x, int32_t y, int32_t width,
                                int32_t height) {
    CBitmap32 result;
    if (!source.Usable() || x < 0 || y < 0 || width <= 0 || height <= 0) return result;
    // The sums are 64-bit because x + width can pass INT32_MAX, and a wrapped sum would slip under
    // the source's width.
    if (int64_t(x) + width > source.m_width || int64_t(y) + height > source.m_height) return result;
    result.m_pixels.Allocate(size_t(width) * size_t(height));
    result.m_valid = true;
    result.m_width = width;
    result.m_height = height;
    for (int32_t row = 0; row < height; ++row)
        std::memcpy(&result.m_pixels[size_t(row) * size_t(width)],
                    &source.m_pixels[size_t(y + row) * size_t(source.m_width) + size_t(x)],
                    size_t(width) * 4);
    return result;
}

// The bounds are inclusive. A fully transparent image keeps the inverted start values, so a 4 x 3
// one gives left 3, top 2, right 0, bottom 0; an invalid bitmap gives all zeros.
OpaqueBounds CBitmap32::GetOpaqueBounds() const {
    OpaqueBounds bounds;
    if (!Usable()) return bounds;
    bounds = {m_width - 1, m_height - 1, 0, 0};
    for (int32_t y = 0; y < m_height; ++y)
        for (int32_t x = 0; x < m_width; ++x) {
            if (Transparent(Pixel(x, y))) continue;
            bounds.left = std::min(bounds.left, x);
            bounds.right = std::max(bounds.right, x);
            bounds.top = std::min(bounds.top, y);
            bounds.bottom = std::max(bounds.bottom, y);
        }
    return bounds;
}

std::unique_ptr<TBitmap> CBitmap32::ToBitmap() const {
    if (!Usable()) return nullptr;
    return std::make_unique<TBitmap>(m_pixels.data(), m_width, m_height);
}

// The bottom-left pixel's colour is the background. Every pixel of that colour loses its alpha,
// connected to the corner or not, and alpha plays no part in the comparison.
void CBitmap32::RemoveBackground() {
    if (!Usable()) return;
    const uint32_t background = Pixel(0, m_height - 1) & ~kAlphaMask;
    for (uint32_t& pixel : m_pixels)
        if ((pixel & ~kAlphaMask) == background) pixel &= ~kAlphaMask;
    FillTransparent();
}

// Gives each transparent pixel the colour of its first non-transparent neighbour, tried left,
// right, up, down. The written word keeps alpha 0, so it never serves as a source for the next
// pixel and colour spreads by exactly one pixel, even though the pass works in place.
void CBitmap32::FillTransparent() {
    if (!Usable()) return;
    for (int32_t y = 0; y < m_height; ++y)
        for (int32_t x = 0; x < m_width; ++x) {
            if (!Transparent(Pixel(x, y))) continue;
            const int32_t at[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
            for (const auto& n : at) {
                if (n[0] < 0 || n[0] >= m_width || n[1] < 0 || n[1] >= m_height) continue;
                const uint32_t neighbour = Pixel(n[0], n[1]);
                if (Transparent(neighbour)) continue;
                SetPixel(x, y, neighbour & ~kAlphaMask);
                break;
            }
        }
}

// Each transparent pixel takes 32 off the alpha of the pixels around it, so an opaque pixel
// touching three of them ends at 255 - 96 = 159. From 255 the lowest result is 31, as values below
// 32 are left alone. An alpha that is a multiple of 32 can reach 0, and if that pixel comes later
// in the scan it then counts as transparent itself.
void CBitmap32::SmoothEdges() {
    if (!Usable()) return;
    for (int32_t y = 0; y < m_height; ++y)
        for (int32_t x = 0; x < m_width; ++x) {
            if (!Transparent(Pixel(x, y))) continue;
            for (int32_t ny = std::max(y - 1, 0); ny <= std::min(y + 1, m_height - 1); ++ny)
                for (int32_t nx = std::max(x - 1, 0); nx <= std::min(x + 1, m_width - 1); ++nx) {
                    const uint32_t pixel = Pixel(nx, ny);
                    const uint32_t alpha = pixel >> 24;
                    if (alpha >= 32) SetPixel(nx, ny, (pixel & ~kAlphaMask) | (alpha - 32) << 24);
                }
        }
}

// Uses the other image's brightness, the mean of its three colour bytes, as a mask over the shared
// top-left area. Alpha is only ever lowered: 200 under a colour of 90, 120, 150 becomes 120, while
// 100 stays 100. Pixels outside the shared area keep theirs.
void CBitmap32::SetAlphaFromBitmap(const CBitmap32& other) {
    if (!Usable() || !other.Usable()) return;
    const int32_t width = std::min(m_width, other.m_width), height = std::min(m_height, other.m_height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t source = other.Pixel(x, y);
            const uint32_t brightness =
                ((source & 0xFF) + ((source >> 8) & 0xFF) + ((source >> 16) & 0xFF)) / 3;
            const uint32_t pixel = Pixel(x, y);
            const uint32_t alpha = std::min(pixel >> 24, brightness);
            SetPixel(x, y, (pixel & ~kAlphaMask) | alpha << 24);
        }
}

void CBitmap32::Resize(int32_t width, int32_t height) {
    if (!Usable() || width <= 0 || height <= 0 || (width == m_width && height == m_height)) return;
    // Pixel reads the old block with the old width, so the result goes to a separate block and the
    // size changes last. Each target takes the source pixel at x * old / new, rounded down: from 5
    // columns to 2, columns 0 and 2 are kept.
    PixelWords resized;
    resized.Allocate(size_t(width) * size_t(height));
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            resized[size_t(y) * size_t(width) + size_t(x)] =
                Pixel(int32_t(int64_t(x) * m_width / width), int32_t(int64_t(y) * m_height / height));
    m_pixels = std::move(resized);
    m_width = width;
    m_height = height;
}
