// Until the world installs its events, a moment's event is just its code
// object, made when the game has code to bind it to, and run directly. The
// record is private to this file; it travels as an opaque CEvent pointer.
#include "assets/services/TimelineServices.h"

#include "core/code/CCode.h"
#include "core/code/CodeTable.h"
#include "core/code/ScriptRegistry.h"
#include "core/services/GameDataInfo.h"
#include "core/services/Instance.h"

namespace {

struct StandInEvent {
    CCode* code = nullptr;
};

StandInEvent* Of(CEvent* event) {
    return reinterpret_cast<StandInEvent*>(event);
}

CEvent* Create(int32_t codeIndex) {
    auto* event = new StandInEvent;
    const GameDataInfo& info = GameData_Info();
    if (codeIndex >= 0 && (info.hasCodeEntries || info.compiledMode))
        event->code = new CCode(codeIndex, false);
    return reinterpret_cast<CEvent*>(event);
}

void Free(CEvent* event) {
    if (!event) return;
    delete Of(event)->code;
    delete Of(event);
}

void Perform(CEvent* event, CInstance* instance) {
    if (!event || !Of(event)->code) return;
    RValue result;
    Code_Execute(instance, instance, Of(event)->code, &result, 0);
    result.Free();
}

void PerformScript(int script, CInstance* instance) {
    RValue result;
    Script_Perform(script, instance, instance, 0, &result, nullptr);
    result.Free();
}

constexpr TimelineServiceHooks kStandIn = {Create, Free, Perform, PerformScript};

} // namespace

const TimelineServiceHooks& TimelineServices_StandInHooks() {
    return kStandIn;
}
