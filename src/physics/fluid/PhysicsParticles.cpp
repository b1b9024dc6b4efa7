// The script side of a world's particles over the solver.
#include "physics/fluid/PhysicsParticles.h"

#include "assets/services/RenderServices.h"
#include "assets/sprite/Sprite.h"
#include "assets/texture/TexturePageEntry.h"
#include "core/memory/MemoryManager.h"
#include "core/value/RValue.h"
#include "data/buffer/Buffer.h"
#include "physics/PhysicsChecks.h"
#include "physics/PhysicsWorld.h"
#include "render/draw/DrawState.h"
#include "render/gpu/VertexBuilder.h"
#include "render/texture/TextureTable.h"

#include <algorithm>
#include <cmath>

namespace {

// Script angles arrive in degrees while the solver works in radians. Multiplying by this goes in
// and dividing goes back out, so 180 degrees is 3.14159 radians. It is a double so that rounding
// to float happens once, at the end.
constexpr double kFluidDegreesToRadians = 3.14159265358979323846 / 180.0;

// The low byte of (int)(alpha * 255); out-of-range values wrap as the
// integer would, NaN gives 0.
uint8_t AlphaByte(float alpha) {
    // Working in double keeps the product exact enough to truncate: 0.5 gives 127.5 and then 127,
    // 1.0 gives 255.
    const double v = double(alpha) * 255.0;
    // The test is written as a negated "less than" so that NaN, which fails any comparison, takes
    // the same exit as values too large for an int.
    if (!(std::fabs(v) < 2147483647.0)) return 0;
    // Masking wraps instead of clamping: an alpha of 1.5 becomes 382 and then 126, and -1.0
    // becomes -255 and then 1.
    return uint8_t(int64_t(v) & 0xFF);
}

// Red sits in the low byte, so 0xFF8000 gives r 0, g 128, b 255. The top byte of the colour is
// ignored, because alpha comes separately.
ParticleColour ColourOf(uint32_t colour, float alpha) {
    return ParticleColour{uint8_t(colour & 0xFF), uint8_t((colour >> 8) & 0xFF), uint8_t((colour >> 16) & 0xFF),
                          AlphaByte(alpha)};
}

// A polygon of the points the library can build; others become the 1 x 1
// box it falls back to.
void SetPolygon(b2PolygonShape* polygon, const b2Vec2* points, int count) {
    // The check comes first because the library's Set asserts on point lists it can't build.
    // SetAsBox takes half sizes, so the fallback spans -1 to 1 on both axes, in library units.
    if (Physics_CheckPolygon(points, count)) polygon->Set(points, count);
    else polygon->SetAsBox(1.0f, 1.0f);
}

// The drawable frame of a sprite: its corners about the particle and its
// texture coordinates.
struct FrameQuad {
    GR_Texture* texture = nullptr;
    // Offsets from the particle in pixels, already scaled but not yet turned; WriteQuad adds the
    // particle's position.
    float left = 0, top = 0, right = 0, bottom = 0;
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
};

// Fills the quad shared by every particle of one draw call. False means there is nothing to draw:
// no sprite, no frames or no texture behind the frame. In that case the callers stop before
// reserving any vertices.
bool PrepareFrame(CSprite* sprite, int subImage, float xScale, float yScale, FrameQuad* out) {
    const int frames = sprite ? sprite->FrameCount() : 0;
    if (frames <= 0) return false;
    // Sub-images wrap both ways. With 4 frames, 5 gives 1, while -1 leaves a remainder of -1,
    // which the next line turns into 3.
    int frame = subImage % frames;
    if (frame < 0) frame += frames;
    TexturePageEntry* entry = sprite->Entry(frame);
    // Frames made at run time are whole textures of the sprite's size.
    TexturePageEntry whole{};
    // A frame without a page entry gets a temporary one on the stack: the source is the whole
    // texture and the target is the sprite's size, so the code below handles both kinds alike. The
    // entry pointer must not outlive this function.
    if (!entry) {
        const TextureSlot* slot = render::Texture_GetSlot(sprite->TextureId(frame));
        if (!slot) return false;
        whole.sourceWidth = uint16_t(slot->width);
        whole.sourceHeight = uint16_t(slot->height);
        whole.targetWidth = whole.frameWidth = uint16_t(sprite->Width());
        whole.targetHeight = whole.frameHeight = uint16_t(sprite->Height());
        whole.texture = int16_t(sprite->TextureId(frame));
        entry = &whole;
    }
    if (!Texture_Exists(entry->texture)) return false;
    const TextureSlot* slot = render::Texture_GetSlot(entry->texture);
    if (!slot) return false;
    // A zero target size would collapse the quad to nothing. The 1 is written into the entry
    // itself, so for a frame that has its own page entry the change stays after this call.
    if (entry->targetWidth == 0) entry->targetWidth = 1;
    if (entry->targetHeight == 0) entry->targetHeight = 1;
    out->texture = slot->texture;
    // The origin is taken off before scaling, so the sprite grows and turns about its origin,
    // which lands on the particle. With targetX 2, origin 16, target width 28 and xScale 2, left
    // is -14 * 2 = -28 and right is 14 * 2 = 28.
    const float left = float(entry->targetX) - float(sprite->OriginX());
    const float top = float(entry->targetY) - float(sprite->OriginY());
    out->left = left * xScale;
    out->right = (left + float(entry->targetWidth)) * xScale;
    out->top = top * yScale;
    out->bottom = (top + float(entry->targetHeight)) * yScale;
    // Texture coordinates come from the source rectangle, not the target, so a frame stored at
    // another size is stretched to fit. With a uScale of 1/256, a sourceX of 64 gives 0.25.
    out->u0 = float(entry->sourceX) * slot->uScale;
    out->u1 = float(entry->sourceX + entry->sourceWidth) * slot->uScale;
    out->v0 = float(entry->sourceY) * slot->vScale;
    out->v1 = float(entry->sourceY + entry->sourceHeight) * slot->vScale;
    return true;
}

// A particle with no flags passes whatever the mask, even a mask of 0; otherwise one shared bit is
// enough. Category 0 stands for all categories. Both conditions must hold, so flags 0x20 with mask
// 0x04 fails even when the category matches.
bool Passes(uint32_t flags, int32_t user, uint32_t typeMask, int32_t category) {
    return (flags == 0 || (flags & typeMask) != 0) && (category == 0 || category == user);
}

// How many particles the filter lets through (the batch is reserved first).
int CountPassing(const IParticleSolver& solver, uint32_t typeMask, int32_t category) {
    // The draw loops must apply the same test as this count. DrawParticles relies on the total to
    // stop before the end of the arrays, and both draw methods reserve exactly this many quads.
    int count = 0;
    for (int i = 0; i < solver.Count(); ++i)
        count += Passes(solver.Flags()[i], solver.UserData()[i], typeMask, category);
    return count;
}

// Top-left, top-right, bottom-right, bottom-right, bottom-left, top-left.
void WriteQuad(TriangleVertex* v, const FrameQuad& q, float px, float py, float c, float s, bool turned,
               uint32_t colour, float z) {
    // The six entries of each table go together by position: two triangles that share the
    // top-right to bottom-right edge... the corners at 1 to 3 and 0 to 5 repeat because a triangle
    // list shares no vertices.
    const float xs[6] = {q.left, q.right, q.right, q.right, q.left, q.left};
    const float ys[6] = {q.top, q.top, q.bottom, q.bottom, q.bottom, q.top};
    const float us[6] = {q.u0, q.u1, q.u1, q.u1, q.u0, q.u0};
    const float vs[6] = {q.v0, q.v0, q.v1, q.v1, q.v1, q.v0};
    for (int i = 0; i < 6; ++i) {
        // Turning uses c and s as the cosine and sine. For a quarter turn (c 0, s 1) the corner
        // (1, 0) moves to (0, -1), which is upwards where y grows downwards. Without a turn, c and
        // s are not read.
        const float x = turned ? px + xs[i] * c + ys[i] * s : px + xs[i];
        const float y = turned ? py - xs[i] * s + ys[i] * c : py + ys[i];
        v[i] = TriangleVertex{us[i], vs[i], colour, x, y, z};
    }
}

} // namespace

// The world is only borrowed and never deleted here, but scale, locking, gravity and fixtures are
// read through it, so it must stay alive while these methods are in use. The solver is owned.
CPhysicsParticles::CPhysicsParticles(CPhysicsWorld* world) : m_world(world), m_solver(ParticleSolver_Create()) {}

CPhysicsParticles::~CPhysicsParticles() {
    // This must come before the table is freed, since the handles live there. The solver itself
    // goes after this body, with its unique_ptr.
    for (int i = 0; i < m_tableSize; ++i)
        if (m_table[i]) m_solver->DestroyGroupParticles(m_table[i]);
    if (m_table) MemoryManager::Free(m_table);
}

float CPhysicsParticles::Scale() const {
    // Library units per pixel: values multiply by it on the way in and divide on the way out. At
    // 0.5, 50 pixels are 25 units.
    return m_world->scale;
}

ParticleGroupHandle CPhysicsParticles::Slot(int index) const {
    // Turns any script index into a handle. Out-of-range indexes and free slots both give 0, which
    // names no group, so callers need only one test.
    return index >= 0 && index < m_tableSize ? m_table[index] : 0;
}

// --- Particles -------------------------------------------------------------------------------

int CPhysicsParticles::CreateParticle(uint32_t flags, float x, float y, float xSpeed, float ySpeed, uint32_t colour,
                                      float alpha, int32_t category) {
    // The library locks its world while it steps, for example during contact callbacks, and no
    // particle is added then.
    if (m_world->World()->IsLocked()) return 0;
    const float k = Scale();
    ParticleDefinition d;
    d.flags = flags;
    // Speeds take the same factor as positions, because only the length unit differs and not the
    // time unit.
    d.position.Set(x * k, y * k);
    d.velocity.Set(xSpeed * k, ySpeed * k);
    d.colour = ColourOf(colour, alpha);
    d.userData = category;
    return m_solver->Create(d);
}

void CPhysicsParticles::DestroyParticle(int index) {
    m_solver->Destroy(index);
}

void CPhysicsParticles::DestroyParticlesInBox(float x, float y, float halfWidth, float halfHeight) {
    const float k = Scale();
    b2PolygonShape box;
    // The box is built about its own centre and the transform moves it to x, y, so the sizes here
    // are half sizes.
    box.SetAsBox(halfWidth * k, halfHeight * k);
    m_solver->DestroyInShape(box, b2Transform(b2Vec2(x * k, y * k), b2Rot(0.0f)));
}

void CPhysicsParticles::DestroyParticlesInCircle(float x, float y, float radius) {
    const float k = Scale();
    b2CircleShape circle;
    circle.m_radius = radius * k;
    m_solver->DestroyInShape(circle, b2Transform(b2Vec2(x * k, y * k), b2Rot(0.0f)));
}

void CPhysicsParticles::DestroyParticlesInPolygon(const float* points, int count) {
    const float k = Scale();
    b2Vec2 scaled[b2_maxPolygonVertices];
    // Clamping keeps the fixed array from overflowing: later points are dropped, and a negative
    // count becomes 0, so points is not read at all.
    const int n = std::clamp(count, 0, int(b2_maxPolygonVertices));
    for (int i = 0; i < n; ++i)
        scaled[i].Set(points[2 * i] * k, points[2 * i + 1] * k);
    b2PolygonShape polygon;
    SetPolygon(&polygon, scaled, n);
    // The points are already world positions, so the shape is placed with no offset and no turn.
    m_solver->DestroyInShape(polygon, b2Transform(b2Vec2(0.0f, 0.0f), b2Rot(0.0f)));
}

void CPhysicsParticles::SetParticleFlags(int index, uint32_t flags) {
    m_solver->SetFlags(index, flags);
}

void CPhysicsParticles::SetCategoryFlags(int32_t category, uint32_t flags) {
    const int32_t* user = m_solver->UserData();
    // Category 0 selects every particle, as it does in the draw filter.
    for (int i = 0; i < m_solver->Count(); ++i)
        if (category == 0 || user[i] == category) m_solver->SetFlags(i, flags);
}

// --- Groups ----------------------------------------------------------------------------------

void CPhysicsParticles::BeginParticleGroup(uint32_t flags, uint32_t groupFlags, float x, float y, float angle,
                                           float xSpeed, float ySpeed, float angularSpeed, uint32_t colour,
                                           float alpha, float strength, int32_t category) {
    // First call in making a group: this stores the settings, one of the SetGroup calls chooses
    // the shape, AddGroupPoint extends a polygon, and EndParticleGroup builds the group. The
    // current shape is left alone here.
    const float k = Scale();
    m_pending.flags = flags;
    m_pending.groupFlags = groupFlags;
    m_pending.position.Set(x * k, y * k);
    // The sign flips as well as the unit: 90 degrees is stored as about -1.5708 radians. The
    // angular speed below keeps its sign.
    m_pending.angle = float(double(angle) * -kFluidDegreesToRadians);
    m_pending.linearVelocity.Set(xSpeed * k, ySpeed * k);
    m_pending.angularVelocity = float(double(angularSpeed) * kFluidDegreesToRadians);
    m_pending.colour = ColourOf(colour, alpha);
    m_pending.strength = strength;
    m_pending.destroyAutomatically = true;
    m_pending.userData = category;
}

void CPhysicsParticles::SetGroupCircle(float radius) {
    auto circle = std::make_unique<b2CircleShape>();
    // A negative radius counts as its size, so -10 and 10 give the same circle.
    circle->m_radius = std::fabs(radius * Scale());
    m_shape = std::move(circle);
}

void CPhysicsParticles::SetGroupBox(float halfWidth, float halfHeight) {
    const float k = Scale();
    auto box = std::make_unique<b2PolygonShape>();
    // A negative half size would turn the box inside out.
    box->SetAsBox(std::fabs((halfWidth == 0.0f ? 1.0f : halfWidth) * k),
                  std::fabs((halfHeight == 0.0f ? 1.0f : halfHeight) * k));
    m_shape = std::move(box);
}

void CPhysicsParticles::SetGroupPolygon() {
    // Starts with no points and serves as the store for AddGroupPoint. It becomes a usable shape
    // only when EndParticleGroup rebuilds it.
    m_shape = std::make_unique<b2PolygonShape>();
}

void CPhysicsParticles::AddGroupPoint(float x, float y) {
    // The type test makes the cast below valid; points given after a circle, or before any shape,
    // are ignored.
    if (!m_shape || m_shape->GetType() != b2Shape::e_polygon) return;
    auto* polygon = static_cast<b2PolygonShape*>(m_shape.get());
    // A full polygon ignores further points, which keeps the write inside the library's fixed
    // vertex array.
    if (polygon->m_count > b2_maxPolygonVertices - 1) return;
    // Only the raw vertices are stored. Normals and centroid are not worked out until
    // EndParticleGroup calls SetPolygon.
    polygon->m_vertices[polygon->m_count++].Set(x * Scale(), y * Scale());
}

int CPhysicsParticles::EndParticleGroup() {
    if (m_shape && m_shape->GetType() == b2Shape::e_polygon) {
        auto* polygon = static_cast<b2PolygonShape*>(m_shape.get());
        // The points are copied out first because SetPolygon overwrites the very polygon they are
        // stored in.
        b2Vec2 points[b2_maxPolygonVertices];
        const int count = polygon->m_count;
        std::copy(polygon->m_vertices, polygon->m_vertices + count, points);
        SetPolygon(polygon, points, count);
    }
    // The definition borrows the shape just for the CreateGroup call and is cleared right after,
    // so no pointer is left behind when m_shape is replaced. m_shape itself stays, and another
    // EndParticleGroup without a new shape uses it again.
    m_pending.shape = m_shape.get();
    const ParticleGroupHandle group = m_solver->CreateGroup(m_pending);
    m_pending.shape = nullptr;
    // The table is touched only after this test, so a failed group takes up no slot.
    if (!group) return -1;
    int slot = 0;
    // The lowest free slot is taken, so the index of a deleted group can later name a new one.
    while (slot < m_tableSize && m_table[slot])
        ++slot;
    if (slot == m_tableSize) {
        // Grows by about half, and always by at least one: 0 gives 1, 1 gives 3, 3 gives 6 and 6
        // gives 10.
        const int size = (m_tableSize * 3 + 3) / 2;
        m_table = static_cast<ParticleGroupHandle*>(MemoryManager::ReAlloc(
            m_table, size_t(size) * sizeof(ParticleGroupHandle), "PhysicsWorld_Class", __LINE__));
        // The added slots must be zeroed, because 0 is what marks a slot as free.
        std::fill(m_table + m_tableSize, m_table + size, 0u);
        m_tableSize = size;
    }
    m_table[slot] = group;
    return slot;
}

void CPhysicsParticles::DeleteParticleGroup(int index) {
    const ParticleGroupHandle group = Slot(index);
    if (!group) return;
    m_solver->DestroyGroupParticles(group);
    // A non-zero handle from Slot proves the index is in range. Clearing the slot lets a later
    // group take it.
    m_table[index] = 0;
}

void CPhysicsParticles::JoinParticleGroups(int a, int b) {
    // Group a keeps its index and handle. Only b's slot is freed, and only when the join
    // succeeded.
    const ParticleGroupHandle ga = Slot(a), gb = Slot(b);
    if (!ga || !gb) return;
    // A slot whose group the solver removed names nothing: both must exist.
    if (m_solver->JoinGroups(ga, gb)) m_table[b] = 0;
}

void CPhysicsParticles::SetGroupFlags(int index, uint32_t flags) {
    if (const ParticleGroupHandle group = Slot(index)) m_solver->SetGroupFlags(group, flags);
}

uint32_t CPhysicsParticles::GetGroupFlags(int index) const {
    ParticleGroupState state;
    // The result for a missing group is the same as for a group with no flags; GroupRange tells
    // the two apart.
    return m_solver->GetGroup(Slot(index), &state) ? state.groupFlags : 0u;
}

bool CPhysicsParticles::GroupRange(int index, int* first, int* end) const {
    ParticleGroupState state;
    // On failure the outputs are left as they were, so callers must check the result before using
    // them.
    if (!m_solver->GetGroup(Slot(index), &state)) return false;
    *first = state.first;
    *end = state.last;
    return true;
}

double CPhysicsParticles::GroupValue(int index, ParticleGroupQuery query) const {
    ParticleGroupState g;
    if (!m_solver->GetGroup(Slot(index), &g)) return 0.0;
    // Lengths and speeds go back to pixels: at a scale of 0.5, a position of 5 units reads as 10.
    // Mass and inertia are returned in library units.
    const double k = 1.0 / double(Scale());
    switch (query) {
    case ParticleGroupQuery::Count: return double(g.last - g.first);
    case ParticleGroupQuery::X: return double(g.position.x) * k;
    case ParticleGroupQuery::Y: return double(g.position.y) * k;
    case ParticleGroupQuery::CentreX: return double(g.centre.x) * k;
    case ParticleGroupQuery::CentreY: return double(g.centre.y) * k;
    case ParticleGroupQuery::SpeedX: return double(g.linearVelocity.x) * k;
    case ParticleGroupQuery::SpeedY: return double(g.linearVelocity.y) * k;
    case ParticleGroupQuery::Angle: return double(g.angle) / kFluidDegreesToRadians;
    case ParticleGroupQuery::AngularSpeed: return double(g.angularVelocity) / kFluidDegreesToRadians;
    case ParticleGroupQuery::Mass: return double(g.mass);
    case ParticleGroupQuery::Inertia: return double(g.inertia);
    }
    return 0.0;
}

// --- Data ------------------------------------------------------------------------------------

void CPhysicsParticles::WriteParticleData(IBuffer* buffer, uint32_t dataFlags, int first, int end) const {
    const int count = m_solver->Count();
    // An empty range is accepted when first is below the count and simply writes nothing; first
    // equal to the count is refused, even with end equal to it.
    if (!buffer || first < 0 || first >= count || end < first || end > count) return;
    const int start = buffer->seekPosition;
    const float k = 1.0f / Scale();
    RValue value;
    // Every value passes through a double, which holds any 32-bit integer exactly, so flags and
    // colours lose no bits.
    const auto put = [&](int type, double v) {
        RValue_MakeReal(&value, v);
        buffer->Write(type, &value);
    };
    for (int i = first; i < end; ++i) {
        // Fields follow this fixed order for each particle, and unselected ones leave no gap. With
        // all five selected that is seven 4-byte values, and a reader must use the same order.
        if (dataFlags & kParticleDataFlags) put(buffer_u32, double(m_solver->Flags()[i]));
        if (dataFlags & kParticleDataPosition) {
            put(buffer_f32, double(m_solver->Positions()[i].x * k));
            put(buffer_f32, double(m_solver->Positions()[i].y * k));
        }
        if (dataFlags & kParticleDataVelocity) {
            put(buffer_f32, double(m_solver->Velocities()[i].x * k));
            put(buffer_f32, double(m_solver->Velocities()[i].y * k));
        }
        if (dataFlags & kParticleDataColour) {
            const ParticleColour c = m_solver->Colours()[i];
            // From the top byte down: alpha, red, green, blue. So a 255, r 16, g 32, b 48 gives
            // 0xFF102030. The vertex colour in DrawParticles has red and blue the other way round.
            put(buffer_u32, double(uint32_t(c.a) << 24 | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b));
        }
        if (dataFlags & kParticleDataCategory) put(buffer_s32, double(m_solver->UserData()[i]));
    }
    buffer->Seek(buffer_seek_start, start);
}

// --- Drawing ---------------------------------------------------------------------------------

void CPhysicsParticles::DrawParticles(uint32_t typeMask, int32_t category, CSprite* sprite, int subImage) {
    FrameQuad q;
    if (!PrepareFrame(sprite, subImage, 1.0f, 1.0f, &q)) return;
    const uint32_t* flags = m_solver->Flags();
    const int32_t* user = m_solver->UserData();
    int drawn = CountPassing(*m_solver, typeMask, category);
    const float k = 1.0f / Scale();
    const float z = Draw_Depth;
    // Rounded down to whole quads so that none is split between batches: a limit of 1000 vertices
    // gives 996, or 166 quads.
    const int batch = (VertexBuilder_MaxVerts() / 6) * 6;
    // Lives outside the batch loop, so each batch resumes where the last one stopped. With 166
    // quads a batch, 400 particles are drawn as 166, 166 and 68.
    int next = 0;
    while (drawn > 0) {
        const int quads = std::min(drawn, batch / 6);
        auto* v = static_cast<TriangleVertex*>(VertexBuilder_AllocVerts(PR_TRIANGLELIST, q.texture, 24, quads * 6));
        if (!v) return;
        // next advances on skipped particles too, while written counts only the quads filled. No
        // bounds test on next is needed, because CountPassing found at least this many matches.
        for (int written = 0; written < quads; ++next) {
            if (!Passes(flags[next], user[next], typeMask, category)) continue;
            const ParticleColour c = m_solver->Colours()[next];
            const uint32_t colour = uint32_t(c.a) << 24 | uint32_t(c.b) << 16 | uint32_t(c.g) << 8 | c.r;
            const b2Vec2 p = m_solver->Positions()[next];
            WriteQuad(v + written * 6, q, p.x * k, p.y * k, 1.0f, 0.0f, false, colour, z);
            ++written;
        }
        drawn -= quads;
    }
}

void CPhysicsParticles::DrawParticlesExt(uint32_t typeMask, int32_t category, CSprite* sprite, int subImage,
                                         float xScale, float yScale, float angle, uint32_t colour, float alpha) {
    FrameQuad q;
    if (!PrepareFrame(sprite, subImage, xScale, yScale, &q)) return;
    const uint32_t* flags = m_solver->Flags();
    const int32_t* user = m_solver->UserData();
    const int n = m_solver->Count();
    const int drawn = CountPassing(*m_solver, typeMask, category);
    if (drawn == 0) return;
    auto* v = static_cast<TriangleVertex*>(VertexBuilder_AllocVerts(PR_TRIANGLELIST, q.texture, 24, drawn * 6));
    if (!v) return;
    // Alpha is clamped here, not wrapped as in AlphaByte: 1.5 gives 255. NaN is tested first
    // because clamp would let it through, and converting it to an integer is undefined.
    const float a = std::isnan(alpha) ? 0.0f : std::clamp(alpha * 255.0f, 0.0f, 255.0f);
    // One colour serves all the quads; the particles' own colours and alphas are not used. Colour
    // 0x0000FF with alpha 0.5 gives 0x7F0000FF.
    const uint32_t word = uint32_t(a) << 24 | (colour & 0xFFFFFFu);
    const bool turned = std::fabs(angle) >= 0.001f;
    // The angle goes straight to cos and sin, so it is in radians here. They are worked out once,
    // since every particle gets the same turn.
    const float c = turned ? std::cos(angle) : 1.0f, s = turned ? std::sin(angle) : 0.0f;
    const float k = 1.0f / Scale();
    const float z = Draw_Depth;
    for (int i = 0, written = 0; i < n; ++i) {
        if (!Passes(flags[i], user[i], typeMask, category)) continue;
        const b2Vec2 p = m_solver->Positions()[i];
        WriteQuad(v + written * 6, q, p.x * k, p.y * k, c, s, turned, word, z);
        ++written;
    }
}

// --- Stepping --------------------------------------------------------------------------------

void CPhysicsParticles::Step(const float* times, int count) {
    const b2World* world = m_world->World();
    // Each entry in times is one solver step, taken in order, with gravity read from the world
    // anew each time.
    for (int i = 0; i < count; ++i)
        m_solver->Step(times[i], world->GetGravity(), world);
}
