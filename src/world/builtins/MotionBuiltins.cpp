// The motion built-ins of the calling instance: motion vectors, paths,
// random free places, grid snapping, wrapping and the move commands.
#include "world/builtins/GameMotionBuiltins.h"

#include "assets/sprite/SpriteRegistry.h"
#include "core/base/Random.h"
#include "core/code/ArgumentReaders.h"
#include "core/services/Instance.h"
#include "world/instance/InstanceCommands.h"
#include "world/instance/InstanceGeometry.h"
#include "world/instance/InstanceModel.h"
#include "world/instance/InstanceMotion.h"
#include "world/room/RoomRun.h"

#include <cmath>

namespace {

// Bounds the search of F_MoveRandom, so that a room without a free place cannot hold the call
// forever.
constexpr int kMoveRandomTries = 100;

// Nearest whole number, halves to even (the default rounding mode), kept
// as a double: an instance far outside the int range has its range there.
double RoundEven(double v) {
    return std::nearbyint(v);
}

// lo + a draw in [0, hi - lo); an empty, reversed or unbounded range gives
// lo, with no draw and no division by zero.
double Draw(double lo, double hi) {
    const double range = hi - lo;
    // Written as a negated comparison so that a NaN range is caught too. The upper bound keeps the
    // cast to int32_t below within range.
    if (!(range > 0) || range > INT32_MAX) return lo;
    return lo + double(Random_Int(int32_t(range)));
}

} // namespace

// The arguments are read before the instance is looked up, so they are converted even when there
// is no instance to change.
void F_MotionSet(RValue*, CInstance* self, CInstance*, int argc, RValue* args) {
    const float direction = Arg_GetFloat(args, argc, 0);
    const float speed = Arg_GetFloat(args, argc, 1);
    if (CInstance* instance = Instance_FromObject(self)) {
        Instance_SetDirection(instance, direction);
        Instance_SetSpeed(instance, speed);
    }
}

void F_MotionAdd(RValue*, CInstance* self, CInstance*, int argc, RValue* args) {
    const float direction = Arg_GetFloat(args, argc, 0);
    const float speed = Arg_GetFloat(args, argc, 1);
    if (CInstance* instance = Instance_FromObject(self)) Instance_AddMotion(instance, direction, speed);
}

void F_PathStart(RValue*, CInstance* self, CInstance*, int argc, RValue* args) {
    const int path = Arg_GetInt32(args, argc, 0);
    const float speed = Arg_GetFloat(args, argc, 1);
    const int endAction = Arg_GetInt32(args, argc, 2);
    const bool absolute = Arg_GetBool(args, argc, 3);
    // The flag is inverted on the way: the script passes absolute, while the routine receives its
    // opposite.
    if (CInstance* instance = Instance_FromObject(self))
        Instance_StartPath(instance, path, speed, 1.0f, 0.0f, !absolute, endAction);
}

// Ending reuses the start routine with path -1 and speed 0.
void F_PathEnd(RValue*, CInstance* self, CInstance*, int, RValue*) {
    if (CInstance* instance = Instance_FromObject(self))
        Instance_StartPath(instance, -1, 0.0f, 1.0f, 0.0f, false, 0);
}

void F_MoveRandom(RValue*, CInstance* self, CInstance*, int argc, RValue* args) {
    RoomModel* room = Room_Current();
    CInstance* instance = Instance_FromObject(self);
    if (!room || !instance) return;
    // Without a sprite or mask there is no box to keep inside, so the position itself ranges over
    // the whole room.
    double x1 = 0, x2 = room->width, y1 = 0, y2 = room->height;
    if (Sprite_Exists(instance->spriteIndex) || Sprite_Exists(instance->maskIndex)) {
        // The box is refreshed before it is read, since its edges must belong to the current
        // position for the offsets below to be right.
        Instance_RefreshBoundingBox(instance);
        const double x = instance->x, y = instance->y;
        // Limits the origin so that the box stays in the room. With width 640, x = 100 and box
        // edges at 90 and 120, x1 is 10 and x2 is 620; drawing 619 puts the box at 609 to 639.
        x1 = RoundEven(x - instance->bboxLeft);
        x2 = RoundEven(double(room->width) + x - instance->bboxRight);
        y1 = RoundEven(y - instance->bboxTop);
        y2 = RoundEven(double(room->height) + y - instance->bboxBottom);
    }
    const int hsnap = Arg_GetInt32(args, argc, 0);
    const int vsnap = Arg_GetInt32(args, argc, 1);
    for (int i = 0; i < kMoveRandomTries; ++i) {
        double nx = Draw(x1, x2);
        double ny = Draw(y1, y2);
        // Snaps down to a multiple of the step: 37 with a step of 16 gives 32. Testing for a
        // positive step also avoids dividing by zero.
        if (hsnap > 0) nx = std::floor(nx / hsnap) * hsnap;
        if (vsnap > 0) ny = std::floor(ny / vsnap) * vsnap;
        // The test and the move use the same narrowed floats, so the place taken is exactly the
        // one tested. When every try fails, the instance stays where it was.
        if (Instance_PlaceFree(instance, float(nx), float(ny))) {
            Instance_SetPosition(instance, float(nx), float(ny));
            return;
        }
    }
}

// Hands self on directly, without the lookup and null check that F_MotionSet makes.
void F_MoveSnap(RValue*, CInstance* self, CInstance*, int argc, RValue* args) {
    const float h = Arg_GetFloat(args, argc, 0);
    const float v = Arg_GetFloat(args, argc, 1);
    Instance_MoveSnap(self, h, v);
}

void F_MoveWrap(RValue*, CInstance* self, CInstance*, int argc, RValue* args) {
    const bool horizontal = Arg_GetBool(args, argc, 0);
    const bool vertical = Arg_GetBool(args, argc, 1);
    const float margin = Arg_GetFloat(args, argc, 2);
    RoomModel* room = Room_Current();
    CInstance* instance = Instance_FromObject(self);
    if (!room || !instance) return;
    const float w = float(room->width), h = float(room->height);
    if (horizontal) {
        // Moves by the room width plus both margins. With width 640 and margin 10, x = -15 becomes
        // 645, which is still below 650, so the next test does not send it back. One call shifts
        // an axis at most one span, however far out the instance is.
        if (instance->x < -margin) Instance_SetPosition(instance, w + instance->x + 2 * margin, instance->y);
        if (instance->x > w + margin)
            Instance_SetPosition(instance, instance->x - w - 2 * margin, instance->y);
    }
    if (vertical) {
        // Reads x afresh from the instance, so a horizontal wrap made just above is kept.
        if (instance->y < -margin) Instance_SetPosition(instance, instance->x, h + instance->y + 2 * margin);
        if (instance->y > h + margin)
            Instance_SetPosition(instance, instance->x, instance->y - h - 2 * margin);
    }
}

void F_MoveTowardsPoint(RValue*, CInstance* self, CInstance*, int argc, RValue* args) {
    const float x = Arg_GetFloat(args, argc, 0);
    const float y = Arg_GetFloat(args, argc, 1);
    const float speed = Arg_GetFloat(args, argc, 2);
    Instance_MoveTowardsPoint(self, x, y, speed);
}

// The final false selects the solid variant; F_MoveContactAll makes the same call with true.
void F_MoveContactSolid(RValue*, CInstance* self, CInstance*, int argc, RValue* args) {
    const float direction = Arg_GetFloat(args, argc, 0);
    const float distance = Arg_GetFloat(args, argc, 1);
    Instance_MoveContact(self, direction, distance, false);
}

void F_MoveContactAll(RValue*, CInstance* self, CInstance*, int argc, RValue* args) {
    const float direction = Arg_GetFloat(args, argc, 0);
    const float distance = Arg_GetFloat(args, argc, 1);
    Instance_MoveContact(self, direction, distance, true);
}

// Differs from the contact commands only in the routine called; the argument order is the same.
void F_MoveOutsideSolid(RValue*, CInstance* self, CInstance*, int argc, RValue* args) {
    const float direction = Arg_GetFloat(args, argc, 0);
    const float distance = Arg_GetFloat(args, argc, 1);
    Instance_MoveOutside(self, direction, distance, false);
}

void F_MoveOutsideAll(RValue*, CInstance* self, CInstance*, int argc, RValue* args) {
    const float direction = Arg_GetFloat(args, argc, 0);
    const float distance = Arg_GetFloat(args, argc, 1);
    Instance_MoveOutside(self, direction, distance, true);
}

// The script's boolean comes first and the solid or all choice second. Both are bools, so swapping
// them would compile without complaint.
void F_MoveBounceSolid(RValue*, CInstance* self, CInstance*, int argc, RValue* args) {
    Instance_MoveBounce(self, Arg_GetBool(args, argc, 0), false);
}

void F_MoveBounceAll(RValue*, CInstance* self, CInstance*, int argc, RValue* args) {
    Instance_MoveBounce(self, Arg_GetBool(args, argc, 0), true);
}
