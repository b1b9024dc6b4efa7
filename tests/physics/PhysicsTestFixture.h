#pragma once
// A current room with a physics world (scale 0.1, gravity (0, 10), 60
// library steps a second), the physics built-ins registered and called by
// name, objects whose events are recorded, and the phy_* variables.

#include "world/support/EventLogFixture.h"
#include "world/variables/VariableFixture.h"

#include "core/code/BuiltinFunction.h"
#include "core/code/BuiltinRegistry.h"
#include "physics/PhysicsBuiltins.h"
#include "physics/PhysicsChecks.h"
#include "physics/PhysicsInstall.h"
#include "physics/PhysicsJoint.h"
#include "physics/PhysicsWorld.h"
#include "world/services/PhysicsHooks.h"
#include "world/services/RoomServices.h"
#include "world/step/EventPasses.h"

#include <initializer_list>
#include <string>
#include <vector>

class PhysicsFixture : public VariableFixture {
public:
    void SetUp() override {
        VariableFixture::SetUp();
        Physics_Install();
        eventlog::TheLog() = eventlog::Log{};
        Code_Function_Free();
        InitPhysicsFunctions();
        m_room.speed = 60;
        m_room.physicsWorld = static_cast<CPhysicsWorld*>(Physics_CreateWorld(0.1f, 60));
        Physics_SetGravity(m_room.physicsWorld, 0.0f, 10.0f);
    }
    void TearDown() override {
        // The world takes its bodies with it; instances are disposed after.
        Physics_DestroyWorld(m_room.physicsWorld);
        m_room.physicsWorld = nullptr;
        Physics_RemoveAssertHandler();
        Code_Function_Free();
        eventlog::TheLog() = eventlog::Log{};
        VariableFixture::TearDown();
        Physics_SetWorldHooks(nullptr);
        WorldStep_SetPhysicsStep(nullptr);
    }

    CPhysicsWorld* World() const { return m_room.physicsWorld; }

    // An object without a sprite; events recorded where asked.
    void AddPhysicsObject(int index, const char* name = "obj", int parent = -1) {
        Object_Add(new CObject(index, name, parent));
        if (index >= Object_Count()) Object_SetCount(index + 1);
        Object_FindByIndex(index)->usesPhysics = true;
    }
    // A recording handler for the event; collision events make both objects
    // collide.
    static void Record(int index, int type, int subtype) {
        auto* code = new CCode(-1, false);
        code->compiledEntry = &eventlog::kRecordEntry;
        Object_FindByIndex(index)->events.Insert(Event_Key(type, subtype), Event_New(index, code));
        if (type == kEventCollision) {
            Object_FindByIndex(index)->flags |= kObjectFlagCollides;
            if (CObject* other = Object_FindByIndex(subtype)) other->flags |= kObjectFlagCollides;
        }
        ObjectLists_Rebuild();
    }

    // An instance in the room's active list and the id table, as a room
    // entry leaves it.
    CInstance* Place(int objectIndex, float x, float y) {
        CInstance* instance = Make(objectIndex, x, y);
        Instance_Table().Insert(instance->id, instance);
        m_room.AddActive(instance);
        return instance;
    }

    // A built-in by name with self; the result's real, NaN when none.
    double Call(const char* name, std::initializer_list<double> args, CInstance* self = nullptr) {
        int number = -1;
        EXPECT_TRUE(Code_Function_Find(name, &number)) << name;
        BuiltinFunction* entry = Builtin_Get(number);
        if (!entry) return -2;
        std::vector<RValue> list(args.size());
        size_t n = 0;
        for (double a : args)
            RValue_MakeReal(&list[n++], a);
        RValue result;
        RValue_MakeUndefined(&result);
        BuiltinFunction* saved = Builtin_Current;
        Builtin_Current = entry;
        try {
            entry->function(&result, self, self, int(list.size()), list.data());
        } catch (...) {
            Builtin_Current = saved;
            throw;
        }
        Builtin_Current = saved;
        const double out = result.kind == uint32_t(RValueKind::Real) ? result.real : __builtin_nan("");
        result.Free();
        return out;
    }

    // A circle fixture of radius r (pixels) bound to the instance.
    int BindCircle(CInstance* instance, float radius, float density = 1.0f, bool sensor = false) {
        const double f = Call("physics_fixture_create", {});
        Call("physics_fixture_set_circle_shape", {f, radius});
        Call("physics_fixture_set_density", {f, density});
        Call("physics_fixture_set_sensor", {f, sensor ? 1.0 : 0.0});
        const double id = Call("physics_fixture_bind", {f, double(instance->id)}, instance);
        Call("physics_fixture_delete", {f});
        return int(id);
    }
    int BindBox(CInstance* instance, float halfWidth, float halfHeight, float density) {
        const double f = Call("physics_fixture_create", {});
        Call("physics_fixture_set_box_shape", {f, halfWidth, halfHeight});
        Call("physics_fixture_set_density", {f, density});
        const double id = Call("physics_fixture_bind", {f, double(instance->id)}, instance);
        Call("physics_fixture_delete", {f});
        return int(id);
    }
    static b2Body* BodyOf(const CInstance* instance) {
        const CPhysicsObject* object = PhysicsObject_Of(instance);
        return object ? object->body : nullptr;
    }
    // One game step of physics at the room's speed.
    void Step(int steps = 1) {
        for (int i = 0; i < steps; ++i)
            World()->Update(m_room.speed, false);
    }
    static std::vector<eventlog::Raised>& Raised() { return eventlog::TheLog().raised; }
};
