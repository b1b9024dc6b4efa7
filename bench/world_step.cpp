// One step of a busy room:
//  - the collision pass over 10,000 instances of which 10% moved through the
//    position setter (their boxes dirty), against a brute-force pairwise
//    overlap check of the same boxes;
//  - 10,000 instance creations and disposals, against plain new/delete of a
//    struct of the same size;
//  - the motion phase over 10,000 instances with speed, friction and
//    gravity, against a plain loop adding hspeed and vspeed to floats.

#include "RatioReporter.h"

#include "assets/image/Bitmap32.h"
#include "assets/sprite/Sprite.h"
#include "assets/sprite/SpriteRegistry.h"
#include "core/gc/GarbageCollector.h"
#include "core/services/EventContext.h"
#include "core/services/Instance.h"
#include "world/collision/Collision.h"
#include "world/instance/InstanceModel.h"
#include "world/instance/InstanceMotion.h"
#include "world/objects/Objects.h"
#include "world/services/CollisionEvents.h"

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// Shared by both sides of each comparison. The collision benchmarks step through it by 10, which
// moves 1,000 boxes per iteration.
constexpr int kStepInstances = 10000;
constexpr int kObjectCollider = 1; // collides with itself
constexpr int kObjectMover = 2;    // no collision use

long g_stepEvents = 0;
// Ignores both instances and only counts, so the collision pass is timed without handler work.
void Step_CountEvent(CInstance*, CInstance*) {
    ++g_stepEvents;
}

// The world as a room sets it up: the model installed, a 16x16 sprite and
// the two objects.
void Step_SetUpWorld() {
    InstanceModel_Install();
    Object_FreeAll();
    Sprite_Init();
    CollisionEvents_SetCallback(Step_CountEvent);
    Collision_AllInstancesMark() = false;
    Collision_ResetTree();
    // The objects below use sprite index 1, so a new sprite with another index is deleted. If the
    // first call returns 0, that sprite goes and the loop continues while the count is at most 1.
    while (Sprite_Count() <= 1) {
        const int made = Sprite_CreateEmpty();
        if (made != 1) Sprite_Delete(made);
    }
    // Every pixel has all bits set, alpha included, so the image has no transparent border.
    std::vector<uint32_t> pixels(16 * 16, 0xFFFFFFFFu);
    Sprite_Get(1)->CreateFromBitmap(CBitmap32::FromPixels(pixels.data(), 16, 16), false, true, false, false,
                                    0, 0, true);
    for (int index : {kObjectCollider, kObjectMover}) {
        auto* object = new CObject(index, "obj", -1);
        object->spriteIndex = 1;
        object->flags |= kObjectFlagMayEnterTree;
        Object_Add(object);
    }
    // The count is one above the highest index: 3 here, with index 0 left without an object.
    Object_SetCount(kObjectMover + 1);
    CObject* collider = Object_FindByIndex(kObjectCollider);
    // The key holds the collider's own index, which makes instances of this object collide with
    // each other. The mover gets neither the event nor the flag.
    collider->events.Insert(Event_Key(kEventCollision, kObjectCollider), Event_New(kObjectCollider, nullptr));
    collider->flags |= kObjectFlagCollides;
}

// Disposes as the collector does for a dead instance.
void Step_Dispose(CInstance* instance) {
    // The index has to be released first, because Free deletes the instance and it can't be read
    // afterwards.
    if (instance->tableIndex >= 0) GC_ReleaseIndex(instance);
    instance->Free(false); // instances delete themselves
}

// Instances go first, while their objects, sprite and model still exist. Clearing the vector drops
// pointers that are now dead.
void Step_TearDownWorld(std::vector<CInstance*>& made) {
    for (CInstance* instance : made)
        Step_Dispose(instance);
    made.clear();
    Collision_ResetTree();
    Object_FreeAll();
    Sprite_Free();
    CollisionEvents_SetCallback(nullptr);
    InstanceModel_Uninstall();
}

// Positions in a square room whose side keeps about one neighbour per box.
std::vector<float> Step_Positions(std::mt19937& rng, float side) {
    std::uniform_real_distribution<float> pos(0.0f, side);
    std::vector<float> xy;
    // Draws x and y in turn, so instance i has its x at 2i and its y at 2i + 1. Whole numbers let
    // the float positions and the integer boxes agree exactly.
    for (int i = 0; i < kStepInstances * 2; ++i)
        xy.push_back(std::floor(pos(rng)));
    return xy;
}
// The square root of 10,000 is 100, so the side is 4800 and each box has a 48x48 area on average.
const float kStepRoomSide = float(std::sqrt(double(kStepInstances)) * 48.0);

void BM_CollisionPass(benchmark::State& state) {
    Step_SetUpWorld();
    std::mt19937 rng(11);
    const std::vector<float> xy = Step_Positions(rng, kStepRoomSide);
    std::vector<CInstance*> made;
    // The tree is made before the loop, which inserts each instance as soon as it is created.
    Collision_EnsureTree();
    for (int i = 0; i < kStepInstances; ++i) {
        CInstance* instance =
            Instance_Create(xy[size_t(i) * 2], xy[size_t(i) * 2 + 1], -1, kObjectCollider, true);
        made.push_back(instance);
        Collision_InsertInstance(instance);
    }
    // An untimed first pass handles the freshly inserted instances. Its events are then dropped
    // from the count.
    HandleCollision();
    g_stepEvents = 0;
    float step = 3.0f;
    for (auto _ : state) {
        // Every tenth instance moves back and forth by a few pixels.
        for (int i = 0; i < kStepInstances; i += 10) {
            CInstance* instance = made[size_t(i)];
            // Stores the position before the move, so the previous and current coordinates differ
            // by one step.
            instance->xprevious = instance->x;
            instance->yprevious = instance->y;
            Instance_SetPosition(instance, instance->x + step, instance->y - step);
        }
        // Moves of +3 and -3 alternate, so the boxes return to their start every two iterations
        // and the layout never drifts.
        step = -step;
        HandleCollision();
    }
    state.counters["events/step"] = double(g_stepEvents) / double(state.iterations());
    Step_TearDownWorld(made);
}
BENCHMARK(BM_CollisionPass);

// Every pair of the same boxes, in a room of the same layout.
void BM_BruteForcePairs(benchmark::State& state) {
    // Edges are inclusive: x to x + 15 covers 16 pixels, the sprite's width. Lefts of 0 and 15
    // therefore overlap, while 0 and 16 do not.
    struct Box {
        int left, top, right, bottom;
    };
    // The same seed and side as in the collision pass give the same positions.
    std::mt19937 rng(11);
    const std::vector<float> xy = Step_Positions(rng, kStepRoomSide);
    std::vector<Box> boxes;
    for (int i = 0; i < kStepInstances; ++i) {
        const int x = int(xy[size_t(i) * 2]), y = int(xy[size_t(i) * 2 + 1]);
        boxes.push_back(Box{x, y, x + 15, y + 15});
    }
    long hits = 0;
    int step = 3;
    for (auto _ : state) {
        for (int i = 0; i < kStepInstances; i += 10) {
            boxes[size_t(i)].left += step;
            boxes[size_t(i)].right += step;
            boxes[size_t(i)].top -= step;
            boxes[size_t(i)].bottom -= step;
        }
        step = -step;
        // Starting j at i + 1 tests each pair once and no box against itself: 49,995,000 tests per
        // iteration.
        for (size_t i = 0; i < boxes.size(); ++i)
            for (size_t j = i + 1; j < boxes.size(); ++j)
                if (boxes[i].left <= boxes[j].right && boxes[j].left <= boxes[i].right &&
                    boxes[i].top <= boxes[j].bottom && boxes[j].top <= boxes[i].bottom)
                    ++hits;
        benchmark::DoNotOptimize(hits);
    }
    state.counters["pairs/step"] = double(hits) / double(state.iterations());
}
BENCHMARK(BM_BruteForcePairs);

// Argument: 1 joins the object's instance list as room creation does, 0
// leaves it out (isolates that list's upkeep).
void BM_CreateDispose(benchmark::State& state) {
    const bool joinLists = state.range(0) != 0;
    Step_SetUpWorld();
    std::vector<CInstance*> made;
    // Reserving up front keeps vector growth out of the timing; clear() keeps the capacity for
    // later iterations.
    made.reserve(kStepInstances);
    for (auto _ : state) {
        for (int i = 0; i < kStepInstances; ++i)
            made.push_back(Instance_Create(float(i), float(i), -1, kObjectMover, joinLists));
        for (CInstance* instance : made)
            Step_Dispose(instance);
        // The pointers are dead by now. Left in place, they would be disposed again in the next
        // iteration or in the teardown.
        made.clear();
    }
    Step_TearDownWorld(made);
}
BENCHMARK(BM_CreateDispose)->Arg(1)->Arg(0);

// Matches the instance's size but has no members to set up, so the baseline is allocation, zero
// fill and release.
struct SameSize {
    char bytes[sizeof(CInstance)];
};

void BM_PlainNewDelete(benchmark::State& state) {
    std::vector<SameSize*> made;
    made.reserve(kStepInstances);
    for (auto _ : state) {
        for (int i = 0; i < kStepInstances; ++i) {
            made.push_back(new SameSize());
            // Lets the pointer escape, so the compiler can't drop the new/delete pair.
            benchmark::DoNotOptimize(made.back());
        }
        for (SameSize* p : made)
            delete p;
        made.clear();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PlainNewDelete);

void BM_MotionPhase(benchmark::State& state) {
    Step_SetUpWorld();
    std::vector<CInstance*> made;
    CInstanceList list;
    // Places instances in rows of 100, spaced 20 apart: i = 250 lands at x = 1000, y = 40.
    for (int i = 0; i < kStepInstances; ++i) {
        CInstance* instance =
            Instance_Create(float(i % 100) * 20.0f, float(i / 100) * 20.0f, -1, kObjectMover, true);
        Instance_SetDirection(instance, float(i % 360));
        Instance_SetSpeed(instance, 2.0f);
        instance->friction = 0.05f;
        instance->gravity = 0.2f;
        instance->gravityDirection = 270.0f;
        list.InsertByDepth(instance);
        made.push_back(instance);
    }
    uint64_t pass = 0;
    for (auto _ : state) {
        // Each call gets a new pass number, starting at 1, so no two calls in a run share one.
        Instance_MoveAll(list.head, ++pass);
        benchmark::ClobberMemory();
    }
    Step_TearDownWorld(made);
}
BENCHMARK(BM_MotionPhase);

void BM_PlainMotion(benchmark::State& state) {
    std::vector<float> x(kStepInstances), y(kStepInstances), hspeed(kStepInstances), vspeed(kStepInstances);
    for (int i = 0; i < kStepInstances; ++i) {
        x[size_t(i)] = float(i % 100) * 20.0f;
        y[size_t(i)] = float(i / 100) * 20.0f;
        // 0.0174533 converts degrees to radians. An angle of 90 gives an hspeed near 0 and a
        // vspeed of -2, so y decreases.
        hspeed[size_t(i)] = 2.0f * std::cos(float(i % 360) * 0.0174533f);
        vspeed[size_t(i)] = -2.0f * std::sin(float(i % 360) * 0.0174533f);
    }
    for (auto _ : state) {
        // Speeds stay constant here; friction and gravity are left out of this baseline.
        for (size_t i = 0; i < x.size(); ++i) {
            x[i] += hspeed[i];
            y[i] += vspeed[i];
        }
        benchmark::DoNotOptimize(x.data());
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PlainMotion);

} // namespace

// Names must match the registered benchmarks. The /1 and /0 suffixes come from the two Arg values,
// so each variant is set against the same new/delete baseline.
int main(int argc, char** argv) {
    return bench::RunWithRatios(
        argc, argv,
        {{"collision pass vs brute-force pairs, N=10000", "BM_CollisionPass", "BM_BruteForcePairs", 0.0},
         {"create+dispose vs new/delete, N=10000", "BM_CreateDispose/1", "BM_PlainNewDelete", 0.0},
         {"create+dispose (no object list) vs new/delete", "BM_CreateDispose/0", "BM_PlainNewDelete", 0.0},
         {"motion phase vs plain float loop, N=10000", "BM_MotionPhase", "BM_PlainMotion", 0.0}});
}
