#pragma once
// Obstacles made of real instances for the motion tests. The place tests
// of the instance commands are stood in for by a box test: self's box moved
// to (x, y) against the obstacles' boxes, every obstacle for target -3,
// the solid ones for target 0, the instances of that object otherwise.

#include "world/instance/InstanceGeometry.h"
#include "world/instance/InstanceModel.h"
#include "world/instance/InstanceMotion.h"

#include <utility>
#include <vector>

namespace obstacletest {

inline std::vector<CInstance*>& Obstacles() {
    static std::vector<CInstance*> list;
    return list;
}
inline std::vector<std::pair<float, float>>& Tried() {
    static std::vector<std::pair<float, float>> list;
    return list;
}

// Whether self's box overlaps o's box.
inline bool BoxesMeet(CInstance* self, CInstance* o) {
    Instance_RefreshBoundingBox(self);
    Instance_RefreshBoundingBox(o);
    return self->bboxLeft <= o->bboxRight && self->bboxRight >= o->bboxLeft &&
           self->bboxTop <= o->bboxBottom && self->bboxBottom >= o->bboxTop;
}

// As the instance commands do it: self is moved to (x, y), tested and put
// back.
inline bool PlaceIsFree(CInstance* self, float x, float y, int target) {
    Tried().emplace_back(x, y);
    const float x0 = self->x, y0 = self->y;
    Instance_SetPosition(self, x, y);
    bool free = true;
    for (CInstance* o : Obstacles()) {
        if (o == self) continue;
        if (target == 0 && !(o->instanceFlags & kInstanceFlagSolid)) continue;
        if (target > 0 && target < 100000 && o->objectIndex != target) continue;
        if (BoxesMeet(self, o)) {
            free = false;
            break;
        }
    }
    Instance_SetPosition(self, x0, y0);
    return free;
}

// Whether self at its own place overlaps any obstacle.
inline bool OverlapsAny(CInstance* self) {
    for (CInstance* o : Obstacles())
        if (o != self && BoxesMeet(self, o)) return true;
    return false;
}

} // namespace obstacletest
