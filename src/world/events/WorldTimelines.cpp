// Timelines of the asset registry run the world's events: a moment read from
// the data file becomes a CEvent of its own (owned by its timeline, not by
// the objects' handler pool, which a later OBJT load empties).
#include "world/events/WorldTimelines.h"

#include "assets/services/TimelineServices.h"
#include "assets/timeline/TimeLine.h"
#include "core/code/CCode.h"
#include "world/events/EventDispatch.h"
#include "world/objects/Objects.h"

namespace {

CEvent* CreateEvent(int32_t codeIndex) {
    return new CEvent{TimelineEvent_NewCode(codeIndex), -1};
}

void FreeEvent(CEvent* event) {
    if (!event) return;
    delete event->code;
    delete event;
}

void PerformEvent(CEvent* event, CInstance* instance) {
    if (event) event->Execute(instance, instance);
}

} // namespace

void WorldTimelines_Install() {
    // Scripts run for a moment the same way with or without the world.
    const TimelineServiceHooks hooks = {CreateEvent, FreeEvent, PerformEvent,
                                        TimelineServices_DefaultHooks().performScript};
    TimelineServices_SetHooks(&hooks);
}

bool Timeline_GetMoment(int timelineIndex, int momentIndex, TimelineMoment* out) {
    const CTimeLine* line = TimeLine_Get(timelineIndex);
    if (!line || momentIndex < 0 || momentIndex >= line->GetMomentCount()) return false;
    out->time = line->GetMomentTime(momentIndex);
    out->entry = line->GetMomentEvent(momentIndex);
    return true;
}
