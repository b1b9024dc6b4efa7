#pragma once
// A running room whose objects record every event they receive: the type,
// subtype and instance of each, and async_load at the time. A test may hook
// extra work into the handlers (queue an event, make an instance).

#include "core/code/CCode.h"
#include "core/services/ShellServices.h"
#include "data/services/AsyncLoad.h"
#include "world/GlobalObjectScope.h"
#include "world/input/InputState.h"
#include "world/room/RoomRun.h"
#include "world/step/ObjectLists.h"
#include "world/support/WorldFixture.h"

#include <functional>
#include <ostream>
#include <vector>

namespace eventlog {

struct Raised {
    int type = 0;
    int subtype = 0;
    int instanceId = 0;
    bool operator==(const Raised& o) const {
        return type == o.type && subtype == o.subtype && instanceId == o.instanceId;
    }
};
inline std::ostream& operator<<(std::ostream& out, const Raised& r) {
    return out << "(" << r.type << "," << r.subtype << " on " << r.instanceId << ")";
}

struct Log {
    std::vector<Raised> raised;
    std::vector<int> asyncLoad;
    std::function<void(CInstance*)> onRaise;
};
inline Log& TheLog() {
    static Log log;
    return log;
}

inline RValue* RecordEvent(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    const EventContext& c = Event_Context();
    auto* instance = static_cast<CInstance*>(self);
    TheLog().raised.push_back({c.eventType, c.eventNumber, instance->id});
    TheLog().asyncLoad.push_back(AsyncLoad_Get());
    if (TheLog().onRaise) TheLog().onRaise(instance);
    return result;
}

inline const CompiledFunctionEntry kRecordEntry = {"qvl_Object_record", RecordEvent, nullptr};

class EventLogFixture : public WorldFixture {
protected:
    void SetUp() override {
        WorldFixture::SetUp();
        EventPass_SetCounter(0);
        TheLog() = Log{};
        Room_SetCurrent(&m_room);
        Run_SetPendingRoom(kRoomNone);
        IO_ResetState();
        IO_State().windowVisible = true;
        IO_State().rawX[0] = IO_State().rawY[0] = 0;
    }
    void TearDown() override {
        TheLog() = Log{};
        Room_SetCurrent(nullptr);
        Run_SetPendingRoom(kRoomNone);
        IO_ResetState();
        WorldFixture::TearDown();
        EventPass_SetCounter(0);
    }
    // An object at index with a recording handler for each event.
    void AddRecordingObject(int index, std::initializer_list<std::pair<int, int>> events,
                            const ObjectProperties& properties = {}) {
        AddObject(index, properties);
        for (auto [type, subtype] : events)
            AddHandler(index, type, subtype);
    }
    // The per-event lists are rebuilt after each handler unless relist is
    // false (a handler the game gained after its lists were built).
    static void AddHandler(int index, int type, int subtype, bool relist = true) {
        auto* code = new CCode(-1, false);
        code->compiledEntry = &kRecordEntry;
        Object_FindByIndex(index)->events.Insert(Event_Key(type, subtype), Event_New(index, code));
        if (relist) ObjectLists_Rebuild();
    }
    static std::vector<Raised>& Raised_() { return TheLog().raised; }

    worldtest::GlobalObjectScope m_global;
    RoomModel m_room;
};

} // namespace eventlog
