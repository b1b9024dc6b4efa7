#pragma once
// Joints between the bodies of two instances, kept under ids that count for
// the whole run, read and changed through the phy_joint_ keys.

#include "physics/PhysicsWorld.h"

// The joint kinds as scripts and the library number them.
enum class PhysicsJointKind {
    Revolute = 1,
    Prismatic = 2,
    Distance = 3,
    Pulley = 4,
    Gear = 6,
    Wheel = 7,
    Weld = 8,
    Friction = 9,
    Rope = 10,
};

class CPhysicsJoint {
public:
    void EnableMotor(bool on);
    float GetValue(int key) const;
    void SetValue(int key, float value);

    CPhysicsWorld* world;
    b2Joint* joint;
    int id;
    PhysicsJointKind kind;
    // The spring as the script gave it (distance, wheel and weld joints).
    float frequency = 0.0f;
    float dampingRatio = 0.0f;
};

CPhysicsJoint* PhysicsJoint_Create(CPhysicsWorld* world, const b2JointDef& definition, PhysicsJointKind kind);
CPhysicsJoint* PhysicsJoint_Find(int id);
CPhysicsJoint* PhysicsJoint_FindByLibraryJoint(const b2Joint* joint);
// The record and its library joint; false when no record has the id.
bool PhysicsJoint_Delete(CPhysicsWorld* world, int id);
// The record only (the library is destroying the joint itself).
void PhysicsJoint_Forget(const b2Joint* joint);
// Records left: tests.
int PhysicsJoint_Count();

// The creators: the new joint's id, or -1. Angles in radians, lengths in
// pixels (scaled here).
struct PhysicsJointArgs {
    float values[10] = {};
    bool flags[3] = {};
    bool collide = false;
};
int PhysicsJoint_CreateDistance(CPhysicsWorld* world, CPhysicsObject* a, CPhysicsObject* b,
                                const PhysicsJointArgs& args);
int PhysicsJoint_CreateRope(CPhysicsWorld* world, CPhysicsObject* a, CPhysicsObject* b,
                            const PhysicsJointArgs& args);
int PhysicsJoint_CreateRevolute(CPhysicsWorld* world, CPhysicsObject* a, CPhysicsObject* b,
                                const PhysicsJointArgs& args);
int PhysicsJoint_CreatePrismatic(CPhysicsWorld* world, CPhysicsObject* a, CPhysicsObject* b,
                                 const PhysicsJointArgs& args);
int PhysicsJoint_CreatePulley(CPhysicsWorld* world, CPhysicsObject* a, CPhysicsObject* b,
                              const PhysicsJointArgs& args);
int PhysicsJoint_CreateWheel(CPhysicsWorld* world, CPhysicsObject* a, CPhysicsObject* b,
                             const PhysicsJointArgs& args);
int PhysicsJoint_CreateWeld(CPhysicsWorld* world, CPhysicsObject* a, CPhysicsObject* b,
                            const PhysicsJointArgs& args);
int PhysicsJoint_CreateFriction(CPhysicsWorld* world, CPhysicsObject* a, CPhysicsObject* b,
                                const PhysicsJointArgs& args);
// Over two joint records; -1 unless both are revolute or prismatic.
int PhysicsJoint_CreateGear(CPhysicsWorld* world, CPhysicsObject* a, CPhysicsObject* b, CPhysicsJoint* first,
                            CPhysicsJoint* second, float ratio);
