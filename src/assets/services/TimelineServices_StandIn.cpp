// Until the world's events exist, a moment's event is just its code object,
// made when the game has code to bind it to, and run directly.
#include "assets/services/TimelineServices.h"

#include "core/code/CCode.h"
#include "core/code/CodeTable.h"
#include "core/code/ScriptRegistry.h"
#include "core/services/GameDataInfo.h"
#include "core/services/Instance.h"

class CEvent {
public:
    CCode* code = nullptr;
};

CEvent* TimelineEvent_Create(int32_t codeIndex) {
    auto* event = new CEvent;
    const GameDataInfo& info = GameData_Info();
    if (codeIndex >= 0 && (info.hasCodeEntries || info.compiledMode))
        event->code = new CCode(codeIndex, false);
    return event;
}

void TimelineEvent_Free(CEvent* event) {
    if (!event) return;
    delete event->code;
    delete event;
}

void TimelineEvent_Perform(CEvent* event, CInstance* instance) {
    if (!event || !event->code) return;
    RValue result;
    Code_Execute(instance, instance, event->code, &result, 0);
    result.Free();
}

void TimelineScript_Perform(int script, CInstance* instance) {
    RValue result;
    Script_Perform(script, instance, instance, 0, &result, nullptr);
    result.Free();
}
