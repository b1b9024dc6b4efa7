// Bounding polygons, hit tests and triangle clipping of posed skeletons.
#include "skeleton/runtime/SkeletonGeometry.h"

#include "skeleton/runtime/SkeletonReaders.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace skeleton {

// Collects the world-space polygons of a skeleton's bounding-box attachments, answers point and
// segment hits against them, and cuts attachment triangles down to a clipping polygon. Hit tests
// read what the last SkeletonBounds::Update stored, so it has to run again after the pose changes.
// Clipping goes from ClipStart, which splits the polygon into counter-clockwise triangles, through
// a ClipTriangles call per piece of geometry, to ClipEnd. The output of ClipTriangles lasts until
// the next ClipTriangles or ClipEnd call that clears it. Both halves rest on the same signed-area
// arithmetic, where positive means counter-clockwise with y pointing up.
void SkeletonBounds::Update(const Skeleton& skeleton, bool updateBox) {
    boxes.clear();
    size_t used = 0;
    for (const Slot& slot : skeleton.slots) {
        if (!slot.attachment || slot.attachment->type != AttachmentType::BoundingBox) continue;
        const auto* box = static_cast<const BoundingBoxAttachment*>(slot.attachment);
        // Polygons from the last update are overwritten in place to reuse their memory.
        // polygons[i] and boxes[i] must stay a pair, since the hit tests look up the attachment by
        // the polygon's index.
        if (used == polygons.size()) polygons.emplace_back();
        std::vector<float>& poly = polygons[used++];
        poly.resize(static_cast<size_t>(box->worldVerticesLength));
        if (!poly.empty()) box->ComputeWorldVertices(slot, 0, box->worldVerticesLength, poly.data(), 0, 2);
        boxes.push_back(box);
    }
    // Cuts off polygons left from an update that found more boxes.
    polygons.resize(used);
    // The box then keeps its values from the last update that asked for it.
    if (!updateBox) return;
    if (polygons.empty()) {
        minX = minY = maxX = maxY = 0;
        return;
    }
    // Starts inside out, so the first point sets all four sides. lowest() is needed because min()
    // of a float is the smallest positive value, not the most negative.
    minX = minY = std::numeric_limits<float>::max();
    maxX = maxY = std::numeric_limits<float>::lowest();
    for (const std::vector<float>& p : polygons)
        for (size_t i = 0; i + 1 < p.size(); i += 2) {
            minX = std::min(minX, p[i]), maxX = std::max(maxX, p[i]);
            minY = std::min(minY, p[i + 1]), maxY = std::max(maxY, p[i + 1]);
        }
}

// Counts the edges crossed by a ray going right from the point, and an odd count means inside. For
// the square (0,0), (10,0), (10,10), (0,10) and the point (5,5), only the edge at x = 10 lies to
// the right, so the result is true.
bool SkeletonBounds::PolygonContains(const std::vector<float>& p, float x, float y) {
    const size_t n = p.size() / 2;
    if (n < 3) return false;
    bool inside = false;
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const float xi = p[i * 2], yi = p[i * 2 + 1], xj = p[j * 2], yj = p[j * 2 + 1];
        // On an edge counts as outside.
        const float cross = (xj - xi) * (y - yi) - (yj - yi) * (x - xi);
        // A zero cross product puts the point on the edge's line, and the range tests narrow that
        // to the edge itself.
        if (cross == 0 && x >= std::min(xi, xj) && x <= std::max(xi, xj) && y >= std::min(yi, yj) &&
            y <= std::max(yi, yj))
            return false;
        // Comparing with > at both ends counts a corner shared by two edges once. It also skips
        // level edges, so yj - yi is never zero in the division.
        if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) inside = !inside;
    }
    return inside;
}

// Solves for the crossing of the segment with each edge: s is the position along the segment and t
// along the edge, both 0 to 1 when they meet. The segment (-5,5) to (5,5) meets the edge (0,10) to
// (0,0) at s = 0.5, t = 0.5. A segment wholly inside the polygon crosses no edge and gives false.
bool SkeletonBounds::PolygonIntersects(const std::vector<float>& p, float x1, float y1, float x2, float y2) {
    const size_t n = p.size() / 2;
    if (n < 2) return false;
    const float dx = x2 - x1, dy = y2 - y1;
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const float x3 = p[j * 2], y3 = p[j * 2 + 1], x4 = p[i * 2], y4 = p[i * 2 + 1];
        const float ex = x4 - x3, ey = y4 - y3;
        const float den = dx * ey - dy * ex;
        if (den == 0) continue; // parallel edges do not cross
        const float s = ((x3 - x1) * ey - (y3 - y1) * ex) / den;
        const float t = ((x3 - x1) * dy - (y3 - y1) * dx) / den;
        if (s >= 0 && s <= 1 && t >= 0 && t <= 1) return true;
    }
    return false;
}

// When polygons overlap, the one whose slot comes first in skeleton.slots wins.
const BoundingBoxAttachment* SkeletonBounds::ContainsPoint(float x, float y) const {
    for (size_t i = 0; i < polygons.size(); ++i)
        if (PolygonContains(polygons[i], x, y)) return boxes[i];
    return nullptr;
}

const BoundingBoxAttachment* SkeletonBounds::IntersectsSegment(float x1, float y1, float x2, float y2) const {
    for (size_t i = 0; i < polygons.size(); ++i)
        if (PolygonIntersects(polygons[i], x1, y1, x2, y2)) return boxes[i];
    return nullptr;
}

// --- Triangulation ---------------------------------------------------------------

namespace {

// Twice the signed area of triangle a, b, c: positive when c lies left of the line from a to b.
// (0,0), (1,0), (0,1) gives 1.
float Cross(float ax, float ay, float bx, float by, float cx, float cy) {
    return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
}

float SignedArea(const std::vector<float>& p) {
    float area = 0;
    const size_t n = p.size() / 2;
    for (size_t i = 0, j = n - 1; i < n; j = i++) area += p[j * 2] * p[i * 2 + 1] - p[i * 2] * p[j * 2 + 1];
    return area / 2;
}

} // namespace

// Cuts off one corner at a time until three remain, so a simple polygon of n points gives n - 2
// triangles in the winding of the input. The square 0, 1, 2, 3 gives (3, 0, 1) and then (1, 2, 3).
// Fewer than three points give an empty list.
std::vector<int> Polygon_Triangulate(const std::vector<float>& polygon) {
    std::vector<int> out;
    const int n = static_cast<int>(polygon.size() / 2);
    if (n < 3) return out;
    std::vector<int> idx(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) idx[static_cast<size_t>(i)] = i;
    // Multiplying each cross product by this lets the same tests serve clockwise polygons.
    const float sign = SignedArea(polygon) >= 0 ? 1.0f : -1.0f;
    auto px = [&](int i) { return polygon[static_cast<size_t>(i) * 2]; };
    auto py = [&](int i) { return polygon[static_cast<size_t>(i) * 2 + 1]; };
    size_t guard = idx.size() * idx.size() + 8;
    while (idx.size() > 3 && guard-- > 0) {
        bool cut = false;
        const size_t m = idx.size();
        for (size_t k = 0; k < m; ++k) {
            const int a = idx[(k + m - 1) % m], b = idx[k], c = idx[(k + 1) % m];
            if (Cross(px(a), py(a), px(b), py(b), px(c), py(c)) * sign <= 0) continue; // reflex or flat
            bool ear = true;
            for (size_t q = 0; q < m && ear; ++q) {
                const int o = idx[q];
                if (o == a || o == b || o == c) continue;
                // A remaining point inside or on the border of the candidate triangle blocks the
                // cut, as the triangle could then cover ground outside the polygon.
                if (Cross(px(a), py(a), px(b), py(b), px(o), py(o)) * sign >= 0 &&
                    Cross(px(b), py(b), px(c), py(c), px(o), py(o)) * sign >= 0 &&
                    Cross(px(c), py(c), px(a), py(a), px(o), py(o)) * sign >= 0)
                    ear = false;
            }
            if (!ear) continue;
            out.insert(out.end(), {a, b, c});
            idx.erase(idx.begin() + static_cast<std::ptrdiff_t>(k));
            cut = true;
            break;
        }
        if (!cut) break; // degenerate polygon: keep what was found
    }
    if (idx.size() == 3) out.insert(out.end(), {idx[0], idx[1], idx[2]});
    return out;
}

// --- Clipping --------------------------------------------------------------------

void SkeletonClipping::ClipStart(const Slot& slot, const ClippingAttachment& clip) {
    // Clips don't nest: the first one stays in force until it is ended.
    if (m_clip) return;
    const int n = clip.worldVerticesLength;
    // The length counts floats, so 6 is three points. Returning here leaves m_clip null, and
    // IsClipping stays false.
    if (n < 6 || n > 2 * kMaxClipVertices) return;
    std::vector<float> poly(static_cast<size_t>(n));
    clip.ComputeWorldVertices(slot, 0, n, poly.data(), 0, 2);
    // Concave clip polygons become triangles, each convex, so clipping by
    // each triangle in turn and joining the pieces clips by the whole.
    const std::vector<int> tris = Polygon_Triangulate(poly);
    m_convex.clear();
    for (size_t t = 0; t + 2 < tris.size(); t += 3) {
        std::vector<float> tri;
        for (size_t k = 0; k < 3; ++k) {
            tri.push_back(poly[static_cast<size_t>(tris[t + k]) * 2]);
            tri.push_back(poly[static_cast<size_t>(tris[t + k]) * 2 + 1]);
        }
        // ClipConvex keeps what lies left of each edge, which is the inside only for
        // counter-clockwise triangles. Swapping the second and third points turns a clockwise one
        // round.
        if (SignedArea(tri) < 0) {
            std::swap(tri[2], tri[4]);
            std::swap(tri[3], tri[5]);
        }
        // Triangles without area are left out. If none remain, clipping is still on and
        // ClipTriangles emits nothing.
        if (SignedArea(tri) > 0) m_convex.push_back(std::move(tri));
    }
    m_clip = &clip;
}

void SkeletonClipping::ClipEnd(const Slot& slot) {
    if (m_clip && m_clip->endSlot == slot.data->index) ClipEnd();
}

// Also empties the clipped output, so a caller must be done with those arrays before ending the
// clip.
void SkeletonClipping::ClipEnd() {
    m_clip = nullptr;
    m_convex.clear();
    clippedVertices.clear();
    clippedUVs.clear();
    clippedTriangles.clear();
}

namespace {

struct ClipVertex {
    float x, y, u, v;
};

// One Sutherland-Hodgman pass against each edge of a counter-clockwise convex polygon.
void ClipConvex(std::vector<ClipVertex>& poly, const std::vector<float>& clip, std::vector<ClipVertex>& scratch) {
    const size_t n = clip.size() / 2;
    for (size_t e = 0; e < n && !poly.empty(); ++e) {
        const float ax = clip[e * 2], ay = clip[e * 2 + 1];
        const float bx = clip[(e + 1) % n * 2], by = clip[(e + 1) % n * 2 + 1];
        scratch.clear();
        for (size_t i = 0; i < poly.size(); ++i) {
            const ClipVertex& p = poly[i];
            const ClipVertex& q = poly[(i + 1) % poly.size()];
            // The sign tells the side of the clip edge and the size grows with the distance from
            // its line. Zero counts as inside.
            const float sp = Cross(ax, ay, bx, by, p.x, p.y), sq = Cross(ax, ay, bx, by, q.x, q.y);
            if (sp >= 0) scratch.push_back(p);
            if ((sp >= 0) != (sq >= 0)) {
                // The two signs differ here, so the divisor can't be zero. With sp = 3 and sq = -1
                // the cut lies at t = 0.75 from p to q, and u and v are blended by the same share.
                const float t = sp / (sp - sq);
                scratch.push_back({p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t, p.u + (q.u - p.u) * t,
                                   p.v + (q.v - p.v) * t});
            }
        }
        poly.swap(scratch);
    }
}

// Corners on a clip edge come out twice; keep one so no empty triangles are made.
void DropRepeats(std::vector<ClipVertex>& poly) {
    size_t out = 0;
    for (size_t i = 0; i < poly.size(); ++i) {
        const ClipVertex& p = poly[i];
        if (out > 0 && std::fabs(poly[out - 1].x - p.x) < 1e-5f && std::fabs(poly[out - 1].y - p.y) < 1e-5f) continue;
        poly[out++] = p;
    }
    // The outline is closed, so the last corners are compared with the first as well.
    while (out > 1 && std::fabs(poly[out - 1].x - poly[0].x) < 1e-5f && std::fabs(poly[out - 1].y - poly[0].y) < 1e-5f)
        --out;
    poly.resize(out);
}

} // namespace

// triangleCount is the number of indices, three per triangle. Every input triangle is cut by every
// convex piece, and each result gets vertices of its own, so none are shared between pieces.
void SkeletonClipping::ClipTriangles(const float* vertices, int vertexCount, const uint16_t* triangles,
                                     int triangleCount, const float* uvs) {
    clippedVertices.clear();
    clippedUVs.clear();
    clippedTriangles.clear();
    std::vector<ClipVertex> poly, scratch;
    for (int t = 0; t + 2 < triangleCount; t += 3) {
        bool valid = true;
        ClipVertex tri[3];
        for (int k = 0; k < 3; ++k) {
            const int i = triangles[t + k];
            // An index past the vertices drops its whole triangle before anything is read through
            // it.
            if (i >= vertexCount) valid = false;
            if (!valid) break;
            tri[k] = {vertices[i * 2], vertices[i * 2 + 1], uvs[i * 2], uvs[i * 2 + 1]};
        }
        if (!valid) continue;
        // Clip in counter-clockwise order, emit in the input's winding.
        const bool flipped = Cross(tri[0].x, tri[0].y, tri[1].x, tri[1].y, tri[2].x, tri[2].y) < 0;
        for (const std::vector<float>& convex : m_convex) {
            poly.assign(tri, tri + 3);
            if (flipped) std::swap(poly[1], poly[2]);
            ClipConvex(poly, convex, scratch);
            DropRepeats(poly);
            if (poly.size() < 3) continue;
            if (flipped) std::reverse(poly.begin(), poly.end());
            const size_t base = clippedVertices.size() / 2;
            // Stops for good once the next piece would not fit; the pieces already written stay
            // usable.
            if (base + poly.size() > 65535) return; // index range of 16-bit triangles
            for (const ClipVertex& v : poly) {
                clippedVertices.insert(clippedVertices.end(), {v.x, v.y});
                clippedUVs.insert(clippedUVs.end(), {v.u, v.v});
            }
            // Fans out from the first corner, which is enough because the piece is convex: five
            // corners give (0,1,2), (0,2,3) and (0,3,4), each shifted by base.
            for (size_t k = 1; k + 1 < poly.size(); ++k)
                clippedTriangles.insert(clippedTriangles.end(),
                                        {static_cast<uint16_t>(base), static_cast<uint16_t>(base + k),
                                         static_cast<uint16_t>(base + k + 1)});
        }
    }
}

} // namespace skeleton
