// The physics body of self in the game's units: pixels (through the room's
// metres-per-pixel scale), degrees and steps. Reads without a body or world
// answer undefined; writes without them report and change nothing.
#include "assets/header/GameHeader.h"
#include "core/services/ShellServices.h"
#include "world/services/RoomServices.h"
#include "world/variables/BuiltinVariableFamilies.h"
#include "world/variables/FamilySupport.h"
#include "world/variables/PhysicsBodyAccess.h"

#include <cmath>

namespace {

constexpr float kPi = 3.1415927f;

// The current room's physics world and its scale (metres per pixel).
CPhysicsWorld* World(float* scale) {
    RoomModel* room = Room_Current();
    if (!room || !room->physicsWorld) return nullptr;
    int updateSpeed = 0;
    float gravityX = 0.0f, gravityY = 0.0f;
    if (!Physics_WorldSettings(room->physicsWorld, scale, &updateSpeed, &gravityX, &gravityY)) return nullptr;
    return room->physicsWorld;
}

// Steps per second the phy_speed variables count in.
float StepRate() {
    if (Game_Header().newMode) return float(GameSpeedTimer::GetFPS());
    const RoomModel* room = Room_Current();
    return room ? float(room->speed) : 0.0f;
}

bool ReadSingle(RValue* out, float v) {
    Variable_SetReal(out, double(v));
    return true;
}

bool ReadUndefined(RValue* out) {
    RValue_MakeUndefined(out);
    return true;
}

// Reads that need the body only.
template <typename Read> bool ReadBody(KXObjectBase* self, RValue* out, Read read) {
    CInstance* instance = Variable_SelfInstance(self);
    if (!instance) return false;
    PhysicsBodyState body;
    return PhysicsBody_Read(instance, &body) ? ReadSingle(out, read(body)) : ReadUndefined(out);
}

// Reads that need the body and the world's scale.
template <typename Read> bool ReadScaled(KXObjectBase* self, RValue* out, Read read) {
    CInstance* instance = Variable_SelfInstance(self);
    if (!instance) return false;
    PhysicsBodyState body;
    float scale = 0.0f;
    if (!PhysicsBody_Read(instance, &body) || !World(&scale)) return ReadUndefined(out);
    return ReadSingle(out, read(body, scale));
}

// The write checks in order: a room with a physics world (when asked), then
// the body. None when the write stops; *ignored when it stops without error.
CInstance* WriteTarget(KXObjectBase* self, const char* name, bool needsWorld, float* scale, bool* ignored) {
    *ignored = false;
    CInstance* instance = Variable_SetterInstance(self, name);
    if (!instance) return nullptr;
    if (needsWorld) {
        if (!Room_Current()) {
            *ignored = true;
            return nullptr;
        }
        if (!World(scale)) {
            Error_Report("Can not set any physics properties as physics has not been in this room.");
            return nullptr;
        }
    }
    PhysicsBodyState body;
    if (!PhysicsBody_Read(instance, &body)) {
        Error_Report(
            "Can not set the physics property for object \"%s\", as physics have not been enabled for "
            "this object.",
            Object_GetName(instance->objectIndex));
        return nullptr;
    }
    return instance;
}

template <typename Apply>
bool WriteBody(KXObjectBase* self, RValue* value, const char* name, bool needsWorld, Apply apply) {
    float scale = 0.0f;
    bool ignored = false;
    CInstance* instance = WriteTarget(self, name, needsWorld, &scale, &ignored);
    if (!instance) return ignored;
    PhysicsBodyState body;
    PhysicsBody_Read(instance, &body);
    apply(instance, body, value, scale);
    return true;
}

bool ReadContact(KXObjectBase* self, int point, RValue* out, bool normal, bool yAxis) {
    RValue_InitUnset(out);
    CInstance* instance = Variable_SelfInstance(self);
    float scale = 0.0f;
    CPhysicsWorld* world = World(&scale);
    float x = 0.0f, y = 0.0f;
    const bool found = normal ? PhysicsWorld_GetCollisionNormal(world, instance, point, &x, &y)
                              : PhysicsWorld_GetCollisionPoint(world, instance, point, &x, &y);
    if (found) Variable_SetReal(out, double(yAxis ? y : x));
    return true;
}

} // namespace

bool GV_PhyRotation(KXObjectBase* self, int, RValue* out) {
    return ReadBody(self, out, [](const PhysicsBodyState& b) { return b.angle * 180.0f / kPi; });
}

bool SV_PhyRotation(KXObjectBase* self, int, RValue* value) {
    return WriteBody(self, value, "phy_rotation", false,
                     [](CInstance* i, PhysicsBodyState&, RValue* v, float) {
                         PhysicsBody_SetRotation(i, Variable_RuleSingle(v) * kPi / 180.0f);
                     });
}

bool GV_PhyPositionX(KXObjectBase* self, int, RValue* out) {
    return ReadScaled(self, out, [](const PhysicsBodyState& b, float s) { return b.positionX / s; });
}

bool SV_PhyPositionX(KXObjectBase* self, int, RValue* value) {
    return WriteBody(self, value, "phy_position_x", true,
                     [](CInstance* i, PhysicsBodyState& b, RValue* v, float s) {
                         PhysicsBody_SetPosition(i, Variable_RuleSingle(v) * s, b.positionY);
                     });
}

bool GV_PhyPositionY(KXObjectBase* self, int, RValue* out) {
    return ReadScaled(self, out, [](const PhysicsBodyState& b, float s) { return b.positionY / s; });
}

bool SV_PhyPositionY(KXObjectBase* self, int, RValue* value) {
    return WriteBody(self, value, "phy_position_y", true,
                     [](CInstance* i, PhysicsBodyState& b, RValue* v, float s) {
                         PhysicsBody_SetPosition(i, b.positionX, Variable_RuleSingle(v) * s);
                     });
}

bool GV_PhyAngularVelocity(KXObjectBase* self, int, RValue* out) {
    return ReadBody(self, out, [](const PhysicsBodyState& b) { return b.angularVelocity * 180.0f / kPi; });
}

bool SV_PhyAngularVelocity(KXObjectBase* self, int, RValue* value) {
    return WriteBody(self, value, "phy_angular_velocity", false,
                     [](CInstance* i, PhysicsBodyState&, RValue* v, float) {
                         PhysicsBody_SetAngularVelocity(i, Variable_RuleSingle(v) * kPi / 180.0f);
                     });
}

bool GV_PhyLinearVelocityX(KXObjectBase* self, int, RValue* out) {
    return ReadScaled(self, out, [](const PhysicsBodyState& b, float s) { return b.linearVelocityX / s; });
}

bool SV_PhyLinearVelocityX(KXObjectBase* self, int, RValue* value) {
    return WriteBody(self, value, "phy_linear_velocity_x", true,
                     [](CInstance* i, PhysicsBodyState& b, RValue* v, float s) {
                         PhysicsBody_SetLinearVelocity(i, Variable_RuleSingle(v) * s, b.linearVelocityY);
                     });
}

bool GV_PhyLinearVelocityY(KXObjectBase* self, int, RValue* out) {
    return ReadScaled(self, out, [](const PhysicsBodyState& b, float s) { return b.linearVelocityY / s; });
}

bool SV_PhyLinearVelocityY(KXObjectBase* self, int, RValue* value) {
    return WriteBody(self, value, "phy_linear_velocity_y", true,
                     [](CInstance* i, PhysicsBodyState& b, RValue* v, float s) {
                         PhysicsBody_SetLinearVelocity(i, b.linearVelocityX, Variable_RuleSingle(v) * s);
                     });
}

bool GV_PhySpeedX(KXObjectBase* self, int, RValue* out) {
    return ReadScaled(self, out,
                      [](const PhysicsBodyState& b, float s) { return b.linearVelocityX / s / StepRate(); });
}

bool SV_PhySpeedX(KXObjectBase* self, int, RValue* value) {
    return WriteBody(
        self, value, "phy_speed_x", true, [](CInstance* i, PhysicsBodyState& b, RValue* v, float s) {
            PhysicsBody_SetLinearVelocity(i, Variable_RuleSingle(v) * s * StepRate(), b.linearVelocityY);
        });
}

bool GV_PhySpeedY(KXObjectBase* self, int, RValue* out) {
    return ReadScaled(self, out,
                      [](const PhysicsBodyState& b, float s) { return b.linearVelocityY / s / StepRate(); });
}

bool SV_PhySpeedY(KXObjectBase* self, int, RValue* value) {
    return WriteBody(
        self, value, "phy_speed_y", true, [](CInstance* i, PhysicsBodyState& b, RValue* v, float s) {
            PhysicsBody_SetLinearVelocity(i, b.linearVelocityX, Variable_RuleSingle(v) * s * StepRate());
        });
}

bool GV_PhyAngularDamping(KXObjectBase* self, int, RValue* out) {
    return ReadBody(self, out, [](const PhysicsBodyState& b) { return b.angularDamping; });
}

bool SV_PhyAngularDamping(KXObjectBase* self, int, RValue* value) {
    return WriteBody(
        self, value, "phy_angular_damping", false,
        [](CInstance* i, PhysicsBodyState&, RValue* v, float) { PhysicsBody_SetAngularDamping(i, Variable_RuleSingle(v)); });
}

bool GV_PhyLinearDamping(KXObjectBase* self, int, RValue* out) {
    return ReadBody(self, out, [](const PhysicsBodyState& b) { return b.linearDamping; });
}

bool SV_PhyLinearDamping(KXObjectBase* self, int, RValue* value) {
    return WriteBody(
        self, value, "phy_linear_damping", false,
        [](CInstance* i, PhysicsBodyState&, RValue* v, float) { PhysicsBody_SetLinearDamping(i, Variable_RuleSingle(v)); });
}

bool GV_PhyBullet(KXObjectBase* self, int, RValue* out) {
    return ReadBody(self, out,
                    [](const PhysicsBodyState& b) { return (b.flags & kBodyBullet) ? 1.0f : 0.0f; });
}

bool SV_PhyBullet(KXObjectBase* self, int, RValue* value) {
    return WriteBody(self, value, "phy_bullet", false, [](CInstance* i, PhysicsBodyState&, RValue* v, float) {
        PhysicsBody_SetBullet(i, Variable_RuleFlagAboveHalf(v));
    });
}

bool GV_PhyFixedRotation(KXObjectBase* self, int, RValue* out) {
    return ReadBody(self, out,
                    [](const PhysicsBodyState& b) { return (b.flags & kBodyFixedRotation) ? 1.0f : 0.0f; });
}

bool SV_PhyFixedRotation(KXObjectBase* self, int, RValue* value) {
    return WriteBody(self, value, "phy_fixed_rotation", false,
                     [](CInstance* i, PhysicsBodyState&, RValue* v, float) {
                         PhysicsBody_SetFixedRotation(i, Variable_RuleFlagAboveHalf(v));
                     });
}

bool GV_PhyActive(KXObjectBase* self, int, RValue* out) {
    return ReadBody(self, out,
                    [](const PhysicsBodyState& b) { return (b.flags & kBodyActive) ? 1.0f : 0.0f; });
}

bool SV_PhyActive(KXObjectBase* self, int, RValue* value) {
    return WriteBody(self, value, "phy_active", false, [](CInstance* i, PhysicsBodyState&, RValue* v, float) {
        PhysicsBody_SetActive(i, Variable_RuleFlagAboveHalf(v));
    });
}

bool GV_PhyMass(KXObjectBase* self, int, RValue* out) {
    return ReadBody(self, out, [](const PhysicsBodyState& b) { return b.mass; });
}

bool GV_PhyInertia(KXObjectBase* self, int, RValue* out) {
    return ReadBody(self, out, [](const PhysicsBodyState& b) {
        return b.inertia + b.mass * (b.localCentreX * b.localCentreX + b.localCentreY * b.localCentreY);
    });
}

bool GV_PhyComX(KXObjectBase* self, int, RValue* out) {
    return ReadScaled(self, out, [](const PhysicsBodyState& b, float s) { return b.worldCentreX / s; });
}

bool GV_PhyComY(KXObjectBase* self, int, RValue* out) {
    return ReadScaled(self, out, [](const PhysicsBodyState& b, float s) { return b.worldCentreY / s; });
}

bool GV_PhySpeed(KXObjectBase* self, int, RValue* out) {
    return ReadScaled(self, out, [](const PhysicsBodyState& b, float s) {
        const float rate = StepRate();
        const float vx = b.linearVelocityX / s / rate;
        const float vy = b.linearVelocityY / s / rate;
        return std::sqrt(vx * vx + vy * vy);
    });
}

bool GV_PhyDynamic(KXObjectBase* self, int, RValue* out) {
    return ReadBody(self, out,
                    [](const PhysicsBodyState& b) { return b.type == kBodyDynamic ? 1.0f : 0.0f; });
}

bool GV_PhyKinematic(KXObjectBase* self, int, RValue* out) {
    return ReadBody(self, out,
                    [](const PhysicsBodyState& b) { return b.type == kBodyKinematic ? 1.0f : 0.0f; });
}

bool GV_PhySleeping(KXObjectBase* self, int, RValue* out) {
    return ReadBody(self, out,
                    [](const PhysicsBodyState& b) { return (b.flags & kBodyAwake) ? 0.0f : 1.0f; });
}

bool GV_PhyPositionXprevious(KXObjectBase* self, int, RValue* out) {
    return ReadScaled(self, out, [](const PhysicsBodyState& b, float s) { return b.stepStartX / s; });
}

bool GV_PhyPositionYprevious(KXObjectBase* self, int, RValue* out) {
    return ReadScaled(self, out, [](const PhysicsBodyState& b, float s) { return b.stepStartY / s; });
}

bool GV_PhyCollisionPoints(KXObjectBase* self, int, RValue* out) {
    CInstance* instance = Variable_SelfInstance(self);
    if (!instance) return false;
    float scale = 0.0f;
    CPhysicsWorld* world = World(&scale);
    if (!world) return ReadUndefined(out);
    Variable_SetReal(out, PhysicsWorld_GetCollisionPointCount(world, instance));
    return true;
}

bool GV_PhyCollisionX(KXObjectBase* self, int point, RValue* out) {
    return ReadContact(self, point, out, false, false);
}

bool GV_PhyCollisionY(KXObjectBase* self, int point, RValue* out) {
    return ReadContact(self, point, out, false, true);
}

bool GV_PhyColNormalX(KXObjectBase* self, int point, RValue* out) {
    return ReadContact(self, point, out, true, false);
}

bool GV_PhyColNormalY(KXObjectBase* self, int point, RValue* out) {
    return ReadContact(self, point, out, true, true);
}
