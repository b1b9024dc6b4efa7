// Timelines of the asset registry run the world's events: a moment read from
// the data file becomes a CEvent of its own (owned by its timeline, not by
// the objects' handler pool, which a later OBJT load empties).
#include "world/events/WorldTimelines.h"

#include "assets/services/TimelineServices.h"
#include "assets/timeline/TimeLine.h"
#include "core/code/CCode.h"
#include "core/code/ScriptRegistry.h"
#include "core/services/GameDataInfo.h"
#include "core/value/HeldValue.h"
#include "world/events/EventDispatch.h"
#include "world/objects/Objects.h"

namespace {

CEvent* CreateEvent(int32_t codeIndex) {
    const GameDataInfo& info = GameData_Info();
    CCode* code =
        codeIndex >= 0 && (info.hasCodeEntries || info.compiledMode) ? new CCode(codeIndex, false) : nullptr;
    return new CEvent{code, -1};
}

void FreeEvent(CEvent* event) {
    if (!event) return;
    delete event->code;
    delete event;
}

void PerformEvent(CEvent* event, CInstance* instance) {
    if (event) event->Execute(instance, instance);
}

void PerformScript(int script, CInstance* instance) {
    HeldValue result;
    Script_Perform(script, instance, instance, 0, &result.value, nullptr);
}

} // namespace

void WorldTimelines_Install() {
    static constexpr TimelineServiceHooks kHooks = {CreateEvent, FreeEvent, PerformEvent, PerformScript};
    TimelineServices_SetHooks(&kHooks);
}

bool Timeline_GetMoment(int timelineIndex, int momentIndex, TimelineMoment* out) {
    const CTimeLine* line = TimeLine_Get(timelineIndex);
    if (!line || momentIndex < 0 || momentIndex >= line->GetMomentCount()) return false;
    out->time = line->GetMomentTime(momentIndex);
    out->entry = line->GetMomentEvent(momentIndex);
    return true;
}
