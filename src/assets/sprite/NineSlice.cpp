/*
 * Draws a sprite frame as a grid of three by three cells whose corners keep their size while the
 * edges and the centre fill the rest. Draw picks the path: with all tile modes 0 it computes its
 * vertices on the spot, otherwise DrawTiled uses the geometry that BuildTileCache keeps in the
 * object. Both paths get the texture and its coordinates from MapFrame. The cache holds unrotated
 * positions, so place, angle, colour and depth are applied at each draw, and a changed inset or
 * mode only marks it dirty until the next tiled draw.
 */
#include "assets/sprite/NineSlice.h"

#include "assets/services/RenderServices.h"
#include "assets/sprite/Sprite.h"

#include <algorithm>
#include <cmath>

namespace {

// The grid lines of the three columns and three rows: cell (col, row) spans x[col] to x[col + 1]
// and y[row] to y[row + 1].
struct Grid {
    float x[4];
    float y[4];
};

uint32_t VertexColour(uint32_t colour, float alpha) {
    const int a = std::clamp(int(alpha * 255.0f), 0, 255);
    return (colour & 0xFFFFFFu) | uint32_t(a) << 24;
}

// Where the frame's pixels lie on its texture, in texture coordinates.
struct FrameMapping {
    TextureSource source;
    float texWidth = 1, texHeight = 1;
    float offsetX = 0, offsetY = 0; // the entry's target offset
    float pageX = 0, pageY = 0;     // the entry's source position
    float trimRight = 0, trimBottom = 0;
    bool trimmed = false;
};

// Fills m for a frame that is already wrapped; false when the frame has no texture or the texture
// has no usable size. For an entry, a frame position maps to the page by subtracting the target
// offset and adding the source position: with targetX 4 and sourceX 100, frame x 10 lies at page x
// 106.
bool MapFrame(CSprite* sprite, int frame, FrameMapping* m) {
    const SpriteTexture t = sprite->GetTexture(frame);
    int texture = -1;
    if (t.kind == SpriteTexture::Kind::Entry) {
        m->source = TextureSource{t.entry, t.entry->texture};
        texture = t.entry->texture;
        m->offsetX = t.entry->targetX;
        m->offsetY = t.entry->targetY;
        m->pageX = t.entry->sourceX;
        m->pageY = t.entry->sourceY;
        m->trimRight = float(t.entry->targetX + t.entry->targetWidth);
        m->trimBottom = float(t.entry->targetY + t.entry->targetHeight);
        m->trimmed = true;
    } else if (t.kind == SpriteTexture::Kind::Id) {
        m->source = TextureSource{nullptr, t.id};
        texture = t.id;
    } else {
        return false;
    }
    int32_t w = 0, h = 0;
    // The size is asked for a frame without an entry too: its numbers are replaced below, but a
    // failure still stops the draw.
    if (!Render_Services().TextureSize(texture, &w, &h) || w <= 0 || h <= 0) return false;
    m->texWidth = float(w);
    m->texHeight = float(h);
    if (!m->trimmed) {
        // A frame without an entry maps the whole texture.
        m->texWidth = float(sprite->Width());
        m->texHeight = float(sprite->Height());
    }
    return true;
}

} // namespace

// Takes 0 to 3 for left, top, right and bottom; another number changes nothing and leaves the
// cache as it is.
void CNineSliceData::SetInset(int which, int32_t value) {
    int32_t* insets[4] = {&left, &top, &right, &bottom};
    if (which < 0 || which > 3) return;
    *insets[which] = value;
    cache.dirty = true;
}

bool CNineSliceData::SetTileMode(int i, int32_t mode) {
    if (i < 0 || i > 4) return false;
    tileModes[i] = mode;
    cache.dirty = true;
    return true;
}

// Draws the frame with the sprite's origin at (x, y), in a box of width by height turned by angle
// degrees. The enabled flag is not looked at here, so that choice is the caller's.
void CNineSliceData::Draw(float x, float y, float width, float height, float angle, uint32_t colour,
                          float alpha, int frame, CSprite* sprite) {
    if (!sprite || sprite->FrameCount() <= 0 || sprite->Kind() != kSpriteBitmap) return;
    // Wrapped before the paths split, so the cache key of the tiled path holds the wrapped number.
    frame = sprite->WrapFrame(frame);
    for (int32_t mode : tileModes)
        if (mode != 0) {
            DrawTiled(x, y, width, height, angle, colour, alpha, frame, sprite);
            return;
        }
    FrameMapping map;
    if (!MapFrame(sprite, frame, &map)) return;
    const float W = float(sprite->Width()), H = float(sprite->Height());
    // The box never gets smaller than its insets: with left and right at 10, a width of 15 is
    // drawn as 20, which keeps the middle from turning negative.
    width = std::max(width, float(left + right));
    height = std::max(height, float(top + bottom));
    // The origin moves in proportion to the box: an origin of 16 in a sprite 32 wide becomes 32
    // when the box is 64 wide.
    const float ox = float(sprite->OriginX()) * width / W, oy = float(sprite->OriginY()) * height / H;
    Grid src{{0, float(left), W - float(right), W}, {0, float(top), H - float(bottom), H}};
    if (map.trimmed)
        for (int i = 0; i < 4; ++i) {
            // Grid lines outside the trimmed area move to its border, because the page holds no
            // pixels of this frame beyond it. A cell wholly outside shrinks to nothing.
            src.x[i] = std::max(src.x[i], map.offsetX);
            src.y[i] = std::max(src.y[i], map.offsetY);
            if (map.trimRight < W) src.x[i] = std::min(src.x[i], map.trimRight);
            if (map.trimBottom < H) src.y[i] = std::min(src.y[i], map.trimBottom);
        }
    Grid dst = src;
    const float midW = W - float(left + right), midH = H - float(top + bottom);
    dst.x[2] =
        midW != 0.0f ? (src.x[2] - src.x[1]) * (width - float(left + right)) / midW + src.x[1] : src.x[1];
    dst.y[2] =
        midH != 0.0f ? (src.y[2] - src.y[1]) * (height - float(top + bottom)) / midH + src.y[1] : src.y[1];
    dst.x[3] = dst.x[2] + (src.x[3] - src.x[2]);
    dst.y[3] = dst.y[2] + (src.y[3] - src.y[2]);
    // The angle is negated because y grows downwards, so a positive angle turns counter-clockwise
    // on the screen: at 90 degrees a point 10 right of the origin lands 10 above it.
    const float c = std::cos(-angle * 3.1415927f / 180.0f), s = std::sin(-angle * 3.1415927f / 180.0f);
    const bool rotated = angle != 0.0f;
    const uint32_t vc = VertexColour(colour, alpha);
    const float depth = Render_Services().DrawDepth();
    // Nine cells of two triangles with three corners each make 54; put has no bounds check, so the
    // array and the loops below must change together.
    TriangleVertex v[54];
    int n = 0;
    auto put = [&](int gx, int gy) {
        TriangleVertex& t = v[n++];
        t.u = (src.x[gx] - map.offsetX + map.pageX) / map.texWidth;
        t.v = (src.y[gy] - map.offsetY + map.pageY) / map.texHeight;
        const float px = dst.x[gx] - ox, py = dst.y[gy] - oy;
        t.x = rotated ? x + px * c - py * s : x + px;
        t.y = rotated ? y + px * s + py * c : y + py;
        t.z = depth;
        t.colour = vc;
    };
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) {
            put(col, row), put(col + 1, row), put(col, row + 1);
            put(col, row + 1), put(col + 1, row), put(col + 1, row + 1);
        }
    Texture_DrawTriangles(map.source, v, 54);
}

// Positions and texture coordinates grow together, so pair i in one belongs to pair i in the
// other, as DrawTiled expects.
void CNineSliceData::AppendCacheVertex(float x, float y, float u, float v) {
    cache.positions.push_back(x);
    cache.positions.push_back(y);
    cache.uvs.push_back(u);
    cache.uvs.push_back(v);
}

void CNineSliceData::BuildTileCache(float width, float height, int frame, CSprite* sprite) {
    // The key takes the sizes as they were passed in, before the clamping below. DrawTiled
    // compares its own unclamped arguments, so a clamped key would force a rebuild at every draw
    // of a box smaller than its insets.
    cache.keyWidth = width;
    cache.keyHeight = height;
    cache.keyFrame = frame;
    cache.keySprite = sprite->Index();
    cache.dirty = false;
    cache.positions.clear();
    cache.uvs.clear();
    ++cache.builds;
    FrameMapping map;
    if (!MapFrame(sprite, frame, &map)) return;
    const float W = float(sprite->Width()), H = float(sprite->Height());
    width = std::max(width, float(left + right));
    height = std::max(height, float(top + bottom));
    // The scaled origin is stored with the geometry and subtracted at draw time, so only a rebuild
    // renews it.
    cache.originX = float(sprite->OriginX()) * width / W;
    cache.originY = float(sprite->OriginY()) * height / H;
    const Grid src{{0, float(left), W - float(right), W}, {0, float(top), H - float(bottom), H}};
    const Grid dst{{0, float(left), width - float(right), width},
                   {0, float(top), height - float(bottom), height}};
    // Cell modes: corners stretch; edges and centre from the data's order
    // (left, top, right, bottom, centre).
    const int32_t modes[3][3] = {
        {0, tileModes[1], 0}, {tileModes[0], tileModes[4], tileModes[2]}, {0, tileModes[3], 0}};
    const float trimL = map.trimmed ? map.offsetX : 0.0f, trimT = map.trimmed ? map.offsetY : 0.0f;
    const float trimR = map.trimmed ? map.trimRight : W, trimB = map.trimmed ? map.trimBottom : H;
    auto uvx = [&](float sx) { return (sx - map.offsetX + map.pageX) / map.texWidth; };
    auto uvy = [&](float sy) { return (sy - map.offsetY + map.pageY) / map.texHeight; };
    // A source rectangle onto a destination rectangle, clipped to the trimmed
    // area with the destination shrinking in proportion.
    auto quad = [&](float sx0, float sy0, float sx1, float sy1, float dx0, float dy0, float dx1, float dy1,
                    bool flipX, bool flipY) {
        const float cx0 = std::max(sx0, trimL), cx1 = std::min(sx1, trimR);
        const float cy0 = std::max(sy0, trimT), cy1 = std::min(sy1, trimB);
        // This drops a piece with nothing left after clipping, and an empty source rectangle too,
        // which keeps the divisions below from dividing by zero.
        if (cx0 >= cx1 || cy0 >= cy1) return;
        // The scale comes from the unclipped rectangles, so clipping does not distort: source 0 to
        // 16 onto 0 to 32 has scale 2, and a trim at 4 starts the destination at 8.
        const float kx = (dx1 - dx0) / (sx1 - sx0), ky = (dy1 - dy0) / (sy1 - sy0);
        float ex0 = dx0 + (cx0 - sx0) * kx, ex1 = dx0 + (cx1 - sx0) * kx;
        float ey0 = dy0 + (cy0 - sy0) * ky, ey1 = dy0 + (cy1 - sy0) * ky;
        // In a flipped copy the trimmed strip changes sides: source 0 to 16 at scale 1 with a trim
        // at 4 fills 0 to 12, not 4 to 16.
        if (flipX) ex0 = dx0 + (sx1 - cx1) * kx, ex1 = dx0 + (sx1 - cx0) * kx;
        if (flipY) ey0 = dy0 + (sy1 - cy1) * ky, ey1 = dy0 + (sy1 - cy0) * ky;
        float u0 = uvx(cx0), u1 = uvx(cx1), v0 = uvy(cy0), v1 = uvy(cy1);
        if (flipX) std::swap(u0, u1);
        if (flipY) std::swap(v0, v1);
        AppendCacheVertex(ex0, ey0, u0, v0), AppendCacheVertex(ex1, ey0, u1, v0),
            AppendCacheVertex(ex0, ey1, u0, v1);
        AppendCacheVertex(ex0, ey1, u0, v1), AppendCacheVertex(ex1, ey0, u1, v0),
            AppendCacheVertex(ex1, ey1, u1, v1);
    };
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) {
            const float sx0 = src.x[col], sx1 = src.x[col + 1], sy0 = src.y[row], sy1 = src.y[row + 1];
            const float dx0 = dst.x[col], dx1 = dst.x[col + 1], dy0 = dst.y[row], dy1 = dst.y[row + 1];
            const float sw = sx1 - sx0, sh = sy1 - sy0;
            // A zero inset gives an empty cell; skipping it also protects the divisions by sw and
            // sh.
            if (sw <= 0.0f || sh <= 0.0f) continue;
            const int32_t mode = modes[row][col];
            if (mode == 4) continue;
            if (mode == 0) {
                quad(sx0, sy0, sx1, sy1, dx0, dy0, dx1, dy1, false, false);
                continue;
            }
            // Mode 3 lands here, and so does a stored value outside 0 to 4, since SetTileMode does
            // not check the mode.
            const bool single = mode != 1 && mode != 2;
            // Rounded up so that the last copy reaches the edge: a cell 40 wide with a 16 wide
            // image takes 3 copies, the third cut to 8. Edge cells are as thick as their source,
            // so they repeat along their length only.
            const int cols = single ? 1 : int(std::ceil((dx1 - dx0) / sw));
            const int rows = single ? 1 : int(std::ceil((dy1 - dy0) / sh));
            for (int ty = 0; ty < rows; ++ty)
                for (int tx = 0; tx < cols; ++tx) {
                    float tx0 = dx0 + float(tx) * sw, ty0 = dy0 + float(ty) * sh;
                    float tx1 = tx0 + sw, ty1 = ty0 + sh;
                    const bool mirror = mode == 2;
                    // Each odd copy is flipped, so neighbouring copies meet at the same image
                    // edge.
                    const bool flipX = mirror && (tx & 1), flipY = mirror && (ty & 1);
                    float ux0 = sx0, uy0 = sy0, ux1 = sx1, uy1 = sy1;
                    // The last column and row, a single copy's too, are cut at the cell's
                    // edge: a flipped copy starts at the image's far end, so it keeps that end.
                    if (tx1 > dx1) {
                        if (flipX)
                            ux0 = sx1 - (dx1 - tx0);
                        else
                            ux1 = sx0 + (dx1 - tx0);
                        tx1 = dx1;
                    }
                    if (ty1 > dy1) {
                        if (flipY)
                            uy0 = sy1 - (dy1 - ty0);
                        else
                            uy1 = sy0 + (dy1 - ty0);
                        ty1 = dy1;
                    }
                    quad(ux0, uy0, ux1, uy1, tx0, ty0, tx1, ty1, flipX, flipY);
                }
        }
}

void CNineSliceData::DrawTiled(float x, float y, float width, float height, float angle, uint32_t colour,
                               float alpha, int frame, CSprite* sprite) {
    // Place, angle, colour and alpha are not in the key, so moving, turning or fading the box
    // reuses the geometry. Draw has checked that sprite is not null.
    if (cache.dirty || cache.keyWidth != width || cache.keyHeight != height || cache.keyFrame != frame ||
        cache.keySprite != sprite->Index())
        BuildTileCache(width, height, frame, sprite);
    // No vertices remain when, for example, all cells are hidden or empty.
    if (cache.positions.empty()) return;
    FrameMapping map;
    // Mapped again at each draw for the texture source, which the cache does not keep; the cached
    // coordinates stay in use.
    if (!MapFrame(sprite, frame, &map)) return;
    const float c = std::cos(-angle * 3.1415927f / 180.0f), s = std::sin(-angle * 3.1415927f / 180.0f);
    const bool rotated = angle != 0.0f;
    const uint32_t vc = VertexColour(colour, alpha);
    const float depth = Render_Services().DrawDepth();
    std::vector<TriangleVertex> vertices(cache.positions.size() / 2);
    for (size_t i = 0; i < vertices.size(); ++i) {
        const float px = cache.positions[2 * i] - cache.originX,
                    py = cache.positions[2 * i + 1] - cache.originY;
        TriangleVertex& t = vertices[i];
        t.u = cache.uvs[2 * i];
        t.v = cache.uvs[2 * i + 1];
        t.x = rotated ? x + px * c - py * s : x + px;
        t.y = rotated ? y + px * s + py * c : y + py;
        t.z = depth;
        t.colour = vc;
    }
    Texture_DrawTriangles(map.source, vertices.data(), vertices.size());
}
