// Until physics particles exist: the physics_particle_* built-ins read and
// check their arguments as they will, and answer as a world that holds no
// particles and no groups (counts and values 0, creations -1).
#include "core/code/ArgumentReaders.h"
#include "core/error/RuntimeError.h"
#include "core/value/RValue.h"
#include "data/buffer/BufferTable.h"
#include "data/containers/DsList.h"
#include "physics/PhysicsBuiltins.h"

namespace {

// The macro fixes the parameter names result, argc and args, and the ARG_ macros below work only
// inside a function that has args and argc under those names. The two instances stay unnamed
// because no built-in here uses them.
#define PARTICLE_BUILTIN(name) void name(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
// The value is thrown away, but the call stays so that the reader still sees the argument. There
// is no trailing semicolon here, which lets the macros stand in an unbraced if/else as F_WorldSet
// uses them.
#define ARG_F(i) (void)Arg_GetFloat(args, argc, i)
#define ARG_I(i) (void)Arg_GetInt32(args, argc, i)
#define ARG_U(i) (void)Arg_GetUInt32(args, argc, i)

// The world, or the named report; N null gives the plain message.
bool World(const char* n) {
    // Callers use the result only to choose between their "no world" and "world" answers; the
    // report itself has been made by then.
    return PhysicsBuiltin_WorldOrReport(n) != nullptr;
}

// May run twice in one call: -1 is stored before the checks and 0 replaces it once a world is
// found.
void Answer(RValue* result, double value) {
    PhysicsBuiltin_Real(result, value);
}

// Reports only when the id finds no buffer. The callers here ignore the returned flag, since
// nothing gets written to the buffer either way.
bool BufferOrReport(int id) {
    if (Buffer_Get(id)) return true;
    Error_Report("Illegal Buffer Index");
    return false;
}

PARTICLE_BUILTIN(F_ParticleCreate) {
    // Set before the arguments are read, so the result is already -1 whatever the later reads and
    // the world check do.
    Answer(result, -1);
    ARG_U(0);
    // One unsigned value and seven floats make up the eight arguments named in the table.
    for (int i = 1; i < 8; ++i)
        ARG_F(i);
    World("physics_particle_create");
}
PARTICLE_BUILTIN(F_ParticleDelete) {
    (void)result;
    ARG_I(0);
    World("physics_particle_delete");
}
PARTICLE_BUILTIN(F_ParticleDeleteRegionCircle) {
    (void)result;
    for (int i = 0; i < 3; ++i)
        ARG_F(i);
    World("physics_particle_delete_region_circle");
}
PARTICLE_BUILTIN(F_ParticleDeleteRegionBox) {
    (void)result;
    for (int i = 0; i < 4; ++i)
        ARG_F(i);
    World("physics_particle_delete_region_box");
}
PARTICLE_BUILTIN(F_ParticleDeleteRegionPoly) {
    (void)result;
    const int list = Arg_GetInt32(args, argc, 0);
    // The list is looked up only once a world is known, so a call lacking both a world and a list
    // gets the world report alone.
    if (!World("physics_particle_delete_region_poly")) return;
    if (!DS_FindList(list)) Error_Report("Data structure with index does not exist.");
}
PARTICLE_BUILTIN(F_ParticleSetFlags) {
    (void)result;
    ARG_I(0);
    ARG_U(1);
    World(nullptr);
}
PARTICLE_BUILTIN(F_ParticleSetCategoryFlags) {
    (void)result;
    ARG_I(0);
    ARG_U(1);
    World(nullptr);
}
PARTICLE_BUILTIN(F_ParticleDraw) {
    (void)result;
    ARG_U(0);
    for (int i = 1; i < 4; ++i)
        ARG_I(i);
    // The report name is a string of its own and does not follow the name in the table;
    // F_ParticleDrawExt passes the same one.
    World("physics_particles_draw");
}
PARTICLE_BUILTIN(F_ParticleDrawExt) {
    (void)result;
    ARG_U(0);
    for (int i = 1; i < 4; ++i)
        ARG_I(i);
    // The first four arguments are read as in the plain draw; the extended form adds five floats,
    // 4 to 8, for nine in all.
    for (int i = 4; i < 9; ++i)
        ARG_F(i);
    World("physics_particles_draw");
}
PARTICLE_BUILTIN(F_ParticleCount) {
    (void)argc, (void)args;
    Answer(result, -1);
    // The two answers differ: -1 means there is no world to count in, 0 means there is a world and
    // it holds none.
    if (World("physics_particle_count")) Answer(result, 0);
}
PARTICLE_BUILTIN(F_ParticleGetData) {
    Answer(result, -1);
    // The id is read in argument order but checked last, so a missing world is reported ahead of a
    // bad buffer. With both present the answer still stays at -1.
    const int buffer = Arg_GetInt32(args, argc, 0);
    ARG_U(1);
    if (World("physics_particle_data")) BufferOrReport(buffer);
}
PARTICLE_BUILTIN(F_ParticleGetDataParticle) {
    Answer(result, -1);
    ARG_I(0);
    const int buffer = Arg_GetInt32(args, argc, 1);
    ARG_U(2);
    if (World("physics_particle_get_data_particle")) BufferOrReport(buffer);
}
PARTICLE_BUILTIN(F_ParticleGroupBegin) {
    (void)result;
    ARG_U(0);
    ARG_U(1);
    // Arguments 2 to 11 are ten floats, which with the two unsigned values before them gives the
    // twelve in the table.
    for (int i = 2; i < 12; ++i)
        ARG_F(i);
    World("physics_particle_group_begin");
}
PARTICLE_BUILTIN(F_ParticleGroupCircle) {
    (void)result;
    ARG_F(0);
    World("physics_particle_group_circle");
}
PARTICLE_BUILTIN(F_ParticleGroupBox) {
    (void)result;
    ARG_F(0);
    ARG_F(1);
    World("physics_particle_group_box");
}
PARTICLE_BUILTIN(F_ParticleGroupPolygon) {
    (void)result, (void)argc, (void)args;
    World("physics_particle_group_polygon");
}
PARTICLE_BUILTIN(F_ParticleGroupAddPoint) {
    (void)result;
    ARG_F(0);
    ARG_F(1);
    World("physics_particle_group_add_point");
}
PARTICLE_BUILTIN(F_ParticleGroupEnd) {
    (void)argc, (void)args;
    // There is no second answer after the world check, unlike the counts: a group id of 0 would
    // look like a group that was made.
    Answer(result, -1);
    World("physics_particle_group_end");
}
PARTICLE_BUILTIN(F_ParticleGroupJoin) {
    (void)result;
    ARG_I(0);
    ARG_I(1);
    World("physics_particle_group_join");
}
PARTICLE_BUILTIN(F_ParticleGroupDelete) {
    (void)result;
    ARG_I(0);
    World("physics_particle_group_delete");
}
PARTICLE_BUILTIN(F_ParticleGroupGetData) {
    Answer(result, -1);
    ARG_I(0);
    const int buffer = Arg_GetInt32(args, argc, 1);
    ARG_U(2);
    // Same order as the particle readers: world first, then buffer, with the result left at -1.
    if (World("physics_particle_group_get_data")) BufferOrReport(buffer);
}

// A group or world value: -1 first, then 0 (nothing exists).
template <const char* const* Name> PARTICLE_BUILTIN(F_GroupValue) {
    Answer(result, -1);
    ARG_I(0);
    if (World(*Name)) Answer(result, 0);
}
template <const char* const* Name> PARTICLE_BUILTIN(F_WorldValue) {
    (void)argc, (void)args;
    Answer(result, -1);
    if (World(*Name)) Answer(result, 0);
}
// A setter of one argument.
template <const char* const* Name, bool Integer> PARTICLE_BUILTIN(F_WorldSet) {
    (void)result;
    // Integer is fixed per instantiation, so each setter reads its argument in one way: the
    // maximum count as an integer, the others as floats.
    if (Integer) ARG_I(0);
    else ARG_F(0);
    World(*Name);
}

// These names are variables because a string literal cannot be a template argument, while the
// address of a variable with static storage can. The templates take that address and read the text
// back through *Name.
const char* const kGroupCount = "physics_particle_group_count";
const char* const kGroupMass = "physics_particle_group_get_mass";
const char* const kGroupInertia = "physics_particle_group_get_inertia";
const char* const kGroupCentreX = "physics_particle_group_get_centre_x";
const char* const kGroupCentreY = "physics_particle_group_get_centre_y";
const char* const kGroupVelX = "physics_particle_group_get_vel_x";
const char* const kGroupVelY = "physics_particle_group_get_vel_y";
// Entries built on this pass null to World and so get the plain message: the angular velocity, the
// group flags getter and the density setter.
const char* const kPlain = nullptr;
const char* const kGroupX = "physics_particle_group_get_x";
const char* const kGroupY = "physics_particle_group_get_y";
const char* const kGroupAngle = "physics_particle_group_get_angle";
const char* const kMaxCount = "physics_particle_max_count";
const char* const kRadius = "physics_particle_radius";
const char* const kDensity = "physics_particle_density";
const char* const kDamping = "physics_particle_damping";
const char* const kGravityScale = "physics_particle_gravity_scale";
const char* const kSetMaxCount = "physics_particle_set_max_count";
const char* const kSetRadius = "physics_particle_set_radius";
const char* const kSetDamping = "physics_particle_set_damping";
const char* const kSetGravityScale = "physics_particle_set_gravity_scale";

PARTICLE_BUILTIN(F_ParticleSetGroupFlags) {
    (void)result;
    ARG_I(0);
    ARG_U(1);
    World(nullptr);
}

// The names here and the names in the reports are kept apart, so changing one leaves the other as
// it was. For example, physics_particle_get_radius is listed here but reports as
// physics_particle_radius through kRadius.
const PhysicsBuiltinEntry kParticleBuiltins[] = {
    {"physics_particle_create", 8, F_ParticleCreate},
    {"physics_particle_delete", 1, F_ParticleDelete},
    {"physics_particle_delete_region_circle", 3, F_ParticleDeleteRegionCircle},
    {"physics_particle_delete_region_box", 4, F_ParticleDeleteRegionBox},
    {"physics_particle_delete_region_poly", 1, F_ParticleDeleteRegionPoly},
    {"physics_particle_set_flags", 2, F_ParticleSetFlags},
    {"physics_particle_set_category_flags", 2, F_ParticleSetCategoryFlags},
    {"physics_particle_draw", 4, F_ParticleDraw},
    {"physics_particle_draw_ext", 9, F_ParticleDrawExt},
    {"physics_particle_count", 0, F_ParticleCount},
    {"physics_particle_get_data", 2, F_ParticleGetData},
    {"physics_particle_get_data_particle", 3, F_ParticleGetDataParticle},
    {"physics_particle_group_begin", 12, F_ParticleGroupBegin},
    {"physics_particle_group_circle", 2, F_ParticleGroupCircle},
    {"physics_particle_group_box", 3, F_ParticleGroupBox},
    {"physics_particle_group_polygon", 1, F_ParticleGroupPolygon},
    {"physics_particle_group_add_point", 3, F_ParticleGroupAddPoint},
    {"physics_particle_group_end", 0, F_ParticleGroupEnd},
    {"physics_particle_group_join", 2, F_ParticleGroupJoin},
    {"physics_particle_group_delete", 1, F_ParticleGroupDelete},
    {"physics_particle_group_count", 1, F_GroupValue<&kGroupCount>},
    {"physics_particle_group_get_data", 3, F_ParticleGroupGetData},
    {"physics_particle_group_get_mass", 1, F_GroupValue<&kGroupMass>},
    {"physics_particle_group_get_inertia", 1, F_GroupValue<&kGroupInertia>},
    {"physics_particle_group_get_centre_x", 1, F_GroupValue<&kGroupCentreX>},
    {"physics_particle_group_get_centre_y", 1, F_GroupValue<&kGroupCentreY>},
    {"physics_particle_group_get_vel_x", 1, F_GroupValue<&kGroupVelX>},
    {"physics_particle_group_get_vel_y", 1, F_GroupValue<&kGroupVelY>},
    {"physics_particle_group_get_ang_vel", 1, F_GroupValue<&kPlain>},
    {"physics_particle_group_get_x", 1, F_GroupValue<&kGroupX>},
    {"physics_particle_group_get_y", 1, F_GroupValue<&kGroupY>},
    {"physics_particle_group_get_angle", 1, F_GroupValue<&kGroupAngle>},
    {"physics_particle_set_group_flags", 2, F_ParticleSetGroupFlags},
    {"physics_particle_get_group_flags", 1, F_GroupValue<&kPlain>},
    {"physics_particle_get_max_count", 0, F_WorldValue<&kMaxCount>},
    {"physics_particle_get_radius", 0, F_WorldValue<&kRadius>},
    {"physics_particle_get_density", 0, F_WorldValue<&kDensity>},
    {"physics_particle_get_damping", 0, F_WorldValue<&kDamping>},
    {"physics_particle_get_gravity_scale", 0, F_WorldValue<&kGravityScale>},
    {"physics_particle_set_max_count", 1, F_WorldSet<&kSetMaxCount, true>},
    {"physics_particle_set_radius", 1, F_WorldSet<&kSetRadius, false>},
    {"physics_particle_set_density", 1, F_WorldSet<&kPlain, false>},
    {"physics_particle_set_damping", 1, F_WorldSet<&kSetDamping, false>},
    {"physics_particle_set_gravity_scale", 1, F_WorldSet<&kSetGravityScale, false>},
};
// Adding or dropping a row stops the build until this number is changed too, which catches a row
// lost by accident.
static_assert(sizeof kParticleBuiltins / sizeof kParticleBuiltins[0] == 44);

} // namespace

// The count is written unconditionally, so it must not be null. The table has static storage: the
// caller may keep the pointer and must not free it.
const PhysicsBuiltinEntry* Physics_ParticleBuiltins(int* count) {
    *count = int(sizeof kParticleBuiltins / sizeof kParticleBuiltins[0]);
    return kParticleBuiltins;
}
