/*
 * Forwards the asset code's texture and draw requests to whichever back end is installed, or to
 * the inert one. The back end is looked up again on each call, so an install takes effect from the
 * next request. Textured draws first confirm that the texture exists, then pass a TextureSource
 * naming either a page entry or a bare texture id. A true result means the request was handed
 * over, since the back end's draw calls return nothing.
 */
#include "assets/services/RenderServices.h"

#include "assets/image/Bitmap32.h"
#include "assets/image/ImageDecode.h"

RenderServices& RenderServices_Inert();

namespace {

// Shared by all the forwarding calls below. The installer keeps ownership, so the object must
// outlive its installation.
RenderServices* s_services = nullptr;

// The entry's texture slot must exist.
bool PrepareEntry(TexturePageEntry* entry) {
    // The null test must come first, because the slot number is read from the entry.
    return entry && Render_Services().TextureExists(entry->texture);
}

// The whole-entry draws take a zero target size as 1 and keep it in the
// entry; parts and tiles use the size as it is (a part of nothing is nothing).
bool RenderSeam_PrepareWholeEntry(TexturePageEntry* entry) {
    // Checking before adjusting leaves a refused entry unmodified. After a successful check, a 0 x
    // 16 target becomes 1 x 16 and stays so for later draws, parts included.
    if (!PrepareEntry(entry)) return false;
    if (entry->targetWidth == 0) entry->targetWidth = 1;
    if (entry->targetHeight == 0) entry->targetHeight = 1;
    return true;
}

} // namespace

// Just the pointer changes: texture ids, draw depth and other state held by the previous back end
// are not carried over.
void RenderServices_Install(RenderServices* services) {
    s_services = services;
}

// Callers get a usable reference even with nothing installed. Holding on to it across an install
// would keep addressing the earlier back end.
RenderServices& Render_Services() {
    return s_services ? *s_services : RenderServices_Inert();
}

int Texture_Create(const uint8_t* image, size_t length, bool mayScale) {
    return Render_Services().TextureCreate(image, length, mayScale);
}

// A null or invalid bitmap gives -1, the same answer the inert back end gives for a failed
// creation. The interface copies the pixels, so the bitmap need not outlive the call.
int Texture_CreateFromBitmap(const CBitmap32* bitmap) {
    if (!bitmap || !bitmap->IsValid()) return -1;
    return Render_Services().TextureCreateFromData(bitmap->GetWidth(), bitmap->GetHeight(), bitmap->Pixels(),
                                                   size_t(bitmap->DataSize()));
}

// Size, pointer and byte count are passed on unchecked, so they must agree with each other.
int Texture_CreateFromData(int32_t width, int32_t height, const uint32_t* pixels, size_t bytes) {
    return Render_Services().TextureCreateFromData(width, height, pixels, bytes);
}

bool Texture_Exists(int id) {
    return Render_Services().TextureExists(id);
}

// Page entries that name this slot are not touched; draws through them return false while the back
// end reports the slot as absent.
void Texture_Free(int id) {
    Render_Services().TextureFree(id);
}

void Texture_Preload(int id) {
    Render_Services().TexturePreload(id);
}

void Texture_SetMipmaps(int id, int levels) {
    Render_Services().TextureSetMipmaps(id, levels);
}

// Goes to the image code instead of the back end, so the setting does not depend on which back end
// is installed.
void texture_global_scale(int scale) {
    Image_SetTextureScale(scale);
}

// May write to the entry, since a zero target size is replaced by 1 before drawing.
bool Texture_DrawPageEntry(TexturePageEntry* entry, float x, float y) {
    if (!RenderSeam_PrepareWholeEntry(entry)) return false;
    Render_Services().Draw(TextureSource{entry, entry->texture}, x, y);
    return true;
}

// The null entry tells the back end to use the id itself, with no page entry to consult.
bool Texture_Draw(int texture, float x, float y) {
    if (!Texture_Exists(texture)) return false;
    Render_Services().Draw(TextureSource{nullptr, texture}, x, y);
    return true;
}

bool Texture_DrawPageEntryExt(TexturePageEntry* entry, float originX, float originY, float x, float y,
                              float xscale, float yscale, float angle, uint32_t colour, float alpha) {
    if (!RenderSeam_PrepareWholeEntry(entry)) return false;
    Render_Services().DrawExt(TextureSource{entry, entry->texture}, originX, originY, x, y, xscale, yscale,
                              angle, colour, alpha);
    return true;
}

bool Texture_DrawExt(int texture, float originX, float originY, float x, float y, float xscale, float yscale,
                     float angle, uint32_t colour, float alpha) {
    if (!Texture_Exists(texture)) return false;
    Render_Services().DrawExt(TextureSource{nullptr, texture}, originX, originY, x, y, xscale, yscale, angle,
                              colour, alpha);
    return true;
}

// Uses the plain entry check, so a zero target size reaches the back end unchanged and the entry
// is not written.
bool Texture_DrawPageEntryGeneral(TexturePageEntry* entry, float left, float top, float width, float height,
                                  float x, float y, float xscale, float yscale, float angle, uint32_t colour1,
                                  uint32_t colour2, uint32_t colour3, uint32_t colour4, float alpha) {
    if (!PrepareEntry(entry)) return false;
    Render_Services().DrawGeneral(TextureSource{entry, entry->texture}, left, top, width, height, x, y,
                                  xscale, yscale, angle, colour1, colour2, colour3, colour4, alpha);
    return true;
}

bool Texture_DrawGeneral(int texture, float left, float top, float width, float height, float x, float y,
                         float xscale, float yscale, float angle, uint32_t colour1, uint32_t colour2,
                         uint32_t colour3, uint32_t colour4, float alpha) {
    if (!Texture_Exists(texture)) return false;
    Render_Services().DrawGeneral(TextureSource{nullptr, texture}, left, top, width, height, x, y, xscale,
                                  yscale, angle, colour1, colour2, colour3, colour4, alpha);
    return true;
}

bool Texture_DrawPageEntryPart(TexturePageEntry* entry, float left, float top, float width, float height,
                               float x, float y, float xscale, float yscale, uint32_t colour, float alpha) {
    if (!PrepareEntry(entry)) return false;
    Render_Services().DrawPart(TextureSource{entry, entry->texture}, left, top, width, height, x, y, xscale,
                               yscale, colour, alpha);
    return true;
}

bool Texture_DrawPart(int texture, float left, float top, float width, float height, float x, float y,
                      float xscale, float yscale, uint32_t colour, float alpha) {
    if (!Texture_Exists(texture)) return false;
    Render_Services().DrawPart(TextureSource{nullptr, texture}, left, top, width, height, x, y, xscale,
                               yscale, colour, alpha);
    return true;
}

namespace {
// A tiled draw at a scale below 0.0001 (a negative one too) draws nothing
// and says so: its tiles would be too small to count.
bool TileScalesDraw(float xscale, float yscale) {
    // Both scales must pass: 0.0001 itself is accepted, while 1 by 0.00005 is refused. A NaN fails
    // the comparison too.
    return xscale >= 0.0001f && yscale >= 0.0001f;
}
} // namespace

bool Texture_DrawPageEntryTiled(TexturePageEntry* entry, float x, float y, float xscale, float yscale,
                                bool tileX, bool tileY, float areaLeft, float areaTop, float areaRight,
                                float areaBottom, uint32_t colour, float alpha) {
    // The scale test runs first, so a refused scale costs no texture lookup. The area bounds are
    // not examined here.
    if (!TileScalesDraw(xscale, yscale) || !PrepareEntry(entry)) return false;
    Render_Services().DrawTiled(TextureSource{entry, entry->texture}, x, y, xscale, yscale, tileX, tileY,
                                areaLeft, areaTop, areaRight, areaBottom, colour, alpha);
    return true;
}

bool Texture_DrawTiled(int texture, float x, float y, float xscale, float yscale, bool tileX, bool tileY,
                       float areaLeft, float areaTop, float areaRight, float areaBottom, uint32_t colour,
                       float alpha) {
    if (!TileScalesDraw(xscale, yscale) || !Texture_Exists(texture)) return false;
    Render_Services().DrawTiled(TextureSource{nullptr, texture}, x, y, xscale, yscale, tileX, tileY, areaLeft,
                                areaTop, areaRight, areaBottom, colour, alpha);
    return true;
}

// The array parameter is really a pointer, so the compiler does not enforce its length; callers
// must supply four corners of two floats.
bool Texture_DrawPageEntryPos(TexturePageEntry* entry, const float corners[8], uint32_t colour, float alpha) {
    if (!PrepareEntry(entry)) return false;
    Render_Services().DrawPos(TextureSource{entry, entry->texture}, corners, colour, alpha);
    return true;
}

bool Texture_DrawTriangles(const TextureSource& source, const TriangleVertex* vertices, size_t count) {
    // The entry takes precedence: if its slot is 3 while source.texture is 7, slot 3 is the one
    // checked. The source itself is forwarded unchanged.
    const int texture = source.entry ? source.entry->texture : source.texture;
    if (!Texture_Exists(texture)) return false;
    Render_Services().DrawTriangles(source, vertices, count);
    return true;
}

bool GR_Texture_GrabRegion(int id, int32_t x, int32_t y, int32_t width, int32_t height,
                           std::vector<uint32_t>* pixels) {
    // Rejects negative origins and empty rectangles without touching pixels. The right and bottom
    // limits need the texture's size, so they are left to the back end.
    if (x < 0 || y < 0 || width <= 0 || height <= 0) return false;
    return Render_Services().TextureGrabRegion(id, x, y, width, height, pixels);
}

void Texture_DrawColouredTriangles(const TriangleVertex* vertices, size_t count) {
    // There is no texture to check here, so an empty list is the one case held back.
    if (count > 0) Render_Services().DrawColouredTriangles(vertices, count);
}

// The batch lives in the back end: the inert one has none to submit.
void VertexBuilder_Flush() {
    Render_Services().FlushBatch();
}

// Does not flush by itself: call VertexBuilder_Flush first when vertices already batched must keep
// the old state.
void RenderState_SetDepthTest(bool on) {
    Render_Services().SetDepthTest(on);
}

// The depth lives in the back end and stays in force until set again.
void Graphics_SetDrawDepth(float depth) {
    Render_Services().SetDrawDepth(depth);
}
