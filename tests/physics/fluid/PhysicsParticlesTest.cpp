// The particle built-ins over a room's world: conversions in and out, the
// group table, particle data in buffers, and drawing into the batch.
#include "physics/fluid/PhysicsParticlesFixture.h"

#include "render/draw/DrawState.h"

#include <cmath>

namespace {

// Calls the particle built-ins by name through the fixture's Call and checks what reaches the
// solver, what the getters give back, what lands in buffers and which vertices are drawn. Calls
// speak in pixels and degrees while P() and Solver() hold metres and radians, so at the fixture's
// scale of 0.1 a length of 20 shows there as 2.0. A group is built in steps: a shape call and a
// begin leave pending state, and end makes a group from it without using it up. Deletes by index
// or region wait for the next Step. Drawing tests need StartDrawing first, then read the result
// with Drawn.
constexpr double kPi = 3.14159265358979323846;

// flags, x, y, x speed, y speed, colour, alpha, category
double CreateParticle(PhysicsParticles& t, double flags, double x, double y, double colour = 0xFFFFFF,
                      double alpha = 1, double category = 0, double xs = 0, double ys = 0) {
    // The speeds come last in the helper so that most callers can leave them out, but the built-in
    // takes them before the colour. The result is the new particle's index, or -1 when the world
    // is at its maximum.
    return t.Call("physics_particle_create", {flags, x, y, xs, ys, colour, alpha, category});
}

void BeginGroup(PhysicsParticles& t, double x, double y, double angle = 0, double category = 0) {
    // Sets position, angle and category but not the shape, so a shape call must have come first;
    // the shape then outlives later begins and ends. The angle is the fifth argument, in degrees.
    t.Call("physics_particle_group_begin", {0, 0, x, y, angle, 0, 0, 0, 0xFFFFFF, 1, 1, category});
}

TEST_F(PhysicsParticles, ColourGoesInAsBytesAndComesOutAsAlphaRedGreenBlue) {
    ASSERT_EQ(CreateParticle(*this, 0, 10, 20, 0x0000FF, 1), 0.0);
    // The colour argument has red in its low byte, so 0x0000FF arrives as r = 255.
    const ParticleColour c = Solver().Colours()[0];
    EXPECT_EQ(c.r, 255);
    EXPECT_EQ(c.g, 0);
    EXPECT_EQ(c.b, 0);
    EXPECT_EQ(c.a, 255);
    const int buffer = NewBuffer();
    Call("physics_particle_get_data", {double(buffer), 8});
    // Flag 8 selects the colour alone. Read back as one integer it has red above green and blue,
    // the reverse of the argument's order: 0x0000FF with full alpha becomes 0xFFFF0000.
    EXPECT_EQ(At<uint32_t>(Bytes(buffer, 4), 0), 0xFFFF0000u);
    // Alpha is the low byte of the integer: 0.5 gives 127, 2 gives 510 & 255.
    CreateParticle(*this, 0, 0, 0, 0x123456, 0.5);
    CreateParticle(*this, 0, 0, 0, 0x123456, 2);
    EXPECT_EQ(Solver().Colours()[1].a, 127);
    EXPECT_EQ(Solver().Colours()[2].a, 254);
    // 0x123456 splits into red 0x56, green 0x34 and blue 0x12.
    EXPECT_EQ(Solver().Colours()[1].r, 0x56);
    EXPECT_EQ(Solver().Colours()[1].b, 0x12);
}

TEST_F(PhysicsParticles, DataFlagsWriteTheirValuesInBitOrderAndTheSeekPositionReturns) {
    CreateParticle(*this, 32, 10, 20, 0x000000, 1, 7, 30, -40);
    CreateParticle(*this, 0, 50, 60, 0x00FF00, 1, -3);
    const int buffer = NewBuffer(128);
    IBuffer* b = Buffer_Get(buffer);
    // Writing begins at the seek position, so each offset read below includes these 4 bytes.
    b->Seek(buffer_seek_start, 4);
    // 31 is 1 + 2 + 4 + 8 + 16, all five fields: flags (4 bytes), position (8), velocity (8),
    // colour (4) and category (4). That is 28 bytes a particle, so the second record starts at 4 +
    // 28 = 32 and its colour is at 32 + 20 = 52.
    Call("physics_particle_get_data", {double(buffer), 31});
    EXPECT_EQ(b->seekPosition, 4);
    // The size asked for must cover the last category at 56 and still fit the 128-byte buffer:
    // Bytes gives an empty vector when the buffer is shorter, and At then reads zeros.
    const std::vector<uint8_t> bytes = Bytes(buffer, 4 + 2 * 32);
    // Per particle: flags, x, y, x speed, y speed, colour, category.
    EXPECT_EQ(At<uint32_t>(bytes, 4), 32u);
    EXPECT_FLOAT_EQ(At<float>(bytes, 8), 10.0f);
    EXPECT_FLOAT_EQ(At<float>(bytes, 12), 20.0f);
    EXPECT_FLOAT_EQ(At<float>(bytes, 16), 30.0f);
    EXPECT_FLOAT_EQ(At<float>(bytes, 20), -40.0f);
    EXPECT_EQ(At<uint32_t>(bytes, 24), 0xFF000000u);
    EXPECT_EQ(At<int32_t>(bytes, 28), 7);
    EXPECT_EQ(At<uint32_t>(bytes, 32), 0u);
    EXPECT_FLOAT_EQ(At<float>(bytes, 36), 50.0f);
    EXPECT_EQ(At<uint32_t>(bytes, 52), 0xFF00FF00u);
    EXPECT_EQ(At<int32_t>(bytes, 56), -3);

    // One particle: index 1 writes the second; index = count writes nothing.
    const int one = NewBuffer();
    // Flag 2 writes only the position, so x is at offset 0 and y at offset 4.
    Call("physics_particle_get_data_particle", {1, double(one), 2});
    EXPECT_FLOAT_EQ(At<float>(Bytes(one, 8), 4), 60.0f);
    const int untouched = NewBuffer(8);
    Call("physics_particle_get_data_particle", {2, double(untouched), 31});
    Call("physics_particle_get_data_particle", {-1, double(untouched), 31});
    EXPECT_EQ(Bytes(untouched, 8), std::vector<uint8_t>(8, 0));
    EXPECT_EQ(Buffer_Get(untouched)->seekPosition, 0);
}

TEST_F(PhysicsParticles, GroupAnglesTurnAroundOnTheWayInAndOut) {
    Call("physics_particle_group_circle", {5, 0});
    BeginGroup(*this, 100, 100, 90);
    // The sign turns once over the round trip: 90 degrees in is held as -pi/2 and reads back as
    // -90, not as the 90 that was given.
    EXPECT_FLOAT_EQ(P().Pending().angle, float(-kPi / 2));
    const double group = Call("physics_particle_group_end", {});
    EXPECT_NEAR(Call("physics_particle_group_get_angle", {group}), -90.0, 1e-4);
    BeginGroup(*this, 100, 100, -45);
    // The inner call makes the group and its slot index goes straight to the getter. The circle
    // set at the top is still pending, so no new shape is needed.
    EXPECT_NEAR(Call("physics_particle_group_get_angle", {Call("physics_particle_group_end", {})}), 45.0, 1e-4);
    // Angular speed goes in without the turn.
    Call("physics_particle_group_begin", {0, 0, 0, 0, 0, 0, 0, 90, 0, 1, 1, 0});
    // The eighth argument of begin is the angular speed: 90 is held as +pi/2, where an angle of 90
    // would be held as -pi/2.
    EXPECT_FLOAT_EQ(P().Pending().angularVelocity, float(kPi / 2));
}

TEST_F(PhysicsParticles, TheGroupTableReusesTheFirstFreeSlotAndGrowsByHalf) {
    Call("physics_particle_group_circle", {3, 0});
    BeginGroup(*this, 50, 50);
    std::vector<int> sizes;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Call("physics_particle_group_end", {}), double(i));
        sizes.push_back(P().TableSize());
    }
    Call("physics_particle_group_delete", {0});
    // Slot 0 was just freed and is handed out ahead of the unused slot 3. No size is noted for
    // this call, so the list below has seven entries for eight groups made.
    EXPECT_EQ(Call("physics_particle_group_end", {}), 0.0);
    for (int i = 0; i < 4; ++i) {
        Call("physics_particle_group_end", {});
        sizes.push_back(P().TableSize());
    }
    // The sizes fit (n + 1) * 3 / 2 in whole numbers, applied only when no slot is free: 0 gives
    // 1, 1 gives 3, 3 gives 6 and 6 gives 10. The last four ends fill slots 3 to 6, so the table
    // grows at the first and the last of them.
    EXPECT_EQ(sizes, (std::vector<int>{1, 3, 3, 6, 6, 6, 10}));
}

TEST_F(PhysicsParticles, GroupShapesFollowTheirArguments) {
    // A half width of 0 becomes 1 pixel before scaling.
    Call("physics_particle_group_box", {0, 20, 0});
    // The cast relies on the box being held as a polygon. Its arguments are half sizes, so the
    // corners lie at ±0.1 and ±2.0 m.
    const auto* box = static_cast<const b2PolygonShape*>(P().PendingShape());
    ASSERT_EQ(box->m_count, 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(std::fabs(box->m_vertices[i].x), 0.1f);
        EXPECT_FLOAT_EQ(std::fabs(box->m_vertices[i].y), 2.0f);
    }
    Call("physics_particle_group_circle", {-30, 0});
    // The sign of a radius is dropped: -30 pixels becomes 3 m.
    EXPECT_FLOAT_EQ(P().PendingShape()->m_radius, 3.0f);
    // A polygon takes 8 points and ignores a ninth; a point without a
    // polygon is ignored.
    Call("physics_particle_group_polygon", {0});
    // The points go round a circle of 50 pixels in steps of 45 degrees; the ninth, at i = 8, comes
    // back to the place of the first.
    for (int i = 0; i < 9; ++i) {
        const double a = 2 * kPi * i / 8;
        Call("physics_particle_group_add_point", {50 * std::cos(a), 50 * std::sin(a), 0});
    }
    EXPECT_EQ(static_cast<const b2PolygonShape*>(P().PendingShape())->m_count, 8);
    BeginGroup(*this, 200, 200, 0, 9);
    const double octagon = Call("physics_particle_group_end", {});
    const double count = Call("physics_particle_group_count", {octagon});
    EXPECT_GT(count, 10.0);
    // Every particle of the group is inside the octagon around (200, 200)
    // and carries the group's category.
    for (int i = 0; i < int(count); ++i) {
        // Indexing from 0 works because this group holds the first particles made in the test.
        // Multiplying by 10 turns metres back into pixels.
        const b2Vec2 p = Solver().Positions()[i];
        EXPECT_LT(std::hypot(p.x * 10 - 200, p.y * 10 - 200), 50.0) << i;
        EXPECT_EQ(Solver().UserData()[i], 9);
    }
    EXPECT_NEAR(Call("physics_particle_group_get_centre_x", {octagon}), 200.0, 2.0);
    EXPECT_NEAR(Call("physics_particle_group_get_x", {octagon}), 200.0, 1e-3);
    // A particle counts as a square of one lattice stride, 0.75 of its diameter. The 1.5 is that
    // stride for a radius of 1, and this test leaves the radius at its default.
    EXPECT_NEAR(Call("physics_particle_group_get_mass", {octagon}), count * Solver().Settings().density * 1.5 * 1.5,
                1e-3);
    Call("physics_particle_group_add_point", {0, 0, 0}); // after the polygon: still a polygon, now set
    Call("physics_particle_group_circle", {5, 0});
    Call("physics_particle_group_add_point", {0, 0, 0});
    EXPECT_EQ(P().PendingShape()->GetType(), b2Shape::e_circle);
}

TEST_F(PhysicsParticles, FlagsAreSetByIndexOrCategoryAndGroupFlagsByGroup) {
    CreateParticle(*this, 0, 0, 0, 0, 1, 4);
    CreateParticle(*this, 0, 0, 0, 0, 1, 5);
    CreateParticle(*this, 0, 0, 0, 0, 1, 4);
    Call("physics_particle_set_category_flags", {4, 64});
    Call("physics_particle_set_flags", {1, 8});
    Call("physics_particle_set_flags", {3, 8}); // out of range: ignored
    // Category 4 picks out particles 0 and 2, and the index call reaches particle 1 alone. Index 3
    // equals the count, one past the end.
    EXPECT_EQ(std::vector<uint32_t>(Solver().Flags(), Solver().Flags() + 3), (std::vector<uint32_t>{64, 8, 64}));
    Call("physics_particle_set_category_flags", {0, 128});
    // Category 0 matches any category. Setting replaces the old flags rather than adding to them,
    // or 64 and 8 would still show beside 128.
    EXPECT_EQ(std::vector<uint32_t>(Solver().Flags(), Solver().Flags() + 3), (std::vector<uint32_t>{128, 128, 128}));

    Call("physics_particle_group_circle", {5, 0});
    BeginGroup(*this, 0, 0);
    const double g = Call("physics_particle_group_end", {});
    Call("physics_particle_set_group_flags", {g, 3});
    EXPECT_EQ(Call("physics_particle_get_group_flags", {g}), 3.0);
    // A slot with no group and a negative index both answer 0 instead of failing.
    EXPECT_EQ(Call("physics_particle_get_group_flags", {g + 1}), 0.0);
    EXPECT_EQ(Call("physics_particle_get_group_flags", {-1}), 0.0);
}

TEST_F(PhysicsParticles, DestroyedParticlesGoAtTheNextStepAndGroupsStayTogether) {
    Call("physics_particle_set_radius", {2});
    Call("physics_particle_group_box", {10, 10, 0});
    BeginGroup(*this, 100, 100, 0, 1);
    const double a = Call("physics_particle_group_end", {});
    // Made between the two groups, so its index is sizeA, and removing it forces B's run to move
    // down.
    CreateParticle(*this, 0, 500, 100, 0, 1, 2);
    BeginGroup(*this, 300, 100, 0, 3);
    const double b = Call("physics_particle_group_end", {});
    const int sizeA = int(Call("physics_particle_group_count", {a}));
    const int sizeB = int(Call("physics_particle_group_count", {b}));
    const int total = int(Call("physics_particle_count", {}));
    ASSERT_EQ(total, sizeA + 1 + sizeB);

    // Half of A (its left side) and the lone particle; bad indexes are ignored.
    Call("physics_particle_delete_region_box", {95, 100, 5, 20});
    Call("physics_particle_delete", {double(sizeA)});
    Call("physics_particle_delete", {double(total)});
    Call("physics_particle_delete", {-1});
    // Deleting only marks the particles; the count stays the same until the step.
    EXPECT_EQ(Call("physics_particle_count", {}), double(total));
    Solver().Settings().gravityScale = 0.0f;
    Step();
    const int left = int(Call("physics_particle_count", {}));
    const int leftA = int(Call("physics_particle_group_count", {a}));
    EXPECT_LT(leftA, sizeA);
    EXPECT_EQ(left, leftA + sizeB);
    EXPECT_EQ(Call("physics_particle_group_count", {b}), double(sizeB));
    // Each group's particles are one run with its category.
    for (int i = 0; i < left; ++i)
        EXPECT_EQ(Solver().UserData()[i], i < leftA ? 1 : 3) << i;

    // Joining moves B's particles to A's; B's slot is free.
    CreateParticle(*this, 0, 900, 100, 0, 1, 2);
    // The first group named keeps everything and the second is emptied, so here slot b ends up
    // with all the grouped particles. The loose particle just made stays outside, at index left.
    Call("physics_particle_group_join", {b, a});
    EXPECT_EQ(Call("physics_particle_group_count", {b}), double(left));
    EXPECT_EQ(Call("physics_particle_group_count", {a}), 0.0);
    EXPECT_EQ(Solver().UserData()[left], 2);
    // Slot a is the lowest free one after the join, so the next group takes it.
    EXPECT_EQ(Call("physics_particle_group_end", {}), a);
}

TEST_F(PhysicsParticles, AGroupTheSolverRemovedAnswersAsAnEmptySlot) {
    Call("physics_particle_set_radius", {2});
    Call("physics_particle_group_circle", {10, 0});
    BeginGroup(*this, 100, 100);
    const double g = Call("physics_particle_group_end", {});
    BeginGroup(*this, 300, 100);
    const double other = Call("physics_particle_group_end", {});
    const double otherCount = Call("physics_particle_group_count", {other});
    // The region's radius of 20 covers the whole circle of 10 around (100, 100) and stays well
    // clear of the group at x = 300, so only the first group loses all its particles.
    Call("physics_particle_delete_region_circle", {100, 100, 20});
    Step();
    EXPECT_EQ(Call("physics_particle_group_count", {g}), 0.0);
    EXPECT_EQ(Call("physics_particle_group_get_mass", {g}), 0.0);
    const int buffer = NewBuffer(8);
    Call("physics_particle_group_get_data", {g, double(buffer), 31});
    EXPECT_EQ(Buffer_Get(buffer)->seekPosition, 0);
    EXPECT_EQ(Bytes(buffer, 8), std::vector<uint8_t>(8, 0));
    // Joining with it or deleting it leaves the other group whole; the slot
    // is taken until deleted.
    Call("physics_particle_group_join", {other, g});
    Call("physics_particle_group_join", {g, other});
    EXPECT_EQ(Call("physics_particle_group_count", {other}), otherCount);
    // The emptied group still occupies slot 0 and the other holds slot 1, so a new group goes to
    // slot 2.
    EXPECT_EQ(Call("physics_particle_group_end", {}), 2.0);
    Call("physics_particle_group_delete", {g});
    EXPECT_EQ(Call("physics_particle_group_count", {other}), otherCount);
    EXPECT_EQ(Call("physics_particle_group_end", {}), g);
}

TEST_F(PhysicsParticles, WorldSettingsConvertAndTheMaximumLimitsCreation) {
    Call("physics_particle_set_radius", {5});
    EXPECT_FLOAT_EQ(Solver().Settings().radius, 0.5f);
    EXPECT_NEAR(Call("physics_particle_get_radius", {}), 5.0, 1e-5);
    Call("physics_particle_set_radius", {0});  // refused
    Call("physics_particle_set_density", {-1}); // refused
    EXPECT_NEAR(Call("physics_particle_get_radius", {}), 5.0, 1e-5);
    // The refused -1 left the starting density of 1 in place.
    EXPECT_EQ(Call("physics_particle_get_density", {}), 1.0);
    Call("physics_particle_set_damping", {0.5});
    Call("physics_particle_set_gravity_scale", {2});
    EXPECT_EQ(Call("physics_particle_get_damping", {}), 0.5);
    EXPECT_EQ(Call("physics_particle_get_gravity_scale", {}), 2.0);

    Call("physics_particle_set_max_count", {2});
    EXPECT_EQ(Call("physics_particle_get_max_count", {}), 2.0);
    EXPECT_EQ(CreateParticle(*this, 0, 0, 0), 0.0);
    EXPECT_EQ(CreateParticle(*this, 0, 0, 0), 1.0);
    EXPECT_EQ(CreateParticle(*this, 0, 0, 0), -1.0);
    // A group that does not fit is made with the particles that do: none at
    // the maximum, then the room a raised maximum leaves.
    Call("physics_particle_group_circle", {50, 0});
    BeginGroup(*this, 0, 0);
    const double none = Call("physics_particle_group_end", {});
    // A group with no particles still gets a slot; it is not reported as -1.
    EXPECT_EQ(none, 0.0);
    EXPECT_EQ(Call("physics_particle_group_count", {none}), 0.0);
    EXPECT_EQ(Call("physics_particle_count", {}), 2.0);
    Call("physics_particle_set_max_count", {12});
    const double some = Call("physics_particle_group_end", {});
    EXPECT_EQ(some, 1.0);
    // Two particles exist, so a maximum of 12 leaves room for 10. The 5 m circle would hold far
    // more: with a stride of 0.75 m, roughly 140.
    EXPECT_EQ(Call("physics_particle_group_count", {some}), 10.0);
    EXPECT_EQ(Call("physics_particle_count", {}), 12.0);
}

TEST_F(PhysicsParticles, AJoinedGroupReadsBothGroupsFlags) {
    Call("physics_particle_group_circle", {10, 0});
    BeginGroup(*this, 0, 0);
    const double a = Call("physics_particle_group_end", {});
    BeginGroup(*this, 100, 0);
    const double b = Call("physics_particle_group_end", {});
    Call("physics_particle_set_group_flags", {a, 1});
    Call("physics_particle_set_group_flags", {b, 4});
    Call("physics_particle_group_join", {a, b});
    // Joining combines the flags bit by bit, 1 | 4 = 5, and the slot joined from reads 0.
    EXPECT_EQ(Call("physics_particle_get_group_flags", {a}), 5.0);
    EXPECT_EQ(Call("physics_particle_get_group_flags", {b}), 0.0);
}

TEST_F(PhysicsParticles, TheWorldStepsItsParticlesAfterItsBodies) {
    const double index = CreateParticle(*this, 0, 100, 100);
    CreateParticle(*this, 4, 200, 100); // a wall
    Step(30);
    // The tolerance is tight enough to tell exact motion from a plain step that updates velocity
    // first: over 30 steps of 1/60 s that would fall about 12.92 pixels instead of 12.5.
    const b2Vec2 falling = Solver().Positions()[int(index)];
    // Half a second under gravity 10 m/s²: 1.25 m, 12.5 px.
    EXPECT_NEAR(falling.y / 0.1f, 112.5f, 1e-2f);
    EXPECT_FLOAT_EQ(Solver().Positions()[1].y, 10.0f);
}

// --- Drawing ---------------------------------------------------------------------------------

TEST_F(PhysicsParticles, TheBasicFormDrawsEachPassingParticleInItsOwnColour) {
    // The sprite is 4 x 2 with its origin at (1, 1), so a particle at (100, 50) covers x from 99
    // to 103 and y from 49 to 51.
    const int sprite = StartDrawing(4, 2, 1, 1);
    CreateParticle(*this, 0, 100, 50, 0x0000FF, 1, 3);          // drawn: flags 0
    CreateParticle(*this, 4, 200, 50, 0x00FF00, 0.5, 3);        // a wall: only with its bit
    CreateParticle(*this, 32, 300, 50, 0xFF0000, 1, 8);         // another category
    Draw_Depth = 7.0f;
    Call("physics_particle_draw", {0, 0, double(sprite), 0});
    std::vector<TriangleVertex> v = Drawn();
    ASSERT_EQ(v.size(), 6u); // mask 0 still draws flag-0 particles; category 0 matches any
    // Top-left, top-right, bottom-right, bottom-right, bottom-left, top-left.
    const float xs[6] = {99, 103, 103, 103, 99, 99}, ys[6] = {49, 49, 51, 51, 51, 49};
    const float us[6] = {0, 1, 1, 1, 0, 0}, ws[6] = {0, 0, 1, 1, 1, 0};
    for (int i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(v[size_t(i)].x, xs[i]) << i;
        EXPECT_FLOAT_EQ(v[size_t(i)].y, ys[i]) << i;
        EXPECT_FLOAT_EQ(v[size_t(i)].u, us[i]) << i;
        EXPECT_FLOAT_EQ(v[size_t(i)].v, ws[i]) << i;
        EXPECT_EQ(v[size_t(i)].z, 7.0f);
        // Vertex colours keep the argument's byte order below the alpha, so red is 0xFF0000FF
        // here, unlike the 0xFFFF0000 that the buffer data gives.
        EXPECT_EQ(v[size_t(i)].colour, 0xFF0000FFu);
    }
    Call("physics_particle_draw", {32, 0, double(sprite), 0});
    // Drawn gives only what was drawn since it was last read: the 12 vertices are the flag-0
    // particle and the one with flag 32, in index order, without the earlier 6.
    v = Drawn();
    ASSERT_EQ(v.size(), 12u);
    EXPECT_FLOAT_EQ(v[6].x, 299.0f);
    // Both filters apply together: category 3 drops the third particle, and mask 4 lets the wall
    // through beside the flag-0 one.
    Call("physics_particle_draw", {4, 3, double(sprite), 0});
    v = Drawn();
    ASSERT_EQ(v.size(), 12u);
    EXPECT_FLOAT_EQ(v[6].x, 199.0f);
    EXPECT_EQ(v[6].colour, 0x7F00FF00u);
    Call("physics_particle_draw", {0, 5, double(sprite), 0});
    EXPECT_TRUE(Drawn().empty());
    // The depth is a global, so it is put back for the tests that follow.
    Draw_Depth = 0.0f;
}

TEST_F(PhysicsParticles, TheExtendedFormScalesTurnsAndColoursEveryParticleAlike) {
    const int sprite = StartDrawing(4, 2, 1, 1);
    CreateParticle(*this, 0, 100, 50, 0x0000FF, 1);
    Call("physics_particle_draw_ext", {0, 0, double(sprite), -1, 2, 3, 0, 0x123456, 0.5});
    std::vector<TriangleVertex> v = Drawn();
    ASSERT_EQ(v.size(), 6u);
    // Scaling works about the origin: the corner offsets (-1, -1) and (3, 1) times (2, 3) become
    // (-2, -3) and (6, 3), added to (100, 50). The colour and alpha passed in replace the
    // particle's own.
    EXPECT_FLOAT_EQ(v[0].x, 98.0f);
    EXPECT_FLOAT_EQ(v[0].y, 47.0f);
    EXPECT_FLOAT_EQ(v[2].x, 106.0f);
    EXPECT_FLOAT_EQ(v[2].y, 53.0f);
    EXPECT_EQ(v[0].colour, 0x7F123456u);
    // A quarter turn counter-clockwise on screen: (X, Y) goes to (Y, -X).
    Call("physics_particle_draw_ext", {0, 0, double(sprite), 0, 1, 1, 90, 0xFFFFFF, 1});
    v = Drawn();
    ASSERT_EQ(v.size(), 6u);
    const float corners[4][2] = {{-1, -1}, {3, -1}, {3, 1}, {-1, 1}};
    // A quad's six vertices repeat two corners, 3 being 2 again and 5 being 0, so these four
    // positions cover each corner once. For example (3, -1) lands at (100 - 1, 50 - 3) = (99, 47).
    const int at[4] = {0, 1, 2, 4};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(v[size_t(at[i])].x, 100.0f + corners[i][1], 1e-4) << i;
        EXPECT_NEAR(v[size_t(at[i])].y, 50.0f - corners[i][0], 1e-4) << i;
    }
    EXPECT_EQ(v[0].colour, 0xFFFFFFFFu);
    // A sprite that does not exist draws nothing.
    Call("physics_particle_draw_ext", {0, 0, double(sprite + 5), 0, 1, 1, 0, 0xFFFFFF, 1});
    EXPECT_TRUE(Drawn().empty());
}

TEST_F(PhysicsParticles, TheBasicFormSplitsLargeDrawsIntoFullBatches) {
    const int sprite = StartDrawing(2, 2, 0, 0);
    // Ten quads more than one batch can hold, so the draw has to carry on into a second, partly
    // filled one.
    const int count = VertexBuilder_MaxVerts() / 6 + 10;
    for (int i = 0; i < count; ++i)
        CreateParticle(*this, 0, double(i % 100), double(i / 100));
    Call("physics_particle_draw", {0, 0, double(sprite), 0});
    const std::vector<TriangleVertex> v = Drawn();
    ASSERT_EQ(v.size(), size_t(count) * 6);
    // The last vertex of a quad is its top-left corner, and with the origin at (0, 0) that is the
    // particle's own position. It matches the last particle only if the order holds across the
    // split.
    EXPECT_FLOAT_EQ(v.back().x, float((count - 1) % 100));
    EXPECT_FLOAT_EQ(v.back().y, float((count - 1) / 100));
}

} // namespace
