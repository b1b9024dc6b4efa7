// The 98 physics names with their argument counts, and the messages of the
// checks every built-in makes first.
#include "physics/PhysicsTestFixture.h"

#include <set>

namespace {

class PhysicsBuiltinTable : public PhysicsFixture {};

TEST_F(PhysicsBuiltinTable, NinetyEightNamesRegisteredOnceEach) {
    int count = 0;
    const BuiltinRow* rows = Physics_BuiltinTable(&count);
    ASSERT_EQ(count, 98);
    std::set<std::string> names;
    int particles = 0;
    for (int i = 0; i < count; ++i) {
        EXPECT_TRUE(names.insert(rows[i].name).second) << rows[i].name;
        int number = -1;
        ASSERT_TRUE(Code_Function_Find(rows[i].name, &number)) << rows[i].name;
        EXPECT_EQ(Builtin_Get(number)->argumentCount, rows[i].argumentCount) << rows[i].name;
        if (std::string(rows[i].name).rfind("physics_particle_", 0) == 0) ++particles;
    }
    EXPECT_EQ(particles, 44);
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
    CInstance* self = Place(1, 0, 0);
    struct Case {
        const char* name;
        std::initializer_list<double> args;
        bool world; // the room keeps its world
        bool room;
        const char* message;
    };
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
    CPhysicsWorld* world = m_room.physicsWorld;
    for (const Case& c : cases) {
        m_room.physicsWorld = c.world ? world : nullptr;
        Room_SetCurrent(c.room ? &m_room : nullptr);
        EXPECT_EQ(ErrorOf([&] { Call(c.name, c.args, self); }), c.message) << c.name;
    }
    Room_SetCurrent(&m_room);
    m_room.physicsWorld = world;
    // Without a world the particle count stays -1 when the report returns.
    m_room.physicsWorld = nullptr;
    Error_Suppressed = true;
    EXPECT_EQ(Call("physics_particle_count", {}), -1.0);
    Error_Suppressed = false;
    Error_Pending = false;
    m_room.physicsWorld = world;
    // With a world it is a world without particles; a group ended without a
    // shape is an empty group in the first slot.
    EXPECT_EQ(Call("physics_particle_count", {}), 0.0);
    EXPECT_EQ(Call("physics_particle_group_end", {}), 0.0);
    EXPECT_EQ(Call("physics_particle_group_count", {0}), 0.0);
}

TEST_F(PhysicsBuiltinTable, BindingToNoLiveInstanceGivesMinusOneQuietly) {
    const double f = Call("physics_fixture_create", {});
    Call("physics_fixture_set_circle_shape", {f, 4});
    EXPECT_EQ(ErrorOf([&] { EXPECT_EQ(Call("physics_fixture_bind", {f, 123456}), -1.0); }), "");
    EXPECT_EQ(ErrorOf([&] { Call("physics_fixture_bind", {f + 100, 123456}); }), "The physics fixture does not exist");
}

TEST_F(PhysicsBuiltinTable, OverlapAtSelfsOwnPlaceFindsSelf) {
    AddPhysicsObject(1, "obj_probe");
    CInstance* self = Place(1, 100, 100);
    BindCircle(self, 8);
    EXPECT_EQ(Call("physics_test_overlap", {100, 100, 0, -1}, self), 1.0);
    EXPECT_EQ(Call("physics_test_overlap", {300, 100, 0, -1}, self), 0.0);
}

} // namespace
