/*
 * Stands in for the physics engine by installing a table of hooks that store what they are told
 * and simulate nothing. The hooks capture nothing and reach the test's FakePhysics through
 * s_current, so it must be alive whenever one of them uses that state. Fixture and body calls end
 * up in record, contact queries are answered from contact, and body calls act on records held per
 * instance. Worlds are separate heap objects that the caller must destroy through the hooks.
 */
#pragma once
// A recording physics for world tests: worlds remember their settings,
// fixture definitions what was asked of them, bodies are plain records that
// tests attach to instances, and one contact is the collision being
// dispatched. Installed for the life of a FakePhysics.

#include "core/services/Instance.h"
#include "world/services/PhysicsBodies.h"
#include "world/services/PhysicsHooks.h"
#include "world/variables/PhysicsBodyAccess.h"

#include <map>
#include <memory>

// Totals and last values across all fixtures, not one entry per fixture: a second fixture
// overwrites the shape and settings of the first, while the counts keep growing.
struct FakePhysicsRecord {
    int fixturesCreated = 0;
    int fixturesDeleted = 0;
    int bodiesCreated = 0;
    bool circle = false;
    float radius = 0;
    int polygonPoints = 0;
    // x, y pairs, room for 8 points.
    float points[16] = {};
    float offsetX = 0, offsetY = 0;
    PhysicsFixtureSettings settings{};
};

// The one contact in force, filled in by the test. Either instance may ask about it and both get
// the same points and normals, with no flip for side b.
struct FakePhysicsContact {
    CInstance* a = nullptr;
    CInstance* b = nullptr;
    int count = 0;
    float points[4][2] = {};
    float normals[4][2] = {};
};

class FakePhysics {
public:
    FakePhysics() {
        s_current = this;
        Physics_SetWorldHooks(&kHooks);
    }
    // Instances still holding a body must be gone or detached by now.
    ~FakePhysics() {
        Physics_SetWorldHooks(nullptr);
        s_current = nullptr;
    }
    FakePhysics(const FakePhysics&) = delete;
    FakePhysics& operator=(const FakePhysics&) = delete;

    // A body record that becomes the instance's physics object.
    PhysicsBodyState* Attach(CInstance* instance) {
        // Attaching again frees the earlier record, so a pointer kept from the first call is dead.
        // Otherwise the pointer stays good while other instances are added, because the map holds
        // the record by unique_ptr.
        auto& slot = m_bodies[instance];
        slot = std::make_unique<PhysicsBodyState>();
        instance->physicsObject = slot.get();
        return slot.get();
    }
    void Detach(CInstance* instance) {
        auto found = m_bodies.find(instance);
        if (found == m_bodies.end()) return;
        // Cleared before the record is freed, and just when it still points to this record, so an
        // object set by someone else is left alone.
        if (instance->physicsObject == found->second.get()) instance->physicsObject = nullptr;
        m_bodies.erase(found);
    }

    FakePhysicsRecord record;
    FakePhysicsContact contact;

private:
    struct World {
        float pixelsToMetres;
        int updateSpeed;
        float gravityX, gravityY;
    };
    struct Fixture {
        int id;
    };

    // CPhysicsWorld serves purely as an opaque handle here; a pointer that did not come from these
    // hooks must not be passed in.
    static World* W(const CPhysicsWorld* world) {
        return reinterpret_cast<World*>(const_cast<CPhysicsWorld*>(world));
    }
    static CPhysicsWorld* Handle(World* world) { return reinterpret_cast<CPhysicsWorld*>(world); }
    static PhysicsBodyState* Body(CInstance* instance) {
        if (!s_current || !instance) return nullptr;
        auto found = s_current->m_bodies.find(instance);
        // A record counts only while the instance still points to it. This covers a map entry left
        // by an instance that is gone, whose address a new one may have been given.
        return found != s_current->m_bodies.end() && found->second.get() == instance->physicsObject
                   ? found->second.get()
                   : nullptr;
    }
    static bool InContact(CInstance* instance) {
        return instance && (instance == s_current->contact.a || instance == s_current->contact.b);
    }
    static bool ContactEntry(CInstance* instance, int point, bool normal, float* x, float* y) {
        const FakePhysicsContact& c = s_current->contact;
        // Checked against both the test's count and the array size: with a count of 6, point 4
        // still returns false. On failure x and y are not written.
        if (!InContact(instance) || point < 0 || point >= c.count || point >= 4) return false;
        *x = normal ? c.normals[point][0] : c.points[point][0];
        *y = normal ? c.normals[point][1] : c.points[point][1];
        return true;
    }

    // One FakePhysics at a time: a second would take over this pointer and clear it when
    // destroyed, leaving the first without hooks.
    static inline FakePhysics* s_current = nullptr;
    // Filled by position, so the entries must stay in the order of the fields of
    // PhysicsWorldHooks.
    static inline const PhysicsWorldHooks kHooks = {
        [](float ptm, int speed) { return Handle(new World{ptm, speed, 0.0f, 0.0f}); },
        [](const CPhysicsWorld* w) { return Handle(new World(*W(w))); },
        [](CPhysicsWorld* w, float x, float y) {
            W(w)->gravityX = x;
            W(w)->gravityY = y;
        },
        [](CPhysicsWorld* w) { delete W(w); },
        [](const CPhysicsWorld* w, float* ptm, int* speed, float* gx, float* gy) {
            *ptm = W(w)->pixelsToMetres;
            *speed = W(w)->updateSpeed;
            *gx = W(w)->gravityX;
            *gy = W(w)->gravityY;
            return true;
        },
        []() {
            ++s_current->record.fixturesCreated;
            // Numbered after the increment, so the first fixture gets id 1.
            return reinterpret_cast<CPhysicsFixture*>(new Fixture{s_current->record.fixturesCreated});
        },
        [](CPhysicsFixture*, float radius) {
            s_current->record.circle = true;
            s_current->record.radius = radius;
        },
        [](CPhysicsFixture*) {
            // Starting a polygon resets the count, so new points overwrite old ones from index 0;
            // values beyond the new count are stale.
            s_current->record.circle = false;
            s_current->record.polygonPoints = 0;
        },
        [](CPhysicsFixture*, float x, float y) {
            FakePhysicsRecord& r = s_current->record;
            // The eighth point fills elements 14 and 15 of points; a ninth is dropped without
            // notice.
            if (r.polygonPoints >= 8) return;
            r.points[r.polygonPoints * 2] = x;
            r.points[r.polygonPoints * 2 + 1] = y;
            ++r.polygonPoints;
        },
        [](CPhysicsFixture*, const PhysicsFixtureSettings& settings) { s_current->record.settings = settings; },
        [](CPhysicsFixture* f) {
            ++s_current->record.fixturesDeleted;
            delete reinterpret_cast<Fixture*>(f);
        },
        [](const CPhysicsWorld* w) { return W(w)->pixelsToMetres; },
        [](CPhysicsWorld*, CPhysicsFixture*, CInstance* instance, float ox, float oy) {
            // Counts bodies made through the hook; a direct call to Attach by a test does not add
            // to it.
            ++s_current->record.bodiesCreated;
            s_current->record.offsetX = ox;
            s_current->record.offsetY = oy;
            s_current->Attach(instance);
        },
        [](CInstance* i, PhysicsBodyState* out) {
            const PhysicsBodyState* body = Body(i);
            // Copies the state out, so the caller cannot alter the body through it; without a
            // body, out is untouched.
            if (body) *out = *body;
            return body != nullptr;
        },
        [](CInstance* i, float radians) {
            if (PhysicsBodyState* b = Body(i)) {
                b->angle = radians;
                b->flags |= kBodyAwake;
            }
        },
        [](CInstance* i, float x, float y) {
            if (PhysicsBodyState* b = Body(i)) {
                b->positionX = x;
                b->positionY = y;
                b->flags |= kBodyAwake;
            }
        },
        [](CInstance* i, float w) {
            PhysicsBodyState* b = Body(i);
            // A static body ignores the spin and is not woken.
            if (!b || b->type == kBodyStatic) return;
            b->angularVelocity = w;
            b->flags |= kBodyAwake;
        },
        [](CInstance* i, float x, float y) {
            if (PhysicsBodyState* b = Body(i)) {
                // Sets the velocity for any body type and leaves the awake flag as it was, unlike
                // the spin above.
                b->linearVelocityX = x;
                b->linearVelocityY = y;
            }
        },
        [](CInstance* i, bool on) {
            if (PhysicsBodyState* b = Body(i))
                b->flags = on ? b->flags | kBodyFixedRotation : b->flags & ~kBodyFixedRotation;
        },
        [](CInstance* i, bool on) {
            if (PhysicsBodyState* b = Body(i)) b->flags = on ? b->flags | kBodyActive : b->flags & ~kBodyActive;
        },
        [](CInstance* i, bool on) {
            if (PhysicsBodyState* b = Body(i)) b->flags = on ? b->flags | kBodyBullet : b->flags & ~kBodyBullet;
        },
        [](CInstance* i, float d) {
            if (PhysicsBodyState* b = Body(i)) b->linearDamping = d;
        },
        [](CInstance* i, float d) {
            if (PhysicsBodyState* b = Body(i)) b->angularDamping = d;
        },
        [](CPhysicsWorld*, CInstance* i) { return InContact(i) ? s_current->contact.count : 0; },
        [](CPhysicsWorld*, CInstance* i, int point, float* x, float* y) {
            return ContactEntry(i, point, false, x, y);
        },
        [](CPhysicsWorld*, CInstance* i, int point, float* x, float* y) {
            return ContactEntry(i, point, true, x, y);
        },
    };

    // Owns the body records. The keys serve for look-up and are not dereferenced, so an entry may
    // outlast its instance.
    std::map<const CInstance*, std::unique_ptr<PhysicsBodyState>> m_bodies;
};
