// Event dispatch and load-time inheritance.
//  - an empty compiled handler through the whole dispatch path (look-up in
//    the object's map, the gate, the context save and restore, the call)
//    against a direct call of the same compiled function;
//  - copying inherited events for 1,000 objects in a 10-deep hierarchy
//    against copying the same entries between plain std::unordered_maps.

#include "RatioReporter.h"

#include "core/base/Console.h"
#include "core/code/CCode.h"
#include "core/code/CoreBootstrap.h"
#include "core/services/EventContext.h"
#include "core/services/Instance.h"
#include "core/services/ShellServices.h"
#include "world/events/EventDispatch.h"
#include "world/objects/Objects.h"

#include <unordered_map>
#include <vector>

namespace {

RValue* Empty(KXObjectBase*, KXObjectBase*, RValue* result, int, RValue**) {
    return result;
}
const CompiledFunctionEntry kEmptyEntry = {"qvl_Object_empty", Empty, nullptr};

DummyConsole g_eventsQuiet;

void BM_DispatchEmptyHandler(benchmark::State& state) {
    Object_FreeAll();
    auto* object = new CObject(0, "obj", -1);
    Object_Add(object);
    Object_SetCount(1);
    auto* code = new CCode(-1, false);
    code->compiledEntry = &kEmptyEntry;
    object->events.Insert(Event_Key(kEventStep, 0), Event_New(0, code));
    for (int i = 1; i < 6; ++i) // a map with a few neighbours, as objects have
        object->events.Insert(Event_Key(kEventAlarm, i), Event_New(0, nullptr));
    CRoom room;
    Run_SetCurrentRoom(&room);
    Run_SetPendingRoom(kRoomNone);
    auto* instance = new CInstance(0);
    for (auto _ : state)
        PerformEventChecked(instance, instance, 0, kEventStep, 0);
    Run_SetCurrentRoom(nullptr);
    Object_FreeAll();
}
BENCHMARK(BM_DispatchEmptyHandler);

void BM_DirectCall(benchmark::State& state) {
    CompiledFunction volatile function = kEmptyEntry.function;
    RValue result;
    RValue_InitUnset(&result);
    auto* instance = new CInstance(0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(function(instance, instance, &result, 0, nullptr));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DirectCall);

constexpr int kEventObjects = 1000;
constexpr int kDepth = 10;

// Object i's parent is i - 100 (levels of 100); each has its own step
// subtype, alarm and user event, and every tenth a collision event.
struct Shape {
    int parent;
    std::vector<uint64_t> keys;
};
std::vector<Shape> Hierarchy() {
    std::vector<Shape> shapes(kEventObjects);
    const int perLevel = kEventObjects / kDepth;
    for (int i = 0; i < kEventObjects; ++i) {
        shapes[i].parent = i >= perLevel ? i - perLevel : -1;
        shapes[i].keys = {Event_Key(kEventOther, 10 + i / perLevel), Event_Key(kEventAlarm, i % 12),
                          Event_Key(kEventStep, i % 3)};
        if (i % 10 == 0) shapes[i].keys.push_back(Event_Key(kEventCollision, (i + 7) % perLevel));
    }
    return shapes;
}

void BuildObjects(const std::vector<Shape>& shapes) {
    Object_FreeAll();
    for (int i = 0; i < kEventObjects; ++i) {
        auto* o = new CObject(i, nullptr, shapes[i].parent);
        for (uint64_t key : shapes[i].keys)
            o->events.Insert(key, Event_New(i, nullptr));
        Object_Add(o);
    }
    Object_SetCount(kEventObjects);
}

void BM_InheritLoad(benchmark::State& state) {
    const auto shapes = Hierarchy();
    for (auto _ : state) {
        state.PauseTiming();
        BuildObjects(shapes);
        state.ResumeTiming();
        Object_LinkAndInherit();
    }
    Object_FreeAll();
}
BENCHMARK(BM_InheritLoad)->Unit(benchmark::kMicrosecond);

// The same nearest-ancestor-first copy with the standard library's map.
void BM_InheritStdMaps(benchmark::State& state) {
    const auto shapes = Hierarchy();
    std::vector<CEvent> events(size_t(kEventObjects) * 4);
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::unordered_map<uint64_t, CEvent*>> maps(kEventObjects);
        for (int i = 0; i < kEventObjects; ++i)
            for (size_t k = 0; k < shapes[i].keys.size(); ++k)
                maps[i].emplace(shapes[i].keys[k], &events[size_t(i) * 4 + k]);
        state.ResumeTiming();
        for (int i = 0; i < kEventObjects; ++i)
            for (int a = shapes[i].parent; a >= 0; a = shapes[a].parent)
                for (const auto& [key, event] : maps[a])
                    maps[i].emplace(key, event);
        benchmark::DoNotOptimize(maps.data());
    }
}
BENCHMARK(BM_InheritStdMaps)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    g_LogConsole = &g_eventsQuiet;
    g_StartupConsole = &g_eventsQuiet;
    return bench::RunWithRatios(
        argc, argv,
        {{"dispatch vs direct call (empty handler)", "BM_DispatchEmptyHandler", "BM_DirectCall"},
         {"inherit 1000 objects, 10 deep vs std maps", "BM_InheritLoad", "BM_InheritStdMaps"}});
}
