#pragma once
// A rendering back end that keeps the texture table in memory and records
// every draw call instead of drawing, so tests can assert what the asset
// code asked for. Textures from image blocks are decoded on first use, as
// a GPU back end would upload them. Ids and scales follow the real table:
// freed ids are reused lowest first, pixel data is allocated in powers of two.

#include "assets/services/RenderServices.h"

#include <cstdint>
#include <vector>

struct RecordedTexture {
    bool inUse = false;
    const uint8_t* image = nullptr; // PNG or "RAW " block, not owned
    size_t length = 0;
    bool mayScale = false;
    int32_t width = 0; // as the slot's 16-bit fields hold them
    int32_t height = 0;
    float inverseWidth = 0.0f; // 1 / allocated width: a power of two for pixel data
    float inverseHeight = 0.0f;
    int mipLevels = 0;
    bool preloaded = false;
    bool decoded = false;
    int32_t pixelWidth = 0;
    int32_t pixelHeight = 0;
    std::vector<uint32_t> pixels; // R, G, B, A bytes once decoded (or given)
};

// Besides the draws: stencil changes, batch flushes and depth-test changes,
// in the order they came.
enum class DrawKind {
    Draw,
    Ext,
    General,
    Part,
    Tiled,
    Pos,
    Triangles,
    ColouredTriangles,
    Stencil,
    Flush,
    DepthTest
};

struct DrawRecord {
    DrawKind kind = DrawKind::Draw;
    bool viaEntry = false;
    TexturePageEntry entry{}; // a copy, when drawn through an entry
    int texture = -1;
    float left = 0, top = 0, width = 0, height = 0;
    float originX = 0, originY = 0;
    float x = 0, y = 0, xscale = 1, yscale = 1, angle = 0;
    uint32_t colours[4] = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF};
    float alpha = 1;
    bool tileX = false, tileY = false;
    float area[4] = {0, 0, 0, 0};
    float corners[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    std::vector<TriangleVertex> vertices;
    StencilState stencil;   // a stencil change
    bool depthTest = false; // a depth-test change
    int32_t address[2] = {0, 0}; // sampler 0's address modes when drawn
};

class RecordingRenderer final : public RenderServices {
public:
    int TextureCreate(const uint8_t* image, size_t length, bool mayScale) override;
    int TextureCreateFromData(int32_t width, int32_t height, const uint32_t* pixels, size_t bytes) override;
    bool TextureExists(int id) const override;
    void TextureFree(int id) override;
    void TexturePreload(int id) override;
    void TextureSetMipmaps(int id, int levels) override;
    int TextureTopIndex() const override { return int(m_slots.size()) - 1; }
    bool TextureSize(int id, int32_t* width, int32_t* height) const override;
    uint32_t DrawColour() const override { return m_colour; }
    float DrawDepth() const override { return m_depth; }
    void DrawLineStrip(const ColourVertex* vertices, size_t count) override {
        m_strips.emplace_back(vertices, vertices + count);
    }

    void Draw(const TextureSource& source, float x, float y) override;
    void DrawExt(const TextureSource& source, float originX, float originY, float x, float y, float xscale,
                 float yscale, float angle, uint32_t colour, float alpha) override;
    void DrawGeneral(const TextureSource& source, float left, float top, float width, float height, float x,
                     float y, float xscale, float yscale, float angle, uint32_t colour1, uint32_t colour2,
                     uint32_t colour3, uint32_t colour4, float alpha) override;
    void DrawPart(const TextureSource& source, float left, float top, float width, float height, float x,
                  float y, float xscale, float yscale, uint32_t colour, float alpha) override;
    void DrawTiled(const TextureSource& source, float x, float y, float xscale, float yscale, bool tileX,
                   bool tileY, float areaLeft, float areaTop, float areaRight, float areaBottom,
                   uint32_t colour, float alpha) override;
    void DrawPos(const TextureSource& source, const float corners[8], uint32_t colour, float alpha) override;
    void DrawTriangles(const TextureSource& source, const TriangleVertex* vertices, size_t count) override;
    bool TextureGrabRegion(int id, int32_t x, int32_t y, int32_t width, int32_t height,
                           std::vector<uint32_t>* pixels) override;
    // Off by default: the caller then makes the texture again, as on a back
    // end without rectangle uploads. On, the rectangle lands in place with no
    // flush, as on the GPU back end.
    bool TextureUpdateRegion(int id, int32_t x, int32_t y, int32_t width, int32_t height, const uint32_t* pixels,
                             int32_t stride) override;
    void SetRectangleUploads(bool on) { m_rectangleUploads = on; }
    ViewCullState CullState() override { return m_cull; }
    void DrawColouredTriangles(const TriangleVertex* vertices, size_t count) override;
    StencilState Stencil() const override { return m_stencil; }
    void SetStencil(const StencilState& state) override;
    void SamplerAddress(int32_t* u, int32_t* v) const override { *u = m_address[0], *v = m_address[1]; }
    void SetSamplerAddress(int32_t u, int32_t v) override { m_address[0] = u, m_address[1] = v; }
    bool ShaderActive() const override { return m_shader; }
    void SetShaderActive(bool on) { m_shader = on; }
    bool VectorAntiAlias() const override { return m_antiAlias; }
    float VectorAntiAliasLevel() const override { return m_antiAliasLevel; }
    void SetVectorAntiAlias(bool on, float level) { m_antiAlias = on, m_antiAliasLevel = level; }

    void SetCullState(const ViewCullState& cull) { m_cull = cull; }
    void SetDrawDepth(float depth) override { m_depth = depth; }
    void FlushBatch() override;
    void SetDepthTest(bool on) override;
    bool DepthTest() const override { return m_depthTest; }
    void SetDrawAlpha(float alpha) { m_alpha = alpha; }
    void SetDrawColour(uint32_t colour) override { m_colour = colour; }
    // Every line strip drawn, in order.
    const std::vector<std::vector<ColourVertex>>& LineStrips() const { return m_strips; }
    // The slot of an id in use, or none.
    const RecordedTexture* Slot(int id) const;
    // Decodes the texture on first use (PNG halved by the texture scale when
    // it may be scaled, "RAW " as stored); none when it cannot be decoded.
    const RecordedTexture* Use(int id);
    const std::vector<DrawRecord>& Draws() const { return m_draws; }
    void ClearDraws() { m_draws.clear(); }
    int SlotCount() const { return int(m_slots.size()); }

private:
    int TakeSlot();
    DrawRecord Begin(DrawKind kind, const TextureSource& source) const;

    std::vector<RecordedTexture> m_slots;
    std::vector<DrawRecord> m_draws;
    float m_alpha = 1.0f;
    uint32_t m_colour = 0xFFFFFFFF;
    float m_depth = 0.0f;
    bool m_depthTest = false;
    std::vector<std::vector<ColourVertex>> m_strips;
    ViewCullState m_cull;
    StencilState m_stencil;
    int32_t m_address[2] = {0, 0};
    bool m_rectangleUploads = false;
    bool m_shader = false;
    bool m_antiAlias = false;
    float m_antiAliasLevel = 1.0f;
};

// Installs a recording back end for the life of the object.
class ScopedRecordingRenderer {
public:
    ScopedRecordingRenderer() { RenderServices_Install(&renderer); }
    ~ScopedRecordingRenderer() { RenderServices_Install(nullptr); }
    ScopedRecordingRenderer(const ScopedRecordingRenderer&) = delete;
    ScopedRecordingRenderer& operator=(const ScopedRecordingRenderer&) = delete;
    RecordingRenderer renderer;
};
