#pragma once
// A room's physics world over the library world: the pixel scale, the
// stepping rate, the collision categories, the contacts recorded during a
// step and turned into collision events, and the bodies (CPhysicsObject) of
// instances made from fixture definitions (CPhysicsFixture). Scripts speak
// pixels and degrees, the library metres and radians.

#include "core/base/OpenHashMap.h"
#include "physics/b2compat.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class CInstance;
class CPhysicsParticles;
class CPhysicsWorld;

constexpr float kPhysicsPi = 3.1415927f;
constexpr int kPhysicsCategorySlots = 32;
constexpr int kPhysicsManifoldsPerContact = 8;
// Library steps one game step may run at the most.
constexpr int kPhysicsMaxSubSteps = 1000;
// Plain reads of the collision variables pass this as the point.
constexpr int kPhysicsNoIndex = int(0x80000000u);

// A fixture definition: its shape and properties, bound to instances later.
class CPhysicsFixture {
public:
    CPhysicsFixture();
    ~CPhysicsFixture();
    CPhysicsFixture(const CPhysicsFixture&) = delete;
    CPhysicsFixture& operator=(const CPhysicsFixture&) = delete;

    void SetCircleShape(float radius);
    void SetBoxShape(float halfWidth, float halfHeight);
    void SetEdgeShape(float x1, float y1, float x2, float y2);
    void SetPolygonShape();
    void SetChainShape(bool loop);
    // True when the point was taken (library units).
    bool AddPoint(float x, float y);
    bool CheckConvex() const;
    // The stored points made into the shape; false (after the report) when
    // they cannot be.
    bool FinaliseShape(CInstance* instance);

    float linearDamping = 0.0f;
    float angularDamping = 0.0f;
    bool awake = true;
    std::vector<b2Vec2> points;
    size_t pointCapacity = 0;
    bool kinematic = false;
    bool chainLoop = false;
    int id = 0;
    b2FixtureDef definition;
    std::unique_ptr<b2Shape> shape;
    // Category and mask as a new definition has them.
    uint32_t category = 1;
    uint32_t mask = 0xFFFF;
};

CPhysicsFixture* PhysicsFixture_Create();
CPhysicsFixture* PhysicsFixture_Find(int id);
bool PhysicsFixture_Delete(int id);

// An instance's body.
class CPhysicsObject {
public:
    CPhysicsObject(CPhysicsWorld* world, CInstance* instance, b2Body* body, int categorySlot, float offsetX,
                   float offsetY);

    int AddFixture(b2Fixture* fixture);
    bool RemoveFixture(int fixtureId);
    b2Fixture* Fixture(int fixtureId) const;

    void SetPosition(float x, float y);
    void SetRotation(float radians);
    void SetLinearVelocity(float x, float y);
    void SetAngularVelocity(float radiansPerSecond);
    void ApplyForce(b2Vec2 point, b2Vec2 force);
    void ApplyImpulse(b2Vec2 point, b2Vec2 impulse);
    void ApplyLocalForce(b2Vec2 point, b2Vec2 force);
    void ApplyLocalImpulse(b2Vec2 point, b2Vec2 impulse);
    void ApplyAngularImpulse(float impulse);
    void ApplyTorque(float torque);
    bool SetMassProperties(float mass, float centreX, float centreY, float inertia);
    void DrawDebug(float factor) const;

    CPhysicsWorld* world;
    CInstance* instance;
    b2Body* body;
    float offsetX, offsetY; // pixels, body frame
    float previousX, previousY;
    int categorySlot;
    int nextFixtureId = 0;
    std::map<int, b2Fixture*> fixtures;
};

// The instance a body belongs to (its user data); none for others.
inline CInstance* Physics_InstanceOf(const b2Body* body) {
    // The library gives user data only through a mutable body.
    return body ? reinterpret_cast<CInstance*>(const_cast<b2Body*>(body)->GetUserData().pointer) : nullptr;
}

// The instance's body; none when it has none.
CPhysicsObject* PhysicsObject_Of(const CInstance* instance);

// One pair of fixtures that touched during a step. Made without clearing:
// only the first manifoldCount manifolds are ever written or read.
struct PhysicsContact {
    PhysicsContact() {}
    int manifoldCount;
    b2Fixture* fixtureA;
    b2Fixture* fixtureB;
    b2Manifold manifolds[kPhysicsManifoldsPerContact];
    // normal x, y, point 0 x, y, point 1 x, y in metres
    float worldManifolds[kPhysicsManifoldsPerContact][6];
};

// A fixture pair, the lower address first, so either order finds it.
struct PhysicsFixturePair {
    const b2Fixture* low;
    const b2Fixture* high;
};
struct PhysicsFixturePairTraits {
    static uint32_t Hash(const PhysicsFixturePair& p) {
        const uint64_t h = (uint64_t(reinterpret_cast<uintptr_t>(p.low)) * 0x9E3779B97F4A7C15ull) ^
                           uint64_t(reinterpret_cast<uintptr_t>(p.high));
        return uint32_t((h * 0xD6E8FEB86659FD93ull) >> 33);
    }
    static bool Equal(const PhysicsFixturePair& a, const PhysicsFixturePair& b) {
        return a.low == b.low && a.high == b.high;
    }
};

struct PhysicsCategorySlot {
    int objectIndex = -1;
    uint32_t bit = 0;
    uint32_t mask = 0;
};

class CPhysicsWorld {
public:
    CPhysicsWorld(float scale, int updateSpeed);
    // The source's iterations, update speed, scale and gravity only.
    CPhysicsWorld(const CPhysicsWorld& source);
    ~CPhysicsWorld();
    CPhysicsWorld& operator=(const CPhysicsWorld&) = delete;

    void SetGravity(float x, float y);
    // One game step of physics.
    void Update(int roomSpeed, bool syncInstances);
    bool GetCollisionNormal(const CInstance* instance, int point, float* x, float* y) const;
    bool GetCollisionPoint(const CInstance* instance, int point, float* x, float* y) const;
    int GetCollisionPointCount(const CInstance* instance) const;
    void DrawDebug(uint32_t scriptFlags);
    int AssignCategory(int objectIndex);
    void RefilterCategories();

    // The fixture id on the instance's body, or -1.
    int BindFixture(CPhysicsFixture* definition, CInstance* instance, float offsetX, float offsetY,
                    bool fromObjectData);
    // The object's joints, its body, then the object itself; the instance
    // is unlinked.
    void DestroyObject(CPhysicsObject* object);
    bool TestOverlap(CInstance* a, CInstance* b, float x, float y, float angle) const;
    // Entries of the contact stack naming the fixture lose it.
    void ForgetFixture(const b2Fixture* fixture);

    // Called from the library's listener.
    void RecordContact(b2Contact* contact);

    int ContactCount() const { return int(m_contacts.size()); }
    b2World* World() const { return m_world.get(); }
    // The world's particles (stepped after the library's steps).
    CPhysicsParticles* Particles() const { return m_particles.get(); }

    float scale;
    int updateSpeed;
    int iterations = 10;
    bool paused = false;
    PhysicsCategorySlot categories[kPhysicsCategorySlots];
    // The time steps of the last game step's library steps.
    std::vector<float> lastStepTimes;

private:
    class Listener;
    class Destruction;
    class DebugRender;
    void Init();
    void DispatchContacts();
    void SyncInstances();
    const PhysicsContact* ContactOf(const CInstance* instance) const;
    PhysicsContact* FindContact(const PhysicsFixturePair& pair);
    void ClearContactIndex();
    bool FindPoint(const CInstance* instance, int point, int* manifold, int* index) const;

    std::unique_ptr<b2World> m_world;
    std::vector<PhysicsContact> m_contacts;
    // Entry positions by fixture pair while recording; its slots are kept
    // from step to step.
    OpenHashMap<PhysicsFixturePair, int32_t, PhysicsFixturePairTraits> m_contactIndex;
    // An insertion that found no memory: lookups search the stack instead.
    bool m_contactIndexPartial = false;
    const PhysicsContact* m_current = nullptr;
    std::unique_ptr<Listener> m_listener;
    std::unique_ptr<Destruction> m_destruction;
    std::unique_ptr<DebugRender> m_drawer;
    b2compat::CategoryFilter m_filter;
    std::vector<CPhysicsObject*> m_objects;
    std::unique_ptr<CPhysicsParticles> m_particles;

    friend class CPhysicsObject;
};

// The library's debug-draw flags for a script's phy_debug_render_* flags.
uint32_t Physics_DebugDrawFlags(uint32_t scriptFlags);

// The current room's world; none without a room or world.
CPhysicsWorld* Physics_RoomWorld();
// Steps the room's world (the motion phase's hook).
void PhysicsWorldUpdate(void* world, int roomSpeed, bool syncInstances);
// The game speed the phy_speed variables and the joint queries count in.
float Physics_GameSpeed();
