/*
 * Declares the object through which asset code reaches the renderer while depending only on the
 * RenderServices interface. GpuRenderServices_Install() has to run before calls through that
 * interface can arrive here. Most getters and setters work on state held by the renderer, so
 * changes made elsewhere show up in them. The stencil and vector anti-aliasing getters instead
 * answer from private members and report what was last set on this object.
 */
#pragma once
// The render seam of the assets answered by the real renderer: the texture
// table over GPU textures, the texture drawing routines writing into the
// vertex batch, and the render states behind depth test and stencil.

#include "assets/services/RenderServices.h"

class GpuRenderServices final : public RenderServices {
public:
    int TextureCreate(const uint8_t* image, size_t length, bool mayScale) override;
    int TextureCreateFromData(int32_t width, int32_t height, const uint32_t* pixels, size_t bytes) override;
    bool TextureExists(int id) const override;
    void TextureFree(int id) override;
    void TexturePreload(int id) override;
    // Has no effect when the id names no texture.
    void TextureSetMipmaps(int id, int levels) override;
    int TextureTopIndex() const override;
    bool TextureSize(int id, int32_t* width, int32_t* height) const override;
    // True only for a texture whose GPU copy belongs to the current device generation.
    bool TextureIsResident(int id) const override;
    void TexturePrefetch(int id) override;
    void TextureFlush(int id) override;
    // A surface's pixels as the surface code grabs them.
    bool SurfaceGrabPixels(int surface, int x, int y, int width, int height, CBitmap32* out) override;

    uint32_t DrawColour() const override;
    void SetDrawColour(uint32_t colour) override;
    float DrawDepth() const override;
    // Fewer than two vertices draw nothing.
    void DrawLineStrip(const ColourVertex* vertices, size_t count) override;

    void Draw(const TextureSource& source, float x, float y) override;
    void DrawExt(const TextureSource& source, float originX, float originY, float x, float y, float xscale,
                 float yscale, float angle, uint32_t colour, float alpha) override;
    void DrawGeneral(const TextureSource& source, float left, float top, float width, float height, float x,
                     float y, float xscale, float yscale, float angle, uint32_t colour1, uint32_t colour2,
                     uint32_t colour3, uint32_t colour4, float alpha) override;
    void DrawPart(const TextureSource& source, float left, float top, float width, float height, float x,
                  float y, float xscale, float yscale, uint32_t colour, float alpha) override;
    // The area is given by its edges, not by a position and a size.
    void DrawTiled(const TextureSource& source, float x, float y, float xscale, float yscale, bool tileX,
                   bool tileY, float areaLeft, float areaTop, float areaRight, float areaBottom, uint32_t colour,
                   float alpha) override;
    void DrawPos(const TextureSource& source, const float corners[8], uint32_t colour, float alpha) override;
    // Vertices are taken in threes, and an incomplete last triangle is dropped.
    void DrawTriangles(const TextureSource& source, const TriangleVertex* vertices, size_t count) override;
    void DrawColouredTriangles(const TriangleVertex* vertices, size_t count) override;

    // Returns the copy kept by SetStencil(). Stencil render states changed directly in the state
    // manager are not seen here.
    StencilState Stencil() const override { return m_stencil; }
    void SetStencil(const StencilState& state) override;
    void SamplerAddress(int32_t* u, int32_t* v) const override;
    void SetSamplerAddress(int32_t u, int32_t v) override;
    bool ShaderActive() const override;
    bool VectorAntiAlias() const override { return m_antiAlias; }
    float VectorAntiAliasLevel() const override { return m_antiAliasLevel; }
    bool TargetProjection(Matrix* worldViewProjection, int32_t* width, int32_t* height) const override;
    // Not part of the interface, so it must be called on the concrete object from
    // Render_GpuServices(). It only records the values for the two getters and changes no render
    // state.
    void SetVectorAntiAlias(bool on, float level) { m_antiAlias = on, m_antiAliasLevel = level; }

    bool TextureGrabRegion(int id, int32_t x, int32_t y, int32_t width, int32_t height,
                           std::vector<uint32_t>* pixels) override;
    // Not const, because it refreshes the view bounds before reading them.
    ViewCullState CullState() override;
    void FlushBatch() override;
    void SetDepthTest(bool on) override;
    bool DepthTest() const override;
    void SetDrawDepth(float depth) override;
    // The reference to an array of 38 makes the compiler reject a buffer of another size.
    bool DebugGraphicsState(uint32_t (&words)[38]) override;
    int SurfaceTexture(int surface) override;
    int ApplicationSurface() override;
    std::vector<int> SurfaceIds() override;

private:
    // Last state given to SetStencil(); a default StencilState until then.
    StencilState m_stencil;
    bool m_antiAlias = false;
    // Kept separately from the on/off flag, so it reads 1.0 even while anti-aliasing is off.
    float m_antiAliasLevel = 1.0f;
};

// The one instance, installed as the render seam's back end.
GpuRenderServices& Render_GpuServices();
void GpuRenderServices_Install();
