#pragma once
// The graphics device the renderer draws through: one immediate context
// with textures, buffers, fixed-function state objects, shader programs,
// input layouts, render targets, read-back and present. Handles are small
// integers (0 = none); calls that can fail return a status code, negative on
// failure, which the renderer reports with the call's name.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace gpu {

using Handle = uint32_t;
constexpr Handle kNone = 0;

// Status codes (the renderer prints them in hexadecimal).
constexpr int32_t kOk = 0;
constexpr int32_t kFailed = int32_t(0x80004005u);
constexpr int32_t kInvalidArg = int32_t(0x80070057u);
constexpr int32_t kOutOfMemory = int32_t(0x8007000Eu);
constexpr int32_t kDeviceRemoved = int32_t(0x887A0005u);
constexpr int32_t kDeviceReset = int32_t(0x887A0007u);
constexpr int32_t kInvalidCall = int32_t(0x887A0001u);
// CreateProgram: the pixel stage (or the pair) was refused; a refused vertex
// stage gives kInvalidArg.
constexpr int32_t kPixelStageRefused = int32_t(0x8007000Du);

enum class Format : uint8_t { Unknown, RGBA8, R16F, R32F, RGBA4, BC1, BC2, BC3, D24S8 };
// Bytes per pixel of an upload: 4, 2 or 1.
int Format_UploadBytes(Format format);

struct TextureDesc {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t mipLevels = 1;
    Format format = Format::RGBA8;
    bool shaderResource = true;
    bool renderTarget = false;
    uint32_t samples = 1; // above 1: multisampled, render target only
};

// Factors and comparisons use the renderer's 1-based numbering (1 zero,
// 2 one, ... ; 1 never ... 8 always; 1 keep ... 8 decrement).
struct BlendDesc {
    bool enable = false;
    int src = 2, dst = 1, srcAlpha = 2, dstAlpha = 1;
    uint8_t writeMask = 15;
    bool operator==(const BlendDesc&) const = default;
};
struct DepthStencilDesc {
    bool depthEnable = false;
    bool depthWrite = false;
    int depthFunc = 8;
    bool stencilEnable = false;
    uint8_t readMask = 0xFF, writeMask = 0xFF;
    int failOp = 1, depthFailOp = 1, passOp = 1, stencilFunc = 8;
    bool operator==(const DepthStencilDesc&) const = default;
};
struct RasterDesc {
    bool wireframe = false;
    int cull = 0; // 0 none, 1 front (clockwise) faces, 2 back faces
    bool scissor = true;
    bool operator==(const RasterDesc&) const = default;
};
struct SamplerDesc {
    bool minLinear = true, magLinear = true, mipLinear = true, anisotropic = false;
    bool wrapU = false, wrapV = false;
    float minLod = 0.0f, maxLod = 16.0f, lodBias = 0.0f;
    int maxAnisotropy = 16;
    bool operator==(const SamplerDesc&) const = default;
};

enum class Topology : uint8_t { Points, Lines, LineStrip, Triangles, TriangleStrip };
enum class ShaderStage : uint8_t { Vertex, Pixel };
// Constant buffer slots of each stage.
constexpr int kConstantBufferSlots = 14;
enum class ElementType : uint8_t { Float1, Float2, Float3, Float4, UByte4Norm, UByte4 };

// One vertex attribute: location is the program's input index.
struct VertexElement {
    int location;
    ElementType type;
    uint32_t offset;
};

class Device {
public:
    virtual ~Device() = default;

    virtual const char* Name() const = 0;
    // What the driver calls itself: vendor, renderer and version texts.
    virtual const char* Vendor() const = 0;
    virtual const char* Renderer() const = 0;
    virtual const char* Version() const = 0;
    virtual int MaxTextureSize() const = 0;
    // Bit n set: n samples supported for colour and depth targets.
    virtual uint32_t MsaaSupportMask() const = 0;
    virtual float DisplayRefreshRate() const = 0;
    virtual void BackBufferSize(int* width, int* height) const = 0;
    // Whether the back buffer has what a render-target texture has (an alpha
    // channel, depth and stencil of its own), so that a frame can be drawn
    // into it directly.
    virtual bool BackBufferCanBeTarget() const = 0;
    virtual int32_t ResizeBackBuffer(int width, int height) = 0;
    // False for a device that drops what is uploaded to its textures: their
    // pixels need not be made at all.
    virtual bool KeepsTexturePixels() const { return true; }

    virtual int32_t CreateTexture(const TextureDesc& desc, Handle* out) = 0;
    // Rows of rowPitch bytes into the rectangle of one level.
    virtual void UpdateTexture(Handle texture, uint32_t level, int x, int y, int width, int height,
                               const void* data, size_t rowPitch) = 0;
    // The rectangle (inside the texture) as RGBA8 rows of width * 4 bytes.
    virtual int32_t ReadTexture(Handle texture, int x, int y, int width, int height, void* out) = 0;
    virtual void ResolveTexture(Handle multisampled, Handle target) = 0;
    virtual void ReleaseTexture(Handle texture) = 0;

    virtual int32_t CreateVertexBuffer(size_t bytes, bool dynamic, Handle* out) = 0;
    virtual int32_t CreateConstantBuffer(size_t bytes, Handle* out) = 0;
    // Dynamic buffers: discard hands a fresh store; otherwise the bytes
    // already drawn from must stay untouched.
    virtual void* MapBuffer(Handle buffer, bool discard) = 0;
    virtual void UnmapBuffer(Handle buffer) = 0;
    virtual void UpdateBuffer(Handle buffer, const void* data, size_t bytes) = 0;
    // Bytes into a dynamic buffer at offset, mapped (discard as above),
    // copied and unmapped; false when the buffer could not be mapped.
    virtual bool WriteDynamicBuffer(Handle buffer, bool discard, size_t offset, const void* data,
                                    size_t bytes) {
        void* mapped = MapBuffer(buffer, discard);
        if (!mapped) return false;
        std::memcpy(static_cast<unsigned char*>(mapped) + offset, data, bytes);
        UnmapBuffer(buffer);
        return true;
    }
    virtual void ReleaseBuffer(Handle buffer) = 0;

    virtual int32_t CreateBlendState(const BlendDesc& desc, Handle* out) = 0;
    virtual int32_t CreateDepthStencilState(const DepthStencilDesc& desc, Handle* out) = 0;
    virtual int32_t CreateRasterState(const RasterDesc& desc, Handle* out) = 0;
    virtual int32_t CreateSampler(const SamplerDesc& desc, Handle* out) = 0;
    virtual void ReleaseState(Handle state) = 0;
    virtual void SetBlendState(Handle state) = 0;
    // While on, draws are not blended whatever the bound blend state says:
    // the caller knows the blend would leave every source pixel as it is.
    virtual void SetBlendBypass(bool on) = 0;
    virtual void SetDepthStencilState(Handle state, uint32_t stencilRef) = 0;
    virtual void SetRasterState(Handle state) = 0;
    virtual void SetSamplers(int first, int count, const Handle* samplers) = 0;
    virtual void SetTexture(int stage, Handle texture) = 0;
    virtual void SetConstantBuffer(ShaderStage stage, int slot, Handle buffer) = 0;

    // GLSL 330 sources; constant buffers are uniform blocks named
    // "VSCB<slot>" / "PSCB<slot>" (slots 0 to kConstantBufferSlots - 1), the
    // texture of stage n "tex<n>".
    virtual int32_t CreateProgram(const char* vertexSource, const char* pixelSource, Handle* out) = 0;
    virtual void ReleaseProgram(Handle program) = 0;
    virtual int32_t CreateInputLayout(Handle program, const VertexElement* elements, int count,
                                      uint32_t stride, Handle* out) = 0;
    virtual void ReleaseInputLayout(Handle layout) = 0;

    // All colour targets none and no depth: the back buffer.
    virtual void SetRenderTargets(const Handle colour[4], Handle depth) = 0;
    virtual void SetViewport(int x, int y, int width, int height) = 0;
    virtual void SetScissor(int left, int top, int right, int bottom) = 0;
    // Clears ignore the viewport, scissor and write masks.
    virtual void ClearColour(Handle target, const float rgba[4]) = 0;
    virtual void ClearDepthStencil(Handle target, float depth, uint8_t stencil) = 0;
    virtual void Draw(Topology topology, Handle program, Handle layout, Handle buffer, uint32_t stride,
                      uint32_t offset, uint32_t count) = 0;

    virtual int32_t Present(int syncInterval) = 0;
    // Blocks on the output's vertical blank; false when the output cannot
    // be found (callers then pace by sleeping).
    virtual bool WaitForVerticalBlank() = 0;
    // Whether WaitForVerticalBlank can block on the blank at all.
    virtual bool HasVerticalBlank() const = 0;
    // Why the device went away, once a call has answered kDeviceRemoved:
    // kDeviceRemoved itself when no other cause is known.
    virtual int32_t RemovedReason() const { return kDeviceRemoved; }
};

} // namespace gpu
