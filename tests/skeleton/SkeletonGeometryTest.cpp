// Bounding polygons, hit tests and clipping by a clipping attachment.
#include "SkeletonFixture.h"

#include <vector>

namespace skeleton_test {
namespace {

// Slot order matters: the clipping test takes the slots by index, 1 for the mask and 2 for the
// body that ends the clip. The box is a 10 by 10 square and the clip triangle covers half of it.
const char* const kBoxAndClip = R"({"bones": [{"name": "root", "x": 0, "y": 0}],
  "slots": [{"name": "hitbox", "bone": "root", "attachment": "box"},
            {"name": "mask", "bone": "root", "attachment": "clip"},
            {"name": "body", "bone": "root"}],
  "skins": [{"name": "default", "attachments": {
    "hitbox": {"box": {"type": "boundingbox", "vertexCount": 4, "vertices": [0,0, 10,0, 10,10, 0,10]}},
    "mask": {"clip": {"type": "clipping", "end": "body", "vertexCount": 3, "vertices": [0,0, 10,0, 0,10]}}}}]})";

TEST(SkeletonBounds, PointsOnAnEdgeAreOutsideAndCrossingSegmentsHit) {
    auto data = LoadJson(kBoxAndClip);
    ASSERT_TRUE(data);
    auto skel = SkeletonRuntime_Get().CreateSkeleton(*data);
    // The root bone sits at the origin, so this offset alone moves the box to 100..110 by
    // 200..210. The world transform has to be recomputed before the bounds read it.
    skel->x = 100, skel->y = 200;
    skel->UpdateWorldTransform();
    auto bounds = SkeletonRuntime_Get().CreateBounds();
    bounds->Update(*skel, true);
    ASSERT_EQ(bounds->Count(), 1);
    EXPECT_FLOAT_EQ(bounds->minX, 100);
    EXPECT_FLOAT_EQ(bounds->minY, 200);
    EXPECT_FLOAT_EQ(bounds->maxX, 110);
    EXPECT_FLOAT_EQ(bounds->maxY, 210);

    struct Point {
        const char* name;
        float x, y;
        bool inside;
    };
    const Point points[] = {{"centre", 105, 205, true}, {"on the right edge", 110, 205, false},
                            {"on a corner", 100, 200, false}, {"left of the box", 99, 205, false}};
    for (const Point& p : points)
        EXPECT_EQ(bounds->ContainsPoint(p.x, p.y) != nullptr, p.inside) << p.name;

    struct Segment {
        const char* name;
        float x1, y1, x2, y2;
        bool hits;
    };
    // A hit needs an edge to be crossed, so the segment wholly inside misses. The last one rises
    // 1.5 per unit of x: it meets y = 200 at x = 101.7 and y = 210 at x = 108.3, both within the
    // box's sides.
    const Segment segments[] = {{"crossing the left edge", 90, 205, 105, 205, true},
                                {"passing beside", 90, 195, 120, 195, false},
                                {"wholly inside", 102, 202, 108, 208, false},
                                {"through two edges", 95, 190, 115, 220, true}};
    for (const Segment& s : segments)
        EXPECT_EQ(bounds->IntersectsSegment(s.x1, s.y1, s.x2, s.y2) != nullptr, s.hits) << s.name;
    // The polygon carries the attachment's name, not that of its slot, hitbox.
    EXPECT_EQ(bounds->ContainsPoint(105, 205)->name, "box");
}

// Sum of the triangles' areas.
float Area(const std::vector<float>& v, const std::vector<uint16_t>& tris) {
    float area = 0;
    // Indices count vertices, hence the doubling to reach their floats. An empty list gives 0.
    for (size_t t = 0; t + 2 < tris.size(); t += 3) {
        const float* a = &v[tris[t] * 2u];
        const float* b = &v[tris[t + 1] * 2u];
        const float* c = &v[tris[t + 2] * 2u];
        // Half the cross product of two sides; taking the absolute value makes the winding
        // irrelevant, so triangles of opposite order cannot cancel out.
        area += std::fabs((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])) / 2;
    }
    return area;
}

TEST(SkeletonClipping, AQuadClippedByATriangleKeepsTheOverlap) {
    auto data = LoadJson(kBoxAndClip);
    ASSERT_TRUE(data);
    auto skel = SkeletonRuntime_Get().CreateSkeleton(*data);
    skel->UpdateWorldTransform();
    auto clipper = SkeletonRuntime_Get().CreateClipping();
    Slot& mask = skel->slots[1];
    // The cast is unchecked and relies on slot 1 holding an attachment of type clipping in the
    // JSON.
    clipper->ClipStart(mask, *static_cast<const ClippingAttachment*>(mask.attachment));
    ASSERT_TRUE(clipper->IsClipping());

    const float quad[] = {0, 0, 10, 0, 10, 10, 0, 10};
    // Each uv is its corner's position divided by 10, which lets the clipped uvs be checked
    // against the clipped positions.
    const float uvs[] = {0, 0, 1, 0, 1, 1, 0, 1};
    const uint16_t tris[] = {0, 1, 2, 2, 3, 0};
    clipper->ClipTriangles(quad, 4, tris, 6, uvs);
    EXPECT_NEAR(Area(clipper->clippedVertices, clipper->clippedTriangles), 50, 1e-3);
    // The quad's diagonal meets the line x + y = 10 at (5, 5), so each half is cut to one triangle
    // of area 25. The two do not share vertices: 3 + 3 = 6.
    EXPECT_EQ(clipper->clippedVertices.size() / 2, 6u);
    // uvs follow the positions across the cut.
    for (size_t i = 0; i < clipper->clippedVertices.size(); ++i)
        EXPECT_NEAR(clipper->clippedUVs[i], clipper->clippedVertices[i] / 10, 1e-5);

    clipper->ClipEnd(skel->slots[0]); // not the end slot
    EXPECT_TRUE(clipper->IsClipping());
    clipper->ClipEnd(skel->slots[2]);
    EXPECT_FALSE(clipper->IsClipping());
}

TEST(SkeletonClipping, AConcaveClipPolygonClipsByItsWholeShape) {
    // An L shape of area 75 over a 10 x 10 quad.
    auto data = LoadJson(R"({"bones": [{"name": "root"}], "slots": [{"name": "m", "bone": "root", "attachment": "c"}],
      "skins": [{"name": "default", "attachments": {"m": {"c": {"type": "clipping", "vertexCount": 6,
        "vertices": [0,0, 10,0, 10,5, 5,5, 5,10, 0,10]}}}}]})");
    ASSERT_TRUE(data);
    auto skel = SkeletonRuntime_Get().CreateSkeleton(*data);
    skel->UpdateWorldTransform();
    SkeletonClipping clipper;
    clipper.ClipStart(skel->slots[0], *static_cast<const ClippingAttachment*>(skel->slots[0].attachment));
    // The quad reaches 5 units past the L on all sides, so the result is the L itself: 10 x 5 + 5
    // x 5 = 75. Clipping by the convex hull would give 87.5 instead.
    const float quad[] = {-5, -5, 15, -5, 15, 15, -5, 15};
    const float uvs[8] = {};
    const uint16_t tris[] = {0, 1, 2, 2, 3, 0};
    clipper.ClipTriangles(quad, 4, tris, 6, uvs);
    EXPECT_NEAR(Area(clipper.clippedVertices, clipper.clippedTriangles), 75, 1e-3);
}

} // namespace
} // namespace skeleton_test
