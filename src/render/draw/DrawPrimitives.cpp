/*
 * Turns drawing calls for points, lines, rectangles, triangles, ellipses, round rectangles,
 * buttons and health bars into vertices in the shared vertex builder. Plain variants pass on the
 * current draw colour, while variants with colours replace the top byte with the current draw
 * alpha. Begin, vertex and end calls collect vertices in a static buffer and reach the builder
 * only at the end, so one such primitive can be in progress at a time. A shape whose vertex
 * allocation fails is left out. Clears submit the batch first.
 */
#include "render/draw/DrawPrimitives.h"

#include "assets/background/Background.h"
#include "assets/datafile/DataImage.h"
#include "assets/services/RenderServices.h"
#include "assets/sprite/Sprite.h"
#include "assets/sprite/SpriteRegistry.h"
#include "core/base/DataFileView.h"
#include "core/error/RuntimeError.h"
#include "render/draw/Colour.h"
#include "render/draw/DrawState.h"
#include "render/gpu/Textures.h"
#include "render/gpu/VertexBuilder.h"
#include "render/texture/TextureTable.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kOX = Draw_PrimitiveOffsetX, kOY = Draw_PrimitiveOffsetY;
constexpr int kPrimitiveCapacity = 1001;

// Staging for the primitive between begin and end. It is shared by the whole module, so a second
// begin discards what was collected.
TriangleVertex s_primitiveVerts[kPrimitiveCapacity];
int s_primitiveCount = 0;
int s_primitiveKind = 0;
int s_primitiveTexture = -1;
// A copy of the page entry the primitive began with: the sprite that owns
// the entry may be deleted before the primitive's vertices are given.
TexturePageEntry s_primitiveEntry{};
// Tells whether s_primitiveEntry holds the current primitive's entry; the copy itself is not wiped
// by a later begin.
bool s_primitiveHasEntry = false;
float s_primitivePageWidth = 0.0f, s_primitivePageHeight = 0.0f;

// The top byte of the caller's colour is thrown away, so script colours without alpha can be
// passed as they are.
uint32_t Primitive_WithDrawAlpha(uint32_t colour) {
    return (colour & 0xFFFFFFu) | uint32_t(Draw_Alpha) << 24;
}

// The stride 16 has to match ColourVertex. The white texture lets the vertex colour show
// unchanged. Returns null when no room could be had, so callers test it.
ColourVertex* Primitive_Alloc16(int kind, int count) {
    return static_cast<ColourVertex*>(VertexBuilder_AllocVerts(kind, GR_WhiteTexture(), 16, count));
}

// As Primitive_Alloc16, for the 24-byte vertex that also carries texture coordinates.
TriangleVertex* Primitive_Alloc24(int kind, int count) {
    return static_cast<TriangleVertex*>(VertexBuilder_AllocVerts(kind, GR_WhiteTexture(), 24, count));
}

ColourVertex Primitive_V16(float x, float y, uint32_t colour) {
    return ColourVertex{x, y, Draw_Depth, colour};
}

TriangleVertex Primitive_V24(float x, float y, uint32_t colour) {
    return TriangleVertex{0.0f, 0.0f, colour, x, y, Draw_Depth};
}

// A whole coordinate is moved a hundredth right or down so that the last
// pixel row or column is covered.
float Primitive_Nudge(float v) {
    return v == std::floor(v) ? float(double(v) + 0.01) : v;
}

void Primitive_Triangle(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t c1, uint32_t c2,
                        uint32_t c3, bool outline) {
    const TriangleVertex p1 = Primitive_V24(x1 + kOX, y1 + kOY, c1), p2 = Primitive_V24(x2 + kOX, y2 + kOY, c2),
                         p3 = Primitive_V24(x3 + kOX, y3 + kOY, c3);
    // The outline is a strip, so the first corner is given again as a fourth vertex to draw the
    // closing side.
    if (outline) {
        if (TriangleVertex* v = Primitive_Alloc24(PR_LINESTRIP, 4)) v[0] = p1, v[1] = p2, v[2] = p3, v[3] = p1;
    } else if (TriangleVertex* v = Primitive_Alloc24(PR_TRIANGLELIST, 3)) {
        v[0] = p1, v[1] = p2, v[2] = p3;
    }
}

void Primitive_ThickLine(float x1, float y1, float x2, float y2, float width, uint32_t c1, uint32_t c2) {
    const float len = std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
    // A line without length has no direction to be widened across, and dividing by len would fail;
    // infinite and NaN ends are turned away here as well.
    if (len == 0.0f || !std::isfinite(len)) return;
    const float X1 = x1 + kOX, Y1 = y1 + kOY, X2 = x2 + kOX, Y2 = y2 + kOY;
    const float h = width / 2.0f;
    // (nx, ny) is the line's direction scaled to half the width; (-ny, nx) is that turned a
    // quarter. From (0, 0) to (10, 0) with width 4 it is (2, 0), so before the offset the corners
    // are (0, 2), (10, 2), (10, -2) and (0, -2).
    const float nx = (X2 - X1) * h / len, ny = (Y2 - Y1) * h / len;
    if (ColourVertex* v = Primitive_Alloc16(PR_TRIANGLEFAN, 4)) {
        v[0] = Primitive_V16(X1 - ny, Y1 + nx, c1);
        v[1] = Primitive_V16(X2 - ny, Y2 + nx, c2);
        v[2] = Primitive_V16(X2 + ny, Y2 - nx, c2);
        v[3] = Primitive_V16(X1 + ny, Y1 - nx, c1);
    }
}

// The run-time page entries a sprite or background owns.
bool Primitive_IsOwnedEntry(const TexturePageEntry* entry) {
    // The address is only compared and not read through, so any value may be passed. The cost is a
    // walk over the frames of each sprite that owns its entries, then over the backgrounds.
    for (int i = 0; i < Sprite_Count(); ++i) {
        const CSprite* sprite = Sprite_Get(i);
        if (!sprite || !sprite->OwnsEntries()) continue;
        for (int f = 0; f < sprite->FrameCount(); ++f)
            if (sprite->Entry(f) == entry) return true;
    }
    for (int i = 0; i < Background_Count(); ++i) {
        const CBackground* background = Background_Get(i);
        if (background && background->OwnsEntry() && background->PageEntry() == entry) return true;
    }
    return false;
}

} // namespace

void Graphics_DrawPoint(float x, float y) {
    if (ColourVertex* v = Primitive_Alloc16(PR_POINTLIST, 1)) v[0] = Primitive_V16(x + kOX, y + kOY, Draw_Colour);
}

// Takes its alpha from Draw_Alpha, whereas Graphics_DrawPoint uses Draw_Colour as it stands, top
// byte included.
void Graphics_DrawPointColour(float x, float y, uint32_t colour) {
    if (ColourVertex* v = Primitive_Alloc16(PR_POINTLIST, 1))
        v[0] = Primitive_V16(x + kOX, y + kOY, Primitive_WithDrawAlpha(colour));
}

void Graphics_DrawLine(float x1, float y1, float x2, float y2) {
    if (ColourVertex* v = Primitive_Alloc16(PR_LINELIST, 2)) {
        v[0] = Primitive_V16(x1 + kOX, y1 + kOY, Draw_Colour);
        v[1] = Primitive_V16(x2 + kOX, y2 + kOY, Draw_Colour);
    }
}

// Each end has its own colour, and the line shades from one to the other.
void Graphics_DrawLineColour(float x1, float y1, float x2, float y2, uint32_t colour1, uint32_t colour2) {
    if (ColourVertex* v = Primitive_Alloc16(PR_LINELIST, 2)) {
        v[0] = Primitive_V16(x1 + kOX, y1 + kOY, Primitive_WithDrawAlpha(colour1));
        v[1] = Primitive_V16(x2 + kOX, y2 + kOY, Primitive_WithDrawAlpha(colour2));
    }
}

void Graphics_DrawLineWidth(float x1, float y1, float x2, float y2, float width) {
    Primitive_ThickLine(x1, y1, x2, y2, width, Draw_Colour, Draw_Colour);
}

void Graphics_DrawLineWidthColour(float x1, float y1, float x2, float y2, float width, uint32_t colour1,
                                  uint32_t colour2) {
    Primitive_ThickLine(x1, y1, x2, y2, width, Primitive_WithDrawAlpha(colour1), Primitive_WithDrawAlpha(colour2));
}

void Graphics_DrawArrow(float x1, float y1, float x2, float y2, float headSize) {
    const float dx = x2 - x1, dy = y2 - y1;
    const float len = std::sqrt(dx * dx + dy * dy);
    if (len == 0.0f || !std::isfinite(len)) return;
    // The head is at most as long as the arrow, so its base does not fall behind the start point.
    const float s = std::min(headSize, len);
    const float a = dx * s / len, b = dy * s / len;
    if (ColourVertex* v = Primitive_Alloc16(PR_LINELIST, 2)) {
        v[0] = Primitive_V16(x1 + kOX, y1 + kOY, Draw_Colour);
        v[1] = Primitive_V16(x2 + kOX, y2 + kOY, Draw_Colour);
    }
    if (TriangleVertex* v = Primitive_Alloc24(PR_TRIANGLELIST, 3)) {
        // The base lies s back from the tip and reaches a third of s to either side. An arrow from
        // (0, 0) to (10, 0) with head size 3 has a = 3 and b = 0: base corners (7, 1) and (7, -1),
        // tip (10, 0), before the offset.
        v[0] = Primitive_V24(x2 - a - b / 3.0f + kOX, y2 - b + a / 3.0f + kOY, Draw_Colour);
        v[1] = Primitive_V24(x2 + kOX, y2 + kOY, Draw_Colour);
        v[2] = Primitive_V24(x2 - a + b / 3.0f + kOX, y2 - b - a / 3.0f + kOY, Draw_Colour);
    }
}

// Goes through the gradient version, which puts Draw_Alpha in place of Draw_Colour's top byte.
void Graphics_DrawRectangle(float x1, float y1, float x2, float y2, bool outline) {
    Graphics_DrawRectangleGradient(x1, y1, x2, y2, Draw_Colour, Draw_Colour, Draw_Colour, Draw_Colour, outline);
}

void Graphics_DrawRectangleGradient(float x1, float y1, float x2, float y2, uint32_t colour1, uint32_t colour2,
                                    uint32_t colour3, uint32_t colour4, bool outline) {
    // Only the x2 and y2 sides get the pixel offset, and they get it before the sides are put in
    // order. The nudge comes after the ordering so that it acts on the true right and bottom
    // edges.
    float l = x1, r = x2 + kOX, t = y1, b = y2 + kOY;
    if (l > r) std::swap(l, r);
    if (t > b) std::swap(t, b);
    r = Primitive_Nudge(r);
    b = Primitive_Nudge(b);
    const uint32_t c1 = Primitive_WithDrawAlpha(colour1), c2 = Primitive_WithDrawAlpha(colour2),
                   c3 = Primitive_WithDrawAlpha(colour3), c4 = Primitive_WithDrawAlpha(colour4);
    // The first corner is repeated at the end, which closes the outline strip; the filled fan uses
    // the same five vertices. Colours run top-left, top-right, bottom-right, bottom-left.
    const TriangleVertex ring[5] = {Primitive_V24(l, t, c1), Primitive_V24(r, t, c2), Primitive_V24(r, b, c3),
                                    Primitive_V24(l, b, c4), Primitive_V24(l, t, c1)};
    if (TriangleVertex* v = Primitive_Alloc24(outline ? PR_LINESTRIP : PR_TRIANGLEFAN, 5))
        std::copy(ring, ring + 5, v);
    if (!outline) return;
    // The corner pixels, which a strip's ends may leave out.
    if (TriangleVertex* v = Primitive_Alloc24(PR_POINTLIST, 4)) std::copy(ring, ring + 4, v);
}

void Graphics_DrawTriangle(float x1, float y1, float x2, float y2, float x3, float y3, bool outline) {
    Primitive_Triangle(x1, y1, x2, y2, x3, y3, Draw_Colour, Draw_Colour, Draw_Colour, outline);
}

void Graphics_DrawTriangleColour(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t colour1,
                                 uint32_t colour2, uint32_t colour3, bool outline) {
    Primitive_Triangle(x1, y1, x2, y2, x3, y3, Primitive_WithDrawAlpha(colour1), Primitive_WithDrawAlpha(colour2),
                       Primitive_WithDrawAlpha(colour3), outline);
}

void Graphics_DrawEllipse(float x1, float y1, float x2, float y2, bool outline) {
    Graphics_DrawEllipseGeneral(x1, y1, x2, y2, Draw_Colour, Draw_Colour, outline);
}

void Graphics_DrawEllipseColour(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t edge,
                                bool outline) {
    Graphics_DrawEllipseGeneral(x1, y1, x2, y2, Primitive_WithDrawAlpha(centre), Primitive_WithDrawAlpha(edge),
                                outline);
}

void Graphics_DrawCircle(float x, float y, float radius, bool outline) {
    Graphics_DrawEllipseGeneral(x - radius, y - radius, x + radius, y + radius, Draw_Colour, Draw_Colour, outline);
}

void Graphics_DrawCircleColour(float x, float y, float radius, uint32_t centre, uint32_t edge, bool outline) {
    Graphics_DrawEllipseGeneral(x - radius, y - radius, x + radius, y + radius, Primitive_WithDrawAlpha(centre),
                                Primitive_WithDrawAlpha(edge), outline);
}

// Takes colours with alpha already in place. The radii use absolute differences, so the corners
// may come in either order. The centre colour plays no part in an outline.
void Graphics_DrawEllipseGeneral(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t edge,
                                 bool outline) {
    const int p = Draw_CirclePrecision;
    const float cx = ((x1 + kOX) + (x2 + kOX)) / 2.0f, rx = std::fabs((x1 + kOX) - (x2 + kOX)) / 2.0f;
    const float cy = ((y1 + kOY) + (y2 + kOY)) / 2.0f, ry = std::fabs((y1 + kOY) - (y2 + kOY)) / 2.0f;
    if (outline) {
        // Reads circle table entries 0 to p, both included, so the strip ends where the table's
        // turn ends. A precision of 24 gives 25 vertices.
        if (ColourVertex* v = Primitive_Alloc16(PR_LINESTRIP, p + 1))
            for (int i = 0; i <= p; ++i)
                v[i] = Primitive_V16(Draw_CircleCos[i] * rx + cx, Draw_CircleSin[i] * ry + cy, edge);
        return;
    }
    // One separate triangle per step, each repeating the centre, so a precision of 24 needs 72
    // vertices.
    ColourVertex* v = Primitive_Alloc16(PR_TRIANGLELIST, 3 * p);
    if (!v) return;
    for (int i = 0; i < p; ++i) {
        v[3 * i] = Primitive_V16(cx, cy, centre);
        v[3 * i + 1] = Primitive_V16(Draw_CircleCos[i] * rx + cx, Draw_CircleSin[i] * ry + cy, edge);
        v[3 * i + 2] = Primitive_V16(Draw_CircleCos[i + 1] * rx + cx, Draw_CircleSin[i + 1] * ry + cy, edge);
    }
}

namespace {

// Corners put in order, a whole right or bottom edge nudged.
void Primitive_RoundRect(float x1, float y1, float x2, float y2, float cornerWidth, float cornerHeight,
                         uint32_t centre, uint32_t edge, bool outline) {
    // The nudge is applied before Graphics_DrawRoundRectGeneral adds the pixel offset, so it goes
    // by the caller's own coordinates: 10 becomes 10.01, 10.5 stays.
    const float left = std::min(x1, x2), top = std::min(y1, y2);
    const float right = Primitive_Nudge(std::max(x1, x2)), bottom = Primitive_Nudge(std::max(y1, y2));
    Graphics_DrawRoundRectGeneral(left, top, right, bottom, cornerWidth, cornerHeight, centre, edge, outline);
}

} // namespace

void Graphics_DrawRoundRect(float x1, float y1, float x2, float y2, float cornerWidth, float cornerHeight,
                            bool outline) {
    Primitive_RoundRect(x1, y1, x2, y2, cornerWidth, cornerHeight, Draw_Colour, Draw_Colour, outline);
}

void Graphics_DrawRoundRectColour(float x1, float y1, float x2, float y2, float cornerWidth, float cornerHeight,
                                  uint32_t centre, uint32_t edge, bool outline) {
    Primitive_RoundRect(x1, y1, x2, y2, cornerWidth, cornerHeight, Primitive_WithDrawAlpha(centre),
                        Primitive_WithDrawAlpha(edge), outline);
}

void Graphics_DrawRoundRectGeneral(float left, float top, float right, float bottom, float cornerWidth,
                                   float cornerHeight, uint32_t centre, uint32_t edge, bool outline) {
    const int p = Draw_CirclePrecision;
    left += kOX, right += kOX, top += kOY, bottom += kOY;
    const float cx = (left + right) / 2.0f, cy = (top + bottom) / 2.0f;
    const float W = std::fabs(right - left), H = std::fabs(bottom - top);
    // A corner is at most as large as the shape; at the full width and height the four arcs meet
    // and form an ellipse.
    const float cw = std::min(W, cornerWidth), ch = std::min(H, cornerHeight);
    // Distance from the middle to the arc centres. For a width of 100 and a corner width of 20 it
    // is 50 - 10 = 40, and the arc's radius of 10 reaches the edge at 50.
    const float dx = W / 2.0f - cw / 2.0f, dy = H / 2.0f - ch / 2.0f;
    // One centre vertex, p + 4 arc vertices and one closing vertex. The four arcs share their
    // boundary steps, hence the extra 4: with p = 24 they use 0-6, 6-12, 12-18 and 18-24, 28
    // vertices, and 30 in all.
    TriangleVertex* v = Primitive_Alloc24(outline ? PR_LINESTRIP : PR_TRIANGLEFAN, p + 6);
    if (!v) return;
    int n = 0;
    v[n++] = Primitive_V24(cx, cy, centre);
    // Bottom-right, bottom-left, top-left, top-right: each arc ends where
    // the next begins, so the straight edges join them.
    const float arcX[4] = {cx + dx, cx - dx, cx - dx, cx + dx};
    const float arcY[4] = {cy + dy, cy + dy, cy - dy, cy - dy};
    for (int arc = 0; arc < 4; ++arc)
        for (int i = arc * p / 4; i <= (arc + 1) * p / 4; ++i)
            v[n++] = Primitive_V24(Draw_CircleCos[i] * cw / 2.0f + arcX[arc], Draw_CircleSin[i] * ch / 2.0f + arcY[arc],
                                   edge);
    // Returns to the first arc vertex to close the last straight edge.
    v[n++] = v[1];
    // An outline must not start from the middle, so the centre is replaced with the first arc
    // vertex; the first segment then has no length.
    if (outline) v[0] = v[1];
}

// Two triangles split the button along one diagonal, a light upper left and a dark lower right,
// swapped unless up is exactly 1. The face in the draw colour covers all but a 2 pixel rim, so it
// has to come last.
void Graphics_DrawButton(float x1, float y1, float x2, float y2, double up) {
    uint32_t c1 = 0xFFFFFF, c2 = 0x808080;
    if (up != 1.0) std::swap(c1, c2);
    Graphics_DrawTriangleColour(x1, y1, x2, y1, x1, y2, c1, c1, c1, false);
    Graphics_DrawTriangleColour(x1, y2, x2, y1, x2, y2, c2, c2, c2, false);
    Graphics_DrawRectangleGradient(x1 + 2, y1 + 2, x2 - 2, y2 - 2, Draw_Colour, Draw_Colour, Draw_Colour, Draw_Colour,
                                   false);
}

void Graphics_DrawHealthbar(float x1, float y1, float x2, float y2, float amount, uint32_t backColour,
                            uint32_t minColour, uint32_t midColour, uint32_t maxColour, int direction,
                            bool showBack, bool showBorder) {
    if (showBack) {
        Graphics_DrawRectangleGradient(x1, y1, x2, y2, backColour, backColour, backColour, backColour, false);
        if (showBorder) Graphics_DrawRectangleGradient(x1, y1, x2, y2, 0, 0, 0, 0, true);
    }
    // The background and its border are already drawn, so an empty bar still shows its frame.
    if (!(amount > 0.0f)) return; // below 0 (or NaN) clamps to nothing
    if (amount > 100.0f) amount = 100.0f;
    const float f = amount / 100.0f;
    // Only one side moves, which sets where the bar grows from: 1 from the right, 2 from the top,
    // 3 from the bottom, the rest from the left. With x from 0 to 200 and amount 75 the default
    // bar ends at 150.
    float l = x1, t = y1, r = x2, b = y2;
    switch (direction) {
    case 1: l = x2 - f * (x2 - x1); break;
    case 2: b = y1 + f * (y2 - y1); break;
    case 3: t = y2 - f * (y2 - y1); break;
    default: r = x1 + f * (x2 - x1); break;
    }
    // Two blends meet at 50: amount 25 is halfway from min to mid, 75 halfway from mid to max. The
    // merged colour has no alpha, which the rectangle call adds.
    const uint32_t colour = amount > 50.0f ? Colour_Merge(midColour, maxColour, (amount - 50.0f) / 50.0f)
                                           : Colour_Merge(minColour, midColour, amount / 50.0f);
    Graphics_DrawRectangleGradient(l, t, r, b, colour, colour, colour, colour, false);
    if (showBorder) Graphics_DrawRectangleGradient(l, t, r, b, 0, 0, 0, 0, true);
}

// Shapes drawn before the clear may still be in the batch; unless they are submitted first they
// would appear on top of it.
void Graphics_DrawClear(uint32_t colour) {
    VertexBuilder_Submit();
    GR_Clear(colour, 1.0f, 0, 3);
}

void Graphics_DrawClearAlpha(uint32_t colour, float alpha) {
    // The negated test also turns NaN into 0. After clamping, the product fits a byte: 0.5 gives
    // 127.
    if (!(alpha >= 0.0f)) alpha = 0.0f;
    if (alpha > 1.0f) alpha = 1.0f;
    VertexBuilder_Submit();
    GR_Clear(colour | uint32_t(int(alpha * 255.0f)) << 24, 1.0f, 0, 3);
}

// Tells whether a number handed in as a texture can be read as a page entry. It must lie wholly
// within the data file image or be an entry that a sprite or background owns. Small and negative
// numbers are turned down at once.
bool Graphics_IsPageEntryAddress(intptr_t address) {
    if (address <= 0x4000) return false;
    const auto* entry = reinterpret_cast<const TexturePageEntry*>(address);
    const uint8_t* image = DataFile_Image();
    if (image) {
        const auto at = reinterpret_cast<const uint8_t*>(address);
        // The order matters: below the image's start, the subtraction would wrap to a huge
        // unsigned offset.
        if (at >= image && DataFile_ImageView().Contains(uint64_t(at - image), sizeof(TexturePageEntry))) return true;
    }
    return Primitive_IsOwnedEntry(entry);
}

// Tries the value as a live texture id, then as -1 for untextured, then as a page entry address.
// State is reset before the checks, so a refused texture leaves an empty, untextured primitive.
bool Graphics_PrimitiveBegin(int kind, intptr_t texture) {
    s_primitiveCount = 0;
    s_primitiveKind = kind;
    s_primitiveHasEntry = false;
    s_primitiveTexture = -1;
    // The upper bound is tested before narrowing to int; otherwise an address such as 0x100000005
    // would pass for texture 5.
    if (texture >= 0 && texture <= 0x7FFFFFFF && render::Texture_Exists(int(texture))) {
        s_primitiveTexture = int(texture);
        return true;
    }
    if (texture == -1) return true;
    if (Graphics_IsPageEntryAddress(texture)) {
        s_primitiveEntry = *reinterpret_cast<const TexturePageEntry*>(texture);
        s_primitiveHasEntry = true;
        s_primitiveTexture = s_primitiveEntry.texture;
        const GR_Texture* page = render::Texture_GetTexture(s_primitiveTexture);
        // A size of 0 records that the page is not available, and Primitive_PageUV then leaves
        // coordinates as given.
        s_primitivePageWidth = page ? float(page->width) : 0.0f;
        s_primitivePageHeight = page ? float(page->height) : 0.0f;
        return true;
    }
    Error_Report("Illegal texture supplied.");
    return false;
}

namespace {

void Primitive_Stage(float x, float y, float u, float v, uint32_t colour) {
    // Vertices past the capacity of 1001 are dropped without an error; those already staged are
    // still drawn.
    if (s_primitiveCount >= kPrimitiveCapacity) return;
    s_primitiveVerts[s_primitiveCount++] = TriangleVertex{u, v, colour, x, y, Draw_Depth};
}

uint32_t Primitive_ClampedColour(uint32_t colour, float alpha) {
    // Clamped before the conversion, NaN to 0, so that the shifted value stays within the top
    // byte.
    if (!(alpha >= 0.0f)) alpha = 0.0f;
    if (alpha > 1.0f) alpha = 1.0f;
    return (colour & 0xFFFFFFu) | uint32_t(int(alpha * 255.0f)) << 24;
}

// Texture coordinates of a page entry's image (0..1) become page
// coordinates, spanning its placed size from its place on the page, as
// sprite_get_uvs gives them.
void Primitive_PageUV(float* u, float* v) {
    // With a placed width of 64 at x 128 on a 512 wide page, u = 0.5 becomes (32 + 128) / 512 =
    // 0.3125. Without an entry the coordinates already refer to the whole texture.
    if (!s_primitiveHasEntry || s_primitivePageWidth <= 0.0f || s_primitivePageHeight <= 0.0f) return;
    const TexturePageEntry& e = s_primitiveEntry;
    *u = (float(e.targetWidth) * *u + float(e.sourceX)) / s_primitivePageWidth;
    *v = (float(e.targetHeight) * *v + float(e.sourceY)) / s_primitivePageHeight;
}

} // namespace

// Colour, alpha and depth are taken as they are at this call, so changing the draw state between
// vertices affects only the later ones.
void Graphics_PrimitiveVertex(float x, float y) {
    Primitive_Stage(x, y, 0.0f, 0.0f, Draw_Colour);
}

void Graphics_PrimitiveVertexColour(float x, float y, uint32_t colour, float alpha) {
    Primitive_Stage(x, y, 0.0f, 0.0f, Primitive_ClampedColour(colour, alpha));
}

// The coordinates are converted here and not at the end, so the staged vertices already refer to
// the page.
void Graphics_PrimitiveVertexTexture(float x, float y, float u, float v) {
    Primitive_PageUV(&u, &v);
    Primitive_Stage(x, y, u, v, Draw_Colour);
}

void Graphics_PrimitiveVertexTextureColour(float x, float y, float u, float v, uint32_t colour, float alpha) {
    Primitive_PageUV(&u, &v);
    Primitive_Stage(x, y, u, v, Primitive_ClampedColour(colour, alpha));
}

int Graphics_PrimitiveCount() {
    return s_primitiveCount;
}

// Works out whether the staged vertices make at least one primitive of the kind, then copies all
// of them to the builder. The staging is not cleared, so the count stays readable until the next
// begin.
void Graphics_PrimitiveEnd() {
    const int n = s_primitiveCount;
    int primitives = 0;
    switch (s_primitiveKind) {
    case PR_POINTLIST: primitives = n; break;
    case PR_LINELIST: primitives = n / 2; break;
    case PR_LINESTRIP: primitives = n - 1; break;
    case PR_TRIANGLELIST: primitives = n / 3; break;
    case PR_TRIANGLESTRIP:
    case PR_TRIANGLEFAN: primitives = n - 2; break;
    default: return;
    }
    // Too few vertices give 0 or a negative number, for example one vertex in a triangle strip
    // gives -1; then nothing is allocated.
    if (primitives < 1) return;
    // A texture freed since the begin draws untextured.
    auto* v = static_cast<TriangleVertex*>(
        VertexBuilder_AllocVerts(s_primitiveKind, render::Texture_GetTexture(s_primitiveTexture), 24, n));
    if (v) std::copy(s_primitiveVerts, s_primitiveVerts + n, v);
}
