// The world: stepping, bodies back to instances, contacts into collision
// events, collision categories and debug drawing.
#include "physics/PhysicsWorld.h"

#include "assets/header/GameHeader.h"
#include "core/base/Console.h"
#include "core/error/RuntimeError.h"
#include "core/profiler/Profiler.h"
#include "core/services/EventContext.h"
#include "core/services/Instance.h"
#include "core/services/ShellServices.h"
#include "physics/PhysicsChecks.h"
#include "physics/PhysicsJoint.h"
#include "physics/fluid/PhysicsParticles.h"
#include "render/draw/Colour.h"
#include "render/draw/DrawPrimitives.h"
#include "render/draw/DrawState.h"
#include "world/collision/Collision.h"
#include "world/events/EventDispatch.h"
#include "world/instance/InstanceModel.h"
#include "world/instance/InstanceMotion.h"
#include "world/room/Room.h"
#include "world/room/RoomRun.h"
#include "world/step/ObjectLists.h"

#include <algorithm>
#include <cmath>

namespace {

// The number within kEventOther that Update raises when an instance's path step says so.
constexpr int kEndOfPathEvent = 8;

// Puts the lower address first, so a contact seen as (a, b) and later as (b, a) gives one key. The
// addresses are compared as integers because the language leaves < between unrelated pointers
// unspecified.
PhysicsFixturePair PairOf(const b2Fixture* a, const b2Fixture* b) {
    const bool ordered = reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b);
    return ordered ? PhysicsFixturePair{a, b} : PhysicsFixturePair{b, a};
}

bool IsDestroyed(const CInstance* instance) {
    return (instance->instanceFlags & kInstanceFlagDestroyed) != 0;
}

} // namespace

// Null is a valid argument, so callers can pass the result of Physics_InstanceOf straight in and
// test only the object that comes back.
CPhysicsObject* PhysicsObject_Of(const CInstance* instance) {
    // A struct as self has no body field to read.
    if (!instance || instance->objectKind != kObjectKindInstance) return nullptr;
    return static_cast<CPhysicsObject*>(instance->physicsObject);
}

// --- Library callbacks -----------------------------------------------------------------------

class CPhysicsWorld::Listener : public b2ContactListener {
public:
    explicit Listener(CPhysicsWorld* world) : m_world(world) {}
    // Sensors never reach PostSolve: they report when they begin to touch.
    void BeginContact(b2Contact* contact) override {
        // One sensor in the pair is enough, as the library then computes no collision response and
        // PostSolve would not be called.
        if (contact->GetFixtureA()->IsSensor() || contact->GetFixtureB()->IsSensor())
            m_world->RecordContact(contact);
    }
    // The library calls this for each solve, so a pair that keeps touching through several
    // sub-steps arrives several times; RecordContact gathers those under one entry.
    void PostSolve(b2Contact* contact, const b2ContactImpulse*) override { m_world->RecordContact(contact); }

private:
    CPhysicsWorld* m_world;
};

// The library calls these for joints and fixtures that go because their body is destroyed, not for
// ones destroyed by a direct call. Direct deletions must therefore clear their records themselves.
class CPhysicsWorld::Destruction : public b2DestructionListener {
public:
    explicit Destruction(CPhysicsWorld* world) : m_world(world) {}
    // Joints going with a body lose their records, so their ids report that
    // they no longer exist.
    void SayGoodbye(b2Joint* joint) override { PhysicsJoint_Forget(joint); }
    void SayGoodbye(b2Fixture* fixture) override { m_world->ForgetFixture(fixture); }

private:
    CPhysicsWorld* m_world;
};

// The library hands over coordinates in its own units, and scale is library units per pixel, so
// every drawing method divides by it. With a scale of 0.1, a position of 5 is drawn at pixel 50.
class CPhysicsWorld::DebugRender : public b2Draw {
public:
    explicit DebugRender(CPhysicsWorld* world) : m_world(world) {}
    void DrawPolygon(const b2Vec2* v, int32 count, const b2Color& colour) override {
        Use(colour);
        // The last vertex is joined back to vertex 0, which closes the outline.
        for (int i = 0; i < count; ++i)
            Line(v[i], v[i + 1 < count ? i + 1 : 0]);
    }
    void DrawSolidPolygon(const b2Vec2* v, int32 count, const b2Color& colour) override {
        Use(colour);
        if (count <= 2) return;
        const float k = 1.0f / m_world->scale;
        // Draws a fan around vertex 0, which is right for the convex polygons the library uses.
        // Four vertices give the triangles 0-1-2 and 0-2-3.
        for (int i = 1; i + 1 < count; ++i)
            Graphics_DrawTriangle(v[0].x * k, v[0].y * k, v[i].x * k, v[i].y * k, v[i + 1].x * k, v[i + 1].y * k,
                                  false);
    }
    void DrawCircle(const b2Vec2& centre, float radius, const b2Color& colour) override {
        Use(colour);
        Ellipse(centre, radius, true);
    }
    void DrawSolidCircle(const b2Vec2& centre, float radius, const b2Vec2&, const b2Color& colour) override {
        Use(colour);
        Ellipse(centre, radius, false);
    }
    void DrawSegment(const b2Vec2& a, const b2Vec2& b, const b2Color& colour) override {
        Use(colour);
        Line(a, b);
    }
    void DrawTransform(const b2Transform& xf) override {
        // The 0.4 is in library units, so the length of the axes on screen depends on the world's
        // scale.
        const b2Vec2 p = xf.p;
        Graphics_SetColour(0xff);
        Line(p, p + 0.4f * xf.q.GetXAxis());
        Graphics_SetColour(0xff0000);
        Line(p, p + 0.4f * xf.q.GetYAxis());
    }
    // The size the library asks for is ignored, and one point is drawn.
    void DrawPoint(const b2Vec2& p, float, const b2Color& colour) override {
        Use(colour);
        const float k = 1.0f / m_world->scale;
        Graphics_DrawPoint(p.x * k, p.y * k);
    }

private:
    static int Channel(float c) { return int(c * 256.0f) & 0xFF; }
    static void Use(const b2Color& c) { Graphics_SetColour(Colour_FromRGB(Channel(c.r), Channel(c.g), Channel(c.b))); }
    void Line(const b2Vec2& a, const b2Vec2& b) const {
        const float k = 1.0f / m_world->scale;
        Graphics_DrawLine(a.x * k, a.y * k, b.x * k, b.y * k);
    }
    void Ellipse(const b2Vec2& c, float r, bool outline) const {
        const float k = 1.0f / m_world->scale;
        Graphics_DrawEllipse((c.x - r) * k, (c.y - r) * k, (c.x + r) * k, (c.y + r) * k, outline);
    }
    CPhysicsWorld* m_world;
};

// --- Life ------------------------------------------------------------------------------------

CPhysicsWorld::CPhysicsWorld(float scale_, int updateSpeed_)
    : scale(scale_), updateSpeed(updateSpeed_), m_world(std::make_unique<b2World>(b2Vec2(0.0f, 10.0f))) {
    Init();
}

// Copies the settings and the gravity only. The new world starts with no bodies, joints, contacts
// or assigned categories, since those belong to the source's instances.
CPhysicsWorld::CPhysicsWorld(const CPhysicsWorld& source)
    : scale(source.scale), updateSpeed(source.updateSpeed), iterations(source.iterations),
      m_world(std::make_unique<b2World>(source.m_world->GetGravity())) {
    Init();
}

// Shared by both constructors and needs m_world to exist. The library keeps plain pointers to the
// listeners, filter and drawer made here, so this object must own them for as long as the library
// can call them.
void CPhysicsWorld::Init() {
    paused = false;
    m_current = nullptr;
    m_contacts.reserve(10);
    m_listener = std::make_unique<Listener>(this);
    m_world->SetContactListener(m_listener.get());
    m_destruction = std::make_unique<Destruction>(this);
    m_world->SetDestructionListener(m_destruction.get());
    m_world->SetContactFilter(&m_filter);
    // An objectIndex of -1 marks a free slot. Each slot owns one bit, the one at its own position,
    // and starts with an empty mask that AssignCategory fills in.
    for (int i = 0; i < kPhysicsCategorySlots; ++i)
        categories[i] = PhysicsCategorySlot{-1, 1u << i, 0u};
    m_drawer = std::make_unique<DebugRender>(this);
    m_world->SetDebugDraw(m_drawer.get());
    m_particles = std::make_unique<CPhysicsParticles>(this);
}

// The order matters: the destruction listener stays attached while bodies go, so that their joints
// and fixtures are still forgotten, and is detached just before the library world itself is freed.
CPhysicsWorld::~CPhysicsWorld() {
    m_particles.reset();
    m_world->SetContactListener(nullptr);
    // Every body of this world goes with it: the instances forget theirs.
    while (!m_objects.empty())
        DestroyObject(m_objects.back());
    // Joints that no object's removal took along would vanish with the library world. Forgetting
    // drops the record only, so the joint is still valid when GetNext is read.
    for (b2Joint* joint = m_world->GetJointList(); joint; joint = joint->GetNext())
        PhysicsJoint_Forget(joint);
    m_world->SetDestructionListener(nullptr);
    m_world.reset();
}

void CPhysicsWorld::SetGravity(float x, float y) {
    // A value that is not finite leaves the old gravity in place.
    if (!Physics_CheckFinite({x, y})) return;
    m_world->SetGravity(b2Vec2(x, y));
    // With no pull, a sleeping body has no reason to start moving, so nothing is woken.
    if (x == 0.0f && y == 0.0f) return;
    // The library does not apply gravity to sleeping bodies; without the wake-up, a body at rest
    // would ignore the new direction.
    for (b2Body* body = m_world->GetBodyList(); body; body = body->GetNext())
        if (body->GetType() == b2_dynamicBody) body->SetAwake(true);
}

void CPhysicsWorld::DestroyObject(CPhysicsObject* object) {
    if (!object) return;
    // Deleting one joint may take gears with it: collect the ids first.
    std::vector<int> joints;
    // Ids are safe to hold across deletions where edges are not: if deleting one joint takes a
    // gear with it, the gear's id simply finds no record later, while its edge would be freed
    // memory.
    for (b2JointEdge* edge = object->body->GetJointList(); edge; edge = edge->next)
        if (const CPhysicsJoint* record = PhysicsJoint_FindByLibraryJoint(edge->joint)) joints.push_back(record->id);
    for (int id : joints)
        PhysicsJoint_Delete(this, id);
    // Contacts waiting for dispatch may still point at these fixtures, so they are cleared before
    // the body frees them. A second ForgetFixture from the destruction listener finds nothing left
    // to clear.
    for (b2Fixture* f = object->body->GetFixtureList(); f; f = f->GetNext())
        ForgetFixture(f);
    m_world->DestroyBody(object->body);
    m_objects.erase(std::remove(m_objects.begin(), m_objects.end(), object), m_objects.end());
    // The instance may by now point at another object, and that link must stay.
    if (object->instance && object->instance->physicsObject == object) object->instance->physicsObject = nullptr;
    delete object;
}

// --- Stepping --------------------------------------------------------------------------------

void CPhysicsWorld::Update(int roomSpeed, bool syncInstances) {
    // The speed is a divisor further down. A speed of zero or less skips the whole update, paths
    // included.
    if (roomSpeed <= 0) return;
    if (syncInstances) {
        RoomModel* room = Room_Current();
        for (CInstance* instance = room ? room->activeFirst : nullptr; instance;) {
            // Taken before the path event runs, because the event's code may move the instance out
            // of the active list.
            CInstance* next = instance->nextActive;
            const InstancePathTimelineState* path = instance->pathTimeline;
            if (path && path->pathIndex >= 0) {
                if (Instance_UpdatePath(instance))
                    PerformEventCatch(instance, instance, kEventOther, kEndOfPathEvent);
                // Looked up after the event, which may have removed or replaced the body. Dynamic
                // bodies are left to the simulation; the others follow the path, converted from
                // pixels to library units.
                CPhysicsObject* object = PhysicsObject_Of(instance);
                if (object && object->world == this && object->body->GetType() != b2_dynamicBody)
                    object->SetPosition(instance->x * scale, instance->y * scale);
            }
            instance = next;
        }
    }
    // This check comes after the paths, so a paused world still moves instances along them. A
    // locked world is in the middle of a step and must not be stepped again.
    if (paused || m_world->IsLocked()) return;

    // Bodies of destroyed instances go before the step so that they cannot collide in it. The next
    // body is read first because DestroyObject frees the current one.
    for (b2Body* body = m_world->GetBodyList(); body;) {
        b2Body* next = body->GetNext();
        if (CInstance* instance = Physics_InstanceOf(body)) {
            CPhysicsObject* object = PhysicsObject_Of(instance);
            if (IsDestroyed(instance) && object) {
                DestroyObject(object);
            } else if (object) {
                // The position before the step is kept in library units, not pixels.
                object->previousX = body->GetPosition().x;
                object->previousY = body->GetPosition().y;
            }
        }
        body = next;
    }

    // One room step covers 1/roomSpeed seconds, cut into steps of at most 1/updateSpeed. With
    // speeds 60 and 40, e is 1.5: one step of 1/60 and one of 1/120, together 1/40 of a second.
    const float dt = 1.0f / float(updateSpeed);
    float e = float(updateSpeed) / float(roomSpeed);
    // A game speed read from a damaged file must not stall the step.
    if (e > float(kPhysicsMaxSubSteps)) e = float(kPhysicsMaxSubSteps);
    ClearContactIndex();
    lastStepTimes.clear();
    while (e > 0.0f) {
        lastStepTimes.push_back(e > 1.0f ? dt : e * dt);
        m_world->Step(lastStepTimes.back(), iterations, iterations);
        e -= 1.0f;
    }
    // The particles get the same list of step times, so they cover the same span as the bodies,
    // and they run after all the body steps are done.
    m_particles->Step(lastStepTimes.data(), int(lastStepTimes.size()));
    m_world->ClearForces();
    // Instances are moved before the collision events run, so event code sees positions that match
    // the finished step.
    SyncInstances();
    DispatchContacts();
}

void CPhysicsWorld::SyncInstances() {
    for (b2Body* body = m_world->GetBodyList(); body; body = body->GetNext()) {
        CInstance* instance = Physics_InstanceOf(body);
        const CPhysicsObject* object = PhysicsObject_Of(instance);
        if (!object) continue;
        const b2Vec2 p = body->GetPosition();
        const float a = body->GetAngle();
        // The offset is in pixels and relative to the body, so it turns with the body before it is
        // added. An offset of (10, 0) on a body turned by a quarter, where c is 0 and s is 1,
        // becomes (0, 10).
        float ox = object->offsetX, oy = object->offsetY;
        if (ox != 0.0f || oy != 0.0f) {
            const float c = std::cos(a), s = std::sin(a);
            const float rx = ox * c - oy * s, ry = ox * s + oy * c;
            ox = rx;
            oy = ry;
        }
        instance->x = p.x / scale + ox;
        instance->y = p.y / scale + oy;
        // The sign flips along with the unit, as the instance's angle runs opposite to the body's:
        // pi/2 becomes -90.
        Instance_SetImageAngle(instance, a * -180.0f / kPhysicsPi);
        // x and y were written directly, so the bounding box and the collision data must be told
        // that they are out of date.
        Instance_MarkBoxDirty(instance);
        Collision_MarkDirty(instance);
    }
}

// --- Contacts --------------------------------------------------------------------------------

void CPhysicsWorld::RecordContact(b2Contact* contact) {
    b2Fixture* a = contact->GetFixtureA();
    b2Fixture* b = contact->GetFixtureB();
    b2WorldManifold world;
    world.Initialize(contact->GetManifold(), a->GetBody()->GetTransform(), a->GetShape()->m_radius,
                     b->GetBody()->GetTransform(), b->GetShape()->m_radius);
    // The layout that GetCollisionPoint and GetCollisionNormal read: the normal in 0 and 1, then
    // point n at 2 + 2n and 3 + 2n.
    const float entry[6] = {world.normal.x, world.normal.y, world.points[0].x,
                            world.points[0].y, world.points[1].x, world.points[1].y};
    const PhysicsFixturePair pair = PairOf(a, b);
    PhysicsContact* c = FindContact(pair);
    if (c) {
        // A full entry drops further manifolds with a warning; the pair still gets its events.
        if (c->manifoldCount >= kPhysicsManifoldsPerContact) {
            g_DebugConsole->Output("WARNING: Too many manifolds in collision\n");
            return;
        }
    } else {
        // The position is taken before the entry is added, so it equals the new entry's index. If
        // the index takes no more keys, the flag makes FindContact search the stack as well.
        if (!m_contactIndex.Insert(pair, int32_t(m_contacts.size()))) m_contactIndexPartial = true;
        // The stack grows by doubling and keeps its storage between steps:
        // a pile of bodies records thousands of entries every step.
        c = &m_contacts.emplace_back();
        c->manifoldCount = 0;
        c->fixtureA = a;
        c->fixtureB = b;
    }
    // Copied, because the library reuses its manifold in the next sub-step, while the events read
    // this one only after all of them.
    c->manifolds[c->manifoldCount] = *contact->GetManifold();
    std::copy(entry, entry + 6, c->worldManifolds[c->manifoldCount]);
    ++c->manifoldCount;
}

// Without a failed insert, a miss in the index is final and costs no search. Only a partial index
// calls for the slow walk, which passes over entries that lost a fixture.
PhysicsContact* CPhysicsWorld::FindContact(const PhysicsFixturePair& pair) {
    const int32_t at = m_contactIndex.Find(pair, -1);
    if (at >= 0) return &m_contacts[size_t(at)];
    if (!m_contactIndexPartial) return nullptr;
    for (PhysicsContact& c : m_contacts)
        if (c.fixtureA && c.fixtureB && PhysicsFixturePairTraits::Equal(PairOf(c.fixtureA, c.fixtureB), pair))
            return &c;
    return nullptr;
}

void CPhysicsWorld::ClearContactIndex() {
    if (m_contactIndex.Count() > 0) m_contactIndex.Clear();
    m_contactIndexPartial = false;
}

void CPhysicsWorld::ForgetFixture(const b2Fixture* fixture) {
    for (PhysicsContact& c : m_contacts) {
        if (c.fixtureA != fixture && c.fixtureB != fixture) continue;
        // A fixture made later at the same address must not find the entry.
        if (c.fixtureA && c.fixtureB) m_contactIndex.Erase(PairOf(c.fixtureA, c.fixtureB));
        if (c.fixtureA == fixture) c.fixtureA = nullptr;
        if (c.fixtureB == fixture) c.fixtureB = nullptr;
    }
}

void CPhysicsWorld::DispatchContacts() {
    // The index holds positions in the stack, which stop being true as entries are popped.
    ClearContactIndex();
    while (!m_contacts.empty()) {
        const PhysicsContact& top = m_contacts.back();
        const b2Body* bodyA = top.fixtureA ? top.fixtureA->GetBody() : nullptr;
        const b2Body* bodyB = top.fixtureB ? top.fixtureB->GetBody() : nullptr;
        CInstance* a = Physics_InstanceOf(bodyA);
        CInstance* b = Physics_InstanceOf(bodyB);
        if (a && b) {
            m_current = &top;
            if (!IsDestroyed(a) && !IsDestroyed(b)) {
                // Both object indices are read before the first event, since its code may change
                // either instance's object. The second event then still runs for the object that
                // took part in the contact.
                const int objectA = a->objectIndex, objectB = b->objectIndex;
                PerformEventCatch(a, b, kEventCollision, objectB);
                PerformEventCatch(b, a, kEventCollision, objectA);
            }
            // The point and normal queries answer only while this is set, so outside a collision
            // event they find nothing.
            m_current = nullptr;
        }
        m_contacts.pop_back();
    }
}

// Answers only for the two instances in the contact being dispatched. The fixtures are tested for
// null because the event's own code may destroy a body and so clear them.
const PhysicsContact* CPhysicsWorld::ContactOf(const CInstance* instance) const {
    if (!m_current || !instance) return nullptr;
    const b2Fixture* fixtures[2] = {m_current->fixtureA, m_current->fixtureB};
    for (const b2Fixture* f : fixtures)
        if (f && f->GetBody() && Physics_InstanceOf(f->GetBody()) == instance) return m_current;
    return nullptr;
}

int CPhysicsWorld::GetCollisionPointCount(const CInstance* instance) const {
    const PhysicsContact* c = ContactOf(instance);
    if (!c) return 0;
    int count = 0;
    for (int i = 0; i < c->manifoldCount; ++i)
        count += c->manifolds[i].pointCount;
    return count;
}

// Treats the points of all manifolds as one list. With manifolds of 2 and 1 points, point 2 skips
// the first and gives manifold 1, index 0; point 3 is past the end and returns false with the
// outputs untouched.
bool CPhysicsWorld::FindPoint(const CInstance* instance, int point, int* manifold, int* index) const {
    const PhysicsContact* c = ContactOf(instance);
    if (!c) return false;
    // Tested ahead of the sign check, so that "no index given" means the first point whatever that
    // constant's value is.
    if (point == kPhysicsNoIndex) point = 0;
    if (point < 0) return false;
    for (int i = 0; i < c->manifoldCount; ++i) {
        if (point < c->manifolds[i].pointCount) {
            *manifold = i;
            *index = point;
            return true;
        }
        point -= c->manifolds[i].pointCount;
    }
    return false;
}

// Points are stored in library units and come back in pixels.
bool CPhysicsWorld::GetCollisionPoint(const CInstance* instance, int point, float* x, float* y) const {
    int m = 0, n = 0;
    if (!FindPoint(instance, point, &m, &n)) return false;
    *x = m_current->worldManifolds[m][2 + n * 2] / scale;
    *y = m_current->worldManifolds[m][3 + n * 2] / scale;
    return true;
}

// The normal is a direction, so it is not scaled. It belongs to the manifold, so two points of one
// manifold give the same normal.
bool CPhysicsWorld::GetCollisionNormal(const CInstance* instance, int point, float* x, float* y) const {
    int m = 0, n = 0;
    if (!FindPoint(instance, point, &m, &n)) return false;
    *x = m_current->worldManifolds[m][0];
    *y = m_current->worldManifolds[m][1];
    return true;
}

// --- Categories ------------------------------------------------------------------------------

namespace {

std::vector<int> Partners(int objectIndex) {
    std::vector<int> partners;
    const CollisionPair* pairs = CollisionPairs_Items();
    // A pair of an object with itself matches the first branch only and is counted once. A side of
    // -1 is no partner and is skipped.
    for (int i = 0; i < CollisionPairs_Count(); ++i) {
        if (pairs[i].a == objectIndex && pairs[i].b != -1) partners.push_back(pairs[i].b);
        else if (pairs[i].b == objectIndex && pairs[i].a != -1) partners.push_back(pairs[i].a);
    }
    return partners;
}

} // namespace

// Returns the slot, or -1 for an object that takes part in no collision pair or when no slot is
// left. Calling it again for the same object finds the same slot and only adds to the masks.
int CPhysicsWorld::AssignCategory(int objectIndex) {
    const std::vector<int> partners = Partners(objectIndex);
    if (partners.empty()) return -1;
    int key = objectIndex;
    for (const CObject* current = Object_FindByIndex(objectIndex); current;) {
        const int parent = current->parentIndex;
        if (parent < 0 || parent == current->index || !Object_Exists(parent)) break;
        // Climbs while the parent has as many partners as the object, so such a family shares one
        // slot. A child and parent with 2 partners each share the parent's slot; a grandparent
        // with 3 ends the climb.
        if (Partners(parent).size() != partners.size()) break;
        key = parent;
        current = Object_FindByIndex(parent);
    }
    int slot = -1;
    // A slot that already has the key wins; only then is the first free one claimed. The slot < 0
    // test in the loop conditions stops both searches at the first hit.
    for (int i = 0; i < kPhysicsCategorySlots && slot < 0; ++i)
        if (categories[i].objectIndex == key) slot = i;
    for (int i = 0; i < kPhysicsCategorySlots && slot < 0; ++i)
        if (categories[i].objectIndex == -1) {
            slot = i;
            categories[i] = PhysicsCategorySlot{key, 1u << i, 0u};
        }
    if (slot < 0) {
        Error_Report("Unable to assign a collision category for object %s.\nConsider using parenting to reduce "
                     "collision overheads where possible.",
                     Object_GetName(key));
        return -1;
    }
    // Both masks are set together, because the library's usual rule lets two fixtures collide only
    // if each accepts the other. A partner without a slot yet is passed over here; the link is
    // made when that partner gets its own.
    for (int partner : partners)
        for (PhysicsCategorySlot& other : categories)
            if (other.objectIndex == partner) {
                categories[slot].mask |= other.bit;
                other.mask |= categories[slot].bit;
            }
    return slot;
}

// A slot's mask can grow after fixtures were made with the older one, so this brings the fixtures
// up to date. Bodies without a slot are left alone, each fixture's group index is kept, and
// filters that already match are not set again.
void CPhysicsWorld::RefilterCategories() {
    for (b2Body* body = m_world->GetBodyList(); body; body = body->GetNext()) {
        const CPhysicsObject* object = PhysicsObject_Of(Physics_InstanceOf(body));
        if (!object || object->categorySlot < 0) continue;
        const PhysicsCategorySlot& slot = categories[object->categorySlot];
        for (b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext())
            if (b2compat::Category(f) != slot.bit || b2compat::Mask(f) != slot.mask)
                b2compat::SetFilter(f, slot.bit, slot.mask, f->GetFilterData().groupIndex);
    }
}

// --- Debug drawing ---------------------------------------------------------------------------

uint32_t Physics_DebugDrawFlags(uint32_t scriptFlags) {
    // The script's bits do not line up with the library's, so each is mapped by hand. A value of 9
    // (1 + 8) gives shapes and bounding boxes; unknown bits are ignored.
    uint32_t flags = 0;
    if (scriptFlags & 1) flags |= b2Draw::e_shapeBit;
    if (scriptFlags & 2) flags |= b2Draw::e_jointBit;
    if (scriptFlags & 4) flags |= b2Draw::e_centerOfMassBit;
    if (scriptFlags & 8) flags |= b2Draw::e_aabbBit;
    if (scriptFlags & 64) flags |= b2Draw::e_pairBit;
    // The oriented boxes (16), core shapes (32) and particles are never drawn.
    return flags;
}

void CPhysicsWorld::DrawDebug(uint32_t scriptFlags) {
    // During a step the library's lists are changing, so nothing is drawn.
    if (m_world->IsLocked()) return;
    m_drawer->SetFlags(Physics_DebugDrawFlags(scriptFlags));
    b2compat::DrawDebugData(m_world.get());
    // Back to zero, so the drawer has nothing switched on between calls.
    m_drawer->SetFlags(0);
}

// --- The room's world ------------------------------------------------------------------------

CPhysicsWorld* Physics_RoomWorld() {
    RoomModel* room = Room_Current();
    return room ? room->physicsWorld : nullptr;
}

// Takes an untyped pointer, which must be a CPhysicsWorld or null; null does nothing. The profile
// scope lasts until the return, so the time of the path and collision events counts in this
// section too.
void PhysicsWorldUpdate(void* world, int roomSpeed, bool syncInstances) {
    const ProfileScope profile(kSectionPhysicsWorldUpdate);
    if (world) static_cast<CPhysicsWorld*>(world)->Update(roomSpeed, syncInstances);
}

// Without the new mode the speed belongs to the room, so with no current room the answer is 0, and
// a caller must not divide by it unchecked.
float Physics_GameSpeed() {
    if (Game_Header().newMode) return float(GameSpeedTimer::GetFPS());
    const RoomModel* room = Room_Current();
    return room ? float(room->speed) : 0.0f;
}
