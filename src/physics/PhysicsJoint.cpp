// Joint records over library joints, their creators and value keys.
#include "physics/PhysicsJoint.h"

#include "physics/PhysicsChecks.h"

#include <map>
#include <memory>

namespace {

// Ids start at 1 and only grow, so the id of a deleted joint is not handed out again. A library
// joint whose user data is still 0 matches no record.
int s_nextJointId = 1;

// The registry owns the records: a game that ends on an error never tears its
// world down, and the records must still go with the process.
std::map<int, std::unique_ptr<CPhysicsJoint>>& Joints() {
    static std::map<int, std::unique_ptr<CPhysicsJoint>> joints;
    return joints;
}

// The record of id taken out of the registry, or null.
std::unique_ptr<CPhysicsJoint> TakeJoint(int id) {
    // The record is moved out before its entry is erased, so it outlives the entry for as long as
    // the caller holds the result. Ignoring the result frees the record at once.
    auto found = Joints().find(id);
    if (found == Joints().end()) return nullptr;
    std::unique_ptr<CPhysicsJoint> record = std::move(found->second);
    Joints().erase(found);
    return record;
}

// Both objects must be non-null. The tests stop at the first failure, so a refused call reports
// one reason only.
bool CanJoin(CPhysicsWorld* world, const CPhysicsObject* a, const CPhysicsObject* b) {
    return Physics_Check(a->world == world && b->world == world, "bodies belong to the world") &&
           Physics_Check(a->body != b->body, "def->bodyA != def->bodyB") &&
           Physics_Check(!world->World()->IsLocked(), "m_world->IsLocked() == false");
}

// Box2D does not wake bodies when a joint is created, and a joint between sleeping bodies would
// have no effect yet. The creators call this only after their checks, so a refused call leaves
// both bodies asleep.
void Wake(CPhysicsObject* a, CPhysicsObject* b) {
    a->body->SetAwake(true);
    b->body->SetAwake(true);
}

// For joints that are complete once the library has built them. The wheel and weld creators call
// PhysicsJoint_Create themselves because they still need the record.
int Made(CPhysicsWorld* world, const b2JointDef& def, PhysicsJointKind kind) {
    return PhysicsJoint_Create(world, def, kind)->id;
}

// Turns room units into library units: at a scale of 0.1, (50, 20) becomes (5, 2).
b2Vec2 Scaled(const CPhysicsWorld* world, float x, float y) {
    return b2Vec2(x * world->scale, y * world->scale);
}

// A zero axis has no direction to slide along. The squared length is compared with the squared
// epsilon, so no root is needed.
bool AxisUsable(float x, float y) {
    return Physics_Check(x * x + y * y > b2_epsilon * b2_epsilon, "axis.Length() > b2_epsilon");
}

} // namespace

// Ties the two sides together: the record points to the library joint, and the joint's user data
// holds the record's id. The world must be unlocked, since Box2D creates nothing otherwise and the
// result is used without a test; the creators make sure of this through CanJoin. The registry owns
// the record, so the returned pointer is only borrowed and ends with the record.
CPhysicsJoint* PhysicsJoint_Create(CPhysicsWorld* world, const b2JointDef& definition, PhysicsJointKind kind) {
    auto owned = std::make_unique<CPhysicsJoint>(
        CPhysicsJoint{world, world->World()->CreateJoint(&definition), s_nextJointId++, kind});
    CPhysicsJoint* record = owned.get();
    record->joint->GetUserData().pointer = uintptr_t(record->id);
    Joints()[record->id] = std::move(owned);
    return record;
}

CPhysicsJoint* PhysicsJoint_Find(int id) {
    auto found = Joints().find(id);
    return found == Joints().end() ? nullptr : found->second.get();
}

// The id in the user data is not enough by itself. The record found must also point back to this
// very joint, so a joint with a foreign or outdated id gives null.
CPhysicsJoint* PhysicsJoint_FindByLibraryJoint(const b2Joint* joint) {
    if (!joint) return nullptr;
    CPhysicsJoint* record = PhysicsJoint_Find(int(const_cast<b2Joint*>(joint)->GetUserData().pointer));
    return record && record->joint == joint ? record : nullptr;
}

// Returns false only when no record has that id. The record leaves the registry first but stays
// alive in owned until the function ends, because its world and joint are still needed below.
bool PhysicsJoint_Delete(CPhysicsWorld* world, int id) {
    const std::unique_ptr<CPhysicsJoint> owned = TakeJoint(id);
    if (!owned) return false;
    CPhysicsJoint* record = owned.get();
    if (!record->world->World()->IsLocked()) {
        // A gear over this joint would keep a dangling pointer: it goes first.
        for (b2Joint* j = record->world->World()->GetJointList(); j;) {
            // Read before anything is destroyed, since j may be gone by the end of this round.
            b2Joint* next = j->GetNext();
            if (j->GetType() == e_gearJoint) {
                auto* gear = static_cast<b2GearJoint*>(j);
                if (gear->GetJoint1() == record->joint || gear->GetJoint2() == record->joint) {
                    // The gear is deleted through its own record, so registry and library lose it
                    // together.
                    if (CPhysicsJoint* g = PhysicsJoint_FindByLibraryJoint(j)) PhysicsJoint_Delete(world, g->id);
                    // The saved neighbour can no longer be relied on, so the walk starts again
                    // from the head of the list.
                    next = record->world->World()->GetJointList(); // the list changed
                }
            }
            j = next;
        }
        record->world->World()->DestroyJoint(record->joint);
    }
    return true;
}

// Drops only the record and leaves the library joint alone, which fits a joint that the library
// itself is removing, as it does when a body goes. The joint must still be readable, because its
// user data is used to find the record.
void PhysicsJoint_Forget(const b2Joint* joint) {
    if (CPhysicsJoint* record = PhysicsJoint_FindByLibraryJoint(joint)) TakeJoint(record->id);
}

int PhysicsJoint_Count() {
    return int(Joints().size());
}

// --- Creators --------------------------------------------------------------------------------

int PhysicsJoint_CreateDistance(CPhysicsWorld* world, CPhysicsObject* a, CPhysicsObject* b,
                                const PhysicsJointArgs& v) {
    // Values 0 to 3 are the two anchors in room units. The checks below look at the scaled points,
    // since those are what the library receives.
    const b2Vec2 p1 = Scaled(world, v.values[0], v.values[1]), p2 = Scaled(world, v.values[2], v.values[3]);
    if (!CanJoin(world, a, b) || !Physics_CheckCoordinates({p1.x, p1.y, p2.x, p2.y})) return -1;
    Wake(a, b);
    b2DistanceJointDef def;
    def.Initialize(a->body, b->body, p1, p2);
    // Equal shortest and longest lengths with no stiffness make a rigid rod. This must follow
    // Initialize, which measures the length: at a scale of 0.1, anchors (0,0) and (30,40) become
    // (0,0) and (3,4), a rod of length 5.
    def.minLength = def.maxLength = def.length;
    def.stiffness = 0.0f;
    def.damping = 0.0f;
    def.collideConnected = v.collide;
    return Made(world, def, PhysicsJointKind::Distance);
}

int PhysicsJoint_CreateRope(CPhysicsWorld* world, CPhysicsObject* a, CPhysicsObject* b,
                            const PhysicsJointArgs& v) {
    const b2Vec2 p1 = Scaled(world, v.values[0], v.values[1]), p2 = Scaled(world, v.values[2], v.values[3]);
    // The length is given and not measured, so the definition is filled by hand and Initialize,
    // which would take the distance between the anchors, is not used.
    const float length = v.values[4] * world->scale;
    if (!CanJoin(world, a, b) || !Physics_CheckCoordinates({p1.x, p1.y, p2.x, p2.y, length})) return -1;
    Wake(a, b);
    b2DistanceJointDef def;
    def.bodyA = a->body;
    def.bodyB = b->body;
    // The definition wants each anchor in its own body's frame, so the world points are converted
    // here.
    def.localAnchorA = a->body->GetLocalPoint(p1);
    def.localAnchorB = b->body->GetLocalPoint(p2);
    b2compat::MakeRope(&def, length);
    def.collideConnected = v.collide;
    // A rope is a library distance joint too. Its own kind is what keeps the two apart when values
    // are read or set.
    return Made(world, def, PhysicsJointKind::Rope);
}

int PhysicsJoint_CreateRevolute(CPhysicsWorld* world, CPhysicsObject* a, CPhysicsObject* b,
                                const PhysicsJointArgs& v) {
    const b2Vec2 anchor = Scaled(world, v.values[0], v.values[1]);
    // The limits go to the library unconverted and so are in radians, whereas keys 19 and 20 speak
    // degrees: an upper limit of pi/2 given here reads back as 90.
    const float lower = v.values[2], upper = v.values[3];
    if (!CanJoin(world, a, b) || !Physics_CheckCoordinates({anchor.x, anchor.y}) ||
        !Physics_CheckFinite({lower, upper, v.values[4], v.values[5]}) ||
        !Physics_Check(lower <= upper, "lower <= upper") ||
        !Physics_Check(v.values[4] >= 0.0f, "torque >= 0.0f"))
        return -1;
    Wake(a, b);
    b2RevoluteJointDef def;
    // Initialize takes the bodies' present angles as the zero position, so the limits count from
    // the pose at creation. With limits of -0.5 and 0.5 the joint can turn half a radian either
    // way from there.
    def.Initialize(a->body, b->body, anchor);
    def.lowerAngle = lower;
    def.upperAngle = upper;
    def.enableLimit = v.flags[0];
    def.maxMotorTorque = v.values[4];
    def.motorSpeed = v.values[5];
    def.enableMotor = v.flags[1];
    def.collideConnected = v.collide;
    return Made(world, def, PhysicsJointKind::Revolute);
}

int PhysicsJoint_CreatePrismatic(CPhysicsWorld* world, CPhysicsObject* a, CPhysicsObject* b,
                                 const PhysicsJointArgs& v) {
    const b2Vec2 anchor = Scaled(world, v.values[0], v.values[1]);
    // The limits are distances along the axis and are scaled: at 0.1, -20 and 50 become -2 and 5.
    // The axis in values 2 and 3 is only a direction and stays unscaled.
    const float lower = v.values[4] * world->scale, upper = v.values[5] * world->scale;
    if (!CanJoin(world, a, b) || !Physics_CheckCoordinates({anchor.x, anchor.y, lower, upper}) ||
        !Physics_CheckFinite({v.values[2], v.values[3], v.values[6], v.values[7]}) ||
        !AxisUsable(v.values[2], v.values[3]) || !Physics_Check(lower <= upper, "lower <= upper") ||
        !Physics_Check(v.values[6] >= 0.0f, "force >= 0.0f"))
        return -1;
    Wake(a, b);
    b2PrismaticJointDef def;
    def.Initialize(a->body, b->body, anchor, b2Vec2(v.values[2], v.values[3]));
    def.lowerTranslation = lower;
    def.upperTranslation = upper;
    def.enableLimit = v.flags[0];
    def.maxMotorForce = v.values[6];
    def.motorSpeed = v.values[7];
    def.enableMotor = v.flags[1];
    def.collideConnected = v.collide;
    return Made(world, def, PhysicsJointKind::Prismatic);
}

int PhysicsJoint_CreatePulley(CPhysicsWorld* world, CPhysicsObject* a, CPhysicsObject* b,
                              const PhysicsJointArgs& v) {
    const b2Vec2 g1 = Scaled(world, v.values[0], v.values[1]), g2 = Scaled(world, v.values[2], v.values[3]);
    // Values 0 to 3 are the ground anchors in room units, 4 to 7 the body anchors, and 8 the
    // ratio. A ratio near zero is refused because the library divides by it.
    const float ratio = v.values[8];
    if (!CanJoin(world, a, b) || !Physics_CheckCoordinates({g1.x, g1.y, g2.x, g2.y}) ||
        !Physics_CheckCoordinates({v.values[4], v.values[5], v.values[6], v.values[7]}) ||
        !Physics_CheckFinite({ratio}) || !Physics_Check(ratio > b2_epsilon, "ratio > b2_epsilon"))
        return -1;
    Wake(a, b);
    // The body anchors are local points taken in library units as given.
    const b2Vec2 anchorA = a->body->GetWorldPoint(b2Vec2(v.values[4], v.values[5]));
    const b2Vec2 anchorB = b->body->GetWorldPoint(b2Vec2(v.values[6], v.values[7]));
    b2PulleyJointDef def;
    // Initialize expects world points, hence the conversion above, and measures both rope lengths
    // from them. The joint then keeps length A + ratio * length B constant: with lengths 3 and 4
    // and a ratio of 2 the sum is 11, so when A grows to 5, B shrinks to 3.
    def.Initialize(a->body, b->body, g1, g2, anchorA, anchorB, ratio);
    def.collideConnected = v.collide;
    return Made(world, def, PhysicsJointKind::Pulley);
}

int PhysicsJoint_CreateWheel(CPhysicsWorld* world, CPhysicsObject* a, CPhysicsObject* b,
                             const PhysicsJointArgs& v) {
    const b2Vec2 anchor = Scaled(world, v.values[0], v.values[1]);
    if (!CanJoin(world, a, b) || !Physics_CheckCoordinates({anchor.x, anchor.y}) ||
        !Physics_CheckFinite({v.values[2], v.values[3], v.values[4], v.values[5], v.values[6], v.values[7]}) ||
        !AxisUsable(v.values[2], v.values[3]) || !Physics_Check(v.values[4] >= 0.0f, "torque >= 0.0f"))
        return -1;
    Wake(a, b);
    b2WheelJointDef def;
    def.Initialize(a->body, b->body, anchor, b2Vec2(v.values[2], v.values[3]));
    // A wheel takes no limit here, so its motor switch is flag 0, where the revolute and prismatic
    // joints have it at flag 1.
    def.enableMotor = v.flags[0];
    def.maxMotorTorque = v.values[4];
    def.motorSpeed = v.values[5];
    def.collideConnected = v.collide;
    CPhysicsJoint* record = PhysicsJoint_Create(world, def, PhysicsJointKind::Wheel);
    // The record keeps the frequency and damping ratio as given, and keys 17 and 18 read them from
    // there. The spring can be set only now, because the helper works on the finished joint.
    record->frequency = v.values[6];
    record->dampingRatio = v.values[7];
    b2compat::SetWheelSpring(static_cast<b2WheelJoint*>(record->joint), record->frequency, record->dampingRatio);
    return record->id;
}

int PhysicsJoint_CreateWeld(CPhysicsWorld* world, CPhysicsObject* a, CPhysicsObject* b,
                            const PhysicsJointArgs& v) {
    // Values 0 and 1 are the anchor, 2 the angle, 3 the frequency and 4 the damping ratio. An
    // angle of 90 becomes about 1.571 radians.
    const b2Vec2 anchor = Scaled(world, v.values[0], v.values[1]);
    // The script's angle in degrees, the physics convention (no sign change).
    const float reference = v.values[2] * kPhysicsPi / 180.0f;
    if (!CanJoin(world, a, b) || !Physics_CheckCoordinates({anchor.x, anchor.y}) ||
        !Physics_CheckFinite({reference, v.values[3], v.values[4]}))
        return -1;
    Wake(a, b);
    b2WeldJointDef def;
    def.Initialize(a->body, b->body, anchor);
    // Set after Initialize, which would otherwise overwrite it with the present angle between the
    // bodies.
    def.referenceAngle = reference;
    def.collideConnected = v.collide;
    CPhysicsJoint* record = PhysicsJoint_Create(world, def, PhysicsJointKind::Weld);
    record->frequency = v.values[3];
    record->dampingRatio = v.values[4];
    b2compat::SetWeldSpring(static_cast<b2WeldJoint*>(record->joint), record->frequency, record->dampingRatio);
    return record->id;
}

int PhysicsJoint_CreateFriction(CPhysicsWorld* world, CPhysicsObject* a, CPhysicsObject* b,
                                const PhysicsJointArgs& v) {
    const b2Vec2 anchor = Scaled(world, v.values[0], v.values[1]);
    if (!CanJoin(world, a, b) || !Physics_CheckCoordinates({anchor.x, anchor.y}) ||
        !Physics_CheckFinite({v.values[2], v.values[3]}) ||
        !Physics_Check(v.values[2] >= 0.0f && v.values[3] >= 0.0f, "force >= 0.0f && torque >= 0.0f"))
        return -1;
    Wake(a, b);
    b2FrictionJointDef def;
    def.Initialize(a->body, b->body, anchor);
    // The largest force and torque go in as given, without the scale. They must not be negative,
    // as the check above ensures.
    def.maxForce = v.values[2];
    def.maxTorque = v.values[3];
    def.collideConnected = v.collide;
    return Made(world, def, PhysicsJointKind::Friction);
}

int PhysicsJoint_CreateGear(CPhysicsWorld* world, CPhysicsObject* a, CPhysicsObject* b, CPhysicsJoint* first,
                            CPhysicsJoint* second, float ratio) {
    // A gear couples a turn or a slide, so only revolute and prismatic joints can be its parts.
    // Both pointers must be non-null, since their kind is read at once.
    const auto turns = [](const CPhysicsJoint* j) {
        return j->kind == PhysicsJointKind::Revolute || j->kind == PhysicsJointKind::Prismatic;
    };
    // The library checks both joints; one of another kind is refused too.
    if (!turns(first) || !turns(second)) return -1;
    if (!CanJoin(world, a, b) || !Physics_Check(first->world == world && second->world == world, "same world") ||
        !Physics_CheckFinite({ratio}))
        return -1;
    Wake(a, b);
    b2GearJointDef def;
    def.bodyA = a->body;
    def.bodyB = b->body;
    // The gear keeps pointers to both joints, which is why PhysicsJoint_Delete removes a gear
    // before either of its parts. It holds coordinate 1 + ratio * coordinate 2 constant.
    def.joint1 = first->joint;
    def.joint2 = second->joint;
    def.ratio = ratio;
    def.collideConnected = false;
    return Made(world, def, PhysicsJointKind::Gear);
}

// --- Values ----------------------------------------------------------------------------------

void CPhysicsJoint::EnableMotor(bool on) {
    // The kind decides the cast, so it must match the library joint's real class. Kinds without a
    // motor ignore the call.
    switch (kind) {
    case PhysicsJointKind::Revolute: static_cast<b2RevoluteJoint*>(joint)->EnableMotor(on); break;
    case PhysicsJointKind::Prismatic: static_cast<b2PrismaticJoint*>(joint)->EnableMotor(on); break;
    case PhysicsJointKind::Wheel: static_cast<b2WheelJoint*>(joint)->EnableMotor(on); break;
    default: break;
    }
}

// Reads one value by key. A key that is unknown or does not apply to this kind gives 0, so a
// caller cannot tell that from a true 0.
float CPhysicsJoint::GetValue(int key) const {
    const float scale = world->scale;
    const float inverseStep = 1.0f / float(world->updateSpeed);
    // Each cast is made only for its own kind.
    const auto revolute = [this] { return static_cast<const b2RevoluteJoint*>(joint); };
    const auto prismatic = [this] { return static_cast<const b2PrismaticJoint*>(joint); };
    const auto wheel = [this] { return static_cast<const b2WheelJoint*>(joint); };
    const bool isRevolute = kind == PhysicsJointKind::Revolute, isPrismatic = kind == PhysicsJointKind::Prismatic,
               isWheel = kind == PhysicsJointKind::Wheel;
    // A rope is left out although it is a library distance joint, so its spring keys read 0 and
    // ignore writes.
    const bool sprung =
        kind == PhysicsJointKind::Distance || isWheel || kind == PhysicsJointKind::Weld;
    switch (key) {
    // Positions return to room units: at a scale of 0.1, a library x of 5 reads as 50.
    case 0: return joint->GetAnchorA().x / scale;
    case 1: return joint->GetAnchorA().y / scale;
    case 2: return joint->GetAnchorB().x / scale;
    case 3: return joint->GetAnchorB().y / scale;
    case 4: return joint->GetReactionForce(inverseStep).x;
    case 5: return joint->GetReactionForce(inverseStep).y;
    case 6: return joint->GetReactionTorque(inverseStep);
    case 7:
        return isRevolute ? revolute()->GetMotorSpeed()
               : isPrismatic ? prismatic()->GetMotorSpeed()
               : isWheel ? wheel()->GetMotorSpeed()
                         : 0.0f;
    case 8:
        // In radians, unlike the limits under keys 19 and 20. For a weld this is the fixed
        // reference angle and not the present angle between the bodies.
        if (isRevolute) return revolute()->GetJointAngle();
        if (kind == PhysicsJointKind::Weld) return static_cast<const b2WeldJoint*>(joint)->GetReferenceAngle();
        return 0.0f;
    case 9:
        return isRevolute ? revolute()->GetMotorTorque(inverseStep) : isWheel ? wheel()->GetMotorTorque(inverseStep) : 0.0f;
    case 10: return isRevolute ? revolute()->GetMaxMotorTorque() : isWheel ? wheel()->GetMaxMotorTorque() : 0.0f;
    case 11:
        return isPrismatic ? prismatic()->GetJointTranslation() / scale
               : isWheel   ? wheel()->GetJointTranslation() / scale
                           : 0.0f;
    case 12:
        // Translations under key 11 are divided by the scale, but this speed stays in library
        // units per second.
        return isPrismatic ? prismatic()->GetJointSpeed() : isWheel ? wheel()->GetJointLinearSpeed() : 0.0f;
    case 13: return isPrismatic ? prismatic()->GetMotorForce(inverseStep) : 0.0f;
    case 14: return isPrismatic ? prismatic()->GetMaxMotorForce() : 0.0f;
    case 15:
        // This is the length the joint is set to hold, not the present distance between the
        // anchors. For a pulley the same key gives the present length on side A, and key 16 that
        // on side B.
        if (kind == PhysicsJointKind::Distance) return static_cast<const b2DistanceJoint*>(joint)->GetLength() / scale;
        if (kind == PhysicsJointKind::Pulley)
            return static_cast<const b2PulleyJoint*>(joint)->GetCurrentLengthA() / scale;
        return 0.0f;
    case 16:
        return kind == PhysicsJointKind::Pulley ? static_cast<const b2PulleyJoint*>(joint)->GetCurrentLengthB() / scale
                                                : 0.0f;
    // These two come from the record and not from the library joint, so they read back as they
    // were given.
    case 17: return sprung ? dampingRatio : 0.0f;
    case 18: return sprung ? frequency : 0.0f;
    case 19: return isRevolute ? revolute()->GetLowerLimit() * 180.0f / kPhysicsPi : 0.0f;
    case 20: return isRevolute ? revolute()->GetUpperLimit() * 180.0f / kPhysicsPi : 0.0f;
    case 21: return isRevolute && revolute()->IsLimitEnabled() ? 1.0f : 0.0f;
    case 22:
        return kind == PhysicsJointKind::Rope ? static_cast<const b2DistanceJoint*>(joint)->GetMaxLength() / scale
                                              : 0.0f;
    case 23:
        return kind == PhysicsJointKind::Friction ? static_cast<const b2FrictionJoint*>(joint)->GetMaxTorque() : 0.0f;
    case 24:
        return kind == PhysicsJointKind::Friction ? static_cast<const b2FrictionJoint*>(joint)->GetMaxForce() : 0.0f;
    default: return 0.0f;
    }
}

// Writes one value by key. Keys that can only be read, such as the anchors under 0 to 3, fall
// through to the default and change nothing. NaN and infinity are turned away first, so the cases
// below need to test only ranges.
void CPhysicsJoint::SetValue(int key, float value) {
    if (!Physics_CheckFinite({value})) return;
    const auto revolute = [this] { return static_cast<b2RevoluteJoint*>(joint); };
    const auto prismatic = [this] { return static_cast<b2PrismaticJoint*>(joint); };
    const auto wheel = [this] { return static_cast<b2WheelJoint*>(joint); };
    const bool isRevolute = kind == PhysicsJointKind::Revolute, isPrismatic = kind == PhysicsJointKind::Prismatic,
               isWheel = kind == PhysicsJointKind::Wheel;
    // Sends both stored numbers to the library together, so changing one keeps the other in force.
    const auto respring = [this]() {
        if (kind == PhysicsJointKind::Distance)
            b2compat::SetDistanceSpring(static_cast<b2DistanceJoint*>(joint), frequency, dampingRatio);
        else if (kind == PhysicsJointKind::Wheel)
            b2compat::SetWheelSpring(static_cast<b2WheelJoint*>(joint), frequency, dampingRatio);
        else if (kind == PhysicsJointKind::Weld)
            b2compat::SetWeldSpring(static_cast<b2WeldJoint*>(joint), frequency, dampingRatio);
    };
    const bool sprung = kind == PhysicsJointKind::Distance || isWheel || kind == PhysicsJointKind::Weld;
    switch (key) {
    case 7:
        // Other kinds leave before the wake-up, so a write that has no effect does not rouse their
        // bodies.
        if (!isRevolute && !isPrismatic && !isWheel) return;
        // A new motor speed would not move sleeping bodies, so both are woken first.
        joint->GetBodyA()->SetAwake(true);
        joint->GetBodyB()->SetAwake(true);
        if (isRevolute) revolute()->SetMotorSpeed(value);
        else if (isPrismatic) prismatic()->SetMotorSpeed(value);
        else wheel()->SetMotorSpeed(value);
        return;
    case 10:
        // The range is tested before the kind, so a negative value is reported even for a joint
        // that has no such torque.
        if (!Physics_Check(value >= 0.0f, "torque >= 0.0f")) return;
        if (isRevolute) revolute()->SetMaxMotorTorque(value);
        else if (isWheel) wheel()->SetMaxMotorTorque(value);
        return;
    case 14:
        if (isPrismatic && Physics_Check(value >= 0.0f, "force >= 0.0f")) prismatic()->SetMaxMotorForce(value);
        return;
    case 15:
        // Library units: the read divides by the scale, the write does not.
        if (kind == PhysicsJointKind::Distance && Physics_CheckCoordinates({value}))
            b2compat::SetDistanceLength(static_cast<b2DistanceJoint*>(joint), value);
        return;
    // Taken as the creators take them: a frequency of 0 or below is no
    // spring, a negative damping ratio no damping; both read back as given.
    case 17:
        if (sprung) {
            dampingRatio = value;
            respring();
        }
        return;
    case 18:
        if (sprung) {
            frequency = value;
            respring();
        }
        return;
    case 19:
    case 20: {
        if (!isRevolute) return;
        // The library sets both limits at once, so the one not being changed is read back, already
        // in radians. The pair must stay in order at each step: from 0 and 90 degrees, a lower
        // limit of 120 is refused until the upper one has been raised.
        const float lower = key == 19 ? value * kPhysicsPi / 180.0f : revolute()->GetLowerLimit();
        const float upper = key == 20 ? value * kPhysicsPi / 180.0f : revolute()->GetUpperLimit();
        if (Physics_CheckFinite({lower, upper}) && Physics_Check(lower <= upper, "lower <= upper"))
            revolute()->SetLimits(lower, upper);
        return;
    }
    case 21:
        // The switch arrives as a number: 1 turns the limit on, while 0 and even 0.5 turn it off.
        if (isRevolute) revolute()->EnableLimit(value > 0.5f);
        return;
    case 22:
        // The kind is tested first, so a bad length for another kind is ignored without a report.
        // The upper bound is the one used for coordinates.
        if (kind == PhysicsJointKind::Rope && Physics_Check(value >= 0.0f && value <= kPhysicsMaxCoordinate, "length >= 0"))
            b2compat::SetRopeLength(static_cast<b2DistanceJoint*>(joint), value);
        return;
    case 23:
        // A limit of 0 is allowed and leaves the joint with no torque to resist turning; key 24
        // treats the force in the same way.
        if (kind == PhysicsJointKind::Friction && Physics_Check(value >= 0.0f, "b2IsValid(torque) && torque >= 0.0f"))
            static_cast<b2FrictionJoint*>(joint)->SetMaxTorque(value);
        return;
    case 24:
        if (kind == PhysicsJointKind::Friction && Physics_Check(value >= 0.0f, "b2IsValid(force) && force >= 0.0f"))
            static_cast<b2FrictionJoint*>(joint)->SetMaxForce(value);
        return;
    default: return;
    }
}
