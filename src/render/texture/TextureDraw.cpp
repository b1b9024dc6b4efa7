/*
 * Turns textures and page entries into coloured, textured quads in the vertex batch. A draw looks
 * up the slot, works out edges relative to a pivot, places and rotates the four corners, and
 * writes them as triangles with the global draw depth. Page entries need more work, because their
 * stored pixels may be trimmed or resized against the frame they stand for, so parts are first
 * clipped to the trimmed area. Tiled draws compute a grid that covers an area and cut it to a
 * shared quad cap. Corners run top-left, top-right, bottom-right, bottom-left throughout, and
 * positions, colours and texture coordinates must keep that order.
 */
#include "render/texture/TextureDraw.h"

#include "assets/header/GameHeader.h"
#include "assets/services/RenderServices.h"
#include "core/base/Console.h"
#include "render/draw/Colour.h"
#include "render/draw/DrawState.h"
#include "render/gpu/Textures.h"
#include "render/gpu/VertexBuilder.h"
#include "render/gpu/Viewport.h"
#include "render/texture/TextureTable.h"
#include "world/camera/Camera.h"

#include <algorithm>
#include <cmath>

namespace {

// Optional replacement for the camera lookup; while it is null the active camera decides.
bool (*s_textureDrawPerspective)() = nullptr;
// Keeps the cap message to one line until TextureDraw_ResetTileCapLog() clears it, since a tiled
// draw may repeat every frame.
bool s_textureDrawCapLogged = false;
// Kept at 1 or more by its setter, so a capped grid still has at least one cell.
int64_t s_textureDrawTileCap = render::kTextureDraw_MaxTiledQuads;

// Unrotated edges of a quad relative to its pivot.
struct TextureDraw_Edges {
    float left, top, right, bottom;
};

struct TextureDraw_Corners {
    float x[4], y[4]; // top-left, top-right, bottom-right, bottom-left
};

// Rotates the edges about (x, y), with the angle in radians. With y pointing down, a positive
// angle turns counter-clockwise: at a quarter turn the offset (10, 0) lands at (x, y - 10). Angles
// smaller than the threshold skip the rotation, so the corners are plain sums without sine and
// cosine rounding.
TextureDraw_Corners TextureDraw_Place(float x, float y, const TextureDraw_Edges& e, float angle, float threshold) {
    TextureDraw_Corners out;
    const float dx[4] = {e.left, e.right, e.right, e.left};
    const float dy[4] = {e.top, e.top, e.bottom, e.bottom};
    if (std::fabs(angle) < threshold) {
        for (int i = 0; i < 4; ++i) {
            out.x[i] = x + dx[i];
            out.y[i] = y + dy[i];
        }
        return out;
    }
    const float s = std::sin(angle), c = std::cos(angle);
    for (int i = 0; i < 4; ++i) {
        out.x[i] = x + c * dx[i] + s * dy[i];
        out.y[i] = y - s * dx[i] + c * dy[i];
    }
    return out;
}

// The two triangles (top-left, top-right, bottom-right) and (bottom-right,
// bottom-left, top-left), each vertex with its corner's colour.
void TextureDraw_WriteQuad(TriangleVertex* v, const TextureDraw_Corners& q, float u0, float v0, float u1, float v1,
                           const uint32_t colours[4]) {
    const float us[4] = {u0, u1, u1, u0};
    const float vs[4] = {v0, v0, v1, v1};
    // Corners 0 and 2 are used twice because they lie on the diagonal shared by the two triangles.
    static constexpr int kOrder[6] = {0, 1, 2, 2, 3, 0};
    for (int i = 0; i < 6; ++i) {
        const int k = kOrder[i];
        v[i] = TriangleVertex{us[k], vs[k], colours[k], q.x[k], q.y[k], Draw_Depth};
    }
}

// The false result means that the batch gave no room and nothing was written.
bool TextureDraw_Quad(GR_Texture* texture, const TextureDraw_Corners& q, float u0, float v0, float u1, float v1,
                      const uint32_t colours[4]) {
    auto* v = static_cast<TriangleVertex*>(VertexBuilder_AllocVerts(PR_TRIANGLELIST, texture, 24, 6));
    if (!v) return false;
    TextureDraw_WriteQuad(v, q, u0, v0, u1, v1, colours);
    return true;
}

void TextureDraw_Fill(uint32_t word, uint32_t out[4]) {
    for (int i = 0; i < 4; ++i)
        out[i] = word;
}

// A page entry that can be drawn: its texture id names a slot in use.
TextureSlot* TextureDraw_EntrySlot(const TexturePageEntry* entry) {
    return entry ? render::Texture_GetSlot(entry->texture) : nullptr;
}

// The part of an entry inside its trimmed area, in target pixels, and the
// pivot moved onto the part's first drawn pixel.
struct TextureDraw_Part {
    float left, top, width, height, x, y;
};

// On entry the part is measured from the full frame; afterwards it is measured from the trimmed
// area. With targetX 4, a part at left 0 and width 10, scale 2 and no rotation, x moves by 8,
// width falls to 6 and left becomes 0. Returns false when nothing is left to draw.
bool TextureDraw_ClipPart(const TexturePageEntry& e, float s, float c, float xscale, float yscale,
                          TextureDraw_Part* p) {
    const float xoff = float(e.targetX), yoff = float(e.targetY);
    if (xoff > p->left) {
        const float d = xoff - p->left;
        // Skipped pixels move the pivot along the part's rotated x axis, using the same sine and
        // cosine signs as TextureDraw_Place(). Otherwise a clipped part would drift when rotated.
        p->x += d * xscale * c;
        p->y -= d * xscale * s;
        p->width -= d;
        p->left = 0.0f;
    } else {
        p->left -= xoff;
    }
    if (yoff > p->top) {
        const float d = yoff - p->top;
        // The same move along the rotated y axis, whose direction is (s, c).
        p->x += d * yscale * s;
        p->y += d * yscale * c;
        p->height -= d;
        p->top = 0.0f;
    } else {
        p->top -= yoff;
    }
    // The far edges are cut last because left and top must already be relative to the trimmed
    // area.
    if (p->left + p->width > float(e.targetWidth)) p->width = float(e.targetWidth) - p->left;
    if (p->top + p->height > float(e.targetHeight)) p->height = float(e.targetHeight) - p->top;
    return p->width > 0.0f && p->height > 0.0f;
}

void TextureDraw_PartUV(const TexturePageEntry& e, const TextureSlot& slot, const TextureDraw_Part& p, float* u0,
                        float* v0, float* u1, float* v1) {
    // Converts target pixels to stored pixels. An entry stored 32 wide for a target of 64 has a
    // ratio of 0.5, so a part at 16 starts 8 pixels into the source. TextureDraw_ClipPart() has to
    // run first; it also turns down a target size of zero before this division.
    const float rx = float(e.sourceWidth) / float(e.targetWidth);
    const float ry = float(e.sourceHeight) / float(e.targetHeight);
    *u0 = (float(e.sourceX) + rx * p.left) * slot.uScale;
    *u1 = (float(e.sourceX) + rx * p.left + rx * p.width) * slot.uScale;
    *v0 = (float(e.sourceY) + ry * p.top) * slot.vScale;
    *v1 = (float(e.sourceY) + ry * p.top + ry * p.height) * slot.vScale;
}

// A float count made safe for an integer: NaN and negatives give 0.
int64_t TextureDraw_Count(double value) {
    // Written as a negated comparison because every comparison with NaN is false, so NaN ends up
    // here too.
    if (!(value > 0.0)) return 0;
    // Large values and infinity are held at 2^40, since converting a double outside the integer's
    // range is undefined. Fractions are dropped: 3.9 gives 3 and 0.5 gives 0.
    return value >= double(int64_t(1) << 40) ? int64_t(1) << 40 : int64_t(value);
}

// Cuts a grid down to the quad cap (columns first kept whole).
void TextureDraw_CapGrid(int64_t* columns, int64_t* rows) {
    const int64_t cap = s_textureDrawTileCap;
    // Dividing the cap avoids multiplying two possibly huge counts. With a cap of 100, a grid of
    // 30 by 10 fails because 100 / 30 is 3, and it becomes 30 by 3, or 90 quads. A grid 500 wide
    // becomes 100 by 1.
    if (*columns <= cap && *rows <= cap / std::max<int64_t>(1, *columns)) return;
    *columns = std::min(*columns, cap);
    *rows = std::max<int64_t>(1, std::min(*rows, cap / *columns));
    if (!s_textureDrawCapLogged) {
        s_textureDrawCapLogged = true;
        g_LogConsole->Output("Tiled drawing cut to %lld quads: the tiles are too small for the area\n",
                             static_cast<long long>(*columns * *rows));
    }
}

} // namespace

namespace render {

// Passing null goes back to asking the camera manager.
void TextureDraw_SetPerspectiveCameraQuery(bool (*query)()) {
    s_textureDrawPerspective = query;
}

// Without a query and without an active camera the answer is false, so tiling then works as in a
// 2D view.
bool TextureDraw_PerspectiveCamera() {
    if (s_textureDrawPerspective) return s_textureDrawPerspective();
    const CCamera* camera = Camera_Manager().GetActiveCamera();
    return camera && !camera->Is2D();
}

void TextureDraw_ResetTileCapLog() {
    s_textureDrawCapLogged = false;
}

void TextureDraw_SetTileQuadCap(int64_t quads) {
    // Zero and negative caps become 1, because a cap of zero would leave no columns to divide by
    // in TextureDraw_CapGrid().
    s_textureDrawTileCap = quads > 0 ? quads : 1;
}

// Draws between four free points, with no pivot, scale or rotation. The colour words are used as
// they come, so they must already contain alpha. The result is true whether or not the batch had
// room.
bool Texture_DrawQuad(GR_Texture* texture, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                      float y4, float leftU, float topV, float rightU, float bottomV, uint32_t colour1,
                      uint32_t colour2, uint32_t colour3, uint32_t colour4) {
    const TextureDraw_Corners q{{x1, x2, x3, x4}, {y1, y2, y3, y4}};
    const uint32_t colours[4] = {colour1, colour2, colour3, colour4};
    TextureDraw_Quad(texture, q, leftU, topV, rightU, bottomV, colours);
    return true;
}

bool Texture_Draw(int id, float x, float y) {
    TextureSlot* slot = Texture_GetSlot(id);
    if (!slot) return false;
    uint32_t colours[4];
    Colour_CornerColours(0xFFFFFF, Graphics_GetAlpha(), colours);
    // The position is the top-left corner, and the angle of zero below takes the unrotated path.
    const TextureDraw_Edges e{0.0f, 0.0f, float(slot->width), float(slot->height)};
    TextureDraw_Quad(slot->texture, TextureDraw_Place(x, y, e, 0.0f, 0.001f), 0.0f, 0.0f,
                     float(slot->width) * slot->uScale, float(slot->height) * slot->vScale, colours);
    return true;
}

bool Texture_DrawExt(int id, float xorig, float yorig, float x, float y, float xscale, float yscale, float angle,
                     uint32_t colour, float alpha) {
    TextureSlot* slot = Texture_GetSlot(id);
    if (!slot) return false;
    // A slot with no size yet is given 8 by 8 with a scale of 0.125, so its texture coordinates
    // run to 8 * 0.125 = 1. This is written to the slot itself, so later draws and size queries
    // see it too.
    if (slot->width == 0 || slot->height == 0) {
        slot->width = slot->height = 8;
        slot->uScale = slot->vScale = 0.125f;
    }
    uint32_t colours[4];
    // The shift binds tighter than the bitwise or: alpha goes into the top byte and the caller's
    // own top byte is masked off first.
    TextureDraw_Fill((colour & 0xFFFFFFu) | Colour_AlphaByteTruncated(alpha) << 24, colours);
    const float w = float(slot->width), h = float(slot->height);
    // Edges are measured from the origin, which lands on (x, y) and is the point of rotation. A
    // width of 32 with origin 16 and scale 2 gives -32 and 32.
    const TextureDraw_Edges e{-xorig * xscale, -yorig * yscale, (w - xorig) * xscale, (h - yorig) * yscale};
    TextureDraw_Quad(slot->texture, TextureDraw_Place(x, y, e, angle, 0.001f), 0.0f, 0.0f, w * slot->uScale,
                     h * slot->vScale, colours);
    return true;
}

bool Texture_DrawPart(int id, float left, float top, float width, float height, float x, float y, float xscale,
                      float yscale, float angle, uint32_t colour, float alpha) {
    TextureSlot* slot = Texture_GetSlot(id);
    if (!slot) return false;
    uint32_t colours[4];
    TextureDraw_Fill((colour & 0xFFFFFFu) | Colour_AlphaByteTruncated(alpha) << 24, colours);
    // The part's own top-left corner is the pivot, so (x, y) stays put when the part is rotated.
    // Nothing is clipped to the texture here.
    const TextureDraw_Edges e{0.0f, 0.0f, width * xscale, height * yscale};
    TextureDraw_Quad(slot->texture, TextureDraw_Place(x, y, e, angle, 0.001f), left * slot->uScale,
                     top * slot->vScale, (left + width) * slot->uScale, (top + height) * slot->vScale, colours);
    return true;
}

bool Texture_DrawGeneral(int id, float left, float top, float width, float height, float x, float y,
                         float xscale, float yscale, float angle, uint32_t colour1, uint32_t colour2,
                         uint32_t colour3, uint32_t colour4, float alpha) {
    TextureSlot* slot = Texture_GetSlot(id);
    if (!slot) return false;
    const uint32_t a = Colour_AlphaByteTruncated(alpha) << 24;
    const uint32_t colours[4] = {(colour1 & 0xFFFFFFu) | a, (colour2 & 0xFFFFFFu) | a, (colour3 & 0xFFFFFFu) | a,
                                 (colour4 & 0xFFFFFFu) | a};
    const TextureDraw_Edges e{0.0f, 0.0f, width * xscale, height * yscale};
    // The threshold is ten times finer than in Texture_DrawPart(): an angle of 0.0005 is rotated
    // here but ignored there.
    TextureDraw_Quad(slot->texture, TextureDraw_Place(x, y, e, angle, 0.0001f), left * slot->uScale,
                     top * slot->vScale, (left + width) * slot->uScale, (top + height) * slot->vScale, colours);
    return true;
}

bool Texture_DrawTiled(int id, float xorig, float yorig, float x, float y, float xscale, float yscale, bool tileX,
                       bool tileY, float areaLeft, float areaTop, float areaWidth, float areaHeight,
                       uint32_t colour, float alpha) {
    TextureSlot* slot = Texture_GetSlot(id);
    if (!slot) return false;
    const float w = float(slot->width), h = float(slot->height);
    // Tiles advance by whole pixels, so a scaled width of 12.5 steps by 12. Sizes under one pixel
    // and negative scales give 0 and are refused below, which also keeps zero out of the divisions
    // that follow.
    const int64_t tw = TextureDraw_Count(double(w * xscale)), th = TextureDraw_Count(double(h * yscale));
    if (tw <= 0 || th <= 0) return false;
    const double areaRight = double(areaLeft) + double(areaWidth), areaBottom = double(areaTop) + double(areaHeight);
    // The anchor: the position rounded half to even, brought into (-tile, 0]
    // and then up to the area.
    auto anchor = [](float at, int64_t tile, bool tiled, double areaStart) {
        const double rounded = std::nearbyint(double(at));
        // Below 9.0e15 a double still holds each whole number exactly. Larger values and NaN fall
        // back to 0 instead of an undefined conversion.
        int64_t a = std::fabs(rounded) < 9.0e15 ? int64_t(rounded) : 0;
        if (!tiled) return a;
        // The remainder takes the sign of the position, so positive ones are moved back by a tile.
        // With a tile of 10, both 25 and -25 give -5.
        const int64_t r = a % tile;
        a = r > 0 ? r - tile : r;
        // Jumps over the tiles that end before the area, and the loop then takes the last steps.
        // From -5 with tile 10 and an area starting at 100, the jump of 9 tiles gives 85 and the
        // loop ends at 95, the first tile that reaches past 100.
        if (double(a + tile) < areaStart)
            a += TextureDraw_Count(std::floor((areaStart - double(a + tile)) / double(tile))) * tile;
        while (double(a + tile) < areaStart) a += tile;
        return a;
    };
    const int64_t startX = anchor(x, tw, tileX, double(areaLeft));
    const int64_t startY = anchor(y, th, tileY, double(areaTop));
    // Columns at startX + k tw while left of the area's right edge; without
    // tiling only the first.
    int64_t columns = TextureDraw_Count(std::ceil((areaRight - double(startX)) / double(tw)));
    // From -5 to an edge at 110 with tiles of 10, 115 / 10 rounds up to 12, and the twelfth tile
    // starts at 105. Rows follow the same rule.
    int64_t rows = TextureDraw_Count(std::ceil((areaBottom - double(startY)) / double(th)));
    // Taking the minimum, not setting 1, keeps a count of zero when the single tile starts beyond
    // the area.
    if (!tileX) columns = std::min<int64_t>(columns, 1);
    if (!tileY) rows = std::min<int64_t>(rows, 1);
    // An area with nothing to cover is a finished draw, not a failure.
    if (columns <= 0 || rows <= 0) return true;
    TextureDraw_CapGrid(&columns, &rows);
    const uint32_t word = (colour & 0xFFFFFFu) | Colour_AlphaByteRounded(alpha) << 24;
    const float u1 = w * slot->uScale, v1 = h * slot->vScale;
    for (int64_t j = 0; j < columns; ++j) {
        const float X = float(startX + j * tw);
        for (int64_t i = 0; i < rows; ++i) {
            const float Y = float(startY + i * th);
            // Each tile is a fan of four vertices, so these follow the outline and no corner is
            // repeated, unlike the six-vertex quads elsewhere.
            auto* v = static_cast<TriangleVertex*>(VertexBuilder_AllocVerts(PR_TRIANGLEFAN, slot->texture, 24, 4));
            // Tiles written before the batch ran out of room remain, and the rest are skipped.
            if (!v) return true;
            const float l = X - xorig * xscale, r = X + (w - xorig) * xscale;
            const float t = Y - yorig * yscale, b = Y + (h - yorig) * yscale;
            v[0] = TriangleVertex{0.0f, 0.0f, word, l, t, Draw_Depth};
            v[1] = TriangleVertex{u1, 0.0f, word, r, t, Draw_Depth};
            v[2] = TriangleVertex{u1, v1, word, r, b, Draw_Depth};
            v[3] = TriangleVertex{0.0f, v1, word, l, b, Draw_Depth};
        }
    }
    return true;
}

bool Texture_DrawPageEntryExt(TexturePageEntry* entry, float xorig, float yorig, float x, float y, float xscale,
                              float yscale, float angle, uint32_t colour, float alpha) {
    TextureSlot* slot = TextureDraw_EntrySlot(entry);
    if (!slot) return false;
    // A zero target size is raised to 1 in the entry itself, so the change outlasts this call.
    if (entry->targetWidth == 0) entry->targetWidth = 1;
    if (entry->targetHeight == 0) entry->targetHeight = 1;
    uint32_t colours[4];
    Colour_CornerColours(colour, alpha, colours);
    // The trimmed area sits at targetX, targetY inside the frame, while the origin counts from the
    // frame's corner. With targetX 4, origin 10, scale 2 and target width 20, the edges are -12
    // and 28.
    const float l = (float(entry->targetX) - xorig) * xscale, t = (float(entry->targetY) - yorig) * yscale;
    const TextureDraw_Edges e{l, t, l + float(entry->targetWidth) * xscale, t + float(entry->targetHeight) * yscale};
    // Texture coordinates come from the source size and edges from the target size, so an entry
    // stored at another size is stretched to fit.
    TextureDraw_Quad(slot->texture, TextureDraw_Place(x, y, e, angle, 0.001f), float(entry->sourceX) * slot->uScale,
                     float(entry->sourceY) * slot->vScale,
                     float(entry->sourceX + entry->sourceWidth) * slot->uScale,
                     float(entry->sourceY + entry->sourceHeight) * slot->vScale, colours);
    return true;
}

bool Texture_DrawPageEntry(TexturePageEntry* entry, float x, float y) {
    return render::Texture_DrawPageEntryExt(entry, 0.0f, 0.0f, x, y, 1.0f, 1.0f, 0.0f, 0xFFFFFF, Graphics_GetAlpha());
}

// The stored rectangle is stretched over the four points as it is. The entry's target offset and
// size play no part, so trimmed borders are not added back.
bool Texture_DrawPageEntryPos(TexturePageEntry* entry, float x1, float y1, float x2, float y2, float x3, float y3,
                              float x4, float y4, uint32_t colour, float alpha) {
    TextureSlot* slot = TextureDraw_EntrySlot(entry);
    if (!slot) return false;
    uint32_t colours[4];
    Colour_CornerColours(colour, alpha, colours);
    const TextureDraw_Corners q{{x1, x2, x3, x4}, {y1, y2, y3, y4}};
    TextureDraw_Quad(slot->texture, q, float(entry->sourceX) * slot->uScale, float(entry->sourceY) * slot->vScale,
                     float(entry->sourceX + entry->sourceWidth) * slot->uScale,
                     float(entry->sourceY + entry->sourceHeight) * slot->vScale, colours);
    return true;
}

bool Texture_DrawPageEntryPart(TexturePageEntry* entry, float left, float top, float width, float height, float x,
                               float y, float xscale, float yscale, float angle, uint32_t colour, float alpha) {
    TextureSlot* slot = TextureDraw_EntrySlot(entry);
    if (!slot) return false;
    const float s = std::sin(angle), c = std::cos(angle);
    uint32_t colours[4];
    Colour_CornerColours(colour, alpha, colours);
    TextureDraw_Part p{left, top, width, height, x, y};
    // A part lying wholly in the trimmed border has nothing to show, which counts as success.
    if (!TextureDraw_ClipPart(*entry, s, c, xscale, yscale, &p)) return true;
    float u0, v0, u1, v1;
    TextureDraw_PartUV(*entry, *slot, p, &u0, &v0, &u1, &v1);
    // The clipped size and the moved pivot must be used together from here on; the caller's values
    // would place the part wrongly.
    const TextureDraw_Edges e{0.0f, 0.0f, p.width * xscale, p.height * yscale};
    TextureDraw_Quad(slot->texture, TextureDraw_Place(p.x, p.y, e, angle, 0.001f), u0, v0, u1, v1, colours);
    return true;
}

bool Texture_DrawPageEntryGeneral(TexturePageEntry* entry, float left, float top, float width, float height,
                                  float x, float y, float xscale, float yscale, float angle, uint32_t colour1,
                                  uint32_t colour2, uint32_t colour3, uint32_t colour4, float alpha) {
    TextureSlot* slot = TextureDraw_EntrySlot(entry);
    if (!slot) return false;
    const float s = std::sin(angle), c = std::cos(angle);
    const uint32_t a = Colour_AlphaByteRounded(alpha) << 24;
    uint32_t colours[4] = {(colour1 & 0xFFFFFFu) | a, (colour2 & 0xFFFFFFu) | a, (colour3 & 0xFFFFFFu) | a,
                           (colour4 & 0xFFFFFFu) | a};
    // Marks each corner with its number in bits 0 and 16 of the colour: neither, bit 0, bit 16,
    // both. White becomes 0xFEFFFE, 0xFEFFFF, 0xFFFFFE and 0xFFFFFF below the alpha byte, so two
    // channels change by at most one step.
    if (Colour_CornerIdEnabled()) {
        colours[0] &= ~0x10001u;
        colours[1] = (colours[1] & ~0x10001u) + 1;
        colours[2] = (colours[2] & ~0x10001u) + 0x10000;
        colours[3] |= 0x10001u;
    }
    TextureDraw_Part p{left, top, width, height, x, y};
    if (!TextureDraw_ClipPart(*entry, s, c, xscale, yscale, &p)) return true;
    float u0, v0, u1, v1;
    TextureDraw_PartUV(*entry, *slot, p, &u0, &v0, &u1, &v1);
    const TextureDraw_Edges e{0.0f, 0.0f, p.width * xscale, p.height * yscale};
    const TextureDraw_Corners q = TextureDraw_Place(p.x, p.y, e, angle, 0.0001f);
    return Texture_DrawQuad(slot->texture, q.x[0], q.y[0], q.x[1], q.y[1], q.x[2], q.y[2], q.x[3], q.y[3], u0, v0,
                            u1, v1, colours[0], colours[1], colours[2], colours[3]);
}

// The four unnamed values are the caller's area, which is not read: the tiles cover the current
// view area. The grid steps by the full frame size, so trimmed borders appear as gaps between
// tiles.
bool Texture_DrawPageEntryTiled(TexturePageEntry* entry, float xorig, float yorig, float x, float y, float xscale,
                                float yscale, bool tileX, bool tileY, float, float, float, float, uint32_t colour,
                                float alpha) {
    // Tiny, zero and negative scales are refused because the scaled frame size is a divisor below.
    if (!entry || xscale < 0.0001f || yscale < 0.0001f) return false;
    TextureSlot* slot = TextureDraw_EntrySlot(entry);
    if (!slot) return false;
    const bool perspective = Game_Header().newMode && TextureDraw_PerspectiveCamera();
    // A grid fitted to a flat view rectangle does not suit a perspective camera, so a single copy
    // is drawn, as when neither direction is tiled.
    if (perspective || (!tileX && !tileY)) {
        render::Texture_DrawPageEntryExt(entry, xorig, yorig, x, y, xscale, yscale, 0.0f, colour, alpha);
        return true;
    }
    const ViewRect& area = Graphics_ViewArea();
    const float cw = float(entry->frameWidth) * xscale, ch = float(entry->frameHeight) * yscale;
    float startX = x, startY = y;
    int64_t columns = 1, rows = 1;
    if (tileX) {
        // Keeps the tile phase of x but starts outside the view. With x 30, a left edge of 100 and
        // frames of 32, the remainder is -6 and the first tile starts at 62. The start can lie
        // almost two tiles before the edge, because the remainder keeps the sign of its input.
        startX = std::fmod(x - float(area.left), cw) + float(area.left) - cw;
        // The division rounds the view up to whole tiles, and the extra 2 pays for the early
        // start. A view of 640 with frames of 32 gives 22 columns, or 704 pixels, enough even when
        // the start is nearly 64 pixels early.
        columns = TextureDraw_Count(std::trunc(double((float(area.right - area.left) + (cw - 1.0f)) / cw + 2.0f)));
    }
    if (tileY) {
        startY = std::fmod(y - float(area.top), ch) + float(area.top) - ch;
        rows = TextureDraw_Count(std::trunc(double((float(area.bottom - area.top) + (ch - 1.0f)) / ch + 2.0f)));
    }
    if (columns <= 0 || rows <= 0) return true;
    // Must come before the vertex count is worked out, because the loop below trusts columns and
    // rows.
    TextureDraw_CapGrid(&columns, &rows);
    uint32_t colours[4];
    Colour_CornerColours(colour, alpha, colours);
    const float u0 = float(entry->sourceX) * slot->uScale, v0 = float(entry->sourceY) * slot->vScale;
    const float u1 = float(entry->sourceX + entry->sourceWidth) * slot->uScale;
    const float v1 = float(entry->sourceY + entry->sourceHeight) * slot->vScale;
    // The trimmed area's offset within the frame is added to each tile, while the step between
    // tiles stays the frame size.
    const float offX = float(entry->targetX) * xscale, offY = float(entry->targetY) * yscale;
    const float drawW = float(entry->targetWidth) * xscale, drawH = float(entry->targetHeight) * yscale;
    int64_t remaining = columns * rows * 6;
    // Counts on across batch runs, so a new allocation continues with the next cell.
    int64_t cell = 0;
    while (remaining > 0) {
        int64_t run = std::min<int64_t>(remaining, VertexBuilder_MaxVerts());
        // Keeps both triangles of a quad in one allocation: a limit of 1000 vertices becomes 996,
        // or 166 quads.
        if (run > 6) run -= run % 6;
        auto* v = static_cast<TriangleVertex*>(VertexBuilder_AllocVerts(PR_TRIANGLELIST, slot->texture, 24, int(run)));
        if (!v) return true;
        for (int64_t q = 0; q < run / 6; ++q, ++cell) {
            // Cells go down a column before moving right: with 3 rows, cell 7 is column 2, row 1.
            // A grid shortened by the cap therefore still fills its columns evenly.
            const int64_t j = cell / rows, i = cell % rows;
            // Positions are multiplied out from the index instead of summed, so rounding errors do
            // not build up across the grid.
            const float l = startX + offX + float(j) * cw, t = startY + offY + float(i) * ch;
            const TextureDraw_Corners corners{{l, l + drawW, l + drawW, l}, {t, t, t + drawH, t + drawH}};
            TextureDraw_WriteQuad(v + q * 6, corners, u0, v0, u1, v1, colours);
        }
        remaining -= run;
    }
    return true;
}

} // namespace render
