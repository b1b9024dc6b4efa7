#include "assets/services/TimelineServices.h"

namespace {

TimelineServiceHooks& Hooks() {
    static TimelineServiceHooks hooks = TimelineServices_StandInHooks();
    return hooks;
}

} // namespace

void TimelineServices_SetHooks(const TimelineServiceHooks* hooks) {
    Hooks() = hooks ? *hooks : TimelineServices_StandInHooks();
}

CEvent* TimelineEvent_Create(int32_t codeIndex) {
    return Hooks().createEvent(codeIndex);
}

void TimelineEvent_Free(CEvent* event) {
    Hooks().freeEvent(event);
}

void TimelineEvent_Perform(CEvent* event, CInstance* instance) {
    Hooks().performEvent(event, instance);
}

void TimelineScript_Perform(int script, CInstance* instance) {
    Hooks().performScript(script, instance);
}
