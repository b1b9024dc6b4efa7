#pragma once
// Instance motion: direction and speed kept in step with hspeed and vspeed,
// friction and gravity per step, path following with its end actions, and
// the move commands.

#include "core/services/Instance.h"

// Path end actions.
constexpr int kPathActionStop = 0;
constexpr int kPathActionRestart = 1;
constexpr int kPathActionContinue = 2;
constexpr int kPathActionReverse = 3;

// The instance behind a command's self; reports an error and gives null
// when self is no instance.
CInstance* Instance_FromSelf(KXObjectBase* self);

// Degrees to radians the way motion does it: in 32-bit reals.
float Motion_Radians(float degrees);
// Nearest integer when within 0.0001 of it, else the value.
double Motion_Snap(double value);

void Instance_RecomputeSpeedDirection(CInstance* instance);
void Instance_RecomputeHVSpeed(CInstance* instance);
void Instance_SetDirection(CInstance* instance, float direction);
void Instance_SetSpeed(CInstance* instance, float speed);
void Instance_SetHspeed(CInstance* instance, float hspeed);
void Instance_SetVspeed(CInstance* instance, float vspeed);
void Instance_AddMotion(CInstance* instance, float direction, float length);
void Instance_ApplyFrictionAndGravity(CInstance* instance);
// True when an end of the path was reached this step with a path speed.
bool Instance_UpdatePath(CInstance* instance);
// One instance's share of the motion phase: friction and gravity, the path,
// the end-of-path event when the path reached an end and the instance is
// not newer than the pass, then the move by hspeed and vspeed (so speeds the
// event sets move the instance in the same step).
void Instance_StepMotion(CInstance* instance, uint64_t passStamp);
// The motion phase over an active list (a room without a physics world):
// the end-of-path event goes to instances not newer than the pass.
void Instance_MoveAll(CInstance* first, uint64_t passStamp);
void Instance_StartPath(CInstance* instance, int path, float speed, float scale, float orientation,
                        bool relative, int endAction);

// The path record's setters: each makes the record when missing; positions
// are clamped to 0..1.
void Instance_SetPathIndex(CInstance* instance, int path);
void Instance_SetPathPosition(CInstance* instance, float position);
void Instance_SetPathPositionPrevious(CInstance* instance, float position);
void Instance_SetPathSpeed(CInstance* instance, float speed);
void Instance_SetPathScale(CInstance* instance, float scale);
void Instance_SetPathOrientation(CInstance* instance, float orientation);
void Instance_SetPathEndAction(CInstance* instance, int action);

// Move commands; self may be any object, all but MoveTowardsPoint report
// an error when it is no instance.
void Instance_MoveBounce(KXObjectBase* self, bool advanced, bool againstAll);
void Instance_MoveContact(KXObjectBase* self, float direction, float maxDistance, bool againstAll);
void Instance_MoveOutside(KXObjectBase* self, float direction, float maxDistance, bool againstAll);
void Instance_MoveTowardsPoint(KXObjectBase* self, float x, float y, float speed);
void Instance_MoveSnap(KXObjectBase* self, float hgrid, float vgrid);

// Place tests of the instance commands (InstanceCommands.h).
bool Instance_PlaceEmpty(KXObjectBase* self, float x, float y, int target);
bool Instance_PlaceFree(KXObjectBase* self, float x, float y);
