#pragma once
// What timelines need of the world: the event that a moment stored in the
// data file runs (the world's CEvent, built the way objects build theirs),
// and running that event or a script for an instance. The world area lies
// above this one and installs its bodies (TimelineServices_SetHooks); until
// then the defaults of TimelineServices_Default.cpp serve.

#include <cstdint>

class CInstance;
struct CEvent;

struct TimelineServiceHooks {
    CEvent* (*createEvent)(int32_t codeIndex);
    void (*freeEvent)(CEvent* event);
    void (*performEvent)(CEvent* event, CInstance* instance);
    void (*performScript)(int script, CInstance* instance);
};
// Installs a complete table (copied); null puts the defaults back.
void TimelineServices_SetHooks(const TimelineServiceHooks* hooks);
const TimelineServiceHooks& TimelineServices_DefaultHooks();

// The code object of a moment whose first action names code entry codeIndex:
// none for -1 or when the game has no code to bind it to. The event owns it.
class CCode;
CCode* TimelineEvent_NewCode(int32_t codeIndex);

// The event of a moment whose first action names code entry codeIndex (-1:
// no action, the event has no code). Owned by the timeline.
CEvent* TimelineEvent_Create(int32_t codeIndex);
void TimelineEvent_Free(CEvent* event);
// Runs the event's code with the instance as self and other.
void TimelineEvent_Perform(CEvent* event, CInstance* instance);
// Runs script index for the instance, with no arguments.
void TimelineScript_Perform(int script, CInstance* instance);
