// The other-event pass: outside room (fired once per leaving), intersect
// boundary, and for each visible view outside view and boundary view.
#include "world/step/EventPasses.h"

#include "assets/header/GameHeader.h"
#include "assets/sprite/SpriteRegistry.h"
#include "core/profiler/Profiler.h"
#include "core/services/EventContext.h"
#include "world/camera/Camera.h"
#include "world/events/EventDispatch.h"
#include "world/instance/InstanceGeometry.h"
#include "world/instance/InstanceModel.h"
#include "world/room/RoomRun.h"
#include "world/step/ObjectLists.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kOtherOutsideRoom = 0;
constexpr int kOtherIntersectBoundary = 1;
// The two view bases take the view slot as an offset, so slot 3 raises subtypes 43 and 53.
constexpr int kOtherOutsideView = 40;
constexpr int kOtherBoundaryView = 50;

struct Point {
    float x, y;
};

struct ViewBox {
    // Slots left false are skipped by both view walks, so their zero edges are never compared with
    // an instance.
    bool tested = false; // a visible view of a room with views enabled
    int left = 0, top = 0, right = 0, bottom = 0;
    Point corner[4] = {};
    // Tells whether corner holds values. While false, only the four whole-number edges describe
    // the view.
    bool rotated = false;
};

// Instances with neither a sprite nor a mask are tested by their x, y position instead of a
// bounding box.
bool HasShape(const CInstance* instance) {
    return Sprite_Exists(instance->spriteIndex) || Sprite_Exists(instance->maskIndex);
}

// The box with the corners' truncated extremes.
// A view edge as a whole number, held within +-1e9 (a NaN at -1e9): a
// camera far outside the int range leaves no instance inside.
int ViewBoxEdge(float v) {
    // Both tests are negated so that a NaN, which fails every comparison, leaves at the first one.
    // Converting a float outside the int range is undefined, hence the clamp before the cast.
    if (!(v > -1e9f)) return -1000000000;
    if (!(v < 1e9f)) return 1000000000;
    return int(v);
}

// The cast drops fractions toward zero: corners spanning -10.7 to 10.7 give edges -10 and 10.
// These edges serve as a quick first test; the exact shape stays in corner.
void BoxAroundCorners(ViewBox& box) {
    float minX = box.corner[0].x, maxX = minX, minY = box.corner[0].y, maxY = minY;
    for (const Point& p : box.corner) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    box.left = ViewBoxEdge(minX);
    box.top = ViewBoxEdge(minY);
    box.right = ViewBoxEdge(maxX);
    box.bottom = ViewBoxEdge(maxY);
    box.rotated = true;
}

void CameraBox(const RoomView& view, ViewBox& box) {
    const CCamera* camera = Camera_Get(view.camera);
    // The slot stays tested with a box that is the single point 0, 0, so instances not reaching
    // that point count as outside the view.
    if (!camera) return; // four zeros, not rotated
    float m[16];
    camera->GetInvViewProjMat(m);
    static constexpr float kClip[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
    for (int k = 0; k < 4; ++k) {
        const float x = kClip[k][0], y = kClip[k][1];
        // Multiplies the clip corner by the column-major matrix at depth 0, with m[12] and m[13]
        // as the translation. There is no divide by w.
        box.corner[k] = {m[0] * x + m[4] * y + m[12], m[1] * x + m[5] * y + m[13]};
    }
    // The edge tests want the corners wound as a room view's are (clip +1 at
    // the bottom of the room); our cameras put clip +1 at the top, which
    // mirrors the winding and would put every instance outside its view.
    float twiceArea = 0.0f;
    for (int k = 0; k < 4; ++k) {
        const Point& p = box.corner[k];
        const Point& q = box.corner[(k + 1) % 4];
        twiceArea += p.x * q.y - q.x * p.y;
    }
    // The sum is twice the signed area. Corners (0,0), (100,0), (100,50), (0,50) give 10000, and
    // the swaps turn them into (0,50), (100,50), (100,0), (0,0), the order RoomViewBox produces.
    if (twiceArea > 0.0f) {
        std::swap(box.corner[0], box.corner[3]);
        std::swap(box.corner[1], box.corner[2]);
    }
    BoxAroundCorners(box);
}

void RoomViewBox(const RoomView& view, ViewBox& box) {
    // An unturned view needs no corners. Its edges are rounded to the nearest whole number, so
    // 10.7 becomes 11 here but 10 through BoxAroundCorners.
    if (view.angle <= 0.0001f) {
        box.left = int(std::rint(view.viewX));
        box.top = int(std::rint(view.viewY));
        box.right = int(std::rint(view.viewX + view.viewWidth));
        box.bottom = int(std::rint(view.viewY + view.viewHeight));
        return;
    }
    const float hw = view.viewWidth / 2.0f, hh = view.viewHeight / 2.0f;
    const float cx = view.viewX + hw, cy = view.viewY + hh;
    const float a = view.angle * -0.017453292f;
    const float c = std::cos(a), s = std::sin(a);
    // Corner order is bottom left, bottom right, top right, top left before turning, and EdgeTest
    // depends on it. A 100 by 50 view at 0, 0 turned by 90 degrees has its corners near (25,-25),
    // (25,75), (75,75), (75,-25).
    box.corner[1] = {cx + (hw * c + hh * s), cy + (-hw * s + hh * c)};
    box.corner[0] = {cx + (-hw * c + hh * s), cy + (hw * s + hh * c)};
    box.corner[2] = {cx + (hw * c - hh * s), cy + (-hw * s - hh * c)};
    box.corner[3] = {cx + (-hw * c - hh * s), cy + (hw * s - hh * c)};
    BoxAroundCorners(box);
}

// Negative on the inner side of edge m.
float EdgeTest(const ViewBox& box, int m, Point q) {
    const Point p = box.corner[m];
    const Point next = box.corner[(m + 1) % 4];
    const float dx = next.x - p.x, dy = next.y - p.y;
    // Cross product of the edge with the vector to q, zero on the edge's line. For the edge (0,50)
    // to (100,50), the point (50,25) gives 100 * -25 = -2500, so it is inside.
    return dx * (q.y - p.y) - dy * (q.x - p.x);
}

void BoxCorners(const CInstance* instance, Point out[4]) {
    const float l = float(instance->bboxLeft), t = float(instance->bboxTop);
    const float r = float(instance->bboxRight), b = float(instance->bboxBottom);
    out[0] = {l, t};
    out[1] = {r, t};
    out[2] = {r, b};
    out[3] = {l, b};
}

// The comparisons are strict: a box that only touches an edge is not wholly outside.
bool WhollyOutside(const CInstance* i, const ViewBox& box) {
    return i->bboxRight < box.left || i->bboxLeft > box.right || i->bboxBottom < box.top ||
           i->bboxTop > box.bottom;
}

bool OutsideView(CInstance* instance, const ViewBox& box) {
    if (HasShape(instance)) {
        // The bbox fields are read below and may be stale after a move, so they are refreshed
        // first.
        Instance_RefreshBoundingBox(instance);
        if (WhollyOutside(instance, box)) return true;
        if (!box.rotated) return false;
        Point corners[4];
        BoxCorners(instance, corners);
        // A turned view can miss an instance that its surrounding box overlaps. One view edge with
        // no instance corner strictly inside it separates the two; a corner exactly on the edge
        // does not count as inside.
        for (int m = 0; m < 4; ++m) {
            bool anyInner = false;
            for (const Point& q : corners)
                anyInner = anyInner || EdgeTest(box, m, q) < 0.0f;
            if (!anyInner) return true;
        }
        return false;
    }
    const float x = instance->x, y = instance->y;
    if (x < float(box.left) || x > float(box.right) || y < float(box.top) || y > float(box.bottom))
        return true;
    if (!box.rotated) return false;
    // A lone point must lie strictly inside all four edges, so one exactly on a turned edge is
    // outside.
    for (int m = 0; m < 4; ++m)
        if (!(EdgeTest(box, m, {x, y}) < 0.0f)) return true;
    return false;
}

bool OnViewBoundary(CInstance* instance, const ViewBox& box) {
    Instance_RefreshBoundingBox(instance);
    if (WhollyOutside(instance, box)) return false;
    // Touching counts as boundary here: in a view from 0 to 100, a box spanning 90 to 100 is on
    // the boundary and one spanning 1 to 99 in both directions is not.
    if (!box.rotated)
        return !(instance->bboxRight < box.right && instance->bboxLeft > box.left &&
                 instance->bboxBottom < box.bottom && instance->bboxTop > box.top);
    Point corners[4];
    BoxCorners(instance, corners);
    bool anyPositive = false;
    for (int m = 0; m < 4; ++m) {
        bool allBeyond = true;
        for (const Point& q : corners) {
            const float value = EdgeTest(box, m, q);
            allBeyond = allBeyond && value >= 0.0f;
            anyPositive = anyPositive || value > 0.0f;
        }
        // All four corners on or beyond one edge means the instance is outside, not across the
        // boundary.
        if (allBeyond) return false;
    }
    // A turned view needs a corner strictly beyond some edge; merely touching from inside is not
    // enough.
    return anyPositive;
}

void Raise(CInstance* instance, int subtype) {
    PerformEventCatch(instance, instance, kEventOther, subtype);
}

} // namespace

void HandleOther() {
    const ProfileScope profile(kSectionHandleOther);
    RoomModel* room = Room_Current();
    if (!room) return;
    const float width = float(room->width), height = float(room->height);

    // Each of the four event kinds takes its own stamp, so instances created by one kind's
    // handlers can take part in the next kind's walk.
    uint64_t stamp = EventPass_TakeStamp();
    ObjectLists_Walk(kEventOther, kOtherOutsideRoom, stamp, false, [&](CInstance* instance) {
        bool inside;
        if (HasShape(instance)) {
            Instance_RefreshBoundingBox(instance);
            inside = float(instance->bboxRight) >= 0.0f && float(instance->bboxLeft) <= width &&
                     float(instance->bboxBottom) >= 0.0f && float(instance->bboxTop) <= height;
        } else {
            inside =
                instance->x >= 0.0f && instance->x <= width && instance->y >= 0.0f && instance->y <= height;
        }
        if (inside) {
            // Coming back inside rearms the event for the next leaving.
            instance->instanceFlags &= ~int(kInstanceFlagOutsideRoom);
            return;
        }
        const bool wasOutside = (uint32_t(instance->instanceFlags) & kInstanceFlagOutsideRoom) != 0;
        if (!wasOutside) Raise(instance, kOtherOutsideRoom);
        // Set after the handler whatever it did, so an instance the handler moves back inside
        // keeps the flag until a later pass finds it inside.
        instance->instanceFlags |= int(kInstanceFlagOutsideRoom);
    });

    stamp = EventPass_TakeStamp();
    ObjectLists_Walk(kEventOther, kOtherIntersectBoundary, stamp, false, [&](CInstance* instance) {
        bool crosses;
        if (HasShape(instance)) {
            Instance_RefreshBoundingBox(instance);
            // No flag is kept, so the event repeats on every pass while this holds, including for
            // an instance wholly outside. In a room 640 wide, a right edge of 640 does not cross
            // and 641 does.
            crosses = instance->bboxLeft < 0 || float(instance->bboxRight) > width || instance->bboxTop < 0 ||
                      float(instance->bboxBottom) > height;
        } else {
            crosses = instance->x < 0.0f || instance->x > width || instance->y < 0.0f || instance->y > height;
        }
        if (crosses) Raise(instance, kOtherIntersectBoundary);
    });

    // Boxes are computed after the room events, so view changes made by those handlers count.
    // Changes made by the view handlers below do not affect this pass.
    ViewBox boxes[kRoomSlotCount];
    if (room->viewsEnabled) {
        const bool newMode = Game_Header().newMode;
        for (int k = 0; k < kRoomSlotCount; ++k) {
            const RoomView& view = room->views[k];
            if (!view.visible) continue;
            boxes[k].tested = true;
            if (newMode)
                CameraBox(view, boxes[k]);
            else
                RoomViewBox(view, boxes[k]);
        }
    }

    // One stamp covers all slots: an instance created by slot 0's handler is skipped for slot 1 as
    // well.
    stamp = EventPass_TakeStamp();
    for (int k = 0; k < kRoomSlotCount; ++k) {
        if (!boxes[k].tested) continue;
        ObjectLists_Walk(kEventOther, kOtherOutsideView + k, stamp, false, [&](CInstance* instance) {
            if (OutsideView(instance, boxes[k])) Raise(instance, kOtherOutsideView + k);
        });
    }
    stamp = EventPass_TakeStamp();
    for (int k = 0; k < kRoomSlotCount; ++k) {
        if (!boxes[k].tested) continue;
        ObjectLists_Walk(kEventOther, kOtherBoundaryView + k, stamp, false, [&](CInstance* instance) {
            // Shapeless instances are left out because the boundary test reads only the bounding
            // box.
            if (HasShape(instance) && OnViewBoundary(instance, boxes[k]))
                Raise(instance, kOtherBoundaryView + k);
        });
    }
}
