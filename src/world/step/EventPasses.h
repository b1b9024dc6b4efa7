#pragma once
// The per-step event passes: step, alarms, timelines, other events (outside
// room, boundaries, views) and the motion phase. Each takes an event-pass
// stamp so that instances made during the pass wait for the next one.

#include "core/services/Instance.h"

constexpr int kEventStepNormal = 0;
constexpr int kEventStepBegin = 1;
constexpr int kEventStepEnd = 2;

// Step event (3, subtype): 1 begin step, 0 step, 2 end step.
void HandleStep(int subtype);
// Counts down alarm n of the instances whose object answers it and raises
// the alarm when it reaches 0.
void HandleAlarm();
// Advances running timelines and runs the moments passed.
void HandleTimelines();
// Outside room (once per leaving), intersect boundary, outside view and
// boundary view events.
void HandleOther();
// The motion phase: friction, gravity, paths and the move of every active
// instance; when the room has a physics world it steps instead (told
// whether any instance follows a path) and the answer is true.
bool HandleInstanceMovement(bool anyPath);

// The instance's timeline record, -1 when it has none.
float Instance_GetTimelinePosition(const CInstance* instance);
float Instance_GetTimelineSpeed(const CInstance* instance);
// Store into the record, making it first when missing.
void Instance_SetTimelinePosition(CInstance* instance, float value);
void Instance_SetTimelinePositionPrevious(CInstance* instance, float value);

// The physics world's step for rooms that have one (the physics area
// installs it; none steps nothing).
using PhysicsStepHook = void (*)(void* world, int rate, bool anyPath);
void WorldStep_SetPhysicsStep(PhysicsStepHook hook);
