// The assets area's own timeline events, for a runtime without the world
// (the runner installs the world's at start-up): a moment's event is just
// its code object, run directly. The record is private to this file; it
// travels as an opaque CEvent pointer.
#include "assets/services/TimelineServices.h"

#include "core/code/CCode.h"
#include "core/code/CodeTable.h"
#include "core/code/ScriptRegistry.h"
#include "core/services/Instance.h"
#include "core/value/HeldValue.h"

namespace {

struct DefaultTimelineEvent {
    CCode* code = nullptr;
};

DefaultTimelineEvent* DefaultTimelineEvent_Of(CEvent* event) {
    return reinterpret_cast<DefaultTimelineEvent*>(event);
}

CEvent* DefaultTimelineEvent_Create(int32_t codeIndex) {
    return reinterpret_cast<CEvent*>(new DefaultTimelineEvent{TimelineEvent_NewCode(codeIndex)});
}

void DefaultTimelineEvent_Free(CEvent* event) {
    if (!event) return;
    delete DefaultTimelineEvent_Of(event)->code;
    delete DefaultTimelineEvent_Of(event);
}

void DefaultTimelineEvent_Perform(CEvent* event, CInstance* instance) {
    if (!event || !DefaultTimelineEvent_Of(event)->code) return;
    HeldValue result;
    Code_Execute(instance, instance, DefaultTimelineEvent_Of(event)->code, &result.value, 0);
}

void DefaultTimelineScript_Perform(int script, CInstance* instance) {
    HeldValue result;
    Script_Perform(script, instance, instance, 0, &result.value, nullptr);
}

constexpr TimelineServiceHooks kDefaultTimelineServices = {
    DefaultTimelineEvent_Create, DefaultTimelineEvent_Free, DefaultTimelineEvent_Perform,
    DefaultTimelineScript_Perform};

} // namespace

const TimelineServiceHooks& TimelineServices_DefaultHooks() {
    return kDefaultTimelineServices;
}
