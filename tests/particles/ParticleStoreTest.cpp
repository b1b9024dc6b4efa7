// Particle types, systems and emitters: ids, resets, emitter slots, and the
// systems' particle elements on the layers of the current room, across
// pending depth changes and room changes.

#include "ParticleTestSupport.h"
#include "layers/LayerFixture.h"

#include "layers/LayerStore.h"
#include "world/room/Room.h"
#include "world/room/RoomRun.h"

#include <memory>

namespace {

using P = ParticleEngineScope;

TEST(ParticleTypes, FreedIdIsReusedAndResetKeepsAdditive) {
    ParticleEngineScope engine(false);
    const int a = ParticleType_Create(), b = ParticleType_Create(), c = ParticleType_Create();
    EXPECT_EQ(a, 0);
    EXPECT_EQ(c, 2);
    ParticleType_Destroy(b);
    EXPECT_FALSE(ParticleType_Exists(b));
    EXPECT_EQ(ParticleType_Create(), b);
    EXPECT_EQ(ParticleType_CountExisting(), 3);

    ParticleType_Blend(a, true);
    ParticleType_Size(a, 2, 3, 0.5f, 1);
    ParticleType_Gravity(a, 0.2f, 90);
    ParticleType_ColourHSV(a, 1, 2, 3, 4, 5, 6);
    ParticleType_Sprite(a, 4, false, true, true);
    ParticleType_Reset(a);
    const CParticleType* t = ParticleType_Get(a);
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->additive);
    EXPECT_EQ(t->sizeMin, 1.0f);
    EXPECT_EQ(t->sizeIncrement, 0.0f);
    EXPECT_EQ(t->gravityAmount, 0.0f);
    EXPECT_EQ(t->gravityDirection, 270.0f);
    EXPECT_EQ(t->colourMode, kColourOne);
    EXPECT_EQ(t->colour[0], 0xFFFFFF);
    EXPECT_EQ(t->colour[2], 0xFFFFFF);
    // The last three colour parameters are not reset.
    EXPECT_EQ(t->colour[3], 4);
    EXPECT_EQ(t->colour[5], 6);
    EXPECT_EQ(t->sprite, -1);
    EXPECT_TRUE(t->animate);
    EXPECT_FALSE(t->stretch);
    EXPECT_FALSE(t->randomStart);

    // The built-in form; unknown ids are ignored and answered 0.
    EXPECT_EQ(P::Call("part_type_exists", {P::Num(b)}), 1.0);
    P::Call("part_type_destroy", {P::Num(b)});
    EXPECT_EQ(P::Call("part_type_exists", {P::Num(b)}), 0.0);
    EXPECT_EQ(P::Call("part_type_exists", {P::Num(99)}), 0.0);
    P::Call("part_type_alpha2", {P::Num(a), P::Num(1), P::Num(0)});
    EXPECT_FLOAT_EQ(ParticleType_Get(a)->alpha2, 0.5f);
}

TEST(ParticleEmitters, DestroyedSlotIsReusedAndStreamsOnlyWhenInUse) {
    ParticleEngineScope engine(false);
    const int system = ParticleSystem_Create(-1, true);
    const int type = ParticleType_Create();
    EXPECT_EQ(ParticleEmitter_Create(system), 0);
    EXPECT_EQ(ParticleEmitter_Create(system), 1);
    EXPECT_EQ(ParticleEmitter_CountInUse(), 2);
    ParticleEmitter_Destroy(system, 0);
    EXPECT_FALSE(ParticleEmitter_Exists(system, 0));
    EXPECT_EQ(ParticleEmitter_CountInUse(), 1);

    // A stream on a destroyed emitter is stored, yet only emitters in use stream.
    ParticleEmitter_Stream(system, 0, type, 5);
    EXPECT_EQ(ParticleSystem_Get(system)->emitters[0].streamNumber, 5);
    ParticleSystem_Update(system);
    EXPECT_EQ(ParticleSystem_Count(system), 0);

    EXPECT_EQ(ParticleEmitter_Create(system), 0);
    EXPECT_EQ(ParticleSystem_Get(system)->emitters[0].streamNumber, 0); // cleared when made again
    ParticleEmitter_Stream(system, 0, type, 5);
    ParticleSystem_Update(system);
    EXPECT_EQ(ParticleSystem_Count(system), 5);

    // Each message exactly as given, with no line break of its own.
    engine.console.text.clear();
    ParticleEmitter_Stream(system, 7, type, 1);
    EXPECT_EQ(engine.console.text, "part_emitter_stream :: specified emitter does not exist");
    engine.console.text.clear();
    ParticleEmitter_Stream(system + 1, 0, type, 1);
    EXPECT_EQ(engine.console.text, "part_emitter_stream :: particle system does not exist!");
    EXPECT_EQ(P::Call("part_emitter_create", {P::Num(42)}), -1.0);

    // Clearing the system gives its emitters back to the count.
    ParticleSystem_Clear(system, false);
    EXPECT_EQ(ParticleEmitter_CountInUse(), 0);
    EXPECT_EQ(ParticleSystem_Count(system), 0);
}

TEST(ParticleSystems, UnknownIdsAreIgnoredOrAnsweredWithDefaults) {
    ParticleEngineScope engine(false);
    EXPECT_EQ(ParticleSystem_Count(3), 0);
    EXPECT_EQ(P::Call("part_particles_count", {P::Num(-1)}), 0.0);
    EXPECT_EQ(P::Call("part_system_exists", {P::Num(0)}), 0.0);
    // Each message exactly as given, with no line break of its own.
    engine.console.text.clear();
    ParticleSystem_CreateParticles(0, 1, 1, 0, 5);
    EXPECT_EQ(engine.console.text, "part_particles_create :: particle system does not exist!");
    const int system = ParticleSystem_Create(-1, true);
    engine.console.text.clear();
    ParticleSystem_CreateParticles(system, 1, 1, 9, 5);
    EXPECT_EQ(engine.console.text, "part_particles_create :: particle type does not exist!");
    EXPECT_EQ(ParticleSystem_Count(system), 0);
    // Without layers the system has no element and the layer names are absent.
    EXPECT_EQ(ParticleSystem_Get(system)->layerElement, -1);
    EXPECT_FALSE(P::Registered("part_system_layer"));
}

// --- Layers --------------------------------------------------------------------------------

class ParticleLayers : public LayerWorldFixture {
protected:
    void SetUp() override {
        LayerWorldFixture::SetUp();
        engine = std::make_unique<ParticleEngineScope>(true);
        Room_SetCurrent(room.get());
        RoomRunHooks hooks = RoomRun_Hooks();
        savedHooks = hooks;
        hooks.particleRelayer = ParticleSystem_Relayer;
        RoomRun_SetHooks(hooks);
    }
    void TearDown() override {
        RoomRun_SetHooks(savedHooks);
        engine.reset();
        Room_SetCurrent(nullptr);
        room.reset();
        next.reset();
        LayerWorldFixture::TearDown();
    }
    CLayer* LayerOf(int system) {
        CLayer* layer = nullptr;
        const CParticleSystem* s = ParticleSystem_Get(system);
        if (!s || !Layer_FindElement(Room_Current(), s->layerElement, &layer)) return nullptr;
        return layer;
    }
    int DynamicLayersAt(RoomModel* r, int depth) {
        int n = 0;
        for (const LayerRef& l : Layer_List(r))
            n += l->dynamic && l->depth == depth;
        return n;
    }

    std::unique_ptr<ParticleEngineScope> engine;
    std::unique_ptr<RoomModel> room = std::make_unique<RoomModel>();
    std::unique_ptr<RoomModel> next = std::make_unique<RoomModel>();
    RoomRunHooks savedHooks{};
};

TEST_F(ParticleLayers, DepthChangeMovesTheSystemWhenPendingChangesAreApplied) {
    const int system = ParticleSystem_Create(-1, true);
    CLayer* first = LayerOf(system);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->dynamic);
    EXPECT_EQ(first->depth, 0);
    const int firstId = first->id;

    // Set during a phase, the depth is stored; the element moves only when
    // the phase's pending changes are applied.
    P::Call("part_system_depth", {P::Num(system), P::Num(20)});
    P::Call("part_system_depth", {P::Num(system), P::Num(50.7)});
    EXPECT_EQ(ParticleSystem_Get(system)->depth, 50.7f);
    EXPECT_EQ(LayerOf(system)->id, firstId);
    EXPECT_EQ(Run_PendingParticleDepthCount(), 1); // listed once
    UpdateActiveLists();
    EXPECT_EQ(Run_PendingParticleDepthCount(), 0);
    CLayer* moved = LayerOf(system);
    ASSERT_NE(moved, nullptr);
    EXPECT_TRUE(moved->dynamic);
    EXPECT_EQ(moved->depth, 50);
    EXPECT_EQ(Layer_GetById(room.get(), firstId), nullptr); // left empty, so gone
    EXPECT_EQ(P::Call("part_system_get_layer", {P::Num(system)}), double(moved->id));

    // Clearing with a layer reset puts it back at depth 0.
    P::Call("part_system_clear", {P::Num(system)});
    EXPECT_EQ(LayerOf(system)->depth, 0);
    EXPECT_EQ(DynamicLayersAt(room.get(), 50), 0);
}

TEST_F(ParticleLayers, SystemOnANamedLayerAndMovedByLayerBuiltin) {
    CLayer* named = Layer_Create(room.get(), 300, "Sparks");
    ASSERT_NE(named, nullptr);
    const int namedId = named->id;
    const double system = P::Call("part_system_create_layer", {P::Num(namedId), P::Num(1)});
    ASSERT_GE(system, 0.0);
    EXPECT_EQ(LayerOf(int(system))->id, namedId);
    EXPECT_EQ(ParticleSystem_Get(int(system))->depth, 300.0f);
    EXPECT_EQ(P::Call("part_system_create_layer", {P::Num(9999), P::Num(1)}), -1.0);

    const int other = ParticleSystem_Create(-1, true);
    // Always -1, even when the system moved.
    EXPECT_EQ(P::Call("part_system_layer", {P::Num(other), P::Num(namedId)}), -1.0);
    EXPECT_EQ(LayerOf(other)->id, namedId);
    EXPECT_EQ(ParticleSystem_Get(other)->depth, 300.0f);
    // The dynamic layer it left is gone.
    EXPECT_EQ(DynamicLayersAt(room.get(), 0), 0);
}

TEST_F(ParticleLayers, PersistentSystemFollowsItsLayerNameIntoTheNextRoom) {
    CLayer* named = Layer_Create(room.get(), 120, "Embers");
    const int kept = ParticleSystem_Create(named->id, true);
    const int dropped = ParticleSystem_Create(named->id, false);
    const int loose = ParticleSystem_Create(-1, true);
    ParticleSystem_SetDepth(loose, -30);
    UpdateActiveLists();
    ASSERT_EQ(LayerOf(loose)->depth, -30);

    ParticleSystem_RoomEnd();
    EXPECT_FALSE(ParticleSystem_Exists(dropped));
    EXPECT_EQ(ParticleSystem_Get(kept)->layerElement, -1);
    EXPECT_EQ(Layer_FindByName(room.get(), "Embers")->elements.size(), 0u);
    EXPECT_EQ(DynamicLayersAt(room.get(), -30), 0);

    Room_SetCurrent(next.get());
    ParticleSystem_RoomStart();
    // The next room has no such layer: it is made at the system's depth.
    CLayer* followed = LayerOf(kept);
    ASSERT_NE(followed, nullptr);
    EXPECT_EQ(followed->name, "Embers");
    EXPECT_EQ(followed->depth, 120);
    EXPECT_FALSE(followed->dynamic);
    CLayer* dynamic = LayerOf(loose);
    ASSERT_NE(dynamic, nullptr);
    EXPECT_TRUE(dynamic->dynamic);
    EXPECT_EQ(dynamic->depth, -30);

    // Back into a room that has the layer: the system joins it.
    ParticleSystem_RoomEnd();
    Room_SetCurrent(room.get());
    ParticleSystem_RoomStart();
    EXPECT_EQ(LayerOf(kept), Layer_FindByName(room.get(), "Embers"));
}

TEST_F(ParticleLayers, EffectSystemsLieOnDynamicLayersBelowAndAbove) {
    Effect_Create(true, ef_ring, 10, 10, 1, 0xFFFFFF);
    Effect_Create(false, ef_ring, 10, 10, 1, 0xFFFFFF);
    UpdateActiveLists();
    CLayer* below = LayerOf(Effect_BelowSystem());
    CLayer* above = LayerOf(Effect_AboveSystem());
    ASSERT_NE(below, nullptr);
    ASSERT_NE(above, nullptr);
    EXPECT_TRUE(below->dynamic && above->dynamic);
    EXPECT_EQ(below->depth, 50);
    EXPECT_EQ(above->depth, -15000);
    EXPECT_EQ(DynamicLayersAt(room.get(), 0), 0);
    // Destroyed by a script, made again by the next effect.
    ParticleSystem_Destroy(Effect_AboveSystem());
    Effect_Create(false, ef_star, 10, 10, 1, 0xFFFFFF);
    EXPECT_TRUE(ParticleSystem_Exists(Effect_AboveSystem()));
    EXPECT_EQ(ParticleSystem_Count(Effect_AboveSystem()), 1);
}

} // namespace
