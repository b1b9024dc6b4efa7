#pragma once
// GPU textures: size, format and pixel source of every texture, its GPU
// copy made lazily and rebuilt after a device loss or when the sampler asks
// for mip levels, binding to the 8 stages, the render-target stack, clears
// and pixel read-back and write.

#include "platform/gpu/GpuDevice.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Texture flags.
constexpr uint32_t kTexDepthWanted = 0x1 | 0x8;
constexpr uint32_t kTexFullSizePng = 0x2;
constexpr uint32_t kTexMipMarked = 0x10;
constexpr uint32_t kTexHadGpuCopy = 0x80;
constexpr uint32_t kTexKeepOnFlush = 0x100;
// The pixel source could not be read or is too large: it never will be, so it
// is not tried (and reported) again on every draw.
constexpr uint32_t kTexSourceFailed = 0x200;
// Creation flags.
constexpr uint32_t kTexCreateRenderTarget = 0x2;
constexpr uint32_t kTexCreateDepth = 0x4;
constexpr uint32_t kTexCreateMipmaps = 0x20;
constexpr uint32_t kTexCreateKeep = 0x40;
// Record flags of the GPU copy.
constexpr uint32_t kGpuDrawnTo = 0x1, kGpuMultisampled = 0x2, kGpuCanMip = 0x4, kGpuHasMips = 0x8;

constexpr uint32_t kRawImageMagic = 0x20574152; // "RAW "
constexpr int kTextureMaxDimension = 16384;

struct GR_TextureGpu {
    gpu::TextureDesc desc;
    gpu::Handle texture = 0;
    gpu::Handle multisampled = 0;
    gpu::Handle depth = 0;
    uint64_t generation = 0;
    uint32_t flags = 0;
    bool renderTarget = false;
    bool window = false; // the back buffer stands in: no objects of its own
};

struct GR_Texture {
    int format = 6;
    uint32_t width = 0, height = 0;
    int mipLimit = 0;
    int id = -1;
    uint32_t flags = 0;
    GR_TextureGpu* gpu = nullptr;
    std::vector<uint32_t> cpu; // width * height pixels, or empty
    const uint8_t* source = nullptr;
    size_t sourceLength = 0;
    std::vector<uint8_t> ownedSource; // when the texture owns its block
    GR_Texture* next = nullptr;
};

struct TextureInfo {
    int width, height, bitsPerPixel, reserved, format, unknown, format2;
};

gpu::Format GR_FormatOf(int formatCode);

GR_Texture* GR_Texture_Create(uint32_t width, uint32_t height, int mipLimit, uint32_t creationFlags, int format);
GR_Texture* GR_Texture_CreateFromPixels(const uint32_t* pixels, uint32_t width, uint32_t height, TextureInfo* info);
// "RAW " or PNG block; the block must outlive the texture unless copy is set.
GR_Texture* GR_Texture_CreateFromImage(const uint8_t* block, size_t length, TextureInfo* info, bool fullSize,
                                       bool copy = false);
bool GR_Texture_ReadPNGSize(const uint8_t* block, size_t length, uint32_t* width, uint32_t* height);
void GR_Texture_CopyPixels(GR_Texture* texture, uint32_t width, uint32_t height, const uint32_t* pixels);
void SetupD3DTexture(GR_Texture* texture, int mipMode);
void GR_Texture_Prepare(GR_Texture* texture, bool resolve, int mipMode);
void GR_Texture_Prefetch(GR_Texture* texture);
void GR_Texture_Flush(GR_Texture* texture);
// A render target: no source and no CPU copy, its pixels are in its GPU copy
// alone, which a flush asked for by the game therefore keeps.
bool GR_Texture_PixelsOnlyOnGpu(const GR_Texture* texture);
void GR_Texture_ReleaseGPU(GR_Texture* texture);
void GR_Texture_Free(GR_Texture* texture);
// Drops every GPU copy (device loss); textures rebuild on next use.
void GR_Texture_ReleaseAllGPU();
// Freed render targets whose GPU objects are kept for the next surface of
// the same size and format (taken back cleared to zero, as fresh ones are).
void GR_TargetPool_Empty();
size_t GR_TargetPool_Count();
uint64_t GR_TargetPool_Reuses();
GR_Texture* GR_Texture_ListHead();

void GR_BindTexture(int stage, GR_Texture* texture, bool force);
void GR_SetTexture(int stage, GR_Texture* texture);
GR_Texture* GR_BoundTexture(int stage);
void GR_BindWhiteToAllStages();
// Whether the stage's last bind on this device was the white texture's
// copy, which samples as 1.0 everywhere (only repeat and clamp addressing).
bool GR_StageSamplesWhite(int stage);
int GR_BaseTextureStage();
void GR_SetCurrentTextureStage(int stage);

bool GR_SetRenderTarget(int index, GR_Texture* texture);
bool GR_PushRenderTargets();
void GR_PopRenderTargets();
// Entry's targets that are from become to (applied at once when it is the top).
void GR_ReplaceRenderTarget(int entry, GR_Texture* from, GR_Texture* to);
void GR_ApplyRenderTargets();
void GR_ForgetRenderTarget(GR_Texture* texture);
int GR_RenderTargetTop();
GR_Texture* GR_RenderTarget(int entry, int index);

void GR_Clear(uint32_t colour, float depth, uint32_t stencil, uint32_t flags);

// The rectangle as a new block (MemoryManager::Free), cleared where it lies
// outside the texture; null when nothing of it remains. (The buffer seam
// still answers GR_Texture_ReadRegion from its own surfaces.)
uint32_t* GR_Texture_GrabRegion(GR_Texture* texture, int x, int y, int width, int height);
void GR_Texture_WriteRegion(const uint32_t* pixels, GR_Texture* texture, int x, int y, int width, int height);
bool GR_Texture_UpdateRect(GR_Texture* texture, int x, int y, int width, int height);

GR_Texture* GR_WhiteTexture();
GR_Texture* GR_ScreenTarget();
void GR_CreateDefaultTextures();
void GR_ResizeScreenTarget();
// Whether the screen target is drawn into the back buffer itself (then it
// has no texture to sample and no copy into the window is made).
bool GR_ScreenTargetIsWindow();
// Off: the screen target is always a texture of its own (resize it after).
void GR_SetScreenTargetWindowAllowed(bool allowed);
void GR_FreeDefaultTextures();
void GR_SetDisplaySize(int width, int height);
void GR_DisplaySize(int* width, int* height);
void GR_SetMSAASamples(int samples);
