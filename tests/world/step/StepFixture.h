/*
 * Builds a small room whose events leave a readable trace, so that a test can compare the order of
 * a whole step with a list of strings. Handlers all run one native function, which reads the
 * current event from the event context, looks up the instance's name and appends a line to a
 * shared log. The log, the names and the optional action are function-local statics shared by all
 * test files, so set-up clears them. A test adds objects and their events, rebuilds the object
 * lists, enters instances, runs a step and then takes the log.
 */
#pragma once
// A running room with objects whose handlers write what ran into a log, for
// the tests of the event passes and the step.

#include "world/support/WorldFixture.h"

#include "assets/path/Path.h"
#include "assets/services/TimelineServices.h"
#include "assets/timeline/TimeLine.h"
#include "core/code/CCode.h"
#include "core/gc/GarbageCollector.h"
#include "core/services/ShellServices.h"
#include "world/GlobalObjectScope.h"
#include "world/events/EventDispatch.h"
#include "world/events/WorldTimelines.h"
#include "world/instance/InstanceMotion.h"
#include "world/room/RoomRun.h"
#include "world/services/RoomServices.h"
#include "world/step/EventPasses.h"
#include "world/step/ObjectLists.h"
#include "world/step/WorldStep.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace steptest {

// What ran: "<instance name> <event name>".
inline std::vector<std::string>& Log() {
    static std::vector<std::string> log;
    return log;
}
// Keyed by address, which a later test's instance may reuse, so SetUp clears the map before
// anything is entered.
inline std::map<const CInstance*, std::string>& Names() {
    static std::map<const CInstance*, std::string> names;
    return names;
}
// Run after the log entry, with the instance the handler runs on.
inline std::function<void(CInstance*)>& Action() {
    // Empty means no action; Record checks for that before calling it.
    static std::function<void(CInstance*)> action;
    return action;
}

// These strings are what the tests compare, so changing one changes the expected logs. Type
// kEventOther with subtype 62 gives "other 62"; a step subtype other than 1 or 2 reads as plain
// "step".
inline std::string EventName(int type, int subtype) {
    switch (type) {
    case kEventAlarm:
        return "alarm " + std::to_string(subtype);
    case kEventStep:
        return subtype == 1 ? "begin step" : subtype == 2 ? "end step" : "step";
    case kEventCollision:
        return "collision " + std::to_string(subtype);
    case kEventOther:
        return "other " + std::to_string(subtype);
    case kEventTypeTimeLine:
        return "moment " + std::to_string(subtype);
    case kEventKeyboard:
        return "keyboard " + std::to_string(subtype);
    case kEventKeyPress:
        return "key press " + std::to_string(subtype);
    case kEventKeyRelease:
        return "key release " + std::to_string(subtype);
    case kEventMouse:
        return "mouse " + std::to_string(subtype);
    default:
        return "event " + std::to_string(type) + "," + std::to_string(subtype);
    }
}

// The arguments carry no event, so type and number come from the event context, which must
// describe this event while the handler runs.
inline RValue* Record(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    auto* instance = static_cast<CInstance*>(self);
    const EventContext& c = Event_Context();
    auto name = Names().find(instance);
    // An instance that was not entered through Enter is logged as "?" rather than failing the
    // lookup.
    Log().push_back((name != Names().end() ? name->second : "?") + " " +
                    EventName(c.eventType, c.eventNumber));
    // Runs after the push, so an action can test Log().back() to react to one particular entry.
    if (Action()) Action()(instance);
    return result;
}

// Code objects keep a pointer to this entry, so it needs static lifetime.
inline const CompiledFunctionEntry kRecordEntry = {"qvl_Object_step_test", Record, nullptr};

inline CCode* RecordingCode() {
    auto* code = new CCode(-1, false);
    code->compiledEntry = &kRecordEntry;
    return code;
}

class StepFixture : public WorldFixture {
protected:
    void SetUp() override {
        WorldFixture::SetUp();
        // The test's instances are no collector roots; the step's collection
        // must leave them alone.
        m_collector = GC_IsEnabled();
        GC_SetEnabled(false);
        WorldTimelines_Install();
        TimeLine_FreeAll();
        Log().clear();
        Names().clear();
        Action() = nullptr;
        // A pending room left over from an earlier test would end the first step early.
        Run_SetPendingRoom(kRoomNone);
        Event_Context() = EventContext{};
        m_room.width = 200;
        m_room.height = 200;
        // The current room is a member of the fixture, so TearDown has to unset it before the
        // fixture goes away.
        Room_SetCurrent(&m_room);
    }
    void TearDown() override {
        Action() = nullptr;
        // Empties the list by hand before the base class tears down, so the room no longer refers
        // to the instances.
        m_room.activeFirst = nullptr;
        m_room.activeCount = 0;
        Room_SetCurrent(nullptr);
        Run_SetPendingRoom(kRoomNone);
        TimeLine_FreeAll();
        TimelineServices_SetHooks(nullptr);
        Path_FreeAll();
        WorldFixture::TearDown();
        ObjectLists_Free();
        GC_SetEnabled(m_collector);
    }
    // An object whose listed events all write to the log.
    void AddLoggingObject(int index, std::initializer_list<std::pair<int, int>> events, int sprite = -1,
                          int parent = -1) {
        ObjectProperties properties;
        properties.spriteIndex = sprite;
        AddObject(index, properties, parent);
        // On looks the object up by index and uses the result unchecked, so AddObject has to come
        // first.
        for (auto [type, subtype] : events)
            On(index, type, subtype);
    }
    void On(int index, int type, int subtype) {
        CObject* object = Object_FindByIndex(index);
        object->events.Insert(Event_Key(type, subtype), Event_New(index, RecordingCode()));
    }
    // An instance in the room's active list, named for the log.
    CInstance* Enter(int object, const std::string& name, float x = 50, float y = 50) {
        // The order of the Enter calls is the order in which instances join the active list.
        CInstance* instance = Make(object, x, y);
        m_room.AddActive(instance);
        Names()[instance] = name;
        return instance;
    }
    // A timeline whose moments at these times write to the log.
    static int AddTimeline(std::initializer_list<int> times) {
        const int index = TimeLine_Add();
        for (int time : times) {
            CEvent* event = TimelineEvent_Create(-1);
            event->code = RecordingCode();
            TimeLine_Get(index)->AddMomentEvent(time, event);
        }
        return index;
    }
    // Sets position and previous position alike, so nothing counts as already passed: from 0 at
    // speed 1, a moment at 0 still runs in the first step. Passing false for loops leaves a loop
    // flag that was set earlier in place.
    static void RunTimeline(CInstance* instance, int timeline, float position, float speed, bool loops) {
        InstancePathTimelineState* state = Instance_PathTimeline(instance);
        state->timelineIndex = timeline;
        state->timelinePosition = position;
        state->timelinePreviousPosition = position;
        state->timelineSpeed = speed;
        instance->instanceFlags |= int(kInstanceFlagTimelineRunning);
        if (loops) instance->instanceFlags |= int(kInstanceFlagTimelineLoops);
    }
    static std::vector<std::string> TakeLog() {
        // A moved-from vector has an unspecified content, hence the clear. Each call returns what
        // was logged since the last one, which lets a test check several steps in turn.
        std::vector<std::string> log = std::move(Log());
        Log().clear();
        return log;
    }

    worldtest::GlobalObjectScope m_global;
    RoomModel m_room;
    bool m_collector = false;
};

} // namespace steptest
