// The physics built-ins of the world, fixtures, bodies and joints. Each
// sets its default result first, then checks what it needs and calls the
// world; pixels become library units here (× the world's scale).
#include "physics/PhysicsBuiltins.h"

#include "core/code/ArgumentReaders.h"
#include "core/code/BuiltinRegistry.h"
#include "core/code/WithIterator.h"
#include "core/error/RuntimeError.h"
#include "core/services/Instance.h"
#include "core/value/RValue.h"
#include "physics/PhysicsChecks.h"
#include "physics/PhysicsJoint.h"
#include "physics/PhysicsWorld.h"
#include "world/instance/InstanceCommands.h"
#include "world/room/Room.h"
#include "world/room/RoomRun.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// One signature for the handlers, so that each can stand as the function pointer in a BuiltinRow.
// The result is written through the pointer; nothing is returned.
#define PHYSICS_BUILTIN(name) void name(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args)
// These readers expand to the names args and argc, so a helper that uses them must have parameters
// with exactly those names, as WithFixture and Bind do.
#define ARG_F(i) Arg_GetFloat(args, argc, i)
#define ARG_I(i) Arg_GetInt32(args, argc, i)
#define ARG_B(i) Arg_GetBool(args, argc, i)
#define ARG_U(i) Arg_GetUInt32(args, argc, i)
// The casts evaluate nothing; they keep the compiler from warning about parameters a handler
// leaves unused. The joint creation handlers pass on or read all five and do without it.
#define UNUSED_ARGS (void)result, (void)self, (void)other, (void)argc, (void)args

constexpr const char* kNoRoom = "No room is available to create a physics world for";
constexpr const char* kNoWorld = "The current room does not have a physics world representation";
constexpr const char* kNoFixture = "The physics fixture does not exist";
constexpr const char* kNoBody = "The instance does not have an associated physics representation";
constexpr const char* kBindWithoutWorld = "Cannot bind a fixture if no physics world exists for the current room";
constexpr const char* kNoJoint = "A joint does not exist";
// AddPoint answers with a bare yes or no, so one text has to cover the reasons for a refused
// point: shape kind, convexity, order and count.
constexpr const char* kBadPoint =
    "The fixture must be a polygon shape, convex, ordered clockwise and have no more than 8 points";

// May be called more than once on the same result, since the old value is freed before the new one
// goes in. The handlers rely on this to write a default and later the answer.
void SetReal(RValue* result, double value) {
    PhysicsBuiltin_Real(result, value);
}

// A room, or none after the no-room report.
RoomModel* RoomOrReport() {
    RoomModel* room = Room_Current();
    if (!room) Error_Report("%s", kNoRoom);
    return room;
}

// The room's world, reporting no room and then no world.
CPhysicsWorld* RoomWorldOrReport() {
    // The room is tested before its world is read, so a missing room gives one report and not two.
    // A null return has already been reported; the caller just stops.
    RoomModel* room = RoomOrReport();
    if (!room) return nullptr;
    if (!room->physicsWorld) Error_Report("%s", kNoWorld);
    return room->physicsWorld;
}

// Looks up a fixture definition by the id a script holds. Null means the error is already
// reported, so callers must not report it again.
CPhysicsFixture* FixtureOrReport(int id) {
    CPhysicsFixture* fixture = PhysicsFixture_Find(id);
    if (!fixture) Error_Report("%s", kNoFixture);
    return fixture;
}

CPhysicsObject* BodyOrReport(CInstance* instance) {
    CPhysicsObject* object = PhysicsObject_Of(instance);
    if (!object) Error_Report("%s", kNoBody);
    return object;
}

CPhysicsJoint* JointOrReport(int id) {
    CPhysicsJoint* joint = PhysicsJoint_Find(id);
    if (!joint) Error_Report("%s", kNoJoint);
    return joint;
}

// --- World -----------------------------------------------------------------------------------

PHYSICS_BUILTIN(F_WorldCreate) {
    UNUSED_ARGS;
    const float scale = ARG_F(0);
    // Asks for the room alone, because a room without a world is the normal case for this call.
    RoomModel* room = RoomOrReport();
    if (!room) return;
    // Every length is divided by the scale.
    if (!(std::isfinite(scale) && scale > 0.0f)) {
        // NaN, infinities, zero and negative scales end here, before the room is touched, so an
        // existing world keeps its old scale and speed.
        Error_Report("physics_world_create: the scale %g is not above 0", double(scale));
        return;
    }
    // A game speed past the int range updates at the range's end.
    const float gameSpeed = Physics_GameSpeed();
    // The bound is 2 to the power 31, which a float holds exactly, while INT32_MAX itself would
    // round up to it. A speed of 60 gives 60; 3000000000 gives INT32_MAX, because converting it
    // directly would be undefined. NaN fails the comparison and also ends at INT32_MAX.
    const int speed = gameSpeed < 2147483648.0f ? int(gameSpeed) : INT32_MAX;
    // A second call in the same room keeps the world object and replaces these two fields. Lengths
    // already multiplied by the former scale are not converted again here.
    if (room->physicsWorld) {
        room->physicsWorld->scale = scale;
        room->physicsWorld->updateSpeed = speed;
    } else {
        room->physicsWorld = new CPhysicsWorld(scale, speed);
    }
}

PHYSICS_BUILTIN(F_WorldGravity) {
    UNUSED_ARGS;
    const float x = ARG_F(0), y = ARG_F(1);
    // Gravity is passed on as given. Unlike positions and sizes, it is not multiplied by the
    // scale.
    if (CPhysicsWorld* world = RoomWorldOrReport()) world->SetGravity(x, y);
}

PHYSICS_BUILTIN(F_WorldUpdateSpeed) {
    UNUSED_ARGS;
    const int speed = ARG_I(0);
    // A speed of 10000 is accepted; 10001 fails the check and leaves the former speed in place.
    // The world is tested first, so without one only the missing world is reported.
    CPhysicsWorld* world = RoomWorldOrReport();
    // Each game step runs speed ÷ room speed library steps.
    if (world && Physics_Check(speed <= 10000, "update speed <= 10000")) world->updateSpeed = speed;
}

PHYSICS_BUILTIN(F_WorldUpdateIterations) {
    UNUSED_ARGS;
    const int iterations = ARG_I(0);
    CPhysicsWorld* world = RoomWorldOrReport();
    // The limit is inclusive: 1000 is stored, 1001 leaves the old count.
    if (world && Physics_Check(iterations <= 1000, "iterations <= 1000")) world->iterations = iterations;
}

PHYSICS_BUILTIN(F_WorldDrawDebug) {
    UNUSED_ARGS;
    const uint32_t flags = ARG_U(0);
    // The null name selects the plain message without a function name in front.
    if (CPhysicsWorld* world = PhysicsBuiltin_WorldOrReport(nullptr)) world->DrawDebug(flags);
}

PHYSICS_BUILTIN(F_PauseEnable) {
    UNUSED_ARGS;
    const bool paused = ARG_B(0);
    // With a name given, the report starts with "physics_pause_enable()" before the no-world text.
    if (CPhysicsWorld* world = PhysicsBuiltin_WorldOrReport("physics_pause_enable")) world->paused = paused;
}

// --- Fixture definitions ---------------------------------------------------------------------

PHYSICS_BUILTIN(F_FixtureCreate) {
    UNUSED_ARGS;
    // The script gets just the id. Later calls turn it back into the definition through
    // PhysicsFixture_Find, so the id is what has to stay valid, not a pointer.
    SetReal(result, PhysicsFixture_Create()->id);
}

// Shared by the setters that need no scale: argument 0 is the fixture id, and apply runs only when
// that fixture exists. Callers read their other arguments first and capture them by value in the
// lambda.
template <typename Apply> void WithFixture(RValue* args, int argc, Apply apply) {
    if (CPhysicsFixture* fixture = FixtureOrReport(ARG_I(0))) apply(*fixture);
}

PHYSICS_BUILTIN(F_FixtureSetKinematic) {
    UNUSED_ARGS;
    // A one-way switch: the call takes no flag, and no handler here sets the field back to false.
    WithFixture(args, argc, [](CPhysicsFixture& f) { f.kinematic = true; });
}

PHYSICS_BUILTIN(F_FixtureSetAwake) {
    UNUSED_ARGS;
    const bool awake = ARG_B(1);
    WithFixture(args, argc, [awake](CPhysicsFixture& f) { f.awake = awake; });
}

PHYSICS_BUILTIN(F_FixtureSetDensity) {
    UNUSED_ARGS;
    const float v = ARG_F(1);
    WithFixture(args, argc, [v](CPhysicsFixture& f) {
        // Finiteness is tested before the sign. Zero is accepted, and a refused value leaves the
        // definition's former density. Testing here keeps a bad density from reaching the
        // library's own assertion when the definition is used.
        if (Physics_CheckFinite({v}) && Physics_Check(v >= 0.0f, "b2IsValid(density) && density >= 0.0f"))
            f.definition.density = v;
    });
}

PHYSICS_BUILTIN(F_FixtureSetRestitution) {
    UNUSED_ARGS;
    const float v = ARG_F(1);
    WithFixture(args, argc, [v](CPhysicsFixture& f) {
        // Any finite number is stored as it is; there is no clamping as there is for friction.
        if (Physics_CheckFinite({v})) f.definition.restitution = v;
    });
}

PHYSICS_BUILTIN(F_FixtureSetFriction) {
    UNUSED_ARGS;
    const float v = ARG_F(1);
    WithFixture(args, argc, [v](CPhysicsFixture& f) {
        // Negative friction becomes 0 without a report: -0.5 is stored as 0, 0.3 stays 0.3. Box2D
        // by default mixes two frictions as the square root of their product, which a negative
        // factor would turn into NaN.
        if (Physics_CheckFinite({v})) f.definition.friction = v < 0.0f ? 0.0f : v;
    });
}

PHYSICS_BUILTIN(F_FixtureSetCollisionGroup) {
    UNUSED_ARGS;
    const int group = ARG_I(1);
    // Box2D keeps the group in 16 bits, so larger numbers wrap: 65537 becomes 1. The sign matters,
    // since two fixtures that share a positive group always collide and two that share a negative
    // one never do.
    WithFixture(args, argc, [group](CPhysicsFixture& f) { f.definition.filter.groupIndex = int16_t(group); });
}

PHYSICS_BUILTIN(F_FixtureSetSensor) {
    UNUSED_ARGS;
    const bool sensor = ARG_B(1);
    WithFixture(args, argc, [sensor](CPhysicsFixture& f) { f.definition.isSensor = sensor; });
}

PHYSICS_BUILTIN(F_FixtureSetLinearDamping) {
    UNUSED_ARGS;
    const float v = ARG_F(1);
    WithFixture(args, argc, [v](CPhysicsFixture& f) {
        // Damping belongs to a body in Box2D and not to a fixture, so it is kept beside the
        // library definition instead of inside it. The same holds for the angular damping below.
        if (Physics_CheckFinite({v}) && Physics_Check(v >= 0.0f, "linearDamping >= 0.0f")) f.linearDamping = v;
    });
}

PHYSICS_BUILTIN(F_FixtureSetAngularDamping) {
    UNUSED_ARGS;
    const float v = ARG_F(1);
    WithFixture(args, argc, [v](CPhysicsFixture& f) {
        if (Physics_CheckFinite({v}) && Physics_Check(v >= 0.0f, "angularDamping >= 0.0f")) f.angularDamping = v;
    });
}

// The fixture, then the world (for the scale).
CPhysicsWorld* FixtureAndWorld(RValue* args, int argc, CPhysicsFixture** fixture) {
    *fixture = FixtureOrReport(ARG_I(0));
    // The fixture pointer is written before the world is looked up, so a null world can come with
    // a valid fixture. The reverse cannot happen: a non-null world means the fixture exists too,
    // which is why callers test the world alone.
    if (!*fixture) return nullptr;
    return PhysicsBuiltin_WorldOrReport(nullptr);
}

PHYSICS_BUILTIN(F_FixtureSetCircleShape) {
    UNUSED_ARGS;
    const float radius = ARG_F(1);
    CPhysicsFixture* f = nullptr;
    CPhysicsWorld* world = FixtureAndWorld(args, argc, &f);
    if (!world) return;
    // At a scale of 0.1 a radius of 16 pixels becomes 1.6 units. The checks look at the scaled
    // number, as that is the one the shape receives. A radius of 0 passes here, unlike a box side
    // of 0.
    const float r = radius * world->scale;
    if (Physics_CheckCoordinates({r}) && Physics_Check(r >= 0.0f, "radius >= 0")) f->SetCircleShape(r);
}

PHYSICS_BUILTIN(F_FixtureSetBoxShape) {
    UNUSED_ARGS;
    const float w = ARG_F(1), h = ARG_F(2);
    CPhysicsFixture* f = nullptr;
    CPhysicsWorld* world = FixtureAndWorld(args, argc, &f);
    if (!world) return;
    // Both sizes are half extents, so the full area is 2hw × 2hh, the 4 × hw × hh tested below.
    // With 16 and 8 at a scale of 0.1 they are 1.6 and 0.8, an area of 5.12. The signs are tested
    // separately because two negative sizes would multiply to a positive area.
    const float hw = w * world->scale, hh = h * world->scale;
    if (Physics_CheckCoordinates({hw, hh}) &&
        Physics_Check(hw > 0.0f && hh > 0.0f && 4.0f * hw * hh > b2_epsilon, "area > b2_epsilon"))
        f->SetBoxShape(hw, hh);
}

PHYSICS_BUILTIN(F_FixtureSetEdgeShape) {
    UNUSED_ARGS;
    const float x1 = ARG_F(1), y1 = ARG_F(2), x2 = ARG_F(3), y2 = ARG_F(4);
    CPhysicsFixture* f = nullptr;
    CPhysicsWorld* world = FixtureAndWorld(args, argc, &f);
    if (!world) return;
    const float s = world->scale;
    // Compares squared length with squared epsilon, which avoids a square root. Two equal end
    // points give 0 and are refused, as an edge without length has no direction.
    if (Physics_CheckCoordinates({x1 * s, y1 * s, x2 * s, y2 * s}) &&
        Physics_Check(b2DistanceSquared(b2Vec2(x1 * s, y1 * s), b2Vec2(x2 * s, y2 * s)) > b2_epsilon * b2_epsilon,
                      "edge.LengthSquared() > b2_epsilon * b2_epsilon"))
        f->SetEdgeShape(x1 * s, y1 * s, x2 * s, y2 * s);
}

PHYSICS_BUILTIN(F_FixtureSetPolygonShape) {
    UNUSED_ARGS;
    // No coordinates are taken here; they come one at a time through physics_fixture_add_point.
    WithFixture(args, argc, [](CPhysicsFixture& f) { f.SetPolygonShape(); });
}

PHYSICS_BUILTIN(F_FixtureSetChainShape) {
    UNUSED_ARGS;
    const bool loop = ARG_B(1);
    WithFixture(args, argc, [loop](CPhysicsFixture& f) { f.SetChainShape(loop); });
}

PHYSICS_BUILTIN(F_FixtureAddPoint) {
    UNUSED_ARGS;
    const float x = ARG_F(1), y = ARG_F(2);
    CPhysicsFixture* f = nullptr;
    CPhysicsWorld* world = FixtureAndWorld(args, argc, &f);
    if (!world) return;
    const float s = world->scale;
    // A bad coordinate stops here, so it is reported by the coordinate check and not as a bad
    // polygon point.
    if (!Physics_CheckCoordinates({x * s, y * s})) return;
    if (!f->AddPoint(x * s, y * s)) Error_Report("%s", kBadPoint);
}

// Binds one fixture definition to each live instance the target argument selects and returns the
// id from the last bind, or -1 after an error. The offsets go to BindFixture as the script gave
// them, without scaling here.
int Bind(RValue* args, int argc, CInstance* self, float ox, float oy) {
    CPhysicsFixture* fixture = FixtureOrReport(ARG_I(0));
    if (!fixture) return -1;
    CPhysicsWorld* world = Physics_RoomWorld();
    if (!world) {
        Error_Report("%s", kBindWithoutWorld);
        return -1;
    }
    // Stays -1 when the target selects no live instance, which is not reported as an error.
    int id = -1;
    // Self stands for other too: -2 binds self.
    std::vector<CInstance*> targets;
    // The list is completed before the first bind, so whatever BindFixture changes cannot disturb
    // the iteration.
    for (CWithIterator it(ARG_I(1), self, self, false); it.Current(); it.Next())
        if (CInstance* i = Instance_FromObject(it.Current()); Instance_IsLive(i)) targets.push_back(i);
    // Each bind overwrites the id. With three targets the script receives the third id and not the
    // first two.
    for (CInstance* i : targets)
        id = world->BindFixture(fixture, i, ox, oy, false);
    return id;
}

PHYSICS_BUILTIN(F_FixtureBind) {
    UNUSED_ARGS;
    // Minus 1 is in place before an argument is read or an error reported; the answer from Bind
    // then replaces it.
    SetReal(result, -1);
    SetReal(result, Bind(args, argc, self, 0.0f, 0.0f));
}

PHYSICS_BUILTIN(F_FixtureBindExt) {
    UNUSED_ARGS;
    SetReal(result, -1);
    const float ox = ARG_F(2), oy = ARG_F(3);
    SetReal(result, Bind(args, argc, self, ox, oy));
}

PHYSICS_BUILTIN(F_FixtureDelete) {
    UNUSED_ARGS;
    // The id is handed on without FixtureOrReport, so dealing with an unknown id is left to
    // PhysicsFixture_Delete.
    PhysicsFixture_Delete(ARG_I(0));
}

// --- Bodies of self --------------------------------------------------------------------------

// Self's body in the room's world, after the no-world and no-body reports.
CPhysicsObject* SelfBody(CInstance* self, CPhysicsWorld** world) {
    *world = PhysicsBuiltin_WorldOrReport(nullptr);
    // A non-null body implies a non-null world, so callers test the body and may then read the
    // world's scale.
    return *world ? BodyOrReport(self) : nullptr;
}

// Shared by the force and impulse calls, which differ in the body method they run. Only the point
// is scaled: at 0.1, the point (100, 50) becomes (10, 5), while a vector of (0, 20) stays (0, 20).
template <typename Apply> void ApplyVector(CInstance* self, RValue* args, int argc, Apply apply) {
    const float x = ARG_F(0), y = ARG_F(1), vx = ARG_F(2), vy = ARG_F(3);
    CPhysicsWorld* world = nullptr;
    if (CPhysicsObject* body = SelfBody(self, &world))
        apply(*body, b2Vec2(x * world->scale, y * world->scale), b2Vec2(vx, vy));
}

PHYSICS_BUILTIN(F_ApplyForce) {
    UNUSED_ARGS;
    ApplyVector(self, args, argc, [](CPhysicsObject& b, b2Vec2 p, b2Vec2 v) { b.ApplyForce(p, v); });
}

PHYSICS_BUILTIN(F_ApplyImpulse) {
    UNUSED_ARGS;
    ApplyVector(self, args, argc, [](CPhysicsObject& b, b2Vec2 p, b2Vec2 v) { b.ApplyImpulse(p, v); });
}

PHYSICS_BUILTIN(F_ApplyLocalForce) {
    UNUSED_ARGS;
    ApplyVector(self, args, argc, [](CPhysicsObject& b, b2Vec2 p, b2Vec2 v) { b.ApplyLocalForce(p, v); });
}

PHYSICS_BUILTIN(F_ApplyLocalImpulse) {
    UNUSED_ARGS;
    ApplyVector(self, args, argc, [](CPhysicsObject& b, b2Vec2 p, b2Vec2 v) { b.ApplyLocalImpulse(p, v); });
}

PHYSICS_BUILTIN(F_ApplyAngularImpulse) {
    UNUSED_ARGS;
    const float impulse = ARG_F(0);
    CPhysicsWorld* world = nullptr;
    // The world is needed here just for the no-world report; an angular impulse has no length to
    // scale.
    if (CPhysicsObject* body = SelfBody(self, &world)) body->ApplyAngularImpulse(impulse);
}

PHYSICS_BUILTIN(F_ApplyTorque) {
    UNUSED_ARGS;
    const float torque = ARG_F(0);
    // Goes straight to the body, so an instance without one gets the no-body report even when the
    // room has no world.
    if (CPhysicsObject* body = BodyOrReport(self)) body->ApplyTorque(torque);
}

PHYSICS_BUILTIN(F_MassProperties) {
    UNUSED_ARGS;
    const float mass = ARG_F(0), cx = ARG_F(1), cy = ARG_F(2), inertia = ARG_F(3);
    CPhysicsWorld* world = nullptr;
    // The centre is a position and is scaled; mass and inertia go through as given.
    if (CPhysicsObject* body = SelfBody(self, &world))
        body->SetMassProperties(mass, cx * world->scale, cy * world->scale, inertia);
}

// Chooses the property, so that the three getters share one function and the three setters
// another, with the same lookups and error order.
enum class FixtureValue { Density, Friction, Restitution };

// The result tells three cases apart: -1 when self has no body, which is reported; 0 when the body
// has no fixture with this id, which is not; otherwise the value itself. A real value of 0 looks
// the same as a missing fixture.
void GetFixtureValue(RValue* result, CInstance* self, RValue* args, int argc, FixtureValue which) {
    SetReal(result, -1);
    const int id = ARG_I(0);
    CPhysicsObject* body = BodyOrReport(self);
    if (!body) return;
    const b2Fixture* f = body->Fixture(id);
    float value = 0.0f;
    if (f)
        value = which == FixtureValue::Density    ? f->GetDensity()
                : which == FixtureValue::Friction ? f->GetFriction()
                                                  : f->GetRestitution();
    SetReal(result, value);
}

// The script always receives 0, whether or not the value was stored. The setting changes one bound
// fixture of self's body and not the definition it came from.
void SetFixtureValue(RValue* result, CInstance* self, RValue* args, int argc, FixtureValue which) {
    SetReal(result, 0);
    const int id = ARG_I(0);
    const float value = ARG_F(1);
    CPhysicsObject* body = BodyOrReport(self);
    if (!body || !Physics_CheckFinite({value})) return;
    b2Fixture* f = body->Fixture(id);
    // An unknown fixture id is ignored without a report, while a missing body or a non-finite
    // value is caught above.
    if (!f) return;
    switch (which) {
    case FixtureValue::Density:
        // The mass check is given the proposed density before it is stored, so a refused value
        // leaves both the fixture and the body's mass as they were.
        if (!Physics_Check(value >= 0.0f, "b2IsValid(density) && density >= 0.0f") ||
            !Physics_CheckMass(body->body->GetType(), false, {}, body->body, f, value))
            return;
        f->SetDensity(value);
        // Box2D does not update the body when a fixture's density changes; without this call the
        // body would go on moving with its old mass. The reset recomputes mass, centre and inertia
        // from the fixtures, replacing values set on the body directly.
        body->body->ResetMassData();
        break;
    // Negative values are clamped to 0, the same rule the fixture definition follows.
    case FixtureValue::Friction: f->SetFriction(value < 0.0f ? 0.0f : value); break;
    case FixtureValue::Restitution: f->SetRestitution(value); break;
    }
}

PHYSICS_BUILTIN(F_GetDensity) {
    UNUSED_ARGS;
    GetFixtureValue(result, self, args, argc, FixtureValue::Density);
}
PHYSICS_BUILTIN(F_GetFriction) {
    UNUSED_ARGS;
    GetFixtureValue(result, self, args, argc, FixtureValue::Friction);
}
PHYSICS_BUILTIN(F_GetRestitution) {
    UNUSED_ARGS;
    GetFixtureValue(result, self, args, argc, FixtureValue::Restitution);
}
PHYSICS_BUILTIN(F_SetDensity) {
    UNUSED_ARGS;
    SetFixtureValue(result, self, args, argc, FixtureValue::Density);
}
PHYSICS_BUILTIN(F_SetFriction) {
    UNUSED_ARGS;
    SetFixtureValue(result, self, args, argc, FixtureValue::Friction);
}
PHYSICS_BUILTIN(F_SetRestitution) {
    UNUSED_ARGS;
    SetFixtureValue(result, self, args, argc, FixtureValue::Restitution);
}

PHYSICS_BUILTIN(F_DrawDebug) {
    UNUSED_ARGS;
    CPhysicsWorld* world = PhysicsBuiltin_WorldOrReport(nullptr);
    if (!world) return;
    // The reciprocal turns library units back into pixels: a scale of 0.1 gives a factor of 10.
    // physics_world_create accepts only scales above 0, so it never stores one that would divide
    // by zero. An instance without a body is skipped without a report.
    if (const CPhysicsObject* body = PhysicsObject_Of(self)) body->DrawDebug(1.0f / world->scale);
}

PHYSICS_BUILTIN(F_TestOverlap) {
    UNUSED_ARGS;
    SetReal(result, 0);
    const float x = ARG_F(0), y = ARG_F(1), angle = ARG_F(2);
    int target = ARG_I(3);
    // Self needs a body, and this is tested before the world. The body pointer itself is not kept,
    // as TestOverlap takes the instance.
    if (!BodyOrReport(self)) return;
    CPhysicsWorld* world = PhysicsBuiltin_WorldOrReport(nullptr);
    if (!world) return;
    if (target == -1) target = self->id;
    for (CWithIterator it(target, self, other, false); it.Current(); it.Next()) {
        CInstance* i = Instance_FromObject(it.Current());
        if (!Instance_IsLive(i)) continue;
        // The position is scaled and the angle goes from degrees to radians, so 90 becomes about
        // 1.571. The first overlapping instance settles the answer and ends the search; without
        // one the default 0 stands.
        if (world->TestOverlap(self, i, x * world->scale, y * world->scale, angle * kPhysicsPi / 180.0f)) {
            SetReal(result, 1);
            return;
        }
    }
}

PHYSICS_BUILTIN(F_RemoveFixture) {
    UNUSED_ARGS;
    SetReal(result, -1);
    const int target = ARG_I(0), id = ARG_I(1);
    if (!PhysicsBuiltin_WorldOrReport("physics_remove_fixture")) return;
    // As in Bind, the targets are gathered before anything changes, so removing fixtures cannot
    // disturb the iteration.
    std::vector<CInstance*> targets;
    for (CWithIterator it(target, self, other, false); it.Current(); it.Next())
        if (CInstance* i = Instance_FromObject(it.Current()); Instance_IsLive(i) && PhysicsObject_Of(i))
            targets.push_back(i);
    // The body is looked up again at the moment of use instead of being kept from the first pass.
    // The last body decides the result: if the first loses the fixture and the second has none
    // with that id, the script gets 0. With no body at all it stays -1.
    for (CInstance* i : targets)
        if (CPhysicsObject* body = PhysicsObject_Of(i)) SetReal(result, body->RemoveFixture(id) ? 1 : 0);
}

// --- Joints ----------------------------------------------------------------------------------

// -1 self, -2 other, an id from 100000, else an object's first instance.
CInstance* JointInstance(int value, CInstance* self, CInstance* other) {
    // Stays null when nothing matches, and the single report below covers every branch, including
    // an absent self or other and an object without instances. For example, 100003 is looked up as
    // an instance id, while 5 is taken as an object index.
    CInstance* found = nullptr;
    if (value == -1) found = self;
    else if (value == -2) found = other;
    else if (value >= kInstanceFirstId) found = Instance_FindById(value);
    else if (const CObject* object = Object_FindByIndex(value); object && object->instances)
        found = object->instances->instance;
    if (!found) Error_Report("Unable to find instance: %d", value);
    return found;
}

// The shared checks: both bodies in the room's world.
bool JointBodies(RValue* args, int argc, CInstance* self, CInstance* other, const char* name,
                 CPhysicsObject** a, CPhysicsObject** b, CPhysicsWorld** world) {
    // Errors come in a fixed order: first instance, second instance, world, then bodies. The
    // outputs may be partly filled when this returns false, so callers must use them only after
    // true.
    const int first = ARG_I(0), second = ARG_I(1);
    CInstance* ia = JointInstance(first, self, other);
    if (!ia) return false;
    CInstance* ib = JointInstance(second, self, other);
    if (!ib) return false;
    *a = PhysicsObject_Of(ia);
    *b = PhysicsObject_Of(ib);
    *world = Physics_RoomWorld();
    if (!*world) {
        Error_Report("%s", kNoWorld);
        return false;
    }
    if (!*a || !*b) {
        Error_Report("%s: An instance does not have an associated physics representation", name);
        return false;
    }
    return true;
}

using JointCreator = int (*)(CPhysicsWorld*, CPhysicsObject*, CPhysicsObject*, const PhysicsJointArgs&);

// values: the script's numbers after the two instances, with flags at the
// given argument positions and collide last.
void CreateJoint(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args, const char* name,
                 JointCreator creator, std::initializer_list<int> valueArgs, std::initializer_list<int> flagArgs,
                 bool degrees = false) {
    // Packs the script's arguments into the generic slots a creator reads, then resolves the two
    // bodies and runs the creator. The lists give argument positions, and their order fixes the
    // slots. The longest lists below hold nine values and two flags, which the arrays in
    // PhysicsJointArgs must have room for.
    SetReal(result, -1);
    PhysicsJointArgs v;
    int n = 0;
    for (int index : valueArgs)
        v.values[n++] = ARG_F(index);
    n = 0;
    for (int index : flagArgs)
        v.flags[n++] = ARG_B(index);
    // Collide is found from the count of arguments: with the 7 of a distance joint it is argument
    // 6. A creation call that ends in some other argument cannot use this function.
    v.collide = ARG_B(argc - 1);
    // Slots 2 and 3, not arguments 2 and 3, hold the angles. Only the revolute joint asks for
    // this; its slots 2 and 3 are arguments 4 and 5, so 180 degrees arrive as pi.
    if (degrees) {
        v.values[2] *= kPhysicsPi / 180.0f;
        v.values[3] *= kPhysicsPi / 180.0f;
    }
    CPhysicsObject *a = nullptr, *b = nullptr;
    CPhysicsWorld* world = nullptr;
    if (!JointBodies(args, argc, self, other, name, &a, &b, &world)) return;
    // The numbers have not been scaled; the creator receives the world along with them.
    SetReal(result, creator(world, a, b, v));
}

PHYSICS_BUILTIN(F_JointDistanceCreate) {
    CreateJoint(result, self, other, argc, args, "physics_joint_distance_create", PhysicsJoint_CreateDistance,
                {2, 3, 4, 5}, {});
}
PHYSICS_BUILTIN(F_JointRopeCreate) {
    CreateJoint(result, self, other, argc, args, "physics_rope_distance_create", PhysicsJoint_CreateRope,
                {2, 3, 4, 5, 6}, {});
}
PHYSICS_BUILTIN(F_JointRevoluteCreate) {
    // Arguments 7 and 8 land in value slots 4 and 5 because 6 is a flag. Arguments 6 and 9 become
    // flags 0 and 1, and argument 10 is collide.
    CreateJoint(result, self, other, argc, args, "physics_joint_revolute_create", PhysicsJoint_CreateRevolute,
                {2, 3, 4, 5, 7, 8}, {6, 9}, true);
}
PHYSICS_BUILTIN(F_JointPrismaticCreate) {
    // The flags at 8 and 11 are left out of the value list, so arguments 9 and 10 fill slots 6 and
    // 7. Collide is argument 12.
    CreateJoint(result, self, other, argc, args, "physics_joint_prismatic_create", PhysicsJoint_CreatePrismatic,
                {2, 3, 4, 5, 6, 7, 9, 10}, {8, 11});
}
PHYSICS_BUILTIN(F_JointPulleyCreate) {
    CreateJoint(result, self, other, argc, args, "physics_joint_pulley_create", PhysicsJoint_CreatePulley,
                {2, 3, 4, 5, 6, 7, 8, 9, 10}, {});
}
PHYSICS_BUILTIN(F_JointWheelCreate) {
    // The one flag sits in the middle at 6, so arguments 7 to 10 move down to value slots 4 to 7.
    CreateJoint(result, self, other, argc, args, "physics_joint_wheel_create", PhysicsJoint_CreateWheel,
                {2, 3, 4, 5, 7, 8, 9, 10}, {6});
}
PHYSICS_BUILTIN(F_JointWeldCreate) {
    CreateJoint(result, self, other, argc, args, "physics_joint_weld_create", PhysicsJoint_CreateWeld,
                {2, 3, 4, 5, 6}, {});
}
PHYSICS_BUILTIN(F_JointFrictionCreate) {
    CreateJoint(result, self, other, argc, args, "physics_joint_friction_create", PhysicsJoint_CreateFriction,
                {2, 3, 4, 5}, {});
}

PHYSICS_BUILTIN(F_JointGearCreate) {
    // Does not go through CreateJoint: arguments 2 and 3 are ids of existing joints, and the call
    // ends with the ratio instead of a collide flag.
    SetReal(result, -1);
    const int first = ARG_I(2), second = ARG_I(3);
    const float ratio = ARG_F(4);
    CPhysicsObject *a = nullptr, *b = nullptr;
    CPhysicsWorld* world = nullptr;
    if (!JointBodies(args, argc, self, other, "physics_joint_gear_create", &a, &b, &world)) return;
    CPhysicsJoint* j1 = PhysicsJoint_Find(first);
    CPhysicsJoint* j2 = PhysicsJoint_Find(second);
    // Both joints are looked up first, so two missing ones still give a single report.
    if (!j1 || !j2) {
        Error_Report("%s", kNoJoint);
        return;
    }
    SetReal(result, PhysicsJoint_CreateGear(world, a, b, j1, j2, ratio));
}

PHYSICS_BUILTIN(F_JointEnableMotor) {
    UNUSED_ARGS;
    const bool on = ARG_B(1);
    if (CPhysicsJoint* joint = JointOrReport(ARG_I(0))) joint->EnableMotor(on);
}

PHYSICS_BUILTIN(F_JointGetValue) {
    UNUSED_ARGS;
    const int key = ARG_I(1);
    if (CPhysicsJoint* joint = JointOrReport(ARG_I(0))) SetReal(result, joint->GetValue(key));
}

PHYSICS_BUILTIN(F_JointSetValue) {
    UNUSED_ARGS;
    const int key = ARG_I(1);
    const float value = ARG_F(2);
    if (CPhysicsJoint* joint = JointOrReport(ARG_I(0))) joint->SetValue(key, value);
}

PHYSICS_BUILTIN(F_JointDelete) {
    UNUSED_ARGS;
    const int id = ARG_I(0);
    // The joint id is not looked up unless the room has a world, since deletion needs that world.
    if (CPhysicsWorld* world = PhysicsBuiltin_WorldOrReport(nullptr)) PhysicsJoint_Delete(world, id);
}

// Each row gives the script name, the handler and its argument count. The count must cover the
// highest position the handler reads; for joints made through CreateJoint it is one more than the
// position of collide, as in 11 for the revolute joint.
const BuiltinRow kPhysicsBuiltins[] = {
    {"physics_world_create", F_WorldCreate, 1},
    {"physics_world_gravity", F_WorldGravity, 2},
    {"physics_world_update_speed", F_WorldUpdateSpeed, 1},
    {"physics_world_update_iterations", F_WorldUpdateIterations, 1},
    {"physics_world_draw_debug", F_WorldDrawDebug, 1},
    {"physics_pause_enable", F_PauseEnable, 1},
    {"physics_fixture_create", F_FixtureCreate, 0},
    {"physics_fixture_set_kinematic", F_FixtureSetKinematic, 1},
    {"physics_fixture_set_awake", F_FixtureSetAwake, 2},
    {"physics_fixture_set_density", F_FixtureSetDensity, 2},
    {"physics_fixture_set_restitution", F_FixtureSetRestitution, 2},
    {"physics_fixture_set_friction", F_FixtureSetFriction, 2},
    {"physics_fixture_set_collision_group", F_FixtureSetCollisionGroup, 2},
    {"physics_fixture_set_sensor", F_FixtureSetSensor, 2},
    {"physics_fixture_set_linear_damping", F_FixtureSetLinearDamping, 2},
    {"physics_fixture_set_angular_damping", F_FixtureSetAngularDamping, 2},
    {"physics_fixture_set_circle_shape", F_FixtureSetCircleShape, 2},
    {"physics_fixture_set_box_shape", F_FixtureSetBoxShape, 3},
    {"physics_fixture_set_edge_shape", F_FixtureSetEdgeShape, 5},
    {"physics_fixture_set_polygon_shape", F_FixtureSetPolygonShape, 1},
    {"physics_fixture_set_chain_shape", F_FixtureSetChainShape, 2},
    {"physics_fixture_add_point", F_FixtureAddPoint, 3},
    {"physics_fixture_bind", F_FixtureBind, 2},
    {"physics_fixture_bind_ext", F_FixtureBindExt, 4},
    {"physics_fixture_delete", F_FixtureDelete, 1},
    {"physics_apply_force", F_ApplyForce, 4},
    {"physics_apply_impulse", F_ApplyImpulse, 4},
    {"physics_apply_local_force", F_ApplyLocalForce, 4},
    {"physics_apply_local_impulse", F_ApplyLocalImpulse, 4},
    {"physics_apply_angular_impulse", F_ApplyAngularImpulse, 1},
    {"physics_apply_torque", F_ApplyTorque, 1},
    {"physics_mass_properties", F_MassProperties, 4},
    {"physics_get_density", F_GetDensity, 1},
    {"physics_get_friction", F_GetFriction, 1},
    {"physics_get_restitution", F_GetRestitution, 1},
    {"physics_set_density", F_SetDensity, 2},
    {"physics_set_friction", F_SetFriction, 2},
    {"physics_set_restitution", F_SetRestitution, 2},
    {"physics_draw_debug", F_DrawDebug, 0},
    {"physics_test_overlap", F_TestOverlap, 4},
    {"physics_remove_fixture", F_RemoveFixture, 2},
    {"physics_joint_distance_create", F_JointDistanceCreate, 7},
    {"physics_joint_rope_create", F_JointRopeCreate, 8},
    {"physics_joint_revolute_create", F_JointRevoluteCreate, 11},
    {"physics_joint_prismatic_create", F_JointPrismaticCreate, 13},
    {"physics_joint_pulley_create", F_JointPulleyCreate, 12},
    {"physics_joint_wheel_create", F_JointWheelCreate, 12},
    {"physics_joint_gear_create", F_JointGearCreate, 5},
    {"physics_joint_weld_create", F_JointWeldCreate, 8},
    {"physics_joint_friction_create", F_JointFrictionCreate, 7},
    {"physics_joint_enable_motor", F_JointEnableMotor, 2},
    {"physics_joint_get_value", F_JointGetValue, 2},
    {"physics_joint_set_value", F_JointSetValue, 3},
    {"physics_joint_delete", F_JointDelete, 1},
};
// Adding or dropping a row stops the build until this number is changed with it.
static_assert(sizeof kPhysicsBuiltins / sizeof kPhysicsBuiltins[0] == 54);

} // namespace

void PhysicsBuiltin_Real(RValue* result, double value) {
    // Releases what the result holds, such as a string, before it is overwritten. The result must
    // therefore be a valid value on entry.
    result->Free();
    RValue_MakeReal(result, value);
}

// Unlike RoomWorldOrReport it has one message for a missing world and does not report a missing
// room separately. The name is optional; null leaves out the function prefix.
CPhysicsWorld* PhysicsBuiltin_WorldOrReport(const char* name) {
    CPhysicsWorld* world = Physics_RoomWorld();
    if (world) return world;
    if (name) Error_Report("%s() %s", name, kNoWorld);
    else Error_Report("%s", kNoWorld);
    return nullptr;
}

// The first call joins the rows above with the particle rows; later calls find the table filled
// and return the same storage. Nothing is added afterwards, so the pointer stays valid, and the
// count covers both groups.
const BuiltinRow* Physics_BuiltinTable(int* count) {
    static std::vector<BuiltinRow> table;
    if (table.empty()) {
        table.assign(std::begin(kPhysicsBuiltins), std::end(kPhysicsBuiltins));
        int particles = 0;
        const BuiltinRow* rows = Physics_ParticleBuiltins(&particles);
        table.insert(table.end(), rows, rows + particles);
    }
    *count = int(table.size());
    return table.data();
}

void InitPhysicsFunctions() {
    int count = 0;
    // The rows lie in static storage, so they outlive this function.
    const BuiltinRow* rows = Physics_BuiltinTable(&count);
    Builtin_Register(rows, size_t(count));
}
