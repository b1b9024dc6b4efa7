// The 98 physics names with their argument counts, and the messages of the
// checks every built-in makes first.
#include "physics/PhysicsTestFixture.h"

#include <iterator>
#include <set>

namespace {

// Checks the physics built-ins as a table and at their first line of checks. One test compares the
// table and the registry with a list of names and argument counts written out by hand; the others
// call built-ins by name with a room, world, fixture, joint or instance absent and compare the
// message or result. The current room and its world pointer are shared state, so a test that takes
// them away puts them back before going on.
class PhysicsBuiltinTable : public PhysicsFixture {};

// Each name with the argument count a game's bytecode must pass, written
// out here rather than read from the table the registry is filled from.
struct PhysicsStatedCount {
    const char* name;
    int arguments;
};
// A built-in that is added or changes its argument count must be changed here by hand too; that is
// what lets the test notice an unintended change in the table.
const PhysicsStatedCount kPhysicsStatedCounts[] = {
        {"physics_world_create", 1}, {"physics_world_gravity", 2}, {"physics_world_update_speed", 1},
        {"physics_world_update_iterations", 1}, {"physics_world_draw_debug", 1}, {"physics_pause_enable", 1},
        {"physics_fixture_create", 0}, {"physics_fixture_set_kinematic", 1}, {"physics_fixture_set_awake", 2},
        {"physics_fixture_set_density", 2}, {"physics_fixture_set_restitution", 2},
        {"physics_fixture_set_friction", 2}, {"physics_fixture_set_collision_group", 2},
        {"physics_fixture_set_sensor", 2}, {"physics_fixture_set_linear_damping", 2},
        {"physics_fixture_set_angular_damping", 2}, {"physics_fixture_set_circle_shape", 2},
        {"physics_fixture_set_box_shape", 3}, {"physics_fixture_set_edge_shape", 5},
        {"physics_fixture_set_polygon_shape", 1}, {"physics_fixture_set_chain_shape", 2},
        {"physics_fixture_add_point", 3}, {"physics_fixture_bind", 2}, {"physics_fixture_bind_ext", 4},
        {"physics_fixture_delete", 1}, {"physics_apply_force", 4}, {"physics_apply_impulse", 4},
        {"physics_apply_local_force", 4}, {"physics_apply_local_impulse", 4}, {"physics_apply_angular_impulse", 1},
        {"physics_apply_torque", 1}, {"physics_mass_properties", 4}, {"physics_get_density", 1},
        {"physics_get_friction", 1}, {"physics_get_restitution", 1}, {"physics_set_density", 2},
        {"physics_set_friction", 2}, {"physics_set_restitution", 2}, {"physics_draw_debug", 0},
        {"physics_test_overlap", 4}, {"physics_remove_fixture", 2}, {"physics_joint_distance_create", 7},
        {"physics_joint_rope_create", 8}, {"physics_joint_revolute_create", 11},
        {"physics_joint_prismatic_create", 13}, {"physics_joint_pulley_create", 12},
        {"physics_joint_wheel_create", 12}, {"physics_joint_gear_create", 5}, {"physics_joint_weld_create", 8},
        {"physics_joint_friction_create", 7}, {"physics_joint_enable_motor", 2}, {"physics_joint_get_value", 2},
        {"physics_joint_set_value", 3}, {"physics_joint_delete", 1}, {"physics_particle_create", 8},
        {"physics_particle_delete", 1}, {"physics_particle_delete_region_circle", 3},
        {"physics_particle_delete_region_box", 4}, {"physics_particle_delete_region_poly", 1},
        {"physics_particle_set_flags", 2}, {"physics_particle_set_category_flags", 2},
        {"physics_particle_draw", 4}, {"physics_particle_draw_ext", 9}, {"physics_particle_count", 0},
        {"physics_particle_get_data", 2}, {"physics_particle_get_data_particle", 3},
        {"physics_particle_group_begin", 12}, {"physics_particle_group_circle", 2},
        {"physics_particle_group_box", 3}, {"physics_particle_group_polygon", 1},
        {"physics_particle_group_add_point", 3}, {"physics_particle_group_end", 0},
        {"physics_particle_group_join", 2}, {"physics_particle_group_delete", 1},
        {"physics_particle_group_count", 1}, {"physics_particle_group_get_data", 3},
        {"physics_particle_group_get_mass", 1}, {"physics_particle_group_get_inertia", 1},
        {"physics_particle_group_get_centre_x", 1}, {"physics_particle_group_get_centre_y", 1},
        {"physics_particle_group_get_vel_x", 1}, {"physics_particle_group_get_vel_y", 1},
        {"physics_particle_group_get_ang_vel", 1}, {"physics_particle_group_get_x", 1},
        {"physics_particle_group_get_y", 1}, {"physics_particle_group_get_angle", 1},
        {"physics_particle_set_group_flags", 2}, {"physics_particle_get_group_flags", 1},
        {"physics_particle_get_max_count", 0}, {"physics_particle_get_radius", 0},
        {"physics_particle_get_density", 0}, {"physics_particle_get_damping", 0},
        {"physics_particle_get_gravity_scale", 0}, {"physics_particle_set_max_count", 1},
        {"physics_particle_set_radius", 1}, {"physics_particle_set_density", 1},
        {"physics_particle_set_damping", 1}, {"physics_particle_set_gravity_scale", 1}
};

TEST_F(PhysicsBuiltinTable, NinetyEightNamesRegisteredOnceEach) {
    int count = 0;
    const BuiltinRow* rows = Physics_BuiltinTable(&count);
    // An ASSERT, because the argument that the two lists match rests on both having 98 entries.
    ASSERT_EQ(count, 98);
    ASSERT_EQ(std::size(kPhysicsStatedCounts), 98u);
    std::set<std::string> names;
    int particles = 0;
    for (int i = 0; i < count; ++i) {
        // The insert reports false for a name already in the set, so a duplicate fails with its
        // name.
        EXPECT_TRUE(names.insert(rows[i].name).second) << rows[i].name;
        // A search for the last match starting at position 0 or before can only match at the
        // start, so this is a prefix test.
        if (std::string(rows[i].name).rfind("physics_particle_", 0) == 0) ++particles;
    }
    EXPECT_EQ(particles, 44);
    // Every stated name is registered, with its stated count; with 98 of
    // each and no name twice, the two lists are the same names.
    for (const PhysicsStatedCount& stated : kPhysicsStatedCounts) {
        EXPECT_EQ(names.count(stated.name), 1u) << stated.name;
        // Set anew for each name, so a failed lookup cannot go on with the number of the one
        // before.
        int number = -1;
        ASSERT_TRUE(Code_Function_Find(stated.name, &number)) << stated.name;
        EXPECT_EQ(Builtin_Get(number)->argumentCount, stated.arguments) << stated.name;
    }
    const std::pair<const char*, int> some[] = {{"physics_joint_prismatic_create", 13},
                                                {"physics_particle_group_begin", 12},
                                                {"physics_fixture_bind_ext", 4},
                                                {"physics_draw_debug", 0}};
    for (auto [name, argc] : some) {
        int number = -1;
        ASSERT_TRUE(Code_Function_Find(name, &number));
        EXPECT_EQ(Builtin_Get(number)->argumentCount, argc) << name;
    }
}

TEST_F(PhysicsBuiltinTable, TheirChecksReportInTheirOwnWords) {
    AddPhysicsObject(1, "obj_thing");
    // Placed but given no body, which is what the torque row needs to get its message.
    CInstance* self = Place(1, 0, 0);
    struct Case {
        const char* name;
        // The braced arguments live as long as the table, because its rows are initialised in
        // place. A row copied out of it would still point at the table's arguments.
        std::initializer_list<double> args;
        bool world; // the room keeps its world
        bool room;
        const char* message;
    };
    // The first two rows differ only in the room: with none, the missing room is reported and not
    // the missing world. Some built-ins put their own name in front of the shared text, so whole
    // messages are compared. 9999 serves as an index that nothing was created under.
    const Case cases[] = {
        {"physics_world_gravity", {0, 1}, false, false, "No room is available to create a physics world for"},
        {"physics_world_gravity", {0, 1}, false, true, "The current room does not have a physics world representation"},
        {"physics_world_create", {0.1}, false, false, "No room is available to create a physics world for"},
        {"physics_particle_count", {}, false, true,
         "physics_particle_count() The current room does not have a physics world representation"},
        {"physics_pause_enable", {1}, false, true,
         "physics_pause_enable() The current room does not have a physics world representation"},
        {"physics_fixture_set_density", {9999, 1}, true, true, "The physics fixture does not exist"},
        {"physics_apply_torque", {1}, true, true, "The instance does not have an associated physics representation"},
        {"physics_joint_get_value", {9999, 0}, true, true, "A joint does not exist"},
        {"physics_particle_get_data", {9999, 0}, true, true, "Illegal Buffer Index"},
        {"physics_particle_delete_region_poly", {9999}, true, true, "Data structure with index does not exist."},
    };
    // Kept aside because the loop overwrites the room's pointer, which has to be given back for
    // the rows that need a world.
    CPhysicsWorld* world = m_room.physicsWorld;
    for (const Case& c : cases) {
        m_room.physicsWorld = c.world ? world : nullptr;
        // Set for every row, so no row depends on what the one before it left.
        Room_SetCurrent(c.room ? &m_room : nullptr);
        EXPECT_EQ(ErrorOf([&] { Call(c.name, c.args, self); }), c.message) << c.name;
    }
    // Puts back both pieces of state whatever the last row asked for, so rows can be added or
    // reordered freely.
    Room_SetCurrent(&m_room);
    m_room.physicsWorld = world;
    // Without a world the particle count stays -1 when the report returns.
    m_room.physicsWorld = nullptr;
    // While suppressed, the report returns to the built-in instead of leaving it, so the call gets
    // as far as giving a result that can be checked.
    Error_Suppressed = true;
    EXPECT_EQ(Call("physics_particle_count", {}), -1.0);
    Error_Suppressed = false;
    // Cleared together with the suppression, so that the report made on purpose does not count as
    // an error in the calls below.
    Error_Pending = false;
    m_room.physicsWorld = world;
    // With a world it is a world without particles; a group ended without a
    // shape is an empty group in the first slot.
    EXPECT_EQ(Call("physics_particle_count", {}), 0.0);
    // The result is the slot of the new group, and the next call asks for that slot's particle
    // count, so the order matters.
    EXPECT_EQ(Call("physics_particle_group_end", {}), 0.0);
    EXPECT_EQ(Call("physics_particle_group_count", {0}), 0.0);
}

TEST_F(PhysicsBuiltinTable, BindingToNoLiveInstanceGivesMinusOneQuietly) {
    const double f = Call("physics_fixture_create", {});
    Call("physics_fixture_set_circle_shape", {f, 4});
    // The result is checked inside the call because ErrorOf hands back only the message; the empty
    // text shows that nothing was reported.
    EXPECT_EQ(ErrorOf([&] { EXPECT_EQ(Call("physics_fixture_bind", {f, 123456}), -1.0); }), "");
    // Here both the definition and the instance are missing, and the message is about the
    // definition: it is checked first, and unlike a missing instance it is an error.
    EXPECT_EQ(ErrorOf([&] { Call("physics_fixture_bind", {f + 100, 123456}); }), "The physics fixture does not exist");
}

TEST_F(PhysicsBuiltinTable, OverlapAtSelfsOwnPlaceFindsSelf) {
    AddPhysicsObject(1, "obj_probe");
    CInstance* self = Place(1, 100, 100);
    // The overlap test works on the instance's fixtures, so it needs a body with a shape first.
    BindCircle(self, 8);
    // The calling instance is not left out of the search, so at its own place it meets its own
    // circle.
    EXPECT_EQ(Call("physics_test_overlap", {100, 100, 0, -1}, self), 1.0);
    // 200 pixels away, two circles of radius 8 are far from touching. The body itself stays at x =
    // 100; only the place tested differs.
    EXPECT_EQ(Call("physics_test_overlap", {300, 100, 0, -1}, self), 0.0);
}

} // namespace
