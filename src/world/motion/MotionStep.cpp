/*
 * Moves an instance towards a goal one step at a time, or walks it there on trial and records the
 * route in a path. The step functions move the live instance and answer whether the goal was
 * within reach. The path functions call them in a loop, add points as they go and then put the
 * instance back. Obstacle tests go through MP_IsFree, and potential steps share the limits held by
 * MP_Settings.
 */
#include "world/motion/MotionStep.h"

#include "assets/path/Path.h"
#include "world/instance/InstanceModel.h"
#include "world/instance/InstanceMotion.h"

#include <cmath>

namespace {

constexpr float kPi = 3.14159265358979f;

// Adds or subtracts whole turns; huge values are reduced first so the loops
// end (adding 360 to them changes nothing).
float Wrap(float d, bool zeroIsFull) {
    // An infinite angle would never leave the loops below, so it goes back unchanged, as does NaN.
    if (!std::isfinite(d)) return d;
    if (std::fabs(d) > 36000.0f) d = std::fmod(d, 360.0f);
    if (zeroIsFull)
        while (d <= 0.0f)
            d += 360.0f;
    else
        while (d < 0.0f)
            d += 360.0f;
    while (d >= 360.0f)
        d -= 360.0f;
    return d;
}

// The state before a trial walk. Restore must run on each way out once the walk has begun, because
// the steps move the real instance.
struct Saved {
    CInstance* instance;
    float x, y, direction;
    void Restore() const {
        Instance_SetPosition(instance, x, y);
        Instance_SetDirection(instance, direction);
    }
};

} // namespace

PotentialSettings& MP_Settings() {
    static PotentialSettings settings;
    return settings;
}

// The floor of 1 on rotationStep keeps the turn loop of MP_PotentialStep advancing to its end.
bool MP_PotentialSettings(float maxrot, float rotstep, float ahead, bool onspot) {
    PotentialSettings& s = MP_Settings();
    s.maxRotation = maxrot < 1.0f ? 1.0f : maxrot;
    s.rotationStep = rotstep < 1.0f ? 1.0f : rotstep;
    s.ahead = ahead < 1.0f ? 1.0f : ahead;
    s.onSpot = onspot;
    return true;
}

float Motion_PointDirection(float x1, float y1, float x2, float y2) {
    const float dx = x2 - x1, dy = y2 - y1;
    if (dx == 0.0f) return dy > 0.0f ? 270.0f : (dy < 0.0f ? 90.0f : 0.0f);
    // y grows downwards, so the sign is flipped: from (0, 0) to (10, -10) a is -45 and the result
    // 45; to (10, 10) a is 45 and the result 315.
    const float a = std::atan2(dy, dx) * 180.0f / kPi;
    return a <= 0.0f ? -a : 360.0f - a;
}

bool MP_IsFree(CInstance* instance, float x, float y, int obj, bool checkall) {
    if (obj != -3) return !Instance_PlaceMeeting(instance, x, y, obj);
    if (checkall) return Instance_PlaceEmpty(instance, x, y, -3);
    return Instance_PlaceFree(instance, x, y);
}

bool MP_TryDirection(float t, CInstance* instance, float stepsize, int obj, bool checkall) {
    const PotentialSettings& s = MP_Settings();
    const float wanted = Wrap(t, true);
    const float current = Wrap(instance->direction, false);
    float diff = std::fabs(wanted - current);
    // Takes the shorter way round: 350 against 10 differs by 340, which becomes 20.
    if (diff > 180.0f) diff = 360.0f - diff;
    if (diff > s.maxRotation) return false;
    const float r = Motion_Radians(t);
    const float c = std::cos(r), sn = std::sin(r);
    // With the default look-ahead of 3 and a stepsize of 4 this probes 12 units away, before the
    // landing point 4 units away is tested.
    if (!MP_IsFree(instance, instance->x + c * stepsize * s.ahead, instance->y - sn * stepsize * s.ahead, obj,
                   checkall))
        return false;
    const float nx = instance->x + c * stepsize, ny = instance->y - sn * stepsize;
    if (!MP_IsFree(instance, nx, ny, obj, checkall)) return false;
    Instance_SetDirection(instance, t);
    Instance_SetPosition(instance, nx, ny);
    return true;
}

bool MP_LinearStep(KXObjectBase* self, float x, float y, float stepsize, int obj, bool checkall) {
    CInstance* instance = Instance_FromSelf(self);
    if (!instance) return false;
    if (instance->x == x && instance->y == y) return true;
    const float dx = x - instance->x, dy = y - instance->y;
    const float d = std::sqrt(dx * dx + dy * dy);
    float tx = x, ty = y;
    bool reached = true;
    if (!(stepsize >= d)) {
        // From (0, 0) to (30, 40) with stepsize 10, d is 50 and the step ends at (6, 8).
        tx = instance->x + dx * stepsize / d;
        ty = instance->y + dy * stepsize / d;
        reached = false;
    }
    if (MP_IsFree(instance, tx, ty, obj, checkall)) {
        Instance_SetDirection(instance, Motion_PointDirection(instance->x, instance->y, tx, ty));
        Instance_SetPosition(instance, tx, ty);
    }
    // Tells that the goal lay within one step, even when an obstacle kept the instance from
    // moving.
    return reached;
}

bool MP_LinearPath(KXObjectBase* self, CPath* path, float x, float y, float stepsize, int obj,
                   bool checkall) {
    CInstance* instance = Instance_FromSelf(self);
    if (!instance || !path || !(stepsize > 0.0f)) return false;
    const Saved saved{instance, instance->x, instance->y, instance->direction};
    path->Clear();
    path->SetKind(0);
    path->SetClosed(false);
    for (int step = 0; step < kMotionPathMaxSteps; ++step) {
        path->AddPoint(instance->x, instance->y, 100.0f);
        const float bx = instance->x, by = instance->y;
        if (MP_LinearStep(instance, x, y, stepsize, obj, checkall)) {
            path->AddPoint(x, y, 100.0f);
            saved.Restore();
            return true;
        }
        // A straight walk has no other way to try, so a step without movement would only repeat
        // until the limit.
        if (instance->x == bx && instance->y == by) break;
    }
    saved.Restore();
    return false;
}

bool MP_PotentialStep(KXObjectBase* self, float x, float y, float stepsize, int obj, bool checkall) {
    CInstance* instance = Instance_FromSelf(self);
    if (!instance) return false;
    if (instance->x == x && instance->y == y) return true;
    const float dx = x - instance->x, dy = y - instance->y;
    if (stepsize >= std::sqrt(dx * dx + dy * dy)) {
        if (MP_IsFree(instance, x, y, obj, checkall)) {
            Instance_SetDirection(instance, Motion_PointDirection(instance->x, instance->y, x, y));
            Instance_SetPosition(instance, x, y);
        }
        return true;
    }
    const PotentialSettings& s = MP_Settings();
    const float g = Motion_PointDirection(instance->x, instance->y, x, y);
    // With the default 10 degrees the turns are 0, 10 and so on up to 170, clockwise side (g -
    // turn) first, so the smallest workable turn wins.
    for (float turn = 0.0f; turn < 180.0f; turn += s.rotationStep) {
        if (MP_TryDirection(g - turn, instance, stepsize, obj, checkall)) return false;
        if (MP_TryDirection(g + turn, instance, stepsize, obj, checkall)) return false;
    }
    // The new direction lets the next call try headings that maxRotation ruled out this time.
    if (s.onSpot) Instance_SetDirection(instance, instance->direction + s.maxRotation);
    return false;
}

bool MP_PotentialPath(KXObjectBase* self, CPath* path, float x, float y, float stepsize, float factor,
                      int obj, bool checkall) {
    CInstance* instance = Instance_FromSelf(self);
    if (!instance || !path || !(factor >= 1.0f) || !(stepsize > 0.0f)) return false;
    const Saved saved{instance, instance->x, instance->y, instance->direction};
    const float dx = x - instance->x, dy = y - instance->y;
    const float d0 = std::sqrt(dx * dx + dy * dy);
    path->Clear();
    path->SetKind(0);
    path->SetClosed(false);
    path->AddPoint(instance->x, instance->y, 100.0f);
    float previous = path->GetLength();
    int still = 0;
    for (int step = 0;; ++step) {
        if (MP_PotentialStep(instance, x, y, stepsize, obj, checkall)) break;
        path->AddPoint(instance->x, instance->y, 100.0f);
        const float length = path->GetLength();
        // The route may be at most factor times the straight distance: 100 units with factor 4
        // gives up beyond 400.
        if (length > d0 * factor || step >= kMotionPathMaxSteps) {
            saved.Restore();
            return false;
        }
        // Turning on the spot adds no length, so 100 such steps in a row are allowed before the
        // walk counts as stuck.
        still = length == previous ? still + 1 : 0;
        previous = length;
        if (still > 100) {
            saved.Restore();
            return false;
        }
    }
    path->AddPoint(x, y, 100.0f);
    saved.Restore();
    return true;
}
