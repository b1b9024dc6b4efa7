/*
 * Serves the asset code's rendering requests, mostly by forwarding them to the texture table, the
 * texture drawing routines, the vertex batch and the render state manager. Textures and surfaces
 * are named by integer ids that are looked up during the call, so the object holds no texture
 * pointers. Draws that take a TextureSource use its page entry when it has one and its plain
 * texture id otherwise. Line strips and triangle lists bypass the drawing routines and are copied
 * straight into the batch. Only the stencil state and the vector anti-aliasing settings are
 * remembered in the object itself.
 */
#include "render/texture/GpuRenderServices.h"

#include "assets/header/GameHeader.h"
#include "assets/image/Bitmap32.h"
#include "core/memory/MemoryManager.h"
#include "render/draw/Colour.h"
#include "render/draw/DrawState.h"
#include "render/gpu/GpuCore.h"
#include "render/gpu/Matrix.h"
#include "render/gpu/RenderStates.h"
#include "render/gpu/Textures.h"
#include "render/gpu/VertexBuilder.h"
#include "render/pipeline/DrawPipeline.h"
#include "render/shader/Shaders.h"
#include "render/gpu/Viewport.h"
#include "render/surface/Surfaces.h"
#include "render/texture/TextureDraw.h"
#include "render/texture/TextureTable.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// Copies vertices of one layout into the batch in runs the batch can hold.
template <class Vertex>
void GpuServices_Copy(int kind, GR_Texture* texture, uint32_t layout, const Vertex* vertices, size_t count,
                      size_t unit) {
    // Stops once less than a whole primitive is left, so stray trailing vertices are dropped. With
    // 10 vertices, a unit of 3 and a batch limit of 8, the runs are 6 and 3 and the last vertex is
    // not drawn.
    while (count >= unit) {
        size_t run = std::min<size_t>(count, size_t(VertexBuilder_MaxVerts()));
        // A primitive must not be split between two allocations, so the run is cut down to a
        // multiple of the unit.
        run -= run % unit;
        void* at = VertexBuilder_AllocVerts(kind, texture, layout, int(run));
        // With no room given, the rest of the list is abandoned; runs already copied stay in the
        // batch.
        if (!at) return;
        std::memcpy(at, vertices, run * sizeof(Vertex));
        vertices += run;
        count -= run;
    }
}

} // namespace

// The local static is built on the first call and lives until the program exits, so the pointer
// handed over by GpuRenderServices_Install() stays valid while the program runs.
GpuRenderServices& Render_GpuServices() {
    static GpuRenderServices services;
    return services;
}

void GpuRenderServices_Install() {
    RenderServices_Install(&Render_GpuServices());
}

int GpuRenderServices::TextureCreate(const uint8_t* image, size_t length, bool mayScale) {
    return render::Texture_CreateFromPageImage(image, length, mayScale);
}

int GpuRenderServices::TextureCreateFromData(int32_t width, int32_t height, const uint32_t* pixels, size_t bytes) {
    return render::Texture_CreateFromData(width, height, pixels, bytes);
}

bool GpuRenderServices::TextureExists(int id) const {
    return render::Texture_Exists(id);
}

void GpuRenderServices::TextureFree(int id) {
    render::Texture_Free(id);
}

void GpuRenderServices::TexturePreload(int id) {
    render::Texture_Preload(id);
}

// Only the limit is stored on the texture. An id that names no texture is ignored.
void GpuRenderServices::TextureSetMipmaps(int id, int levels) {
    if (GR_Texture* texture = render::Texture_GetTexture(id)) texture->mipLimit = levels;
}

// The highest index, not a count: an empty table gives -1, and a loop over the table must include
// the returned value. An index within the range still needs TextureExists().
int GpuRenderServices::TextureTopIndex() const {
    return render::Texture_Count() - 1;
}

// On failure the outputs are left as they were, so the result has to be checked before they are
// read.
bool GpuRenderServices::TextureSize(int id, int32_t* width, int32_t* height) const {
    const TextureSlot* slot = render::Texture_GetSlot(id);
    if (!slot) return false;
    *width = slot->width;
    *height = slot->height;
    return true;
}

bool GpuRenderServices::TextureIsResident(int id) const {
    const GR_Texture* texture = render::Texture_GetTexture(id);
    // A non-null handle is not enough. A handle whose generation differs from the device's current
    // one belongs to an earlier device state and counts as not resident. The order of the tests
    // also guards each dereference.
    return texture && texture->gpu && texture->gpu->texture && texture->gpu->generation == GR_DeviceGeneration();
}

void GpuRenderServices::TexturePrefetch(int id) {
    if (GR_Texture* texture = render::Texture_GetTexture(id)) GR_Texture_Prefetch(texture);
}

void GpuRenderServices::TextureFlush(int id) {
    GR_Texture* texture = render::Texture_GetTexture(id);
    // A texture whose pixels exist only on the GPU is left alone, since flushing relies on being
    // able to supply the pixels again.
    if (texture && !GR_Texture_PixelsOnlyOnGpu(texture)) GR_Texture_Flush(texture);
}

bool GpuRenderServices::SurfaceGrabPixels(int surface, int x, int y, int width, int height, CBitmap32* out) {
    // The grabbed bitmap is owned here and deleted on return; the caller receives a copy through
    // the assignment below.
    std::unique_ptr<CBitmap32> grabbed(Surface_GrabPixels(surface, x, y, width, height));
    if (!grabbed) return false;
    *out = *grabbed;
    return true;
}

uint32_t GpuRenderServices::DrawColour() const {
    return Graphics_GetColour();
}

void GpuRenderServices::SetDrawColour(uint32_t colour) {
    Graphics_SetColour(colour);
}

float GpuRenderServices::DrawDepth() const {
    return Draw_Depth;
}

// Depth is a global that the quad writers read as they fill in vertices, so a change affects later
// draws and not the vertices already in the batch.
void GpuRenderServices::SetDrawDepth(float depth) {
    Draw_Depth = depth;
}

void GpuRenderServices::DrawLineStrip(const ColourVertex* vertices, size_t count) {
    // The vertices are copied as raw bytes with a stride of 16, so the struct and the batch layout
    // must agree exactly.
    static_assert(sizeof(ColourVertex) == 16, "the 16-byte layout");
    if (!vertices) return;
    // A long strip goes in pieces that share their joining vertex.
    while (count >= 2) {
        // With 10 vertices and a limit of 4, the runs are vertices 0-3, 3-6 and 6-9. Each step
        // moves on by 3, and the single vertex left at the end stops the loop because it makes no
        // line.
        const size_t run = std::min(count, size_t(VertexBuilder_MaxVerts()));
        void* at = VertexBuilder_AllocVerts(PR_LINESTRIP, GR_WhiteTexture(), 16, int(run));
        if (!at) return;
        std::memcpy(at, vertices, run * sizeof(ColourVertex));
        // Stepping by one less than the run repeats the last vertex as the next piece's first; a
        // full step would leave a gap in the line.
        vertices += run - 1;
        count -= run - 1;
    }
}

void GpuRenderServices::Draw(const TextureSource& source, float x, float y) {
    if (source.entry)
        render::Texture_DrawPageEntry(source.entry, x, y);
    else
        render::Texture_Draw(source.texture, x, y);
}

void GpuRenderServices::DrawExt(const TextureSource& source, float originX, float originY, float x, float y,
                                float xscale, float yscale, float angle, uint32_t colour, float alpha) {
    if (source.entry)
        render::Texture_DrawPageEntryExt(source.entry, originX, originY, x, y, xscale, yscale, angle, colour, alpha);
    else
        render::Texture_DrawExt(source.texture, originX, originY, x, y, xscale, yscale, angle, colour, alpha);
}

// The colours go round the quad from top-left through top-right and bottom-right to bottom-left.
void GpuRenderServices::DrawGeneral(const TextureSource& source, float left, float top, float width, float height,
                                    float x, float y, float xscale, float yscale, float angle, uint32_t colour1,
                                    uint32_t colour2, uint32_t colour3, uint32_t colour4, float alpha) {
    if (source.entry)
        render::Texture_DrawPageEntryGeneral(source.entry, left, top, width, height, x, y, xscale, yscale, angle,
                                             colour1, colour2, colour3, colour4, alpha);
    else
        render::Texture_DrawGeneral(source.texture, left, top, width, height, x, y, xscale, yscale, angle, colour1,
                                    colour2, colour3, colour4, alpha);
}

// This call has no angle of its own, so the part is drawn with an angle of zero.
void GpuRenderServices::DrawPart(const TextureSource& source, float left, float top, float width, float height,
                                 float x, float y, float xscale, float yscale, uint32_t colour, float alpha) {
    if (source.entry)
        render::Texture_DrawPageEntryPart(source.entry, left, top, width, height, x, y, xscale, yscale, 0.0f, colour,
                                          alpha);
    else
        render::Texture_DrawPart(source.texture, left, top, width, height, x, y, xscale, yscale, 0.0f, colour,
                                 alpha);
}

// The area arrives as edges but the drawing routines take a size: edges 10 and 110 become a start
// of 10 and a width of 100.
void GpuRenderServices::DrawTiled(const TextureSource& source, float x, float y, float xscale, float yscale,
                                  bool tileX, bool tileY, float areaLeft, float areaTop, float areaRight,
                                  float areaBottom, uint32_t colour, float alpha) {
    // The callers have placed the origin already.
    if (source.entry)
        render::Texture_DrawPageEntryTiled(source.entry, 0.0f, 0.0f, x, y, xscale, yscale, tileX, tileY, areaLeft,
                                           areaTop, areaRight - areaLeft, areaBottom - areaTop, colour, alpha);
    else
        render::Texture_DrawTiled(source.texture, 0.0f, 0.0f, x, y, xscale, yscale, tileX, tileY, areaLeft, areaTop,
                                  areaRight - areaLeft, areaBottom - areaTop, colour, alpha);
}

// The array holds four x, y pairs in the order top-left, top-right, bottom-right, bottom-left.
void GpuRenderServices::DrawPos(const TextureSource& source, const float c[8], uint32_t colour, float alpha) {
    if (source.entry) {
        render::Texture_DrawPageEntryPos(source.entry, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], colour, alpha);
        return;
    }
    const TextureSlot* slot = render::Texture_GetSlot(source.texture);
    if (!slot) return;
    const uint32_t word = Colour_WithAlpha(colour, alpha);
    // The plain texture is stretched whole over the four points: pixel size times the slot's scale
    // gives the far texture coordinates.
    render::Texture_DrawQuad(slot->texture, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], 0.0f, 0.0f,
                             float(slot->width) * slot->uScale, float(slot->height) * slot->vScale, word, word, word,
                             word);
}

// A page entry only supplies the texture here. The vertices' own texture coordinates are used
// unchanged, so they must already refer to the whole texture and not to the entry's rectangle.
void GpuRenderServices::DrawTriangles(const TextureSource& source, const TriangleVertex* vertices, size_t count) {
    static_assert(sizeof(TriangleVertex) == 24, "the 24-byte layout");
    const int id = source.entry ? source.entry->texture : source.texture;
    const TextureSlot* slot = render::Texture_GetSlot(id);
    if (!slot || !vertices) return;
    GpuServices_Copy(PR_TRIANGLELIST, slot->texture, 24, vertices, count, 3);
}

// The white texture lets untextured triangles share the textured vertex layout, with their look
// coming from the vertex colours.
void GpuRenderServices::DrawColouredTriangles(const TriangleVertex* vertices, size_t count) {
    if (!vertices) return;
    GpuServices_Copy(PR_TRIANGLELIST, GR_WhiteTexture(), 24, vertices, count, 3);
}

// The state is kept as well as applied, so a caller can read Stencil(), change it for a while and
// pass the old value back. Colour and depth writes are part of that state and are overwritten too.
void GpuRenderServices::SetStencil(const StencilState& state) {
    m_stencil = state;
    RenderStateManager& states = RenderStates();
    states.SetRenderState(RS_StencilEnable, state.enable ? 1 : 0);
    states.SetRenderState(RS_StencilRef, state.reference);
    states.SetRenderState(RS_StencilFunc, state.function);
    states.SetRenderState(RS_StencilPass, state.passOperation);
    // 15 sets all four channel bits of the write mask; 0 lets a draw mark the stencil without
    // touching the colours.
    states.SetRenderState(RS_ColourWriteEnable, state.colourWrite ? 15 : 0);
    states.SetRenderState(RS_ZWriteEnable, state.zWrite ? 1 : 0);
}

void GpuRenderServices::SamplerAddress(int32_t* u, int32_t* v) const {
    *u = RenderStates().GetSamplerState(0, SS_AddressU);
    *v = RenderStates().GetSamplerState(0, SS_AddressV);
}

void GpuRenderServices::SetSamplerAddress(int32_t u, int32_t v) {
    RenderStates().SetSamplerState(0, SS_AddressU, u);
    RenderStates().SetSamplerState(0, SS_AddressV, v);
}

bool GpuRenderServices::ShaderActive() const {
    return Shader_Pending() != nullptr;
}

// Fails without a device or a usable target, and then leaves the outputs unwritten.
bool GpuRenderServices::TargetProjection(Matrix* worldViewProjection, int32_t* width, int32_t* height) const {
    if (!GR_Device()) return false;
    // The top of the target stack; the screen target when none is set.
    const GR_Texture* target = GR_RenderTarget(GR_RenderTargetTop(), 0);
    if (!target) target = GR_ScreenTarget();
    if (!target || target->width == 0 || target->height == 0) return false;
    GR_GetMatrix(MATRIX_WORLD_VIEW_PROJECTION, worldViewProjection);
    *width = int32_t(target->width);
    *height = int32_t(target->height);
    return true;
}

bool GpuRenderServices::TextureGrabRegion(int id, int32_t x, int32_t y, int32_t width, int32_t height,
                                          std::vector<uint32_t>* pixels) {
    const TextureSlot* slot = render::Texture_GetSlot(id);
    // The sums are made in 64 bits because x + width could overflow 32 bits and slip past the
    // bounds test. A region that reaches beyond the slot is refused, not clipped.
    if (!slot || !slot->texture || !pixels || x < 0 || y < 0 || width <= 0 || height <= 0 ||
        int64_t(x) + width > slot->width || int64_t(y) + height > slot->height)
        return false;
    uint32_t* block = GR_Texture_GrabRegion(slot->texture, x, y, width, height);
    if (!block) return false;
    // The vector's former contents are replaced by width * height pixels; on the failure paths
    // above it keeps what it had.
    pixels->assign(block, block + size_t(width) * size_t(height));
    // The block comes from the engine's allocator and is ours to release, so it must go back
    // through MemoryManager and not through delete.
    MemoryManager::Free(block);
    return true;
}

ViewCullState GpuRenderServices::CullState() {
    // The bounds have to be refreshed before they are read, or the culling would work with an
    // earlier view.
    Graphics_UpdateViewBounds();
    const ViewRect& bounds = Graphics_ViewBounds();
    ViewCullState cull;
    cull.left = bounds.left;
    cull.top = bounds.top;
    cull.right = bounds.right;
    cull.bottom = bounds.bottom;
    cull.cullingSuspended = DrawPipeline_State().cullingOff;
    cull.mode3D = Graphics_Get3DFlag();
    // The camera is asked only in the new mode; otherwise the flag is false whatever the camera
    // is.
    cull.perspectiveCamera = Game_Header().newMode && render::TextureDraw_PerspectiveCamera();
    return cull;
}

void GpuRenderServices::FlushBatch() {
    VertexBuilder_Submit();
}

void GpuRenderServices::SetDepthTest(bool on) {
    RenderStates().SetRenderState(RS_ZTestEnable, on ? 1 : 0);
}

bool GpuRenderServices::DepthTest() const {
    return RenderStates().GetRenderState(RS_ZTestEnable) != 0;
}

// Fills a fixed layout: words 0-34 hold render states 1-35, then come the colour, the alpha and
// the depth test flag. A reader depends on these positions.
bool GpuRenderServices::DebugGraphicsState(uint32_t (&words)[38]) {
    for (int i = 1; i <= 35; ++i) words[i - 1] = uint32_t(RenderStates().GetRenderState(i));
    words[35] = Graphics_GetColour();
    const float alpha = Graphics_GetAlpha();
    // The alpha is stored as its float bits, not converted to an integer: 1.0 becomes 0x3F800000.
    std::memcpy(&words[36], &alpha, sizeof alpha);
    words[37] = DepthTest() ? 1 : 0;
    return true;
}

// The existence test comes first so that an unknown surface gives -1.
int GpuRenderServices::SurfaceTexture(int surface) {
    return Surface_Exists(surface) ? Surface_GetTexture(surface) : -1;
}

// Translates the surface code's own "none" value into the -1 that SurfaceTexture() also uses.
int GpuRenderServices::ApplicationSurface() {
    const int id = Surface_GetAppSurface();
    return id == kSurfaceNone ? -1 : id;
}

std::vector<int> GpuRenderServices::SurfaceIds() {
    return Surface_Ids();
}
