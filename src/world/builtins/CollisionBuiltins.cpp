// The collision, place, position, distance and geometry built-ins.
#include "world/builtins/GameBuiltins.h"

#include "core/base/BoundedSort.h"
#include "core/code/ArgumentReaders.h"
#include "core/code/WithIterator.h"
#include "data/containers/DsList.h"
#include "data/containers/DsNative.h"
#include "script/builtins/BuiltinSupport.h"
#include "world/builtins/GameGeometry.h"
#include "world/instance/InstanceGeometry.h"
#include "world/instance/InstanceModel.h"
#include "world/instance/InstanceMotion.h"
#include "world/room/RoomRun.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// What a script gets in place of an instance id when a query finds nothing.
constexpr double kNoone = -4.0;
// Stands for "no distance": Instance_BBoxDistance answers it when there is no pair to measure, and
// F_DistanceToObject starts its search from it.
constexpr float kFar = 1000000.0f;

// Turns a query's answer into a script value: the instance's id, or -4 for null.
void SetId(RValue* result, const CInstance* instance) {
    RValue_MakeReal(result, instance ? double(instance->id) : kNoone);
}

// One hit while it is being sorted. The distance is kept squared, which gives the same order
// without a square root.
struct QueryListEntry {
    int32_t id;
    float distance;
};

// The shape of a query: point (x, y) or a box (x1, y1, x2, y2).
enum class Query { Point, Rectangle, Circle, Ellipse, Line };

// Reads as many values of c as CoordinateCount gives for the shape. With null hits the callers use
// the returned instance; with a list they ignore it and read the hits.
CInstance* RunQuery(Query q, CInstance* self, const float* c, int target, bool prec, bool notme,
                    InstanceHits* hits) {
    switch (q) {
    case Query::Point:
        return Collision_PointQuery(self, c[0], c[1], target, prec, notme, hits);
    case Query::Rectangle:
        return Collision_RectangleQuery(self, c[0], c[1], c[2], c[3], target, prec, notme, hits);
    // A circle goes in as the ellipse of its bounding box: centre (100, 50) with radius 10 becomes
    // (90, 40) to (110, 60).
    case Query::Circle:
        return Collision_EllipseQuery(self, c[0] - c[2], c[1] - c[2], c[0] + c[2], c[1] + c[2], target, prec,
                                      notme, hits);
    case Query::Ellipse:
        return Collision_EllipseQuery(self, c[0], c[1], c[2], c[3], target, prec, notme, hits);
    case Query::Line:
        return Collision_LineQuery(self, c[0], c[1], c[2], c[3], target, prec, notme, hits);
    }
    return nullptr;
}

// The count is also the index of the first argument after the coordinates, so the shape queries
// place all their later arguments by it. A circle's 3 puts its target at index 3 and, in the list
// form, its list at 6.
int CoordinateCount(Query q) {
    return q == Query::Point ? 2 : q == Query::Circle ? 3 : 4;
}

// Arguments are the coordinates, then target, prec and notme. No hit list is passed, so the answer
// is a single instance or -4.
void ShapeQuery(Query q, RValue* result, CInstance* self, int argc, RValue* args) {
    float c[4] = {};
    const int n = CoordinateCount(q);
    for (int i = 0; i < n; ++i)
        c[i] = Arg_GetFloat(args, argc, i);
    const int target = Arg_GetInt32(args, argc, n);
    const bool prec = Arg_GetBool(args, argc, n + 1);
    const bool notme = Arg_GetBool(args, argc, n + 2);
    SetId(result, RunQuery(q, self, c, target, prec, notme, nullptr));
}

// Arguments as in ShapeQuery, followed by the list and the ordered flag. The list is looked up
// first: without it no query runs and result stays as the caller left it.
void ShapeListQuery(Query q, RValue* result, CInstance* self, int argc, RValue* args) {
    const int n = CoordinateCount(q);
    CDS_List* list = DS_GetList(Arg_GetInt32(args, argc, n + 3));
    if (!list) return;
    float c[4] = {};
    for (int i = 0; i < n; ++i)
        c[i] = Arg_GetFloat(args, argc, i);
    const int target = Arg_GetInt32(args, argc, n);
    const bool prec = Arg_GetBool(args, argc, n + 1);
    const bool notme = Arg_GetBool(args, argc, n + 2);
    const bool ordered = Arg_GetBool(args, argc, n + 4);
    InstanceHits hits;
    RunQuery(q, self, c, target, prec, notme, &hits);
    // Distances from the query point, the box's centre, or the line's start.
    float px = c[0], py = c[1];
    if (q == Query::Rectangle || q == Query::Ellipse) {
        px = (c[0] + c[2]) / 2.0f;
        py = (c[1] + c[3]) / 2.0f;
    }
    Collision_FillResultList(hits, list, px, py, ordered);
    // The count of hits, not of the list's entries: the list may have held values before the call.
    RValue_MakeReal(result, double(hits.size()));
}

// instance_place_list and instance_position_list: (x, y, obj, list, ordered).
template <class Run> void PointListForm(RValue* result, int argc, RValue* args, Run run) {
    // As in ShapeListQuery, a missing list ends the call before the query, with result untouched.
    // The caller's run does the search and fills hits; the point searched is also the one
    // distances are measured from.
    CDS_List* list = DS_GetList(Arg_GetInt32(args, argc, 3));
    if (!list) return;
    const float x = Arg_GetFloat(args, argc, 0);
    const float y = Arg_GetFloat(args, argc, 1);
    const int target = Arg_GetInt32(args, argc, 2);
    const bool ordered = Arg_GetBool(args, argc, 4);
    InstanceHits hits;
    run(x, y, target, &hits);
    Collision_FillResultList(hits, list, x, y, ordered);
    RValue_MakeReal(result, double(hits.size()));
}

} // namespace

// Appends the hits' ids and leaves what the list already holds in place. Unordered hits keep the
// order the query found them in; ordered ones go nearest first, measured to each instance's x and
// y and not to its bounding box. From (0, 0), an instance at (3, 4) has key 25 and goes before one
// at (6, 0) with 36.
void Collision_FillResultList(const InstanceHits& hits, CDS_List* list, float x, float y, bool ordered) {
    if (hits.empty() || !list) return;
    RValue value;
    if (!ordered) {
        for (CInstance* i : hits)
            list->Add(RValue_MakeReal(&value, double(i->id)));
        return;
    }
    std::vector<QueryListEntry> entries;
    entries.reserve(hits.size());
    for (CInstance* i : hits) {
        const float dy = i->y - y, dx = i->x - x;
        entries.push_back(QueryListEntry{i->id, dy * dy + dx * dx});
    }
    BoundedSort(entries.data(), entries.size(), [](const QueryListEntry& a, const QueryListEntry& b) {
        return a.distance - b.distance < 0.0f;
    });
    for (const QueryListEntry& e : entries)
        list->Add(RValue_MakeReal(&value, double(e.id)));
}

// The gap between two bounding boxes, taken per axis from the facing edges; an axis on which they
// overlap or touch counts 0. Gaps of 3 across and 4 down give 5, and overlapping boxes give 0.
// Both boxes are refreshed first, so the edges match where the instances are now.
float Instance_BBoxDistance(CInstance* a, CInstance* b) {
    if (!a || !b || a == b || !Instance_IsLive(a)) return kFar;
    Instance_RefreshBoundingBox(a);
    Instance_RefreshBoundingBox(b);
    // In 64 bits: boxes far apart must not overflow the squares.
    int64_t gx = 0, gy = 0;
    if (a->bboxLeft > b->bboxRight)
        gx = int64_t(a->bboxLeft) - b->bboxRight;
    else if (a->bboxRight < b->bboxLeft)
        gx = int64_t(a->bboxRight) - b->bboxLeft;
    if (a->bboxTop > b->bboxBottom)
        gy = int64_t(a->bboxTop) - b->bboxBottom;
    else if (a->bboxBottom < b->bboxTop)
        gy = int64_t(a->bboxBottom) - b->bboxTop;
    return std::sqrt(float(gx * gx + gy * gy));
}

// This and the nine functions after it only choose the shape and the single or list form. They do
// not use the other instance, so the target code reaches the query as the script gave it.
void F_CollisionPoint(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    ShapeQuery(Query::Point, result, self, argc, args);
}
void F_CollisionPointList(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    ShapeListQuery(Query::Point, result, self, argc, args);
}
void F_CollisionRectangle(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    ShapeQuery(Query::Rectangle, result, self, argc, args);
}
void F_CollisionRectangleList(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    ShapeListQuery(Query::Rectangle, result, self, argc, args);
}
void F_CollisionCircle(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    ShapeQuery(Query::Circle, result, self, argc, args);
}
void F_CollisionCircleList(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    ShapeListQuery(Query::Circle, result, self, argc, args);
}
void F_CollisionEllipse(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    ShapeQuery(Query::Ellipse, result, self, argc, args);
}
void F_CollisionEllipseList(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    ShapeListQuery(Query::Ellipse, result, self, argc, args);
}
void F_CollisionLine(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    ShapeQuery(Query::Line, result, self, argc, args);
}
void F_CollisionLineList(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    ShapeListQuery(Query::Line, result, self, argc, args);
}

void F_PlaceFree(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    const float x = Arg_GetFloat(args, argc, 0);
    const float y = Arg_GetFloat(args, argc, 1);
    GameBuiltin_SetTruth(result, Instance_PlaceFree(self, x, y));
}

void F_PlaceEmpty(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    const float x = Arg_GetFloat(args, argc, 0);
    const float y = Arg_GetFloat(args, argc, 1);
    // Without exactly three arguments the target is -3, which stands for all instances.
    const int target = argc == 3 ? Arg_GetInt32(args, argc, 2) : -3;
    GameBuiltin_SetTruth(result, Instance_PlaceEmpty(self, x, y, target));
}

void F_PlaceMeeting(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    const float x = Arg_GetFloat(args, argc, 0);
    const float y = Arg_GetFloat(args, argc, 1);
    // Self and other codes are turned into a target first, as the query below gets only self. A
    // target of -4 names nobody, so the answer is false without a query.
    const int target = Instance_ResolveSelfOther(Arg_GetInt32(args, argc, 2), self, other);
    if (target == -4) {
        GameBuiltin_SetTruth(result, false);
        return;
    }
    GameBuiltin_SetTruth(result, Instance_PlaceMeeting(self, x, y, target));
}

// The result starts at 0, so each early return answers "not snapped", also when self is no
// instance.
void F_PlaceSnapped(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    const double hsnap = Arg_GetReal(args, argc, 0);
    const double vsnap = Arg_GetReal(args, argc, 1);
    RValue_MakeReal(result, 0.0);
    CInstance* instance = Instance_FromSelf(self);
    if (!instance) return;
    // nearbyint rounds halves to even in the default rounding mode.
    auto off = [](double v, double snap) {
        // A snap of 0 or less leaves its axis unchecked. With snap 16, 33 is 1 away from 32 and so
        // off the grid, while 32.0005 is within the tolerance and counts as on it.
        return snap > 0 && std::fabs(v - std::nearbyint(v / snap) * snap) >= 0.001;
    };
    if (off(double(instance->x), hsnap) || off(double(instance->y), vsnap)) return;
    RValue_MakeReal(result, 1.0);
}

// Measures to the nearest edge or corner of the bounding box, and 0 inside it. With right edge 50
// and bottom edge 20, the point (53, 24) gives 3 and 4, so 5. When self is no instance, result is
// left alone.
void F_DistanceToPoint(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    const double x = Arg_GetReal(args, argc, 0);
    const double y = Arg_GetReal(args, argc, 1);
    CInstance* i = Instance_FromSelf(self);
    if (!i) return;
    Instance_RefreshBoundingBox(i);
    double dx = 0, dy = 0;
    if (x > i->bboxRight)
        dx = x - i->bboxRight;
    else if (x < i->bboxLeft)
        dx = x - i->bboxLeft;
    if (y > i->bboxBottom)
        dy = y - i->bboxBottom;
    else if (y < i->bboxTop)
        dy = y - i->bboxTop;
    RValue_MakeReal(result, std::sqrt(dx * dx + dy * dy));
}

// Takes the smallest box distance over the live instances the target names. If there are none, or
// only the caller itself, the answer stays 1000000.
void F_DistanceToObject(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    const int target = Arg_GetInt32(args, argc, 0);
    float best = kFar;
    CInstance* me = Instance_FromObject(self);
    for (CWithIterator it(target, self, other, false); it.Current(); it.Next()) {
        CInstance* i = Instance_FromObject(it.Current());
        if (!Instance_IsLive(i)) continue;
        const float d = Instance_BBoxDistance(i, me); // kFar for self
        if (d <= best) best = d;
    }
    RValue_MakeReal(result, double(best));
}

// Searches at a bare point, so self plays no part; F_InstancePlace passes self to its search.
void F_InstancePosition(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const float x = Arg_GetFloat(args, argc, 0);
    const float y = Arg_GetFloat(args, argc, 1);
    SetId(result, Instance_Position(x, y, Arg_GetInt32(args, argc, 2), nullptr));
}

void F_InstancePositionList(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    PointListForm(result, argc, args, [](float x, float y, int target, InstanceHits* hits) {
        Instance_Position(x, y, target, hits);
    });
}

void F_InstancePlace(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    const float x = Arg_GetFloat(args, argc, 0);
    const float y = Arg_GetFloat(args, argc, 1);
    SetId(result, Instance_Place(self, x, y, Arg_GetInt32(args, argc, 2), nullptr));
}

void F_InstancePlaceList(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    // Self is captured because PointListForm hands run only the point, the target and the hits.
    PointListForm(result, argc, args, [self](float x, float y, int target, InstanceHits* hits) {
        Instance_Place(self, x, y, target, hits);
    });
}

void F_PositionEmpty(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const float x = Arg_GetFloat(args, argc, 0);
    const float y = Arg_GetFloat(args, argc, 1);
    // Empty means that no instance at all (-3) meets the point.
    GameBuiltin_SetTruth(result, !Instance_PositionMeeting(x, y, -3));
}

void F_PositionMeeting(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    const float x = Arg_GetFloat(args, argc, 0);
    const float y = Arg_GetFloat(args, argc, 1);
    const int target = Arg_GetInt32(args, argc, 2);
    // Self and other go along with the raw target, so no code is resolved here as F_PlaceMeeting
    // does.
    Builtin_SetBool(result, Collision_PositionMeetingDirect(self, other, x, y, target));
}

void F_PointInRectangle(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    float a[6];
    for (int i = 0; i < 6; ++i)
        a[i] = Arg_GetFloat(args, argc, i);
    GameBuiltin_SetTruth(result, Geometry_PointInRectangle(a[0], a[1], a[2], a[3], a[4], a[5]));
}

// Eight numbers: the point, then the triangle's three corners.
void F_PointInTriangle(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    float a[8];
    for (int i = 0; i < 8; ++i)
        a[i] = Arg_GetFloat(args, argc, i);
    GameBuiltin_SetTruth(result, Geometry_PointInTriangle(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]));
}

void F_PointInCircle(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    float a[5];
    for (int i = 0; i < 5; ++i)
        a[i] = Arg_GetFloat(args, argc, i);
    GameBuiltin_SetTruth(result, Geometry_PointInCircle(a[0], a[1], a[2], a[3], a[4]));
}

// This and the two functions below answer the geometry function's number as it is, not a truth
// value like the point tests above.
void F_RectangleInRectangle(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    float a[8];
    for (int i = 0; i < 8; ++i)
        a[i] = Arg_GetFloat(args, argc, i);
    RValue_MakeReal(result, Geometry_RectangleInRectangle(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]));
}

// Ten numbers: two corners of the rectangle, then three of the triangle.
void F_RectangleInTriangle(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    float a[10];
    for (int i = 0; i < 10; ++i)
        a[i] = Arg_GetFloat(args, argc, i);
    RValue_MakeReal(result,
                    Geometry_RectangleInTriangle(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9]));
}

// Seven numbers: the rectangle's two corners, then the circle's centre and radius.
void F_RectangleInCircle(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    float a[7];
    for (int i = 0; i < 7; ++i)
        a[i] = Arg_GetFloat(args, argc, i);
    RValue_MakeReal(result, Geometry_RectangleInCircle(a[0], a[1], a[2], a[3], a[4], a[5], a[6]));
}
