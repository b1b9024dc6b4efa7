// 1,000 circles and boxes piling onto a static ground for 600 steps: the
// room's physics world (bodies bound to instances, contacts recorded and
// dispatched as collision events, 100 bodies with a collision event, the
// instances moved to their bodies every step) against the same scene in
// plain Box2D with the positions copied into an array after each step.
// Goal: within 1.2x of the plain scene.

#include "RatioReporter.h"

#include "core/base/Console.h"
#include "core/code/CCode.h"
#include "core/gc/GarbageCollector.h"
#include "core/services/EventContext.h"
#include "core/services/Instance.h"
#include "core/services/ShellServices.h"
#include "physics/PhysicsInstall.h"
#include "physics/PhysicsWorld.h"
#include "world/instance/InstanceModel.h"
#include "world/objects/Objects.h"
#include "world/room/Room.h"
#include "world/room/RoomRun.h"
#include "world/step/ObjectLists.h"

#include <box2d/box2d.h>

#include <vector>

namespace {

// Runs one pile of bodies through the engine's room physics and through bare Box2D, with Scene()
// giving both the same starting places. An iteration is a whole run of Steps() steps on a newly
// built world, and the building is kept out of the timing. The engine side also needs process-wide
// setup, done once by SetUpOnce: three object types, one of them with a collision event that leads
// to CountContact. That handler adds to g_events, which BM_RoomWorld turns into an events-per-step
// counter and then clears.
constexpr int kBodies = 1000;
constexpr int kWatched = 100; // bodies whose object has a collision event
constexpr int kSteps = 600;
// World units per pixel: a half-width of 4 pixels becomes 0.4 and the ground's y of 400 becomes
// 40. The plain scene has to multiply every position and size by it to match.
constexpr float kScale = 0.1f;
// Box2D lets two fixtures with the same positive group collide whatever their category and mask
// bits; zero or a negative value would not do that.
constexpr int16_t kGroup = 1; // every fixture meets every other

// A smoke run steps the scene for one second: the first rows land and
// collide, and no figure is judged.
int Steps() {
    return bench::BenchUnit_Smoke() ? 60 : kSteps;
}

DummyConsole g_physicsQuiet;
long g_events = 0;

// Does next to nothing, so the time of an event is mostly that of its recording and dispatch.
RValue* CountContact(KXObjectBase*, KXObjectBase*, RValue* result, int, RValue**) {
    ++g_events;
    return result;
}
// Lives at namespace scope because SetUpOnce stores its address in the CCode, which is used
// throughout the run.
const CompiledFunctionEntry kContactEntry = {"qvl_Object_watched_Collision_0", CountContact, nullptr};

// Body i: a circle or box of 4 pixels, in rows of 40 above the ground.
struct Placement {
    float x, y;
    bool circle;
};
// Columns are 12 pixels apart for bodies 8 wide, and odd rows shift by 3, so falling bodies land
// off centre. Body 45 is column 5 of row 1: x = 100 + 60 + 3 = 163, y = 380 - 12 = 368.
std::vector<Placement> Scene() {
    std::vector<Placement> p;
    for (int i = 0; i < kBodies; ++i)
        p.push_back({100.0f + float(i % 40) * 12.0f + float((i / 40) % 2) * 3.0f, 380.0f - float(i / 40) * 12.0f,
                     i % 2 == 0});
    return p;
}

void SetUpOnce() {
    g_LogConsole = &g_physicsQuiet;
    g_DebugConsole = &g_physicsQuiet;
    Runner_Options().headless = true;
    // With the collector off no collection falls into the timed steps; BM_RoomWorld frees its
    // instances by hand.
    GC_SetEnabled(false);
    InstanceModel_Install();
    Physics_Install();
    // Old objects go first, as the three new ones must have indices 0, 1 and 2, which the code
    // below and BM_RoomWorld use as literals.
    Object_FreeAll();
    for (int i = 0; i < 3; ++i)
        Object_Add(new CObject(i, i == 0 ? "ground" : i == 1 ? "pile" : "watched", -1));
    Object_SetCount(3);
    auto* code = new CCode(-1, false);
    code->compiledEntry = &kContactEntry;
    // The event belongs to object 2, "watched", and is keyed by 0, the index of "ground".
    Object_FindByIndex(2)->events.Insert(Event_Key(kEventCollision, 0), Event_New(2, code));
    Object_FindByIndex(2)->flags |= kObjectFlagCollides;
    Object_FindByIndex(0)->flags |= kObjectFlagCollides;
    Object_FindByIndex(0)->usesPhysics = true;
    // Comes last, once the event and the flags are in place.
    ObjectLists_Rebuild();
}

// Density, friction and group repeat those of the plain scene's fixtures; a change here must be
// made there too. The caller deletes the result.
CPhysicsFixture* Definition(bool circle, float density) {
    CPhysicsFixture* d = PhysicsFixture_Create();
    if (circle) d->SetCircleShape(4 * kScale);
    else d->SetBoxShape(4 * kScale, 4 * kScale);
    d->definition.density = density;
    d->definition.friction = 0.4f;
    d->definition.filter.groupIndex = kGroup;
    return d;
}

void BM_RoomWorld(benchmark::State& state) {
    // A static initialiser runs once per process, even though the library may call this function
    // repeatedly to settle its iteration count.
    static bool ready = (SetUpOnce(), true);
    (void)ready;
    const std::vector<Placement> scene = Scene();
    for (auto _ : state) {
        state.PauseTiming();
        RoomModel room;
        room.speed = 60;
        room.physicsWorld = new CPhysicsWorld(kScale, 60);
        room.physicsWorld->SetGravity(0, 10);
        Room_SetCurrent(&room);
        std::vector<CInstance*> instances;
        CPhysicsFixture* groundShape = PhysicsFixture_Create();
        groundShape->SetBoxShape(400 * kScale, 10 * kScale);
        groundShape->definition.filter.groupIndex = kGroup;
        // The ground takes slot 0 of instances, so body i is at i + 1.
        instances.push_back(Instance_Create(340, 400, -1, 0, true));
        room.physicsWorld->BindFixture(groundShape, instances.back(), 0, 0, false);
        CPhysicsFixture* circle = Definition(true, 1);
        CPhysicsFixture* box = Definition(false, 1);
        for (int i = 0; i < kBodies; ++i) {
            instances.push_back(Instance_Create(scene[size_t(i)].x, scene[size_t(i)].y, -1, i < kWatched ? 2 : 1, true));
            room.physicsWorld->BindFixture(scene[size_t(i)].circle ? circle : box, instances.back(), 0, 0, false);
        }
        // One circle and one box definition serve all the bodies. They are deleted before the
        // first step, so stepping must not depend on them.
        for (CPhysicsFixture* d : {groundShape, circle, box})
            PhysicsFixture_Delete(d->id);
        state.ResumeTiming();
        for (int step = 0; step < Steps(); ++step)
            PhysicsWorldUpdate(room.physicsWorld, 60, false);
        state.PauseTiming();
        benchmark::DoNotOptimize(instances.back()->y);
        // The world goes before the instances its bodies are bound to, and the pointer is cleared
        // so that the room does not keep a stale one.
        delete room.physicsWorld;
        room.physicsWorld = nullptr;
        Room_SetCurrent(nullptr);
        for (CInstance* instance : instances) {
            if (instance->tableIndex >= 0) GC_ReleaseIndex(instance);
            instance->Free(false); // an instance deletes itself
        }
        state.ResumeTiming();
    }
    // g_events covers all iterations of this call: 18,000 events in 3 iterations of 600 steps give
    // 10 per step. Clearing it keeps a repeated call from counting them again.
    state.counters["events/step"] = double(g_events) / double(state.iterations()) / Steps();
    g_events = 0;
}
BENCHMARK(BM_RoomWorld)->Unit(benchmark::kMillisecond);

void BM_PlainBox2D(benchmark::State& state) {
    const std::vector<Placement> scene = Scene();
    std::vector<b2Vec2> positions(kBodies);
    std::vector<float> angles(kBodies);
    for (auto _ : state) {
        state.PauseTiming();
        b2World world(b2Vec2(0, 10));
        b2BodyDef groundDef;
        groundDef.position.Set(340 * kScale, 400 * kScale);
        b2PolygonShape groundShape;
        groundShape.SetAsBox(400 * kScale, 10 * kScale);
        b2FixtureDef groundFixture;
        groundFixture.shape = &groundShape;
        groundFixture.filter.groupIndex = kGroup;
        world.CreateBody(&groundDef)->CreateFixture(&groundFixture);
        b2CircleShape circle;
        circle.m_radius = 4 * kScale;
        b2PolygonShape box;
        box.SetAsBox(4 * kScale, 4 * kScale);
        std::vector<b2Body*> bodies;
        for (int i = 0; i < kBodies; ++i) {
            b2BodyDef def;
            def.type = b2_dynamicBody;
            def.position.Set(scene[size_t(i)].x * kScale, scene[size_t(i)].y * kScale);
            b2FixtureDef fixture;
            // The two shapes can be shared because Box2D clones a shape when it creates a fixture.
            fixture.shape = scene[size_t(i)].circle ? static_cast<b2Shape*>(&circle) : &box;
            fixture.density = 1;
            fixture.friction = 0.4f;
            fixture.filter.groupIndex = kGroup;
            bodies.push_back(world.CreateBody(&def));
            bodies.back()->CreateFixture(&fixture);
        }
        state.ResumeTiming();
        for (int step = 0; step < Steps(); ++step) {
            world.Step(1.0f / 60, 10, 10);
            world.ClearForces();
            // Stands in for the engine moving its instances to their bodies, so both sides pay for
            // getting the results out.
            for (int i = 0; i < kBodies; ++i) {
                positions[size_t(i)] = bodies[size_t(i)]->GetPosition();
                angles[size_t(i)] = bodies[size_t(i)]->GetAngle();
            }
        }
        benchmark::DoNotOptimize(positions.data());
        benchmark::DoNotOptimize(angles.data());
    }
}
BENCHMARK(BM_PlainBox2D)->Unit(benchmark::kMillisecond);

} // namespace

// 1.0 / 1.2 is about 0.83: a plain run of 100 ms allows the room world 120 ms.
int main(int argc, char** argv) {
    // Within 1.2x of the plain scene: its time over ours at least 1 / 1.2.
    return bench::RunWithRatios(argc, argv,
                                {{"room world vs plain Box2D, 1000 bodies x 600 steps", "BM_RoomWorld",
                                  "BM_PlainBox2D", 1.0 / 1.2}});
}
