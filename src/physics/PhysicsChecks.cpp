/*
 * Runs Box2D's own geometry and mass tests ahead of the library, on copies, so that a bad value is
 * turned down with a plain false. The tests for numbers, polygons, chains and body mass all end in
 * Physics_Check, which hands the verdict back unchanged and reports a failure only while
 * s_reported is set. The polygon and mass tests share Physics_PolygonArea, so both judge an area
 * by the same sum. Apart from that flag nothing is kept between calls.
 */
#include "physics/PhysicsChecks.h"

#include "core/error/RuntimeError.h"

#include <cmath>

namespace {

bool s_reported = false;

// Points closer than half the library's slop count as one. The distance is compared squared, which
// saves a square root.
constexpr float kWeldDistance = 0.5f * b2_linearSlop;

} // namespace

void Physics_InstallAssertHandler() {
    s_reported = true;
}

void Physics_RemoveAssertHandler() {
    s_reported = false;
}

bool Physics_Check(bool ok, const char* check) {
    if (!ok && s_reported) Error_Report("%s %s", check, "");
    return ok;
}

bool Physics_CheckFinite(std::initializer_list<float> values) {
    for (float v : values)
        if (!std::isfinite(v)) return Physics_Check(false, "b2IsValid(value)");
    return true;
}

// The comparison is written negated so that NaN, which fails every comparison, is refused along
// with infinities. The bound itself passes.
bool Physics_CheckCoordinates(std::initializer_list<float> values) {
    for (float v : values)
        if (!(std::fabs(v) <= kPhysicsMaxCoordinate))
            return Physics_Check(false, "b2IsValid(value) && |value| <= 1e6");
    return true;
}

// The count is tested first because it bounds both the reads from points and the writes to ps.
// Nothing is returned but the verdict; the hull built here is thrown away.
bool Physics_CheckPolygon(const b2Vec2* points, int count) {
    if (!Physics_Check(count >= 3 && count <= b2_maxPolygonVertices, "3 <= count && count <= 8")) return false;
    for (int i = 0; i < count; ++i)
        if (!Physics_CheckCoordinates({points[i].x, points[i].y})) return false;
    // The library's own steps: weld close points, wrap the hull, then the
    // edges and the area.
    b2Vec2 ps[b2_maxPolygonVertices];
    int n = 0;
    for (int i = 0; i < count; ++i) {
        bool unique = true;
        for (int j = 0; j < n; ++j)
            if (b2DistanceSquared(points[i], ps[j]) < kWeldDistance * kWeldDistance) unique = false;
        if (unique) ps[n++] = points[i];
    }
    if (!Physics_Check(n >= 3, "polygon points are distinct")) return false;
    // The hull starts at the rightmost point, and the lowest of those on a tie, which is certain
    // to be a corner. For (0,0), (2,1), (2,0) that is (2,0).
    int i0 = 0;
    float x0 = ps[0].x;
    for (int i = 1; i < n; ++i) {
        const float x = ps[i].x;
        if (x > x0 || (x == x0 && ps[i].y < ps[i0].y)) {
            i0 = i;
            x0 = x;
        }
    }
    int hull[b2_maxPolygonVertices];
    int m = 0, ih = i0;
    for (;;) {
        // Rounding could keep the wrap from returning to its start, so this stops it before hull
        // overflows.
        if (!Physics_Check(m < b2_maxPolygonVertices, "m < 8")) return false;
        hull[m] = ih;
        int ie = 0;
        for (int j = 1; j < n; ++j) {
            if (ie == ih) {
                ie = j;
                continue;
            }
            const b2Vec2 r = ps[ie] - ps[hull[m]];
            const b2Vec2 v = ps[j] - ps[hull[m]];
            const float c = b2Cross(r, v);
            // A negative cross product puts j to the right of the candidate edge, so j takes over
            // and the hull runs counter-clockwise. On a tie the farther point wins, which drops
            // points in the middle of a straight edge.
            if (c < 0.0f) ie = j;
            if (c == 0.0f && v.LengthSquared() > r.LengthSquared()) ie = j;
        }
        ++m;
        ih = ie;
        if (ie == i0) break;
    }
    // Points on one line wrap out and straight back: (0,0), (1,0), (2,0) give a hull of only two
    // corners and are refused.
    if (!Physics_Check(m >= 3, "polygon is not degenerate")) return false;
    b2PolygonShape polygon;
    polygon.m_count = m;
    for (int i = 0; i < m; ++i) {
        polygon.m_vertices[i] = ps[hull[i]];
        const b2Vec2 edge = ps[hull[i + 1 < m ? i + 1 : 0]] - ps[hull[i]];
        if (!Physics_Check(edge.LengthSquared() > b2_epsilon * b2_epsilon,
                           "edge.LengthSquared() > b2_epsilon * b2_epsilon"))
            return false;
    }
    return Physics_Check(Physics_PolygonArea(polygon) > b2_epsilon, "area > b2_epsilon");
}

bool Physics_CheckChain(const b2Vec2* points, int count, bool loop) {
    if (!Physics_Check(count >= (loop ? 3 : 2), loop ? "count >= 3" : "count >= 2")) return false;
    for (int i = 0; i < count; ++i)
        if (!Physics_CheckCoordinates({points[i].x, points[i].y})) return false;
    for (int i = 1; i <= count; ++i) {
        if (i == count && !loop) break;
        // The modulo closes a loop: with 4 points the last round compares points[3] with
        // points[0]. Only neighbours are compared.
        const float d = b2DistanceSquared(points[i - 1], points[i % count]);
        if (!Physics_Check(d > b2_linearSlop * b2_linearSlop,
                           "b2DistanceSquared(v1, v2) > b2_linearSlop * b2_linearSlop"))
            return false;
    }
    return true;
}

// Sums a fan of triangles from vertex 0, positive for counter-clockwise order. The unit square
// gives 0.5 + 0.5 = 1; the first and last rounds add zero, since one of their edges has no length.
float Physics_PolygonArea(const b2PolygonShape& polygon) {
    const b2Vec2 s = polygon.m_vertices[0];
    float area = 0.0f;
    for (int i = 0; i < polygon.m_count; ++i) {
        const b2Vec2 e1 = polygon.m_vertices[i] - s;
        const b2Vec2 e2 = i + 1 < polygon.m_count ? polygon.m_vertices[i + 1] - s : polygon.m_vertices[0] - s;
        area += 0.5f * b2Cross(e1, e2);
    }
    return area;
}

namespace {

// One fixture's share as the library sums it; false when its own mass
// computation would fail.
bool AddMass(const b2Shape* shape, float density, float* mass, b2Vec2* centre, float* inertia) {
    // A fixture without density adds no mass, so its shape is not tested either.
    if (density == 0.0f) return true;
    if (shape->GetType() == b2Shape::e_polygon &&
        !Physics_Check(Physics_PolygonArea(*static_cast<const b2PolygonShape*>(shape)) > b2_epsilon,
                       "area > b2_epsilon"))
        return false;
    b2MassData data;
    shape->ComputeMass(&data, density);
    *mass += data.mass;
    *centre += data.mass * data.center;
    *inertia += data.I;
    return true;
}

} // namespace

bool Physics_CheckMass(b2BodyType type, bool fixedRotation, std::initializer_list<PhysicsMassPart> extra,
                       const b2Body* body, const b2Fixture* replaced, float replacedDensity) {
    if (type != b2_dynamicBody) return true;
    float mass = 0.0f, inertia = 0.0f;
    b2Vec2 centre(0.0f, 0.0f);
    for (const PhysicsMassPart& part : extra)
        if (!AddMass(part.shape, part.density, &mass, &centre, &inertia)) return false;
    for (const b2Fixture* f = body ? body->GetFixtureList() : nullptr; f; f = f->GetNext())
        if (!AddMass(f->GetShape(), f == replaced ? replacedDensity : f->GetDensity(), &mass, &centre, &inertia))
            return false;
    if (mass > 0.0f) centre *= 1.0f / mass;
    else mass = 1.0f;
    // Moves the inertia from the body origin to the centre of mass. With mass 2, centre (3,0) and
    // inertia 18.5, 18.5 - 2 * 9 leaves 0.5, which passes.
    if (inertia > 0.0f && !fixedRotation) {
        // A margin over the library's own test: the sums above may round
        // apart from its own by an ulp.
        const float left = inertia - mass * b2Dot(centre, centre);
        return Physics_Check(left > inertia * 1.0e-5f && std::isfinite(left), "m_I > 0.0f");
    }
    return true;
}
