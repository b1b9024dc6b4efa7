// Any bytes through every image decoder (PNG with and without halving, the
// PNG size probes, GIF, JPEG, BMP, "RAW " blocks): each must decode or fail
// cleanly, never read outside the input, and a decoded image must fill its
// whole buffer.

#include "assets/image/Bitmap.h"
#include "assets/image/Bitmap32.h"
#include "assets/image/ImageDecode.h"
#include "assets/image/RawImage.h"
#include "core/base/Console.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

DummyConsole g_imageDecodeQuiet;

void ImageDecodeFuzz_SetUp() {
    g_LogConsole = &g_imageDecodeQuiet;
    g_DebugConsole = &g_imageDecodeQuiet;
    // Hostile headers may ask for huge images; a small limit keeps runs fast.
    Image_SetPixelLimit(uint64_t(1) << 20);
}

// Reads every byte so the sanitiser sees an uninitialised or short buffer.
void Touch(const DecodedImage& image) {
    if (!image) return;
    if (image.width <= 0 || image.height <= 0) std::abort();
    volatile uint32_t sum = 0;
    for (size_t i = 0; i < image.ByteSize(); ++i)
        sum = sum + image.pixels[i];
}

// An image decoded by its own format's reader has the size its header
// claims: what the run-time image budget is weighed with.
void SameSizeAsHeader(const DecodedImage& image, const uint8_t* bytes, size_t size, ImageFormat format) {
    if (!image || Image_FormatOf(bytes, size) != format) return;
    int32_t width = 0, height = 0;
    if (!Image_ReadSize(bytes, size, &width, &height) || width != image.width || height != image.height)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (ImageDecodeFuzz_SetUp(), true);
    (void)ready;
    // An exact-size copy so a read past the end is caught.
    std::vector<uint8_t> input(data, data + size);
    const uint8_t* bytes = input.empty() ? nullptr : input.data();

    Image_SetTextureScale(1);
    const DecodedImage png = PNG_Decode(bytes, size, false);
    Touch(png);
    SameSizeAsHeader(png, bytes, size, ImageFormat::Png);
    Image_SetTextureScale(4);
    const DecodedImage halved = PNG_Decode(bytes, size, true);
    Touch(halved);
    int32_t width = 0, height = 0;
    Image_GetPNGSize(bytes, size, &width, &height);
    // What the header promises is what a decode that succeeds gives.
    const bool sized = PNG_DecodedSize(bytes, size, true, &width, &height);
    if (halved && (!sized || width != halved.width || height != halved.height)) std::abort();
    const DecodedImage gif = GIF_DecodeImage(bytes, size);
    Touch(gif);
    SameSizeAsHeader(gif, bytes, size, ImageFormat::Gif);
    const DecodedImage jpeg = JPEG_DecodeImage(bytes, size);
    Touch(jpeg);
    SameSizeAsHeader(jpeg, bytes, size, ImageFormat::Jpeg);

    TBitmap bitmap;
    if (bitmap.LoadFromMemory(bytes, size)) {
        const CBitmap32 b32 = CBitmap32::FromBitmap(bitmap, true, true);
        if (b32.IsValid()) b32.GetOpaqueBounds();
    }
    RawImageInfo raw;
    if (RawImage_Read(bytes, size, &raw)) RawImage_Pixels(raw);
    return 0;
}
