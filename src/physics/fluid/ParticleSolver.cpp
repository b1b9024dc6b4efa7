// Our particle solver. Each step, in this order: particles marked for
// removal go (groups keep their particles contiguous; an emptied group made
// to destroy itself goes too), gravity is added, neighbours push apart by
// their crowding and damp their approach (viscous ones drag on each
// other), speeds are capped at one particle diameter a step, contacts with
// the world's fixtures stop motion into them, and positions advance. All in
// single precision, in index order, so equal inputs give equal results.
#include "physics/fluid/ParticleSolver.h"

#include "physics/fluid/ParticlePairs.h"

#include <box2d/b2_distance.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace {

// Crowding: a particle among its neighbours at rest spacing weighs
// kRestWeight; more pushes apart, in proportion, up to kMaxWeight.
constexpr float kPressure = 0.05f;
constexpr float kRestWeight = 1.0f;
constexpr float kMaxWeight = 5.0f;
// Overlapping particles part even when not crowded.
constexpr float kRepulsion = 0.02f;
// Share of the relative velocity viscous neighbours exchange at full weight.
constexpr float kViscosity = 0.25f;
// Particles of a group start this many diameters apart.
constexpr float kStride = 0.75f;
// Lattice points of a group's box its fill visits at most, so a thin shape
// in a vast box cannot hold the step.
constexpr int64_t kMaxGroupCells = 4 * int64_t(kParticleHardLimit);

// The z part of the 3D cross product, positive when b lies counter-clockwise of a. GetGroup sums
// it into angular momentum.
float Cross(b2Vec2 a, b2Vec2 b) {
    return a.x * b.y - a.y * b.x;
}

bool Finite(b2Vec2 v) {
    return std::isfinite(v.x) && std::isfinite(v.y);
}

// A group owns the half-open index range first to last in the particle arrays. JoinGroups and
// RemoveZombies move particles, so both must bring the ranges up to date before anyone reads them.
// Position and angle stay as given at creation; steps do not move them.
struct Group {
    int first = 0, last = 0;
    uint32_t groupFlags = 0;
    b2Vec2 position{0.0f, 0.0f};
    float angle = 0.0f;
    bool destroyAutomatically = true;
};

// Fixtures near one particle.
class NearFixtures : public b2QueryCallback {
public:
    std::vector<b2Fixture*> found;
    // Sensors stop nothing, so they are left out. Answering true keeps the query going to the next
    // fixture. The caller clears found before each query.
    bool ReportFixture(b2Fixture* fixture) override {
        if (!fixture->IsSensor()) found.push_back(fixture);
        return true;
    }
};

// Signed distance from the shape's surface to p (negative inside) and the
// outward normal, for a point inside or on a circle or polygon.
bool InsideDistance(const b2Shape* shape, const b2Transform& xf, b2Vec2 p, float* distance, b2Vec2* normal) {
    // For a circle the normal runs from the centre to p. With radius 2 and p 0.5 from the centre,
    // distance is -1.5. At the exact centre there is no direction, so a fixed one is used instead
    // of dividing by zero.
    if (shape->GetType() == b2Shape::e_circle) {
        const auto* circle = static_cast<const b2CircleShape*>(shape);
        const b2Vec2 d = p - b2Mul(xf, circle->m_p);
        const float length = d.Length();
        *normal = length > 0.0f ? b2Vec2(d.x / length, d.y / length) : b2Vec2(0.0f, -1.0f);
        *distance = length - circle->m_radius;
        return true;
    }
    // Edges and chains have no interior to measure, so the caller gets false and must not use
    // distance or normal.
    if (shape->GetType() != b2Shape::e_polygon) return false;
    const auto* polygon = static_cast<const b2PolygonShape*>(shape);
    // Vertices and normals are stored in the shape's own frame, so the point is brought there and
    // just the chosen normal is turned back.
    const b2Vec2 local = b2MulT(xf, p);
    // For an inside point the nearest face is the one with the largest (least negative)
    // separation. In a box reaching 1 each way, the point (0.8, 0) scores -0.2 for the right face,
    // -1.8 for the left and -1 for the other two, so it leaves by the right.
    float best = -b2_maxFloat;
    int face = -1;
    for (int i = 0; i < polygon->m_count; ++i) {
        const float s = b2Dot(polygon->m_normals[i], local - polygon->m_vertices[i]);
        if (s > best) best = s, face = i;
    }
    // No face is chosen when the polygon has no vertices or each separation is NaN, as NaN fails
    // the comparison.
    if (face < 0) return false;
    *normal = b2Mul(xf.q, polygon->m_normals[face]);
    *distance = best - polygon->m_radius;
    return true;
}

// Particle data lies in six parallel arrays sharing one index, so whatever adds, moves or removes
// a particle must treat all six alike: Append, Rotate and RemoveZombies do. Destroying just sets a
// flag; the arrays shrink at the start of the next Step, and until then indexes and group ranges
// stay valid.
class GridParticleSolver final : public IParticleSolver {
public:
    explicit GridParticleSolver(ParticlePairFinder finder) : m_finder(finder ? finder : ParticlePairs_Grid) {}

    // A live reference: limits, diameter and mass are worked out from it at each use, so a change
    // counts at once, for particles already present too.
    ParticleSettings& Settings() override { return m_settings; }
    int Count() const override { return int(m_flags.size()); }

    // Answers -1 when full or when a value is not finite. The new particle goes at the end with
    // owner 0, meaning no group, so no group's range is disturbed. Its index holds until a Step
    // removes particles or JoinGroups shifts them.
    int Create(const ParticleDefinition& d) override {
        if (!Room(1) || !Finite(d.position) || !Finite(d.velocity)) return -1;
        Append(d.flags, d.position, d.velocity, d.colour, d.userData, 0);
        return Count() - 1;
    }

    void Destroy(int index) override {
        if (index >= 0 && index < Count()) m_flags[size_t(index)] |= kParticleZombie;
    }

    // Counts just the particles newly marked, so a second call with the same shape before the next
    // Step does not count them again.
    int DestroyInShape(const b2Shape& shape, const b2Transform& xf) override {
        int count = 0;
        for (size_t i = 0; i < m_flags.size(); ++i)
            if (!(m_flags[i] & kParticleZombie) && Finite(m_positions[i]) && shape.TestPoint(xf, m_positions[i])) {
                m_flags[i] |= kParticleZombie;
                ++count;
            }
        return count;
    }

    // Answers 0 for values that are not finite; real handles start at 1. A null shape, or one that
    // catches no lattice point, still gives a valid handle with an empty range, which the next
    // Step erases if destroyAutomatically is set.
    ParticleGroupHandle CreateGroup(const ParticleGroupDefinition& d) override {
        if (!Finite(d.position) || !Finite(d.linearVelocity) || !std::isfinite(d.angle) ||
            !std::isfinite(d.angularVelocity))
            return 0;
        const b2Transform xf(d.position, b2Rot(d.angle));
        std::vector<b2Vec2> points;
        if (d.shape) Fill(*d.shape, xf, size_t(Limit() - Count()), &points);
        const ParticleGroupHandle handle = ++m_lastHandle;
        Group& g = m_groups[handle];
        // The range is fixed before the particles are appended, so it must match the number of
        // points exactly: with 10 particles present and 3 points it is 10 to 13.
        g.first = Count();
        g.last = g.first + int(points.size());
        g.groupFlags = d.groupFlags;
        g.position = d.position;
        g.angle = d.angle;
        g.destroyAutomatically = d.destroyAutomatically;
        for (const b2Vec2& p : points) {
            const b2Vec2 r = p - d.position;
            // Rigid motion: the spin adds the offset turned a quarter and scaled by the angular
            // velocity. Spin 2 at offset (1, 0) adds (0, 2).
            const b2Vec2 v = d.linearVelocity + b2Vec2(-d.angularVelocity * r.y, d.angularVelocity * r.x);
            Append(d.flags, p, v, d.colour, d.userData, handle);
        }
        return handle;
    }

    void DestroyGroupParticles(ParticleGroupHandle handle) override {
        const Group* g = Find(handle);
        if (!g) return;
        for (int i = g->first; i < g->last; ++i)
            m_flags[size_t(i)] |= kParticleZombie;
    }

    // Merges b into a, after which b's handle finds nothing. A keeps its own position, angle and
    // destroyAutomatically. The arrays are rotated first, while both old ranges still hold, then
    // b's owners are renamed, and last the ranges are rebuilt from the owners.
    bool JoinGroups(ParticleGroupHandle a, ParticleGroupHandle b) override {
        Group* ga = Find(a);
        Group* gb = Find(b);
        if (!ga || !gb || a == b) return false;
        // With A at 0 to 2, others at 2 to 5 and B at 5 to 7, the first rotation leaves A at 0 to
        // 2, B at 2 to 4 and the others at 4 to 7. When B comes first, the second one carries it
        // past the others to A's end.
        ga->groupFlags |= gb->groupFlags;
        // B's particles move to just after A's; the particles between shift.
        if (gb->first >= ga->last) Rotate(ga->last, gb->first, gb->last);
        else Rotate(gb->first, gb->last, ga->last);
        for (ParticleGroupHandle& owner : m_owners)
            if (owner == b) owner = a;
        m_groups.erase(b);
        RecomputeRanges();
        return true;
    }

    // Particles marked for removal still count here until the next Step. An empty group answers
    // true with its stored fields filled in and the rest left at their defaults.
    bool GetGroup(ParticleGroupHandle handle, ParticleGroupState* out) const override {
        const Group* g = Find(handle);
        if (!g) return false;
        *out = ParticleGroupState{};
        out->first = g->first;
        out->last = g->last;
        out->groupFlags = g->groupFlags;
        out->position = g->position;
        out->angle = g->angle;
        const int n = g->last - g->first;
        if (n <= 0) return true;
        const float m = ParticleMass();
        b2Vec2 centre(0.0f, 0.0f), velocity(0.0f, 0.0f);
        for (int i = g->first; i < g->last; ++i) {
            centre += m_positions[size_t(i)];
            velocity += m_velocities[size_t(i)];
        }
        centre *= 1.0f / float(n);
        velocity *= 1.0f / float(n);
        // A second pass, since offsets and relative velocities need the finished means. Angular
        // momentum over inertia gives the spin that best stands for the whole group; a single
        // particle has zero inertia and gets zero.
        float inertia = 0.0f, angular = 0.0f;
        for (int i = g->first; i < g->last; ++i) {
            const b2Vec2 r = m_positions[size_t(i)] - centre;
            inertia += m * b2Dot(r, r);
            angular += m * Cross(r, m_velocities[size_t(i)] - velocity);
        }
        out->centre = centre;
        out->linearVelocity = velocity;
        out->mass = m * float(n);
        out->inertia = inertia;
        out->angularVelocity = inertia > 0.0f ? angular / inertia : 0.0f;
        return true;
    }

    void SetGroupFlags(ParticleGroupHandle handle, uint32_t groupFlags) override {
        if (Group* g = Find(handle)) g->groupFlags = groupFlags;
    }

    // These point straight into the vectors. Creating particles may reallocate the storage and a
    // Step may compact it, so fetch them again afterwards.
    const uint32_t* Flags() const override { return m_flags.data(); }
    const b2Vec2* Positions() const override { return m_positions.data(); }
    const b2Vec2* Velocities() const override { return m_velocities.data(); }
    const ParticleColour* Colours() const override { return m_colours.data(); }
    const int32_t* UserData() const override { return m_userData.data(); }
    // Replaces the whole mask, kParticleZombie included, so a removal mark not yet acted on stays
    // only if it is passed again.
    void SetFlags(int index, uint32_t flags) override {
        if (index >= 0 && index < Count()) m_flags[size_t(index)] = flags;
    }

    void Step(float dt, b2Vec2 gravity, const b2World* world) override;

private:
    // A maxCount of zero or less leaves just the hard limit. The answer is never below the present
    // count, so Limit() - Count() cannot go negative: lowering maxCount to 100 with 150 particles
    // gives 150, which removes none and admits none.
    int Limit() const {
        const int limit = m_settings.maxCount > 0 ? std::min(kParticleHardLimit, m_settings.maxCount) : kParticleHardLimit;
        return std::max(limit, Count());
    }
    bool Room(size_t more) const { return size_t(Count()) + more <= size_t(Limit()); }
    float Diameter() const { return 2.0f * m_settings.radius; }
    // Each particle stands for one lattice square of a group. With radius 1 the stride is 1.5, so
    // at density 1 the mass is 2.25.
    float ParticleMass() const {
        const float stride = kStride * Diameter();
        return m_settings.density * stride * stride;
    }
    Group* Find(ParticleGroupHandle handle) {
        const auto it = m_groups.find(handle);
        return it == m_groups.end() ? nullptr : &it->second;
    }
    const Group* Find(ParticleGroupHandle handle) const {
        const auto it = m_groups.find(handle);
        return it == m_groups.end() ? nullptr : &it->second;
    }
    // The one place where the arrays grow. Walls start with zero velocity whatever was asked for.
    void Append(uint32_t flags, b2Vec2 p, b2Vec2 v, ParticleColour c, int32_t user, ParticleGroupHandle owner) {
        m_flags.push_back(flags);
        m_positions.push_back(p);
        m_velocities.push_back((flags & kParticleWall) ? b2Vec2(0.0f, 0.0f) : v);
        m_colours.push_back(c);
        m_userData.push_back(user);
        m_owners.push_back(owner);
    }
    // The points of the shape's own lattice (rows up from its box's
    // lowest, in the group's frame), placed by xf; at most room of them.
    void Fill(const b2Shape& shape, const b2Transform& xf, size_t room, std::vector<b2Vec2>* out) const {
        b2Transform identity;
        identity.SetIdentity();
        b2AABB box;
        shape.ComputeAABB(&box, identity, 0);
        const float stride = kStride * Diameter();
        // Written as a negation so that a NaN stride is refused along with zero and negative ones,
        // before anything is divided by it.
        if (!(stride > 0.0f) || !Finite(box.lowerBound) || !Finite(box.upperBound)) return;
        // Whole lattice indexes around the box. With stride 1.5 and a box from -2 to 2 they run
        // from -2 to 2, giving five columns at -3, -1.5, 0, 1.5 and 3; TestPoint then drops those
        // outside the shape.
        const double x0 = std::floor(double(box.lowerBound.x) / stride),
                     x1 = std::ceil(double(box.upperBound.x) / stride);
        const double y0 = std::floor(double(box.lowerBound.y) / stride),
                     y1 = std::ceil(double(box.upperBound.y) / stride);
        // Bounds the spans before they are cast, so the int64 conversions cannot overflow.
        if (!(x1 - x0 < 1.0e15 && y1 - y0 < 1.0e15)) return;
        const int64_t columns = int64_t(x1 - x0) + 1, rows = int64_t(y1 - y0) + 1;
        // Counted by index: far from the origin adding 1 to a coordinate
        // changes nothing, and a loop stepping the coordinate never ends.
        int64_t visits = kMaxGroupCells;
        for (int64_t row = 0; row < rows; ++row)
            for (int64_t column = 0; column < columns; ++column) {
                // Points outside the shape use up visits too. When either allowance runs out, the
                // points found so far are kept, so the lowest rows are the ones filled.
                if (out->size() >= room || --visits < 0) return;
                const b2Vec2 p(float((x0 + double(column)) * stride), float((y0 + double(row)) * stride));
                if (shape.TestPoint(identity, p)) out->push_back(b2Mul(xf, p));
            }
    }
    template <class T> static void RotateArray(std::vector<T>& v, int first, int middle, int last) {
        std::rotate(v.begin() + first, v.begin() + middle, v.begin() + last);
    }
    void Rotate(int first, int middle, int last) {
        RotateArray(m_flags, first, middle, last);
        RotateArray(m_positions, first, middle, last);
        RotateArray(m_velocities, first, middle, last);
        RotateArray(m_colours, first, middle, last);
        RotateArray(m_userData, first, middle, last);
        RotateArray(m_owners, first, middle, last);
    }
    // Ranges from the owners after particles moved; emptied groups keep an
    // empty range where they were, within the count.
    void RecomputeRanges() {
        // Every range is emptied first, because the scan below reaches just the groups that still
        // own particles.
        for (auto& [handle, g] : m_groups) {
            (void)handle;
            g.first = g.last = std::min(g.first, Count());
        }
        Group* current = nullptr;
        ParticleGroupHandle currentHandle = 0;
        for (int i = 0; i < Count(); ++i) {
            const ParticleGroupHandle owner = m_owners[size_t(i)];
            if (!owner) continue;
            // A group's particles are contiguous, so the map is searched once per run of equal
            // owners, not once per particle.
            if (owner != currentHandle) {
                current = Find(owner);
                currentHandle = owner;
                if (current) current->first = current->last = i;
            }
            if (current) current->last = i + 1;
        }
    }
    void RemoveZombies();
    void Collide(float dt, b2Vec2 halfGravity, const b2World* world);

    ParticlePairFinder m_finder;
    ParticleSettings m_settings;
    std::vector<uint32_t> m_flags;
    std::vector<b2Vec2> m_positions, m_velocities;
    std::vector<ParticleColour> m_colours;
    std::vector<int32_t> m_userData;
    std::vector<ParticleGroupHandle> m_owners;
    std::map<ParticleGroupHandle, Group> m_groups; // by handle: creation order
    ParticleGroupHandle m_lastHandle = 0;
    // Scratch of a step.
    std::vector<ParticlePair> m_pairs;
    std::vector<float> m_weights;
    std::vector<int> m_before;
    NearFixtures m_near;
};

// Closes the gaps in place, keeping the survivors' order so that groups stay contiguous. With
// particles 1 and 3 of five marked, m_before is 0, 1, 1, 2, 2, 3, and a group at 1 to 4 becomes 1
// to 2.
void GridParticleSolver::RemoveZombies() {
    const size_t n = m_flags.size();
    bool any = false;
    for (size_t i = 0; i < n && !any; ++i)
        any = (m_flags[i] & kParticleZombie) != 0;
    if (any) {
        // m_before[i]: survivors before particle i, so old ranges map to new.
        m_before.assign(n + 1, 0);
        // The write position never passes the read position, so no survivor is overwritten before
        // it has been copied.
        size_t kept = 0;
        for (size_t i = 0; i < n; ++i) {
            m_before[i] = int(kept);
            if (m_flags[i] & kParticleZombie) continue;
            m_flags[kept] = m_flags[i];
            m_positions[kept] = m_positions[i];
            m_velocities[kept] = m_velocities[i];
            m_colours[kept] = m_colours[i];
            m_userData[kept] = m_userData[i];
            m_owners[kept] = m_owners[i];
            ++kept;
        }
        // A group ending at the last particle has last equal to n, hence the extra entry.
        m_before[n] = int(kept);
        for (auto& [handle, g] : m_groups) {
            (void)handle;
            g.first = m_before[size_t(g.first)];
            g.last = m_before[size_t(g.last)];
        }
        m_flags.resize(kept);
        m_positions.resize(kept);
        m_velocities.resize(kept);
        m_colours.resize(kept);
        m_userData.resize(kept);
        m_owners.resize(kept);
    }
    // Runs even when nothing was marked, so that groups created empty go as well.
    for (auto it = m_groups.begin(); it != m_groups.end();)
        it = it->second.destroyAutomatically && it->second.first == it->second.last ? m_groups.erase(it)
                                                                                     : std::next(it);
}

void GridParticleSolver::Step(float dt, b2Vec2 gravity, const b2World* world) {
    // Comes before the early return, so marked particles go even when dt is zero.
    RemoveZombies();
    const int n = Count();
    if (n == 0 || !(dt > 0.0f) || !(m_settings.radius > 0.0f)) return;
    const float diameter = Diameter();
    const float critical = diameter / dt; // one diameter a step
    const b2Vec2 fall = (dt * m_settings.gravityScale) * gravity;

    for (int i = 0; i < n; ++i)
        if (!(m_flags[size_t(i)] & kParticleWall)) m_velocities[size_t(i)] += fall;

    // Pairs come from the positions at the start of the step and serve both passes below;
    // positions do not change until the end.
    m_finder(m_positions.data(), n, diameter, &m_pairs);
    m_weights.assign(size_t(n), 0.0f);
    for (const ParticlePair& p : m_pairs) {
        m_weights[size_t(p.a)] += p.weight;
        m_weights[size_t(p.b)] += p.weight;
    }
    // The summed weights turn into push speeds in place. A sum of 3 gives 0.05 * 2 = 0.1 of
    // critical, anything up to 1 gives none, and the cap of 5 holds it to 0.2.
    for (float& w : m_weights)
        w = kPressure * critical * std::max(0.0f, std::min(w, kMaxWeight) - kRestWeight);

    // Walls take no velocity: a pair with a wall pushes the other one alone.
    const auto share = [&](int i) { return (m_flags[size_t(i)] & kParticleWall) ? 0.0f : 1.0f; };
    const float damping = m_settings.damping;
    // Velocities change as the loop goes, so later pairs see what earlier ones did and the result
    // depends on the order of the pairs.
    for (const ParticlePair& p : m_pairs) {
        const float sa = share(p.a), sb = share(p.b);
        // Two walls would divide zero by zero below. Otherwise the shares add up to 1: a half each
        // for two free particles, or all of it for the one beside a wall.
        if (sa + sb == 0.0f) continue;
        const float ka = sa / (sa + sb), kb = sb / (sa + sb);
        b2Vec2& va = m_velocities[size_t(p.a)];
        b2Vec2& vb = m_velocities[size_t(p.b)];
        // Apart along the normal, by crowding and overlap.
        float push = p.weight * (m_weights[size_t(p.a)] + m_weights[size_t(p.b)] + kRepulsion * critical);
        // Approach along the normal is damped.
        const b2Vec2 relative = vb - va;
        const float approach = b2Dot(relative, p.normal);
        // Approach is negative here, so subtracting adds to the push. At a damping share of 0.5,
        // an approach of -4 adds 2 and leaves -2. The cap at 1 means damping alone can stop the
        // approach but not turn it into a rebound.
        if (approach < 0.0f) push -= std::min(1.0f, damping * p.weight) * approach;
        va -= (ka * push) * p.normal;
        vb += (kb * push) * p.normal;
        // One viscous particle is enough for both to drag. The difference is taken again after the
        // push, and at full weight a quarter of it goes.
        if ((m_flags[size_t(p.a)] | m_flags[size_t(p.b)]) & kParticleViscous) {
            const b2Vec2 drag = (kViscosity * p.weight) * (vb - va);
            va += ka * drag;
            vb -= kb * drag;
        }
    }

    for (int i = 0; i < n; ++i) {
        b2Vec2& v = m_velocities[size_t(i)];
        const float speed = v.Length();
        if (speed > critical) v *= critical / speed;
        // Catches NaN speeds, which pass the comparison above, and infinite ones, which the
        // scaling turns into NaN.
        if (!Finite(v)) v.SetZero();
    }

    // Positions move by the step's mean velocity under gravity, so a free
    // fall follows the exact curve.
    const b2Vec2 half = 0.5f * fall;
    // Collide changes velocities alone and must run before the move, with the same half it uses.
    // From rest under gravity 10 with dt 0.1 and scale 1, velocity is 1 and half is 0.5, so the
    // move is 0.05, as the exact fall gives.
    if (world) Collide(dt, half, world);
    for (int i = 0; i < n; ++i)
        if (!(m_flags[size_t(i)] & kParticleWall)) m_positions[size_t(i)] += dt * (m_velocities[size_t(i)] - half);
}

// For each particle that is not a wall, gathers the fixtures its path may touch and corrects its
// velocity against each surface. Bodies are just read, so particles do not push them, and speed
// along a surface is left alone, so there is no friction.
void GridParticleSolver::Collide(float dt, b2Vec2 half, const b2World* world) {
    const float radius = m_settings.radius;
    const float inverseDt = 1.0f / dt;
    b2SimplexCache cache;
    b2DistanceInput input;
    b2DistanceOutput output;
    for (size_t i = 0; i < m_flags.size(); ++i) {
        if (m_flags[i] & kParticleWall) continue;
        const b2Vec2 p = m_positions[i];
        b2Vec2& v = m_velocities[i];
        if (!Finite(p) || std::fabs(p.x) > 1.0e7f || std::fabs(p.y) > 1.0e7f) continue;
        const b2Vec2 travel = dt * (v - half);
        const float reach = radius + 2.0f * b2_polygonRadius;
        b2AABB box;
        // The box spans the start and end of the move, so a fixture first reached during the step
        // is found too.
        box.lowerBound = b2Min(p, p + travel) - b2Vec2(reach, reach);
        box.upperBound = b2Max(p, p + travel) + b2Vec2(reach, reach);
        m_near.found.clear();
        world->QueryAABB(&m_near, box);
        // Twice, so a corner's second surface does not undo the first.
        for (int pass = 0; pass < 2; ++pass)
            for (b2Fixture* fixture : m_near.found) {
                const b2Shape* shape = fixture->GetShape();
                const b2Body* body = fixture->GetBody();
                const b2Transform& xf = body->GetTransform();
                for (int child = 0; child < shape->GetChildCount(); ++child) {
                    if (!b2TestOverlap(box, fixture->GetAABB(child))) continue;
                    // The particle goes in as a bare point; its radius is taken off later, in gap.
                    // This keeps the distance positive, and the normal usable, while the particle
                    // overlaps a surface by less than its radius.
                    input.proxyA.Set(&p, 1, 0.0f);
                    input.proxyB.Set(shape, child);
                    input.transformA.SetIdentity();
                    input.transformB = xf;
                    input.useRadii = true;
                    // A simplex left from another shape would mean nothing here, so each query
                    // starts afresh.
                    cache.count = 0;
                    b2Distance(&output, &cache, &input);
                    float distance = output.distance;
                    b2Vec2 normal = output.pointA - output.pointB;
                    b2Vec2 surface = output.pointB;
                    if (distance > 0.0f && normal.Normalize() > 0.0f) {
                        // outside: the nearest point gives the normal
                    } else if (!InsideDistance(shape, xf, p, &distance, &normal)) {
                        // The point lies on an edge or chain, where neither side can be called
                        // outside, so it gets no push.
                        continue;
                    }
                    // Negative once the particle overlaps the surface.
                    const float gap = distance - radius;
                    const b2Vec2 moving =
                        const_cast<b2Body*>(body)->GetLinearVelocityFromWorldPoint(surface);
                    // Measured against the surface's own motion, spin included, and with the mean
                    // velocity that moves the particle.
                    const float along = b2Dot(v - half - moving, normal);
                    // The lowest speed along the normal that ends the step no deeper than
                    // touching. A gap of 0.02 with dt 0.01 allows -2, so an approach of -5 gains
                    // 3. A gap of -0.01 asks for at least +1, which lifts the particle out within
                    // the step.
                    const float allowed = -gap * inverseDt;
                    if (along < allowed) v += (allowed - along) * normal;
                }
            }
    }
}

} // namespace

// The caller owns the solver. A null finder selects ParticlePairs_Grid.
std::unique_ptr<IParticleSolver> ParticleSolver_Create(ParticlePairFinder finder) {
    return std::make_unique<GridParticleSolver>(finder);
}
