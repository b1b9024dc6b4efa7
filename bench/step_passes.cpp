// The event passes of one step over a room of 10,000 instances of 50
// objects, 5 of which answer the begin-step, step and end-step events:
// the per-event object lists against a naive scan of every instance for
// every event the passes raise (begin step, 12 alarms, step, outside room,
// intersect boundary, end step). The whole step (Run_Step) is reported
// beside them.

#include "RatioReporter.h"

#include "core/code/CCode.h"
#include "core/gc/GarbageCollector.h"
#include "core/services/EventContext.h"
#include "core/services/Instance.h"
#include "core/services/ShellServices.h"
#include "world/events/EventDispatch.h"
#include "world/instance/InstanceModel.h"
#include "world/objects/Objects.h"
#include "world/room/RoomRun.h"
#include "world/step/EventPasses.h"
#include "world/step/ObjectLists.h"
#include "world/step/WorldStep.h"

#include <vector>

namespace {

// Instances are dealt out evenly, 10,000 / 50 = 200 per object. The 5 answering objects have 1,000
// instances and three events each, so a step in which each event runs once per instance counts
// 3,000 calls.
constexpr int kPassesInstances = 10000;
constexpr int kPassesObjects = 50;
constexpr int kStepObjects = 5;

// All benchmarks share this counter, so each one sets it to zero after building its world and
// before its loop.
long g_passesEvents = 0;
RValue* CountEvent(KXObjectBase*, KXObjectBase*, RValue* result, int, RValue**) {
    ++g_passesEvents;
    return result;
}
const CompiledFunctionEntry kPassesCount = {"qvl_Object_bench_Step_0", CountEvent, nullptr};

// The constructor fills process-wide state (object table, event lists, current room) and the
// destructor empties it again, so only one of these may exist at a time.
struct PassesWorld {
    RoomModel room;
    std::vector<CInstance*> made;

    PassesWorld() {
        // The bench's instances are no collector roots.
        GC_SetEnabled(false);
        InstanceModel_Install();
        Object_FreeAll();
        for (int i = 0; i < kPassesObjects; ++i) {
            auto* object = new CObject(i, "obj", -1);
            Object_Add(object);
            // Subtype 1 is the begin step, 0 the step and 2 the end step. Objects 5 to 49 get no
            // events, so their instances are pure overhead for the naive scan.
            if (i < kStepObjects)
                for (int subtype : {0, 1, 2}) {
                    auto* code = new CCode(-1, false);
                    code->compiledEntry = &kPassesCount;
                    object->events.Insert(Event_Key(kEventStep, subtype), Event_New(i, code));
                }
        }
        Object_SetCount(kPassesObjects);
        // The lists are rebuilt only after the events are inserted, so that they can include them.
        ObjectLists_Rebuild();
        room.width = 1000;
        room.height = 1000;
        Room_SetCurrent(&room);
        Run_SetPendingRoom(kRoomNone);
        for (int i = 0; i < kPassesInstances; ++i) {
            // Each position lies inside the 1000 x 1000 room: instance 1234 stands at (234, 123)
            // with object 34, and the last one, 9999, at (999, 999).
            CInstance* instance =
                Instance_Create(float(i % 1000), float(i / 10), -1, i % kPassesObjects, true);
            room.AddActive(instance);
            made.push_back(instance);
        }
    }
    ~PassesWorld() {
        // The active list is emptied before the instances go, so that the room never points at a
        // deleted one. The objects are freed after the instances that refer to them.
        room.activeFirst = nullptr;
        room.activeCount = 0;
        Room_SetCurrent(nullptr);
        for (CInstance* instance : made)
            instance->Free(false); // instances delete themselves
        Object_FreeAll();
        ObjectLists_Free();
        InstanceModel_Uninstall();
    }
};

void BM_ListedPasses(benchmark::State& state) {
    PassesWorld world;
    g_passesEvents = 0;
    // The calls follow the same order as the passes in BM_NaiveScan, so both loops raise the same
    // events and their events/step counters can be compared.
    for (auto _ : state) {
        HandleStep(1);
        HandleAlarm();
        HandleStep(0);
        HandleOther();
        HandleStep(2);
    }
    state.counters["events/step"] = double(g_passesEvents) / double(state.iterations());
}
BENCHMARK(BM_ListedPasses);

// Every instance of the active list asked about every event of the passes.
void NaivePass(CRoom& room, int type, int subtype) {
    for (CInstance* instance = room.activeFirst; instance;) {
        // The next pointer is read before the event is raised, because an event may take the
        // instance off the list.
        CInstance* next = instance->nextActive;
        if (Instance_IsLive(instance) && instance->object && instance->object->HasEvent(type, subtype)) {
            bool raise = true;
            // An alarm counts down and fires on reaching zero: 1 becomes 0 and raises, 0 becomes
            // -1 and does not, and a negative alarm stays as it is. No object in this world has an
            // alarm event, so here the HasEvent test already ends the visit.
            if (type == kEventAlarm) {
                const int alarm = instance->GetAlarm(subtype);
                if (alarm >= 0) instance->SetAlarm(subtype, alarm - 1);
                raise = instance->GetAlarm(subtype) == 0;
            }
            if (raise) PerformEventCatch(instance, instance, type, subtype);
        }
        instance = next;
    }
}

void BM_NaiveScan(benchmark::State& state) {
    PassesWorld world;
    g_passesEvents = 0;
    for (auto _ : state) {
        // With 12 alarms this makes 17 passes, or 170,000 instance visits a step.
        NaivePass(world.room, kEventStep, 1);
        for (int n = 0; n < kInstanceAlarmCount; ++n)
            NaivePass(world.room, kEventAlarm, n);
        NaivePass(world.room, kEventStep, 0);
        NaivePass(world.room, kEventOther, 0);
        NaivePass(world.room, kEventOther, 1);
        NaivePass(world.room, kEventStep, 2);
    }
    state.counters["events/step"] = double(g_passesEvents) / double(state.iterations());
}
BENCHMARK(BM_NaiveScan);

void BM_WorldStep(benchmark::State& state) {
    PassesWorld world;
    g_passesEvents = 0;
    for (auto _ : state)
        Run_Step();
    state.counters["events/step"] = double(g_passesEvents) / double(state.iterations());
}
BENCHMARK(BM_WorldStep);

} // namespace

int main(int argc, char** argv) {
    // BM_WorldStep has no row here because it has no reference to be divided by.
    return bench::RunWithRatios(
        argc, argv,
        {{"step event passes, 10k instances, 5/50 objects", "BM_ListedPasses", "BM_NaiveScan", 0}});
}
