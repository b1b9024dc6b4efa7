// Sequence playback through a room's sequence element: the head advanced by
// speed and loop mode, the crossed messages sent once with their map in
// event_data, the track tree evaluated into nodes whose transforms nest and
// whose colours combine, instances placed by instance tracks, and the layer
// sequence built-ins on the live instance.
#include "SequenceTestSupport.h"

#include "core/object/ScriptRef.h"
#include "core/services/ShellServices.h"
#include "core/value/ValueConversion.h"
#include "data/containers/DsMap.h"
#include "data/containers/DsNative.h"
#include "layers/LayerBuiltins.h"
#include "layers/LayerSequenceBuiltins.h"
#include "layers/LayerStore.h"
#include "layers/LayersInstall.h"
#include "sequences/SequencePlayback.h"
#include "world/room/Room.h"
#include "world/room/RoomRun.h"
#include "world/services/Layers.h"
#include "world/support/WorldFixture.h"
#include "world/variables/BuiltinVariableFamilies.h"
#include "world/async/AsyncEvents.h"
#include "world/step/WorldStep.h"

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace seqtest;

// What the sequence's broadcast method saw: event_data and its message.
struct Broadcast {
    int map;
    std::string message;
};
std::vector<Broadcast>& Broadcasts() {
    static std::vector<Broadcast> seen;
    return seen;
}

void RecordBroadcast(RValue*, KXObjectBase*, KXObjectBase*, int, RValue*) {
    const int map = Variable_DisplayState().eventDataMap;
    std::string text;
    if (CDS_Map* m = DS_GetMap(map)) {
        RValue key;
        RValue_MakeUndefined(&key);
        RValue_SetString(&key, "message");
        if (const DsMapNode* n = m->Find(&key); n && n->value.Kind() == RValueKind::String)
            text = RValue_GetCString(&n->value);
        key.Free();
    }
    Broadcasts().push_back({map, text});
}

class SequencePlayback : public SequenceFixture {
protected:
    void SetUp() override {
        SequenceFixture::SetUp();
        Layers_Install();
        SequencePlayback_Install();
        Room_SetCurrent(&room);
        GameSpeedTimer::SetFPS(60);
        Broadcasts().clear();
        sequence = CSequenceManager::NewSequence();
        sequence->length = 60;
        sequence->loopMode = 1;
        sequence->playbackSpeedType = 1; // frames per game frame
        sequence->playbackSpeed = 1;
    }
    void TearDown() override {
        Room_SetCurrent(nullptr);
        Layer_ReleaseStore(&room);
        SequenceFixture::TearDown();
    }
    // A sequence element on a layer of the current room, built at once.
    CSequenceInstance* Start(float x = 0, float y = 0) {
        layer = Layer_Create(&room, 0, "Assets");
        std::unique_ptr<CLayerElement> e = Layer_NewElement(kElementSequence);
        e->sequenceIndex = sequence->id;
        e->x = x;
        e->y = y;
        elementId = Layer_AddElement(&room, layer, std::move(e), true);
        element = Layer_FindElement(&room, elementId, nullptr);
        return CSequenceManager::GetInstance(element->sequenceInstance);
    }
    void AddMessage(float frame, std::vector<std::string> texts) {
        if (!sequence->messageEvents) sequence->messageEvents = new CKeyFrameStore<CMessageEventKey*>();
        auto* key = NewKey<CMessageEventKey>();
        key->messages = std::move(texts);
        AddKeyframe(sequence->messageEvents, frame, 0, {key});
    }
    void ListenToBroadcasts() {
        auto* function = new CScriptRef(0, RValueKind::Unset);
        function->nativeCallback = RecordBroadcast;
        RValue method;
        method.flags = 0;
        method.kind = uint32_t(RValueKind::Object);
        method.obj = function;
        sequence->AddRValue("event_broadcast_message", &method, 0);
    }
    RoomModel room;
    CSequence* sequence = nullptr;
    CLayer* layer = nullptr;
    CLayerElement* element = nullptr;
    int elementId = -1;
};

std::vector<KXObjectBase*>& MethodSelves() {
    static std::vector<KXObjectBase*> selves;
    return selves;
}

void RecordSelf(RValue*, KXObjectBase* self, KXObjectBase*, int, RValue*) {
    MethodSelves().push_back(self);
}

TEST_F(SequencePlayback, EventMethodsRunForPlayingInstancesOnly) {
    MethodSelves().clear();
    for (const char* name : {"event_create", "event_step", "event_async_system", "event_step_end"}) {
        auto* function = new CScriptRef(0, RValueKind::Unset);
        function->nativeCallback = RecordSelf;
        RValue method;
        method.flags = 0;
        method.kind = uint32_t(RValueKind::Object);
        method.obj = function;
        sequence->AddRValue(name, &method, 0);
    }
    CSequenceInstance* instance = Start();
    // Built: its create event ran with the instance as self.
    ASSERT_EQ(MethodSelves(), std::vector<KXObjectBase*>{instance});
    const StepHooks& step = WorldStep_Hooks();
    ASSERT_NE(step.sequenceEvent, nullptr);
    step.sequenceEvent(kSequenceStepNormal);
    step.sequenceEvent(kSequenceStepBegin); // no method: nothing
    Async_PerformEvent(75);
    EXPECT_EQ(MethodSelves().size(), 3u);
    SequenceInstance_Pause(instance);
    step.sequenceEvent(kSequenceStepEnd);
    Async_PerformEvent(75);
    EXPECT_EQ(MethodSelves().size(), 3u);
    // One instance's own event runs paused or not.
    CSequenceManager::PerformInstanceEvent(instance, 3, 2);
    EXPECT_EQ(MethodSelves().size(), 4u);
}

TEST_F(SequencePlayback, AWrapDispatchesTheMessageItCrossedOnce) {
    AddMessage(0, {"start"});
    ListenToBroadcasts();
    CSequenceInstance* instance = Start();
    ASSERT_NE(instance, nullptr);
    instance->headPosition = 59.5f;
    CSequenceManager::Update(&room);
    EXPECT_FLOAT_EQ(instance->headPosition, 0.5f);
    EXPECT_EQ(instance->wrapped, 1);
    ASSERT_EQ(Broadcasts().size(), 1u);
    EXPECT_EQ(Broadcasts()[0].message, "start");
    CSequenceManager::Update(&room);
    EXPECT_EQ(instance->wrapped, 0);
    EXPECT_EQ(Broadcasts().size(), 1u);
}

// Playback remembers that a sequence had no messages or moments; a message
// keyframe added after steps have run is still heard when crossed.
TEST_F(SequencePlayback, AMessageAddedAfterPlayingStepsIsStillSent) {
    ListenToBroadcasts();
    CSequenceInstance* instance = Start();
    ASSERT_NE(instance, nullptr);
    for (int step = 0; step < 3; ++step)
        CSequenceManager::Update(&room);
    EXPECT_TRUE(Broadcasts().empty());
    AddMessage(4, {"late"});
    CSequenceManager::Update(&room); // frames [3, 4)
    EXPECT_TRUE(Broadcasts().empty());
    CSequenceManager::Update(&room); // frames [4, 5)
    ASSERT_EQ(Broadcasts().size(), 1u);
    EXPECT_EQ(Broadcasts()[0].message, "late");
}

TEST_F(SequencePlayback, TwoTextsAreTwoBroadcastsEachWithItsOwnMap) {
    AddMessage(5, {"one", "two"});
    ListenToBroadcasts();
    CSequenceInstance* instance = Start();
    instance->headPosition = 4.5f;
    CSequenceManager::Update(&room);
    ASSERT_EQ(Broadcasts().size(), 2u);
    EXPECT_EQ(Broadcasts()[0].message, "one");
    EXPECT_EQ(Broadcasts()[1].message, "two");
    EXPECT_GE(Broadcasts()[0].map, 0);
    EXPECT_GE(Broadcasts()[1].map, 0);
    EXPECT_EQ(Variable_DisplayState().eventDataMap, -1);
    // The maps are gone after their events.
    EXPECT_EQ(DS_GetMap(Broadcasts()[1].map), nullptr);
}

const CSequence* g_GraphicOwnSequence = nullptr;

// A graphic track showing a sprite that carries its own sequence: that
// sequence's messages go out once per crossing, at the sprite-message step
// point, its frames counted in the sprite sequence's own time.
TEST_F(SequencePlayback, AGraphicTracksSpriteSequenceSendsItsMessagesOncePerCrossing) {
    sequence->playbackSpeedType = 0;
    sequence->playbackSpeed = 60; // one frame per step at 60 fps
    CSequenceBaseTrack* graphic = SequenceTrack_New(kTrackGraphic);
    auto* key = NewKey<CGraphicTrackKey>();
    key->spriteIndex = 3;
    AddKeyframe(graphic->store, 0, 40, {key});
    sequence->PushTrack(graphic);

    CSequence* own = CSequenceManager::NewSequence();
    own->length = 8;
    own->loopMode = 1;
    own->playbackSpeedType = 0;
    own->playbackSpeed = 30; // half the outer speed: one own frame per two steps
    auto* blink = NewKey<CMessageEventKey>();
    blink->messages = {"blink"};
    AddKeyframe(own->messageEvents, 2, 0, {blink});
    g_GraphicOwnSequence = own;
    const SequenceServices saved = Sequence_Services();
    SequenceServices services = saved;
    services.spriteSequence = [](int index) { return index == 3 ? g_GraphicOwnSequence : nullptr; };
    services.spriteFacts = [](int index, SequenceSpriteFacts* out) {
        *out = SequenceSpriteFacts{};
        out->frameCount = 1;
        return index == 3;
    };
    Sequence_InstallServices(services);
    ListenToBroadcasts();
    Start();

    std::vector<int> crossedAt;
    for (int step = 1; step <= 34; ++step) {
        const size_t before = Broadcasts().size();
        CSequenceManager::Update(&room);
        EXPECT_EQ(Broadcasts().size(), before) << "queued until the sprite-message step point";
        Sequence_SpriteMessageStep();
        for (size_t i = before; i < Broadcasts().size(); ++i) {
            EXPECT_EQ(Broadcasts()[i].message, "blink");
            crossedAt.push_back(step);
        }
    }
    // Step 5 plays own frames [2, 2.5), which holds the key; then every 16
    // steps (8 own frames) once more; past the key's 40 frames the sprite is
    // gone.
    EXPECT_EQ(crossedAt, (std::vector<int>{5, 21}));
    Sequence_InstallServices(saved);
}

TEST_F(SequencePlayback, OnceModeStopsAtTheEndItRunsTowards) {
    sequence->loopMode = 0;
    AddMessage(2, {"late"});
    ListenToBroadcasts();
    CSequenceInstance* instance = Start();
    instance->headPosition = 59.5f;
    CSequenceManager::Update(&room);
    EXPECT_EQ(instance->headPosition, 60.0f);
    EXPECT_EQ(instance->finished, 1);
    // Finished: the head stays and nothing is queued, even after a jump
    // over the message.
    instance->headPosition = 1.5f;
    CSequenceManager::Update(&room);
    EXPECT_EQ(instance->headPosition, 1.5f);
    EXPECT_TRUE(Broadcasts().empty());

    // Backwards, only reaching 0 while moving back finishes.
    instance->finished = 0;
    instance->headDirection = -1;
    instance->headPosition = 0.5f;
    CSequenceManager::Update(&room);
    EXPECT_EQ(instance->headPosition, 0.0f);
    EXPECT_EQ(instance->finished, 1);
}

TEST_F(SequencePlayback, HeadsWrapByLoopModeAndPingPongTurns) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const float kNaN = std::nanf("");
    struct Case {
        int loopMode;
        float head, direction;
        float wantHead, wantDirection;
        bool finished, wrapped;
    };
    const Case cases[] = {
        {1, 60.5f, 1, 0.5f, 1, false, true},    {1, 60, 1, 0, 1, false, true},
        {1, -0.5f, -1, 59.5f, -1, false, true}, {2, 60.25f, 1, 59.75f, -1, false, true},
        {2, -0.25f, -1, 0.25f, 1, false, true}, {2, 121, 1, 1, 1, false, true},
        {0, 0, 1, 0, 1, false, false},          {0, -2, -1, 0, -1, true, true},
        {0, 61, -1, 60, -1, false, false},      {3, 75, 1, 75, 1, false, false},
        // No number, or infinite where looping would make it no number: the start.
        {1, kInf, 1, 0, 1, false, false},       {1, -kInf, -1, 0, -1, false, false},
        {2, kInf, 1, 0, 1, false, false},       {2, kNaN, -1, 0, -1, false, false},
        {0, kInf, 1, 60, 1, true, true},        {0, kNaN, 1, 0, 1, false, false},
    };
    for (const Case& c : cases) {
        sequence->loopMode = c.loopMode;
        float head = c.head, direction = c.direction;
        bool finished = false, wrapped = false;
        Sequence_WrapHeadPosition(*sequence, &head, &direction, &finished, &wrapped);
        EXPECT_FLOAT_EQ(head, c.wantHead) << c.loopMode << " " << c.head;
        EXPECT_EQ(direction, c.wantDirection) << c.loopMode << " " << c.head;
        EXPECT_EQ(finished, c.finished) << c.loopMode << " " << c.head;
        EXPECT_EQ(wrapped, c.wrapped) << c.loopMode << " " << c.head;
    }
}

TEST_F(SequencePlayback, FramesPerSecondFollowTheGameSpeed) {
    sequence->playbackSpeedType = 0;
    sequence->playbackSpeed = 30;
    CSequenceInstance* instance = Start();
    instance->headPosition = 10;
    CSequenceManager::Update(&room);
    EXPECT_FLOAT_EQ(instance->headPosition, 10.5f);
    instance->headDirection = -1;
    instance->speedScale = 2;
    CSequenceManager::Update(&room);
    EXPECT_FLOAT_EQ(instance->headPosition, 9.5f);
    // Paused: the head stays, but a script's override still evaluates it.
    SequenceInstance_Pause(instance);
    CSequenceManager::Update(&room);
    EXPECT_FLOAT_EQ(instance->headPosition, 9.5f);
}

// A track of type with a real parameter sub-track (parameter p) holding
// the values at frame 0.
CSequenceBaseTrack* TrackWith(int type, int parameter, std::vector<float> values) {
    CSequenceBaseTrack* track = SequenceTrack_New(type);
    if (parameter < 0) return track;
    auto* real = static_cast<CSequenceRealTrack*>(SequenceTrack_New(kTrackReal));
    real->builtinParameter = parameter;
    std::vector<CTrackKeyBase*> keys;
    for (size_t c = 0; c < values.size(); ++c)
        keys.push_back(RealKey(values[c], int(c)));
    AddKeyframe(real->store, 0, 1, keys);
    track->PushSubTrack(real);
    return track;
}

CSequenceBaseTrack* ColourTrackWith(int type, uint32_t colour) {
    CSequenceBaseTrack* track = SequenceTrack_New(type);
    auto* tint = static_cast<CSequenceColorTrack*>(SequenceTrack_New(kTrackColour));
    tint->builtinParameter = 10;
    AddKeyframe(tint->store, 0, 1, {ColourKey(colour)});
    track->PushSubTrack(tint);
    return track;
}

// The node of the n-th evaluated track of a level.
const TrackEvalNode* NodeAt(const TrackEvalNode* first, int n) {
    while (first && n-- > 0)
        first = first->next;
    return first;
}

TEST_F(SequencePlayback, ChildTransformsNestInTheirGroups) {
    CSequenceBaseTrack* group = TrackWith(kTrackGroup, 14, {10, 20});
    group->PushSubTrack(TrackWith(kTrackGroup, 14, {5, 0}));
    sequence->PushTrack(group);
    CSequenceInstance* instance = Start(100, 0);
    CSequenceManager::Update(&room);
    const TrackEvalNode* outer = instance->evalTree;
    ASSERT_NE(outer, nullptr);
    const TrackEvalNode* inner = outer->firstChild;
    ASSERT_NE(inner, nullptr);
    Matrix both;
    Matrix_Multiply(&both, inner->matrix, outer->matrix);
    EXPECT_FLOAT_EQ(both.m[12], 15);
    EXPECT_FLOAT_EQ(both.m[13], 20);
    EXPECT_EQ(inner->parent, outer);
}

// Planar matrix with the given (0, 1, 4, 5, 12, 13) entries.
Matrix Planar(float m0, float m1, float m4, float m5, float m12, float m13) {
    Matrix m;
    Matrix_SetIdentity(&m);
    m.m[0] = m0, m.m[1] = m1, m.m[4] = m4, m.m[5] = m5, m.m[12] = m12, m.m[13] = m13;
    return m;
}

bool SameBits(const Matrix& a, const Matrix& b) {
    return std::memcmp(a.m, b.m, sizeof a.m) == 0;
}

// Playback composes its transforms the 2D way: every bit, signed zeros and
// overflow included, must be the 4x4 product's, and what is not a finite
// planar matrix must still get the 4x4 product.
TEST(SequenceTransforms, PlanarProductsKeepEveryBitOfTheFullProduct) {
    const float inf = std::numeric_limits<float>::infinity();
    Matrix perspective = Planar(1, 0, 0, 1, 2, 3);
    perspective.m[11] = 1;
    Matrix deep = Planar(2, 0, 0, 2, 0, 0);
    deep.m[14] = 5;
    Matrix negativeZeroCorner = Planar(1, 0, 0, 1, 0, 0);
    negativeZeroCorner.m[2] = -0.0f;
    const struct {
        Matrix a, b;
    } cases[] = {
        {Planar(0.5f, -0.866f, 0.866f, 0.5f, 10, -4), Planar(2, 0, 0, -3, 100, 7)},
        {Planar(-1, -0.0f, 0, 1, 0, 0), Planar(0, 0, 1, 1, 0, 0)},           // -0 + -0 summed from +0
        {Planar(-0.0f, 0, 0, -0.0f, -0.0f, -0.0f), Planar(1, 0, 0, 1, -0.0f, 0)},
        {Planar(3e38f, 3e38f, 1, 1, 0, 0), Planar(10, -10, 10, 10, 0, 0)}, // overflow: inf - inf
        {Planar(1, 0, 0, 1, inf, 0), Planar(1, 0, 0, 1, 0, 0)},            // inf meets the zeros
        {Planar(1, 0, 0, 1, 0, 0), Planar(std::nanf(""), 0, 0, 1, 0, 0)},
        {perspective, Planar(2, 1, -1, 2, 4, 5)},
        {Planar(2, 1, -1, 2, 4, 5), deep},
        {negativeZeroCorner, Planar(2, 1, -1, 2, 4, 5)},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        Matrix full, planar;
        Matrix_Multiply(&full, cases[i].a, cases[i].b);
        Matrix_MultiplyPlanar(&planar, cases[i].a, cases[i].b);
        EXPECT_TRUE(SameBits(full, planar)) << "product " << i;
        planar = cases[i].a;
        Matrix_MultiplyPlanar(&planar, planar, cases[i].b);
        EXPECT_TRUE(SameBits(full, planar)) << "product into its first operand " << i;
    }
}

TEST(SequenceTransforms, PlanarTrackTransformsKeepEveryBitOfTheFullOne) {
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float x, y, xscale, yscale, rotation, xorigin, yorigin;
    } cases[] = {
        {0, 0, 1, 1, 0, 0, 0},
        {12.5f, -3, 1, 1, 37, 0, 0},
        {1, 2, -1, 1, 0, 0, 0}, // mirrored: sin 0 meets a negative scale
        {1, 2, 1, -1, 180, 4, -6},
        {-0.0f, -0.0f, -0.0f, 2, 90, -0.0f, 3},
        {5, 5, 0, 0, 45, 8, 8},
        {1e30f, 1e30f, 1e30f, 1e30f, 30, 1e30f, 1e30f}, // overflows on the way
        {inf, 0, 1, 1, 10, 0, 0},
        {0, 0, 1, 1, std::nanf(""), 0, 0},
    };
    Matrix mirrored = Planar(-1, 0, 0, 1, 40, 2);
    Matrix perspective = Planar(1, 0, 0, 1, 0, 0);
    perspective.m[3] = 0.5f;
    Matrix identity;
    Matrix_SetIdentity(&identity);
    const Matrix parents[] = {identity, Planar(0.8f, 0.6f, -0.6f, 0.8f, -7, 11), mirrored, perspective};
    for (size_t i = 0; i < std::size(cases); ++i)
        for (size_t j = 0; j < std::size(parents); ++j) {
            const auto& c = cases[i];
            Matrix full = parents[j], planar = parents[j];
            Matrix_BuildTrackTransform(&full, c.x, c.y, c.xscale, c.yscale, c.rotation, c.xorigin, c.yorigin);
            Matrix_BuildTrackTransformPlanar(&planar, c.x, c.y, c.xscale, c.yscale, c.rotation, c.xorigin,
                                             c.yorigin);
            EXPECT_TRUE(SameBits(full, planar)) << "case " << i << " under parent " << j;
            planar = parents[j];
            Matrix_SetTrackTransformPlanar(&planar, c.x, c.y, c.xscale, c.yscale, c.rotation, c.xorigin,
                                           c.yorigin);
            Matrix_SetIdentity(&full);
            Matrix_BuildTrackTransform(&full, c.x, c.y, c.xscale, c.yscale, c.rotation, c.xorigin, c.yorigin);
            EXPECT_TRUE(SameBits(full, planar)) << "case " << i << " from the identity";
        }
    // Every angle's sine and cosine as the rotation matrix has them.
    for (float rotation = -725; rotation < 725; rotation += 0.37f) {
        Matrix full, planar;
        Matrix_SetIdentity(&full);
        Matrix_BuildTrackTransform(&full, 3, 4, 1.5f, 0.5f, rotation, 2, 1);
        Matrix_SetTrackTransformPlanar(&planar, 3, 4, 1.5f, 0.5f, rotation, 2, 1);
        ASSERT_TRUE(SameBits(full, planar)) << "rotation " << rotation;
    }
}

TEST_F(SequencePlayback, ColourMultipliesDownTheTree) {
    const uint32_t half = 0xFF808080u;  // alpha 1, each colour 0.5
    const uint32_t redHalf = 0xFFFFFF80u; // red 0.5, green and blue 1
    CSequenceBaseTrack* group = ColourTrackWith(kTrackGroup, redHalf);
    group->PushSubTrack(ColourTrackWith(kTrackGroup, half));
    group->PushSubTrack(SequenceTrack_New(kTrackGroup)); // none of its own; pushed to the head
    sequence->PushTrack(group);
    CSequenceInstance* instance = Start();
    CSequenceManager::Update(&room);
    const TrackEvalNode* plain = NodeAt(instance->evalTree->firstChild, 0);
    const TrackEvalNode* tinted = NodeAt(instance->evalTree->firstChild, 1);
    ASSERT_NE(tinted, nullptr);
    const float wantPlain[4] = {128 / 255.0f, 1, 1, 1};
    const float wantTinted[4] = {128 / 255.0f * 128 / 255.0f, 128 / 255.0f, 128 / 255.0f, 1};
    for (int c = 0; c < 4; ++c) {
        EXPECT_NEAR(plain->colormultiply[c], wantPlain[c], 1e-5) << c;
        EXPECT_NEAR(tinted->colormultiply[c], wantTinted[c], 1e-5) << c;
    }
}

TEST_F(SequencePlayback, ADisabledTrackLeavesItsNodeToTheNextSibling) {
    CSequenceBaseTrack* second = TrackWith(kTrackGroup, 14, {7, 0});
    CSequenceBaseTrack* first = TrackWith(kTrackGroup, 14, {3, 0});
    sequence->PushTrack(second);
    sequence->PushTrack(first);
    CSequenceInstance* instance = Start();
    CSequenceManager::Update(&room);
    EXPECT_EQ(NodeAt(instance->evalTree, 0)->track, first);
    EXPECT_EQ(NodeAt(instance->evalTree, 1)->track, second);
    first->SetEnabled(false);
    instance->headPosition = 3; // a new head evaluates again
    CSequenceManager::Update(&room);
    const TrackEvalNode* node = NodeAt(instance->evalTree, 0);
    EXPECT_EQ(node->track, second);
    EXPECT_FLOAT_EQ(node->matrix.m[12], 7);
}

TEST_F(SequencePlayback, ANestedSequencePlaysAtItsOwnSpeed) {
    sequence->playbackSpeedType = 0;
    sequence->playbackSpeed = 30;
    CSequence* nested = CSequenceManager::NewSequence();
    nested->length = 40;
    nested->playbackSpeed = 60;
    // The nested sequence's group moves with its head: x = head.
    CSequenceBaseTrack* mover = SequenceTrack_New(kTrackGroup);
    auto* x = static_cast<CSequenceRealTrack*>(SequenceTrack_New(kTrackReal));
    x->builtinParameter = 14;
    x->interpolation = 1;
    AddKeyframe(x->store, 0, 1, {RealKey(0, 0), RealKey(0, 1)});
    AddKeyframe(x->store, 40, 1, {RealKey(40, 0), RealKey(0, 1)});
    mover->PushSubTrack(x);
    nested->PushTrack(mover);

    CSequenceBaseTrack* holder = SequenceTrack_New(kTrackSequence);
    auto* key = NewKey<CSequenceTrackKey>();
    key->sequence = nested->id;
    AddKeyframe(holder->store, 20, 10, {key});
    sequence->PushTrack(holder);
    CSequenceInstance* instance = Start();
    instance->headPosition = 24; // 25 after this step
    GameSpeedTimer::SetFPS(30);
    CSequenceManager::Update(&room);
    const TrackEvalNode* node = instance->evalTree;
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->nested, nested);
    ASSERT_NE(node->firstChild, nullptr);
    EXPECT_NEAR(node->firstChild->matrix.m[12], 10, 1e-4);
}

class SequenceInstances : public WorldFixture {
protected:
    void SetUp() override {
        WorldFixture::SetUp();
        AddObject(0, ObjectProperties{});
        Layers_Install();
        SequencePlayback_Install();
        Room_SetCurrent(&room);
        GameSpeedTimer::SetFPS(60);
        sequence = CSequenceManager::NewSequence();
        sequence->length = 60;
        sequence->loopMode = 1;
        sequence->playbackSpeedType = 1;
        sequence->playbackSpeed = 1;
    }
    void TearDown() override {
        for (CInstance* made : m_made)
            Instance_Table().Delete(made->id);
        Room_SetCurrent(nullptr);
        Layer_ReleaseStore(&room);
        Sequence_FreeAll();
        WorldFixture::TearDown();
    }
    // A live instance of object 0 that the id table knows.
    CInstance* Target(int id) {
        CInstance* target = Instance_Create(0, 0, id, 0, true);
        m_made.push_back(target);
        Instance_Table().Insert(id, target);
        return target;
    }
    // The instance track's key of object 0 drives target.
    CSequenceInstance* StartDriving(CSequenceBaseTrack* firstTrack, CInstance* target) {
        sequence->PushTrack(firstTrack);
        CLayer* layer = Layer_Create(&room, 0, "Assets");
        std::unique_ptr<CLayerElement> e = Layer_NewElement(kElementSequence);
        e->sequenceIndex = sequence->id;
        const int id = Layer_AddElement(&room, layer, std::move(e), true);
        CSequenceInstance* instance =
            CSequenceManager::GetInstance(Layer_FindElement(&room, id, nullptr)->sequenceInstance);
        SequenceStack_Push(sequence);
        SequenceInstance_PrepareInstances(instance, sequence->firstTrack, 0, target->id, -1);
        SequenceStack_Pop();
        instance->initialised = 1;
        return instance;
    }
    static CSequenceBaseTrack* InstanceTrack(float from, float length) {
        CSequenceBaseTrack* track = SequenceTrack_New(kTrackInstance);
        auto* key = NewKey<CInstanceTrackKey>();
        key->objectIndex = 0;
        AddKeyframe(track->store, from, length, {key});
        return track;
    }
    RoomModel room;
    CSequence* sequence = nullptr;
};

TEST_F(SequenceInstances, AnInstanceTrackPlacesItsInstanceThroughItsGroup) {
    CInstance* target = Target(100700);
    CSequenceBaseTrack* group = TrackWith(kTrackGroup, 14, {10, 20});
    CSequenceBaseTrack* track = InstanceTrack(0, 30);
    auto* own = static_cast<CSequenceRealTrack*>(SequenceTrack_New(kTrackReal));
    own->builtinParameter = 14;
    AddKeyframe(own->store, 0, 1, {RealKey(5, 0), RealKey(0, 1)});
    track->PushSubTrack(own);
    group->PushSubTrack(track);
    CSequenceInstance* instance = StartDriving(group, target);
    CSequenceManager::Update(&room);
    EXPECT_FLOAT_EQ(target->x, 15);
    EXPECT_FLOAT_EQ(target->y, 20);
    EXPECT_TRUE(target->instanceFlags & int(kInstanceFlagVisible));
    EXPECT_TRUE(target->instanceFlags & int(kInstanceFlagInSequence));
    EXPECT_EQ(target->owningSequence, instance);
    // Past its keyframe the instance is hidden; pausing lets it go.
    instance->headPosition = 40;
    CSequenceManager::Update(&room);
    EXPECT_FALSE(target->instanceFlags & int(kInstanceFlagVisible));
    SequenceInstance_Pause(instance);
    EXPECT_FALSE(target->instanceFlags & int(kInstanceFlagInSequence));
    EXPECT_EQ(target->owningSequence, nullptr);
}

// Tracks with nothing below them sit beside and inside the group: the
// instance is still found by its path, walked or from the plan, and every
// path entry is taken off again.
TEST_F(SequenceInstances, LeafTracksBesideAnInstanceTrackKeepItsPath) {
    CInstance* target = Target(100702);
    CSequenceBaseTrack* group = TrackWith(kTrackGroup, 14, {10, 20});
    group->PushSubTrack(TrackWith(kTrackGroup, 14, {1, 1}));
    group->PushSubTrack(InstanceTrack(0, 30));
    group->PushSubTrack(TrackWith(kTrackGroup, 14, {2, 2}));
    sequence->PushTrack(TrackWith(kTrackGroup, 14, {3, 3}));
    CSequenceInstance* instance = StartDriving(group, target);
    for (const bool flat : {true, false}) {
        SCOPED_TRACE(flat ? "from the plan" : "walked");
        SequencePlayback_SetFlatEvaluation(flat);
        target->x = target->y = 0;
        instance->headPosition = 0;
        CSequenceManager::Update(&room);
        EXPECT_FLOAT_EQ(target->x, 10);
        EXPECT_FLOAT_EQ(target->y, 20);
        EXPECT_EQ(target->owningSequence, instance);
        EXPECT_EQ(SequenceStack_Depth(), 0);
    }
    SequencePlayback_SetFlatEvaluation(true);
}

// A group mirrored in x or in y, turned by 0, 90 or 30 degrees, over an
// instance track of its own rotation 0: the instance takes the group's
// matrix as angle and scales. The matrix S(sx, sy) x Rz(r) has rows
// (sx cos r, -sx sin r) and (sy sin r, sy cos r); its angle is
// -atan2(-sx sin r, sx cos r), and a negative determinant (a mirror) flips
// the x scale and turns the angle back by 180 unless the angle is the
// node's own rotation, when the y scale is flipped instead.
TEST_F(SequenceInstances, AMirroredGroupFlipsTheInstancesScaleAndTurnsItsAngle) {
    const struct {
        const char* what;
        float sx, sy, rotation;
        float xscale, yscale, angle; // angle in [0, 360)
    } cases[] = {
        {"x mirror at 0", -1, 1, 0, -1, 1, 0},     // angle 180 differs from 0: x flipped, 180 - 180
        {"y mirror at 0", 1, -1, 0, 1, -1, 0},     // angle 0 is the node's: y flipped
        {"x mirror at 90", -1, 1, 90, -1, 1, 90},  // angle -90, then -270
        {"y mirror at 30", 1, -1, 30, -1, 1, 210}, // angle 30 differs from 0: -150
    };
    int id = 100710;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A sequence and an instance of each case's own, beside the others.
        CSequence* first = sequence;
        sequence = CSequenceManager::NewSequence();
        sequence->length = first->length;
        sequence->loopMode = first->loopMode;
        sequence->playbackSpeedType = first->playbackSpeedType;
        sequence->playbackSpeed = first->playbackSpeed;
        CInstance* target = Target(id++);
        CSequenceBaseTrack* group = TrackWith(kTrackGroup, 15, {c.sx, c.sy});
        auto* turn = static_cast<CSequenceRealTrack*>(SequenceTrack_New(kTrackReal));
        turn->builtinParameter = 8;
        AddKeyframe(turn->store, 0, 1, {RealKey(c.rotation, 0)});
        group->PushSubTrack(turn);
        CSequenceBaseTrack* track = InstanceTrack(0, 30);
        auto* scale = static_cast<CSequenceRealTrack*>(SequenceTrack_New(kTrackReal));
        scale->builtinParameter = 15;
        AddKeyframe(scale->store, 0, 1, {RealKey(1, 0), RealKey(1, 1)});
        track->PushSubTrack(scale);
        group->PushSubTrack(track);
        StartDriving(group, target);
        CSequenceManager::Update(&room);
        EXPECT_NEAR(target->imageXScale, c.xscale, 1e-5);
        EXPECT_NEAR(target->imageYScale, c.yscale, 1e-5);
        const float turned = std::fmod(std::fmod(target->imageAngle - c.angle, 360.0f) + 360.0f, 360.0f);
        EXPECT_NEAR(std::min(turned, 360.0f - turned), 0, 1e-3) << target->imageAngle;
    }
}

// Letting the element go destroys what its instance tracks made and only
// releases an instance a script handed over.
TEST_F(SequenceInstances, AnElementLetGoDestroysTheInstancesItMadeOnly) {
    CInstance* handed = Target(100703);
    sequence->PushTrack(InstanceTrack(0, 30)); // object 0: made by the sequence
    auto* other = SequenceTrack_New(kTrackInstance);
    auto* key = NewKey<CInstanceTrackKey>();
    key->objectIndex = 1;
    AddKeyframe(other->store, 0, 30, {key});
    sequence->PushTrack(other);
    AddObject(1, ObjectProperties{});
    CLayer* layer = Layer_Create(&room, 0, "Assets");
    std::unique_ptr<CLayerElement> e = Layer_NewElement(kElementSequence);
    e->sequenceIndex = sequence->id;
    CLayerElement* element = Layer_FindElement(&room, Layer_AddElement(&room, layer, std::move(e), true), nullptr);
    CSequenceInstance* instance = CSequenceManager::GetInstance(element->sequenceInstance);
    SequenceStack_Push(sequence);
    SequenceInstance_PrepareInstances(instance, sequence->firstTrack, 1, handed->id, -1);
    SequenceStack_Pop();
    CSequenceManager::Update(&room);

    std::vector<CInstance*> made;
    for (const auto& [path, entry] : instance->instances)
        if (entry.created == 1) made.push_back(Instance_FindById(entry.instanceId));
    ASSERT_EQ(made.size(), 1u);
    ASSERT_NE(made[0], nullptr);
    m_made.push_back(made[0]); // freed with the fixture's own
    EXPECT_EQ(made[0]->owningSequence, instance);
    EXPECT_EQ(handed->owningSequence, instance);

    Layer_ReleaseSequenceInstance(&room, element);
    EXPECT_TRUE(made[0]->instanceFlags & kInstanceFlagDestroyed);
    EXPECT_EQ(made[0]->owningSequence, nullptr);
    EXPECT_FALSE(handed->instanceFlags & kInstanceFlagDestroyed);
    EXPECT_FALSE(handed->instanceFlags & int(kInstanceFlagInSequence));
    EXPECT_EQ(handed->owningSequence, nullptr);
}

// A paused instance never updated is still prepared at its first update
// (its instance made) while its head stays; a script's override of the
// element's angle has the paused element evaluated in that step, and the
// flag is cleared by it.
TEST_F(SequenceInstances, APausedInstanceIsPreparedAndAnOverrideEvaluatesItOnce) {
    sequence->PushTrack(InstanceTrack(0, 30));
    CLayer* layer = Layer_Create(&room, 0, "Assets");
    std::unique_ptr<CLayerElement> e = Layer_NewElement(kElementSequence);
    e->sequenceIndex = sequence->id;
    CLayerElement* element = Layer_FindElement(&room, Layer_AddElement(&room, layer, std::move(e), true), nullptr);
    CSequenceInstance* instance = CSequenceManager::GetInstance(element->sequenceInstance);
    instance->headPosition = 5;
    SequenceInstance_Pause(instance);
    CSequenceManager::Update(&room);
    EXPECT_EQ(instance->initialised, 1);
    EXPECT_FLOAT_EQ(instance->headPosition, 5);
    ASSERT_EQ(instance->instances.size(), 1u);
    CInstance* made = Instance_FindById(instance->instances.begin()->second.instanceId);
    ASSERT_NE(made, nullptr);
    m_made.push_back(made);
    EXPECT_FLOAT_EQ(made->imageAngle, 0);

    element->angle = 90;
    CSequenceManager::Update(&room);
    EXPECT_FLOAT_EQ(made->imageAngle, 0) << "paused, without an override: not evaluated";
    element->overrideFlags = 0x80000;
    CSequenceManager::Update(&room);
    EXPECT_NEAR(std::fmod(made->imageAngle + 360.0f, 360.0f), 90, 1e-3);
    EXPECT_EQ(element->overrideFlags, 0u);
    EXPECT_FLOAT_EQ(instance->headPosition, 5);
}

// The layer built-ins on the element's live instance.
class SequenceElementBuiltins : public SequencePlayback {
protected:
    double Call(void (*builtin)(RValue*, CInstance*, CInstance*, int, RValue*), std::vector<double> numbers) {
        std::vector<RValue> args(numbers.size());
        for (size_t i = 0; i < numbers.size(); ++i)
            RValue_MakeReal(&args[i], numbers[i]);
        RValue result;
        RValue_MakeUndefined(&result);
        builtin(&result, nullptr, nullptr, int(args.size()), args.data());
        const double value = result.Kind() == RValueKind::Real ? result.real : NAN;
        result.Free();
        return value;
    }
};

TEST_F(SequenceElementBuiltins, HeadPositionAndDirectionAreKeptInRange) {
    CSequenceInstance* instance = Start();
    const double id = elementId;
    struct Case {
        double set;
        float want;
    };
    for (const Case c : {Case{-5, 0}, Case{NAN, 0}, Case{75, 60}, Case{12.5, 12.5f}}) {
        Call(F_LayerSequenceHeadpos, {id, c.set});
        EXPECT_EQ(instance->headPosition, c.want) << c.set;
        EXPECT_EQ(instance->lastHeadPosition, c.want) << c.set;
    }
    Call(F_LayerSequenceHeaddir, {id, -3});
    EXPECT_EQ(Call(F_LayerSequenceGetHeaddir, {id}), -1);
    Call(F_LayerSequenceHeaddir, {id, 0});
    EXPECT_EQ(Call(F_LayerSequenceGetHeaddir, {id}), -1);
    // No element: the defaults.
    EXPECT_EQ(Call(F_LayerSequenceGetHeaddir, {id + 1000}), 1);
    EXPECT_EQ(Call(F_LayerSequenceGetHeadpos, {id + 1000}), -1);
}

// A started element hands its speed scale to its instance only when its
// sequence exists.
TEST_F(SequenceElementBuiltins, TheInstanceTakesTheElementsSpeedScaleOnlyWithItsSequence) {
    layer = Layer_Create(&room, 0, "Assets");
    for (const int index : {sequence->id, sequence->id + 50}) {
        std::unique_ptr<CLayerElement> e = Layer_NewElement(kElementSequence);
        e->sequenceIndex = index;
        e->speedScale = 2.5f;
        const int id = Layer_AddElement(&room, layer, std::move(e), true);
        EXPECT_EQ(Call(F_LayerSequenceGetSpeedscale, {double(id)}), index == sequence->id ? 2.5 : 1.0) << index;
    }
}

TEST_F(SequenceElementBuiltins, PlayRestartsAFinishedRunFromItsEnd) {
    sequence->loopMode = 0;
    CSequenceInstance* instance = Start();
    const double id = elementId;
    instance->headDirection = -1;
    instance->headPosition = 0.5f;
    CSequenceManager::Update(&room);
    ASSERT_EQ(Call(F_LayerSequenceIsFinished, {id}), 1);
    Call(F_LayerSequencePlay, {id});
    EXPECT_EQ(instance->headPosition, 59);
    EXPECT_EQ(instance->finished, 0);
    Call(F_LayerSequencePause, {id});
    EXPECT_EQ(Call(F_LayerSequenceIsPaused, {id}), 1);
    EXPECT_EQ(Call(F_LayerSequenceGetLength, {id}), 60);
}

TEST_F(SequenceElementBuiltins, AnInstanceExistsWhileItsElementDoes) {
    Start();
    EXPECT_EQ(room.layerStore->sequenceElements, std::vector<int>{elementId});
    RValue result, index;
    RValue_MakeUndefined(&result);
    RValue_MakeReal(&index, sequence->id);
    F_SequenceInstanceExists(&result, nullptr, nullptr, 1, &index);
    EXPECT_EQ(result.Kind(), RValueKind::Bool);
    EXPECT_NE(result.real, 0);
    Call(F_LayerSequenceDestroy, {double(elementId)});
    EXPECT_TRUE(room.layerStore->sequenceElements.empty());
    F_SequenceInstanceExists(&result, nullptr, nullptr, 1, &index);
    EXPECT_EQ(result.real, 0);
}

} // namespace

namespace {

const CSequence* g_SpriteOwnSequence = nullptr;

// Gives sprite 0 a sequence of its own, 8 frames long, looping, one frame a
// frame, with a sprite-frames track of keys (time, length, frame); answers
// the track and the services to put back.
CSequenceSpriteFramesTrack* InstallOwnSequence(const std::vector<std::array<float, 3>>& keys,
                                               SequenceServices* saved) {
    CSequence* own = CSequenceManager::NewSequence();
    own->length = 8;
    own->loopMode = 1;
    own->playbackSpeedType = 1;
    own->playbackSpeed = 1;
    auto* frames = static_cast<CSequenceSpriteFramesTrack*>(SequenceTrack_New(kTrackSpriteFrames));
    for (const auto& k : keys) {
        auto* key = NewKey<CSpriteFramesTrackKey>();
        key->imageIndex = int(k[2]);
        AddKeyframe(frames->store, k[0], k[1], {key});
    }
    own->PushTrack(frames);
    g_SpriteOwnSequence = own;
    SequenceServices services = Sequence_Services();
    *saved = services;
    services.spriteSequence = [](int index) { return index == 0 ? g_SpriteOwnSequence : nullptr; };
    Sequence_InstallServices(services);
    return frames;
}

// A sprite whose frames come from its own sequence: image_index follows the
// sprite-frames track at the head, and a script's image_index moves the head.
TEST_F(SequenceInstances, ASpritesOwnSequenceDrivesImageIndex) {
    AddSprite(0, 4, 4, 0, 0, false, false, 4);
    SequenceServices saved;
    CSequenceSpriteFramesTrack* frames = InstallOwnSequence({{0, 2, 0}, {2, 2, 1}, {4, 2, 2}, {6, 2, 3}}, &saved);

    CInstance* instance = Target(100702);
    instance->spriteIndex = 0;
    instance->imageSpeed = 1;
    EXPECT_FLOAT_EQ(Run_ImageIndexToHead(instance, 2.5f), 5);
    EXPECT_FLOAT_EQ(Run_ImageIndexToHead(instance, 6), 12); // a second run through the frames

    // The script showed frame 2: the head jumps to its keyframe, then moves on.
    instance->imageIndex = 2;
    ASSERT_TRUE(Sequence_AdvanceSpriteImage(instance));
    EXPECT_FLOAT_EQ(instance->sequenceFramePosition, 5);
    EXPECT_FLOAT_EQ(instance->imageIndex, frames->EvaluateImageIndex(5));
    // Past the end the loop brings it round.
    instance->sequenceFramePosition = 7.5f;
    instance->imageIndex = frames->EvaluateImageIndex(7.5f);
    Sequence_AdvanceSpriteImage(instance);
    EXPECT_FLOAT_EQ(instance->sequenceFramePosition, 0.5f);

    instance->spriteIndex = 1; // no sequence of its own
    EXPECT_FALSE(Sequence_AdvanceSpriteImage(instance));
    EXPECT_FLOAT_EQ(Run_ImageIndexToHead(instance, 2.5f), 2.5f);
    Sequence_InstallServices(saved);
}

// A room layer's sprite element of such a sprite: each step its head moves
// by the sequence's speed times the element's and wraps by the loop mode;
// the frame is that of the keyframe covering the head, -1 in a gap. An
// element of a sprite without a sequence steps through its frames.
TEST_F(SequenceInstances, ASpriteElementPlaysItsSpritesSequence) {
    AddSprite(0, 4, 4, 0, 0, false, false, 4);
    AddSprite(1, 4, 4, 0, 0, false, false, 4);
    // Keyframes (time, length, frame), with a gap from 4 to 5.
    SequenceServices saved;
    InstallOwnSequence({{0, 2, 3}, {2, 2, 1}, {5, 3, 2}}, &saved);

    CLayer* layer = Layer_Create(&room, 0, "Art");
    auto add = [&](int sprite) {
        std::unique_ptr<CLayerElement> e = Layer_NewElement(kElementSprite);
        e->spriteIndex = sprite;
        e->imageSpeed = 1.5f;
        e->speedType = 1;
        e->layer = layer;
        layer->elements.push_back(std::move(e));
        return layer->elements.back().get();
    };
    CLayerElement* played = add(0);
    CLayerElement* plain = add(1);
    const float heads[] = {1.5f, 3, 4.5f, 6, 7.5f, 1};
    const float shown[] = {3, 1, -1, 2, 2, 3};
    for (int step = 0; step < 6; ++step) {
        Layer_UpdateRoom(&room, 60);
        EXPECT_FLOAT_EQ(played->headPosition, heads[step]) << step;
        EXPECT_FLOAT_EQ(played->imageIndex, shown[step]) << step;
    }
    EXPECT_FLOAT_EQ(plain->imageIndex, 1); // 9 frames on 4, wrapped each step
    Sequence_InstallServices(saved);
}

// layer_sprite_index on a sprite element whose sprite's sequence starts with
// a sprite-frames track wraps the value into the keyframe count and puts the
// head that far into the keyframe; on any other sprite only the image index
// is stored, unwrapped.
TEST_F(SequenceInstances, LayerSpriteIndexMovesTheHeadOfASequenceDrivenSprite) {
    AddSprite(0, 4, 4, 0, 0, false, false, 4);
    AddSprite(1, 4, 4, 0, 0, false, false, 4);
    SequenceServices saved;
    // Keyframes (time, length, frame): three keyframes of uneven lengths.
    InstallOwnSequence({{1, 2, 0}, {3, 3, 1}, {6, 1, 2}}, &saved);
    int count = 0;
    const BuiltinRow* rows = LayerBuiltins_ElementTable(&count);
    BuiltinRoutine setIndex = nullptr;
    for (int i = 0; i < count; ++i)
        if (std::strcmp(rows[i].name, "layer_sprite_index") == 0) setIndex = rows[i].function;
    ASSERT_NE(setIndex, nullptr);
    CLayer* layer = Layer_Create(&room, 0, "Art");
    auto add = [&](int sprite) {
        std::unique_ptr<CLayerElement> e = Layer_NewElement(kElementSprite);
        e->spriteIndex = sprite;
        return Layer_AddElement(&room, layer, std::move(e), true);
    };
    const int played = add(0), plain = add(1);
    struct Case {
        int element;
        double value;
        float index, head;
    };
    const Case cases[] = {
        {played, 1.5, 1.5f, 4.5f},  // keyframe 1 at 3, half of its 3 frames
        {played, 4.25, 1.25f, 3.75f}, // wrapped at 3 keyframes
        {played, -0.5, 2.5f, 6.5f},  // negative values wrap from the end
        {played, 0, 0, 1},          // the first keyframe's start
        {plain, 9.5, 9.5f, 0},      // no sequence: the index only
    };
    for (const Case& c : cases) {
        CLayerElement* e = Layer_FindElement(&room, c.element, nullptr);
        e->headPosition = 0;
        RValue args[2];
        RValue_MakeReal(&args[0], c.element);
        RValue_MakeReal(&args[1], c.value);
        RValue result;
        RValue_MakeUndefined(&result);
        setIndex(&result, nullptr, nullptr, 2, args);
        EXPECT_EQ(result.real, 0) << c.value;
        EXPECT_FLOAT_EQ(e->imageIndex, c.index) << c.value;
        EXPECT_FLOAT_EQ(e->headPosition, c.head) << c.value;
    }
    Sequence_InstallServices(saved);
}

// A write of image_index on a sprite whose frames come from its sequence
// places the frame position inside the keyframe of the wrapped index: its
// time plus the fraction of its length. image_index itself stays unwrapped.
TEST_F(SequenceInstances, SettingImageIndexPlacesTheSequenceFramePosition) {
    AddSprite(0, 4, 4, 0, 0, false, false, 4);
    AddSprite(1, 4, 4, 0, 0, false, false, 12);
    CSequence* own = CSequenceManager::NewSequence();
    own->length = 9;
    auto* frames = static_cast<CSequenceSpriteFramesTrack*>(SequenceTrack_New(kTrackSpriteFrames));
    // Keyframes (time, length) of uneven lengths, the first not at 0.
    const float keys[4][2] = {{1, 2}, {3, 3}, {6, 1}, {7, 2}};
    for (int i = 0; i < 4; ++i) {
        auto* key = NewKey<CSpriteFramesTrackKey>();
        key->imageIndex = i;
        AddKeyframe(frames->store, keys[i][0], keys[i][1], {key});
    }
    own->PushTrack(frames);
    g_SpriteOwnSequence = own;
    SequenceServices services = Sequence_Services();
    const SequenceServices saved = services;
    services.spriteSequence = [](int index) { return index == 0 ? g_SpriteOwnSequence : nullptr; };
    Sequence_InstallServices(services);

    CInstance* instance = Target(100703);
    Instance_SetSpriteIndex(instance, 0);
    struct Case {
        float image, position;
    };
    const Case cases[] = {
        {0, 1},      {1.5f, 4.5f}, {2.25f, 6.25f}, {3.5f, 8},
        {5, 3},      // wraps to keyframe 1
        {-1, 7},     // wraps from below to the last keyframe
        {-0.5f, 8},  // 3.5 once wrapped
    };
    for (const Case& c : cases) {
        Instance_SetImageIndex(instance, c.image);
        EXPECT_FLOAT_EQ(instance->sequenceFramePosition, c.position) << c.image;
        EXPECT_FLOAT_EQ(instance->imageIndex, c.image);
    }
    // A sprite change that puts image_index back to 0 starts the new
    // sprite's sequence at its first keyframe.
    Instance_SetSpriteIndex(instance, 1);
    Instance_SetImageIndex(instance, 9);
    instance->sequenceFramePosition = 42;
    Instance_SetSpriteIndex(instance, 0);
    EXPECT_FLOAT_EQ(instance->imageIndex, 0);
    EXPECT_FLOAT_EQ(instance->sequenceFramePosition, 1);
    // Frames of the sprite's own leave the frame position alone.
    Instance_SetSpriteIndex(instance, 1);
    Instance_SetImageIndex(instance, 2.5f);
    EXPECT_FLOAT_EQ(instance->sequenceFramePosition, 1);
    EXPECT_FLOAT_EQ(instance->imageIndex, 2.5f);
    Sequence_InstallServices(saved);
}

} // namespace
