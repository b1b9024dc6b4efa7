#pragma once
// What timelines need of the world: the event that a moment stored in the
// data file runs (the world's CEvent, built the way objects build theirs),
// and running that event or a script for an instance. The world area
// provides these; TimelineServices_StandIn.cpp does until it exists.

#include <cstdint>

class CEvent;
class CInstance;

// The event of a moment whose first action names code entry codeIndex (-1:
// no action, the event has no code). Owned by the timeline.
CEvent* TimelineEvent_Create(int32_t codeIndex);
void TimelineEvent_Free(CEvent* event);
// Runs the event's code with the instance as self and other.
void TimelineEvent_Perform(CEvent* event, CInstance* instance);
// Runs script index for the instance, with no arguments.
void TimelineScript_Perform(int script, CInstance* instance);
