#pragma once
// Stepping towards a goal: straight (linear) or turning away from obstacles
// (potential field), one step per call or recorded into a path.

#include "core/services/Instance.h"

class CPath;

struct PotentialSettings {
    float maxRotation = 30.0f;  // degrees per step
    float rotationStep = 10.0f; // degrees between tried directions
    float ahead = 3.0f;         // look-ahead in steps
    bool onSpot = true;         // turn without moving when no direction works
};

PotentialSettings& MP_Settings();
// Stores each number raised to 1 when below 1, and the flag.
bool MP_PotentialSettings(float maxrot, float rotstep, float ahead, bool onspot);

// Degrees from (x1, y1) to (x2, y2), 0 right, counter-clockwise on screen.
float Motion_PointDirection(float x1, float y1, float x2, float y2);

// obj -3 with checkall: every instance is an obstacle; -3 without: the
// solid ones; otherwise the instances of obj.
bool MP_IsFree(CInstance* instance, float x, float y, int obj, bool checkall);
bool MP_TryDirection(float direction, CInstance* instance, float stepsize, int obj, bool checkall);

// Each reports "current self is not an instance" and answers false when
// self is no instance.
bool MP_LinearStep(KXObjectBase* self, float x, float y, float stepsize, int obj, bool checkall);
bool MP_LinearPath(KXObjectBase* self, CPath* path, float x, float y, float stepsize, int obj, bool checkall);
bool MP_PotentialStep(KXObjectBase* self, float x, float y, float stepsize, int obj, bool checkall);
bool MP_PotentialPath(KXObjectBase* self, CPath* path, float x, float y, float stepsize, float factor,
                      int obj, bool checkall);

// Most steps a recorded walk takes before it gives up.
constexpr int kMotionPathMaxSteps = 20000;

// True when the instance placed at (x, y) meets an instance of target (the
// instance commands' test, InstanceCommands.h).
bool Instance_PlaceMeeting(KXObjectBase* self, float x, float y, int target);
