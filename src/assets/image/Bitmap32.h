#pragma once
// CBitmap32: the in-memory 32-bit image of sprite and background frames,
// row by row, top row first, alpha in bits 24-31. A pixel is transparent
// when its alpha is 0. Every operation does nothing on an invalid bitmap.

#include "assets/image/ImageDecode.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

static_assert(std::endian::native == std::endian::little,
              "pixel words are read as little-endian R, G, B, A bytes");

class IBitmap;
class TBitmap;

// The pixel words of a bitmap, in a malloc block so that a decoded image's
// pixels are taken over as they are, never copied. An allocation that fails
// throws std::bad_alloc, as a vector's would.
class PixelWords {
public:
    PixelWords() = default;
    PixelWords(const PixelWords& other) { CopyFrom(other.data(), other.size()); }
    PixelWords& operator=(const PixelWords& other);
    PixelWords(PixelWords&& other) noexcept
        : m_words(std::move(other.m_words)), m_count(std::exchange(other.m_count, 0)) {}
    PixelWords& operator=(PixelWords&& other) noexcept {
        m_words = std::move(other.m_words);
        m_count = std::exchange(other.m_count, 0);
        return *this;
    }

    // Takes over a block of count words allocated with malloc.
    static PixelWords Adopt(PixelBlock block, size_t count);
    // count words left as they are, of value, or copied from words.
    void Allocate(size_t count);
    void Fill(size_t count, uint32_t value);
    void CopyFrom(const uint32_t* words, size_t count);

    uint32_t* data() { return m_words.get(); }
    const uint32_t* data() const { return m_words.get(); }
    size_t size() const { return m_count; }
    uint32_t* begin() { return data(); }
    uint32_t* end() { return data() + m_count; }
    uint32_t& operator[](size_t i) { return m_words[i]; }
    const uint32_t& operator[](size_t i) const { return m_words[i]; }

private:
    struct Free {
        void operator()(uint32_t* p) const { std::free(p); }
    };
    std::unique_ptr<uint32_t[], Free> m_words;
    size_t m_count = 0;
};

struct OpaqueBounds {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

class CBitmap32 {
public:
    CBitmap32() = default;
    // Sizes below 1 become 1; colour is 0xBBGGRR, stored opaque as
    // 0xFF000000 | red << 16 | green << 8 | blue.
    CBitmap32(int32_t width, int32_t height, uint32_t colour);
    // width * height words copied (none: invalid).
    static CBitmap32 FromPixels(const uint32_t* pixels, int32_t width, int32_t height);
    // Takes over a decoded image's pixels (none: invalid).
    static CBitmap32 FromDecoded(DecodedImage image);
    virtual ~CBitmap32() = default;
    CBitmap32(const CBitmap32&) = default;
    CBitmap32& operator=(const CBitmap32&) = default;
    // A moved-from bitmap is invalid.
    CBitmap32(CBitmap32&& other) noexcept
        : m_valid(std::exchange(other.m_valid, false)), m_width(std::exchange(other.m_width, 0)),
          m_height(std::exchange(other.m_height, 0)), m_pixels(std::move(other.m_pixels)) {}
    CBitmap32& operator=(CBitmap32&& other) noexcept {
        m_valid = std::exchange(other.m_valid, false);
        m_width = std::exchange(other.m_width, 0);
        m_height = std::exchange(other.m_height, 0);
        m_pixels = std::move(other.m_pixels);
        return *this;
    }

    // From a 24- or 32-bit bitmap: the first three bytes of each pixel with
    // alpha 255; any other format gives an invalid bitmap.
    static CBitmap32 FromBitmap(const IBitmap& bitmap, bool removeBackground, bool smoothEdges);
    // Valid only when the source is valid, x, y >= 0, width, height > 0 and
    // the rectangle lies inside the source.
    static CBitmap32 FromRegion(const CBitmap32& source, int32_t x, int32_t y, int32_t width, int32_t height);

    bool IsValid() const { return m_valid; }
    void Assign(const CBitmap32& other) { *this = other; }
    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    int32_t DataSize() const { return m_valid ? m_width * m_height * 4 : 0; }
    const uint32_t* Pixels() const { return m_valid ? m_pixels.data() : nullptr; }
    uint32_t Pixel(int32_t x, int32_t y) const { return m_pixels[size_t(y) * size_t(m_width) + size_t(x)]; }
    void SetPixel(int32_t x, int32_t y, uint32_t value) {
        m_pixels[size_t(y) * size_t(m_width) + size_t(x)] = value;
    }

    OpaqueBounds GetOpaqueBounds() const;
    std::unique_ptr<TBitmap> ToBitmap() const;
    void RemoveBackground();
    void FillTransparent();
    void SmoothEdges();
    void SetAlphaFromBitmap(const CBitmap32& other);
    void Resize(int32_t width, int32_t height);

private:
    bool Usable() const { return m_valid && m_width > 0 && m_height > 0; }

    bool m_valid = false;
    int32_t m_width = 0;
    int32_t m_height = 0;
    PixelWords m_pixels;
};
