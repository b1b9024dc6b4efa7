#pragma once
// A device that draws nothing: it records every call, keeps textures and
// buffers as CPU blocks (clears and uploads land in them, so read-back
// sees them), and loses itself on request.

#include "platform/gpu/GpuDevice.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace gpu {

struct NullCall {
    std::string op;
    int64_t args[6] = {0, 0, 0, 0, 0, 0};
};

// Shared by the devices one test makes, so a lost device can still be
// asked what it left behind.
struct NullDeviceStats {
    int devicesMade = 0;
    int devicesDestroyed = 0;
    size_t liveAtLastDestroy = 0;
};

class NullDevice final : public Device {
public:
    explicit NullDevice(std::shared_ptr<NullDeviceStats> stats = nullptr, int width = 640,
                        int height = 480);
    ~NullDevice() override;

    // Test controls.
    // Lost from now on, for the reason RemovedReason then gives.
    void InjectLoss(int32_t reason = kDeviceRemoved) {
        m_lost = true;
        m_removedReason = reason;
    }
    int32_t RemovedReason() const override { return m_removedReason; }
    bool Lost() const { return m_lost; }
    void SetMaxTextureSize(int size) { m_maxTexture = size; }
    void SetVerticalBlankAvailable(bool on) { m_vblank = on; }
    // Runs inside each vertical-blank wait (a test's clock moves there).
    void SetVerticalBlankHook(std::function<void()> hook) { m_vblankHook = std::move(hook); }
    void SetRefreshRate(float hz) { m_refresh = hz; }
    // The next creation call with this name fails with code.
    void FailNext(const std::string& op, int32_t code) { m_failNext[op] = code; }

    // Off: calls are not kept (a long run would keep millions).
    void SetRecording(bool on) { m_recording = on; }
    // Off: textures and the back buffer keep no pixels (uploads and clears
    // are dropped, read-backs give zeros), and vertices written to dynamic
    // buffers are not copied in (the calls are made all the same). Nothing
    // is rasterised anyway, and a long run would otherwise fill every
    // screen-sized target it makes.
    void SetKeepPixels(bool on);
    const std::vector<NullCall>& Calls() const { return m_calls; }
    size_t Count(const std::string& op) const;
    void ClearCalls() { m_calls.clear(); }
    size_t LiveResources() const { return m_objects.size(); }
    // Level 0 of a texture (RGBA8 rows; other formats their own bytes),
    // null for no such texture; kNone gives the back buffer.
    const std::vector<uint8_t>* TextureBytes(Handle texture, uint32_t level = 0) const;
    TextureDesc TextureDescOf(Handle texture) const;
    const std::vector<uint8_t>* BufferBytes(Handle buffer) const;
    const BlendDesc* BlendOf(Handle state) const;
    const DepthStencilDesc* DepthStencilOf(Handle state) const;
    const RasterDesc* RasterOf(Handle state) const;
    const SamplerDesc* SamplerOf(Handle state) const;
    Handle BoundTexture(int stage) const { return stage >= 0 && stage < 8 ? m_textures[stage] : kNone; }
    Handle BoundBlend() const { return m_blend; }
    Handle BoundDepthStencil() const { return m_depthState; }
    Handle BoundRaster() const { return m_raster; }
    Handle BoundSampler(int stage) const { return stage >= 0 && stage < 8 ? m_samplers[stage] : kNone; }
    bool BlendBypassed() const { return m_blendBypass; }
    Handle BoundColourTarget(int i) const { return m_colour[i]; }
    Handle BoundConstantBuffer(ShaderStage stage, int slot) const;
    void Viewport(int out[4]) const;
    void Scissor(int out[4]) const;
    int LastSyncInterval() const { return m_lastSync; }

    const char* Name() const override { return "null"; }
    const char* Vendor() const override { return "none"; }
    const char* Renderer() const override { return "null device"; }
    const char* Version() const override { return "0"; }
    int MaxTextureSize() const override { return m_maxTexture; }
    uint32_t MsaaSupportMask() const override { return 0x14; }
    bool KeepsTexturePixels() const override { return m_keepPixels; }
    float DisplayRefreshRate() const override { return m_refresh; }
    void BackBufferSize(int* width, int* height) const override;
    bool BackBufferCanBeTarget() const override { return false; }
    int32_t ResizeBackBuffer(int width, int height) override;

    int32_t CreateTexture(const TextureDesc& desc, Handle* out) override;
    void UpdateTexture(Handle texture, uint32_t level, int x, int y, int width, int height, const void* data,
                       size_t rowPitch) override;
    int32_t ReadTexture(Handle texture, int x, int y, int width, int height, void* out) override;
    void ResolveTexture(Handle multisampled, Handle target) override;
    void ReleaseTexture(Handle texture) override;

    int32_t CreateVertexBuffer(size_t bytes, bool dynamic, Handle* out) override;
    int32_t CreateConstantBuffer(size_t bytes, Handle* out) override;
    void* MapBuffer(Handle buffer, bool discard) override;
    void UnmapBuffer(Handle buffer) override;
    void UpdateBuffer(Handle buffer, const void* data, size_t bytes) override;
    bool WriteDynamicBuffer(Handle buffer, bool discard, size_t offset, const void* data,
                            size_t bytes) override;
    void ReleaseBuffer(Handle buffer) override;

    int32_t CreateBlendState(const BlendDesc& desc, Handle* out) override;
    int32_t CreateDepthStencilState(const DepthStencilDesc& desc, Handle* out) override;
    int32_t CreateRasterState(const RasterDesc& desc, Handle* out) override;
    int32_t CreateSampler(const SamplerDesc& desc, Handle* out) override;
    void ReleaseState(Handle state) override;
    void SetBlendState(Handle state) override;
    void SetBlendBypass(bool on) override;
    void SetDepthStencilState(Handle state, uint32_t stencilRef) override;
    void SetRasterState(Handle state) override;
    void SetSamplers(int first, int count, const Handle* samplers) override;
    void SetTexture(int stage, Handle texture) override;
    void SetConstantBuffer(ShaderStage stage, int slot, Handle buffer) override;

    int32_t CreateProgram(const char* vertexSource, const char* pixelSource, Handle* out) override;
    void ReleaseProgram(Handle program) override;
    int32_t CreateInputLayout(Handle program, const VertexElement* elements, int count, uint32_t stride,
                              Handle* out) override;
    void ReleaseInputLayout(Handle layout) override;

    void SetRenderTargets(const Handle colour[4], Handle depth) override;
    void SetViewport(int x, int y, int width, int height) override;
    void SetScissor(int left, int top, int right, int bottom) override;
    void ClearColour(Handle target, const float rgba[4]) override;
    void ClearDepthStencil(Handle target, float depth, uint8_t stencil) override;
    void Draw(Topology topology, Handle program, Handle layout, Handle buffer, uint32_t stride, uint32_t offset,
              uint32_t count) override;

    int32_t Present(int syncInterval) override;
    bool WaitForVerticalBlank() override;
    bool HasVerticalBlank() const override { return m_vblank; }

private:
    enum class Kind { Texture, Buffer, Blend, DepthStencil, Raster, Sampler, Program, Layout };
    struct Object {
        Kind kind;
        TextureDesc texture;
        std::vector<std::vector<uint8_t>> levels; // textures: each level; buffers: [0]
        BlendDesc blend;
        DepthStencilDesc depthStencil;
        RasterDesc raster;
        SamplerDesc sampler;
        bool dynamic = false;
    };

    void Record(const char* op, int64_t a = 0, int64_t b = 0, int64_t c = 0, int64_t d = 0, int64_t e = 0,
                int64_t f = 0);
    int32_t Fails(const char* op);
    Handle Add(Object object);
    Object* Find(Handle handle, Kind kind);
    const Object* Find(Handle handle, Kind kind) const;

    std::shared_ptr<NullDeviceStats> m_stats;
    std::vector<NullCall> m_calls;
    bool m_recording = true;
    bool m_keepPixels = true;
    std::map<Handle, Object> m_objects;
    std::map<std::string, int32_t> m_failNext;
    Handle m_next = 1;
    bool m_lost = false;
    int32_t m_removedReason = kDeviceRemoved;
    bool m_vblank = false;
    std::function<void()> m_vblankHook;
    float m_refresh = 60.0f;
    int m_maxTexture = 16384;
    int m_width, m_height;
    std::vector<uint8_t> m_backBuffer;
    Handle m_textures[8] = {};
    Handle m_colour[4] = {};
    Handle m_depth = kNone;
    Handle m_blend = kNone;
    Handle m_depthState = kNone;
    Handle m_raster = kNone;
    Handle m_samplers[8] = {};
    bool m_blendBypass = false;
    Handle m_vsConstants[kConstantBufferSlots] = {};
    Handle m_psConstants[kConstantBufferSlots] = {};
    int m_viewport[4] = {};
    int m_scissor[4] = {};
    int m_lastSync = -1;
};

} // namespace gpu
