// The collision, place and position queries: a walk over the target's
// instances, or a search of the room's collision tree when the tree knows
// the target's instances.
#include "world/instance/InstanceCommands.h"

#include "core/base/Console.h"
#include "core/error/RuntimeError.h"
#include "core/services/InstanceListWalk.h"
#include "world/collision/Collision.h"
#include "world/instance/InstanceGeometry.h"
#include "world/instance/InstanceModel.h"
#include "world/instance/InstanceMotion.h"
#include "world/room/RoomRun.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

uint64_t s_placeTests = 0;

// Truncation toward zero that stays defined for any float.
int Whole(float v) {
    if (!(v == v)) return 0;
    if (v >= 2147483520.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return int(v);
}

// The pixel holding v, moved by step pixels, kept within int.
int Pixel(float v, int step) {
    const int64_t p = int64_t(Whole(std::floor(v))) + step;
    return int(std::clamp<int64_t>(p, INT32_MIN, INT32_MAX));
}

InstanceTree::Rect Normalised(int l, int t, int r, int b) {
    return InstanceTree::Rect{{std::min(l, r), std::min(t, b)}, {std::max(l, r), std::max(t, b)}};
}

InstanceTree::Rect BoxOf(const CInstance* i) {
    return Normalised(i->bboxLeft, i->bboxTop, i->bboxRight, i->bboxBottom);
}

// Whether a tree candidate belongs to the target; a negative target other
// than all matches nothing.
bool InTarget(const CInstance* i, int target, const char* oddText) {
    if (target >= kInstanceFirstId) return i->id == target;
    if (target == -3) return true;
    if (target < 0) {
        if (oddText) g_LogConsole->Output("%s", oddText);
        return false;
    }
    return i->objectIndex == target || (i->object && i->object->InheritsFrom(target));
}

bool Candidate(KXObjectBase* object) {
    CInstance* i = Instance_FromObject(object);
    return i && Instance_IsLive(i);
}

// The target's instances in walk order: the active list for all, the one
// instance for an id, the object's list (with descendants) for an object.
// Stops when visit answers false.
template <class Visit> void WalkTarget(RoomModel* room, int target, Visit visit) {
    if (target == -3) {
        for (CInstance* i = room->activeFirst; i;) {
            CInstance* next = i->nextActive;
            if (!visit(i)) return;
            i = next;
        }
    } else if (target >= kInstanceFirstId) {
        if (CInstance* i = Instance_FindById(target)) visit(i);
    } else if (target >= 0) {
        CObject* object = Object_FindByIndex(target);
        const InstanceListWalkScope walking;
        for (CObjectInstanceNode* node = object ? object->instances : nullptr; node && node->instance;) {
            CObjectInstanceNode* next = node->next;
            if (!visit(node->instance)) return;
            node = next;
        }
    }
}

// A shape walk: live candidates, self left out with notme, first match or
// every match into hits.
template <class Test>
CInstance* WalkQuery(KXObjectBase* self, int target, bool notme, InstanceHits* hits, Test test) {
    RoomModel* room = Room_Current();
    if (!room) return nullptr;
    CInstance* found = nullptr;
    WalkTarget(room, target, [&](CInstance* i) {
        if (!Instance_IsLive(i) || (notme && i == self) || !test(i)) return true;
        if (hits) {
            hits->push_back(i);
            return true;
        }
        found = i;
        return false;
    });
    return found;
}

enum class Shape { Rectangle, Line };

bool ShapeHit(Shape shape, CInstance* i, float x1, float y1, float x2, float y2, bool precise) {
    return shape == Shape::Rectangle ? Instance_CollisionRectangle(i, x1, y1, x2, y2, precise)
                                     : Instance_CollisionLine(i, x1, y1, x2, y2, precise);
}

struct ShapeSearch {
    KXObjectBase* self;
    Shape shape;
    float x1, y1, x2, y2;
    bool precise, notme;
    int target;
    InstanceHits* hits;
    CInstance* found;
};

bool ShapeCallback(CInstance* candidate, void* user) {
    auto& s = *static_cast<ShapeSearch*>(user);
    if (!Candidate(candidate) || !InTarget(candidate, s.target, "not sure if this should happen"))
        return true;
    if (s.notme && candidate == s.self) return true;
    if (!ShapeHit(s.shape, candidate, s.x1, s.y1, s.x2, s.y2, s.precise)) return true;
    if (s.hits) {
        s.hits->push_back(candidate);
        return true;
    }
    s.found = candidate;
    return false;
}

CInstance* TreeShapeQuery(ShapeSearch& s) {
    Collision_FlushUpdates();
    InstanceTree* tree = Collision_EnsureTree();
    if (s.shape == Shape::Rectangle) {
        // Widened by a pixel round its ends rounded down: cut toward zero, a
        // corner below 0 left out the pixels it reaches into.
        const InstanceTree::Rect rect{{Pixel(std::min(s.x1, s.x2), -1), Pixel(std::min(s.y1, s.y2), -1)},
                                      {Pixel(std::max(s.x1, s.x2), 1), Pixel(std::max(s.y1, s.y2), 1)}};
        tree->Search(rect, ShapeCallback, &s);
    } else {
        // The segment as given, against boxes widened by a pixel: with its
        // ends cut to whole pixels the coarse search left out boxes the exact
        // test meets, so an object or all missed what its instances' ids hit.
        tree->SearchSegment(s.x1, s.y1, s.x2, s.y2, 1.0f, ShapeCallback, &s);
    }
    return s.found;
}

// The rectangle and line queries: a tree search when the strategy says so,
// else a walk.
CInstance* TreeOrWalkQuery(Shape shape, KXObjectBase* self, float x1, float y1, float x2, float y2,
                           int target, bool precise, bool notme, InstanceHits* hits) {
    if (!Room_Current()) return nullptr;
    const int strategy = Collision_ChooseStrategy(target, nullptr);
    if (strategy == -1) return nullptr;
    if (strategy == 1) {
        ShapeSearch s{self, shape, x1, y1, x2, y2, precise, notme, target, hits, nullptr};
        return TreeShapeQuery(s);
    }
    if (shape == Shape::Rectangle) {
        // Self's own id with notme: nothing to look up.
        CInstance* me = Instance_FromObject(self);
        if (notme && me && target == me->id) return nullptr;
    }
    return WalkQuery(self, target, notme, hits,
                     [&](CInstance* i) { return ShapeHit(shape, i, x1, y1, x2, y2, precise); });
}

struct PlaceSearch {
    CInstance* self;
    int target;
    InstanceHits* hits;
    CInstance* found;
    bool clear; // place_empty and place_free: nothing met yet
};

bool PlaceCallback(CInstance* candidate, void* user) {
    auto& s = *static_cast<PlaceSearch*>(user);
    if (candidate == s.self || !Candidate(candidate) ||
        !InTarget(candidate, s.target, "Not sure if this should happen"))
        return true;
    if (!Collision_Instance(candidate, s.self, true, false)) return true;
    if (s.hits) {
        s.hits->push_back(candidate);
        return true;
    }
    s.found = candidate;
    return false;
}

bool PlaceEmptyCallback(CInstance* candidate, void* user) {
    auto& s = *static_cast<PlaceSearch*>(user);
    if (!Candidate(candidate) || candidate->id == s.self->id || !InTarget(candidate, s.target, nullptr))
        return true;
    if (!Collision_Instance(candidate, s.self, true, false)) return true;
    s.clear = false;
    return false;
}

bool PlaceFreeCallback(CInstance* candidate, void* user) {
    auto& s = *static_cast<PlaceSearch*>(user);
    if (!Candidate(candidate) || candidate->id == s.self->id ||
        !(candidate->instanceFlags & int(kInstanceFlagSolid)))
        return true;
    if (!Collision_Instance(candidate, s.self, true, false)) return true;
    s.clear = false;
    return false;
}

// Moves self to (x, y) and brings its box and tree entry there.
void MoveForTest(CInstance* self, float x, float y) {
    Instance_SetPosition(self, x, y);
    if (self->instanceFlags & int(kInstanceFlagBoxDirty)) Instance_ComputeBoundingBox(self, true);
}

// The tree search of place_empty and place_free from (x, y).
bool TreeClear(CInstance* self, float x, float y, int target, bool (*callback)(CInstance*, void*)) {
    Collision_FlushUpdates();
    InstanceTree* tree = Collision_EnsureTree();
    const float oldX = self->x, oldY = self->y;
    MoveForTest(self, x, y);
    PlaceSearch s{self, target, nullptr, nullptr, true};
    tree->Search(BoxOf(self), callback, &s);
    Instance_SetPosition(self, oldX, oldY);
    return s.clear;
}

struct PointSearch {
    float x, y;
    int target;
    bool found;
};

bool PointMeetingCallback(CInstance* candidate, void* user) {
    auto& s = *static_cast<PointSearch*>(user);
    // All (-3) matches every instance here, as in the other point queries.
    if (!Candidate(candidate) || !InTarget(candidate, s.target, nullptr)) return true;
    if (!Instance_CollisionPoint(candidate, s.x, s.y, true)) return true;
    s.found = true;
    return false;
}

} // namespace

int Instance_ResolveSelfOther(int target, KXObjectBase* self, KXObjectBase* other) {
    if (target == -1) {
        if (CInstance* i = Instance_FromObject(self)) return i->id;
    } else if (target == -2) {
        if (CInstance* i = Instance_FromObject(other)) return i->id;
    }
    return target;
}

uint64_t Instance_PlaceTestCount() {
    return s_placeTests;
}

CInstance* Collision_PointQuery(KXObjectBase* self, float x, float y, int target, bool precise, bool notme,
                                InstanceHits* hits) {
    return WalkQuery(self, target, notme, hits,
                     [&](CInstance* i) { return Instance_CollisionPoint(i, x, y, precise); });
}

CInstance* Collision_EllipseQuery(KXObjectBase* self, float x1, float y1, float x2, float y2, int target,
                                  bool precise, bool notme, InstanceHits* hits) {
    return WalkQuery(self, target, notme, hits,
                     [&](CInstance* i) { return Instance_CollisionEllipse(i, x1, y1, x2, y2, precise); });
}

CInstance* Collision_RectangleQuery(KXObjectBase* self, float x1, float y1, float x2, float y2, int target,
                                    bool precise, bool notme, InstanceHits* hits) {
    return TreeOrWalkQuery(Shape::Rectangle, self, x1, y1, x2, y2, target, precise, notme, hits);
}

CInstance* Collision_LineQuery(KXObjectBase* self, float x1, float y1, float x2, float y2, int target,
                               bool precise, bool notme, InstanceHits* hits) {
    return TreeOrWalkQuery(Shape::Line, self, x1, y1, x2, y2, target, precise, notme, hits);
}

CInstance* Instance_Place(KXObjectBase* selfObject, float x, float y, int target, InstanceHits* hits) {
    RoomModel* room = Room_Current();
    if (!room) return nullptr;
    CInstance* self = Instance_FromSelf(selfObject);
    if (!self) return nullptr;
    const int strategy = Collision_ChooseStrategy(target, nullptr);
    if (strategy == -1) return nullptr;
    const float oldX = self->x, oldY = self->y;
    if (strategy == 1) {
        Collision_FlushUpdates();
        InstanceTree* tree = Collision_EnsureTree();
        Instance_RefreshBoundingBox(self);
        const int box[4] = {self->bboxLeft, self->bboxTop, self->bboxRight, self->bboxBottom};
        Instance_SetPosition(self, x, y);
        Instance_ComputeBoundingBox(self, false);
        PlaceSearch s{self, target, hits, nullptr, true};
        tree->Search(BoxOf(self), PlaceCallback, &s);
        // Back where it stood with its old box; still queued for a
        // recomputation by the moves.
        Instance_SetPosition(self, oldX, oldY);
        self->bboxLeft = box[0], self->bboxTop = box[1], self->bboxRight = box[2], self->bboxBottom = box[3];
        return s.found;
    }
    Instance_SetPosition(self, x, y);
    CInstance* found = nullptr;
    WalkTarget(room, target, [&](CInstance* i) {
        if (!Instance_IsLive(i) || !Collision_Instance(i, self, true, true)) return true;
        if (!hits) {
            found = i;
            return false;
        }
        hits->push_back(i);
        return target != -3; // over all instances the list takes the first match only
    });
    Instance_SetPosition(self, oldX, oldY);
    return found;
}

bool Instance_PlaceMeeting(KXObjectBase* self, float x, float y, int target) {
    ++s_placeTests;
    return Instance_Place(self, x, y, target, nullptr) != nullptr;
}

bool Instance_PlaceEmpty(KXObjectBase* selfObject, float x, float y, int target) {
    ++s_placeTests;
    RoomModel* room = Room_Current();
    if (!room) return true;
    CInstance* self = Instance_FromSelf(selfObject);
    if (!self) return true;
    if (Collision_ChooseStrategy(target, nullptr) == 1)
        return TreeClear(self, x, y, target, PlaceEmptyCallback);
    const float oldX = self->x, oldY = self->y;
    Instance_SetPosition(self, x, y);
    bool empty = true;
    WalkTarget(room, target, [&](CInstance* i) {
        if (!Instance_IsLive(i) || !Collision_Instance(i, self, true, true)) return true;
        empty = false;
        return false;
    });
    Instance_SetPosition(self, oldX, oldY);
    return empty;
}

bool Instance_PlaceFree(KXObjectBase* selfObject, float x, float y) {
    ++s_placeTests;
    CInstance* self = Instance_FromSelf(selfObject);
    if (!self) return true;
    return TreeClear(self, x, y, -3, PlaceFreeCallback);
}

CInstance* Instance_Position(float x, float y, int target, InstanceHits* hits) {
    return WalkQuery(nullptr, target, false, hits,
                     [&](CInstance* i) { return Instance_CollisionPoint(i, x, y, true); });
}

bool Instance_PositionMeeting(float x, float y, int target) {
    return Instance_Position(x, y, target, nullptr) != nullptr;
}

bool Collision_PositionMeetingDirect(KXObjectBase* self, KXObjectBase* other, float x, float y, int target) {
    if (!Room_Current()) return false;
    target = Instance_ResolveSelfOther(target, self, other);
    const int strategy = Collision_ChooseStrategy(target, nullptr);
    if (strategy == -1) return false;
    if (strategy != 1) return Instance_PositionMeeting(x, y, target);
    Collision_FlushUpdates();
    // The point as given, as the walk of an id tests it: cut to whole
    // pixels, an object or all answered otherwise than its instances' ids.
    PointSearch s{x, y, target, false};
    const InstanceTree::Rect rect{{Pixel(x, -1), Pixel(y, -1)}, {Pixel(x, 1), Pixel(y, 1)}};
    Collision_EnsureTree()->Search(rect, PointMeetingCallback, &s);
    return s.found;
}
