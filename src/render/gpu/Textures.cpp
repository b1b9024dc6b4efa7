/*
 * Manages textures from their CPU pixels or image bytes to their GPU copies, the eight texture
 * stages and the stack of render targets. A texture is created without a GPU copy;
 * GR_Texture_Prepare has SetupD3DTexture make one when it is missing, belongs to an earlier device
 * or has the wrong mip levels. Binding goes through Prepare, which also resolves a multisampled
 * target before it is sampled. The top entry of the target stack decides where drawing lands.
 * Switching targets and reading or writing regions submit waiting vertices first, so that these
 * draw under the old conditions. The static tables hold plain pointers, so a texture must be taken
 * out of them before it is deleted.
 */
#include "render/gpu/Textures.h"

#include "render/display/DebugTiming.h"

#include "assets/builtins/TextureLog.h"
#include "assets/image/ImageDecode.h"
#include "core/base/Console.h"
#include "core/memory/MemoryManager.h"
#include "core/memory/Quarantine.h"
#include "core/error/RuntimeError.h"
#include "render/gpu/GpuCore.h"
#include "render/gpu/Matrix.h"
#include "render/gpu/RenderStates.h"
#include "render/gpu/StateCache.h"
#include "render/gpu/VertexBuilder.h"
#include "render/gpu/Viewport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <emmintrin.h>
#include <memory>

namespace {

// One level of the target stack. The pointers are not owned; GR_ForgetRenderTarget clears them
// when a texture goes away. GR_SetRenderTarget makes depth follow colour 0, and whether that
// texture has a depth buffer is checked where it is used.
struct TextureTargetEntry {
    GR_Texture* colour[4] = {};
    GR_Texture* depth = nullptr;
};

// Head of a list linked through next, newest first. It lets GR_Texture_ReleaseAllGPU reach the
// textures when their GPU copies have to go.
GR_Texture* s_textureList = nullptr;
GR_Texture* s_whiteTexture = nullptr;
GR_Texture* s_screenTarget = nullptr;
// Whether the screen target may be the back buffer itself (RUNNER_SCREEN_TARGET
// "texture" keeps it a texture of its own).
bool s_screenTargetWindowAllowed = [] {
    const char* choice = std::getenv("RUNNER_SCREEN_TARGET");
    return !(choice && std::strcmp(choice, "texture") == 0);
}();
// Entry 0 is the base and eight more can be pushed on it, so s_targetTop runs from 0 to 8.
TextureTargetEntry s_targetStack[9];
int s_targetTop = 0;
// The texture set on each stage, or null when there is none or it had no usable GPU copy.
GR_Texture* s_stageTextures[8] = {};
// What each stage was last given on the device, and on which device: the
// white texture's copy may stand behind a null entry.
gpu::Handle s_stageHandles[8] = {};
uint64_t s_stageGenerations[8] = {};
int s_currentStage = 0;
int s_displayWidth = 1, s_displayHeight = 1;
// Used both as the sample count and as the bit number tested in the device's support mask: 4
// samples need bit 0x10. Values below 1 mean no multisampling.
int s_msaaSamples = 0;

// Built byte by byte, lowest first, so the address needs no alignment and the result does not
// depend on the machine's byte order.
uint32_t Texture_ReadU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Rounds up to a power of two and then limits to cap: 300 becomes 512, and 5000 with a cap of 4096
// becomes 4096. The 64-bit counter matters for sizes above 2^31, where a 32-bit one would wrap to
// 0 and loop forever.
uint32_t Texture_PowerOfTwo(uint32_t size, uint32_t cap) {
    uint64_t p = 1;
    while (p < size) p <<= 1;
    return uint32_t(std::min<uint64_t>(p, cap));
}

bool Texture_IsRaw(const uint8_t* block, size_t length) {
    return block && length >= 16 && Texture_ReadU32(block) == kRawImageMagic;
}

// The handle and device generation are recorded with the bind because s_stageTextures cannot show
// that white stands in for an empty stage. GR_StageSamplesWhite relies on this record.
void Texture_BindStage(gpu::Device* device, int stage, gpu::Handle handle) {
    s_stageHandles[stage] = handle;
    s_stageGenerations[stage] = GR_DeviceGeneration();
    device->SetTexture(stage, handle);
}

// Compares the first four bytes of the PNG signature, 89 50 4E 47, read as a little-endian word.
bool Texture_IsPng(const uint8_t* block, size_t length) {
    return block && length >= 4 && Texture_ReadU32(block) == 0x474E5089u;
}

// A "RAW " block must hold its whole pixel rectangle.
bool Texture_RawFits(const uint8_t* block, size_t length, uint32_t* width, uint32_t* height, int* format) {
    if (!Texture_IsRaw(block, length)) return false;
    uint32_t w = Texture_ReadU32(block + 4), h = Texture_ReadU32(block + 8);
    // The header is four words: magic, width, height and pixel kind. Kind 1 is format 11 with two
    // bytes a pixel, and any other kind is format 6 with four.
    int fmt = Texture_ReadU32(block + 12) == 1 ? 11 : 6;
    uint64_t bytes = uint64_t(w) * uint64_t(h) * (fmt == 11 ? 2u : 4u);
    // Texture_IsRaw has made sure of at least 16 bytes, so the subtraction cannot wrap. The
    // outputs are written only once the block is accepted.
    if (w == 0 || h == 0 || bytes > length - 16) return false;
    *width = w, *height = h, *format = fmt;
    return true;
}

// Walks the links themselves rather than the textures, so removing the head needs no special case.
// A texture that is not in the list changes nothing.
void Texture_Unlink(GR_Texture* texture) {
    for (GR_Texture** at = &s_textureList; *at; at = &(*at)->next)
        if (*at == texture) {
            *at = texture->next;
            return;
        }
}

// The next mip level: each pixel averages (rounding down) the 2 x 2 block
// below it, an odd last row or column left out; a level one pixel wide or
// high averages pairs. to may be from itself: no pixel is written before
// the ones it covers are read.
void Texture_HalveLevel(const uint8_t* from, uint32_t w, uint32_t h, uint8_t* to, uint32_t nw, uint32_t nh) {
    // With one side equal to 1 the pixels lie in a single run, so one index serves rows and
    // columns alike. A run of 5 gives two pixels, from 0 and 1 and from 2 and 3, and pixel 4 is
    // left out.
    if (w == 1 || h == 1) {
        const uint32_t count = w == 1 ? nh : nw;
        for (uint32_t i = 0; i < count; i++) {
            const uint32_t i0 = std::min(2 * i, std::max(w, h) - 1), i1 = std::min(2 * i + 1, std::max(w, h) - 1);
            for (int c = 0; c < 4; c++) to[i * 4 + c] = uint8_t((uint32_t(from[i0 * 4 + c]) + from[i1 * 4 + c]) >> 1);
        }
        return;
    }
    // Four pixels at a time: the even and odd bytes of each pixel as 16-bit
    // lanes, the two rows summed, then each pixel's neighbour added in.
    const __m128i even = _mm_set1_epi32(0x00FF00FF);
    for (uint32_t y = 0; y < nh; y++) {
        // Output row y covers source rows 2y and 2y + 1. The stride uses the full source width, so
        // an odd last column is stepped over without being read.
        const uint8_t* row0 = from + size_t(2 * y) * w * 4;
        const uint8_t* row1 = row0 + size_t(w) * 4;
        uint8_t* out = to + size_t(y) * nw * 4;
        uint32_t x = 0;
        // Each turn reads eight pixels from both rows and writes four. A source pixel takes 4
        // bytes and an output pixel covers two of them, hence the offset x * 8.
        for (; x + 4 <= nw; x += 4) {
            const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row0 + x * 8));
            const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row0 + x * 8 + 16));
            const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row1 + x * 8));
            const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row1 + x * 8 + 16));
            // Each 64-bit half holds two neighbouring pixels. The shift by 32 adds the right one
            // to the left, and the shuffle then gathers the four finished sums. The largest sum is
            // 4 * 255 = 1020, which fits a 16-bit lane.
            auto pairs = [](__m128i sum0, __m128i sum1) {
                sum0 = _mm_add_epi16(sum0, _mm_srli_epi64(sum0, 32));
                sum1 = _mm_add_epi16(sum1, _mm_srli_epi64(sum1, 32));
                return _mm_unpacklo_epi64(_mm_shuffle_epi32(sum0, _MM_SHUFFLE(3, 1, 2, 0)),
                                          _mm_shuffle_epi32(sum1, _MM_SHUFFLE(3, 1, 2, 0)));
            };
            const __m128i e = pairs(_mm_add_epi16(_mm_and_si128(a0, even), _mm_and_si128(a1, even)),
                                    _mm_add_epi16(_mm_and_si128(b0, even), _mm_and_si128(b1, even)));
            const __m128i o = pairs(_mm_add_epi16(_mm_srli_epi16(a0, 8), _mm_srli_epi16(a1, 8)),
                                    _mm_add_epi16(_mm_srli_epi16(b0, 8), _mm_srli_epi16(b1, 8)));
            // Divides the sums by four, dropping the remainder, and moves the odd bytes back into
            // place. Values 10, 11, 12 and 14 add up to 47 and give 11, the same as the scalar
            // loop below.
            const __m128i pixels = _mm_or_si128(_mm_srli_epi16(e, 2), _mm_slli_epi16(_mm_srli_epi16(o, 2), 8));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * 4), pixels);
        }
        // Finishes the pixels that do not fill a group of four: with nw = 6 the vector loop writes
        // four and this one two.
        for (; x < nw; x++)
            for (int c = 0; c < 4; c++)
                out[x * 4 + c] = uint8_t((uint32_t(row0[x * 8 + c]) + row0[x * 8 + 4 + c] + row1[x * 8 + c] +
                                          row1[x * 8 + 4 + c]) >>
                                         2);
    }
}

// Render targets freed lately keep their GPU objects here: a surface made
// again at the same size and format takes one back instead of the driver
// allocating (and, on a software rasteriser, zero-filling) fresh storage.
// Bounded by count and bytes; emptied whenever the device's objects go.
struct TargetPoolEntry {
    // The pool owns the record until TargetPool_Take hands it out or it is released.
    GR_TextureGpu* record = nullptr;
    uint32_t samples = 1;
    uint64_t bytes = 0;
};
constexpr size_t kTargetPoolEntries = 8;
// 96 MiB, measured by the estimate in TargetPool_Keep and not by what the driver really uses.
constexpr uint64_t kTargetPoolBytes = uint64_t(96) << 20;
// Never destroyed: a game that ends in exit() mid-frame (a script error)
// leaves kept records here, and they stay reachable rather than leaked.
std::vector<TargetPoolEntry>& s_targetPool = *new std::vector<TargetPoolEntry>; // oldest first
uint64_t s_targetPoolBytes = 0;
uint64_t s_targetPoolReuses = 0;

// Deletes the record in either case, so the caller must drop its pointer. Handles of an earlier
// device are not passed to the present one, where the same number could mean another object.
void Texture_ReleaseRecordObjects(GR_TextureGpu* record) {
    gpu::Device* device = GR_Device();
    // A copy made for an earlier device went with that device.
    if (device && record->generation == GR_DeviceGeneration()) {
        for (gpu::Handle handle : {record->depth, record->texture, record->multisampled})
            if (handle) device->ReleaseTexture(handle);
    }
    delete record;
}

// The pool must not be empty. The entry is copied out before the erase, which would otherwise
// destroy the data still needed below.
void TargetPool_DropOldest() {
    TargetPoolEntry oldest = s_targetPool.front();
    s_targetPool.erase(s_targetPool.begin());
    s_targetPoolBytes -= oldest.bytes;
    Texture_ReleaseRecordObjects(oldest.record);
}

// Takes the record of a render target being freed; false when it is not one
// the pool keeps (the caller then releases it).
bool TargetPool_Keep(GR_TextureGpu* record, uint32_t samples) {
    // Held back, the record goes to the allocator, which holds it off limits.
    if (MemoryQuarantine_On()) return false;
    // Only a target with a colour texture of its own, made on the present device, can be used
    // again. One standing for the window has no such texture.
    if (!record || !record->renderTarget || record->window || !record->texture || !GR_Device() ||
        record->generation != GR_DeviceGeneration())
        return false;
    const uint64_t pixels = uint64_t(record->desc.width) * record->desc.height;
    const uint64_t colour = pixels * uint64_t(std::max(1, gpu::Format_UploadBytes(record->desc.format)));
    // A 1920 x 1080 target of 4 bytes a pixel takes 8,294,400 bytes for colour. With 4 samples and
    // depth, four times that is added for the multisampled copy and again for depth, 74,649,600 in
    // total, which still fits the limit.
    const uint64_t bytes = colour + (record->multisampled ? colour * samples : 0) + (record->depth ? pixels * 4 * samples : 0);
    // Checked before the loop, so that a target too large for the pool does not push out
    // everything else and then fail to fit anyway.
    if (bytes > kTargetPoolBytes) return false;
    while (!s_targetPool.empty() &&
           (s_targetPool.size() >= kTargetPoolEntries || s_targetPoolBytes + bytes > kTargetPoolBytes))
        TargetPool_DropOldest();
    // The old contents no longer matter, so a leftover mark must not cause a resolve once the
    // record is taken out again.
    record->flags &= ~kGpuDrawnTo;
    s_targetPool.push_back({record, samples, bytes});
    s_targetPoolBytes += bytes;
    return true;
}

// A kept record of this size, format, sampling and depth, cleared as a fresh
// one starts (all zero), or null.
GR_TextureGpu* TargetPool_Take(const gpu::TextureDesc& desc, uint32_t samples, bool depth) {
    gpu::Device* device = GR_Device();
    if (!device) return nullptr;
    // Searches from the newest entry. The test lowers i after comparing it, which lets an unsigned
    // index stop at 0 without wrapping.
    for (size_t i = s_targetPool.size(); i-- > 0;) {
        // A copy, because the erase below would leave a reference into the vector pointing at
        // another entry or past the end.
        const TargetPoolEntry entry = s_targetPool[i];
        const GR_TextureGpu& kept = *entry.record;
        // Each property has to agree, because a taken record skips creation entirely. The sample
        // count is compared only when multisampling is wanted, as a plain target has none to
        // differ in.
        if (kept.generation != GR_DeviceGeneration() || kept.desc.width != desc.width ||
            kept.desc.height != desc.height || kept.desc.format != desc.format ||
            kept.desc.mipLevels != desc.mipLevels || (kept.multisampled != 0) != (samples > 1) ||
            (samples > 1 && entry.samples != samples) || (kept.depth != 0) != depth)
            continue;
        s_targetPool.erase(s_targetPool.begin() + std::ptrdiff_t(i));
        s_targetPoolBytes -= entry.bytes;
        const float zero[4] = {0, 0, 0, 0};
        device->ClearColour(kept.texture, zero);
        if (kept.multisampled) device->ClearColour(kept.multisampled, zero);
        if (kept.depth) device->ClearDepthStencil(kept.depth, 0.0f, 0);
        ++s_targetPoolReuses;
        return entry.record;
    }
    return nullptr;
}

// The surface to draw into. A multisampled target is drawn in its multisampled copy, and Prepare
// later resolves that into the texture shaders read. A window target has no texture, so it yields
// 0, the handle GR_Clear also uses for the back buffer.
gpu::Handle Texture_TargetHandle(GR_Texture* texture) {
    if (!texture || !texture->gpu) return 0;
    return texture->gpu->multisampled ? texture->gpu->multisampled : texture->gpu->texture;
}

} // namespace

// Codes without a case give Unknown. Codes 1 and 2 share BC1, and 3 and 4 share BC2.
gpu::Format GR_FormatOf(int code) {
    switch (code) {
    case 1:
    case 2: return gpu::Format::BC1;
    case 3:
    case 4: return gpu::Format::BC2;
    case 5: return gpu::Format::BC3;
    case 6: return gpu::Format::RGBA8;
    case 9: return gpu::Format::R16F;
    case 10: return gpu::Format::R32F;
    case 11: return gpu::Format::RGBA4;
    default: return gpu::Format::Unknown;
    }
}

GR_Texture* GR_Texture_ListHead() {
    return s_textureList;
}

namespace {

// Pixels that fill the CPU copy exactly are taken in as they are; without
// them, or with a size rounded up, it starts cleared.
GR_Texture* Texture_Make(uint32_t width, uint32_t height, int mipLimit, uint32_t flags, int format,
                         const uint32_t* pixels) {
    const uint32_t givenWidth = width, givenHeight = height;
    auto* texture = new GR_Texture;
    texture->format = format;
    texture->mipLimit = mipLimit;
    // Linked before the size check, so a texture of zero size is in the list too and is freed like
    // the others.
    texture->next = s_textureList;
    s_textureList = texture;
    if (width == 0 || height == 0) return texture;
    if (flags & kTexCreateRenderTarget) {
        // Render targets keep their exact size and get no CPU pixels. That absence is how
        // SetupD3DTexture recognises a target, so giving one a CPU copy would turn it into an
        // ordinary texture.
        texture->mipLimit = 0;
    } else {
        uint32_t cap = uint32_t(std::max(1, GR_MaxTextureSize()));
        width = Texture_PowerOfTwo(width, cap);
        height = Texture_PowerOfTwo(height, cap);
    }
    texture->width = width;
    texture->height = height;
    if (flags & kTexCreateRenderTarget) {
        if (flags & kTexCreateDepth) texture->flags |= kTexDepthWanted;
    } else if (pixels && width == givenWidth && height == givenHeight) {
        // The comparison uses the size as given: after rounding, the rows would have another
        // length and a straight copy would shear the image.
        texture->cpu.assign(pixels, pixels + size_t(width) * size_t(height));
    } else {
        texture->cpu.assign(size_t(width) * size_t(height), 0u);
    }
    if (flags & kTexCreateMipmaps) texture->flags |= kTexMipMarked;
    if (flags & kTexCreateKeep) texture->flags |= kTexKeepOnFlush;
    return texture;
}

} // namespace

GR_Texture* GR_Texture_Create(uint32_t width, uint32_t height, int mipLimit, uint32_t flags, int format) {
    return Texture_Make(width, height, mipLimit, flags, format, nullptr);
}

GR_Texture* GR_Texture_CreateFromPixels(const uint32_t* pixels, uint32_t width, uint32_t height, TextureInfo* info) {
    GR_Texture* texture = Texture_Make(width, height, 0, 0, 6, pixels);
    // info receives the rounded size: an image of 100 x 60 is reported as 128 x 64 when the device
    // allows that.
    if (info) *info = {int(texture->width), int(texture->height), 32, 0, 6, -1, 6};
    // Rounded up: the pixels go into the cleared copy with an edge repeated.
    if (texture->width != width || texture->height != height) GR_Texture_CopyPixels(texture, width, height, pixels);
    return texture;
}

bool GR_Texture_ReadPNGSize(const uint8_t* block, size_t length, uint32_t* width, uint32_t* height) {
    // The decoder reads the header, so a size it would refuse to decode is
    // refused here too.
    int32_t w = -1, h = -1;
    if (!Image_GetPNGSize(block, length, &w, &h)) {
        g_DebugConsole->Output("an error occured");
        return false;
    }
    *width = uint32_t(w);
    *height = uint32_t(h);
    return true;
}

// Checks the header and keeps the bytes; a PNG is decoded only when a GPU copy is made. Returns
// null for a block that is neither kind, or whose size cannot be read.
GR_Texture* GR_Texture_CreateFromImage(const uint8_t* block, size_t length, TextureInfo* info, bool mayScale,
                                       bool copy) {
    uint32_t w = 0, h = 0;
    int format = 6;
    bool raw = Texture_IsRaw(block, length);
    if (raw) {
        if (!Texture_RawFits(block, length, &w, &h, &format)) {
            g_DebugConsole->Output("Texture block is shorter than its pixels\n");
            return nullptr;
        }
    } else if (Texture_IsPng(block, length)) {
        if (!GR_Texture_ReadPNGSize(block, length, &w, &h)) return nullptr;
    } else {
        return nullptr;
    }
    auto* texture = new GR_Texture;
    texture->format = format;
    texture->width = w;
    texture->height = h;
    if (!raw && !mayScale) texture->flags |= kTexFullSizePng;
    if (copy) {
        texture->ownedSource.assign(block, block + length);
        texture->source = texture->ownedSource.data();
    } else {
        // Without a copy the caller's block must outlive the texture, because the bytes are read
        // again whenever the GPU copy is rebuilt.
        texture->source = block;
    }
    texture->sourceLength = length;
    texture->next = s_textureList;
    s_textureList = texture;
    if (info) *info = {int(w), int(h), format == 11 ? 16 : 32, 0, format, -1, format};
    return texture;
}

// Copies pixels into the top left corner of the CPU copy, cut to the smaller of the two sizes, and
// sends the result to the GPU copy if one exists. If none exists, SetupD3DTexture takes the CPU
// pixels later.
void GR_Texture_CopyPixels(GR_Texture* texture, uint32_t w, uint32_t h, const uint32_t* pixels) {
    if (!texture || texture->width == 0 || texture->height == 0 || w == 0 || h == 0 || !pixels) return;
    // The CPU copy holds one 32-bit word a pixel, which does not suit the two-byte format 11.
    if (texture->format != 11 && !texture->cpu.empty()) {
        uint32_t tw = texture->width, th = texture->height;
        uint32_t cw = std::min(tw, w), ch = std::min(th, h);
        uint32_t* out = texture->cpu.data();
        for (uint32_t y = 0; y < ch; y++) {
            std::memcpy(out + size_t(y) * tw, pixels + size_t(y) * w, size_t(cw) * 4);
            // One column and row of edge repeat, so filtering at the image's
            // edge does not pull in the padding.
            if (w < tw) out[size_t(y) * tw + cw] = pixels[size_t(y) * w + cw - 1];
        }
        // For 100 x 60 pixels in a 128 x 64 texture, column 100 repeats column 99 and row 60
        // repeats row 59. The corner pixel is filled separately, because the row copy stops at
        // column 99.
        if (h < th) {
            std::memcpy(out + size_t(ch) * tw, pixels + size_t(ch - 1) * w, size_t(cw) * 4);
            if (w < tw) out[size_t(ch) * tw + cw] = pixels[size_t(ch - 1) * w + cw - 1];
        }
    }
    gpu::Device* device = GR_Device();
    if (device && texture->gpu && texture->gpu->texture && !texture->cpu.empty())
        device->UpdateTexture(texture->gpu->texture, 0, 0, 0, int(texture->width), int(texture->height),
                              texture->cpu.data(), size_t(texture->width) * 4);
}

// Makes the GPU copy from the image bytes, else from the CPU pixels, else as an empty render
// target. It does not release an existing copy, so the caller has to do that first, as
// GR_Texture_Prepare does. mipMode 1 asks for mip levels where the format allows them, 2 only for
// textures marked for them, and 0 for none.
void SetupD3DTexture(GR_Texture* texture, int mipMode) {
    gpu::Device* device = GR_Device();
    // A source that failed once is not tried again, which saves decoding and reporting it at each
    // bind.
    if (!texture || !device || (texture->flags & kTexSourceFailed)) return;
    const uint8_t* data = nullptr;
    uint32_t w = texture->width, h = texture->height;
    bool renderTarget = false;
    bool decodedPng = false;
    if (texture->source) {
        int format = 6;
        if (Texture_RawFits(texture->source, texture->sourceLength, &w, &h, &format)) {
            data = texture->source + 16;
        } else if (Texture_IsPng(texture->source, texture->sourceLength)) {
            // The header's size is checked before anything is decoded.
            uint32_t hw = 0, hh = 0;
            int limit = std::min(kTextureMaxDimension, device->MaxTextureSize());
            if (!GR_Texture_ReadPNGSize(texture->source, texture->sourceLength, &hw, &hh)) {
                texture->flags |= kTexSourceFailed;
                return;
            }
            // Nothing is decoded for an image that is too large. Its size is passed on so that the
            // shared check below shows the message.
            if (hw > uint32_t(limit) || hh > uint32_t(limit)) {
                w = hw, h = hh;
            } else if (!device->KeepsTexturePixels()) {
                // Nothing would keep the pixels: the size is all it needs.
                int32_t pw = 0, ph = 0;
                if (!PNG_DecodedSize(texture->source, texture->sourceLength, !(texture->flags & kTexFullSizePng), &pw,
                                     &ph)) {
                    texture->flags |= kTexSourceFailed;
                    return;
                }
                w = uint32_t(pw), h = uint32_t(ph);
            } else {
                int32_t pw = 0, ph = 0;
                // The decoder keeps the pixels until Image_FreePNG, so each way out from here on
                // has to call it, and only after the upload has read them.
                data = Image_DecodePNG(texture->source, texture->sourceLength, &pw, &ph,
                                       !(texture->flags & kTexFullSizePng));
                decodedPng = true;
                if (!data || pw <= 0 || ph <= 0) {
                    Image_FreePNG();
                    texture->flags |= kTexSourceFailed;
                    return;
                }
                w = uint32_t(pw), h = uint32_t(ph);
            }
        }
    } else if (!texture->cpu.empty()) {
        data = reinterpret_cast<const uint8_t*>(texture->cpu.data());
    } else {
        renderTarget = true;
    }
    int limit = std::min(kTextureMaxDimension, device->MaxTextureSize());
    // An empty size ends quietly and may be tried again, while one that is too large shows a
    // message and marks the source as failed.
    if (w == 0 || h == 0 || w > uint32_t(limit) || h > uint32_t(limit)) {
        if (w != 0 && h != 0) {
            char text[256];
            std::snprintf(text, sizeof text,
                          "Attempting to create a texture of size %d x %d in SetupD3DTexture, this is bigger than "
                          "the maximum allowable dimension (%d)\n",
                          int(w), int(h), limit);
            GR_ShowMessage(text);
            texture->flags |= kTexSourceFailed;
        }
        if (decodedPng) Image_FreePNG();
        return;
    }
    gpu::Format format = GR_FormatOf(texture->format);
    int bpp = gpu::Format_UploadBytes(format);
    auto* record = new GR_TextureGpu;
    record->renderTarget = renderTarget;
    record->desc.width = w;
    record->desc.height = h;
    record->desc.format = format;
    record->desc.renderTarget = renderTarget;
    if (renderTarget) {
        const bool msaa = s_msaaSamples >= 1 && (device->MsaaSupportMask() & (1u << s_msaaSamples));
        const bool depth = (texture->flags & kTexDepthWanted) == kTexDepthWanted;
        // A matching target from the pool already carries its description, depth and generation,
        // so it replaces the new record. No pixels are decoded on this path, so leaving early has
        // nothing to free.
        if (GR_TextureGpu* kept = TargetPool_Take(record->desc, msaa ? uint32_t(s_msaaSamples) : 1, depth)) {
            delete record;
            texture->gpu = kept;
            texture->flags |= kTexHadGpuCopy;
            Texture_LogUnpacked(texture->id, int(w), int(h));
            return;
        }
    }
    // Mip levels are built four bytes a pixel by Texture_HalveLevel, so other pixel sizes are left
    // out. Targets are excluded because they have no pixels here to shrink.
    if (bpp == 4 && !renderTarget) record->flags |= kGpuCanMip;
    uint32_t levels = 1;
    const bool wantMips =
        (record->flags & kGpuCanMip) && (mipMode == 1 || (mipMode == 2 && (texture->flags & kTexMipMarked)));
    if (wantMips) {
        // Counts halvings of the longer side plus the full size: 256 x 64 gives 9 levels. A
        // mipLimit of 3 allows three levels below the first, so 4 in all.
        uint32_t largest = std::max(w, h);
        levels = 1;
        while (largest > 1) largest >>= 1, levels++;
        if (texture->mipLimit > 0) levels = std::min(levels, uint32_t(texture->mipLimit) + 1);
    }
    record->desc.mipLevels = levels;
    if (renderTarget && s_msaaSamples >= 1 && (device->MsaaSupportMask() & (1u << s_msaaSamples))) {
        gpu::TextureDesc ms = record->desc;
        ms.samples = uint32_t(s_msaaSamples);
        // Shaders read the plain texture that the multisampled one is resolved into, so this
        // surface needs no shader access.
        ms.shaderResource = false;
        int32_t code = device->CreateTexture(ms, &record->multisampled);
        if (code < 0)
            GR_REPORT(code, "GR_D3D_Device->CreateTexture2D"), record->multisampled = 0;
        else
            record->flags |= kGpuMultisampled;
    }
    int32_t code = device->CreateTexture(record->desc, &record->texture);
    if (code < 0) {
        GR_REPORT(code, "GR_D3D_Device->CreateTexture2D");
        // Nothing has been attached to the texture yet, so dropping the record leaves it without a
        // GPU copy and a later Prepare can try again.
        if (record->multisampled) device->ReleaseTexture(record->multisampled);
        delete record;
        if (decodedPng) Image_FreePNG();
        return;
    }
    if (data) {
        device->UpdateTexture(record->texture, 0, 0, 0, int(w), int(h), data, size_t(w) * size_t(bpp));
        if (levels > 1) {
            // Level 1 from the pixels as given, each level after it in place
            // over the one before (the device has taken that one in).
            std::unique_ptr<uint8_t[]> chain(new uint8_t[size_t(std::max(1u, w / 2)) * std::max(1u, h / 2) * 4]);
            const uint8_t* from = data;
            uint32_t lw = w, lh = h;
            // Stops at the wanted count or at 1 x 1. For 8 x 2 the sizes after the first are 4 x
            // 1, 2 x 1 and 1 x 1; a side that reaches 1 stays there.
            for (uint32_t level = 1; level < levels && (lw > 1 || lh > 1); level++) {
                uint32_t nw = std::max(1u, lw / 2), nh = std::max(1u, lh / 2);
                Texture_HalveLevel(from, lw, lh, chain.get(), nw, nh);
                device->UpdateTexture(record->texture, level, 0, 0, int(nw), int(nh), chain.get(), size_t(nw) * 4);
                from = chain.get();
                lw = nw, lh = nh;
            }
        }
    }
    // Made as the mip mode asks, a chain of one level included (a 1 x 1
    // image), or the next bind would make it again.
    if (wantMips) record->flags |= kGpuHasMips;
    if (renderTarget && (texture->flags & kTexDepthWanted) == kTexDepthWanted) {
        gpu::TextureDesc depth = record->desc;
        depth.format = gpu::Format::D24S8;
        depth.shaderResource = false;
        depth.mipLevels = 1;
        // Direct3D needs depth and colour to have the same sample count. This follows what was
        // really created, so a failed multisampled surface gets a depth buffer of one sample.
        depth.samples = record->multisampled ? uint32_t(s_msaaSamples) : 1;
        code = device->CreateTexture(depth, &record->depth);
        if (code < 0) GR_REPORT(code, "GR_D3D_Device->CreateDepthStencilView"), record->depth = 0;
    }
    // Stamped with the present device, so Prepare can tell when the copy belongs to one that is
    // gone.
    record->generation = GR_DeviceGeneration();
    texture->gpu = record;
    texture->flags |= kTexHadGpuCopy;
    if (decodedPng) Image_FreePNG();
    Texture_LogUnpacked(texture->id, int(w), int(h));
}

// Call before using a texture's GPU copy. It rebuilds the copy when needed and, with resolve set,
// brings a multisampled target's texture up to date. A negative mipMode accepts the present mip
// levels and builds new copies without any. The copy can still be missing afterwards, so callers
// check texture->gpu.
void GR_Texture_Prepare(GR_Texture* texture, bool resolve, int mipMode) {
    if (!texture) return;
    GR_TextureGpu* record = texture->gpu;
    bool rebuild = !record || record->generation != GR_DeviceGeneration();
    if (!rebuild) {
        bool hasMips = record->flags & kGpuHasMips;
        bool marked = texture->flags & kTexMipMarked;
        // Testing kGpuCanMip matters here: a format that cannot have mips would otherwise be
        // rebuilt each time without ever gaining them.
        if (mipMode == 1 && (record->flags & kGpuCanMip) && !hasMips) rebuild = true;
        if (mipMode == 2 && ((marked && !hasMips && (record->flags & kGpuCanMip)) || (!marked && hasMips)))
            rebuild = true;
        if (mipMode == 0 && hasMips) rebuild = true;
    }
    if (rebuild) {
        GR_Texture_ReleaseGPU(texture);
        SetupD3DTexture(texture, mipMode < 0 ? 0 : mipMode);
        record = texture->gpu;
    }
    // Resolving is needed only after drawing, and clearing the mark prevents a repeat.
    // GR_ApplyRenderTargets sets it again when the texture next becomes a target.
    if (record && resolve && (record->flags & (kGpuDrawnTo | kGpuMultisampled)) == (kGpuDrawnTo | kGpuMultisampled)) {
        GR_Device()->ResolveTexture(record->multisampled, record->texture);
        record->flags &= ~kGpuDrawnTo;
    }
}

void GR_Texture_Prefetch(GR_Texture* texture) {
    GR_Texture_Prepare(texture, true, RenderStates().GetSamplerState(0, SS_MipEnable));
}

// True when a lost GPU copy could not be filled again, as with render targets: there are neither
// image bytes nor CPU pixels to rebuild from.
bool GR_Texture_PixelsOnlyOnGpu(const GR_Texture* texture) {
    return texture && !texture->source && texture->cpu.empty();
}

// Gives up the GPU copy but keeps the texture, which Prepare can build again from its source or
// CPU pixels. References in the vertex builder and the target stack are dropped before the copy
// goes.
void GR_Texture_Flush(GR_Texture* texture) {
    if (!texture) return;
    if (texture->gpu) Texture_LogFlushed(texture->id, int(texture->gpu->desc.width), int(texture->gpu->desc.height));
    VertexBuilder_ForgetTexture(texture);
    GR_ForgetRenderTarget(texture);
    GR_Texture_ReleaseGPU(texture);
}

namespace {

// Drops the texture's GPU copy; a render target's objects may go to the pool.
void Texture_DropGpu(GR_Texture* texture, bool mayKeep) {
    if (!texture || !texture->gpu) return;
    GR_TextureGpu* record = texture->gpu;
    // If the pool takes the record it now owns it; otherwise it is released here. In both cases
    // the texture must let go of its pointer.
    if (!mayKeep || !TargetPool_Keep(record, uint32_t(std::max(1, s_msaaSamples))))
        Texture_ReleaseRecordObjects(record);
    texture->gpu = nullptr;
    for (int stage = 0; stage < 8; stage++)
        if (s_stageTextures[stage] == texture) {
            s_stageTextures[stage] = nullptr;
            // With no texture on the stage, sampler changes stop marking it until a new one is
            // bound.
            StateCache().SetStageHasTexture(stage, false);
        }
}

} // namespace

void GR_Texture_ReleaseGPU(GR_Texture* texture) {
    Texture_DropGpu(texture, false);
}

void GR_TargetPool_Empty() {
    while (!s_targetPool.empty()) TargetPool_DropOldest();
}

size_t GR_TargetPool_Count() {
    return s_targetPool.size();
}

uint64_t GR_TargetPool_Reuses() {
    return s_targetPoolReuses;
}

void GR_Texture_ReleaseAllGPU() {
    // The pool holds records that no texture points to any more, so walking the list alone would
    // miss them.
    GR_TargetPool_Empty();
    for (GR_Texture* at = s_textureList; at; at = at->next) GR_Texture_ReleaseGPU(at);
}

// Refuses, with an error, a texture that is a colour target anywhere on the stack, because popping
// back to that entry would use a deleted one. The screen target is exempt and is taken off the
// stack instead.
void GR_Texture_Free(GR_Texture* texture) {
    if (!texture) return;
    if (texture != s_screenTarget) {
        for (int entry = 0; entry <= s_targetTop; entry++)
            for (GR_Texture* colour : s_targetStack[entry].colour)
                if (colour == texture) {
                    Error_Report("Cannot free this surface - call surface_reset_target before calling surface_free\n");
                    return;
                }
    }
    VertexBuilder_ForgetTexture(texture);
    GR_ForgetRenderTarget(texture);
    // Forced, so that the stage goes back to white before the texture's GPU objects are released
    // or pooled.
    for (int stage = 0; stage < 8; stage++)
        if (s_stageTextures[stage] == texture) GR_BindTexture(stage, nullptr, true);
    Texture_DropGpu(texture, texture != s_screenTarget);
    Texture_Unlink(texture);
    if (texture == s_whiteTexture) s_whiteTexture = nullptr;
    if (texture == s_screenTarget) s_screenTarget = nullptr;
    delete texture;
}

int GR_BaseTextureStage() {
    return s_currentStage;
}

void GR_SetCurrentTextureStage(int stage) {
    s_currentStage = stage & 7;
}

GR_Texture* GR_BoundTexture(int stage) {
    return stage >= 0 && stage < 8 ? s_stageTextures[stage] : nullptr;
}

// Puts a texture on a stage, or white when it is null or has no usable GPU copy. force skips the
// checks below: a repeated bind then goes through, and so does a texture that is a current target.
void GR_BindTexture(int stage, GR_Texture* texture, bool force) {
    if (stage < 0 || stage > 7) return;
    if (!force) {
        if (texture && s_stageTextures[stage] == texture) return;
        // The GPU must not read a surface it is drawing to, so such a bind is refused and the
        // stage keeps what it had. The check applies only once a target set has been pushed above
        // the base entry.
        if (texture && s_targetTop >= 1) {
            const TextureTargetEntry& top = s_targetStack[s_targetTop];
            // Target 0 is always also the entry's depth target; it is one
            // in fact only when the texture has a depth buffer.
            if (top.depth == texture && (texture->flags & kTexDepthWanted) == kTexDepthWanted) {
                g_DebugConsole->Output("Trying to set texture that is also bound as depth buffer - bailing...\n");
                return;
            }
            for (GR_Texture* colour : top.colour)
                if (colour == texture) {
                    g_DebugConsole->Output("Trying to set texture that is also bound as surface - bailing...\n");
                    return;
                }
        }
    }
    gpu::Device* device = GR_Device();
    if (!device) return;
    DebugTiming_CountTextureChange();
    if (texture) {
        if (!s_stageTextures[stage]) StateCache().SetStageHasTexture(stage, true);
        s_stageTextures[stage] = texture;
        GR_Texture_Prepare(texture, true, RenderStates().GetAppliedSamplerState(stage, SS_MipEnable));
        if (texture->gpu && texture->gpu->texture) {
            Texture_BindStage(device, stage, texture->gpu->texture);
            return;
        }
        // No usable copy came out of Prepare, so the stage is treated as empty and continues to
        // the white texture below.
        s_stageTextures[stage] = nullptr;
    } else {
        s_stageTextures[stage] = nullptr;
    }
    StateCache().SetStageHasTexture(stage, false);
    // Nothing (or nothing usable) to bind: draw with white.
    if (s_whiteTexture) {
        // -1 leaves the white texture's mip levels as they are, whatever the stage's own setting.
        GR_Texture_Prepare(s_whiteTexture, false, -1);
        Texture_BindStage(device, stage, s_whiteTexture->gpu ? s_whiteTexture->gpu->texture : 0);
    } else {
        Texture_BindStage(device, stage, 0);
    }
}

void GR_SetTexture(int stage, GR_Texture* texture) {
    GR_BindTexture(stage, texture, false);
}

void GR_BindWhiteToAllStages() {
    gpu::Device* device = GR_Device();
    if (!device) return;
    if (s_whiteTexture) GR_Texture_Prepare(s_whiteTexture, false, -1);
    gpu::Handle white = s_whiteTexture && s_whiteTexture->gpu ? s_whiteTexture->gpu->texture : 0;
    for (int stage = 0; stage < 8; stage++) {
        s_stageTextures[stage] = nullptr;
        StateCache().SetStageHasTexture(stage, false);
        Texture_BindStage(device, stage, white);
    }
}

// Tells whether the device has the white texture itself on the stage. Both generations must be the
// present one, since equal handle numbers from different devices can mean different textures.
bool GR_StageSamplesWhite(int stage) {
    if (stage < 0 || stage > 7) return false;
    const GR_TextureGpu* white = s_whiteTexture ? s_whiteTexture->gpu : nullptr;
    const uint64_t generation = GR_DeviceGeneration();
    return white && white->texture && white->generation == generation && s_stageHandles[stage] == white->texture &&
           s_stageGenerations[stage] == generation;
}

// Waiting vertices belong to the old target and are drawn before it changes. Target 0 also
// supplies the depth buffer, while targets 1 to 3 leave depth as it is.
bool GR_SetRenderTarget(int index, GR_Texture* texture) {
    VertexBuilder_Submit();
    if (index < 0 || index > 3) return false;
    s_targetStack[s_targetTop].colour[index] = texture;
    if (index == 0) s_targetStack[s_targetTop].depth = texture;
    GR_ApplyRenderTargets();
    return true;
}

// The new entry starts as a copy of the current one, so the device's targets do not change and
// nothing has to be applied. Returns false when top is already 8, the last of the nine entries.
bool GR_PushRenderTargets() {
    if (s_targetTop >= 8) return false;
    s_targetStack[s_targetTop + 1] = s_targetStack[s_targetTop];
    s_targetTop++;
    return true;
}

void GR_ReplaceRenderTarget(int entry, GR_Texture* from, GR_Texture* to) {
    if (entry < 0 || entry > s_targetTop || !from) return;
    VertexBuilder_Submit();
    TextureTargetEntry& target = s_targetStack[entry];
    for (GR_Texture*& colour : target.colour)
        if (colour == from) colour = to;
    if (target.depth == from) target.depth = to;
    // A change to a lower entry reaches the device when a pop makes that entry the top again.
    if (entry == s_targetTop) GR_ApplyRenderTargets();
}

void GR_PopRenderTargets() {
    VertexBuilder_Submit();
    // At the base entry nothing is removed, but its targets are still applied again.
    if (s_targetTop > 0) s_targetTop--;
    GR_ApplyRenderTargets();
}

// Sends the top entry to the device, making GPU copies as needed. A target without a copy is
// passed as 0.
void GR_ApplyRenderTargets() {
    gpu::Device* device = GR_Device();
    if (!device) return;
    TextureTargetEntry& top = s_targetStack[s_targetTop];
    gpu::Handle colour[4] = {};
    for (int i = 0; i < 4; i++) {
        GR_Texture* target = top.colour[i];
        if (!target) continue;
        GR_Texture_Prepare(target, false, -1);
        if (!target->gpu) continue;
        // Marked when bound, before anything is drawn, because individual draws are not tracked
        // here. At worst this costs a resolve that was not needed.
        if (target->gpu->flags & kGpuMultisampled) target->gpu->flags |= kGpuDrawnTo;
        colour[i] = Texture_TargetHandle(target);
        // A surface cannot be sampled and drawn to at once, so it is taken off its stages before
        // the targets are set.
        for (int stage = 0; stage < 8; stage++)
            if (s_stageTextures[stage] == target) GR_BindTexture(stage, nullptr, true);
    }
    gpu::Handle depth = 0;
    if (top.depth) {
        GR_Texture_Prepare(top.depth, false, -1);
        if (top.depth->gpu) depth = top.depth->gpu->depth;
    }
    device->SetRenderTargets(colour, depth);
}

// Only clears pointers in the entries in use; the device keeps its present targets until the next
// GR_ApplyRenderTargets.
void GR_ForgetRenderTarget(GR_Texture* texture) {
    for (int entry = 0; entry <= s_targetTop; entry++) {
        for (GR_Texture*& colour : s_targetStack[entry].colour)
            if (colour == texture) colour = nullptr;
        if (s_targetStack[entry].depth == texture) s_targetStack[entry].depth = nullptr;
    }
}

int GR_RenderTargetTop() {
    return s_targetTop;
}

GR_Texture* GR_RenderTarget(int entry, int index) {
    if (entry < 0 || entry > 8 || index < 0 || index > 3) return nullptr;
    return s_targetStack[entry].colour[index];
}

// Clears colour when bit 1 of flags is set and depth with stencil when bit 2 is. A viewport
// covering the whole target uses the device's own clear; a smaller one draws a quad, as a device
// clear would reach past it.
void GR_Clear(uint32_t colour, float depth, uint32_t, uint32_t flags) {
    gpu::Device* device = GR_Device();
    flags &= 3;
    if (!device || flags == 0) return;
    TextureTargetEntry& top = s_targetStack[s_targetTop];
    GR_Texture* targets[4] = {};
    int count = 0;
    // Gaps are closed up, so targets[0] is the first one set, whatever its index, and its size
    // stands for the group.
    for (GR_Texture* target : top.colour)
        if (target) {
            GR_Texture_Prepare(target, false, -1);
            targets[count++] = target;
        }
    gpu::Handle depthView = top.depth && top.depth->gpu ? top.depth->gpu->depth : 0;
    int tw = 0, th = 0;
    if (count)
        tw = int(targets[0]->width), th = int(targets[0]->height);
    else
        device->BackBufferSize(&tw, &th);
    int viewport[4];
    GR_CurrentViewport(viewport);
    if (viewport[0] == 0 && viewport[1] == 0 && viewport[2] == tw && viewport[3] == th) {
        VertexBuilder_CountTargetWork();
        StateCache().Save();
        StateCache().Values().colourWriteMask = 15;
        if (flags & 1) {
            float rgba[4] = {float(colour & 0xFF) / 255.0f, float((colour >> 8) & 0xFF) / 255.0f,
                             float((colour >> 16) & 0xFF) / 255.0f, float(colour >> 24) / 255.0f};
            if (count)
                for (int i = 0; i < count; i++) device->ClearColour(Texture_TargetHandle(targets[i]), rgba);
            else
                device->ClearColour(0, rgba);
        }
        // A window target uses the back buffer's own depth, so its record holds handle 0. Without
        // this test that 0 would look like having no depth at all.
        const bool windowDepth = top.depth && top.depth->gpu && top.depth->gpu->window;
        if ((flags & 2) && (depthView || windowDepth)) device->ClearDepthStencil(depthView, 1.0f, 0);
        StateCache().Restore();
        return;
    }
    // Only the viewport's part: draw a quad over it.
    Matrix saved[3], identity;
    for (int i = 0; i < 3; i++) GR_GetMatrix(i, &saved[i]);
    // With identity matrices the quad's corners at -1 and 1 are already clip coordinates, so it
    // fills exactly the viewport.
    Matrix_SetIdentity(&identity);
    GR_SetMatrices(&identity, &identity, &identity);
    D3DStateCache& cache = StateCache();
    VertexBuilder_Submit();
    cache.Save();
    StateCacheValues& v = cache.Values();
    // These values are written directly, not through the setters, so the MarkDirty below is what
    // makes Apply notice them.
    v.cullMode = 0, v.alphaTest = false, v.blendEnable = false;
    // Clearing depth alone still draws the quad, but with colour writes off.
    v.colourWriteMask = (flags & 1) ? 15 : 0;
    // Direct3D writes depth only while the depth test is on, so the test is enabled along with the
    // writes. Comparison 8 lets each pixel through whatever depth is there.
    v.depthTest = (flags & 2) != 0;
    v.depthFunc = 8;
    v.depthWrite = (flags & 2) != 0;
    cache.MarkDirty(0x3FFEu);
    // The quad is the built-in colour pair's: a user shader set by the game
    // would draw it with its own program, or not at all.
    VertexBuilderProgramHook programHook = VertexBuilder_SetProgramHook(nullptr);
    bool several = count > 1;
    if (several) GR_PushRenderTargets();
    int passes = several ? count : 1;
    for (int pass = 0; pass < passes; pass++) {
        if (several) {
            // Each pass puts one target in place 0 and empties the others. The depth target is
            // left as it was, so the passes write the same depth value.
            for (int i = 0; i < 4; i++) s_targetStack[s_targetTop].colour[i] = i == 0 ? targets[pass] : nullptr;
            GR_ApplyRenderTargets();
        }
        struct ClearVertex {
            float x, y, z;
            uint32_t colour;
        };
        auto* quad = static_cast<ClearVertex*>(VertexBuilder_AllocVerts(PR_TRIANGLESTRIP, nullptr, 16, 4));
        if (quad) {
            quad[0] = {-1, -1, depth, colour};
            quad[1] = {-1, 1, depth, colour};
            quad[2] = {1, -1, depth, colour};
            quad[3] = {1, 1, depth, colour};
        }
        // Submitted inside the loop, so the quad is drawn before the next pass changes the target.
        VertexBuilder_Submit();
    }
    if (several) GR_PopRenderTargets();
    VertexBuilder_SetProgramHook(programHook);
    GR_SetMatrices(&saved[MATRIX_WORLD], &saved[MATRIX_VIEW], &saved[MATRIX_PROJECTION]);
    cache.Restore();
}

// Returns a block of w x h pixels that the caller releases with MemoryManager::Free, or null when
// nothing overlaps or the read fails. The block has the requested size even when part of the
// region lies outside the texture.
uint32_t* GR_Texture_GrabRegion(GR_Texture* texture, int x, int y, int w, int h) {
    VertexBuilder_Submit();
    if (!texture || w <= 0 || h <= 0) return nullptr;
    // The edges are worked out in 64 bits, because x + w could overflow an int when both are
    // large.
    int64_t left = std::max<int64_t>(x, 0), top = std::max<int64_t>(y, 0);
    int64_t right = std::min<int64_t>(int64_t(x) + w, texture->width);
    int64_t bottom = std::min<int64_t>(int64_t(y) + h, texture->height);
    if (right <= left || bottom <= top) return nullptr;
    gpu::Device* device = GR_Device();
    if (!device) return nullptr;
    GR_Texture_Prepare(texture, true, -1);
    // A window target has no texture of its own but can still be read, through handle 0.
    if (!texture->gpu || (!texture->gpu->texture && !texture->gpu->window)) return nullptr;
    int cw = int(right - left), ch = int(bottom - top);
    bool whole = cw == w && ch == h;
    // The last argument is set only for a clipped region, where some pixels of the block are not
    // written below.
    auto* block = static_cast<uint32_t*>(MemoryManager::Alloc(size_t(w) * size_t(h) * 4, __FILE__, __LINE__, !whole));
    if (!block) return nullptr;
    if (whole) {
        // Nothing clipped: the rows land in the block directly.
        int32_t code = device->ReadTexture(texture->gpu->texture, x, y, w, h, block);
        if (code < 0) {
            GR_REPORT(code, "GR_D3D_Context->Map");
            MemoryManager::Free(block);
            return nullptr;
        }
        return block;
    }
    std::vector<uint32_t> clipped(size_t(cw) * size_t(ch));
    int32_t code = device->ReadTexture(texture->gpu->texture, int(left), int(top), cw, ch, clipped.data());
    if (code < 0) {
        GR_REPORT(code, "GR_D3D_Context->Map");
        MemoryManager::Free(block);
        return nullptr;
    }
    // Where the clipped part starts inside the block. With x = -2 and w = 10 on a wide texture, 8
    // columns are read from column 0 and land at column 2.
    int shiftX = int(left - x), shiftY = int(top - y);
    for (int row = 0; row < ch; row++)
        std::memcpy(block + size_t(row + shiftY) * size_t(w) + size_t(shiftX), clipped.data() + size_t(row) * cw,
                    size_t(cw) * 4);
    return block;
}

// Writes pixels straight into the GPU copy, cut to the texture's edges. A window target has no
// texture to write to, so the call then does nothing.
void GR_Texture_WriteRegion(const uint32_t* pixels, GR_Texture* texture, int x, int y, int w, int h) {
    VertexBuilder_Submit();
    if (!pixels || !texture || w <= 0 || h <= 0) return;
    int64_t left = std::max<int64_t>(x, 0), top = std::max<int64_t>(y, 0);
    int64_t right = std::min<int64_t>(int64_t(x) + w, texture->width);
    int64_t bottom = std::min<int64_t>(int64_t(y) + h, texture->height);
    if (right <= left || bottom <= top) return;
    gpu::Device* device = GR_Device();
    if (!device) return;
    GR_Texture_Prepare(texture, true, -1);
    if (!texture->gpu || !texture->gpu->texture) return;
    int cw = int(right - left), ch = int(bottom - top);
    int shiftX = int(left - x), shiftY = int(top - y);
    if (cw == w && ch == h) {
        device->UpdateTexture(texture->gpu->texture, 0, x, y, w, h, pixels, size_t(w) * 4);
        return;
    }
    // A clipped region goes up one row at a time, with the source pointer moved past the rows and
    // columns that were cut off.
    for (int row = 0; row < ch; row++)
        device->UpdateTexture(texture->gpu->texture, 0, int(left), int(top) + row, cw, 1,
                              pixels + size_t(row + shiftY) * size_t(w) + size_t(shiftX), size_t(cw) * 4);
}

// Sends a changed part of the CPU copy to the GPU. False means there is no CPU copy to send from.
// Without a GPU copy it returns true, since making one later uploads the CPU pixels whole.
bool GR_Texture_UpdateRect(GR_Texture* texture, int x, int y, int w, int h) {
    if (!texture || texture->cpu.empty()) return false;
    gpu::Device* device = GR_Device();
    if (!device || !texture->gpu || !texture->gpu->texture) return true;
    int64_t left = std::max<int64_t>(x, 0), top = std::max<int64_t>(y, 0);
    int64_t right = std::min<int64_t>(int64_t(x) + w, texture->width);
    int64_t bottom = std::min<int64_t>(int64_t(y) + h, texture->height);
    if (right <= left || bottom <= top) return true;
    // The pointer starts at the region's first pixel while the row length stays that of the full
    // texture, so no temporary copy is needed.
    device->UpdateTexture(texture->gpu->texture, 0, int(left), int(top), int(right - left), int(bottom - top),
                          texture->cpu.data() + size_t(top) * texture->width + size_t(left),
                          size_t(texture->width) * 4);
    return true;
}

GR_Texture* GR_WhiteTexture() {
    return s_whiteTexture;
}

GR_Texture* GR_ScreenTarget() {
    return s_screenTarget;
}

// Deletes the white and screen textures without going through GR_Texture_Free, so the stack and
// stage pointers are cleared here by hand before each delete.
void GR_FreeDefaultTextures() {
    for (GR_Texture** slot : {&s_whiteTexture, &s_screenTarget}) {
        GR_Texture* texture = *slot;
        if (!texture) continue;
        *slot = nullptr;
        VertexBuilder_ForgetTexture(texture);
        GR_ForgetRenderTarget(texture);
        for (GR_Texture*& bound : s_stageTextures)
            if (bound == texture) bound = nullptr;
        GR_Texture_ReleaseGPU(texture);
        Texture_Unlink(texture);
        delete texture;
    }
}

// Can be called again, since the old pair is freed first. The white texture is 16 x 16, or smaller
// if the device's limit is lower, and its CPU pixels are filled before any GPU copy is made from
// them.
void GR_CreateDefaultTextures() {
    GR_FreeDefaultTextures();
    uint32_t white = uint32_t(std::min(16, std::max(1, GR_MaxTextureSize())));
    s_whiteTexture = GR_Texture_Create(white, white, 1, 0, 6);
    std::fill(s_whiteTexture->cpu.begin(), s_whiteTexture->cpu.end(), 0xFFFFFFFFu);
    GR_ResizeScreenTarget();
}

// Replaces the screen target with one of the stored display size. Earlier pointers to it become
// invalid, and its places on the target stack are left empty for the caller to set.
void GR_ResizeScreenTarget() {
    if (s_screenTarget) {
        GR_Texture* old = s_screenTarget;
        s_screenTarget = nullptr;
        VertexBuilder_ForgetTexture(old);
        GR_ForgetRenderTarget(old);
        GR_Texture_ReleaseGPU(old);
        Texture_Unlink(old);
        delete old;
    }
    // With depth and stencil: a clip mask drawn straight to the screen clips.
    s_screenTarget = GR_Texture_Create(uint32_t(std::max(1, s_displayWidth)), uint32_t(std::max(1, s_displayHeight)),
                                       1, kTexCreateRenderTarget | kTexCreateDepth | kTexCreateKeep, 6);
    // Texture_Make sets mipLimit to 0 for a render target, so the value passed above has to be set
    // again.
    s_screenTarget->mipLimit = 1;
    GR_Texture_Prepare(s_screenTarget, false, -1);
    // Drawn into the back buffer itself where that can stand in for it (same
    // size, its own depth and stencil, no multisampling): the frame then
    // needs no copy into the window, and reading it back reads the window.
    gpu::Device* device = GR_Device();
    GR_TextureGpu* record = s_screenTarget->gpu;
    if (!device || !record || !s_screenTargetWindowAllowed || !device->BackBufferCanBeTarget() ||
        record->multisampled)
        return;
    int bw = 0, bh = 0;
    device->BackBufferSize(&bw, &bh);
    // The back buffer can stand in only at exactly the same size; otherwise the separate texture
    // just made is kept.
    if (uint32_t(bw) != s_screenTarget->width || uint32_t(bh) != s_screenTarget->height) return;
    for (gpu::Handle handle : {record->texture, record->depth})
        if (handle) device->ReleaseTexture(handle);
    // With the handles at 0, drawing and reading address the window itself. The window flag tells
    // this apart from a target whose surfaces are missing.
    record->texture = record->depth = 0;
    record->window = true;
}

bool GR_ScreenTargetIsWindow() {
    return s_screenTarget && s_screenTarget->gpu && s_screenTarget->gpu->window &&
           s_screenTarget->gpu->generation == GR_DeviceGeneration();
}

// Only stores the choice; it takes effect the next time GR_ResizeScreenTarget runs.
void GR_SetScreenTargetWindowAllowed(bool allowed) {
    s_screenTargetWindowAllowed = allowed;
}

// Stores the size without rebuilding anything; GR_ResizeScreenTarget has to follow for the screen
// target to match it.
void GR_SetDisplaySize(int width, int height) {
    s_displayWidth = width;
    s_displayHeight = height;
}

void GR_DisplaySize(int* width, int* height) {
    *width = s_displayWidth;
    *height = s_displayHeight;
}

// Targets that already exist keep their sampling; the new count applies to GPU copies made from
// now on.
void GR_SetMSAASamples(int samples) {
    // Kept targets were sampled as before: none fits the new setting.
    if (samples != s_msaaSamples) GR_TargetPool_Empty();
    s_msaaSamples = samples;
}
