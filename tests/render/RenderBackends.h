#pragma once
// The render back ends the asset drawing tests run against: the recording
// one (draw calls as records) and the real one on a null device (draws as
// vertices in the batch). Both install themselves for their lifetime and
// answer the same few questions, so one test body checks both.

#include "assets/services/RenderServices.h"
#include "platform/gpu/NullDevice.h"
#include "render/gpu/Display.h"
#include "render/gpu/GpuCore.h"
#include "render/gpu/Textures.h"
#include "render/gpu/VertexBuilder.h"
#include "render/gpu/Viewport.h"
#include "render/recording/RecordingRenderer.h"
#include "render/texture/GpuRenderServices.h"
#include "render/texture/TextureTable.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

// Puts the room area of the current view back to a rectangle read before
// (the area is kept in whole pixels, widened by 0.999 on each side).
inline void RenderTest_SetViewArea(const ViewRect& r) {
    Graphics_SetViewAreaRect(float(r.left) + 0.999f, float(r.top) + 0.999f, float(r.right - r.left) - 1.998f,
                             float(r.bottom - r.top) - 1.998f, 0.0f);
}

struct RecordingBackend {
    static constexpr bool kRecording = true;
    ScopedRecordingRenderer render;
    RecordingRenderer& renderer = render.renderer;

    // Images drawn (one per draw call) since the last Clear.
    size_t Drawn() const {
        size_t n = 0;
        for (const DrawRecord& d : renderer.Draws())
            n += d.kind <= DrawKind::Pos ? 1 : 0;
        return n;
    }
    void Clear() { renderer.ClearDraws(); }
    // The slot's u scale (1 / allocated width), 0 for none.
    float UScale(int id) const {
        const RecordedTexture* slot = renderer.Slot(id);
        return slot ? slot->inverseWidth : 0.0f;
    }
    // Source x on the page of the last image drawn, -1 when none.
    int LastSourceX() const {
        return renderer.Draws().empty() ? -1 : int(renderer.Draws().back().entry.sourceX);
    }
};

struct GpuBackend {
    static constexpr bool kRecording = false;
    GpuBackend() : savedViewArea(Graphics_ViewArea()) {
        // Sprites cull against the view: the whole 640 x 480 target.
        RenderTest_SetViewArea(ViewRect{0, 0, 640, 480});
        GR_SetDeviceFactory([] { return std::make_unique<gpu::NullDevice>(std::make_shared<gpu::NullDeviceStats>(), 640, 480); });
        GR_SetMessageSink([](const char*) {});
        GR_D3D_Init(640, 480, 0);
        render::Texture_ClearTable();
        GpuRenderServices_Install();
        VertexBuilder_SetObserver(&GpuBackend::Observe, this);
    }
    ~GpuBackend() {
        VertexBuilder_SetObserver(nullptr, nullptr);
        render::Texture_FreeAll();
        RenderServices_Install(nullptr);
        while (GR_Texture* texture = GR_Texture_ListHead())
            GR_Texture_Free(texture);
        Graphics_Shutdown();
        GR_SetMessageSink(nullptr);
        GR_SetDeviceFactory(nullptr);
        RenderTest_SetViewArea(savedViewArea);
    }
    GpuBackend(const GpuBackend&) = delete;
    GpuBackend& operator=(const GpuBackend&) = delete;

    size_t Drawn() {
        VertexBuilder_Submit();
        return quads;
    }
    void Clear() {
        VertexBuilder_Submit();
        quads = 0;
        lastSourceX = -1;
        vertices.clear();
    }
    // Every textured vertex drawn since the last Clear.
    const std::vector<TriangleVertex>& Vertices() {
        VertexBuilder_Submit();
        return vertices;
    }
    int LastSourceX() {
        VertexBuilder_Submit();
        return lastSourceX;
    }
    float UScale(int id) const {
        const TextureSlot* slot = render::Texture_GetSlot(id);
        return slot ? slot->uScale : 0.0f;
    }

    static void Observe(const BatchObservation& b, void* user) {
        auto* self = static_cast<GpuBackend*>(user);
        if (b.stride != 24 || b.bytes.size() < 24) return;
        self->quads += b.bytes.size() / (24 * 6);
        const size_t at = self->vertices.size();
        self->vertices.resize(at + b.bytes.size() / 24);
        std::memcpy(self->vertices.data() + at, b.bytes.data(), (b.bytes.size() / 24) * 24);
        // The last quad's top-left u back in page pixels.
        TriangleVertex last;
        std::memcpy(&last, b.bytes.data() + b.bytes.size() - 6 * 24, sizeof last);
        const TextureSlot* slot = b.texture ? render::Texture_GetSlot(b.texture->id) : nullptr;
        if (slot && slot->uScale > 0) self->lastSourceX = int(std::lround(last.u / slot->uScale));
    }

    ViewRect savedViewArea;
    size_t quads = 0;
    int lastSourceX = -1;
    std::vector<TriangleVertex> vertices;
};
