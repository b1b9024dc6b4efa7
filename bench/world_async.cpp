// Asynchronous delivery: 1,000 events queued and delivered by one pump pass
// (record construction and linking, the walk, async_load, the listed
// instances, clean-up) against 1,000 direct dispatches of the same handler.

#include "RatioReporter.h"

#include "core/base/Console.h"
#include "core/code/CCode.h"
#include "core/services/EventContext.h"
#include "core/services/Instance.h"
#include "core/services/ShellServices.h"
#include "world/async/AsyncEvents.h"
#include "world/events/EventDispatch.h"
#include "world/objects/Objects.h"
#include "world/step/ObjectLists.h"

namespace {

// Both benchmarks handle this many events per iteration, so their times compare directly and the
// loss check can use one formula.
constexpr int kEvents = 1000;
// The handler's key, the queueing call and the direct dispatch must all use this same subtype, or
// the handler is not found and the count falls short.
constexpr int kSubtype = 70;

// Zeroed before each timed loop, because the library may run a benchmark function several times
// with different iteration counts.
int g_runs = 0;
// Only counts and hands back the result slot untouched, so the time measured is delivery rather
// than handler work.
RValue* Count(KXObjectBase*, KXObjectBase*, RValue* result, int, RValue**) {
    ++g_runs;
    return result;
}
const CompiledFunctionEntry kCountEntry = {"qvl_Object_count", Count, nullptr};

DummyConsole g_asyncQuiet;

// One object answering the event, with one instance in its list.
struct AsyncScene {
    CRoom room;
    CInstance* instance = nullptr;
    // The event and the instance are registered before the lists are rebuilt at the end, so the
    // rebuild can see both.
    AsyncScene() {
        Object_FreeAll();
        auto* object = new CObject(0, "obj", -1);
        Object_Add(object);
        Object_SetCount(1);
        auto* code = new CCode(-1, false);
        code->compiledEntry = &kCountEntry;
        object->events.Insert(Event_Key(kEventOther, kSubtype), Event_New(0, code));
        Run_SetCurrentRoom(&room);
        Run_SetPendingRoom(kRoomNone);
        instance = new CInstance(0);
        instance->object = object;
        instance->objectIndex = 0;
        object->AddInstance(instance);
        // The asynchronous pass walks the per-event object lists, as in a room.
        ObjectLists_Rebuild();
    }
    // The room is a member and dies right after this body, so the current-room pointer is cleared
    // first.
    ~AsyncScene() {
        Run_SetCurrentRoom(nullptr);
        ObjectLists_Free();
        Object_FreeAll();
    }
};

void BM_AsyncDeliverThousand(benchmark::State& state) {
    AsyncScene scene;
    Async_Install();
    g_runs = 0;
    for (auto _ : state) {
        for (int i = 0; i < kEvents; ++i)
            Async_QueueEvent(-1, kSubtype);
        benchmark::DoNotOptimize(Async_DispatchPending());
    }
    // Three iterations, for example, must leave exactly 3000 runs; otherwise the result is
    // reported as an error instead of a time.
    if (g_runs != kEvents * int(state.iterations())) state.SkipWithError("events were lost");
}
BENCHMARK(BM_AsyncDeliverThousand);

void BM_DirectPerformEventThousand(benchmark::State& state) {
    AsyncScene scene;
    g_runs = 0;
    for (auto _ : state) {
        for (int i = 0; i < kEvents; ++i)
            PerformEvent(scene.instance, scene.instance, 0, kEventOther, kSubtype);
        benchmark::ClobberMemory();
    }
    if (g_runs != kEvents * int(state.iterations())) state.SkipWithError("events were lost");
}
BENCHMARK(BM_DirectPerformEventThousand);

} // namespace

// The consoles are set before any benchmark runs. The last two strings must match the registered
// benchmark names.
int main(int argc, char** argv) {
    g_LogConsole = &g_asyncQuiet;
    g_StartupConsole = &g_asyncQuiet;
    return bench::RunWithRatios(argc, argv,
                                {{"1000 queued async events vs 1000 direct dispatches",
                                  "BM_AsyncDeliverThousand", "BM_DirectPerformEventThousand"}});
}
