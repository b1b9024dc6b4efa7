/*
 * Connects the physics code to the rest of the program through tables of function pointers.
 * Physics_Install hands over the world hooks, the step function, the instance teardown and a
 * registration callback; the built-ins are registered only when the shell runs that callback. Most
 * calls about an instance first look up its CPhysicsObject and do nothing when it has none. Direct
 * changes to a body also go through BodyOf, which holds them back while the world is locked.
 */
#include "physics/PhysicsInstall.h"

#include "assets/options/OptionsIni.h"
#include "core/services/Instance.h"
#include "physics/PhysicsBuiltins.h"
#include "physics/PhysicsChecks.h"
#include "physics/PhysicsWorld.h"
#include "shell/CommandLine.h"
#include "shell/services/ShellHooks.h"
#include "world/services/PhysicsBodies.h"
#include "world/services/PhysicsHooks.h"
#include "world/step/EventPasses.h"
#include "world/variables/PhysicsBodyAccess.h"

#include <cmath>

namespace {

// Gives null for an instance without a physics object and also while the world is locked, as Box2D
// is during a step and its callbacks. Callers therefore need one null test before changing the
// body.
b2Body* BodyOf(CInstance* instance) {
    const CPhysicsObject* object = PhysicsObject_Of(instance);
    return object && !object->world->World()->IsLocked() ? object->body : nullptr;
}

// Reads the body directly and not through BodyOf, so the state can also be read while the world is
// locked. On false, out is left untouched.
bool ReadBody(CInstance* instance, PhysicsBodyState* out) {
    const CPhysicsObject* object = PhysicsObject_Of(instance);
    if (!object) return false;
    const b2Body* body = object->body;
    out->type = int(body->GetType());
    out->flags = (body->IsAwake() ? kBodyAwake : 0u) | (body->IsBullet() ? kBodyBullet : 0u) |
                 (body->IsFixedRotation() ? kBodyFixedRotation : 0u) |
                 (b2compat::IsActive(body) ? kBodyActive : 0u);
    out->positionX = body->GetPosition().x;
    out->positionY = body->GetPosition().y;
    out->worldCentreX = body->GetWorldCenter().x;
    out->worldCentreY = body->GetWorldCenter().y;
    out->localCentreX = body->GetLocalCenter().x;
    out->localCentreY = body->GetLocalCenter().y;
    out->angle = body->GetAngle();
    out->linearVelocityX = body->GetLinearVelocity().x;
    out->linearVelocityY = body->GetLinearVelocity().y;
    out->angularVelocity = body->GetAngularVelocity();
    out->mass = body->GetMass();
    // The library answers about the body origin; the record keeps it about
    // the centre of mass.
    out->inertia = body->GetInertia() - body->GetMass() * b2Dot(body->GetLocalCenter(), body->GetLocalCenter());
    out->linearDamping = body->GetLinearDamping();
    out->angularDamping = body->GetAngularDamping();
    out->stepStartX = object->previousX;
    out->stepStartY = object->previousY;
    return true;
}

// Serves both damping hooks. A negative or non-finite value is refused and the body keeps its old
// damping.
void SetDamping(CInstance* instance, float damping, bool linear) {
    b2Body* body = BodyOf(instance);
    if (!body || !Physics_CheckFinite({damping}) || !Physics_Check(damping >= 0.0f, "damping >= 0.0f")) return;
    if (linear) body->SetLinearDamping(damping);
    else body->SetAngularDamping(damping);
}

// The caller owns the new world, as it does a copy made by the next hook, and gives it back
// through the hook that deletes it.
CPhysicsWorld* CreateWorld(float scale, int updateSpeed) {
    return new CPhysicsWorld(scale, updateSpeed);
}

// The entries are matched to the fields of PhysicsWorldHooks by position alone, so their order
// must follow that struct. Two neighbours of the same signature, such as the two damping entries,
// could be swapped without a compile error.
const PhysicsWorldHooks kHooks = {
    CreateWorld,
    [](const CPhysicsWorld* world) { return new CPhysicsWorld(*world); },
    [](CPhysicsWorld* world, float x, float y) { world->SetGravity(x, y); },
    [](CPhysicsWorld* world) { delete world; },
    [](const CPhysicsWorld* world, float* scale, int* speed, float* gx, float* gy) {
        const b2Vec2 g = world->World()->GetGravity();
        *scale = world->scale;
        *speed = world->updateSpeed;
        *gx = g.x;
        *gy = g.y;
        return true;
    },
    []() { return PhysicsFixture_Create(); },
    [](CPhysicsFixture* f, float radius) { f->SetCircleShape(radius); },
    [](CPhysicsFixture* f) { f->SetPolygonShape(); },
    [](CPhysicsFixture* f, float x, float y) {
        // A refused point is left out, and the points already added stay.
        if (Physics_CheckCoordinates({x, y})) f->AddPoint(x, y);
    },
    [](CPhysicsFixture* f, const PhysicsFixtureSettings& s) {
        // Damping belongs to a body in Box2D and has no place in a fixture definition, so it is
        // kept on the fixture object beside it, as are awake and kinematic.
        f->linearDamping = s.linearDamping;
        f->angularDamping = s.angularDamping;
        f->definition.isSensor = s.sensor;
        // Box2D keeps the group index in 16 bits, so only -32768 to 32767 pass unchanged. Fixtures
        // sharing a positive group always collide, and those sharing a negative one never do.
        f->definition.filter.groupIndex = int16_t(s.collisionGroup);
        f->definition.density = s.density;
        f->definition.restitution = s.restitution;
        f->definition.friction = s.friction;
        f->awake = s.awake;
        f->kinematic = s.kinematic;
    },
    [](CPhysicsFixture* f) { PhysicsFixture_Delete(f->id); },
    [](const CPhysicsWorld* world) { return world->scale; },
    [](CPhysicsWorld* world, CPhysicsFixture* f, CInstance* instance, float ox, float oy) {
        world->BindFixture(f, instance, ox, oy, true);
    },
    ReadBody,
    [](CInstance* i, float radians) {
        if (CPhysicsObject* o = PhysicsObject_Of(i)) o->SetRotation(radians);
    },
    [](CInstance* i, float x, float y) {
        if (CPhysicsObject* o = PhysicsObject_Of(i)) o->SetPosition(x, y);
    },
    [](CInstance* i, float w) {
        if (CPhysicsObject* o = PhysicsObject_Of(i)) o->SetAngularVelocity(w);
    },
    [](CInstance* i, float x, float y) {
        if (CPhysicsObject* o = PhysicsObject_Of(i)) o->SetLinearVelocity(x, y);
    },
    [](CInstance* i, bool on) {
        b2Body* body = BodyOf(i);
        // Freeing the rotation makes the library work out a rotational inertia again, so the mass
        // test runs as if rotation were free. Fixing it needs no such test.
        if (body && (on || Physics_CheckMass(body->GetType(), false, {}, body))) body->SetFixedRotation(on);
    },
    [](CInstance* i, bool on) {
        if (b2Body* body = BodyOf(i)) b2compat::SetActive(body, on);
    },
    [](CInstance* i, bool on) {
        if (b2Body* body = BodyOf(i)) body->SetBullet(on);
    },
    [](CInstance* i, float d) { SetDamping(i, d, true); },
    [](CInstance* i, float d) { SetDamping(i, d, false); },
    [](CPhysicsWorld* world, CInstance* i) { return world->GetCollisionPointCount(i); },
    [](CPhysicsWorld* world, CInstance* i, int point, float* x, float* y) {
        return world->GetCollisionPoint(i, point, x, y);
    },
    [](CPhysicsWorld* world, CInstance* i, int point, float* x, float* y) {
        return world->GetCollisionNormal(i, point, x, y);
    },
};

// The object is destroyed through the world that holds it, so the instance need not know which
// world that is.
void DestroyPhysicsObject(CInstance* instance) {
    if (CPhysicsObject* object = PhysicsObject_Of(instance)) object->world->DestroyObject(object);
}

// Reporting is switched on before the built-ins are registered, so it is in force by the time any
// of them can be called.
void RegisterPhysics() {
    // "-debug", or a non-zero "Debug" in options.ini.
    if (Shell_Options().physicsAssertsReported || Options_IniSettings().debug) Physics_InstallAssertHandler();
    InitPhysicsFunctions();
}

} // namespace

void Physics_Install() {
    // Only the address is handed over, which works because kHooks lives as long as the program.
    Physics_SetWorldHooks(&kHooks);
    WorldStep_SetPhysicsStep(PhysicsWorldUpdate);
    Instance_ResourceHooks().destroyPhysicsObject = DestroyPhysicsObject;
    // The shell's hooks are copied, one field is changed and the whole set is put back, so hooks
    // set earlier by others survive.
    ShellHooks shell = Shell_Hooks();
    shell.registerPhysics = RegisterPhysics;
    Shell_SetHooks(shell);
}
