#pragma once
// Image decoding: PNG (libpng), GIF (giflib), JPEG (libjpeg) held in memory
// become 32-bit pixels, R, G, B, A bytes in memory, top row first. The
// decoders are stateless: each returns a buffer it hands to the caller. Their
// readers stop at the end of the data, so a truncated image fails cleanly.
// Library errors unwind with longjmp only inside the C-facing functions.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

// Pixel block allocated with malloc (the libraries' side of the boundary
// fills it); released with free.
struct PixelFree {
    void operator()(uint8_t* p) const { std::free(p); }
};
using PixelBlock = std::unique_ptr<uint8_t[], PixelFree>;

struct DecodedImage {
    int32_t width = -1;
    int32_t height = -1;
    PixelBlock pixels;
    // Why a GIF or JPEG failed (the library's words), empty otherwise.
    std::string error;

    explicit operator bool() const { return pixels != nullptr; }
    size_t ByteSize() const { return pixels ? size_t(width) * size_t(height) * 4 : 0; }
};

// Largest image accepted, in pixels (a hostile header cannot ask for more).
constexpr uint64_t kImageMaxPixels = uint64_t(1) << 26;
constexpr uint32_t kImageMaxSide = 32768;

// The pixel limit in force (default kImageMaxPixels); a fuzzer lowers it.
void Image_SetPixelLimit(uint64_t pixels);
uint64_t Image_PixelLimit();

// The texture scale by which pages that may be scaled are halved (default 1).
void Image_SetTextureScale(int scale);

// PNG of any colour type, bit depth and interlacing: 16-bit channels are
// reduced to 8, grey and palette images expanded to RGB, transparency chunks
// become alpha, images without alpha get an opaque one. With mayScale the
// result is halved once per factor of two of the texture scale. Failure: no
// pixels, sizes -1, "Not a PNG" / "ReadPNG :: a PNG error occured" logged.
DecodedImage PNG_Decode(const uint8_t* data, size_t length, bool mayScale);
// The size PNG_Decode gives, from the header alone: its checks of the
// header and limits and its messages, but not of the pixel data.
bool PNG_DecodedSize(const uint8_t* data, size_t length, bool mayScale, int32_t* width, int32_t* height);
// Reads up to the header only; false and -1 sizes on failure.
bool Image_GetPNGSize(const uint8_t* data, size_t length, int32_t* width, int32_t* height);

enum class ImageFormat { Unknown, Png, Gif, Jpeg };
// By signature: 89 "PNG", "GIF8", FF D8 FF.
ImageFormat Image_FormatOf(const uint8_t* data, size_t length);
// The size the header claims (a GIF's logical screen), read without
// decoding and without the decoders' size limits, so a caller can weigh it
// first; false when the header cannot be read.
bool Image_ReadSize(const uint8_t* data, size_t length, int32_t* width, int32_t* height);

// The first image of a GIF placed on its logical screen; pixels outside the
// frame are transparent. None (no message, the reason in error) on failure.
DecodedImage GIF_DecodeImage(const uint8_t* data, size_t length);
// JPEG with 1, 3 or 4 components. None (no message, the reason in error) on
// failure.
DecodedImage JPEG_DecodeImage(const uint8_t* data, size_t length);

// The texture-scale reduction: a width x height RGBA image becomes
// width / 2 x height / 2 in place, each pixel the average of a 2 x 2 block.
void Image_Halve(uint8_t* pixels, int32_t* width, int32_t* height);

// The held-slot interface: Image_DecodePNG keeps the decoded image until
// Image_FreePNG (a decode while one is held returns the held image).
const uint8_t* Image_DecodePNG(const uint8_t* data, size_t length, int32_t* width, int32_t* height,
                               bool mayScale);
void Image_FreePNG();

// Chooses by signature: FF D8 FF tries JPEG, "GIF8" GIF; otherwise, or when
// that fails, PNG without scaling.
DecodedImage Image_DecodeAny(const uint8_t* data, size_t length);
