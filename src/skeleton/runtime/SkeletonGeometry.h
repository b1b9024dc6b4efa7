#pragma once
// Geometry of a posed skeleton: the bounding-box polygons with their box and
// hit tests, and clipping of attachment triangles by a clipping attachment.

#include "skeleton/runtime/SkeletonModel.h"

#include <vector>

namespace skeleton {

class SkeletonBounds {
public:
    // Collects the world polygons of the slots' bounding-box attachments;
    // with updateBox also their axis-aligned box.
    void Update(const Skeleton& skeleton, bool updateBox);
    int Count() const { return static_cast<int>(polygons.size()); }
    // A point on an edge is outside. Returns the hit polygon's attachment or null.
    const BoundingBoxAttachment* ContainsPoint(float x, float y) const;
    const BoundingBoxAttachment* IntersectsSegment(float x1, float y1, float x2, float y2) const;
    static bool PolygonContains(const std::vector<float>& polygon, float x, float y);
    static bool PolygonIntersects(const std::vector<float>& polygon, float x1, float y1, float x2, float y2);

    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    std::vector<const BoundingBoxAttachment*> boxes;
    std::vector<std::vector<float>> polygons; // world x, y pairs
};

class SkeletonClipping {
public:
    // Starts clipping by the slot's clipping attachment; ignored while clipping.
    void ClipStart(const Slot& slot, const ClippingAttachment& clip);
    // Ends clipping when slot is the clip's end slot.
    void ClipEnd(const Slot& slot);
    void ClipEnd();
    bool IsClipping() const { return m_clip != nullptr; }
    // Clips triangles (vertex index triples into x, y pairs of vertices and
    // uvs, stride 2) into clippedVertices, clippedUVs and clippedTriangles.
    void ClipTriangles(const float* vertices, int vertexCount, const uint16_t* triangles, int triangleCount,
                       const float* uvs);

    std::vector<float> clippedVertices;
    std::vector<float> clippedUVs;
    std::vector<uint16_t> clippedTriangles;

private:
    const ClippingAttachment* m_clip = nullptr;
    std::vector<std::vector<float>> m_convex; // the clip polygon as counter-clockwise triangles
};

// Ear-clipping triangulation of a simple polygon (x, y pairs); triangle
// vertex indices, three per triangle.
std::vector<int> Polygon_Triangulate(const std::vector<float>& polygon);

} // namespace skeleton
