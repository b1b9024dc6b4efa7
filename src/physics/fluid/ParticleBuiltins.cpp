// The physics_particle_* built-ins: each sets its default result, reads its
// arguments, checks the room's world (and a buffer, list or sprite where it
// needs one) and calls the world's particles.
#include "assets/sprite/SpriteRegistry.h"
#include "core/code/ArgumentReaders.h"
#include "core/error/RuntimeError.h"
#include "core/value/RValue.h"
#include "core/value/ValueConversion.h"
#include "data/buffer/BufferTable.h"
#include "data/containers/DsList.h"
#include "physics/PhysicsBuiltins.h"
#include "physics/PhysicsChecks.h"
#include "physics/PhysicsWorld.h"
#include "physics/fluid/PhysicsParticles.h"

#include <algorithm>
#include <cmath>

namespace {

// The parameter names result, argc and args are part of the contract: the bodies and the ARG_
// macros below refer to them by name. The two instance parameters stay unnamed because no particle
// built-in uses them. The macro can also follow a template header, as F_GroupValue, F_WorldValue
// and F_WorldSet do.
#define PARTICLE_BUILTIN(name) void name(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
// The ARG_ macros expand to the enclosing function's args and argc, so they compile only where
// those two names are in scope. The index counts script arguments from 0.
#define ARG_F(i) Arg_GetFloat(args, argc, i)
#define ARG_I(i) Arg_GetInt32(args, argc, i)
#define ARG_U(i) Arg_GetUInt32(args, argc, i)

// Used for the draw rotation alone; 180 degrees times this gives pi.
constexpr double kDegreesToRadians = 3.14159265358979323846 / 180.0;

// The world's particles, or none after the named report (N null: the plain
// message).
CPhysicsParticles* Particles(const char* name) {
    // The report has already been made when this gives null, so callers just return and leave
    // their default answer standing. The particles belong to the world, so the pointer must not be
    // kept beyond the call or deleted.
    CPhysicsWorld* world = PhysicsBuiltin_WorldOrReport(name);
    return world ? world->Particles() : nullptr;
}

// Built-ins with an answer call this with -1 before anything can fail and again once they have a
// value. An early return between the two therefore leaves -1 for the script.
void Answer(RValue* result, double value) {
    PhysicsBuiltin_Real(result, value);
}

// Gives null after its own report, so a caller needs just a null test and must not report again.
IBuffer* BufferOrReport(int id) {
    IBuffer* buffer = Buffer_Get(id);
    if (!buffer) Error_Report("Illegal Buffer Index");
    return buffer;
}

// The arguments are converted before the world is looked up, so conversion happens even in a room
// without physics. Positions and speeds go on as the script gave them; no pixel scaling is done
// here. The colour is read as a signed integer and cast, which keeps the bit pattern: -1 becomes
// 0xFFFFFFFF.
PARTICLE_BUILTIN(F_ParticleCreate) {
    Answer(result, -1);
    const uint32_t flags = ARG_U(0);
    const float x = ARG_F(1), y = ARG_F(2), xSpeed = ARG_F(3), ySpeed = ARG_F(4);
    const uint32_t colour = uint32_t(ARG_I(5));
    const float alpha = ARG_F(6);
    const int32_t category = ARG_I(7);
    if (CPhysicsParticles* p = Particles("physics_particle_create"))
        Answer(result, p->CreateParticle(flags, x, y, xSpeed, ySpeed, colour, alpha, category));
}
// There is no answer to give, so result is left exactly as the caller set it up. The cast to void
// just silences the unused parameter warning.
PARTICLE_BUILTIN(F_ParticleDelete) {
    (void)result;
    const int index = ARG_I(0);
    if (CPhysicsParticles* p = Particles("physics_particle_delete")) p->DestroyParticle(index);
}
PARTICLE_BUILTIN(F_ParticleDeleteRegionCircle) {
    (void)result;
    const float x = ARG_F(0), y = ARG_F(1), radius = ARG_F(2);
    if (CPhysicsParticles* p = Particles("physics_particle_delete_region_circle"))
        p->DestroyParticlesInCircle(x, y, radius);
}
// The box is given by its centre-style half sizes, not by full width and height, so a halfWidth of
// 10 stands for a box 20 wide.
PARTICLE_BUILTIN(F_ParticleDeleteRegionBox) {
    (void)result;
    const float x = ARG_F(0), y = ARG_F(1), halfWidth = ARG_F(2), halfHeight = ARG_F(3);
    if (CPhysicsParticles* p = Particles("physics_particle_delete_region_box"))
        p->DestroyParticlesInBox(x, y, halfWidth, halfHeight);
}
// The list is a flat run of coordinates, two entries to a point. It is looked up after the world
// check, so with no world a bad list id produces no second report.
PARTICLE_BUILTIN(F_ParticleDeleteRegionPoly) {
    (void)result;
    const int id = ARG_I(0);
    CPhysicsParticles* p = Particles("physics_particle_delete_region_poly");
    if (!p) return;
    CDS_List* list = DS_FindList(id);
    if (!list) {
        Error_Report("Data structure with index does not exist.");
        return;
    }
    // An empty list is accepted quietly: nothing is reported and nothing is destroyed.
    if (list->Size() == 0) return;
    // Only the first 8 points are used, so no more are read.
    const int count = std::min(list->Size() / 2, 8);
    // Room for 8 points of two floats, which must stay in step with the limit of 8 in count above.
    float points[16];
    // Integer division in count drops an unpaired last entry: 7 entries give 3 points and 6 reads,
    // while 20 entries give 10 points, cut to 8, and 16 reads.
    for (int i = 0; i < count * 2; ++i)
        points[i] = float(RValue_ToReal(list->GetItem(i)));
    // The count passed on can be below 3, and a list of one entry gives 0, since the early return
    // covers just an empty list.
    p->DestroyParticlesInPolygon(points, count);
}
// Passing nullptr as the name selects the plain report, with no built-in named in it.
PARTICLE_BUILTIN(F_ParticleSetFlags) {
    (void)result;
    const int index = ARG_I(0);
    const uint32_t flags = ARG_U(1);
    if (CPhysicsParticles* p = Particles(nullptr)) p->SetParticleFlags(index, flags);
}
PARTICLE_BUILTIN(F_ParticleSetCategoryFlags) {
    (void)result;
    const int32_t category = ARG_I(0);
    const uint32_t flags = ARG_U(1);
    if (CPhysicsParticles* p = Particles(nullptr)) p->SetCategoryFlags(category, flags);
}
// The sprite is looked up last. If there is none, nothing is drawn and this function adds no
// report of its own.
PARTICLE_BUILTIN(F_ParticleDraw) {
    (void)result;
    const uint32_t mask = ARG_U(0);
    const int32_t category = ARG_I(1);
    const int sprite = ARG_I(2), image = ARG_I(3);
    CPhysicsParticles* p = Particles("physics_particles_draw");
    if (!p) return;
    if (CSprite* s = Sprite_Get(sprite)) p->DrawParticles(mask, category, s, image);
}
// Takes the same first four arguments as F_ParticleDraw and shares its report name, then adds
// scale, rotation, colour and alpha.
PARTICLE_BUILTIN(F_ParticleDrawExt) {
    (void)result;
    const uint32_t mask = ARG_U(0);
    const int32_t category = ARG_I(1);
    const int sprite = ARG_I(2), image = ARG_I(3);
    const float xScale = ARG_F(4), yScale = ARG_F(5);
    // Scripts give degrees and the drawing call takes radians. The product is formed in double and
    // narrowed once at the end, so 90 becomes about 1.5708.
    const float angle = float(double(ARG_F(6)) * kDegreesToRadians);
    const uint32_t colour = uint32_t(ARG_I(7));
    const float alpha = ARG_F(8);
    CPhysicsParticles* p = Particles("physics_particles_draw");
    if (!p) return;
    if (CSprite* s = Sprite_Get(sprite))
        p->DrawParticlesExt(mask, category, s, image, xScale, yScale, angle, colour, alpha);
}
// The number comes straight from the solver, the same count that bounds the range in
// F_ParticleGetData.
PARTICLE_BUILTIN(F_ParticleCount) {
    (void)argc, (void)args;
    Answer(result, -1);
    if (CPhysicsParticles* p = Particles("physics_particle_count")) Answer(result, p->Solver().Count());
}
// The data goes into the buffer and not into the result, which stays -1 even when the write takes
// place.
PARTICLE_BUILTIN(F_ParticleGetData) {
    Answer(result, -1);
    const int buffer = ARG_I(0);
    const uint32_t flags = ARG_U(1);
    CPhysicsParticles* p = Particles("physics_particle_data");
    if (!p) return;
    // The range is half open: first index 0, end one past the last particle. With no particles it
    // is 0 to 0.
    if (IBuffer* b = BufferOrReport(buffer)) p->WriteParticleData(b, flags, 0, p->Solver().Count());
}
// Writes a single particle as a range of one, so index 5 becomes the range 5 to 6. As in
// F_ParticleGetData, the answer stays -1.
PARTICLE_BUILTIN(F_ParticleGetDataParticle) {
    Answer(result, -1);
    const int index = ARG_I(0);
    const int buffer = ARG_I(1);
    const uint32_t flags = ARG_U(2);
    CPhysicsParticles* p = Particles("physics_particle_get_data_particle");
    if (!p) return;
    // The comparison with INT32_MAX comes first because index + 1 would overflow a signed integer
    // there, which is undefined behaviour. That index writes nothing.
    if (IBuffer* b = BufferOrReport(buffer))
        if (index < INT32_MAX) p->WriteParticleData(b, flags, index, index + 1);
}
// Works like F_ParticleGetData, but the range is that of one group.
PARTICLE_BUILTIN(F_ParticleGroupGetData) {
    Answer(result, -1);
    const int group = ARG_I(0);
    const int buffer = ARG_I(1);
    const uint32_t flags = ARG_U(2);
    CPhysicsParticles* p = Particles("physics_particle_group_get_data");
    if (!p) return;
    IBuffer* b = BufferOrReport(buffer);
    int first = 0, end = 0;
    // The buffer is tested first, so a bad buffer id skips the group lookup. Nothing is written
    // unless GroupRange succeeds, and the zeros in first and end are just a defined starting
    // value.
    if (b && p->GroupRange(group, &first, &end)) p->WriteParticleData(b, flags, first, end);
}
// Starts a group definition that later calls complete: a shape from the circle, box or polygon
// built-in, points from the add point one, then F_ParticleGroupEnd. The definition is held by the
// world's particles between these calls, not here. The angle is handed on as read, without the
// conversion F_ParticleDrawExt makes.
PARTICLE_BUILTIN(F_ParticleGroupBegin) {
    (void)result;
    const uint32_t flags = ARG_U(0), groupFlags = ARG_U(1);
    const float x = ARG_F(2), y = ARG_F(3), angle = ARG_F(4), xSpeed = ARG_F(5), ySpeed = ARG_F(6);
    const float angularSpeed = ARG_F(7);
    const uint32_t colour = uint32_t(ARG_I(8));
    const float alpha = ARG_F(9), strength = ARG_F(10);
    const int32_t category = ARG_I(11);
    if (CPhysicsParticles* p = Particles("physics_particle_group_begin"))
        p->BeginParticleGroup(flags, groupFlags, x, y, angle, xSpeed, ySpeed, angularSpeed, colour, alpha, strength,
                              category);
}
// Reads argument 0 alone, although the table row below carries the numbers 2, 1, 2. An extra
// second argument is ignored.
PARTICLE_BUILTIN(F_ParticleGroupCircle) {
    (void)result;
    const float radius = ARG_F(0);
    if (CPhysicsParticles* p = Particles("physics_particle_group_circle")) p->SetGroupCircle(radius);
}
PARTICLE_BUILTIN(F_ParticleGroupBox) {
    (void)result;
    const float halfWidth = ARG_F(0), halfHeight = ARG_F(1);
    if (CPhysicsParticles* p = Particles("physics_particle_group_box")) p->SetGroupBox(halfWidth, halfHeight);
}
// Takes no measurements; the outline comes from F_ParticleGroupAddPoint calls.
PARTICLE_BUILTIN(F_ParticleGroupPolygon) {
    (void)result, (void)argc, (void)args;
    if (CPhysicsParticles* p = Particles("physics_particle_group_polygon")) p->SetGroupPolygon();
}
PARTICLE_BUILTIN(F_ParticleGroupAddPoint) {
    (void)result;
    const float x = ARG_F(0), y = ARG_F(1);
    if (CPhysicsParticles* p = Particles("physics_particle_group_add_point")) p->AddGroupPoint(x, y);
}
// Closes the definition opened by F_ParticleGroupBegin and answers with what EndParticleGroup
// returns. Without a world the answer is -1.
PARTICLE_BUILTIN(F_ParticleGroupEnd) {
    (void)argc, (void)args;
    Answer(result, -1);
    if (CPhysicsParticles* p = Particles("physics_particle_group_end")) Answer(result, p->EndParticleGroup());
}
// The script's order is the receiving group first, then the source. Both are plain integers, so
// swapping them would compile without complaint.
PARTICLE_BUILTIN(F_ParticleGroupJoin) {
    (void)result;
    const int to = ARG_I(0), from = ARG_I(1);
    if (CPhysicsParticles* p = Particles("physics_particle_group_join")) p->JoinParticleGroups(to, from);
}
PARTICLE_BUILTIN(F_ParticleGroupDelete) {
    (void)result;
    const int group = ARG_I(0);
    if (CPhysicsParticles* p = Particles("physics_particle_group_delete")) p->DeleteParticleGroup(group);
}
PARTICLE_BUILTIN(F_ParticleSetGroupFlags) {
    (void)result;
    const int group = ARG_I(0);
    const uint32_t flags = ARG_U(1);
    if (CPhysicsParticles* p = Particles(nullptr)) p->SetGroupFlags(group, flags);
}
// The -1 shows that there was no world; with one, the answer is whatever GetGroupFlags returns.
PARTICLE_BUILTIN(F_ParticleGetGroupFlags) {
    Answer(result, -1);
    const int group = ARG_I(0);
    if (CPhysicsParticles* p = Particles(nullptr)) Answer(result, p->GetGroupFlags(group));
}

// A group value: -1 first, then the value (0 for a slot naming no group).
struct GroupValueRow {
    // Used for the report alone and separate from the name in the table below, so changing one
    // does not change the other. Null gives the plain message.
    const char* reportName;
    ParticleGroupQuery query;
};
// The row is a template argument, so each row yields its own function with the ordinary built-in
// signature, which the table can store as a plain pointer. This needs rows with static storage,
// declared ahead of the table.
template <const GroupValueRow* Row> PARTICLE_BUILTIN(F_GroupValue) {
    Answer(result, -1);
    const int group = ARG_I(0);
    if (CPhysicsParticles* p = Particles(Row->reportName)) Answer(result, p->GroupValue(group, Row->query));
}
// To add a group value, add a row here and a table entry instantiating F_GroupValue with its
// address. For this one, F_GroupValue<&kGroupCount> calls GroupValue(group,
// ParticleGroupQuery::Count).
constexpr GroupValueRow kGroupCount{"physics_particle_group_count", ParticleGroupQuery::Count};
constexpr GroupValueRow kGroupMass{"physics_particle_group_get_mass", ParticleGroupQuery::Mass};
constexpr GroupValueRow kGroupInertia{"physics_particle_group_get_inertia", ParticleGroupQuery::Inertia};
constexpr GroupValueRow kGroupCentreX{"physics_particle_group_get_centre_x", ParticleGroupQuery::CentreX};
constexpr GroupValueRow kGroupCentreY{"physics_particle_group_get_centre_y", ParticleGroupQuery::CentreY};
constexpr GroupValueRow kGroupVelX{"physics_particle_group_get_vel_x", ParticleGroupQuery::SpeedX};
constexpr GroupValueRow kGroupVelY{"physics_particle_group_get_vel_y", ParticleGroupQuery::SpeedY};
constexpr GroupValueRow kGroupAngVel{nullptr, ParticleGroupQuery::AngularSpeed};
constexpr GroupValueRow kGroupX{"physics_particle_group_get_x", ParticleGroupQuery::X};
constexpr GroupValueRow kGroupY{"physics_particle_group_get_y", ParticleGroupQuery::Y};
constexpr GroupValueRow kGroupAngle{"physics_particle_group_get_angle", ParticleGroupQuery::Angle};

// World-level settings.
enum class Setting { MaxCount, Radius, Density, Damping, GravityScale };

// The counterpart of WriteSetting. The radius is stored in library units and divided by the scale
// for the script: at a scale of 0.1, a stored 0.5 reads as 5 pixels. The other settings are
// returned unscaled.
double ReadSetting(CPhysicsParticles* p, Setting s, float scale) {
    const ParticleSettings& settings = p->Solver().Settings();
    switch (s) {
    case Setting::MaxCount: return settings.maxCount;
    case Setting::Radius: return double(settings.radius / scale);
    case Setting::Density: return double(settings.density);
    case Setting::Damping: return double(settings.damping);
    case Setting::GravityScale: return double(settings.gravityScale);
    }
    // Reached just for a value outside the enumeration, as the five cases above all return.
    return 0.0;
}

// Values the solver cannot step with are refused (radius and density above
// 0, damping not negative, all finite).
void WriteSetting(CPhysicsParticles* p, Setting s, double value, float scale) {
    // A reference into the solver, so an assignment below changes the live settings at once. A
    // refused value leaves the old one in place.
    ParticleSettings& settings = p->Solver().Settings();
    const float v = float(value);
    switch (s) {
    // Taken from the double and not from v, because a float cannot hold all integers above
    // 16777216; 16777217 would be rounded.
    case Setting::MaxCount: settings.maxCount = int(value); return;
    case Setting::Radius:
        // The product is tested, not the script's number, since that is what gets stored: a tiny
        // radius can round to 0 when scaled and a huge one can overflow. The finite test is needed
        // because infinity passes the comparison with 0.
        if (Physics_Check(std::isfinite(v * scale) && v * scale > 0.0f, "radius > 0.0f")) settings.radius = v * scale;
        return;
    case Setting::Density:
        if (Physics_Check(std::isfinite(v) && v > 0.0f, "density > 0.0f")) settings.density = v;
        return;
    case Setting::Damping:
        // Zero is allowed here, unlike for radius and density. The second check runs only if the
        // first passes, so a NaN does not go through both.
        if (Physics_CheckFinite({v}) && Physics_Check(v >= 0.0f, "damping >= 0.0f")) settings.damping = v;
        return;
    case Setting::GravityScale:
        // Any sign is accepted, so a script can use 0 for no gravity or a negative value to
        // reverse it.
        if (Physics_CheckFinite({v})) settings.gravityScale = v;
        return;
    }
}

struct SettingRow {
    const char* reportName;
    Setting setting;
};
// Fetches the world itself and not just its particles, because ReadSetting also needs the scale.
template <const SettingRow* Row> PARTICLE_BUILTIN(F_WorldValue) {
    (void)argc, (void)args;
    Answer(result, -1);
    CPhysicsWorld* world = PhysicsBuiltin_WorldOrReport(Row->reportName);
    if (world) Answer(result, ReadSetting(world->Particles(), Row->setting, world->scale));
}
template <const SettingRow* Row> PARTICLE_BUILTIN(F_WorldSet) {
    (void)result;
    // The maximum count is read as an integer so that large values are not rounded by a float.
    // Both kinds fit a double exactly, which lets one WriteSetting serve all settings.
    const double value = Row->setting == Setting::MaxCount ? double(ARG_I(0)) : double(ARG_F(0));
    CPhysicsWorld* world = PhysicsBuiltin_WorldOrReport(Row->reportName);
    if (world) WriteSetting(world->Particles(), Row->setting, value, world->scale);
}
// Getters and setters have separate rows because their report names differ, though a pair shares
// the same Setting.
constexpr SettingRow kMaxCount{"physics_particle_max_count", Setting::MaxCount};
constexpr SettingRow kRadius{"physics_particle_radius", Setting::Radius};
constexpr SettingRow kDensity{"physics_particle_density", Setting::Density};
constexpr SettingRow kDamping{"physics_particle_damping", Setting::Damping};
constexpr SettingRow kGravityScale{"physics_particle_gravity_scale", Setting::GravityScale};
constexpr SettingRow kSetMaxCount{"physics_particle_set_max_count", Setting::MaxCount};
constexpr SettingRow kSetRadius{"physics_particle_set_radius", Setting::Radius};
constexpr SettingRow kSetDensity{nullptr, Setting::Density};
constexpr SettingRow kSetDamping{"physics_particle_set_damping", Setting::Damping};
constexpr SettingRow kSetGravityScale{"physics_particle_set_gravity_scale", Setting::GravityScale};

// The first number in a row is the argument count. In rows with a single number it equals what the
// function reads; in the four rows with three, the middle number does, as with 3, 2, 3 for the
// group box, which reads two.
const BuiltinRow kParticleBuiltins[] = {
    {"physics_particle_create", F_ParticleCreate, 8},
    {"physics_particle_delete", F_ParticleDelete, 1},
    {"physics_particle_delete_region_circle", F_ParticleDeleteRegionCircle, 3},
    {"physics_particle_delete_region_box", F_ParticleDeleteRegionBox, 4},
    {"physics_particle_delete_region_poly", F_ParticleDeleteRegionPoly, 1},
    {"physics_particle_set_flags", F_ParticleSetFlags, 2},
    {"physics_particle_set_category_flags", F_ParticleSetCategoryFlags, 2},
    {"physics_particle_draw", F_ParticleDraw, 4},
    {"physics_particle_draw_ext", F_ParticleDrawExt, 9},
    {"physics_particle_count", F_ParticleCount, 0},
    {"physics_particle_get_data", F_ParticleGetData, 2},
    {"physics_particle_get_data_particle", F_ParticleGetDataParticle, 3},
    {"physics_particle_group_begin", F_ParticleGroupBegin, 12},
    {"physics_particle_group_circle", F_ParticleGroupCircle, 2, 1, 2},
    {"physics_particle_group_box", F_ParticleGroupBox, 3, 2, 3},
    {"physics_particle_group_polygon", F_ParticleGroupPolygon, 1, 0, 1},
    {"physics_particle_group_add_point", F_ParticleGroupAddPoint, 3, 2, 3},
    {"physics_particle_group_end", F_ParticleGroupEnd, 0},
    {"physics_particle_group_join", F_ParticleGroupJoin, 2},
    {"physics_particle_group_delete", F_ParticleGroupDelete, 1},
    {"physics_particle_group_count", F_GroupValue<&kGroupCount>, 1},
    {"physics_particle_group_get_data", F_ParticleGroupGetData, 3},
    {"physics_particle_group_get_mass", F_GroupValue<&kGroupMass>, 1},
    {"physics_particle_group_get_inertia", F_GroupValue<&kGroupInertia>, 1},
    {"physics_particle_group_get_centre_x", F_GroupValue<&kGroupCentreX>, 1},
    {"physics_particle_group_get_centre_y", F_GroupValue<&kGroupCentreY>, 1},
    {"physics_particle_group_get_vel_x", F_GroupValue<&kGroupVelX>, 1},
    {"physics_particle_group_get_vel_y", F_GroupValue<&kGroupVelY>, 1},
    {"physics_particle_group_get_ang_vel", F_GroupValue<&kGroupAngVel>, 1},
    {"physics_particle_group_get_x", F_GroupValue<&kGroupX>, 1},
    {"physics_particle_group_get_y", F_GroupValue<&kGroupY>, 1},
    {"physics_particle_group_get_angle", F_GroupValue<&kGroupAngle>, 1},
    {"physics_particle_set_group_flags", F_ParticleSetGroupFlags, 2},
    {"physics_particle_get_group_flags", F_ParticleGetGroupFlags, 1},
    {"physics_particle_get_max_count", F_WorldValue<&kMaxCount>, 0},
    {"physics_particle_get_radius", F_WorldValue<&kRadius>, 0},
    {"physics_particle_get_density", F_WorldValue<&kDensity>, 0},
    {"physics_particle_get_damping", F_WorldValue<&kDamping>, 0},
    {"physics_particle_get_gravity_scale", F_WorldValue<&kGravityScale>, 0},
    {"physics_particle_set_max_count", F_WorldSet<&kSetMaxCount>, 1},
    {"physics_particle_set_radius", F_WorldSet<&kSetRadius>, 1},
    {"physics_particle_set_density", F_WorldSet<&kSetDensity>, 1},
    {"physics_particle_set_damping", F_WorldSet<&kSetDamping>, 1},
    {"physics_particle_set_gravity_scale", F_WorldSet<&kSetGravityScale>, 1},
};
// Stops the build when a row is added or lost without updating this number.
static_assert(sizeof kParticleBuiltins / sizeof kParticleBuiltins[0] == 44);

} // namespace

// Hands out the table for registration. The array is static, so the pointer stays valid and must
// not be freed; count must point to a writable int.
const BuiltinRow* Physics_ParticleBuiltins(int* count) {
    *count = int(sizeof kParticleBuiltins / sizeof kParticleBuiltins[0]);
    return kParticleBuiltins;
}
