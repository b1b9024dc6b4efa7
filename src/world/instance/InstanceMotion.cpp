/*
 * Keeps an instance's two descriptions of motion in agreement, speed with direction and hspeed
 * with vspeed, and moves instances by them. A setter that changes one pair rederives the other, so
 * code that writes a field directly must call the matching recompute. Each step runs friction,
 * gravity, path following, the end-of-path event and then the move. The path part places the
 * instance itself and clears its speeds, so the final move does not count the path twice. The move
 * commands test places through IsFree, then change speeds or shift the instance. Angles run
 * counterclockwise in degrees while y grows downward, hence the negated sines.
 */
#include "world/instance/InstanceMotion.h"

#include "assets/path/Path.h"
#include "core/error/RuntimeError.h"
#include "core/services/EventContext.h"
#include "world/events/EventDispatch.h"
#include "world/instance/InstanceModel.h"

#include <cmath>

namespace {

constexpr float kMotionPi = 3.1415927f;
constexpr int kEventOtherEndOfPath = 8;

// Under the default rounding mode a tie goes to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
double Round(double value) {
    return std::nearbyint(value);
}

// Not a number counts as 0: a NaN position never compares as past an end.
float Clamp01(float value) {
    return !(value > 0.0f) ? 0.0f : (value > 1.0f ? 1.0f : value);
}

// A speed that is no number moves nothing: it would make every position NaN.
float PathSpeedOf(float speed) {
    return speed == speed ? speed : 0.0f;
}

// Against all tests every instance, otherwise solid ones only.
bool IsFree(CInstance* self, float x, float y, bool againstAll) {
    // -3 is the target that stands for all instances.
    return againstAll ? Instance_PlaceEmpty(self, x, y, -3) : Instance_PlaceFree(self, x, y);
}

// max > 0 rounded, else 1000.
// The most one-pixel steps of one contact or outside move: each tests the
// place, so a distance of a billion pixels would hold the game for minutes.
constexpr int kMaxMoveSteps = 100000;

// A limit that is zero, negative or no number gives 1000 steps, while 0.4 rounds to 0 steps. The
// cap is compared as a float first, because converting a huge float to int is undefined.
int StepLimit(float maxDistance) {
    if (!(maxDistance > 0.0f)) return 1000;
    return maxDistance >= float(kMaxMoveSteps) ? kMaxMoveSteps : int(Round(maxDistance));
}

} // namespace

CInstance* Instance_FromSelf(KXObjectBase* self) {
    if (!self || self->objectKind != kObjectKindInstance) {
        Error_Report("current self is not an instance");
        return nullptr;
    }
    return static_cast<CInstance*>(self);
}

float Motion_Radians(float degrees) {
    return degrees * kMotionPi / 180.0f;
}

double Motion_Snap(double value) {
    double r = Round(value);
    return std::fabs(value - r) < 0.0001 ? r : value;
}

// Derives direction and speed from the components: hspeed 3 with vspeed -4 gives speed 5 and
// direction about 53.13, up and to the right. With both components 0 the direction becomes 0, so
// the old heading is lost here.
void Instance_RecomputeSpeedDirection(CInstance* instance) {
    float direction;
    if (instance->hspeed == 0.0f) {
        direction = instance->vspeed > 0.0f ? 270.0f : (instance->vspeed < 0.0f ? 90.0f : 0.0f);
    } else {
        float a = float(std::atan2(double(instance->vspeed), double(instance->hspeed)) * 180.0 / double(kMotionPi));
        direction = a > 0.0f ? 360.0f - a : -a;
    }
    direction = float(Motion_Snap(direction));
    // The snap can lift a value just under 360 to 360 itself; the remainder turns that into 0.
    instance->direction = std::fmod(direction, 360.0f);
    double h = instance->hspeed, v = instance->vspeed;
    instance->speed = float(Motion_Snap(std::sqrt(h * h + v * v)));
    Instance_MarkBoxDirty(instance);
}

// The inverse derivation. A speed of 0 clears both components but leaves direction alone, so a
// stopped instance keeps its heading.
void Instance_RecomputeHVSpeed(CInstance* instance) {
    double rad = Motion_Radians(instance->direction);
    // The cosine of 90 degrees comes out as a tiny nonzero number in floats; the snap makes hspeed
    // exactly 0, which the equality tests on hspeed rely on.
    instance->hspeed = float(Motion_Snap(float(std::cos(rad)) * instance->speed));
    instance->vspeed = float(Motion_Snap(-float(std::sin(rad)) * instance->speed));
    Instance_MarkBoxDirty(instance);
}

void Instance_SetDirection(CInstance* instance, float direction) {
    // The remainder keeps the sign of its input, so -90 stays -90 and needs the added turn to
    // become 270, while 450 becomes 90.
    float d = std::fmod(direction, 360.0f);
    if (d < 0.0f) d += 360.0f;
    instance->direction = d;
    Instance_RecomputeHVSpeed(instance);
}

void Instance_SetSpeed(CInstance* instance, float speed) {
    if (speed == instance->speed) return;
    instance->speed = speed;
    Instance_RecomputeHVSpeed(instance);
}

void Instance_SetHspeed(CInstance* instance, float hspeed) {
    if (hspeed == instance->hspeed) return;
    instance->hspeed = hspeed;
    Instance_RecomputeSpeedDirection(instance);
}

void Instance_SetVspeed(CInstance* instance, float vspeed) {
    if (vspeed == instance->vspeed) return;
    instance->vspeed = vspeed;
    Instance_RecomputeSpeedDirection(instance);
}

// Adds a vector to the current motion: direction 90 with length 2 lowers vspeed by 2, which is
// upward. Both components must be updated before speed and direction are derived from them.
void Instance_AddMotion(CInstance* instance, float direction, float length) {
    double rad = Motion_Radians(direction);
    instance->hspeed += float(std::cos(rad)) * length;
    instance->vspeed -= float(std::sin(rad)) * length;
    Instance_RecomputeSpeedDirection(instance);
}

void Instance_ApplyFrictionAndGravity(CInstance* instance) {
    // Friction works on the size of speed, whatever its sign, and a negative friction speeds the
    // instance up.
    if (instance->friction != 0.0f) {
        float s = instance->speed;
        float n = s > 0.0f ? s - instance->friction : s + instance->friction;
        bool changed = false;
        // Friction may stop the instance but not turn it round: speed 0.3 with friction 0.5 would
        // give -0.2, so it becomes 0.
        if ((s > 0.0f && n < 0.0f) || (s < 0.0f && n > 0.0f)) {
            instance->speed = 0.0f;
            changed = true;
        } else if (s != 0.0f && n != s) {
            instance->speed = n;
            changed = true;
        }
        if (changed) Instance_RecomputeHVSpeed(instance);
    }
    // Gravity acts on the components that friction has just rederived, so friction does not reduce
    // this step's gravity.
    if (instance->gravity != 0.0f) {
        double rad = Motion_Radians(instance->gravityDirection);
        instance->hspeed += float(std::cos(rad)) * instance->gravity;
        instance->vspeed -= float(std::sin(rad)) * instance->gravity;
        Instance_RecomputeSpeedDirection(instance);
    }
}

bool Instance_UpdatePath(CInstance* instance) {
    InstancePathTimelineState* state = instance->pathTimeline;
    if (!state) return false;
    const CPath* path = Path_Get(state->pathIndex);
    if (!path) return false;
    float length = path->GetLength();
    if (!(length > 0.0f)) return false;

    float theta = Motion_Radians(state->pathOrientation);
    double c = std::cos(double(theta)), s = std::sin(double(theta));
    PathPosition here = path->GetPosition(state->pathPosition);
    // A scale of 0 would divide by zero: the position does not advance.
    // A scale that is no number neither: the position does not advance.
    const float advance = state->pathSpeed * (here.speed / (state->pathScale * 100.0f)) / length;
    // Dividing by scale and length keeps the pace in pixels steady: path speed 4, point speed 100,
    // scale 1 and length 200 advance 0.02, and scale 2 advances 0.01 along a path drawn twice as
    // large. The setter clamps, so an overshoot is held at exactly 0 or 1.
    if (state->pathScale != 0.0f && advance == advance)
        Instance_SetPathPosition(instance, state->pathPosition + advance);

    bool ended = false;
    float position = state->pathPosition;
    if (!(position > 0.0f && position < 1.0f)) {
        ended = state->pathSpeed != 0.0f;
        // An end action needs a speed that points off the path. The advance comes first, so a path
        // just started at 0 with a positive advance has already left that end.
        bool farEnd = position > 1.0f || (position == 1.0f && state->pathSpeed > 0.0f);
        bool nearEnd = position < 0.0f || (position == 0.0f && state->pathSpeed < 0.0f);
        if (farEnd || nearEnd) {
            switch (state->pathEndAction) {
            case kPathActionStop:
                Instance_SetPathPosition(instance, nearEnd ? 0.0f : 1.0f);
                // The path pointer was fetched earlier, so the code below still places the
                // instance on the end point in this step.
                state->pathIndex = -1;
                break;
            case kPathActionRestart:
                Instance_SetPathPosition(instance, nearEnd ? position + 1.0f : position - 1.0f);
                break;
            case kPathActionContinue: {
                // The next lap starts where this one ended, so the start shifts by the path's
                // end-to-end vector, turned and scaled. For a vector of (100, 0) at scale 2 and
                // orientation 90 the shift is (0, -200).
                float dx = path->GetX(1.0) - path->GetX(0.0);
                float dy = path->GetY(1.0) - path->GetY(0.0);
                float ox = float((c * dx + s * dy) * state->pathScale);
                float oy = float((c * dy - s * dx) * state->pathScale);
                if (nearEnd) {
                    Instance_SetPathPosition(instance, position + 1.0f);
                    state->pathXStart -= ox;
                    state->pathYStart -= oy;
                } else {
                    Instance_SetPathPosition(instance, position - 1.0f);
                    state->pathXStart += ox;
                    state->pathYStart += oy;
                }
                break;
            }
            case kPathActionReverse:
                if (nearEnd) {
                    Instance_SetPathPosition(instance, -position);
                    // The sign is forced by the end reached rather than flipped, so the path
                    // always runs inward from there.
                    state->pathSpeed = std::fabs(state->pathSpeed);
                } else {
                    Instance_SetPathPosition(instance, 2.0f - position);
                    state->pathSpeed = -std::fabs(state->pathSpeed);
                }
                break;
            default:
                // Any other action ends the path at position 1, whichever end was reached.
                Instance_SetPathPosition(instance, 1.0f);
                state->pathIndex = -1;
                break;
            }
        }
    }

    PathPosition origin = path->GetPosition(0.0);
    PathPosition at = path->GetPosition(state->pathPosition);
    // Positions are taken relative to the path's point at 0, so pathXStart and pathYStart are
    // where that point lies in the room.
    float px = at.x - origin.x, py = at.y - origin.y;
    float nx = float((c * px + s * py) * state->pathScale + state->pathXStart);
    float ny = float((c * py - s * px) * state->pathScale + state->pathYStart);

    // The components briefly hold this step's displacement, only so that direction comes to follow
    // the path. They replace whatever friction and gravity left.
    if (instance->hspeed != nx - instance->x) {
        instance->hspeed = nx - instance->x;
        Instance_RecomputeSpeedDirection(instance);
    }
    if (instance->vspeed != ny - instance->y) {
        instance->vspeed = ny - instance->y;
        Instance_RecomputeSpeedDirection(instance);
    }
    // Clearing speed through the recompute zeroes hspeed and vspeed but keeps the new direction.
    // Without it Instance_StepMotion would add the displacement a second time.
    if (instance->speed != 0.0f) {
        instance->speed = 0.0f;
        Instance_RecomputeHVSpeed(instance);
    }
    Instance_SetPosition(instance, nx, ny);
    return ended;
}

void Instance_StepMotion(CInstance* instance, uint64_t passStamp) {
    Instance_ApplyFrictionAndGravity(instance);
    if (Instance_UpdatePath(instance) && instance->creationStamp <= passStamp)
        PerformEventCatch(instance, instance, kEventOther, kEventOtherEndOfPath);
    Instance_SetPosition(instance, instance->x + instance->hspeed, instance->y + instance->vspeed);
}

void Instance_MoveAll(CInstance* first, uint64_t passStamp) {
    for (CInstance* instance = first; instance;) {
        // The event may change the list: take the next link first.
        CInstance* next = instance->nextActive;
        // The flag is read at the instance's turn, so one that an earlier instance's event
        // destroyed in this pass does not move.
        if (!(instance->instanceFlags & kInstanceFlagDestroyed)) Instance_StepMotion(instance, passStamp);
        instance = next;
    }
}

void Instance_StartPath(CInstance* instance, int pathIndex, float speed, float scale, float orientation,
                        bool relative, int endAction) {
    // The index is stored before any check, so a negative one simply takes the instance off its
    // path.
    Instance_SetPathIndex(instance, pathIndex);
    if (pathIndex < 0) return;
    InstancePathTimelineState* state = Instance_PathTimeline(instance);
    const CPath* path = Path_Get(pathIndex);
    if (!path || !(path->GetLength() > 0.0f)) {
        state->pathIndex = -1;
        return;
    }
    state->pathSpeed = PathSpeedOf(speed);
    // The sign of the speed picks the starting end, so the speed must be stored first. The
    // previous position starts equal to it.
    Instance_SetPathPosition(instance, state->pathSpeed >= 0.0f ? 0.0f : 1.0f);
    Instance_SetPathPositionPrevious(instance, state->pathPosition);
    state->pathScale = scale;
    if (scale < 0.0f) {
        state->pathIndex = -1;
        return;
    }
    state->pathOrientation = orientation;
    state->pathEndAction = endAction;
    // A relative path puts its point at 0 where the instance stands; otherwise the instance jumps
    // to the path's starting end.
    if (relative) {
        state->pathXStart = instance->x;
        state->pathYStart = instance->y;
    } else {
        PathPosition p = path->GetPosition(state->pathSpeed < 0.0f ? 1.0 : 0.0);
        Instance_SetPosition(instance, p.x, p.y);
        PathPosition origin = path->GetPosition(0.0);
        state->pathXStart = origin.x;
        state->pathYStart = origin.y;
    }
}

void Instance_SetPathIndex(CInstance* instance, int path) {
    Instance_PathTimeline(instance)->pathIndex = path;
}
void Instance_SetPathPosition(CInstance* instance, float position) {
    Instance_PathTimeline(instance)->pathPosition = Clamp01(position);
}
void Instance_SetPathPositionPrevious(CInstance* instance, float position) {
    Instance_PathTimeline(instance)->pathPositionPrevious = Clamp01(position);
}
void Instance_SetPathSpeed(CInstance* instance, float speed) {
    Instance_PathTimeline(instance)->pathSpeed = PathSpeedOf(speed);
}
void Instance_SetPathScale(CInstance* instance, float scale) {
    Instance_PathTimeline(instance)->pathScale = scale;
}
void Instance_SetPathOrientation(CInstance* instance, float orientation) {
    Instance_PathTimeline(instance)->pathOrientation = orientation;
}
void Instance_SetPathEndAction(CInstance* instance, int action) {
    Instance_PathTimeline(instance)->pathEndAction = action;
}

// --- Move commands ---------------------------------------------------------------

void Instance_MoveBounce(KXObjectBase* self, bool advanced, bool againstAll) {
    CInstance* instance = Instance_FromSelf(self);
    if (!instance) return;
    bool stuck = false;
    // An instance that already overlaps goes back to its previous place, and the tests below start
    // from there.
    if (!IsFree(instance, instance->x, instance->y, againstAll)) {
        Instance_SetPosition(instance, instance->xprevious, instance->yprevious);
        stuck = true;
    }
    float x = instance->x, y = instance->y;
    if (!advanced) {
        float h = instance->hspeed, v = instance->vspeed;
        // Each axis is tried alone. With h 4 and v 3 against a wall on the right, only the
        // sideways move is blocked and hspeed becomes -4. If both axes are free but the diagonal
        // is not, it is a corner and both reverse.
        bool a = IsFree(instance, x + h, y, againstAll);
        bool b = IsFree(instance, x, y + v, againstAll);
        if (!a && b) {
            Instance_SetHspeed(instance, -h);
        } else if (!a && !b) {
            Instance_SetHspeed(instance, -h);
            Instance_SetVspeed(instance, -instance->vspeed);
        } else if (a && !b) {
            Instance_SetVspeed(instance, -v);
        } else if (!IsFree(instance, x + h, y + v, againstAll)) {
            Instance_SetHspeed(instance, -h);
            Instance_SetVspeed(instance, -instance->vspeed);
        }
        return;
    }
    float speed = instance->speed;
    auto freeAt = [&](float angle) {
        double rad = Motion_Radians(angle);
        return IsFree(instance, x + float(std::cos(rad)) * speed, y - float(std::sin(rad)) * speed,
                      againstAll);
    };
    // Searches both ways from the heading, rounded to 10 degrees, for the nearest free angle. The
    // heading itself is not tried, only angles 10 to 350 degrees away.
    float h = float(Round(instance->direction / 10.0f) * 10.0);
    bool blocked = false;
    float a1 = h;
    for (int k = 0; k < 35; ++k) {
        a1 -= 10.0f;
        if (freeAt(a1)) break;
        blocked = true;
    }
    float a2 = h;
    bool firstCounterFree = false;
    for (int k = 0; k < 35; ++k) {
        a2 += 10.0f;
        bool free = freeAt(a2);
        if (k == 0) firstCounterFree = free;
        if (free) break;
        blocked = true;
    }
    if (firstCounterFree && !stuck && !blocked) return;
    // Mirrors the heading about the blocked range. With heading 30 and a wall that leaves -90 and
    // 90 as the nearest free angles, this gives -90 + 90 + 180 - 30 = 150. If nothing was blocked
    // but the instance was stuck, it turns straight back.
    Instance_SetDirection(instance, a1 + a2 + 180.0f - h);
}

void Instance_MoveContact(KXObjectBase* self, float direction, float maxDistance, bool againstAll) {
    CInstance* instance = Instance_FromSelf(self);
    if (!instance) return;
    int n = StepLimit(maxDistance);
    // An instance that already overlaps stays put; contact is sought only from a free place.
    if (!IsFree(instance, instance->x, instance->y, againstAll)) return;
    double rad = Motion_Radians(direction);
    float dx = float(std::cos(rad)), dy = float(std::sin(rad));
    for (int k = 0; k < n; ++k) {
        float nx = instance->x + dx, ny = instance->y - dy;
        // The next place is tested before moving, so the instance stops on the last free one: free
        // up to x 5 and blocked at 6, it ends at 5.
        if (!IsFree(instance, nx, ny, againstAll)) break;
        Instance_SetPosition(instance, nx, ny);
    }
}

void Instance_MoveOutside(KXObjectBase* self, float direction, float maxDistance, bool againstAll) {
    CInstance* instance = Instance_FromSelf(self);
    if (!instance) return;
    int n = StepLimit(maxDistance);
    double rad = Motion_Radians(direction);
    float dx = float(std::cos(rad)), dy = float(std::sin(rad));
    // The current place is tested before each step, so a free instance does not move. When the
    // steps run out, it may still overlap.
    for (int k = 0; k < n && !IsFree(instance, instance->x, instance->y, againstAll); ++k)
        Instance_SetPosition(instance, instance->x + dx, instance->y - dy);
}

void Instance_MoveTowardsPoint(KXObjectBase* self, float x, float y, float speed) {
    if (!self || self->objectKind != kObjectKindInstance) return;
    CInstance* instance = static_cast<CInstance*>(self);
    // The offset to the point serves only to derive direction, and the speed must come last to
    // scale it. From (0, 0) towards (30, 40) at speed 5, the components go from 30 and 40 to 3 and
    // 4.
    Instance_SetHspeed(instance, x - instance->x);
    Instance_SetVspeed(instance, y - instance->y);
    Instance_SetSpeed(instance, speed);
}

void Instance_MoveSnap(KXObjectBase* self, float hgrid, float vgrid) {
    CInstance* instance = Instance_FromSelf(self);
    if (!instance) return;
    // A grid of 0 or less leaves its axis alone, which also avoids dividing by 0. With a grid of
    // 16, x 37 becomes 32.
    float x = hgrid > 0.0f ? float(Round(instance->x / hgrid) * hgrid) : instance->x;
    float y = vgrid > 0.0f ? float(Round(instance->y / vgrid) * vgrid) : instance->y;
    Instance_SetPosition(instance, x, y);
}
