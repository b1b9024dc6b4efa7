// Per-pixel collision of a sprite's masks with points, rectangles,
// ellipses, lines and another sprite's masks.
#include "assets/sprite/Sprite.h"
#include "core/profiler/Profiler.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kPi = 3.1415927f;

// Truncation toward zero of a local coordinate; far-off and undefined values
// (a tiny scale, a zero radius) land outside every mask.
int64_t ToPixel(double v) {
    // NaN fails both comparisons and so gives -1, which the mask tests reject as a negative index.
    // The range check must come before the cast, because converting a double that does not fit
    // int64_t is undefined behaviour.
    return v > -1e15 && v < 1e15 ? int64_t(v) : -1;
}

// A room point in the pixel grid of an instance.
struct LocalMapping {
    float x0, y0; // instance position minus 0.5
    float s, c;   // sine and cosine of the negated angle
    float sx, sy; // scales
    float ox, oy; // origin

    // The half pixel puts a pixel's integer room coordinate in the middle of its mask cell. With x
    // = 10, scale 1 and origin 0, px = 10 gives 0.5, which floors to cell 0, while px = 9 gives
    // -0.5, which floors to -1 and misses.
    LocalMapping(int x, int y, float xscale, float yscale, float angle, int32_t originX, int32_t originY)
        : x0(float(x) - 0.5f), y0(float(y) - 0.5f), s(0.0f), c(1.0f), sx(xscale), sy(yscale),
          ox(float(originX)), oy(float(originY)) {
        // Near-zero angles keep the exact identity s = 0, c = 1, so no rounding from sin and cos
        // enters the mapping.
        if (std::fabs(angle) >= 0.0001f) {
            const float t = -angle * kPi / 180.0f;
            s = std::sin(t);
            c = std::cos(t);
        }
    }
    // Undoes the drawing transform in reverse: position, then rotation, then scale, and adds the
    // origin last. With x = 100, xscale = 2, origin 8 and no rotation, px = 104 gives 4.5 / 2 + 8
    // = 10.25, cell 10. The floor keeps -0.3 out of cell 0, where plain truncation would put it. A
    // zero scale divides to infinity or NaN, which ToPixel turns into -1.
    void Map(float px, float py, int64_t* u, int64_t* v) const {
        const float dx = px - x0, dy = py - y0;
        const float fu = (dx * c + dy * s) / sx + ox;
        const float fv = (dy * c - dx * s) / sy + oy;
        *u = ToPixel(std::floor(double(fu)));
        *v = ToPixel(std::floor(double(fv)));
    }
};

// Only a byte equal to 1 is solid, and a null mask has no solid pixel. Bytes are stored row by
// row, and the size check covers a mask shorter than width times height.
bool Solid(const SpriteMask* mask, int32_t width, int32_t height, int64_t u, int64_t v) {
    if (!mask || u < 0 || v < 0 || u >= width || v >= height) return false;
    const uint64_t at = uint64_t(v) * uint64_t(width) + uint64_t(u);
    return at < mask->bytes.size() && mask->bytes[at] == 1;
}

} // namespace

// Wraps over the number of masks, not of frames, since the two counts can differ.
int CSprite::MaskIndex(int frame) const {
    return Sprite_WrapIndex(frame, MaskCount());
}

// The bounding box is unnamed and plays no part: the point goes straight to the mask. A sprite
// without built masks answers 1 wherever the point lies, so a caller that wants a box test must
// make it itself.
uint8_t CSprite::CollisionPoint(int frame, const SpriteRect&, int x, int y, float xscale, float yscale,
                                float angle, float px, float py) {
    // Comes before m_masksBuilt and Mask() are read, so both reflect the decoded state; the other
    // tests keep this order.
    DecodeStoredMasks();
    if (!m_masksBuilt) return 1;
    if (m_frameCount <= 0) return 0;
    const SpriteMask* mask = Mask(MaskIndex(frame));
    const LocalMapping map(x, y, xscale, yscale, angle, m_originX, m_originY);
    int64_t u = 0, v = 0;
    map.Map(px, py, &u, &v);
    return Solid(mask, m_width, m_height, u, v) ? 1 : 0;
}

// Walks the overlap of the two boxes, edges included, and stops at the first solid pixel. Boxes
// that do not meet leave left > right or top > bottom, so the loops do not run and the answer is
// false. Without built masks the answer is true before any overlap is computed.
bool CSprite::CollisionRectangle(int frame, const SpriteRect& box, int x, int y, float xscale, float yscale,
                                 float angle, SpriteRect rect) {
    DecodeStoredMasks();
    if (!m_masksBuilt) return true;
    if (m_frameCount <= 0) return false;
    const SpriteMask* mask = Mask(MaskIndex(frame));
    const int32_t left = std::max(box.left, rect.left), right = std::min(box.right, rect.right);
    const int32_t top = std::max(box.top, rect.top), bottom = std::min(box.bottom, rect.bottom);
    // Unscaled and unrotated, the mapping is a plain shift. It truncates without a floor, so a
    // local coordinate of -0.5 lands on pixel 0 here but on -1 in LocalMapping::Map.
    if (xscale == 1.0f && yscale == 1.0f && std::fabs(angle) < 0.0001f) {
        const float x0 = float(x) - 0.5f, y0 = float(y) - 0.5f;
        for (int64_t i = left; i <= right; ++i)
            for (int64_t j = top; j <= bottom; ++j) {
                const int64_t u = ToPixel(float(i) - x0 + float(m_originX));
                const int64_t v = ToPixel(float(j) - y0 + float(m_originY));
                if (Solid(mask, m_width, m_height, u, v)) return true;
            }
        return false;
    }
    const LocalMapping map(x, y, xscale, yscale, angle, m_originX, m_originY);
    // The 64-bit counter can step past a right edge of INT32_MAX without overflowing.
    for (int64_t i = left; i <= right; ++i)
        for (int64_t j = top; j <= bottom; ++j) {
            int64_t u = 0, v = 0;
            map.Map(float(i), float(j), &u, &v);
            if (Solid(mask, m_width, m_height, u, v)) return true;
        }
    return false;
}

bool CSprite::CollisionEllipse(int frame, const SpriteRect& box, int x, int y, float xscale, float yscale,
                               float angle, SpriteRect rect) {
    DecodeStoredMasks();
    if (!m_masksBuilt) return true;
    if (m_frameCount <= 0) return false;
    const SpriteMask* mask = Mask(MaskIndex(frame));
    const int32_t left = std::max(box.left, rect.left), right = std::min(box.right, rect.right);
    const int32_t top = std::max(box.top, rect.top), bottom = std::min(box.bottom, rect.bottom);
    // Sums and differences are taken in 64 bits so extreme edges cannot overflow. Halves are whole
    // numbers: edges 10 and 21 give centre 15 and radius 5, so column 21, at 6 / 5, falls outside
    // the ellipse.
    const int64_t cx = (int64_t(rect.left) + rect.right) / 2, rx = (int64_t(rect.right) - rect.left) / 2;
    const int64_t cy = (int64_t(rect.top) + rect.bottom) / 2, ry = (int64_t(rect.bottom) - rect.top) / 2;
    const bool plain = xscale == 1.0f && yscale == 1.0f && std::fabs(angle) < 0.0001f;
    const LocalMapping map(x, y, xscale, yscale, angle, m_originX, m_originY);
    for (int64_t i = left; i <= right; ++i)
        for (int64_t j = top; j <= bottom; ++j) {
            const float qy = float(j - cy) / float(ry), qx = float(i - cx) / float(rx);
            // Written as a negated test so that NaN is skipped too. A zero radius gives 0 / 0 at
            // the centre and infinity elsewhere, so an ellipse less than two pixels across hits
            // nothing once masks are built.
            if (!(qy * qy + qx * qx <= 1.0f)) continue;
            int64_t u = 0, v = 0;
            if (plain) {
                // Whole numbers give the same cell as Map: its extra 0.5 is removed again by the
                // floor.
                u = int64_t(i) - x + m_originX;
                v = int64_t(j) - y + m_originY;
            } else {
                map.Map(float(i), float(j), &u, &v);
            }
            if (Solid(mask, m_width, m_height, u, v)) return true;
        }
    return false;
}

bool CSprite::CollisionLine(int frame, const SpriteRect& box, int x, int y, float xscale, float yscale,
                            float angle, int x1, int y1, int x2, int y2) {
    DecodeStoredMasks();
    if (!m_masksBuilt) return true;
    if (m_frameCount <= 0) return false;
    // Past this branch the ends differ in both coordinates, so neither slope division below can
    // have a zero divisor.
    if (x1 == x2 || y1 == y2)
        return CollisionRectangle(frame, box, x, y, xscale, yscale, angle,
                                  SpriteRect{x1, std::min(y1, y2), x2, std::max(y1, y2)});
    const SpriteMask* mask = Mask(MaskIndex(frame));
    const LocalMapping map(x, y, xscale, yscale, angle, m_originX, m_originY);
    int64_t u = 0, v = 0;
    // Steps along the longer axis, one sample per pixel, so the line has no gaps; equal lengths
    // step along x. The ends are swapped as pairs, which keeps the line the same while the loop
    // counts upward.
    if (std::abs(int64_t(y2) - y1) <= std::abs(int64_t(x2) - x1)) {
        if (x1 > x2) std::swap(x1, x2), std::swap(y1, y2);
        // Only the stepped axis is clipped to the box; the other coordinate is left to the mask
        // bounds in Solid.
        for (int32_t i = std::max(x1, box.left); i <= std::min(x2, box.right); ++i) {
            // For a line from (0, 0) to (10, 5), i = 4 gives 4 * 5 / 10 + 0 = 2. The result stays
            // fractional until Map floors it in mask space.
            const float py =
                float(int64_t(i) - x1) * float(int64_t(y2) - y1) / float(int64_t(x2) - x1) + float(y1);
            map.Map(float(i), py, &u, &v);
            if (Solid(mask, m_width, m_height, u, v)) return true;
        }
    } else {
        if (y1 > y2) std::swap(x1, x2), std::swap(y1, y2);
        for (int32_t j = std::max(y1, box.top); j <= std::min(y2, box.bottom); ++j) {
            const float px =
                float(int64_t(j) - y1) * float(int64_t(x2) - x1) / float(int64_t(y2) - y1) + float(x1);
            map.Map(px, float(j), &u, &v);
            if (Solid(mask, m_width, m_height, u, v)) return true;
        }
    }
    return false;
}

namespace {

// One side of a precise test: its mask (none: the whole frame) and mapping.
struct PreciseSide {
    const SpriteMask* mask;
    bool built;
    int32_t width, height, ox, oy;
    // Reciprocals of the x and y scales, then sine and cosine of the negated angle, so the pixel
    // loops multiply instead of dividing.
    float f, g, s, c;
    int x, y;

    // Differs from Solid in two ways: any nonzero byte counts, and a side without built masks is
    // solid over its whole frame. A built side whose mask pointer is null is empty.
    bool SolidAt(int64_t u, int64_t v) const {
        if (u < 0 || v < 0 || u >= width || v >= height) return false;
        if (!built) return true;
        const uint64_t at = uint64_t(v) * uint64_t(width) + uint64_t(u);
        return mask && at < mask->bytes.size() && mask->bytes[at] != 0;
    }
};

} // namespace

// Visits each room pixel in the overlap of the two boxes, maps it into both masks and returns true
// at the first one solid in both. Three loops serve plain, scaled and rotated pairs, and one
// scaled or rotated side moves both sides to the costlier loop.
bool CSprite::PreciseCollision(int frameA, const SpriteRect& boxA, int xA, int yA, float xscaleA,
                               float yscaleA, float angleA, CSprite* b, int frameB, const SpriteRect& boxB,
                               int xB, int yB, float xscaleB, float yscaleB, float angleB) {
    const ProfileScope profile(kSectionPreciseCollision);
    if (!b || m_frameCount <= 0 || b->m_frameCount <= 0) return false;
    // Must precede the reciprocals taken in side, which a zero scale would make infinite.
    if (xscaleA == 0.0f || yscaleA == 0.0f || xscaleB == 0.0f || yscaleB == 0.0f) return false;
    DecodeStoredMasks();
    // Both sprites are decoded before side copies their built flag and mask pointer.
    b->DecodeStoredMasks();
    auto side = [](CSprite* s, int frame, int x, int y, float xs, float ys, float angle) {
        const int mi = s->MaskCount() > 0 ? Sprite_WrapIndex(frame, s->MaskCount()) : -1;
        PreciseSide p{s->Mask(mi),
                      s->m_masksBuilt,
                      s->m_width,
                      s->m_height,
                      s->m_originX,
                      s->m_originY,
                      1.0f / xs,
                      1.0f / ys,
                      0.0f,
                      1.0f,
                      x,
                      y};
        // Compares with exactly zero, without the 0.0001 tolerance of LocalMapping, so a tiny
        // angle still takes the rotated loop.
        if (angle != 0.0f) {
            const float t = -angle * kPi / 180.0f;
            p.s = std::sin(t);
            p.c = std::cos(t);
        }
        return p;
    };
    PreciseSide a = side(this, frameA, xA, yA, xscaleA, yscaleA, angleA);
    PreciseSide o = side(b, frameB, xB, yB, xscaleB, yscaleB, angleB);
    const int32_t left = std::max(boxA.left, boxB.left), right = std::min(boxA.right, boxB.right);
    const int32_t top = std::max(boxA.top, boxB.top), bottom = std::min(boxA.bottom, boxB.bottom);

    if (a.f == 1.0f && a.g == 1.0f && o.f == 1.0f && o.g == 1.0f && angleA == 0.0f && angleB == 0.0f) {
        for (int64_t i = left; i <= right; ++i)
            for (int64_t j = top; j <= bottom; ++j)
                if (a.SolidAt(int64_t(i) - a.x + a.ox, int64_t(j) - a.y + a.oy) &&
                    o.SolidAt(int64_t(i) - o.x + o.ox, int64_t(j) - o.y + o.oy))
                    return true;
        return false;
    }
    // Moves a mirrored side by one pixel so it ends just before its position. With x = 10, width
    // 4, origin 0 and scale -1, x becomes 9: room pixels 9 down to 6 map to columns 0 to 3, and
    // pixel 10 maps to -1, outside.
    for (PreciseSide* p : {&a, &o}) {
        if (p->f < 0.0f) p->x -= 1;
        if (p->g < 0.0f) p->y -= 1;
    }
    if (angleA == 0.0f && angleB == 0.0f) {
        // Truncation toward zero: -0.5 becomes pixel 0.
        auto local = [](const PreciseSide& p, int64_t i, int64_t j, int64_t* u, int64_t* v) {
            *u = ToPixel(float(int64_t(i) - p.x) * p.f + float(p.ox));
            *v = ToPixel(float(int64_t(j) - p.y) * p.g + float(p.oy));
        };
        for (int64_t i = left; i <= right; ++i)
            for (int64_t j = top; j <= bottom; ++j) {
                int64_t u = 0, v = 0;
                local(a, i, j, &u, &v);
                if (!a.SolidAt(u, v)) continue;
                local(o, i, j, &u, &v);
                if (o.SolidAt(u, v)) return true;
            }
        return false;
    }
    // Bounds are checked on the floats before truncation, so -0.5 is rejected here although the
    // scaled loop takes it as pixel 0. NaN fails the negated test as well.
    auto rotated = [](const PreciseSide& p, int64_t i, int64_t j) {
        const float dx = float(int64_t(i) - p.x), dy = float(int64_t(j) - p.y);
        const float u = (dx * p.c + dy * p.s) * p.f + float(p.ox);
        const float v = (dy * p.c - dx * p.s) * p.g + float(p.oy);
        if (!(u >= 0.0f && v >= 0.0f && u < float(p.width) && v < float(p.height))) return false;
        return p.SolidAt(ToPixel(u), ToPixel(v));
    };
    for (int64_t i = left; i <= right; ++i)
        for (int64_t j = top; j <= bottom; ++j)
            if (rotated(a, i, j) && rotated(o, i, j)) return true;
    return false;
}
