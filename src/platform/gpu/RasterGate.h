/*
 * Sits between a caller and the device it owns as one more Device, so drawing code need not know
 * whether rasterising is switched off. Most overrides are one-line forwards written here; the five
 * that look at m_open are defined in the source file. Handles and bindings belong to the inner
 * device, and the gate's own state is only the flag.
 */
#pragma once
// A device that passes everything to another one, except that while it is
// closed clears, draws, resolves and presents are dropped: resources, state
// and uploads still reach the device, so a frame drawn with the gate open
// again looks as it would have, without the cost of rasterising the frames
// before it (a software rasteriser spends nearly all of a long run there).

#include "platform/gpu/GpuDevice.h"

#include <memory>

namespace gpu {

// Handles pass through unchanged, so one made through the gate also works on Inner() and the other
// way round.
class RasterGate final : public Device {
public:
    // Takes the device over. It must not be null, as the forwards use it without a check.
    explicit RasterGate(std::unique_ptr<Device> inner) : m_inner(std::move(inner)) {}

    // Takes effect from the next call, and nothing dropped earlier is made up for. Open the gate
    // before the clears of the first frame that is wanted, or that frame is drawn over old pixels.
    void SetOpen(bool open) { m_open = open; }
    bool Open() const { return m_open; }
    // Reaches the device past the gate: a draw made on it is rasterised even while the gate is
    // closed. The reference lasts as long as the gate does.
    Device& Inner() { return *m_inner; }

    const char* Name() const override { return m_inner->Name(); }
    const char* Vendor() const override { return m_inner->Vendor(); }
    const char* Renderer() const override { return m_inner->Renderer(); }
    const char* Version() const override { return m_inner->Version(); }
    int MaxTextureSize() const override { return m_inner->MaxTextureSize(); }
    uint32_t MsaaSupportMask() const override { return m_inner->MsaaSupportMask(); }
    float DisplayRefreshRate() const override { return m_inner->DisplayRefreshRate(); }
    void BackBufferSize(int* width, int* height) const override { m_inner->BackBufferSize(width, height); }
    bool BackBufferCanBeTarget() const override { return m_inner->BackBufferCanBeTarget(); }
    int32_t ResizeBackBuffer(int width, int height) override { return m_inner->ResizeBackBuffer(width, height); }

    int32_t CreateTexture(const TextureDesc& desc, Handle* out) override { return m_inner->CreateTexture(desc, out); }
    void UpdateTexture(Handle texture, uint32_t level, int x, int y, int width, int height, const void* data,
                       size_t rowPitch) override {
        m_inner->UpdateTexture(texture, level, x, y, width, height, data, rowPitch);
    }
    // Read-backs are passed on while closed too. They then give what the target last held, without
    // the draws and clears dropped since.
    int32_t ReadTexture(Handle texture, int x, int y, int width, int height, void* out) override {
        return m_inner->ReadTexture(texture, x, y, width, height, out);
    }
    // Dropped while closed, so the target keeps the result of the last resolve that got through.
    void ResolveTexture(Handle multisampled, Handle target) override;
    void ReleaseTexture(Handle texture) override { m_inner->ReleaseTexture(texture); }

    int32_t CreateVertexBuffer(size_t bytes, bool dynamic, Handle* out) override {
        return m_inner->CreateVertexBuffer(bytes, dynamic, out);
    }
    int32_t CreateConstantBuffer(size_t bytes, Handle* out) override { return m_inner->CreateConstantBuffer(bytes, out); }
    void* MapBuffer(Handle buffer, bool discard) override { return m_inner->MapBuffer(buffer, discard); }
    void UnmapBuffer(Handle buffer) override { m_inner->UnmapBuffer(buffer); }
    // The base class has a version of its own; forwarding here makes the inner device's override
    // run, with whatever shorter way it has for such writes.
    bool WriteDynamicBuffer(Handle buffer, bool discard, size_t offset, const void* data,
                            size_t bytes) override {
        return m_inner->WriteDynamicBuffer(buffer, discard, offset, data, bytes);
    }
    void UpdateBuffer(Handle buffer, const void* data, size_t bytes) override {
        m_inner->UpdateBuffer(buffer, data, bytes);
    }
    void ReleaseBuffer(Handle buffer) override { m_inner->ReleaseBuffer(buffer); }

    int32_t CreateBlendState(const BlendDesc& desc, Handle* out) override { return m_inner->CreateBlendState(desc, out); }
    int32_t CreateDepthStencilState(const DepthStencilDesc& desc, Handle* out) override {
        return m_inner->CreateDepthStencilState(desc, out);
    }
    int32_t CreateRasterState(const RasterDesc& desc, Handle* out) override {
        return m_inner->CreateRasterState(desc, out);
    }
    int32_t CreateSampler(const SamplerDesc& desc, Handle* out) override { return m_inner->CreateSampler(desc, out); }
    void ReleaseState(Handle state) override { m_inner->ReleaseState(state); }
    // Bindings are forwarded even while no draw gets through, because the first draw after opening
    // relies on the state set before it.
    void SetBlendState(Handle state) override { m_inner->SetBlendState(state); }
    void SetBlendBypass(bool on) override { m_inner->SetBlendBypass(on); }
    void SetDepthStencilState(Handle state, uint32_t stencilRef) override {
        m_inner->SetDepthStencilState(state, stencilRef);
    }
    void SetRasterState(Handle state) override { m_inner->SetRasterState(state); }
    void SetSamplers(int first, int count, const Handle* samplers) override {
        m_inner->SetSamplers(first, count, samplers);
    }
    void SetTexture(int stage, Handle texture) override { m_inner->SetTexture(stage, texture); }
    void SetConstantBuffer(ShaderStage stage, int slot, Handle buffer) override {
        m_inner->SetConstantBuffer(stage, slot, buffer);
    }

    int32_t CreateProgram(const char* vertexSource, const char* pixelSource, Handle* out) override {
        return m_inner->CreateProgram(vertexSource, pixelSource, out);
    }
    void ReleaseProgram(Handle program) override { m_inner->ReleaseProgram(program); }
    int32_t CreateInputLayout(Handle program, const VertexElement* elements, int count, uint32_t stride,
                              Handle* out) override {
        return m_inner->CreateInputLayout(program, elements, count, stride, out);
    }
    void ReleaseInputLayout(Handle layout) override { m_inner->ReleaseInputLayout(layout); }

    void SetRenderTargets(const Handle colour[4], Handle depth) override { m_inner->SetRenderTargets(colour, depth); }
    void SetViewport(int x, int y, int width, int height) override { m_inner->SetViewport(x, y, width, height); }
    void SetScissor(int left, int top, int right, int bottom) override {
        m_inner->SetScissor(left, top, right, bottom);
    }
    void ClearColour(Handle target, const float rgba[4]) override;
    void ClearDepthStencil(Handle target, float depth, uint8_t stencil) override;
    void Draw(Topology topology, Handle program, Handle layout, Handle buffer, uint32_t stride, uint32_t offset,
              uint32_t count) override;

    // While closed this reaches neither the swap nor anything else the device does once per frame.
    int32_t Present(int syncInterval) override;
    // Not gated: a loop that paces itself on the blank keeps its pace while closed.
    bool WaitForVerticalBlank() override { return m_inner->WaitForVerticalBlank(); }
    bool HasVerticalBlank() const override { return m_inner->HasVerticalBlank(); }
    int32_t RemovedReason() const override { return m_inner->RemovedReason(); }

private:
    // Owned alone, and destroyed together with the gate.
    std::unique_ptr<Device> m_inner;
    // Starts open, so a new gate changes nothing until SetOpen(false).
    bool m_open = true;
};

} // namespace gpu
