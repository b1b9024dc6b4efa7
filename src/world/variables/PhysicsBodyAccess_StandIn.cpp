// Stand-in bodies: plain records attached to instances by tests, with the
// body operations applied to them as the physics area will apply them.
#include "world/variables/PhysicsBodyAccess.h"

#include "core/services/Instance.h"

#include <map>
#include <memory>

namespace {

std::map<const CInstance*, std::unique_ptr<PhysicsBodyState>>& Bodies() {
    static std::map<const CInstance*, std::unique_ptr<PhysicsBodyState>> bodies;
    return bodies;
}

} // namespace

PhysicsBodyState* PhysicsBody_Of(CInstance* instance) {
    if (!instance || !instance->physicsObject) return nullptr;
    auto found = Bodies().find(instance);
    return found != Bodies().end() && found->second.get() == instance->physicsObject ? found->second.get()
                                                                                     : nullptr;
}

void PhysicsBody_SetRotation(CInstance* instance, float radians) {
    if (PhysicsBodyState* body = PhysicsBody_Of(instance)) {
        body->angle = radians;
        body->flags |= kBodyAwake;
    }
}

void PhysicsBody_SetPosition(CInstance* instance, float x, float y) {
    if (PhysicsBodyState* body = PhysicsBody_Of(instance)) {
        body->positionX = x;
        body->positionY = y;
        body->flags |= kBodyAwake;
    }
}

void PhysicsBody_SetAngularVelocity(CInstance* instance, float radiansPerSecond) {
    PhysicsBodyState* body = PhysicsBody_Of(instance);
    if (!body || body->type == kBodyStatic) return;
    body->angularVelocity = radiansPerSecond;
    body->flags |= kBodyAwake;
}

void PhysicsBody_SetLinearVelocity(CInstance* instance, float x, float y) {
    if (PhysicsBodyState* body = PhysicsBody_Of(instance)) {
        body->linearVelocityX = x;
        body->linearVelocityY = y;
    }
}

void PhysicsBody_SetFixedRotation(CInstance* instance, bool on) {
    if (PhysicsBodyState* body = PhysicsBody_Of(instance))
        body->flags = on ? body->flags | kBodyFixedRotation : body->flags & ~kBodyFixedRotation;
}

void PhysicsBody_SetActive(CInstance* instance, bool on) {
    if (PhysicsBodyState* body = PhysicsBody_Of(instance))
        body->flags = on ? body->flags | kBodyActive : body->flags & ~kBodyActive;
}

int PhysicsWorld_GetCollisionPointCount(RoomPhysicsWorld* world, CInstance* instance) {
    const PhysicsContactStandIn& contact = PhysicsBodyStandIn_Contact();
    if (!world || !instance || (instance != contact.a && instance != contact.b)) return 0;
    return contact.count;
}

bool PhysicsWorld_GetCollisionPoint(RoomPhysicsWorld* world, int point, float* x, float* y) {
    const PhysicsContactStandIn& contact = PhysicsBodyStandIn_Contact();
    if (!world || point < 0 || point >= contact.count || point >= 4) return false;
    *x = contact.points[point][0];
    *y = contact.points[point][1];
    return true;
}

bool PhysicsWorld_GetCollisionNormal(RoomPhysicsWorld* world, int point, float* x, float* y) {
    const PhysicsContactStandIn& contact = PhysicsBodyStandIn_Contact();
    if (!world || point < 0 || point >= contact.count || point >= 4) return false;
    *x = contact.normals[point][0];
    *y = contact.normals[point][1];
    return true;
}

PhysicsBodyState* PhysicsBodyStandIn_Attach(CInstance* instance) {
    auto& slot = Bodies()[instance];
    slot = std::make_unique<PhysicsBodyState>();
    instance->physicsObject = slot.get();
    return slot.get();
}

PhysicsContactStandIn& PhysicsBodyStandIn_Contact() {
    static PhysicsContactStandIn contact;
    return contact;
}

void PhysicsBodyStandIn_Detach(CInstance* instance) {
    auto found = Bodies().find(instance);
    if (found == Bodies().end()) return;
    if (instance->physicsObject == found->second.get()) instance->physicsObject = nullptr;
    Bodies().erase(found);
}

void PhysicsBodyStandIn_Clear() {
    Bodies().clear();
    PhysicsBodyStandIn_Contact() = PhysicsContactStandIn{};
}
