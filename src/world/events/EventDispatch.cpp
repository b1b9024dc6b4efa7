#include "world/events/EventDispatch.h"

#include "assets/timeline/TimeLine.h"

#include "core/code/CodeTable.h"
#include "core/code/ScriptRegistry.h"
#include "core/error/RuntimeError.h"
#include "core/services/EventContext.h"
#include "core/services/ShellServices.h"
#include "world/objects/Objects.h"
#include "world/step/ObjectLists.h"

namespace {

int s_depth = 0;
bool s_argumentRelative = false;

// Saves the event context's type, subtype and object and puts them back,
// and gives back the nesting level taken before it, however the scope is left.
class EventScope {
public:
    EventScope(int type, int subtype, int object) {
        EventContext& c = Event_Context();
        m_type = c.eventType;
        m_subtype = c.eventNumber;
        m_object = c.eventObject;
        c.eventType = type;
        c.eventNumber = subtype;
        c.eventObject = object;
    }
    ~EventScope() {
        EventContext& c = Event_Context();
        c.eventType = m_type;
        c.eventNumber = m_subtype;
        c.eventObject = m_object;
        --s_depth;
    }
    EventScope(const EventScope&) = delete;
    EventScope& operator=(const EventScope&) = delete;

private:
    int m_type, m_subtype, m_object;
};

// Takes one nesting level; false (depth unchanged, error reported) past the
// limit.
bool EnterLevel() {
    if (s_depth + 1 > kEventDepthLimit) {
        Error_Report("%s", kEventDepthError);
        return false;
    }
    ++s_depth;
    return true;
}

bool RoomChangePending() {
    return Run_PendingRoom() != kRoomNone;
}

class ArgumentRelativeScope {
public:
    ArgumentRelativeScope() : m_saved(s_argumentRelative) { s_argumentRelative = false; }
    ~ArgumentRelativeScope() { s_argumentRelative = m_saved; }

private:
    bool m_saved;
};

// A result nobody reads, released however the run ends.
struct ScratchResult {
    RValue value;
    ScratchResult() { RValue_InitUnset(&value); }
    ~ScratchResult() { value.Free(); }
};

} // namespace

void CEvent::Execute(KXObjectBase* self, KXObjectBase* other) {
    ArgumentRelativeScope relative;
    ScratchResult result;
    Code_ExecuteOrError(self, other, code, &result.value, 1);
}

void PerformEvent(CInstance* instance, CInstance* other, int objectIndex, int type, int subtype) {
    CObject* object = Object_FindByIndex(objectIndex);
    if (!object) return;
    CEvent* event = object->FindEvent(type, subtype);
    if (!event) return;
    if (!EnterLevel()) return;
    EventScope scope(type, subtype, event->owner);
    event->Execute(instance, other);
}

void PerformEventChecked(CInstance* instance, CInstance* other, int objectIndex, int type, int subtype) {
    CRoom* room = Run_CurrentRoom();
    if (!room) return;
    if (type == kEventCleanUp) {
        if (Error_Pending) return;
    } else if (RoomChangePending()) {
        const CInstance* self = Instance_FromObject(instance);
        const bool persistent = (self && (self->instanceFlags & kInstanceFlagPersistent)) || room->persistent;
        if (!persistent) return;
        if (type != kEventCreate && type != kEventDestroy && type != kEventAlarm && type != kEventOther &&
            type != kEventPreCreate)
            return;
    }
    PerformEvent(instance, other, objectIndex, type, subtype);
}

void PerformEventCatch(CInstance* instance, CInstance* other, int type, int subtype) {
    if (!Instance_FromObject(instance)) return;
    try {
        PerformEventChecked(instance, other, instance->objectIndex, type, subtype);
    } catch (const KXQVLException& error) {
        VM_ReportUnhandledException(&error.value);
    }
}

void PerformEventAll(int type, int subtype) {
    if (RoomChangePending()) return;
    CRoom* room = Run_CurrentRoom();
    if (!room) return;
    // Instances the handlers make are passed over, as every other walk does:
    // else a handler that makes one of its own kind keeps the walk going for
    // ever.
    const uint64_t stamp = EventPass_TakeStamp();
    for (CInstance* instance = room->activeFirst; instance;) {
        CInstance* next = instance->nextActive; // the handler may destroy it
        if (!EventPass_Skips(instance, stamp))
            PerformEventChecked(instance, instance, instance->objectIndex, type, subtype);
        instance = next;
    }
}

void Event_PerformInherited(CInstance* self, CInstance* other) {
    const EventContext& c = Event_Context();
    CObject* object = Object_FindByIndex(c.eventObject);
    if (!object) return;
    PerformEventChecked(self, other, object->parentIndex, c.eventType, c.eventNumber);
}

int Event_Depth() {
    return s_depth;
}

bool& Event_ArgumentRelative() {
    return s_argumentRelative;
}

void Timeline_PerformMoment(CInstance* instance, CInstance* other, int timelineIndex, int momentIndex) {
    if (RoomChangePending()) return;
    TimelineMoment moment;
    if (!Timeline_GetMoment(timelineIndex, momentIndex, &moment) || MomentEntry_IsEmpty(moment.entry)) return;
    // Moments nest like events, so a moment that starts its own timeline
    // again cannot recurse without bound.
    if (!EnterLevel()) return;
    EventScope scope(kEventTypeTimeLine, moment.time, timelineIndex);
    // The registry's runner keeps the timeline and its events alive while a
    // moment edits or deletes them; moments run with the instance as other too.
    (void)other;
    TimeLine_RunMoment(timelineIndex, momentIndex, instance);
}
