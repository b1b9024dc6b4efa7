#pragma once
// What the asset code uses of rendering: the texture table and the texture
// draw calls. Rendering sits above the assets, so the assets call through
// this interface; a back end (the renderer's, or the recording one for
// tests) installs itself with RenderServices_Install. With none installed
// (tests of the lower areas) the inert back end answers: no texture is
// created and nothing is drawn.

#include "assets/texture/TexturePageEntry.h"
#include "core/math/MatrixMath.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class CBitmap32;

// What sprite culling reads of the current view: its cull rectangle
// (inclusive integers) and the switches that turn culling off.
struct ViewCullState {
    int32_t left = -0x40000000, top = -0x40000000, right = 0x3FFFFFFF, bottom = 0x3FFFFFFF;
    bool cullingSuspended = false;
    bool mode3D = false;
    bool perspectiveCamera = false; // an active camera that is not 2D (new mode)
};

// Stencil and write-mask state used to clip vector layers. Functions:
// 3 equal, 8 always; pass operations: 1 keep, 7 increment, 8 decrement.
struct StencilState {
    bool enable = false;
    int reference = 0;
    int function = 8;
    int passOperation = 1;
    bool colourWrite = true;
    bool zWrite = true;
    bool operator==(const StencilState&) const = default;
};

// One vertex of a triangle list (colour 0xAABBGGRR): texture coordinates, colour, position.
struct TriangleVertex {
    float u = 0, v = 0;
    uint32_t colour = 0xFFFFFFFF;
    float x = 0, y = 0, z = 0;
};

// What a draw call names: a page entry (whose texture field is the slot)
// or, when entry is none, a texture id.
struct TextureSource {
    TexturePageEntry* entry = nullptr;
    int texture = -1;
};

// An untextured vertex as primitives are drawn: position, depth, colour.
struct ColourVertex {
    float x = 0.0f;
    float y = 0.0f;
    float depth = 0.0f;
    uint32_t colour = 0;
};

class RenderServices {
public:
    virtual ~RenderServices() = default;

    // Texture table. TextureCreate takes a PNG or "RAW " image block, decoded
    // when first used; the block must stay valid while the texture exists.
    virtual int TextureCreate(const uint8_t* image, size_t length, bool mayScale) = 0;
    // A texture from width * height 32-bit pixels (copied).
    virtual int TextureCreateFromData(int32_t width, int32_t height, const uint32_t* pixels,
                                      size_t bytes) = 0;
    virtual bool TextureExists(int id) const = 0;
    virtual void TextureFree(int id) = 0;
    virtual void TexturePreload(int id) = 0;
    virtual void TextureSetMipmaps(int id, int levels) = 0;
    // The highest slot index of the table, -1 when empty.
    virtual int TextureTopIndex() const = 0;
    // The slot's size; false when the id is not in use.
    virtual bool TextureSize(int id, int32_t* width, int32_t* height) const = 0;
    // The slot's GPU copy: whether it is made, make it, release it.
    virtual bool TextureIsResident(int) const { return false; }
    virtual void TexturePrefetch(int) {}
    virtual void TextureFlush(int) {}
    // A rectangle of a surface's pixels; false when the surface does not
    // exist or the rectangle does not lie inside it. Surfaces come with
    // the renderer's surface table.
    virtual bool SurfaceGrabPixels(int, int, int, int, int, CBitmap32*) { return false; }

    // The current draw colour and draw depth that primitives take.
    virtual uint32_t DrawColour() const = 0;
    // Sets the current draw colour (the options' "@@DrawColour" constant).
    virtual void SetDrawColour(uint32_t) {}
    virtual float DrawDepth() const = 0;
    // An untextured line strip through the vertices in order.
    virtual void DrawLineStrip(const ColourVertex* vertices, size_t count) = 0;

    // The draw calls. The source's texture exists when these are called
    // (the callers below check it); angles are in radians.
    virtual void Draw(const TextureSource& source, float x, float y) = 0;
    virtual void DrawExt(const TextureSource& source, float originX, float originY, float x, float y,
                         float xscale, float yscale, float angle, uint32_t colour, float alpha) = 0;
    virtual void DrawGeneral(const TextureSource& source, float left, float top, float width, float height,
                             float x, float y, float xscale, float yscale, float angle, uint32_t colour1,
                             uint32_t colour2, uint32_t colour3, uint32_t colour4, float alpha) = 0;
    virtual void DrawPart(const TextureSource& source, float left, float top, float width, float height,
                          float x, float y, float xscale, float yscale, uint32_t colour, float alpha) = 0;
    virtual void DrawTiled(const TextureSource& source, float x, float y, float xscale, float yscale,
                           bool tileX, bool tileY, float areaLeft, float areaTop, float areaRight,
                           float areaBottom, uint32_t colour, float alpha) = 0;
    // A quad with free corners (top-left, top-right, bottom-right, bottom-left).
    virtual void DrawPos(const TextureSource& source, const float corners[8], uint32_t colour,
                         float alpha) = 0;
    // Triangles with explicit texture coordinates.
    virtual void DrawTriangles(const TextureSource& source, const TriangleVertex* vertices, size_t count) = 0;

    // Untextured triangles (position and colour only).
    virtual void DrawColouredTriangles(const TriangleVertex* vertices, size_t count) = 0;
    virtual StencilState Stencil() const = 0;
    virtual void SetStencil(const StencilState& state) = 0;
    // Sampler 0's texture address modes across and down (0 repeat, 1 clamp).
    virtual void SamplerAddress(int32_t* u, int32_t* v) const { *u = *v = 0; }
    virtual void SetSamplerAddress(int32_t, int32_t) {}
    // A game's shader is set (shader_set), not the built-in ones.
    virtual bool ShaderActive() const { return false; }
    // The vector anti-aliasing switch and level (0..1).
    virtual bool VectorAntiAlias() const = 0;
    virtual float VectorAntiAliasLevel() const = 0;
    // The world-view-projection matrix and the current render target's size
    // in pixels; false when no renderer draws (a 1:1 view is then assumed).
    virtual bool TargetProjection(Matrix*, int32_t*, int32_t*) const { return false; }

    // Reads back width * height pixels at (x, y) of a texture (R, G, B, A
    // bytes per word); false when the texture or the rectangle is unusable.
    virtual bool TextureGrabRegion(int id, int32_t x, int32_t y, int32_t width, int32_t height,
                                   std::vector<uint32_t>* pixels) = 0;
    // The current view's cull state, its rectangle brought up to date.
    virtual ViewCullState CullState() = 0;

    // Submits the pending vertex batch, so that a state change after it
    // does not reach vertices given before.
    virtual void FlushBatch() = 0;
    // The depth-test render state; DepthTest reads the back end's shadow.
    virtual void SetDepthTest(bool on) = 0;
    virtual bool DepthTest() const = 0;
    // The z that primitives take from now on (DrawDepth reads it).
    virtual void SetDrawDepth(float depth) = 0;
    // Writes width x height pixels (rows stride pixels apart) into the
    // texture at (x, y), CPU copy and GPU copy; false when the back end
    // cannot (the caller then makes the texture again).
    virtual bool TextureUpdateRegion(int /*id*/, int32_t /*x*/, int32_t /*y*/, int32_t /*width*/,
                                     int32_t /*height*/, const uint32_t* /*pixels*/, int32_t /*stride*/) {
        return false;
    }

    // What the debugger shows of the renderer: the render states 1 to 35,
    // the draw colour, the draw alpha's bits and the depth-test switch;
    // false without a renderer.
    virtual bool DebugGraphicsState(uint32_t (&)[38]) { return false; }
    // The texture of a surface, -1 when there is none.
    virtual int SurfaceTexture(int) { return -1; }
    // The application surface's id (-1 when none) and every surface's id.
    virtual int ApplicationSurface() { return -1; }
    virtual std::vector<int> SurfaceIds() { return {}; }
};

// Installs a back end (none: back to the inert one). Not owned.
void RenderServices_Install(RenderServices* services);
RenderServices& Render_Services();

// The texture table.
int Texture_Create(const uint8_t* image, size_t length, bool mayScale);
int Texture_CreateFromBitmap(const CBitmap32* bitmap);
int Texture_CreateFromData(int32_t width, int32_t height, const uint32_t* pixels, size_t bytes);
bool Texture_Exists(int id);
void Texture_Free(int id);
void Texture_Preload(int id);
void Texture_SetMipmaps(int id, int levels);
// texture_global_scale: the halving factor of pages that may be scaled.
void texture_global_scale(int scale);

// Draw calls: false, and nothing drawn, when the texture (or the entry's
// texture slot) does not exist. Texture_DrawPageEntry and
// Texture_DrawPageEntryExt take a target width or height of 0 as 1 and
// write 1 into the entry.
bool Texture_DrawPageEntry(TexturePageEntry* entry, float x, float y);
bool Texture_Draw(int texture, float x, float y);
bool Texture_DrawPageEntryExt(TexturePageEntry* entry, float originX, float originY, float x, float y,
                              float xscale, float yscale, float angle, uint32_t colour, float alpha);
bool Texture_DrawExt(int texture, float originX, float originY, float x, float y, float xscale, float yscale,
                     float angle, uint32_t colour, float alpha);
bool Texture_DrawPageEntryGeneral(TexturePageEntry* entry, float left, float top, float width, float height,
                                  float x, float y, float xscale, float yscale, float angle, uint32_t colour1,
                                  uint32_t colour2, uint32_t colour3, uint32_t colour4, float alpha);
bool Texture_DrawGeneral(int texture, float left, float top, float width, float height, float x, float y,
                         float xscale, float yscale, float angle, uint32_t colour1, uint32_t colour2,
                         uint32_t colour3, uint32_t colour4, float alpha);
bool Texture_DrawPageEntryPart(TexturePageEntry* entry, float left, float top, float width, float height,
                               float x, float y, float xscale, float yscale, uint32_t colour, float alpha);
bool Texture_DrawPart(int texture, float left, float top, float width, float height, float x, float y,
                      float xscale, float yscale, uint32_t colour, float alpha);
bool Texture_DrawPageEntryTiled(TexturePageEntry* entry, float x, float y, float xscale, float yscale,
                                bool tileX, bool tileY, float areaLeft, float areaTop, float areaRight,
                                float areaBottom, uint32_t colour, float alpha);
bool Texture_DrawTiled(int texture, float x, float y, float xscale, float yscale, bool tileX, bool tileY,
                       float areaLeft, float areaTop, float areaRight, float areaBottom, uint32_t colour,
                       float alpha);
bool Texture_DrawPageEntryPos(TexturePageEntry* entry, const float corners[8], uint32_t colour, float alpha);
bool Texture_DrawTriangles(const TextureSource& source, const TriangleVertex* vertices, size_t count);
bool GR_Texture_GrabRegion(int id, int32_t x, int32_t y, int32_t width, int32_t height,
                           std::vector<uint32_t>* pixels);
void Texture_DrawColouredTriangles(const TriangleVertex* vertices, size_t count);
// Render state through the installed back end.
void VertexBuilder_Flush();
void RenderState_SetDepthTest(bool on);
void Graphics_SetDrawDepth(float depth);
