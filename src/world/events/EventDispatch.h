#pragma once
// Event dispatch: finds an object's handler for an event key, refuses
// runaway nesting, records the running event in the event context and runs
// the handler with the instance as self. The context and the nesting depth
// are restored by a scope guard, so an exception leaving a handler (through
// event_inherited, the asynchronous pump or a script try) never leaves them
// changed. Main thread only.

#include "assets/timeline/TimeLine.h"
#include "core/services/Instance.h"

constexpr int kEventDepthLimit = 32;
constexpr const char* kEventDepthError =
    "PerformEvent recursion depth failure - check for infinite loops, check objects for parenting";

// Runs the handler of (type, subtype) of the object with that index; nothing
// when the object or the handler does not exist. The 33rd nested run reports
// kEventDepthError and runs nothing.
void PerformEvent(CInstance* instance, CInstance* other, int objectIndex, int type, int subtype);
// The gate: no current room, a clean-up after a runtime error, or a pending
// room change (except the listed types of persistent instances or rooms)
// run nothing.
void PerformEventChecked(CInstance* instance, CInstance* other, int objectIndex, int type, int subtype);
// The passes' entry: a script exception leaving the handler goes to the
// unhandled-exception report.
void PerformEventCatch(CInstance* instance, CInstance* other, int type, int subtype);
// Every live instance of the current room's active list, head to tail,
// but those made while the walk runs.
void PerformEventAll(int type, int subtype);
// event_inherited: the parent's handler of the running event.
void Event_PerformInherited(CInstance* self, CInstance* other);

// The running handler nesting (0 outside handlers).
int Event_Depth();
// The argument_relative flag; false while any handler runs.
bool& Event_ArgumentRelative();

// A timeline moment: its time and what it runs.
struct TimelineMoment {
    int time = 0;
    MomentEntry entry;
};
// Runs one moment of a timeline (event type 100000, subtype the moment's
// time, object the timeline); counts in the nesting depth like an event.
void Timeline_PerformMoment(CInstance* instance, CInstance* other, int timelineIndex, int momentIndex);
// The moment of a timeline, false when the timeline or moment does not
// exist (the asset registry of timelines answers).
bool Timeline_GetMoment(int timelineIndex, int momentIndex, TimelineMoment* out);
