/*
 * Forwards the creating, freeing and running of timeline events and scripts to one replaceable
 * table of functions, which starts out as the default table.
 */
#include "assets/services/TimelineServices.h"

#include "core/code/CCode.h"
#include "core/services/GameDataInfo.h"

namespace {

// The local static is filled on first use, so even a call made during static initialisation finds
// a complete table.
TimelineServiceHooks& Hooks() {
    static TimelineServiceHooks hooks = TimelineServices_DefaultHooks();
    return hooks;
}

} // namespace

void TimelineServices_SetHooks(const TimelineServiceHooks* hooks) {
    Hooks() = hooks ? *hooks : TimelineServices_DefaultHooks();
}

CCode* TimelineEvent_NewCode(int32_t codeIndex) {
    const GameDataInfo& info = GameData_Info();
    return codeIndex >= 0 && (info.hasCodeEntries || info.compiledMode) ? new CCode(codeIndex, false)
                                                                        : nullptr;
}

CEvent* TimelineEvent_Create(int32_t codeIndex) {
    return Hooks().createEvent(codeIndex);
}

// The event must come from the table now installed, because each table casts the pointer to its
// own record type.
void TimelineEvent_Free(CEvent* event) {
    Hooks().freeEvent(event);
}

void TimelineEvent_Perform(CEvent* event, CInstance* instance) {
    Hooks().performEvent(event, instance);
}

void TimelineScript_Perform(int script, CInstance* instance) {
    Hooks().performScript(script, instance);
}
