// Fixture definitions, binding them to instances as bodies, and what a body
// does for its instance: forces, mass, overlap tests and debug drawing.
#include "core/error/RuntimeError.h"
#include "core/services/Instance.h"
#include "physics/PhysicsChecks.h"
#include "physics/PhysicsJoint.h"
#include "physics/PhysicsWorld.h"
#include "render/draw/DrawPrimitives.h"

#include <cmath>
#include <unordered_map>

namespace {

// Ids count up from 1 and are not reused after a deletion, so an old id cannot reach a newer
// definition.
int s_nextFixtureId = 1;

// Owns the definitions. Holding them through unique_ptr keeps each one at its address while the
// map grows, so pointers from PhysicsFixture_Create and PhysicsFixture_Find last until the
// definition is deleted.
std::unordered_map<int, std::unique_ptr<CPhysicsFixture>>& Fixtures() {
    static std::unordered_map<int, std::unique_ptr<CPhysicsFixture>> fixtures;
    return fixtures;
}

// Takes radians: (1, 0) turned by a quarter turn becomes (0, 1).
b2Vec2 Rotate(b2Vec2 v, float a) {
    const float c = std::cos(a), s = std::sin(a);
    return b2Vec2(v.x * c - v.y * s, v.x * s + v.y * c);
}

// A copy of the definition's shape moved by v (the definition's own shape
// stays where it is).
std::unique_ptr<b2Shape> MovedShape(const CPhysicsFixture& d, b2Vec2 v) {
    switch (d.shape->GetType()) {
    case b2Shape::e_circle: {
        auto circle = std::make_unique<b2CircleShape>(*static_cast<const b2CircleShape*>(d.shape.get()));
        circle->m_p += v;
        return circle;
    }
    case b2Shape::e_polygon: {
        // The copied edge normals need no change, since a shift does not turn them; the centroid
        // has to move along with the vertices.
        auto polygon = std::make_unique<b2PolygonShape>(*static_cast<const b2PolygonShape*>(d.shape.get()));
        for (int i = 0; i < polygon->m_count; ++i)
            polygon->m_vertices[i] += v;
        polygon->m_centroid += v;
        return polygon;
    }
    case b2Shape::e_edge: {
        auto edge = std::make_unique<b2EdgeShape>(*static_cast<const b2EdgeShape*>(d.shape.get()));
        // The outer two are the neighbouring vertices Box2D uses for smooth collision, and they
        // must keep their place relative to the edge.
        edge->m_vertex0 += v;
        edge->m_vertex1 += v;
        edge->m_vertex2 += v;
        edge->m_vertex3 += v;
        return edge;
    }
    default: {
        // b2ChainShape owns its vertex array and frees it in its destructor, so a plain copy as
        // above would leave two owners of one array. The chain is built anew from the stored
        // points instead.
        std::vector<b2Vec2> points(d.points);
        for (b2Vec2& p : points)
            p += v;
        auto chain = std::make_unique<b2ChainShape>();
        b2compat::CreateChain(chain.get(), points.data(), int(points.size()), d.chainLoop);
        return chain;
    }
    }
}

// Meant for the moved copy, because an offset can carry a shape out of the accepted range even
// when its definition lies within it.
bool ShapeInRange(const b2Shape& shape) {
    switch (shape.GetType()) {
    case b2Shape::e_circle: {
        const auto& c = static_cast<const b2CircleShape&>(shape);
        return Physics_CheckCoordinates({c.m_p.x, c.m_p.y, c.m_radius}) && Physics_Check(c.m_radius >= 0.0f, "radius >= 0");
    }
    case b2Shape::e_polygon: {
        const auto& p = static_cast<const b2PolygonShape&>(shape);
        for (int i = 0; i < p.m_count; ++i)
            if (!Physics_CheckCoordinates({p.m_vertices[i].x, p.m_vertices[i].y})) return false;
        return true;
    }
    case b2Shape::e_edge: {
        const auto& e = static_cast<const b2EdgeShape&>(shape);
        return Physics_CheckCoordinates({e.m_vertex1.x, e.m_vertex1.y, e.m_vertex2.x, e.m_vertex2.y});
    }
    default: {
        const auto& c = static_cast<const b2ChainShape&>(shape);
        for (int i = 0; i < c.m_count; ++i)
            if (!Physics_CheckCoordinates({c.m_vertices[i].x, c.m_vertices[i].y})) return false;
        return true;
    }
    }
}

} // namespace

// --- Definitions -----------------------------------------------------------------------------

CPhysicsFixture::CPhysicsFixture() {
    definition.friction = 0.2f;
    definition.restitution = 0.0f;
    // With zero density BindFixture makes a static or kinematic body; only a positive density
    // gives one that forces can move.
    definition.density = 0.0f;
    definition.isSensor = false;
    definition.filter.groupIndex = 0;
}

CPhysicsFixture::~CPhysicsFixture() = default;

// Setting a shape discards the points of the one before. A pointCapacity of 0 marks a shape
// without stored points, which AddPoint and FinaliseShape rely on.
void CPhysicsFixture::SetCircleShape(float radius) {
    auto circle = std::make_unique<b2CircleShape>();
    circle->m_radius = radius;
    shape = std::move(circle);
    points.clear();
    pointCapacity = 0;
}

// A box has the same Box2D type as a hand-made polygon, and only the zero pointCapacity tells them
// apart. Without it FinaliseShape would demand points that a box does not have.
void CPhysicsFixture::SetBoxShape(float halfWidth, float halfHeight) {
    auto box = std::make_unique<b2PolygonShape>();
    box->SetAsBox(halfWidth, halfHeight);
    shape = std::move(box);
    points.clear();
    pointCapacity = 0;
}

// An edge is complete at once: AddPoint turns down further points, and FinaliseShape has nothing
// to build for it.
void CPhysicsFixture::SetEdgeShape(float x1, float y1, float x2, float y2) {
    auto edge = std::make_unique<b2EdgeShape>();
    b2compat::SetEdge(edge.get(), b2Vec2(x1, y1), b2Vec2(x2, y2));
    shape = std::move(edge);
    points = {b2Vec2(x1, y1), b2Vec2(x2, y2)};
    pointCapacity = 2;
}

// The shape stays empty while points are collected; FinaliseShape gives it its vertices when the
// definition is bound.
void CPhysicsFixture::SetPolygonShape() {
    shape = std::make_unique<b2PolygonShape>();
    points.clear();
    pointCapacity = b2_maxPolygonVertices;
}

void CPhysicsFixture::SetChainShape(bool loop) {
    chainLoop = loop;
    shape = std::make_unique<b2ChainShape>();
    points.clear();
    // Only a starting size for a chain, which AddPoint enlarges as needed; for a polygon the same
    // constant is a hard limit.
    pointCapacity = b2_maxPolygonVertices;
}

bool CPhysicsFixture::AddPoint(float x, float y) {
    if (!shape) {
        Error_Report("physics_fixture_add_point called without shape having been set");
        return false;
    }
    if (shape->GetType() == b2Shape::e_chain) {
        if (points.size() >= pointCapacity) {
            // Grows by half: 8 stored points make room for 12.
            pointCapacity = points.size() * 3 / 2;
            points.reserve(pointCapacity);
        }
        points.emplace_back(x, y);
        return true;
    }
    // A box has a polygon shape but no point storage.
    if (shape->GetType() != b2Shape::e_polygon || pointCapacity == 0) return false;
    if (points.size() >= size_t(b2_maxPolygonVertices)) return false;
    points.emplace_back(x, y);
    return CheckConvex();
}

// For each edge from a to b, every other point has to lie on the same side. With a (0, 0) and b
// (1, 0), the point (0, 1) gives 1 and passes, while (0, -1) gives -1 and fails. The small
// tolerance lets points in one line through, and up to two points pass since they have no inside
// yet.
bool CPhysicsFixture::CheckConvex() const {
    const size_t n = points.size();
    if (n <= 2) return true;
    for (size_t i = 0; i < n; ++i) {
        const b2Vec2 a = points[i], b = points[(i + 1) % n];
        for (size_t j = 0; j < n; ++j) {
            if (j == i || j == (i + 1) % n) continue;
            const b2Vec2 p = points[j];
            if ((p.y - a.y) * (b.x - a.x) - (p.x - a.x) * (b.y - a.y) <= -0.00001f) {
                Error_Report("ERROR: The polygon shape for fixture %d is concave or ordered anti-clockwise", id);
                return false;
            }
        }
    }
    return true;
}

// Builds polygon and chain shapes from the collected points, at each binding. A missing shape
// counts as success here because BindFixture reports it itself. The instance only supplies the
// object name for the message.
bool CPhysicsFixture::FinaliseShape(CInstance* instance) {
    if (!shape) return true;
    // A box keeps no points; an empty polygon or chain cannot be made.
    const bool storesPoints = pointCapacity > 0;
    if (shape->GetType() == b2Shape::e_polygon && storesPoints) {
        if (points.size() <= 2) {
            Error_Report("Too few vertices in polygon shape fixture for %s", Object_GetName(instance->objectIndex));
            return false;
        }
        if (!Physics_CheckPolygon(points.data(), int(points.size()))) return false;
        static_cast<b2PolygonShape*>(shape.get())->Set(points.data(), int(points.size()));
    } else if (shape->GetType() == b2Shape::e_chain && storesPoints) {
        if (!Physics_CheckChain(points.data(), int(points.size()), chainLoop)) return false;
        b2compat::CreateChain(static_cast<b2ChainShape*>(shape.get()), points.data(), int(points.size()),
                              chainLoop);
    }
    return true;
}

// The table owns the new definition; the caller gets a borrowed pointer.
CPhysicsFixture* PhysicsFixture_Create() {
    auto fixture = std::make_unique<CPhysicsFixture>();
    fixture->id = s_nextFixtureId++;
    CPhysicsFixture* made = fixture.get();
    Fixtures()[made->id] = std::move(fixture);
    return made;
}

CPhysicsFixture* PhysicsFixture_Find(int id) {
    auto found = Fixtures().find(id);
    return found == Fixtures().end() ? nullptr : found->second.get();
}

// Bodies already made keep working, since Box2D cloned the shape when their fixtures were created.
bool PhysicsFixture_Delete(int id) {
    return Fixtures().erase(id) != 0;
}

// --- Binding ---------------------------------------------------------------------------------

int CPhysicsWorld::BindFixture(CPhysicsFixture* d, CInstance* instance, float ox, float oy, bool fromObjectData) {
    // Returns the fixture's id on its body, or -1 when something is refused. Every check on a path
    // comes before the first Box2D object is created or altered, so a refusal leaves no half-made
    // body.
    if (!d || !instance) return -1;
    if (!d->FinaliseShape(instance)) return -1;
    if (!d->shape) {
        Error_Report("No fixture shape data present for %s\n", Object_GetName(instance->objectIndex));
        return -1;
    }
    const b2FixtureDef& def = d->definition;
    // Box2D asserts several of these conditions itself, so they are tested here first and a bad
    // value ends in -1.
    if (!Physics_Check(!m_world->IsLocked(), "m_world->IsLocked() == false") ||
        !Physics_CheckFinite({ox, oy, instance->x, instance->y, instance->imageAngle, def.friction,
                              def.restitution, def.density}) ||
        !Physics_Check(def.density >= 0.0f, "density >= 0.0f") ||
        !Physics_Check(d->linearDamping >= 0.0f && d->angularDamping >= 0.0f &&
                           std::isfinite(d->linearDamping) && std::isfinite(d->angularDamping),
                       "damping >= 0.0f") ||
        !Physics_CheckCoordinates({ox * scale, oy * scale, instance->x * scale, instance->y * scale}))
        return -1;

    const int slot = AssignCategory(instance->objectIndex);
    const uint32_t category = slot >= 0 ? categories[slot].bit : 0u;
    const uint32_t mask = slot >= 0 ? categories[slot].mask : 0u;
    // Density decides first: a positive one gives a dynamic body even when the kinematic flag is
    // set.
    const b2BodyType type = def.density > 0.0f ? b2_dynamicBody : d->kinematic ? b2_kinematicBody : b2_staticBody;
    // Image angles are degrees and body angles radians turning the other way, so 90 becomes about
    // -1.571.
    const float a = instance->imageAngle * -kPhysicsPi / 180.0f;
    if (!Physics_CheckFinite({a})) return -1; // a huge angle overflows on the way to radians
    b2Vec2 offset(ox * scale, oy * scale);
    if (offset.x != 0.0f || offset.y != 0.0f) offset = Rotate(offset, a);

    b2FixtureDef made = def;
    // Box2D's own filter fields hold 16 bits, too few for these 32-bit categories. The real
    // category and mask travel in the user data, and the built-in bits are all set so that they
    // exclude no pair.
    made.userData.pointer = b2compat::PackFilter(category, mask);
    made.filter.categoryBits = 0xFFFF;
    made.filter.maskBits = 0xFFFF;

    // An instance that already has a body gets a further fixture on it. Damping, the awake state
    // and the position of this definition are not applied then; they count only when the body is
    // made.
    if (CPhysicsObject* object = PhysicsObject_Of(instance)) {
        b2Body* body = object->body;
        if (object->world != this) return -1;
        // The first fixture decides the body type and later ones leave it, even with another
        // density. A body whose fixtures were all removed takes its type from the next one bound.
        const b2BodyType bodyType = body->GetFixtureList() ? body->GetType() : type;
        std::unique_ptr<b2Shape> shape = MovedShape(*d, offset);
        if (!ShapeInRange(*shape) ||
            !Physics_CheckMass(bodyType, false, {{shape.get(), def.density}}, body))
            return -1;
        if (!body->GetFixtureList()) body->SetType(type);
        // CreateFixture clones the shape, so the local copy may be freed on return.
        made.shape = shape.get();
        return object->AddFixture(body->CreateFixture(&made));
    }

    // The offset goes either to the body or to the shape. At scale 0.1, angle 0, instance x 100
    // and ox 20, object data puts the body at 8 with the shape unmoved; otherwise the body stands
    // at 10 and the shape is shifted by 2.
    const b2Vec2 r = fromObjectData ? offset : b2Vec2(0.0f, 0.0f);
    std::unique_ptr<b2Shape> shape = MovedShape(*d, fromObjectData ? b2Vec2(0.0f, 0.0f) : offset);
    if (!ShapeInRange(*shape) || !Physics_CheckMass(type, false, {{shape.get(), def.density}}, nullptr))
        return -1;
    b2BodyDef bodyDef;
    bodyDef.type = type;
    bodyDef.userData.pointer = reinterpret_cast<uintptr_t>(instance);
    bodyDef.linearDamping = d->linearDamping;
    bodyDef.angularDamping = d->angularDamping;
    bodyDef.awake = d->awake;
    bodyDef.angle = a;
    bodyDef.position.Set(instance->x * scale - r.x, instance->y * scale - r.y);
    b2Body* body = m_world->CreateBody(&bodyDef);
    made.shape = shape.get();
    b2Fixture* fixture = body->CreateFixture(&made);
    // The offset is stored unscaled and unrotated, and only for object data, where the body's
    // origin differs from the instance's position. The world's list and the instance both refer to
    // this one object.
    auto* object = new CPhysicsObject(this, instance, body, slot, fromObjectData ? ox : 0.0f,
                                      fromObjectData ? oy : 0.0f);
    m_objects.push_back(object);
    instance->physicsObject = object;
    const int id = object->AddFixture(fixture);
    RefilterCategories();
    return id;
}

// --- Bodies ----------------------------------------------------------------------------------

CPhysicsObject::CPhysicsObject(CPhysicsWorld* world_, CInstance* instance_, b2Body* body_, int slot, float ox,
                               float oy)
    : world(world_), instance(instance_), body(body_), offsetX(ox), offsetY(oy),
      previousX(body_->GetPosition().x), previousY(body_->GetPosition().y), categorySlot(slot) {}

// An id is used up by every call, but the fixture is recorded only when it is found on this body.
// A null is recorded as it is, and Fixture then answers as it does for an unknown id.
int CPhysicsObject::AddFixture(b2Fixture* fixture) {
    const int id = nextFixtureId++;
    bool onBody = fixture == nullptr;
    for (b2Fixture* f = body->GetFixtureList(); f && !onBody; f = f->GetNext())
        onBody = f == fixture;
    if (onBody) fixtures[id] = fixture;
    return id;
}

b2Fixture* CPhysicsObject::Fixture(int fixtureId) const {
    auto found = fixtures.find(fixtureId);
    return found == fixtures.end() ? nullptr : found->second;
}

// The mass check runs on the body as it would be without this fixture, before anything is changed.
bool CPhysicsObject::RemoveFixture(int fixtureId) {
    b2Fixture* fixture = Fixture(fixtureId);
    if (!fixture) return false;
    if (!Physics_Check(!world->World()->IsLocked(), "m_world->IsLocked() == false") ||
        !Physics_CheckMass(body->GetType(), false, {}, body, fixture, 0.0f))
        return false;
    // Has to come before DestroyFixture, which ends the life of the pointer.
    world->ForgetFixture(fixture);
    body->DestroyFixture(fixture);
    fixtures.erase(fixtureId);
    return true;
}

// Takes physics units, with no scaling here. A call during a world step is ignored, since Box2D
// does not allow transforms to change then.
void CPhysicsObject::SetPosition(float x, float y) {
    if (!Physics_CheckCoordinates({x, y}) || world->World()->IsLocked()) return;
    body->SetTransform(b2Vec2(x, y), body->GetAngle());
    body->SetAwake(true);
}

void CPhysicsObject::SetRotation(float radians) {
    if (!Physics_CheckFinite({radians}) || world->World()->IsLocked()) return;
    body->SetTransform(body->GetPosition(), radians);
    body->SetAwake(true);
}

void CPhysicsObject::SetLinearVelocity(float x, float y) {
    if (!Physics_CheckFinite({x, y}) || world->World()->IsLocked()) return;
    // Static bodies never move, so a velocity other than zero turns the body kinematic. A zero
    // velocity leaves it static.
    if (body->GetType() == b2_staticBody && (x != 0.0f || y != 0.0f)) body->SetType(b2_kinematicBody);
    if (body->GetType() != b2_staticBody) body->SetLinearVelocity(b2Vec2(x, y));
    body->SetAwake(true);
}

// Unlike the linear version, this leaves a static body static. As the type never changes here, no
// test for a locked world is needed.
void CPhysicsObject::SetAngularVelocity(float radiansPerSecond) {
    if (!Physics_CheckFinite({radiansPerSecond})) return;
    if (body->GetType() != b2_staticBody) body->SetAngularVelocity(radiansPerSecond);
    body->SetAwake(true);
}

// Point and force are in world coordinates, and the point comes first, the reverse of Box2D's
// order. Bodies that are not dynamic ignore the call; the final true wakes a sleeping one.
void CPhysicsObject::ApplyForce(b2Vec2 point, b2Vec2 force) {
    if (body->GetType() != b2_dynamicBody || !Physics_CheckFinite({point.x, point.y, force.x, force.y})) return;
    body->ApplyForce(force, point, true);
}

void CPhysicsObject::ApplyImpulse(b2Vec2 point, b2Vec2 impulse) {
    if (body->GetType() != b2_dynamicBody || !Physics_CheckFinite({point.x, point.y, impulse.x, impulse.y}))
        return;
    body->ApplyLinearImpulse(impulse, point, true);
}

void CPhysicsObject::ApplyLocalForce(b2Vec2 point, b2Vec2 force) {
    if (!Physics_CheckFinite({point.x, point.y, force.x, force.y})) return;
    // The converted values pass through ApplyForce's own finite check, which matters because
    // finite input can still overflow in the transform.
    ApplyForce(body->GetWorldPoint(point), body->GetWorldVector(force));
}

void CPhysicsObject::ApplyLocalImpulse(b2Vec2 point, b2Vec2 impulse) {
    if (!Physics_CheckFinite({point.x, point.y, impulse.x, impulse.y})) return;
    ApplyImpulse(body->GetWorldPoint(point), body->GetWorldVector(impulse));
}

void CPhysicsObject::ApplyAngularImpulse(float impulse) {
    if (body->GetType() != b2_dynamicBody || !Physics_CheckFinite({impulse})) return;
    body->ApplyAngularImpulse(impulse, true);
}

void CPhysicsObject::ApplyTorque(float torque) {
    if (body->GetType() != b2_dynamicBody || !Physics_CheckFinite({torque})) return;
    body->ApplyTorque(torque, true);
}

// The inertia is taken about the body's origin, and Box2D subtracts the share due to the centre's
// distance, asserting that the rest is positive. With mass 2, centre (3, 4) and inertia 60, 50 is
// subtracted and 10 remains; an inertia of 50 leaves 0 and is refused.
bool CPhysicsObject::SetMassProperties(float mass, float centreX, float centreY, float inertia) {
    if (!Physics_CheckFinite({mass, centreX, centreY, inertia}) ||
        !Physics_CheckCoordinates({centreX, centreY}) || world->World()->IsLocked())
        return false;
    if (body->GetType() == b2_dynamicBody && inertia > 0.0f && !body->IsFixedRotation()) {
        // Box2D replaces a mass of zero or less by 1, so the check has to reckon with the same
        // value.
        const float m = mass > 0.0f ? mass : 1.0f;
        const float left = inertia - m * (centreX * centreX + centreY * centreY);
        // The margin is relative to the inertia, so a remainder that is mere rounding error does
        // not pass.
        if (!Physics_Check(left > inertia * 1.0e-5f, "m_I > 0.0f")) return false;
    }
    b2MassData data;
    data.mass = mass;
    data.center.Set(centreX, centreY);
    data.I = inertia;
    body->SetMassData(&data);
    return true;
}

// f turns physics units into drawing units. Edge and chain fixtures are not drawn.
void CPhysicsObject::DrawDebug(float f) const {
    const b2Vec2 p = body->GetPosition();
    const float a = body->GetAngle();
    for (const b2Fixture* fixture = body->GetFixtureList(); fixture; fixture = fixture->GetNext()) {
        const b2Shape* shape = fixture->GetShape();
        if (shape->GetType() == b2Shape::e_circle) {
            Graphics_DrawCircle(p.x * f, p.y * f, shape->m_radius * f, true);
        } else if (shape->GetType() == b2Shape::e_polygon) {
            const auto* polygon = static_cast<const b2PolygonShape*>(shape);
            for (int i = 0; i < polygon->m_count; ++i) {
                // Vertices are stored relative to the body, so they are turned by its angle before
                // its position is added.
                const b2Vec2 v1 = Rotate(polygon->m_vertices[i], a) + p;
                const b2Vec2 v2 = Rotate(polygon->m_vertices[i + 1 < polygon->m_count ? i + 1 : 0], a) + p;
                Graphics_DrawLine(v1.x * f, v1.y * f, v2.x * f, v2.y * f);
            }
        }
    }
    // A joint is in the lists of both its bodies, so it is drawn once for each of them that is
    // drawn.
    for (const b2JointEdge* edge = body->GetJointList(); edge; edge = edge->next) {
        b2Joint* joint = edge->joint;
        const b2Vec2 anchorA = joint->GetAnchorA(), anchorB = joint->GetAnchorB();
        switch (joint->GetType()) {
        case e_revoluteJoint: {
            const float x = anchorA.x * f, y = anchorA.y * f;
            // The cross reaches 2 drawing units each way whatever f is, so it stays visible at
            // small scales.
            Graphics_DrawLine(x - 2, y - 2, x + 2, y + 2);
            Graphics_DrawLine(x - 2, y + 2, x + 2, y - 2);
            break;
        }
        case e_prismaticJoint:
            Graphics_DrawLine(anchorA.x * f, anchorA.y * f, p.x * f, p.y * f);
            break;
        case e_distanceJoint:
            Graphics_DrawLine(anchorA.x * f, anchorA.y * f, anchorB.x * f, anchorB.y * f);
            break;
        case e_pulleyJoint: {
            const auto* pulley = static_cast<const b2PulleyJoint*>(joint);
            // Only this body's rope is drawn, up to its own ground anchor; the other half appears
            // when the other body is drawn. The line between the two ground anchors is drawn both
            // times.
            const bool isA = joint->GetBodyA() == body;
            const b2Vec2 mine = isA ? anchorA : anchorB;
            const b2Vec2 ground = isA ? pulley->GetGroundAnchorA() : pulley->GetGroundAnchorB();
            Graphics_DrawLine(mine.x * f, mine.y * f, ground.x * f, ground.y * f);
            const b2Vec2 ga = pulley->GetGroundAnchorA(), gb = pulley->GetGroundAnchorB();
            Graphics_DrawLine(gb.x * f, gb.y * f, ga.x * f, ga.y * f);
            break;
        }
        default:
            break;
        }
    }
}

// Asks whether a would touch b if it stood at x, y with the given angle in radians, without moving
// it; b is taken where it is now. An instance without a body or fixtures overlaps nothing.
bool CPhysicsWorld::TestOverlap(CInstance* a, CInstance* b, float x, float y, float angle) const {
    const CPhysicsObject* oa = PhysicsObject_Of(a);
    const CPhysicsObject* ob = PhysicsObject_Of(b);
    if (!oa || !ob || !oa->body->GetFixtureList() || !ob->body->GetFixtureList()) return false;
    if (!Physics_CheckFinite({x, y, angle}) || !Physics_CheckCoordinates({x, y})) return false;
    const b2Transform placed(b2Vec2(x, y), b2Rot(angle));
    // Pairs are tried until one overlaps, so the answer no costs a test of every pair.
    for (const b2Fixture* fa = oa->body->GetFixtureList(); fa; fa = fa->GetNext())
        for (const b2Fixture* fb = ob->body->GetFixtureList(); fb; fb = fb->GetNext())
            if (b2TestOverlap(fa->GetShape(), 0, fb->GetShape(), 0, placed, ob->body->GetTransform())) return true;
    return false;
}
