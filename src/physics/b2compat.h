#pragma once
// Everything the physics area does differently because it runs on Box2D
// 2.4.1 as Debian ships it: the filter fields are 16 bits, there is no rope
// joint, springs take stiffness instead of frequency, chains need ghost
// vertices, and a failed library check aborts the process (so every input
// is checked before it reaches the library, see PhysicsChecks.h).

#include <box2d/box2d.h>

#include <algorithm>
#include <cstdint>

namespace b2compat {

// 32 collision categories: the category and mask live in the fixture's user
// data (low and high word); the library's own 16-bit fields stay open and a
// contact filter applies the usual rule on 32 bits.
inline uintptr_t PackFilter(uint32_t category, uint32_t mask) {
    return uintptr_t(category) | (uintptr_t(mask) << 32);
}
inline uint32_t Category(const b2Fixture* fixture) {
    return uint32_t(const_cast<b2Fixture*>(fixture)->GetUserData().pointer & 0xFFFFFFFFu);
}
inline uint32_t Mask(const b2Fixture* fixture) {
    return uint32_t(const_cast<b2Fixture*>(fixture)->GetUserData().pointer >> 32);
}
inline void SetFilter(b2Fixture* fixture, uint32_t category, uint32_t mask, int16_t group) {
    fixture->GetUserData().pointer = PackFilter(category, mask);
    b2Filter filter;
    filter.categoryBits = 0xFFFF;
    filter.maskBits = 0xFFFF;
    filter.groupIndex = group;
    fixture->SetFilterData(filter); // also refilters the fixture's contacts
}

class CategoryFilter : public b2ContactFilter {
public:
    bool ShouldCollide(b2Fixture* a, b2Fixture* b) override {
        const int16_t groupA = a->GetFilterData().groupIndex, groupB = b->GetFilterData().groupIndex;
        if (groupA == groupB && groupA != 0) return groupA > 0;
        return (Mask(a) & Category(b)) != 0 && (Mask(b) & Category(a)) != 0;
    }
};

// The library calls a body's enabled state what scripts call active.
inline void SetActive(b2Body* body, bool on) {
    body->SetEnabled(on);
}
inline bool IsActive(const b2Body* body) {
    return body->IsEnabled();
}

// The library's debug-draw call.
inline void DrawDebugData(b2World* world) {
    world->DebugDraw();
}

// A rope: a distance joint that only keeps the bodies within its length.
inline void MakeRope(b2DistanceJointDef* def, float maxLength) {
    def->length = maxLength;
    def->minLength = 0.0f;
    def->maxLength = maxLength;
    def->stiffness = 0.0f;
    def->damping = 0.0f;
}
inline void SetRopeLength(b2DistanceJoint* joint, float maxLength) {
    joint->SetLength(maxLength);
    joint->SetMaxLength(maxLength);
}

// Springs: the runner keeps frequency (Hz) and damping ratio; the library
// takes stiffness and damping derived from the two bodies' masses.
// A negative damping ratio damps nothing: negative damping would feed the
// spring energy until the bodies fly apart.
inline void LinearSpring(b2Joint* joint, float frequency, float dampingRatio, float* stiffness, float* damping) {
    b2LinearStiffness(*stiffness, *damping, frequency, std::max(dampingRatio, 0.0f), joint->GetBodyA(),
                      joint->GetBodyB());
}
inline void AngularSpring(b2Joint* joint, float frequency, float dampingRatio, float* stiffness, float* damping) {
    b2AngularStiffness(*stiffness, *damping, frequency, std::max(dampingRatio, 0.0f), joint->GetBodyA(),
                       joint->GetBodyB());
}
// A distance joint is rigid (minimum = maximum = length) until it has a
// spring, which then acts about its length with no limits.
inline void SetDistanceLength(b2DistanceJoint* joint, float length) {
    const bool spring = joint->GetStiffness() > 0.0f;
    joint->SetMaxLength(b2_maxFloat);
    joint->SetLength(length);
    joint->SetMinLength(spring ? 0.0f : joint->GetLength());
    if (!spring) joint->SetMaxLength(joint->GetLength());
}
inline void SetDistanceSpring(b2DistanceJoint* joint, float frequency, float dampingRatio) {
    float stiffness = 0.0f, damping = 0.0f;
    if (frequency > 0.0f) LinearSpring(joint, frequency, dampingRatio, &stiffness, &damping);
    joint->SetStiffness(stiffness);
    joint->SetDamping(damping);
    SetDistanceLength(joint, joint->GetLength());
}
inline void SetWheelSpring(b2WheelJoint* joint, float frequency, float dampingRatio) {
    float stiffness = 0.0f, damping = 0.0f;
    if (frequency > 0.0f) LinearSpring(joint, frequency, dampingRatio, &stiffness, &damping);
    joint->SetStiffness(stiffness);
    joint->SetDamping(damping);
}
inline void SetWeldSpring(b2WeldJoint* joint, float frequency, float dampingRatio) {
    float stiffness = 0.0f, damping = 0.0f;
    if (frequency > 0.0f) AngularSpring(joint, frequency, dampingRatio, &stiffness, &damping);
    joint->SetStiffness(stiffness);
    joint->SetDamping(damping);
}
// The wheel's spring before a script sets its own.
constexpr float kWheelFrequency = 2.0f;
constexpr float kWheelDampingRatio = 0.7f;

// An open chain gets ghost vertices continuing its first and last edges.
inline void CreateChain(b2ChainShape* chain, const b2Vec2* points, int count, bool loop) {
    chain->Clear();
    if (loop) {
        chain->CreateLoop(points, count);
        return;
    }
    const b2Vec2 before = points[0] + (points[0] - points[1]);
    const b2Vec2 after = points[count - 1] + (points[count - 1] - points[count - 2]);
    chain->CreateChain(points, count, before, after);
}

// Edges collide on both sides.
inline void SetEdge(b2EdgeShape* edge, const b2Vec2& a, const b2Vec2& b) {
    edge->SetTwoSided(a, b);
}

} // namespace b2compat
