/*
 * Paints the game's pictures from code, with the shape name in a Paint choosing the recipe.
 * PaintArt dispatches to the helpers, which draw back to front: each shape covers what was drawn
 * before it, so the order of calls is part of the picture. Most shapes reach the canvas through
 * Fill, which measures how much of each pixel is covered and hands that to Blend as opacity; the
 * shore, the lettering and the title's background rows call Blend directly. All variation comes
 * from Art_Hash, so the same Paint, canvas size and frame give the same pixels.
 */
#include "GameArt.h"

#include <algorithm>
#include <cmath>

namespace gameassets {

namespace {

constexpr double kArt_Pi = 3.14159265358979323846;
constexpr uint32_t kArt_Skin = 0xf0bf94;

// A repeatable value in [0, 1) for a lattice point: texture without a clock
// or a random source.
double Art_Hash(int x, int y, uint32_t seed) {
    // Unsigned arithmetic wraps by definition, so negative lattice coordinates are valid input and
    // hash as repeatably as positive ones.
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    // Keeping 24 bits and dividing by 2^24 holds the result below 1: the largest value is 0xFFFFFF
    // / 0x1000000.
    return double((h ^ (h >> 16)) & 0xFFFFFF) / double(0x1000000);
}

// Smooth value noise with the given cell size.
double Art_Noise(double x, double y, double cell, uint32_t seed) {
    const double fx = x / cell, fy = y / cell;
    // Floor, not truncation, keeps the fractions in [0, 1) left of and above the origin: x = -1
    // with cell 24 gives ix = -1 and tx of about 0.96, where truncation would give cell 0 and a
    // negative tx.
    const int ix = int(std::floor(fx)), iy = int(std::floor(fy));
    const double tx = fx - ix, ty = fy - iy;
    // Smoothstep flattens the slope at the cell borders, so neighbouring cells join without a
    // crease; a fraction of 0.25 becomes about 0.156.
    const double sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
    const double a = Art_Hash(ix, iy, seed), b = Art_Hash(ix + 1, iy, seed);
    const double c = Art_Hash(ix, iy + 1, seed), d = Art_Hash(ix + 1, iy + 1, seed);
    return (a + (b - a) * sx) * (1 - sy) + (c + (d - c) * sx) * sy;
}

double Art_RectDistance(double x, double y, const PixelRect& r) {
    // At most one of the outer terms is positive, and inside the rectangle the 0.0 wins. For x0 =
    // 10, x1 = 20 and x = 25 the terms are -15, 0 and 5, so dx is 5.
    const double dx = std::max({double(r.x0) - x, 0.0, x - double(r.x1)});
    const double dy = std::max({double(r.y0) - y, 0.0, y - double(r.y1)});
    return std::sqrt(dx * dx + dy * dy);
}

// The right and bottom edges are excluded, so a point on the border of two touching cells belongs
// to just one of them. Without cells the answer is false.
bool Art_InCells(double x, double y, const std::vector<PixelRect>& cells) {
    for (const PixelRect& r : cells)
        if (x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1) return true;
    return false;
}

// Which part of a shore to paint: all of it, all but the foam, only the dry
// sand over the cells, only the sand outside them, or only the foam. Ground
// made of several pictures shows one shore when every foam is drawn first,
// then every beach, then the sand over the cells.
enum class ArtShorePart { Whole, Ground, Cells, Beach, Foam };

// Ground over the cells and a band around them; beach, wet sand and foam
// follow the distance from the cells' union, so corners come out rounded.
void Art_Shore(const Paint& p, ArtCanvas& c, double ground, double grassDepth, double foam,
               ArtShorePart part = ArtShorePart::Whole) {
    // Width in pixels of the band in which the sand darkens towards the foam.
    const double wet = 9.0;
    const uint32_t sand = p.colour, grass = p.accent;
    const uint32_t wetSand = ArtMix(sand, 0x8a6d3b, 0.45);
    for (int y = 0; y < c.height(); ++y)
        for (int x = 0; x < c.width(); ++x) {
            const double px = x + 0.5, py = y + 0.5;
            // With no cells the distance stays at this huge value, every pixel fails the range
            // test below, and nothing is painted.
            double d = 1e9;
            for (const PixelRect& r : p.cells)
                d = std::min(d, Art_RectDistance(px, py, r));
            // These two tests split the sand exactly: Cells keeps distance 0 and Beach keeps the
            // rest, so no pixel is painted by both.
            if (part == ArtShorePart::Cells && d > 0) continue;
            if (part == ArtShorePart::Beach && d == 0) continue;
            // A little wobble keeps the beach line from looking ruled.
            const double edge = ground + (Art_Noise(px, py, 24.0, 3) - 0.5) * 6.0;
            // The wobble moves the edge by up to 3 pixels either way. With ground 30 and foam 12
            // the edge lies between 27 and 33, and nothing is painted beyond 45.
            if (d > edge + foam) continue;
            if (d > edge) {
                if (part != ArtShorePart::Whole && part != ArtShorePart::Foam) continue;
                // t runs from 0 at the sand to 1 at the outer rim. The squared falloff thins the
                // foam quickly: 0.85 at the sand, about 0.21 halfway, 0 at the rim.
                const double t = (d - edge) / foam;
                c.Blend(x, y, 0xf4fbff, 0.85 * (1.0 - t) * (1.0 - t));
                continue;
            }
            if (part == ArtShorePart::Foam) continue;
            // Each pixel gets its own grain, a brightness of roughly 96 to 103 percent.
            const double speck = Art_Hash(x, y, 11) * 0.08 - 0.04;
            uint32_t colour = ArtShade(sand, int(100 + 100 * speck));
            // A beach starts dry at the cells' edge, so it meets the dry sand
            // drawn over the cells without a step.
            const double wetFrom = part == ArtShorePart::Beach ? std::max(edge - wet, 0.0) : edge - wet;
            // Since d is greater than wetFrom and at most edge here, the divisor is positive. With
            // ground 8, edge - wet can fall to -4; a beach starting there would already be damp at
            // the cells' border.
            if (part != ArtShorePart::Cells && d > wetFrom)
                colour = ArtMix(colour, wetSand, std::clamp((d - wetFrom) / (edge - wetFrom), 0.0, 1.0));
            if (grassDepth > 0 && d == 0.0) {
                // Grass where a ring of points around the pixel is all ground.
                const double reach = grassDepth + (Art_Noise(px, py, 18.0, 5) - 0.5) * 30.0;
                bool deep = true;
                // Twelve points, 30 degrees apart, must all lie in some cell; the first miss ends
                // the loop. Testing against all cells lets grass run on across the border between
                // two joined cells.
                for (int k = 0; k < 12 && deep; ++k)
                    deep = Art_InCells(px + reach * std::cos(k * kArt_Pi / 6), py + reach * std::sin(k * kArt_Pi / 6),
                                       p.cells);
                if (deep) {
                    const double tuft = Art_Noise(px, py, 7.0, 9);
                    colour = ArtShade(grass, int(92 + 16 * tuft));
                }
            }
            c.Blend(x, y, colour, std::clamp(edge - d + 0.5, 0.0, 1.0) > 0 ? 1.0 : 0.0);
        }
}

// A figure seen from the front at width w: legs that take turns by frame,
// body, arms, head. Returns the head's centre for hats and hair.
struct ArtFigure {
    // Positions are in canvas pixels; s is the scale, 1 on a canvas 48 pixels wide, so details
    // added later can match the body's size.
    double cx, headY, headR, s;
};
// Limbs come first so that the torso hides their upper ends, and the head comes last. A positive
// lean moves both hands outwards; it is in plain pixels and is not multiplied by s.
ArtFigure Art_Body(ArtCanvas& c, uint32_t body, uint32_t legs, uint32_t skin, int frame, double lean) {
    // Thicknesses follow the width through s while most heights are fractions of h, so a taller
    // canvas gives a longer figure, not a thicker one.
    const double s = c.width() / 48.0, cx = c.width() / 2.0, h = c.height();
    const double ol = std::max(1.5, 1.5 * s);
    // Frame 0 stands. At scale 1, frame 1 puts the feet 10 pixels either side of the centre and
    // frame 2 puts them 2 pixels either side; later odd and even frames repeat these.
    const double stride = (frame % 2 ? 4.0 : -4.0) * s * (frame > 0 ? 1 : 0);
    c.OutlinedLine(cx - 6 * s, h * 0.62, cx - 6 * s - stride, h - 6 * s, 6 * s, legs, ol);
    c.OutlinedLine(cx + 6 * s, h * 0.62, cx + 6 * s + stride, h - 6 * s, 6 * s, legs, ol);
    c.OutlinedLine(cx - 13 * s, h * 0.34, cx - 16 * s - lean, h * 0.58, 5 * s, skin, ol);
    c.OutlinedLine(cx + 13 * s, h * 0.34, cx + 16 * s + lean, h * 0.58, 5 * s, skin, ol);
    // The torso widens downwards by 0.12 pixels a side per row. This ink copy is larger by ol and
    // is painted first, so a rim of it remains around the coloured one. The test looks only at the
    // width; the box sets the top and bottom.
    c.Fill(cx - 15 * s - ol, h * 0.28 - ol, cx + 15 * s + ol, h * 0.7 + ol,
           [&](double x, double y) {
               const double half = 12 * s + (y - h * 0.28) * 0.12 + ol;
               return std::abs(x - cx) < half;
           },
           kArtInk);
    c.Fill(cx - 15 * s, h * 0.28, cx + 15 * s, h * 0.7,
           [&](double x, double y) { return std::abs(x - cx) < 12 * s + (y - h * 0.28) * 0.12; }, body);
    c.Rect(cx - 12 * s, h * 0.28, cx - 6 * s, h * 0.7, ArtShade(body, 120), 0.35);
    const double headR = 9.5 * s, headY = h * 0.17;
    c.OutlinedEllipse(cx, headY, headR, headR, skin, ol);
    c.Ellipse(cx - 3.5 * s, headY + 1 * s, 1.4 * s, 1.8 * s, kArtInk);
    c.Ellipse(cx + 3.5 * s, headY + 1 * s, 1.4 * s, 1.8 * s, kArtInk);
    return {cx, headY, headR, s};
}

// The shaft runs from the first point to the second and the blade reaches 12 * s beyond that, so
// callers must leave room for it. The two points must differ, as the direction is divided by their
// distance.
void Art_Spear(ArtCanvas& c, double x0, double y0, double x1, double y1, double s) {
    c.OutlinedLine(x0, y0, x1, y1, 3 * s, 0x8a5a2b, 1.2 * s);
    const double dx = x1 - x0, dy = y1 - y0, len = std::hypot(dx, dy);
    const double ux = dx / len, uy = dy / len;
    // (-uy, ux) is the direction turned by a right angle; it places the blade's two base corners 4
    // * s to either side of the shaft.
    c.Polygon({{x1 + ux * 12 * s, y1 + uy * 12 * s}, {x1 - uy * 4 * s, y1 + ux * 4 * s}, {x1 + uy * 4 * s, y1 - ux * 4 * s}},
              0xd8dde4);
}

// Declared early because the title paints the lettering too.
void Art_Logo(const Paint& p, ArtCanvas& c);

void Art_Title(const Paint& p, ArtCanvas& c) {
    const int w = c.width(), h = c.height();
    const double horizon = h * 0.34;
    for (int y = 0; y < h; ++y) {
        uint32_t row;
        if (y < horizon) {
            const double t = y / horizon;
            // The two gradients share the colour 0xe86f5a at t = 0.55, so the sky has no seam
            // there.
            row = t < 0.55 ? ArtMix(0x1b1f4a, 0xe86f5a, t / 0.55) : ArtMix(0xe86f5a, 0xffd39a, (t - 0.55) / 0.45);
        } else {
            const double t = (y - horizon) / (h - horizon);
            // An exponent below 1 brings in the lower colour sooner: halfway down, the mix is
            // already about 0.57.
            row = ArtMix(ArtMix(p.accent, 0x2a78b8, 0.5), p.colour, std::pow(t, 0.8));
        }
        for (int x = 0; x < w; ++x)
            c.Blend(x, y, row, 1.0);
    }
    // Stars high up, a low sun, glints on the water.
    for (int i = 0; i < 90; ++i) {
        // The second argument acts as a channel: 1 gives x, 2 gives y and 3 the brightness, so one
        // star's values are unrelated. The 0.45 keeps the stars in the upper part of the sky.
        const double sx = Art_Hash(i, 1, 21) * w, sy = Art_Hash(i, 2, 21) * horizon * 0.45;
        c.Ellipse(sx, sy, 0.9, 0.9, 0xfff6e0, 0.4 + 0.6 * Art_Hash(i, 3, 21));
    }
    c.Ellipse(w * 0.68, horizon - 10, 44, 44, 0xfff0b8, 0.95);
    for (int i = 0; i < 140; ++i) {
        // The power crowds the glints towards the horizon: a hash of 0.5 lands at about 0.33 of
        // the range.
        const double gy = horizon + 4 + std::pow(Art_Hash(i, 4, 22), 1.6) * (h - horizon) * 0.5;
        // The path of light widens as it nears the viewer: 100 pixels below the horizon it is 90
        // pixels wide, centred under the sun.
        const double gx = w * 0.68 + (Art_Hash(i, 5, 22) - 0.5) * (30 + (gy - horizon) * 0.6);
        c.Rect(gx - 6, gy, gx + 6, gy + 1.5, 0xffe7b0, 0.5);
    }
    // Far islands on the horizon, clouds above it.
    c.Fill(0, horizon - 30, w, horizon + 1,
           [&](double x, double y) { return y > horizon - 16 * std::exp(-std::pow((x - w * 0.22) / 40.0, 2)) - 1; },
           0x3c3a58);
    for (int i = 0; i < 6; ++i) {
        const double cx = Art_Hash(i, 6, 23) * w, cy = horizon * (0.45 + 0.35 * Art_Hash(i, 7, 23));
        // Four puffs at offsets -33, -11, 11 and 33, every second one raised by 8. They are
        // translucent, so a cloud is denser where they overlap.
        for (int k = 0; k < 4; ++k)
            c.Ellipse(cx + (k - 1.5) * 22, cy - (k % 2) * 8, 30, 11, 0xffc7a8, 0.55);
    }
    // The lagoon at the foot of the scroll: shallow water, then the beach and
    // a palm at the right, where the title figure stands.
    const double beachTop = h * 0.86;
    c.Fill(0, h * 0.7, w, h, [&](double x, double y) { return y > h * 0.78 - 30 * std::sin(x / w * kArt_Pi); },
           0x6cc9d6, 0.45);
    // Foam first, then the sand, which starts further right and climbs 48 pixels instead of 60,
    // leaving a pale rim along the water. Fill rounds its box outwards, so samples can lie left of
    // the start; max keeps the square root off negative numbers.
    c.Fill(w * 0.45, beachTop - 60, w, h,
           [&](double x, double y) {
               const double t = (x - w * 0.45) / (w * 0.55);
               return y > beachTop - 60 * std::sqrt(std::max(0.0, t)) + 12 * std::sin(x / 23.0) * 0.3;
           },
           0xf4fbff, 0.8);
    c.Fill(w * 0.47, beachTop - 54, w, h,
           [&](double x, double y) {
               const double t = (x - w * 0.47) / (w * 0.53);
               return y > beachTop - 48 * std::sqrt(std::max(0.0, t)) + 12 * std::sin(x / 23.0) * 0.3;
           },
           0xe8cf94);
    for (int i = 0; i < 4; ++i) {
        const double wy = h * 0.5 + i * h * 0.08;
        c.Fill(0, wy - 3, w, wy + 3, [&](double x, double y) { return std::abs(y - wy - 3 * std::sin(x / 17.0 + i)) < 1.0; },
               0xffffff, 0.18);
    }
    // Palm leaning over the beach.
    const double px = w * 0.9, py = h - 6;
    // The sideways offset grows with the square of the height, so the trunk leaves the ground
    // upright and leans more towards the top.
    for (int k = 0; k < 14; ++k) {
        const double t0 = k / 14.0, t1 = (k + 1) / 14.0;
        c.OutlinedLine(px - 40 * t0 * t0, py - 190 * t0, px - 40 * t1 * t1, py - 190 * t1, 12 - 4 * t0, 0x8a6136, 1.5);
    }
    // The trunk's end at t = 1. The 40 and 190 must match the loop above, or the crown comes away
    // from the trunk.
    const double tx = px - 40, ty = py - 190;
    for (int k = 0; k < 7; ++k) {
        // Since y grows downwards, these angles run from about 171 to 365 degrees: from the left,
        // over the top, to the right. The 30 * t * t below makes the tips droop.
        const double a = kArt_Pi * (0.95 + k * 0.18);
        for (int j = 0; j < 10; ++j) {
            const double t = j / 10.0;
            c.Ellipse(tx + std::cos(a) * 70 * t, ty + std::sin(a) * 70 * t + 30 * t * t, 9 * (1 - t) + 2, 5, 0x2f7d3a);
        }
    }
    c.Ellipse(tx - 4, ty + 6, 6, 6, 0x5a3a1c);
    c.Ellipse(tx + 6, ty + 8, 6, 6, 0x5a3a1c);
    // The game's name in the evening sky, passed on the way down.
    if (!p.lettering.rgba.empty()) {
        // A copy, because the sky's lettering has its own colours and p is read-only.
        Paint name = p;
        name.colour = 0xf0a030;
        name.accent = 0x16324e;
        Art_Logo(name, c);
    }
}

// Uses only the alpha of the lettering picture, as a stencil: a soft shadow, then the outline,
// then the coloured letters over both.
void Art_Logo(const Paint& p, ArtCanvas& c) {
    const Image& m = p.lettering;
    // Stencil and canvas share coordinates, so their sizes must match; otherwise nothing is
    // painted.
    if (m.width != c.width() || m.height != c.height()) return;
    // Outside the stencil counts as uncovered, so the searches below may step over its border.
    const auto cover = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= m.width || y >= m.height) return 0.0;
        return m.rgba[(size_t(y) * size_t(m.width) + size_t(x)) * 4 + 3] / 255.0;
    };
    // Thick outline and drop shadow first: the greatest coverage nearby.
    const int r = std::max(2, c.width() / 110);
    // Only the rows near the lettering can change.
    int first = m.height, last = -1;
    for (int y = 0; y < m.height; ++y)
        for (int x = 0; x < m.width; ++x)
            if (cover(x, y) > 0) first = std::min(first, y), last = std::max(last, y);
    // The shadow reaches lowest, r + 6 rows below the last covered row, so a margin of r + 8 holds
    // it.
    const int y0 = std::max(0, first - r - 8), y1 = std::min(c.height(), last + r + 8);
    for (int pass = 0; pass < 2; ++pass)
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < c.width(); ++x) {
                // Looking 4 pixels left and 6 up for coverage makes the shadow fall to the right
                // and down. The whole shadow pass ends before the outline starts, so no shadow
                // lies over an outline.
                const int ox = pass == 0 ? -4 : 0, oy = pass == 0 ? -6 : 0;
                double best = 0;
                // Steps of 2 look at about a quarter of the neighbours. On a canvas 640 wide r is
                // 5, and the offsets are -5, -3, -1, 1, 3 and 5.
                for (int dy = -r; dy <= r; dy += 2)
                    for (int dx = -r; dx <= r; dx += 2)
                        if (dx * dx + dy * dy <= r * r) best = std::max(best, cover(x + dx + ox, y + dy + oy));
                if (best > 0) c.Blend(x, y, pass == 0 ? 0x0b1a2a : p.accent, pass == 0 ? best * 0.5 : best);
            }
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < c.width(); ++x) {
            const double a = cover(x, y);
            if (a <= 0) continue;
            // Runs from 0 on the top row of the letters to 1 on the bottom one; max avoids
            // dividing by zero when they cover a single row.
            const double t = double(y - first) / std::max(1, last - first);
            uint32_t fill = ArtMix(0xfff3c4, p.colour, t);
            // Little coverage three rows up means that the pixel lies just under a top edge.
            if (cover(x, y - 3) < 0.5) fill = ArtMix(fill, 0xffffff, 0.6); // top light
            c.Blend(x, y, fill, a);
        }
}

} // namespace

uint32_t ArtShade(uint32_t rgb, int percent) {
    const auto channel = [&](int shift) {
        const int v = int((rgb >> shift) & 0xFF) * percent / 100;
        // Percentages above 100 can overflow a channel: 240 at 120 percent is 288. Without the
        // clamp the excess would spill into the next channel.
        return uint32_t(std::clamp(v, 0, 255)) << shift;
    };
    return channel(16) | channel(8) | channel(0);
}

uint32_t ArtMix(uint32_t a, uint32_t b, double t) {
    // Callers may pass a t outside 0 to 1 and get the nearer end colour.
    t = std::clamp(t, 0.0, 1.0);
    const auto channel = [&](int shift) {
        const double v = double((a >> shift) & 0xFF) * (1 - t) + double((b >> shift) & 0xFF) * t;
        return uint32_t(std::lround(v)) << shift;
    };
    return channel(16) | channel(8) | channel(0);
}

ArtCanvas::ArtCanvas(int width, int height) {
    m_image.width = width;
    m_image.height = height;
    // Zero alpha everywhere: whatever no shape covers stays transparent.
    m_image.rgba.assign(size_t(width) * size_t(height) * 4, 0);
}

void ArtCanvas::Blend(int x, int y, uint32_t rgb, double alpha) {
    // Painters rely on this to draw partly off the canvas.
    if (x < 0 || y < 0 || x >= m_image.width || y >= m_image.height || alpha <= 0) return;
    alpha = std::min(alpha, 1.0);
    uint8_t* p = &m_image.rgba[(size_t(y) * size_t(m_image.width) + size_t(x)) * 4];
    // Colours are stored unmultiplied by alpha, so the mix is divided by the resulting opacity,
    // which is above 0 here. White at 0.5 over opaque black gives 128, while over an empty pixel
    // it stays pure white with alpha 128 and gets no dark fringe.
    const double below = p[3] / 255.0, out = alpha + below * (1 - alpha);
    const auto mix = [&](int i, int shift) {
        const double src = double((rgb >> shift) & 0xFF);
        p[i] = uint8_t(std::lround((src * alpha + p[i] * below * (1 - alpha)) / out));
    };
    mix(0, 16);
    mix(1, 8);
    mix(2, 0);
    p[3] = uint8_t(std::lround(out * 255));
}

// The box must enclose the shape, since nothing outside it is tested. It is rounded outwards to
// whole pixels, so a shape that needs an exact edge must test for it in inside.
void ArtCanvas::Fill(double x0, double y0, double x1, double y1, const std::function<bool(double, double)>& inside,
                     uint32_t rgb, double alpha) {
    const int ix0 = std::max(0, int(std::floor(x0))), iy0 = std::max(0, int(std::floor(y0)));
    const int ix1 = std::min(width(), int(std::ceil(x1))), iy1 = std::min(height(), int(std::ceil(y1)));
    for (int y = iy0; y < iy1; ++y)
        for (int x = ix0; x < ix1; ++x) {
            int hits = 0;
            // Sixteen samples, at offsets 0.125, 0.375, 0.625 and 0.875 each way, smooth the
            // edges: 8 hits at alpha 0.5 blend at 0.25.
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx)
                    hits += inside(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4);
            if (hits) Blend(x, y, rgb, alpha * hits / 16.0);
        }
}

void ArtCanvas::Ellipse(double cx, double cy, double rx, double ry, uint32_t rgb, double alpha) {
    if (rx <= 0 || ry <= 0) return;
    Fill(cx - rx, cy - ry, cx + rx, cy + ry,
         [&](double x, double y) { return std::pow((x - cx) / rx, 2) + std::pow((y - cy) / ry, 2) <= 1; }, rgb, alpha);
}

// The outline lies outside the given radii, so the shape takes up that much more room. A pale spot
// at the upper left suggests a light.
void ArtCanvas::OutlinedEllipse(double cx, double cy, double rx, double ry, uint32_t rgb, double outline) {
    Ellipse(cx, cy, rx + outline, ry + outline, kArtInk);
    Ellipse(cx, cy, rx, ry, rgb);
    Ellipse(cx - rx * 0.3, cy - ry * 0.35, rx * 0.35, ry * 0.25, ArtShade(rgb, 135), 0.5);
}

void ArtCanvas::Rect(double x0, double y0, double x1, double y1, uint32_t rgb, double alpha) {
    // The bounds are tested again because Fill widens the box: with x0 = 0.25, three of the four
    // sample columns count, and the left pixels get 75 percent.
    Fill(x0, y0, x1, y1, [&](double x, double y) { return x >= x0 && x < x1 && y >= y0 && y < y1; }, rgb, alpha);
}

void ArtCanvas::OutlinedRect(double x0, double y0, double x1, double y1, uint32_t rgb, double outline) {
    Rect(x0 - outline, y0 - outline, x1 + outline, y1 + outline, kArtInk);
    Rect(x0, y0, x1, y1, rgb);
}

void ArtCanvas::Line(double x0, double y0, double x1, double y1, double width, uint32_t rgb, double alpha) {
    const double r = width / 2, dx = x1 - x0, dy = y1 - y0, len2 = dx * dx + dy * dy;
    Fill(std::min(x0, x1) - r, std::min(y0, y1) - r, std::max(x0, x1) + r, std::max(y0, y1) + r,
         [&](double x, double y) {
             // t is the nearest point along the segment. Clamping it gives round ends: for a line
             // from (0,0) to (10,0), the point (13,4) is measured from the end, at distance 5. A
             // line of no length becomes a dot.
             const double t = len2 > 0 ? std::clamp(((x - x0) * dx + (y - y0) * dy) / len2, 0.0, 1.0) : 0.0;
             return std::hypot(x - x0 - t * dx, y - y0 - t * dy) <= r;
         },
         rgb, alpha);
}

void ArtCanvas::OutlinedLine(double x0, double y0, double x1, double y1, double width, uint32_t rgb, double outline) {
    Line(x0, y0, x1, y1, width + 2 * outline, kArtInk);
    Line(x0, y0, x1, y1, width, rgb);
}

void ArtCanvas::Polygon(const std::vector<std::pair<double, double>>& points, uint32_t rgb, double alpha) {
    if (points.size() < 3) return;
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (const auto& [x, y] : points) {
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
    Fill(x0, y0, x1, y1,
         [&](double x, double y) {
             bool in = false;
             // j trails i by one and starts at the last point, so the outline closes by itself.
             for (size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
                 const auto& [xi, yi] = points[i];
                 const auto& [xj, yj] = points[j];
                 // Each edge crossed to the right of the sample flips the answer, so an odd count
                 // means inside. The first test also rules out level edges, which keeps yj - yi
                 // from being zero.
                 if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
             }
             return in;
         },
         rgb, alpha);
}

// Returns false, with the canvas untouched, when no recipe matches. Shapes are painted over what
// the canvas holds, so each frame needs a fresh one.
bool PaintArt(const Paint& p, ArtCanvas& c, int frame, int frames) {
    // "<figure>_attack" is the figure with its weapon raised.
    const bool attack = p.shape.size() > 7 && p.shape.ends_with("_attack");
    // The suffix has 7 characters. Only "maiden" and "mage" look at attack; other shapes are
    // painted as if it were absent.
    const std::string s = attack ? p.shape.substr(0, p.shape.size() - 7) : p.shape;
    const double w = c.width(), h = c.height();
    const uint32_t main = p.colour, accent = p.accent;
    if (s == "shore") {
        // Two frames: the ground, then its foam alone.
        const ArtShorePart part =
            frames < 2 ? ArtShorePart::Whole : frame == 0 ? ArtShorePart::Ground : ArtShorePart::Foam;
        Art_Shore(p, c, 30.0, 70.0, 12.0, part);
    } else if (s == "islet") {
        // A raft's wreck beached as ground: dry sand cut to the cell, planks
        // along the way the raft sailed (frame 0 up and down, 1 across).
        // Frames 2 and 3: the beach and the foam around the cell alone,
        // drawn beneath all ground so that joined ground shows one shore.
        if (frame >= 2) {
            // Ground 8 and foam 9 must equal those in the Cells call below: the wobble depends
            // only on pixel position, so equal numbers make the separate frames meet.
            Art_Shore(p, c, 8.0, 0.0, 9.0, frame == 2 ? ArtShorePart::Beach : ArtShorePart::Foam);
            return true;
        }
        Art_Shore(p, c, 8.0, 0.0, 9.0, ArtShorePart::Cells);
        if (p.cells.empty()) return true;
        // The planks lie on the first cell only, even when there are more.
        const PixelRect& r = p.cells.front();
        const double cx = (r.x0 + r.x1) / 2.0, cy = (r.y0 + r.y1) / 2.0;
        for (int k = -2; k <= 2; ++k) {
            // The planks sit at -40, -20, 0, 26 and 40, the fourth pushed aside to look wrecked;
            // their half lengths are 46, 58, 70, 58 and 46.
            const double o = k * 20.0 + (k == 1 ? 6 : 0);
            const double len = 70 - std::abs(k) * 12;
            if (frame % 2 == 0) c.OutlinedLine(cx + o, cy - len, cx + o + 4, cy + len, 14, ArtShade(accent, 95 + 6 * k), 1.5);
            else c.OutlinedLine(cx - len, cy + o, cx + len, cy + o + 4, 14, ArtShade(accent, 95 + 6 * k), 1.5);
        }
    } else if (s == "coconut") {
        c.OutlinedEllipse(w / 2, h / 2, w * 0.4, h * 0.4, main, std::max(1.0, w / 20));
        for (int k = 0; k < 3; ++k)
            c.Ellipse(w / 2 + std::cos(k * 2.1 - 1.6) * w * 0.12, h * 0.42 + std::sin(k * 2.1 - 1.6) * h * 0.12,
                      w * 0.05, h * 0.05, accent);
    } else if (s == "coin") {
        c.OutlinedEllipse(w / 2, h / 2, w * 0.42, h * 0.42, accent, std::max(1.0, w / 20));
        c.Ellipse(w / 2, h / 2, w * 0.32, h * 0.32, main);
        c.Rect(w * 0.46, h * 0.3, w * 0.54, h * 0.7, ArtShade(accent, 110));
        c.Ellipse(w * 0.38, h * 0.34, w * 0.08, h * 0.05, 0xffffff, 0.7);
    } else if (s == "person" || s == "maiden" || s == "mage" || s == "heavy" || s == "captain") {
        // Frame 0 stands; later frames walk, or (hurt sprites) flash.
        const bool hurtFlash = s == "person" && frames > 2;
        // A "person" with more than two frames keeps the standing pose, and the frame number
        // drives the reddening further down instead.
        const int pose = hurtFlash ? 0 : frame;
        uint32_t body = main, legs = ArtShade(accent, 80);
        if (s == "heavy") legs = 0x3a3a44;
        const ArtFigure f = Art_Body(c, body, legs, s == "captain" ? 0xe8e4d8 : kArt_Skin, pose, s == "heavy" ? 4 : 0);
        const double ol = std::max(1.5, 1.5 * f.s);
        if (s == "person") {
            // Hair is the part of the head's circle, outline included, above a line a quarter
            // radius over its centre. It must follow Art_Body, which paints the bare head.
            c.Fill(f.cx - f.headR - ol, f.headY - f.headR - ol, f.cx + f.headR + ol, f.headY,
                   [&](double x, double y) { return std::hypot(x - f.cx, y - f.headY) <= f.headR + ol && y < f.headY - f.headR * 0.25; },
                   accent);
            c.Line(f.cx + f.headR * 0.8, f.headY - f.headR * 0.3, f.cx + f.headR * 1.3, f.headY + f.headR * 1.2, 4 * f.s, accent);
        } else if (s == "maiden") {
            c.Fill(f.cx - f.headR - ol, f.headY - f.headR - ol, f.cx + f.headR + ol, f.headY,
                   [&](double x, double y) { return std::hypot(x - f.cx, y - f.headY) <= f.headR + ol && y < f.headY - f.headR * 0.2; },
                   0x2a1a14);
            c.Rect(f.cx - f.headR, f.headY - 2 * f.s, f.cx + f.headR, f.headY, accent);
            if (attack) Art_Spear(c, w * 0.15, h * 0.55, w * 0.98, h * 0.42, f.s);
            else Art_Spear(c, w * 0.86, h * 0.95, w * 0.86, h * 0.1, f.s);
        } else if (s == "mage") {
            c.Polygon({{f.cx - f.headR * 1.5, f.headY - f.headR * 0.3}, {f.cx + f.headR * 1.5, f.headY - f.headR * 0.3},
                       {f.cx + 3 * f.s, f.headY - f.headR * 2.6}},
                      accent);
            c.Ellipse(w * 0.84, h * 0.56, (attack ? 8 : 5) * f.s, (attack ? 8 : 5) * f.s, 0xff9a1a, 0.9);
            c.Ellipse(w * 0.84, h * 0.56, (attack ? 4 : 2.5) * f.s, (attack ? 4 : 2.5) * f.s, 0xfff0a0);
        } else if (s == "heavy") {
            c.Fill(f.cx - f.headR - ol, f.headY - f.headR - ol, f.cx + f.headR + ol, f.headY + 1,
                   [&](double x, double y) { return std::hypot(x - f.cx, y - f.headY) <= f.headR + ol; }, 0x8a8f99);
            c.Rect(f.cx - 6 * f.s, f.headY - 1 * f.s, f.cx + 6 * f.s, f.headY + 1.5 * f.s, kArtInk);
        } else {
            c.Polygon({{f.cx - f.headR * 1.6, f.headY - f.headR * 0.4}, {f.cx + f.headR * 1.6, f.headY - f.headR * 0.4},
                       {f.cx + f.headR, f.headY - f.headR * 1.5}, {f.cx - f.headR, f.headY - f.headR * 1.5}},
                      accent);
            c.Ellipse(f.cx, f.headY - f.headR * 1.0, 2 * f.s, 2 * f.s, 0xf0f0f0);
        }
        if (hurtFlash) {
            // Brighter red the harder the hit (the frame is the pain count).
            Image& img = c.image();
            // Runs after all drawing so that hair and ink redden too; transparent pixels are
            // skipped. Frame 0 already adds 40, frame 3 adds 130, capped at 255.
            for (size_t i = 0; i < img.rgba.size(); i += 4)
                if (img.rgba[i + 3]) img.rgba[i] = uint8_t(std::min(255, img.rgba[i] + 40 + 30 * frame));
        }
    } else if (s == "palm") {
        const double bx = w / 2, by = h - 16;
        for (int k = 0; k < 12; ++k) {
            const double t0 = k / 12.0, t1 = (k + 1) / 12.0;
            const double bend = 10 * std::sin(t0 * 2.2), bend1 = 10 * std::sin(t1 * 2.2);
            c.OutlinedLine(bx + bend, by - (h * 0.62) * t0, bx + bend1, by - (h * 0.62) * t1, 12 - 4 * t0,
                           k % 2 ? accent : ArtShade(accent, 115), 1.5);
        }
        // The trunk's bend formula at t = 1, so the crown stays attached; change both together.
        const double tx = bx + 10 * std::sin(2.2), ty = by - h * 0.62;
        for (int k = 0; k < 8; ++k) {
            const double a = k * kArt_Pi / 4 + 0.3;
            for (int j = 0; j < 9; ++j) {
                const double t = j / 9.0;
                c.Ellipse(tx + std::cos(a) * w * 0.42 * t, ty + std::sin(a) * h * 0.16 * t + 26 * t * t,
                          9 * (1 - t) + 2.5, 5.5, j % 2 ? main : ArtShade(main, 85));
            }
        }
        c.OutlinedEllipse(tx - 6, ty + 8, 6, 6, 0x6b4423, 1);
        c.OutlinedEllipse(tx + 6, ty + 9, 6, 6, 0x6b4423, 1);
    } else if (s == "raft") {
        const bool across = frame % 2 == 1;
        for (int k = 0; k < 6; ++k) {
            // Logs 24 wide with an outline of 2 on each side fill the spacing of 28, so they
            // touch. Their centres run from 58 to 198, around 128 whatever the canvas size, while
            // their length follows it.
            const double o = 58 + k * 28;
            const uint32_t log = ArtShade(main, 90 + 8 * (k % 2));
            if (across) c.OutlinedLine(22, o, w - 22, o + (k % 2) * 2, 24, log, 2);
            else c.OutlinedLine(o, 22, o + (k % 2) * 2, h - 22, 24, log, 2);
        }
        for (double b : {0.3, 0.7}) {
            if (across) c.OutlinedLine(w * b, 40, w * b, h - 40, 8, accent, 1.5);
            else c.OutlinedLine(40, h * b, w - 40, h * b, 8, accent, 1.5);
        }
    } else if (s == "hut") {
        c.OutlinedRect(w * 0.18, h * 0.45, w * 0.82, h * 0.92, main, 2);
        c.Rect(w * 0.42, h * 0.62, w * 0.58, h * 0.92, ArtShade(accent, 70));
        // Polygon has no outlined form, so a larger ink triangle goes under the roof.
        c.Polygon({{w * 0.04, h * 0.5}, {w * 0.96, h * 0.5}, {w * 0.5, h * 0.06}}, kArtInk);
        c.Polygon({{w * 0.09, h * 0.47}, {w * 0.91, h * 0.47}, {w * 0.5, h * 0.1}}, accent);
        for (int k = 1; k < 5; ++k)
            c.Line(w * 0.5, h * 0.12, w * (0.1 + 0.2 * k), h * 0.46, 1.5, ArtShade(accent, 75));
    } else if (s == "chest") {
        c.OutlinedRect(w * 0.08, h * 0.4, w * 0.92, h * 0.92, main, 2);
        c.OutlinedRect(w * 0.08, h * 0.12, w * 0.92, h * 0.4, ArtShade(main, 115), 2);
        c.Rect(w * 0.2, h * 0.12, w * 0.28, h * 0.92, accent);
        c.Rect(w * 0.72, h * 0.12, w * 0.8, h * 0.92, accent);
        // The lock comes last because it straddles the seam between lid and body.
        c.OutlinedRect(w * 0.44, h * 0.34, w * 0.56, h * 0.52, 0xf0c020, 1);
    } else if (s == "spear") {
        Art_Spear(c, w * 0.12, h * 0.88, w * 0.8, h * 0.2, w / 48);
    } else if (s == "katana") {
        c.OutlinedLine(w * 0.14, h * 0.86, w * 0.3, h * 0.7, w * 0.06, accent, 1.5);
        c.OutlinedLine(w * 0.25, h * 0.62, w * 0.38, h * 0.75, w * 0.04, 0xc8a040, 1);
        // The blade follows the grip and guard so that it overlaps them where they meet.
        c.OutlinedLine(w * 0.32, h * 0.68, w * 0.86, h * 0.14, w * 0.045, main, 1.2);
        c.Line(w * 0.34, h * 0.64, w * 0.84, h * 0.14, w * 0.012, 0xffffff, 0.8);
    } else if (s == "plank") {
        c.OutlinedLine(w * 0.16, h * 0.84, w * 0.84, h * 0.16, w * 0.2, main, 2);
        c.Line(w * 0.22, h * 0.72, w * 0.72, h * 0.22, 1.5, accent, 0.8);
        c.Ellipse(w * 0.3, h * 0.7, 2, 2, kArtInk);
        c.Ellipse(w * 0.7, h * 0.3, 2, 2, kArtInk);
    } else if (s == "book") {
        c.OutlinedRect(w * 0.18, h * 0.12, w * 0.86, h * 0.9, main, 2);
        c.Rect(w * 0.18, h * 0.12, w * 0.3, h * 0.9, accent);
        c.Rect(w * 0.8, h * 0.16, w * 0.86, h * 0.86, 0xf4efe0);
        c.Ellipse(w * 0.56, h * 0.45, w * 0.12, h * 0.1, 0xf0c020);
    } else if (s == "flask") {
        c.OutlinedRect(w * 0.4, h * 0.08, w * 0.6, h * 0.35, 0xd8e8f0, 1.5);
        c.OutlinedEllipse(w / 2, h * 0.62, w * 0.33, h * 0.32, main, 1.5);
        c.Rect(w * 0.45, h * 0.5, w * 0.55, h * 0.76, 0xffffff, 0.9);
        c.Rect(w * 0.37, h * 0.58, w * 0.63, h * 0.67, 0xffffff, 0.9);
    } else if (s == "fireball") {
        // From the outside in: a faint halo, the body, then a hot core set slightly up and left.
        c.Ellipse(w / 2, h / 2, w * 0.48, h * 0.48, accent, 0.35);
        c.Ellipse(w / 2, h / 2, w * 0.36, h * 0.36, main);
        c.Ellipse(w * 0.45, h * 0.45, w * 0.18, h * 0.18, 0xfff4b0);
    } else if (s == "title") {
        Art_Title(p, c);
    } else if (s == "logo" && !p.lettering.rgba.empty()) {
        Art_Logo(p, c);
    } else {
        // Also reached by "logo" when the Paint carries no lettering.
        return false;
    }
    return true;
}

} // namespace gameassets
