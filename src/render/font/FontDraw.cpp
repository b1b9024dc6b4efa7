// Drawing one line of text with a font: textured quads for fonts that draw
// from a texture, sprite frames for sprite fonts.
#include "render/font/Font.h"

#include "assets/services/RenderServices.h"
#include "assets/sprite/Sprite.h"
#include "assets/sprite/SpriteRegistry.h"
#include "render/draw/Colour.h"
#include "render/gpu/VertexBuilder.h"
#include "render/texture/GpuRenderServices.h"
#include "render/texture/TextureTable.h"

#include <cmath>

namespace {

// What a line's quads draw from, resolved once per line (again when a file
// font's cache texture changes under it).
struct FontDraw_Texture {
    TextureSource source;
    float w = 0.0f, h = 0.0f; // reciprocals of the slot's size
    float depth = 0.0f;
    int id = -1;
    // Goes up when the glyph cache replaces its page. FontDraw_Current compares it beside the id,
    // so a new page is noticed even if it were given the old one's id.
    uint32_t generation = 0;
    bool valid = false;
    // On the renderer's own back end the quads go straight into the batch.
    GR_Texture* direct = nullptr;
};

// Looks at the page entry first and falls back to the font's own texture; a font with neither
// draws nothing. The depth is read here too, so a line's quads share one depth unless the texture
// has to be resolved again.
bool FontDraw_Resolve(const CFontQV& font, FontDraw_Texture* out) {
    // Cleared first, so a failing return below leaves a record that FontDraw_Current will not take
    // for a usable one.
    out->valid = false;
    int id = -1;
    if (font.pageEntry) {
        out->source = TextureSource{font.pageEntry, -1};
        id = font.pageEntry->texture;
    } else if (font.ownTexture >= 0) {
        out->source = TextureSource{nullptr, font.ownTexture};
        id = font.ownTexture;
    } else {
        return false;
    }
    out->id = id;
    out->generation = font.cache.generation;
    out->depth = Render_Services().DrawDepth();
    out->direct = nullptr;
    // The kind of render services picks the drawing route. With a slot texture in direct,
    // FontDraw_Quad writes into the batch; otherwise direct stays null and the quad goes through
    // Texture_DrawTriangles.
    if (dynamic_cast<GpuRenderServices*>(&Render_Services())) {
        const TextureSlot* slot = render::Texture_GetSlot(id);
        // A scale of zero or less would collapse or mirror the texture coordinates, so such a slot
        // counts as unusable.
        if (!slot || !slot->texture || slot->uScale <= 0.0f || slot->vScale <= 0.0f) return false;
        out->direct = slot->texture;
        out->w = slot->uScale;
        out->h = slot->vScale;
        out->valid = true;
        return true;
    }
    int32_t width = 0, height = 0;
    // The sizes become divisors just below, hence the test for zero and negative values as well as
    // for failure.
    if (!Render_Services().TextureSize(id, &width, &height) || width <= 0 || height <= 0) return false;
    out->w = 1.0f / float(width);
    out->h = 1.0f / float(height);
    out->valid = true;
    return true;
}

// The resolved texture, resolved again when the font's texture changed.
[[gnu::always_inline]] inline bool FontDraw_Current(const CFontQV& font, FontDraw_Texture* t) {
    // Must prefer the page entry just as FontDraw_Resolve does; with another order the ids would
    // differ for each glyph and the texture would be resolved every time.
    const int id = font.pageEntry ? font.pageEntry->texture : font.ownTexture;
    if (t->valid && id == t->id && t->generation == font.cache.generation) return true;
    return FontDraw_Resolve(font, t);
}

// Texture coordinates of a glyph, one texel larger on each side.
[[gnu::always_inline]] inline void FontDraw_Uvs(const CFontQV& font, const FontGlyph& g, const FontDraw_Texture& t,
                                                float uv[4]) {
    const float i = font.texelInset;
    if (font.pageEntry) {
        const float px = font.pageEntry->sourceX, py = font.pageEntry->sourceY;
        // With sourceX 100, a glyph at x 10 of width 8 and no inset, the left edge is texel 109
        // and the right edge 119: the glyph's 110 to 118 and one texel on either side. The quads
        // are widened by the same border, so the glyph keeps its size.
        uv[0] = (px + float(g.x) - 1.0f - i) * t.w;
        uv[1] = (py + float(g.y) - 1.0f - i) * t.h;
        uv[2] = (px + float(g.x) - 1.0f + float(g.width) + 2.0f + i) * t.w;
        uv[3] = (py + float(g.y) - 1.0f + float(g.height) + 2.0f + i) * t.h;
    } else {
        // The font has the texture to itself, so there is no page origin to add: x 10 and width 8
        // give 9 to 19.
        uv[0] = (float(g.x) - 1.0f) * t.w;
        uv[1] = (float(g.y) - 1.0f) * t.h;
        uv[2] = (float(g.x) + float(g.width) + 1.0f) * t.w;
        uv[3] = (float(g.y) + float(g.height) + 1.0f) * t.h;
    }
}

// Batch room for a line's quads. A font without a glyph cache cannot touch
// the batch while its glyphs are found, so the room of the rest of the line
// is reserved at once and what goes unused given back at the end; a cached
// glyph may submit the batch or change its texture, so those take one quad
// at a time.
class FontDraw_Room {
public:
    // File fonts have one cells entry per glyph record, so an empty list marks a font whose whole
    // line can be reserved at once.
    FontDraw_Room(const CFontQV& font) : m_whole(font.cells.empty()) {}
    // Room is left over when a counted character had no glyph or the draw returned early. Five
    // characters with one not found reserve 30 vertices, use 24 and give back 6.
    ~FontDraw_Room() {
        if (m_left > 0) VertexBuilder_Unreserve(6 * m_left);
    }
    FontDraw_Room(const FontDraw_Room&) = delete;
    FontDraw_Room& operator=(const FontDraw_Room&) = delete;

    // Six vertices for the glyph at `at` (the rest of the line follows it).
    [[gnu::always_inline]] TriangleVertex* Next(const FontDraw_Texture& t, const uint32_t* at) {
        if (!m_whole) return static_cast<TriangleVertex*>(VertexBuilder_AllocVerts(PR_TRIANGLELIST, t.direct, 24, 6));
        if (m_left == 0) {
            // In pieces the batch can hold.
            constexpr int kPiece = VertexBuilder_MaxVerts() / 6 - 1;
            // Starts at 1 because the draw loops call this only for a nonzero character, the one
            // at `at`. The count stops at the terminator or at a full piece: if a piece held 100
            // quads, a line of 250 glyphs would be reserved as 100, 100 and 50.
            int n = 1;
            while (n < kPiece && at[n])
                ++n;
            m_next = static_cast<TriangleVertex*>(VertexBuilder_AllocVerts(PR_TRIANGLELIST, t.direct, 24, 6 * n));
            // m_left is still 0 here, so the destructor gives back nothing after a failed
            // reservation.
            if (!m_next) return nullptr;
            m_left = n;
        }
        --m_left;
        TriangleVertex* v = m_next;
        m_next += 6;
        return v;
    }

private:
    bool m_whole;
    int m_left = 0;
    TriangleVertex* m_next = nullptr;
};

// Two triangles: top-left, top-right, bottom-right; bottom-right,
// bottom-left, top-left. corners: x, y of TL, TR, BR, BL. at: the glyph's
// place in the line.
[[gnu::always_inline]] inline bool FontDraw_Quad(const FontDraw_Texture& t, FontDraw_Room& room, const uint32_t* at,
                                                const float corners[8], const float uv[4], const uint32_t colours[4]) {
    const float d = t.depth;
    const TriangleVertex tl{uv[0], uv[1], colours[0], corners[0], corners[1], d};
    const TriangleVertex tr{uv[2], uv[1], colours[1], corners[2], corners[3], d};
    const TriangleVertex br{uv[2], uv[3], colours[2], corners[4], corners[5], d};
    const TriangleVertex bl{uv[0], uv[3], colours[3], corners[6], corners[7], d};
    // Without a direct texture the room is never asked for vertices, so it has nothing to give
    // back at the end of the line.
    if (!t.direct) {
        const TriangleVertex v[6] = {tl, tr, br, br, bl, tl};
        return Texture_DrawTriangles(t.source, v, 6);
    }
    TriangleVertex* v = room.Next(t, at);
    // No room in the batch: false makes the calling draw method abandon the rest of the line.
    if (!v) return false;
    v[0] = tl;
    v[1] = tr;
    v[2] = br;
    v[3] = br;
    v[4] = bl;
    v[5] = tl;
    return true;
}

// Null has two meanings, a font that is not a sprite font and a sprite that is gone. The draw
// methods test the source as well and return early only in the second case.
CSprite* FontDraw_Sprite(const CFontQV& font) {
    return font.source == FontSource::Sprite ? Sprite_Get(font.sprite) : nullptr;
}

} // namespace

// Draws with the font's own scale. x is the pen and moves on by each glyph's shift, while y0 stays
// fixed at the line's top, the ascender offset above y.
void CFontQV::Draw(float x, float y, const uint32_t* line, uint32_t colour, float alpha) {
    if (!line) return;
    const float xs = xscale, ys = yscale;
    const float y0 = y - float(ascenderOffset) * ys;
    const uint32_t word = Font_ColourWord(colour, alpha);
    uint32_t corners[4];
    Font_CornerColours(word, corners);
    const bool sprites = source == FontSource::Sprite;
    CSprite* s = FontDraw_Sprite(*this);
    if (sprites && !s) return;
    FontDraw_Texture t;
    FontDraw_Room room(*this);
    for (; *line; ++line) {
        const uint32_t c = *line;
        // The glyph has to be found before the texture is checked: bringing a file-font glyph into
        // the cache can replace the page, and FontDraw_Current must see the new one.
        const FontGlyph* g = FindGlyph(c);
        // A character that yields no glyph, not even the fallback, is skipped without moving the
        // pen.
        if (!g) continue;
        if (!sprites) {
            if (!FontDraw_Current(*this, &t)) return;
            const float i = texelInset;
            // One pixel is added around the glyph to match the texel border of FontDraw_Uvs. At
            // scale 1 with x 20, offset 2 and width 8, l is 21 and r is 31, while the glyph itself
            // covers 22 to 30.
            const float l = x + float(g->offset) * xs - 1.0f, top = y0 - 1.0f;
            const float r = l + float(g->width + 2) * xs, b = top + float(g->height + 2) * ys;
            const float quad[8] = {l - i, top - i, r + i, top - i, r + i, b + i, l - i, b + i};
            float uv[4];
            FontDraw_Uvs(*this, *g, t, uv);
            if (!FontDraw_Quad(t, room, line, quad, uv, corners)) return;
        } else if (c != 32) {
            s->DrawExt(float(g->width), x + float(g->offset) * xs, y0, xs, ys, 0.0f, word, alpha);
        }
        x += float(g->shift) * xs;
    }
}

// The caller's sx and sy take the place of the font's xscale and yscale, which are not applied
// here.
void CFontQV::DrawTransformed(float x, float y, const uint32_t* line, float sx, float sy, float angle,
                              uint32_t colour, float alpha) {
    if (!line) return;
    const uint32_t word = Font_ColourWord(colour, alpha);
    uint32_t corners[4];
    Font_CornerColours(word, corners);
    const bool sprites = source == FontSource::Sprite;
    CSprite* s = FontDraw_Sprite(*this);
    if (sprites && !s) return;
    FontDraw_Texture t;
    FontDraw_Room room(*this);
    const float i = texelInset;
    // A practically level line needs no rotation, so its quads are built straight from edges,
    // without sine and cosine.
    if (std::fabs(angle) < 0.001f) {
        const float y0 = y - float(ascenderOffset) * sy;
        for (; *line; ++line) {
            const uint32_t c = *line;
            const FontGlyph* g = FindGlyph(c);
            if (!g) continue;
            if (!sprites) {
                if (!FontDraw_Current(*this, &t)) return;
                // The border is scaled along with the glyph here: x 10, offset 1, width 8 and sx 2
                // give l 10 and r 30, where the glyph covers 12 to 28.
                const float l = x + float(g->offset - 1) * sx, top = y0 - sy;
                const float r = l + float(g->width + 2) * sx, b = top + float(g->height + 2) * sy;
                const float quad[8] = {l - i, top - i, r + i, top - i, r + i, b + i, l - i, b + i};
                float uv[4];
                FontDraw_Uvs(*this, *g, t, uv);
                if (!FontDraw_Quad(t, room, line, quad, uv, corners)) return;
            } else if (c != 32) {
                s->DrawExt(float(g->width), x + float(g->offset) * sx, y0, sx, sy, angle, word, alpha);
            }
            x += float(g->shift) * sx;
        }
        return;
    }
    // Degrees to radians: 90 becomes about 1.5708.
    const float a = angle * 0.017453292f;
    const float S = std::sin(a), C = std::cos(a);
    // Moves the start by the ascender offset along the line's own upward direction. At 90 degrees,
    // with sy 1 and an offset of 5, x drops by 5 and y stays.
    x -= S * sy * float(ascenderOffset);
    y -= C * sy * float(ascenderOffset);
    for (; *line; ++line) {
        const uint32_t c = *line;
        const FontGlyph* g = FindGlyph(c);
        if (!g) continue;
        if (!sprites) {
            if (!FontDraw_Current(*this, &t)) return;
            const float xa = x + float(g->offset) * C * sx - 1.0f;
            const float ya = y - float(g->offset) * S * sx + 1.0f;
            // The two edge vectors of the turned glyph: across runs along the baseline, down at
            // right angles to it. At 90 degrees with scale 1, width 8 and height 12, across is (0,
            // -10) and down is (14, 0), so the text runs up the screen.
            const float acrossX = float(g->width + 2) * sx * C, acrossY = -(float(g->width + 2) * sx * S);
            const float downX = float(g->height + 2) * sy * S, downY = float(g->height + 2) * sy * C;
            const float quad[8] = {xa - i,
                                   ya - i,
                                   xa + acrossX - i,
                                   ya + acrossY - i,
                                   xa + acrossX + downX + i,
                                   ya + acrossY + downY + i,
                                   xa + downX + i,
                                   ya + downY + i};
            float uv[4];
            FontDraw_Uvs(*this, *g, t, uv);
            if (!FontDraw_Quad(t, room, line, quad, uv, corners)) return;
        } else if (c != 32) {
            s->DrawExt(float(g->width), x + float(g->offset) * C * sx, y - float(g->offset) * S * sx, sx, sy, angle,
                       word, alpha);
        }
        // The pen follows the turned baseline, so both coordinates move; y falls for positive
        // angles because screen y grows downwards.
        x += float(g->shift) * C * sx;
        y -= float(g->shift) * S * sx;
    }
}

namespace {

// Blend factor of a glyph edge: t = 0 for a line of width 0.
float FontDraw_Blend(float s, float width) {
    return width != 0.0f ? s / width : 0.0f;
}

} // namespace

// Spreads four corner colours over the whole line, not over each glyph: c1 top left, c2 top right,
// c3 bottom right, c4 bottom left. Each glyph gets the slice of the blend that its advance covers.
void CFontQV::DrawColour(float x, float y, const uint32_t* line, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                         float alpha) {
    if (!line) return;
    const float xs = xscale, ys = yscale;
    // Measured before the loop, which moves the line pointer; every blend factor needs the full
    // width.
    const float wd = float(GetStringWidth(line));
    const float y0 = y - float(ascenderOffset) * ys;
    float s = 0.0f;
    const bool sprites = source == FontSource::Sprite;
    CSprite* spr = FontDraw_Sprite(*this);
    if (sprites && !spr) return;
    for (; *line; ++line) {
        const uint32_t c = *line;
        const FontGlyph* g = FindGlyph(c);
        if (!g) continue;
        const float t0 = FontDraw_Blend(s, wd), t1 = FontDraw_Blend(s + float(g->shift) * xs, wd);
        const uint32_t tl = Colour_Merge(c1, c2, t0), tr = Colour_Merge(c1, c2, t1);
        // The bottom edge runs from c4 to c3 because the corner colours go round clockwise.
        const uint32_t br = Colour_Merge(c4, c3, t1), bl = Colour_Merge(c4, c3, t0);
        if (!sprites) {
            // The source rectangle takes in the same one-texel border as the quads of Draw, here
            // in whole texels for the general draw calls.
            const float left = float(g->x - 1), top = float(g->y - 1);
            const float w = float(g->width + 2), h = float(g->height + 2);
            const float dx = x + float(g->offset) - 1.0f, dy = y0 - 1.0f;
            if (pageEntry)
                Texture_DrawPageEntryGeneral(pageEntry, left, top, w, h, dx, dy, xs, ys, 0.0f, tl, tr, br, bl, alpha);
            else if (ownTexture >= 0)
                Texture_DrawGeneral(ownTexture, left, top, w, h, dx, dy, 1.0f, 1.0f, 0.0f, tl, tr, br, bl, alpha);
        } else if (c != 32) {
            spr->DrawGeneral(g->width, 0.0f, 0.0f, float(spr->Width()), float(spr->Height()),
                             x + float(g->offset) * xs, y0, xs, ys, 0.0f, tl, tr, br, bl, alpha);
        }
        // s is the distance from the line's start and feeds the blend alone; x is the pen on
        // screen. Both must step by the same amount, or the colours drift away from the glyphs.
        s += float(g->shift) * xs;
        x += float(g->shift) * xs;
    }
}

// Places glyphs as DrawTransformed does on its turned path, whatever the angle, and colours them
// as DrawColour does. The pen uses the caller's scale and the blend the font's own.
void CFontQV::DrawTransformedColour(float x, float y, const uint32_t* line, float sx, float sy, float angle,
                                    uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha) {
    if (!line) return;
    const float wd = float(GetStringWidth(line));
    const float a = angle * 0.017453292f;
    const float S = std::sin(a), C = std::cos(a);
    x -= S * sy * float(ascenderOffset);
    y -= C * sy * float(ascenderOffset);
    float s = 0.0f;
    const bool sprites = source == FontSource::Sprite;
    CSprite* spr = FontDraw_Sprite(*this);
    if (sprites && !spr) return;
    for (; *line; ++line) {
        const uint32_t c = *line;
        const FontGlyph* g = FindGlyph(c);
        if (!g) continue;
        // GetStringWidth knows nothing of sx, so the distance is stepped with xscale; stepping it
        // with sx would stretch or squeeze the blend whenever the caller scales the text.
        const float t0 = FontDraw_Blend(s, wd), t1 = FontDraw_Blend(s + float(g->shift) * xscale, wd);
        const uint32_t tl = Colour_Merge(c1, c2, t0), tr = Colour_Merge(c1, c2, t1);
        const uint32_t br = Colour_Merge(c4, c3, t1), bl = Colour_Merge(c4, c3, t0);
        if (!sprites) {
            const float left = float(g->x - 1), top = float(g->y - 1);
            const float w = float(g->width + 2), h = float(g->height + 2);
            const float dx = x + float(g->offset - 1) * sx, dy = y - sy;
            if (pageEntry)
                Texture_DrawPageEntryGeneral(pageEntry, left, top, w, h, dx, dy, sx, sy, a, tl, tr, br, bl, alpha);
            else if (ownTexture >= 0)
                Texture_DrawGeneral(ownTexture, left, top, w, h, dx, dy, sx, sy, a, tl, tr, br, bl, alpha);
        } else if (c != 32) {
            // The sprite call gets the angle as it was passed in, in degrees, while the texture
            // calls above get the radians in a.
            spr->DrawGeneral(g->width, 0.0f, 0.0f, float(spr->Width()), float(spr->Height()),
                             x + float(g->offset) * C * sx, y - float(g->offset) * S * sx, sx, sy, angle, tl, tr, br,
                             bl, alpha);
        }
        s += float(g->shift) * xscale;
        x += float(g->shift) * C * sx;
        y -= float(g->shift) * S * sx;
    }
}
