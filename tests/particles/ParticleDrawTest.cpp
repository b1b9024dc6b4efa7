// Drawing particle systems into the vertex batch on the null device, the
// built-in effects, the depth queries the layer drawing asks, the install
// and the pinned built-in tables.

#include "ParticleTestSupport.h"
#include "particles/ParticlesInstall.h"
#include "render/texture/TextureTestSupport.h"
#include "support/RoomRunListeners.h"

#include "assets/datafile/DataFileLoader.h"
#include "assets/image/BuiltinImages.h"
#include "assets/sprite/SpriteRegistry.h"
#include "core/services/ShellServices.h"
#include "data/misc/MiscServices.h"
#include "layers/draw/ParticleDrawing.h"
#include "shell/services/ShellHooks.h"
#include "world/room/Room.h"
#include "world/room/RoomRun.h"
#include "world/run/RunState.h"
#include "world/step/WorldStep.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using PE = ParticleEngineScope;

// Draws particles and compares the recorded vertices, six per quad, with corners worked out by
// hand. Each fixture test starts with one system on no layer, one type with a life of 100, and a
// room and measured rate of 30, at which effect lives and speeds stay unscaled. A drawing test
// creates particles, draws, then takes the result through Batches() and Vertices(); effect tests
// mostly read the particles and types themselves. The current room, frame rate and batch list are
// shared beyond the fixture, so SetUp and TearDown set and undo them. The table test at the end
// uses no fixture and builds its own engine.
class ParticleDrawing : public TextureGpuTest {
protected:
    void SetUp() override {
        // The base comes first because the shape textures made below need its device.
        TextureGpuTest::SetUp();
        ASSERT_TRUE(BuiltinImages_Init());
        // False leaves out the layer functions, so systems here are drawn by direct calls and not
        // through a room's layers.
        engine = std::make_unique<ParticleEngineScope>(false);
        Particle_CreateShapeTextures();
        system = ParticleSystem_Create(-1, true);
        type = ParticleType_Create();
        ParticleType_Life(type, 100, 100);
        room->speed = 30;
        Room_SetCurrent(room.get());
        Run_State().fps = 30;
        // Cleared last, so that nothing recorded during the setup counts towards a test's first
        // Batches() call.
        GpuTest_Batches().clear();
    }
    // Undoes SetUp in reverse. The room is a member and dies with the fixture, so the current room
    // must be cleared or it would dangle. The engine is reset by hand because a member is
    // otherwise destroyed only after TearDown, when the base has already been torn down.
    void TearDown() override {
        Run_State().fps = 0;
        Room_SetCurrent(nullptr);
        engine.reset();
        TextureGpuTest::TearDown();
    }
    // Submits the pending vertices first, since quads still waiting in the builder are not yet in
    // the list. The list is emptied after copying, so each call returns only what was drawn since
    // the one before.
    std::vector<BatchObservation> Batches() {
        VertexBuilder_Submit();
        std::vector<BatchObservation> out = GpuTest_Batches();
        GpuTest_Batches().clear();
        return out;
    }
    // Joins the batches in drawing order, so index 6 * n is the first corner of quad n. Batches
    // whose stride is not 24 are skipped, and so is a tail shorter than one vertex. A test that
    // counts vertices this way therefore sees only the 24 byte format.
    static std::vector<TriangleVertex> Vertices(const std::vector<BatchObservation>& batches) {
        std::vector<TriangleVertex> out;
        for (const BatchObservation& b : batches)
            for (size_t at = 0; at + 24 <= b.bytes.size() && b.stride == 24; at += 24) {
                // Copied out with memcpy because the byte buffer promises no alignment for
                // TriangleVertex.
                TriangleVertex v;
                std::memcpy(&v, b.bytes.data() + at, 24);
                out.push_back(v);
            }
        return out;
    }
    std::unique_ptr<ParticleEngineScope> engine;
    std::unique_ptr<RoomModel> room = std::make_unique<RoomModel>();
    int system = -1, type = -1;
};

TEST_F(ParticleDrawing, ShapeQuadIsTruncatedScaledRotatedAndCarriesAlpha) {
    ParticleType_Shape(type, 1);
    ParticleType_Size(type, 0.5f, 0.5f, 0, 0);
    ParticleType_Scale(type, 2.0f, 1.0f);
    ParticleType_Colour1(type, 0x123456);
    ParticleType_Alpha1(type, 0.5f);
    ParticleSystem_SetPosition(system, 10, 20);
    ParticleSystem_CreateParticles(system, 100.75f, 50.5f, type, 1);
    ParticleSystem_Draw(system);
    std::vector<TriangleVertex> v = Vertices(Batches());
    ASSERT_EQ(v.size(), 6u);
    // The centre is 10 + 100.75 = 110.75 and 20 + 50.5 = 70.5, cut to 110 and 70. The half extents
    // follow from a 64 pixel shape: 64 * 0.5 * 2 / 2 = 32 across and 64 * 0.5 * 1 / 2 = 16 down.
    const float left = 110 - 32, right = 110 + 32, top = 70 - 16, bottom = 70 + 16;
    const float xs[6] = {left, right, right, right, left, left},
                ys[6] = {top, top, bottom, bottom, bottom, top};
    const float us[6] = {0, 1, 1, 1, 0, 0}, vs[6] = {0, 0, 1, 1, 1, 0};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(v[size_t(i)].x, xs[i]) << i;
        EXPECT_EQ(v[size_t(i)].y, ys[i]) << i;
        EXPECT_EQ(v[size_t(i)].u, us[i]) << i;
        EXPECT_EQ(v[size_t(i)].v, vs[i]) << i;
        // Alpha takes the top byte: 0.5 * 255 = 127.5, cut to 127 or 0x7F. The colour below it is
        // passed on unchanged.
        EXPECT_EQ(v[size_t(i)].colour, 0x7F123456u) << i;
    }

    // A quarter turn: the corner (-hx, -hy) goes to centre + (-hy, hx).
    ParticleType_Orientation(type, 90, 90, 0, 0, false);
    // Without this the first particle would be drawn again and the count would be 12 instead of 6.
    ParticleSystem_ClearParticles(system);
    ParticleSystem_CreateParticles(system, 100, 50, type, 1);
    ParticleSystem_Draw(system);
    v = Vertices(Batches());
    ASSERT_EQ(v.size(), 6u);
    // With half extents 32 and 16, the top left corner lands at (94, 102). The tolerance allows
    // for rounding in the sine and cosine.
    EXPECT_NEAR(v[0].x, 110 - 16, 1e-3);
    EXPECT_NEAR(v[0].y, 70 + 32, 1e-3);
}

TEST_F(ParticleDrawing, DrawOrderPutsTheNewestOrTheOldestOnTop) {
    ParticleType_Shape(type, 2);
    ParticleSystem_CreateParticles(system, 10, 10, type, 1); // oldest
    ParticleSystem_CreateParticles(system, 200, 10, type, 1);
    for (const bool oldestFirst : {true, false}) {
        // 1 draws in order of creation, 0 in reverse. It goes through the script function, so its
        // argument handling is covered too.
        PE::Call("part_system_draw_order", {PE::Num(system), PE::Num(oldestFirst ? 1 : 0)});
        ParticleSystem_Draw(system);
        const std::vector<TriangleVertex> v = Vertices(Batches());
        ASSERT_EQ(v.size(), 12u);
        // Drawn later is on top.
        EXPECT_EQ(v[6].x, oldestFirst ? 200 - 32 : 10 - 32) << oldestFirst;
        // Vertices 0 and 6 are the top left corners of the first and second quad. With a half
        // width of 32 they lie at -22 for the particle at 10 and at 168 for the one at 200.
        EXPECT_EQ(v[0].x, oldestFirst ? 10 - 32 : 200 - 32) << oldestFirst;
    }
}

TEST_F(ParticleDrawing, UnknownShapeEndsTheDrawingAndNormalBlendingComesBack) {
    const int glow = ParticleType_Create(), broken = ParticleType_Create();
    for (int t : {type, glow, broken})
        ParticleType_Life(t, 100, 100);
    ParticleType_Shape(glow, 8);
    ParticleType_Blend(glow, true);
    // 20 stands for a shape number that has no texture. The drawing loop stops at such a particle
    // instead of skipping it, so the particle created after it is not drawn either.
    ParticleType_Shape(broken, 20);
    ParticleSystem_CreateParticles(system, 10, 10, glow, 2);
    ParticleSystem_CreateParticles(system, 20, 10, broken, 1);
    ParticleSystem_CreateParticles(system, 30, 10, type, 1);
    ParticleSystem_Draw(system);
    // A blend state shows up only in the batch that uses it, so one more quad is needed to see
    // that the additive state was undone even though the drawing stopped early.
    GpuTest_Quad(nullptr, 0, 0, 4, 4); // whatever is drawn next
    const std::vector<BatchObservation> batches = Batches();
    ASSERT_EQ(batches.size(), 2u);
    // Two glow particles of six vertices each, sharing one batch because their state is the same.
    EXPECT_EQ(batches[0].vertexCount, 12u);
    EXPECT_EQ(batches[0].states.destBlend, 2); // additive: source alpha and one
    EXPECT_EQ(batches[1].states.destBlend, 6); // normal again
}

TEST_F(ParticleDrawing, SpriteWithoutFramesEndsTheDrawing) {
    // The sprite exists but has no frame to draw, which is a different case from a sprite id that
    // does not exist.
    const int empty = Sprite_CreateEmpty();
    ASSERT_TRUE(Sprite_Exists(empty));
    const int drawn = ParticleType_Create(), framed = ParticleType_Create();
    for (int t : {drawn, framed})
        ParticleType_Life(t, 100, 100);
    ParticleType_Shape(drawn, 2);
    ParticleType_Sprite(framed, empty, true, false, false);
    ParticleSystem_CreateParticles(system, 10, 10, drawn, 1);
    ParticleSystem_CreateParticles(system, 20, 10, framed, 1);
    ParticleSystem_CreateParticles(system, 30, 10, drawn, 1);
    ParticleSystem_Draw(system);
    // Only the first particle is drawn. The framed one stops the loop, so the third is lost as
    // well.
    EXPECT_EQ(Vertices(Batches()).size(), 6u);
    // The shape comes back once the sprite is gone.
    Sprite_Delete(empty);
    // The same three particles are drawn again, as no update runs in between. The framed type
    // never set a shape, so its default one is used: 3 * 6 = 18 vertices.
    ParticleSystem_Draw(system);
    EXPECT_EQ(Vertices(Batches()).size(), 18u);
}

TEST_F(ParticleDrawing, ExplosionAtThirtyFramesMakesTwentyOneParticles) {
    const uint32_t colour = 0x3366CC;
    PE::Call("effect_create_above",
             {PE::Num(ef_explosion), PE::Num(320), PE::Num(240), PE::Num(0), PE::Num(colour)});
    const int above = Effect_AboveSystem();
    ASSERT_TRUE(ParticleSystem_Exists(above));
    const std::vector<CParticle>& particles = ParticleSystem_Get(above)->particles;
    ASSERT_EQ(particles.size(), 21u);
    // Twenty particles take the colour passed in and the last one stays black, so the two counts
    // must add up to 21.
    int coloured = 0, black = 0;
    for (const CParticle& p : particles) {
        coloured += p.colour == colour;
        black += p.colour == 0;
    }
    EXPECT_EQ(coloured, 20);
    EXPECT_EQ(black, 1);
    EXPECT_EQ(ParticleSystem_Count(Effect_BelowSystem()), 0);
    EXPECT_EQ(ParticleSystem_Get(Effect_BelowSystem())->depth, 100000.0f);
    EXPECT_EQ(ParticleSystem_Get(above)->depth, -100000.0f);
    EXPECT_EQ(Particle_GetMaxSystemDepth(), -1e9); // no drawing hooks installed here
    ParticleSystem_DrawElement(above);
    const std::vector<BatchObservation> batches = Batches();
    // Summed over the batches, so the check does not depend on how the 21 particles are split
    // among them: 21 * 6 = 126.
    uint32_t vertices = 0;
    for (const BatchObservation& b : batches)
        vertices += b.vertexCount;
    EXPECT_EQ(vertices, 126u);
    // Small explosion: lives 10 to 15, speed 2.
    const CParticleType* a = ParticleType_Get(particles[0].type);
    EXPECT_EQ(a->lifeMin, 10);
    EXPECT_EQ(a->lifeMax, 15);
    EXPECT_FLOAT_EQ(a->speedMin, 2.0f);

    PE::Call("effect_clear", {});
    EXPECT_EQ(ParticleSystem_Count(above), 0);
}

TEST_F(ParticleDrawing, SixtyFramesDoubleTheLivesAndHalveTheSpeeds) {
    // Both rates must be set before the first effect, because the effect types are made once per
    // run and take the scale in force at that moment.
    room->speed = 60;
    Run_State().fps = 60;
    // The scale is 30 divided by the rate, here 30 / 60. Lives are divided by it, so 10 to 15
    // becomes 20 to 30, and speeds are multiplied by it, so 2 becomes 1.
    EXPECT_EQ(Effect_SpeedScale(), 0.5);
    Effect_Create(false, ef_explosion, 0, 0, 0, 0xFFFFFF);
    const std::vector<CParticle>& particles = ParticleSystem_Get(Effect_AboveSystem())->particles;
    ASSERT_EQ(particles.size(), 21u);
    const CParticleType* a = ParticleType_Get(particles[0].type);
    const CParticleType* b = ParticleType_Get(particles[20].type);
    EXPECT_EQ(a->lifeMin, 20);
    EXPECT_EQ(a->lifeMax, 30);
    EXPECT_EQ(b->lifeMin, 30);
    EXPECT_EQ(b->lifeMax, 30);
    EXPECT_FLOAT_EQ(a->speedMin, 1.0f);
    // A measured rate well below the target scales by the measured one.
    Run_State().fps = 40;
    EXPECT_DOUBLE_EQ(Effect_SpeedScale(), 30.0 / 40.0);
    // 30 / 25 would give 1.2, but the scale does not go above 1, so a slow game keeps the values
    // meant for 30.
    Run_State().fps = 25;
    EXPECT_EQ(Effect_SpeedScale(), 1.0);
}

TEST_F(ParticleDrawing, SizesOneThreeAndMinusOneAreMedium) {
    for (const int size : {1, 3, -1}) {
        // Each pass needs an empty system, since the checks expect exactly one particle and read
        // its type at index 0.
        Effect_Clear();
        Effect_Create(true, ef_star, 5, 5, size, 0xFFFFFF);
        const CParticleSystem* below = ParticleSystem_Get(Effect_BelowSystem());
        ASSERT_EQ(below->particles.size(), 1u) << size;
        const CParticleType* star = ParticleType_Get(below->particles[0].type);
        EXPECT_FLOAT_EQ(star->sizeMin, 0.75f) << size;
        EXPECT_EQ(star->lifeMin, 25) << size;
    }
    Effect_Clear();
    Effect_Create(true, ef_star, 5, 5, 2, 0xFFFFFF);
    EXPECT_FLOAT_EQ(ParticleType_Get(ParticleSystem_Get(Effect_BelowSystem())->particles[0].type)->sizeMin,
                    1.2f);
    // Every kind makes particles; kinds outside 0 to 11 nothing.
    const int counts[12] = {21, 1, 1, 150, 11, 11, 1, 1, 1, 1, 5, 3};
    for (int kind = 0; kind < 12; ++kind) {
        Effect_Clear();
        Effect_Create(false, kind, 50, 50, 1, 0xFFFFFF);
        EXPECT_EQ(ParticleSystem_Count(Effect_AboveSystem()), counts[kind]) << kind;
    }
    Effect_Clear();
    Effect_Create(false, 12, 50, 50, 1, 0xFFFFFF);
    // The seventeen effects created above share one set of types, so the total does not grow with
    // the number of calls.
    EXPECT_EQ(ParticleSystem_Count(Effect_AboveSystem()), 0);
    // Made once per run: 38 types besides the fixture's one.
    EXPECT_EQ(ParticleType_CountExisting(), 39);
}

TEST_F(ParticleDrawing, InstallPutsTheEngineBehindItsHooks) {
    // The install overwrites these tables, so copies are taken before it runs and put back at the
    // end. The checks in this test are all EXPECT for that reason: a failed ASSERT would return at
    // once and leave the hooks in place for later tests.
    const ShellHooks savedShell = Shell_Hooks();
    const StepHooks savedStep = WorldStep_Hooks();
    const RoomRunHooks savedRoom = RoomRun_Hooks();
    const SavedRoomRunListeners savedListeners;
    // Static so that the lambda can count without a capture. The listener is added before the
    // install, which shows that the install adds its own listeners and does not replace the list.
    static int previousStarts = 0;
    RoomRun_AddListener(RoomRunEvent::RoomStarted, [] { ++previousStarts; });
    Particles_Install();
    EXPECT_EQ(WorldStep_Hooks().particleUpdate, &ParticleSystem_UpdateAll);
    EXPECT_EQ(Shell_Hooks().registerParticles, &Particle_RegisterFunctions);
    EXPECT_EQ(Shell_Hooks().particlesFreeAll, &Particle_Shutdown);
    EXPECT_EQ(RoomRun_Hooks().particleRelayer, &ParticleSystem_Relayer);
    // The engine follows the room changes beside what listened before.
    const std::vector<RoomRunListener>& started = RoomRun_Listeners(RoomRunEvent::RoomStarted);
    const std::vector<RoomRunListener>& ended = RoomRun_Listeners(RoomRunEvent::RoomEnded);
    EXPECT_EQ(std::count(started.begin(), started.end(), &ParticleSystem_RoomStart), 1);
    EXPECT_EQ(std::count(ended.begin(), ended.end(), &ParticleSystem_RoomEnd), 1);
    RoomRun_Notify(RoomRunEvent::RoomStarted);
    EXPECT_EQ(previousStarts, 1);

    ParticleSystem_SetDepth(system, 40);
    const int deeper = ParticleSystem_Create(-1, true);
    ParticleSystem_SetDepth(deeper, 70);
    // This system still counts as a resource, but the depth queries pass over it. Were it
    // included, the query below 40 would find it at its starting depth 0 instead of answering
    // -1e9.
    ParticleSystem_SetAutoDraw(ParticleSystem_Create(-1, true), false);
    EXPECT_EQ(Particle_GetMaxSystemDepth(), 70.0);
    // Asks for the next lower depth, so a caller can walk from the greatest depth downwards until
    // -1e9 says that no system is left.
    EXPECT_EQ(Particle_GetNextSystemDepth(70), 40.0);
    EXPECT_EQ(Particle_GetNextSystemDepth(40), -1e9);
    EXPECT_EQ(Resource_Count(ResourceKind::ParticleSystems), 3);
    EXPECT_EQ(Resource_Count(ResourceKind::ParticleTypes), 1);
    ParticleType_Shape(type, 3);
    ParticleSystem_CreateParticles(deeper, 5, 5, type, 2);
    ParticleSystem_CreateParticles(system, 5, 5, type, 1);
    // Depths match within a small tolerance, so 70.005 selects the system at 70. Its two particles
    // give 12 vertices, and the one at 40 adds none.
    Particle_DrawSystemsAtDepth(70.005);
    EXPECT_EQ(Vertices(Batches()).size(), 12u);
    ParticleSystem_DrawAuto(system);
    EXPECT_EQ(Vertices(Batches()).size(), 6u);

    // With the hooks gone the query answers -1e9 again, although the systems still exist.
    ParticleDrawing_SetHooks(nullptr);
    EXPECT_EQ(Particle_GetMaxSystemDepth(), -1e9);
    // The counters and the load hook are not part of the three saved tables, so they are cleared
    // one by one.
    for (ResourceKind kind :
         {ResourceKind::ParticleSystems, ResourceKind::ParticleTypes, ResourceKind::ParticleEmitters})
        Resource_SetCounter(kind, nullptr);
    DataFile_SetLoadHook(LoadHook::ChunksRead, nullptr);
    Shell_SetHooks(savedShell);
    WorldStep_SetHooks(savedStep);
    RoomRun_SetHooks(savedRoom);
}

// The names, argument counts and order are what compiled games bind to.
TEST(ParticleBuiltinTables, NamesCountsAndOrderArePinned) {
    struct PinnedRow {
        const char* name;
        int argumentCount;
    };
    // A row's position is the number its function must get, so a row added in the middle shifts
    // every number after it.
    const PinnedRow expected[] = {
        {"part_type_create", 0},
        {"part_type_destroy", 1},
        {"part_type_exists", 1},
        {"part_type_clear", 1},
        {"part_type_shape", 2},
        {"part_type_sprite", 5},
        {"part_type_size", 5},
        {"part_type_scale", 3},
        {"part_type_life", 3},
        {"part_type_step", 3},
        {"part_type_death", 3},
        {"part_type_speed", 5},
        {"part_type_direction", 5},
        {"part_type_orientation", 6},
        {"part_type_gravity", 3},
        {"part_type_color_mix", 3},
        {"part_type_color_rgb", 7},
        {"part_type_color_hsv", 7},
        {"part_type_color1", 2},
        {"part_type_color2", 3},
        {"part_type_color3", 4},
        {"part_type_colour_mix", 3},
        {"part_type_colour_rgb", 7},
        {"part_type_colour_hsv", 7},
        {"part_type_colour1", 2},
        {"part_type_colour2", 3},
        {"part_type_colour3", 4},
        {"part_type_alpha1", 2},
        {"part_type_alpha2", 3},
        {"part_type_alpha3", 4},
        {"part_type_blend", 2},
        {"part_system_create", 0},
        {"part_system_destroy", 1},
        {"part_system_exists", 1},
        {"part_system_clear", 1},
        {"part_system_draw_order", 2},
        {"part_system_depth", 2},
        {"part_system_position", 3},
        {"part_system_automatic_update", 2},
        {"part_system_automatic_draw", 2},
        {"part_system_update", 1},
        {"part_system_drawit", 1},
        {"part_system_create_layer", 2},
        {"part_system_get_layer", 1},
        {"part_system_layer", 2},
        {"part_particles_create", 5},
        {"part_particles_create_color", 6},
        {"part_particles_create_colour", 6},
        {"part_particles_clear", 1},
        {"part_particles_count", 1},
        {"part_emitter_create", 1},
        {"part_emitter_destroy", 2},
        {"part_emitter_destroy_all", 1},
        {"part_emitter_exists", 2},
        {"part_emitter_clear", 2},
        {"part_emitter_region", 8},
        {"part_emitter_burst", 4},
        {"part_emitter_stream", 4},
        {"effect_create_below", 5},
        {"effect_create_above", 5},
        {"effect_clear", 0},
    };
    // Held as std::string so that std::find compares the text of the names and not their
    // addresses.
    const std::string layerOnly[] = {"part_system_create_layer", "part_system_get_layer",
                                     "part_system_layer"};
    for (const bool layers : {true, false}) {
        std::vector<PinnedRow> want;
        for (const PinnedRow& row : expected)
            if (layers ||
                std::find(std::begin(layerOnly), std::end(layerOnly), row.name) == std::end(layerOnly))
                want.push_back(row);
        // 61 rows in all, less the three layer names. Without them part_particles_create moves
        // from number 45 to 42, and the later functions move down by three as well.
        ASSERT_EQ(want.size(), layers ? 61u : 58u);
        // What registration puts in the built-in table.
        ParticleEngineScope engine(layers);
        // The engine lives for one pass of the loop, so the count covers this registration alone
        // and would also reveal a function missing from the list above.
        ASSERT_EQ(Builtin_Count(), int(want.size()));
        for (int i = 0; i < int(want.size()); ++i) {
            int number = -1;
            // An ASSERT, because number would stay -1 for an unknown name and must not reach
            // Builtin_Get.
            ASSERT_TRUE(Code_Function_Find(want[size_t(i)].name, &number)) << want[size_t(i)].name;
            EXPECT_EQ(number, i) << want[size_t(i)].name;
            EXPECT_EQ(Builtin_Get(number)->argumentCount, want[size_t(i)].argumentCount) << want[size_t(i)].name;
        }
        for (const std::string& name : layerOnly)
            EXPECT_EQ(ParticleEngineScope::Registered(name.c_str()), layers);
    }
}

} // namespace
