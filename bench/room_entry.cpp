// Entering a room of 5,000 stored instances (records turned into live
// instances on the room's lists, in the id table and the collision tree,
// then the creation pass) against making the same 5,000 instances with
// Instance_Create and a plain vector push. Tearing down is not timed.

#include "RatioReporter.h"

#include "core/gc/GarbageCollector.h"
#include "core/services/EventContext.h"
#include "core/services/Instance.h"
#include "core/services/ShellServices.h"
#include "world/collision/Collision.h"
#include "world/instance/InstanceModel.h"
#include "world/objects/Objects.h"
#include "world/room/RoomRegistry.h"
#include "world/room/RoomRun.h"

#include <vector>

namespace {

constexpr int kStored = 5000;

// The table index is given back first, while the instance can still be read; a negative one means
// there is nothing to release.
void Dispose(CInstance* instance) {
    if (instance->tableIndex >= 0) GC_ReleaseIndex(instance);
    instance->Free(false);
}

// Object 0 is the one that both the stored records and the Instance_Create calls name, so it must
// exist before either benchmark starts.
void SetUpWorld() {
    InstanceModel_Install();
    Object_FreeAll();
    Collision_ResetTree();
    auto* object = new CObject(0, "obj", -1);
    Object_Add(object);
    Object_SetCount(1);
    Run_SetPendingRoom(kRoomNone);
}

void TearDownWorld() {
    Collision_ResetTree();
    Object_FreeAll();
    InstanceModel_Uninstall();
}

// Lays the instances out 100 to a row, 32 pixels apart: number 250 lands at (1600, 64).
// BM_CreateAndPush uses the same positions.
int AddStoredRoom() {
    Room_Init();
    const int index = Room_Add();
    RoomModel* room = Room_Get(index);
    for (int i = 0; i < kStored; ++i)
        Room_AddInstance(room, (i % 100) * 32, (i / 100) * 32, 0);
    return index;
}

void BM_RoomEntry(benchmark::State& state) {
    SetUpWorld();
    const int index = AddStoredRoom();
    std::vector<CInstance*> made;
    for (auto _ : state) {
        Run_RoomStart(index, false);
        state.PauseTiming();
        made.clear();
        // The pointers are copied out before the room ends, so that disposing of them never
        // follows a link through a freed instance.
        for (CInstance* i = Room_Current()->activeFirst; i; i = i->nextActive)
            made.push_back(i);
        // A room that came up short would look faster than it is, so the run is marked as failed.
        if (made.size() != size_t(kStored)) state.SkipWithError("not every stored instance was made");
        Run_RoomEnd(false);
        for (CInstance* instance : made)
            Dispose(instance);
        state.ResumeTiming();
    }
    Room_FreeAll();
    TearDownWorld();
}
BENCHMARK(BM_RoomEntry)->Unit(benchmark::kMicrosecond);

void BM_CreateAndPush(benchmark::State& state) {
    SetUpWorld();
    std::vector<CInstance*> made;
    // Reserved up front, and clear() keeps the capacity, so the timed pushes never reallocate.
    made.reserve(kStored);
    // Ids keep rising across iterations, so none is used twice within a run.
    int nextId = 100001;
    for (auto _ : state) {
        for (int i = 0; i < kStored; ++i)
            made.push_back(Instance_Create(float((i % 100) * 32), float((i / 100) * 32), nextId++, 0, true));
        state.PauseTiming();
        for (CInstance* instance : made)
            Dispose(instance);
        made.clear();
        state.ResumeTiming();
    }
    TearDownWorld();
}
BENCHMARK(BM_CreateAndPush)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return bench::RunWithRatios(argc, argv,
                                {{"room entry, 5000 stored instances", "BM_RoomEntry", "BM_CreateAndPush"}});
}
