// Sequence elements drawn over hand-made evaluation nodes and tracks: the
// element's placement about the sequence origin, which frame a graphic track
// shows, disabled against invisible tracks, colours, nested sequences,
// instance tracks, the stencil states of clip masks, and the stack and
// world matrix put back whatever happens.
#include "render/gpu/GpuTestSupport.h"

#include "render/sequencemodel/SequenceDraw.h"

#include <cmath>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// One record for each sprite the drawer is asked for. It holds the call's arguments together with
// the world matrix, render states and stack depth at that moment, because the draw puts all of
// those back before a test can look at them.
struct SeqTest_Draw {
    int sprite = -1, image = -1;
    float x = 0, y = 0, xscale = 0, yscale = 0;
    uint32_t colour = 0;
    float alpha = 0;
    Matrix world{};
    int32_t stencilRef = 0, stencilEnable = 0, stencilFunc = 0, stencilPass = 0, colourWrite = 0,
            depthWrite = 0, alphaTest = 0, alphaRef = 0, alphaFunc = 0;
    int stackDepth = 0;
};

// Both the data the service callbacks look things up in and the log they write to. The maps hold
// plain pointers to sequences and instances that live in the fixture or in a test's body, so those
// objects must last as long as the draws that use them.
struct SeqTest_World {
    std::map<int, SequenceSpriteFacts> sprites;
    std::map<int, const CSequence*> sequences;
    std::map<int, const CSequence*> spriteSequences;
    std::map<int, CSequenceInstance*> instances;
    std::vector<SeqTest_Draw> draws;
    std::vector<int> instancesDrawn;
    std::vector<size_t> pathLengths;
    std::vector<Matrix> instanceWorlds;
    // Makes the sprite callback throw before it records anything, so a draw that fails adds no
    // entry to draws.
    bool throwOnDraw = false;
};
// The service lambdas capture nothing and reach the running test's data through this pointer. They
// use it without a null check, so it has to be set for as long as the services are installed.
SeqTest_World* g_SeqTest = nullptr;

void SeqTest_Install() {
    SequenceServices s;
    s.getInstance = [](int id) -> CSequenceInstance* {
        auto it = g_SeqTest->instances.find(id);
        return it == g_SeqTest->instances.end() ? nullptr : it->second;
    };
    s.getSequence = [](int index) -> const CSequence* {
        auto it = g_SeqTest->sequences.find(index);
        return it == g_SeqTest->sequences.end() ? nullptr : it->second;
    };
    s.spriteSequence = [](int index) -> const CSequence* {
        auto it = g_SeqTest->spriteSequences.find(index);
        return it == g_SeqTest->spriteSequences.end() ? nullptr : it->second;
    };
    // An index that is not in the map returns false and leaves out untouched; this is how the
    // tests present a missing sprite.
    s.spriteFacts = [](int index, SequenceSpriteFacts* out) {
        auto it = g_SeqTest->sprites.find(index);
        if (it == g_SeqTest->sprites.end()) return false;
        *out = it->second;
        return true;
    };
    s.drawSprite = [](int sprite, int image, float x, float y, float xs, float ys, uint32_t colour,
                      float alpha) {
        if (g_SeqTest->throwOnDraw) throw std::runtime_error("draw failed");
        SeqTest_Draw d;
        d.sprite = sprite;
        d.image = image;
        d.x = x, d.y = y, d.xscale = xs, d.yscale = ys, d.colour = colour, d.alpha = alpha;
        // The matrix and states are read inside the call, since a clip mask changes them between
        // its passes and restores them at the end. Reading them after the draw would only show the
        // restored values.
        GR_GetMatrix(MATRIX_WORLD, &d.world);
        const RenderStateManager& rs = RenderStates();
        d.stencilRef = rs.GetRenderState(RS_StencilRef);
        d.stencilEnable = rs.GetRenderState(RS_StencilEnable);
        d.stencilFunc = rs.GetRenderState(RS_StencilFunc);
        d.stencilPass = rs.GetRenderState(RS_StencilPass);
        d.colourWrite = rs.GetRenderState(RS_ColourWriteEnable);
        d.depthWrite = rs.GetRenderState(RS_ZWriteEnable);
        d.alphaTest = rs.GetRenderState(RS_AlphaTestEnable);
        d.alphaRef = rs.GetRenderState(RS_AlphaRef);
        d.alphaFunc = rs.GetRenderState(RS_AlphaFunc);
        d.stackDepth = SequenceStack_Depth();
        g_SeqTest->draws.push_back(d);
    };
    s.findTrackInstance = [](CSequenceInstance*, const std::vector<const void*>& path) {
        // The length is logged before the lookup result is known, so an entry that has no instance
        // still counts as a lookup. Object index 9 stands for that case and returns -1.
        g_SeqTest->pathLengths.push_back(path.size());
        // The entry on top names the instance: its value plus 1000.
        const auto* entry = static_cast<const CInstanceTrackKey*>(path.back());
        return entry->objectIndex == 9 ? -1 : 1000 + entry->objectIndex;
    };
    Sequence_InstallServices(s);
    // Logs the world matrix along with the id, so a test can tell in which space an instance track
    // draws its instances.
    Sequence_SetInstanceDrawer([](int id) {
        g_SeqTest->instancesDrawn.push_back(id);
        Matrix world;
        GR_GetMatrix(MATRIX_WORLD, &world);
        g_SeqTest->instanceWorlds.push_back(world);
    });
}

// Elements 12 and 13 hold the x and y translation; the tests read the same two elements back from
// the recorded world matrices.
Matrix SeqTest_Translate(float x, float y) {
    Matrix m;
    Matrix_SetIdentity(&m);
    m.m[12] = x;
    m.m[13] = y;
    return m;
}

// Where the world matrix takes (x, y).
std::pair<float, float> SeqTest_Map(const Matrix& world, float x, float y) {
    const float in[3] = {x, y, 0};
    float out[4];
    Matrix_TransformPoint(world, in, out);
    return {out[0], out[1]};
}

// One keyframe to build: where it starts, how many frames it lasts, and a value that becomes a
// sequence, object, image or sprite index according to the track's type.
struct SeqTest_KeySpec {
    float frame = 0, length = 1;
    int value = -1;
    bool stretch = false;
};

SeqTest_KeySpec SeqTest_Key(float frame, float length, int value, bool stretch = false) {
    return {frame, length, value, stretch};
}

// A key of the track type's class naming value on a channel.
CTrackKeyBase* SeqTest_NewKey(int type, int channel, int value) {
    // The class made here has to match the key class of the store that SeqTest_NewStore picks for
    // the same type. A new track type needs a case in both switches, or it falls to the graphic
    // key in one of them.
    CTrackKeyBase* key;
    switch (type) {
    case kTrackSequence: {
        auto* k = new CSequenceTrackKey();
        k->sequence = value;
        key = k;
        break;
    }
    case kTrackInstance: {
        auto* k = new CInstanceTrackKey();
        k->objectIndex = value;
        key = k;
        break;
    }
    case kTrackSpriteFrames: {
        auto* k = new CSpriteFramesTrackKey();
        k->imageIndex = value;
        key = k;
        break;
    }
    default: {
        auto* k = new CGraphicTrackKey();
        k->spriteIndex = value;
        key = k;
        break;
    }
    }
    key->channel = channel;
    return key;
}

IKeyframeStore* SeqTest_NewStore(int type) {
    switch (type) {
    case kTrackSequence: return new CKeyFrameStore<CSequenceTrackKey*>();
    case kTrackInstance: return new CKeyFrameStore<CInstanceTrackKey*>();
    case kTrackSpriteFrames: return new CKeyFrameStore<CSpriteFramesTrackKey*>();
    default: return new CKeyFrameStore<CGraphicTrackKey*>();
    }
}

// A new store of the track's type holding the keyframes, each with its key
// on channel 0 and the extra (channel, value) keys.
void SeqTest_SetKeys(CSequenceBaseTrack& track, std::vector<SeqTest_KeySpec> keys,
                     std::vector<std::pair<int, int>> extra = {}) {
    // The track gets a fresh store on each call, so calling this again on the same track leaves it
    // with just the new keyframes. The type must be set beforehand, because both the store and the
    // keys are chosen by it.
    track.store = SeqTest_NewStore(track.type);
    for (const SeqTest_KeySpec& k : keys) {
        KeyChannelMap map{1};
        map.Insert(0, SeqTest_NewKey(track.type, 0, k.value));
        for (auto [channel, value] : extra)
            map.Insert(channel, SeqTest_NewKey(track.type, channel, value));
        track.store->InsertKeyframe(k.frame, k.length, k.stretch, false, &map);
    }
}

// Sets up instance 5 playing sequence 0, with two known sprites and known render states. A test
// attaches tracks to the sequence and evaluation nodes to the instance, calls Draw, and then reads
// what the callbacks logged in world.
class SequenceDrawTest : public GpuNullTest {
protected:
    void SetUp() override {
        GpuNullTest::SetUp();
        // The pointer is set before the services are installed, because the callbacks read it as
        // soon as they are used.
        g_SeqTest = &world;
        SeqTest_Install();
        Matrix identity;
        Matrix_SetIdentity(&identity);
        GR_SetMatrix(MATRIX_WORLD, identity);
        // These states are given known values so that a test can see both what a clip mask sets
        // and what it puts back. The alpha reference of 7, for example, differs from the 0 that
        // the mask passes use.
        RenderStates().SetRenderState(RS_ColourWriteEnable, 15);
        RenderStates().SetRenderState(RS_ZWriteEnable, 1);
        RenderStates().SetRenderState(RS_AlphaTestEnable, 0);
        RenderStates().SetRenderState(RS_AlphaRef, 7);
        RenderStates().SetRenderState(RS_AlphaFunc, 8);
        RenderStates().SetRenderState(RS_StencilEnable, 0);
        // Sprite 1: one 8 x 8 frame with origin 0; sprite 4: four frames at
        // one frame per game frame, origin (2, 3).
        world.sprites[1] = {1, 8, 8, 0, 0, 0, 0, false};
        // A speed type of 1 counts sprite frames per game frame and 0 counts them per second. The
        // frame test overwrites the speed and its type in this entry for each case.
        world.sprites[4] = {4, 16, 16, 2, 3, 1, 1, false};
        sequence.length = 100;
        sequence.playbackSpeed = 60;
        instance.id = 5;
        instance.sequenceIndex = 0;
        world.sequences[0] = &sequence;
        world.instances[5] = &instance;
    }
    void TearDown() override {
        // The services and the instance drawer go before the pointer is cleared, so no installed
        // callback is left that would read a null g_SeqTest.
        Sequence_InstallServices({});
        Sequence_SetInstanceDrawer(nullptr);
        g_SeqTest = nullptr;
        GpuNullTest::TearDown();
    }

    // The element of instance 5 at the origin, untransformed.
    SequenceElementDraw Element() {
        SequenceElementDraw e;
        e.sequenceInstance = 5;
        return e;
    }
    void Draw(const SequenceElementDraw& e) { Layer_DrawSequenceElement(ViewRect{0, 0, 640, 480}, e); }
    // One graphic track of sprite over [0, 100) under one identity node.
    void OneGraphic(int sprite) {
        // Tracks and evaluation nodes are two separate lists walked side by side: the first track
        // that takes a node gets the first node. A test that adds such a track has to add a node
        // at the matching place.
        graphic.type = kTrackGraphic;
        SeqTest_SetKeys(graphic, {SeqTest_Key(0, 100, sprite)});
        sequence.firstTrack = &graphic;
        Matrix_SetIdentity(&node.matrix);
        instance.evalTree = &node;
    }

    SeqTest_World world;
    CSequence sequence;
    CSequenceInstance instance;
    CSequenceBaseTrack graphic;
    TrackEvalNode node;
};

TEST_F(SequenceDrawTest, TheSequenceTurnsAboutItsOriginWhichLandsOnTheElement) {
    OneGraphic(1);
    // The origin is subtracted before the turn and the element's position is added after it. Point
    // (16, 16) becomes (0, 0), stays there under any rotation or scale, and lands on (100, 50).
    sequence.xorigin = 16;
    sequence.yorigin = 16;
    SequenceElementDraw e = Element();
    e.x = 100;
    e.y = 50;
    e.rotation = 90;
    Draw(e);
    ASSERT_EQ(world.draws.size(), 1u);
    const Matrix& w = world.draws[0].world;
    const auto origin = SeqTest_Map(w, 16, 16);
    EXPECT_NEAR(origin.first, 100, 1e-4);
    EXPECT_NEAR(origin.second, 50, 1e-4);
    // 10 to the right of the origin turns a quarter: it stays 10 away, now
    // straight above or below the element (the turn's sense is the matrix
    // library's, as for every rotated draw).
    Matrix rotation;
    Matrix_BuildRotationZ(&rotation, 90);
    const auto turned = SeqTest_Map(rotation, 10, 0);
    const auto right = SeqTest_Map(w, 26, 16);
    EXPECT_NEAR(right.first, 100, 1e-4);
    EXPECT_NEAR(right.second, 50 + turned.second, 1e-4);
    // Checks that the reference point really moved by 10 along y. If it were 0, the comparison
    // before it would also pass for a sequence that was not turned correctly.
    EXPECT_NEAR(std::fabs(turned.second), 10, 1e-4);

    // Scales act about the origin too; the world matrix is back afterwards.
    world.draws.clear();
    e.rotation = 0;
    e.xscale = 2;
    Draw(e);
    // Point (26, 16) lies 10 to the right of the origin, so a scale of 2 puts it at 100 + 10 x 2 =
    // 120, while y stays at 50.
    const auto scaled = SeqTest_Map(world.draws[0].world, 26, 16);
    EXPECT_NEAR(scaled.first, 120, 1e-4);
    EXPECT_NEAR(scaled.second, 50, 1e-4);
    Matrix after;
    GR_GetMatrix(MATRIX_WORLD, &after);
    // In a 4 x 4 matrix stored as 16 values the diagonal is at 0, 5, 10 and 15, so the remainder
    // by 5 picks the ones of the identity that SetUp installed.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(after.m[i], i % 5 == 0 ? 1.0f : 0.0f);
    EXPECT_EQ(SequenceStack_Depth(), 0);
}

// The frame shown is the time since the key's start times the sprite's speed and the node's image
// speed, rounded down and wrapped at the frame count. Head 14 is 4 frames past the key at 10, and
// 4 wraps to 0 in a four-frame sprite.
TEST_F(SequenceDrawTest, AGraphicTrackShowsTheFrameItsKeyHasReached) {
    OneGraphic(4);
    SeqTest_SetKeys(graphic, {SeqTest_Key(10, 20, 4)});
    struct Case {
        float head;
        uint8_t flags;
        float imageindex, imagespeed;
        float spriteSpeed;
        int speedType;
        int image; // -2: not drawn
    };
    const Case cases[] = {
        {16, 0, 0, 1, 1, 1, 2}, // 6 frames past the key at 1 per game frame
        {10, 0, 0, 1, 1, 1, 0},
        {13, 0, 0, 1, 1, 1, 3},
        {14, 0, 0, 1, 1, 1, 0},                      // wraps at the frame count
        {16, kEvalNodeImageSpeed, 0, 0.5f, 1, 1, 3}, // 6 x 0.5 frames
        {16, kEvalNodeImageIndex, 10, 1, 1, 1, 3},   // clamped to the last frame
        {16, kEvalNodeImageIndex, -2, 1, 1, 1, 0},
        {16, 0, 0, 1, 30, 0, 3}, // 30 per second in a 60 per second sequence
        {16, 0, 0, 1, 0, 1, 2},  // no speed: one per frame
        {31, 0, 0, 1, 1, 1, -2}, // past the key
        {9.5f, 0, 0, 1, 1, 1, -2},
    };
    for (const Case& c : cases) {
        world.draws.clear();
        world.sprites[4].speed = c.spriteSpeed;
        world.sprites[4].speedType = c.speedType;
        // The mask says which node properties count. With the image index flag the result is
        // clamped to the sprite's frames instead of wrapped, so 10 shows frame 3 and -2 shows
        // frame 0.
        node.propertyMask = c.flags;
        node.imageindex = c.imageindex;
        node.imagespeed = c.imagespeed;
        // Setting both heads to the same value gives the draw a head that did not move, so no key
        // can count as crossed on the way.
        instance.headPosition = instance.lastHeadPosition = c.head;
        Draw(Element());
        if (c.image == -2) {
            EXPECT_TRUE(world.draws.empty()) << c.head;
            continue;
        }
        ASSERT_EQ(world.draws.size(), 1u) << c.head;
        EXPECT_EQ(world.draws[0].image, c.image) << "head " << c.head << " flags " << int(c.flags);
    }
    // A single-frame sprite always shows frame 0, its top-left at the node.
    SeqTest_SetKeys(graphic, {SeqTest_Key(10, 20, 1)});
    instance.headPosition = instance.lastHeadPosition = 16;
    world.draws.clear();
    Draw(Element());
    ASSERT_EQ(world.draws.size(), 1u);
    EXPECT_EQ(world.draws[0].image, 0);
    // A missing sprite draws nothing.
    SeqTest_SetKeys(graphic, {SeqTest_Key(10, 20, 99)});
    world.draws.clear();
    Draw(Element());
    EXPECT_TRUE(world.draws.empty());
}

// The frames track shows image 3 over [0, 1), 1 over [1, 2) and 2 over [2, 4). Head 3 therefore
// expects image 2, where the sprite's plain speed of one frame per game frame would have given 3.
TEST_F(SequenceDrawTest, ASpriteWithItsOwnSequenceTakesTheFrameOfItsFramesTrack) {
    OneGraphic(4);
    CSequenceBaseTrack frames;
    frames.type = kTrackSpriteFrames;
    SeqTest_SetKeys(frames, {SeqTest_Key(0, 1, 3), SeqTest_Key(1, 1, 1), SeqTest_Key(2, 2, 2)});
    CSequence own;
    own.length = 4;
    // Loop mode 1 wraps the head at the length of 4, so head 5 is looked up as 1 and finds the
    // second keyframe.
    own.loopMode = 1;
    own.playbackSpeed = 60; // per second, as the outer sequence
    own.firstTrack = &frames;
    world.spriteSequences[4] = &own;
    const std::pair<float, int> cases[] = {{0, 3}, {1.5f, 1}, {3, 2}, {5, 1}}; // 5 wraps to 1
    for (const auto& [head, image] : cases) {
        world.draws.clear();
        instance.headPosition = instance.lastHeadPosition = head;
        Draw(Element());
        ASSERT_EQ(world.draws.size(), 1u);
        EXPECT_EQ(world.draws[0].image, image) << head;
    }
}

// Four tracks share two nodes. The disabled track and the real track take none, the invisible one
// uses up the first, and the shown one gets the second. The x translation of 2 in the recorded
// matrix proves which node was used.
TEST_F(SequenceDrawTest, ADisabledTrackTakesNoNodeAndAnInvisibleOneTakesItsNodeButDrawsNothing) {
    CSequenceBaseTrack disabled, invisible, real, shown;
    disabled.type = invisible.type = shown.type = kTrackGraphic;
    real.type = kTrackReal;
    disabled.SetEnabled(false);
    invisible.SetVisible(false);
    SeqTest_SetKeys(disabled, {SeqTest_Key(0, 100, 1)});
    SeqTest_SetKeys(invisible, {SeqTest_Key(0, 100, 1)});
    SeqTest_SetKeys(shown, {SeqTest_Key(0, 100, 4)});
    disabled.next = &real;
    real.next = &invisible;
    invisible.next = &shown;
    sequence.firstTrack = &disabled;
    TrackEvalNode first, second;
    first.matrix = SeqTest_Translate(1, 0);
    second.matrix = SeqTest_Translate(2, 0);
    first.next = &second;
    instance.evalTree = &first;
    Draw(Element());
    ASSERT_EQ(world.draws.size(), 1u);
    EXPECT_EQ(world.draws[0].sprite, 4);
    EXPECT_EQ(world.draws[0].world.m[12], 2.0f);
    // The sprite's origin offsets the draw, so its top-left sits on the node.
    EXPECT_EQ(world.draws[0].x, 2.0f);
    EXPECT_EQ(world.draws[0].y, 3.0f);
    // Two tracks on the stack: the sequence and the graphic track.
    EXPECT_EQ(world.draws[0].stackDepth, 2);
}

TEST_F(SequenceDrawTest, ColourAlphaAndSizeComeFromTheNodeAndTheElement) {
    OneGraphic(4);
    // Each channel is the element's colour times the sum of multiply and add, limited to its
    // maximum. Red is 200 x 0.5 = 100, green 100 x (1 + 0.5) = 150, blue 255 x 2 is held at 255,
    // and alpha 0.8 x 1.5 = 1.2 is held at 1.
    node.colormultiply[0] = 0.5f, node.colormultiply[1] = 1, node.colormultiply[2] = 2,
    node.colormultiply[3] = 1;
    node.coloradd[0] = 0, node.coloradd[1] = 0.5f, node.coloradd[2] = 0, node.coloradd[3] = 0.5f;
    node.propertyMask = kEvalNodeWidth | kEvalNodeHeight;
    node.width = 32;
    node.height = 8;
    SequenceElementDraw e = Element();
    e.red = 200, e.green = 100, e.blue = 255;
    e.alpha = 0.8f;
    e.layerX = 5, e.layerY = 7;
    Draw(e);
    ASSERT_EQ(world.draws.size(), 1u);
    const SeqTest_Draw& d = world.draws[0];
    EXPECT_EQ(d.colour, 100u | 150u << 8 | 255u << 16);
    EXPECT_EQ(d.alpha, 1.0f);
    // A node size becomes a scale against the 16 x 16 sprite: 32 / 16 = 2 and 8 / 16 = 0.5. The
    // origin offset is scaled with it before the layer offset is added, giving x = 5 + 2 x 2 = 9
    // and y = 7 + 3 x 0.5 = 8.5.
    EXPECT_EQ(d.xscale, 2.0f);
    EXPECT_EQ(d.yscale, 0.5f);
    EXPECT_EQ(d.x, 5 + 2 * 2.0f);
    EXPECT_EQ(d.y, 7 + 3 * 0.5f);

    // A nine-sliced sprite stretches instead of being scaled by the node.
    world.draws.clear();
    world.sprites[4].nineSlice = true;
    // With the size flags cleared, the width and height still stored in the node no longer count,
    // and the scale has to come from its matrix.
    node.propertyMask = 0;
    node.matrix.m[0] = 3;
    node.matrix.m[5] = 2;
    Draw(e);
    ASSERT_EQ(world.draws.size(), 1u);
    EXPECT_EQ(world.draws[0].xscale, 3.0f);
    EXPECT_EQ(world.draws[0].yscale, 2.0f);
    EXPECT_EQ(world.draws[0].x, 5 + 2 * 3.0f);
    // The scale has moved out of the world matrix into the draw's own scale arguments. Left in
    // both places it would be applied twice, making the sprite 9 times as wide instead of 3.
    EXPECT_EQ(world.draws[0].world.m[0], 1.0f);
    EXPECT_EQ(world.draws[0].world.m[5], 1.0f);
}

TEST_F(SequenceDrawTest, ANestedSequenceKeyDrawsOnlyWhileTheWholeHeadIsInsideIt) {
    // The nested sequence shows sprite 4 from its frame 0 at one frame per
    // game frame.
    CSequenceBaseTrack inner;
    inner.type = kTrackGraphic;
    SeqTest_SetKeys(inner, {SeqTest_Key(0, 100, 4)});
    CSequence nested;
    nested.length = 100;
    nested.playbackSpeed = 60;
    nested.firstTrack = &inner;
    world.sequences[3] = &nested;
    CSequenceBaseTrack outer;
    outer.type = kTrackSequence;
    SeqTest_SetKeys(outer, {SeqTest_Key(2, 2, 3)});
    sequence.firstTrack = &outer;
    TrackEvalNode outerNode, innerNode;
    Matrix_SetIdentity(&outerNode.matrix);
    Matrix_SetIdentity(&innerNode.matrix);
    // The nested sequence's tracks take their nodes from the children of the sequence track's
    // node, not from its siblings.
    outerNode.firstChild = &innerNode;
    instance.evalTree = &outerNode;
    struct Case {
        float previous, head;
        int image; // -1: not drawn
    };
    // The key covers frames 2 and 3, and it is the whole part of the head that is tested. Head 3.7
    // counts as 3 and shows inner frame 3 - 2 = 1; playing backwards, 2.5 counts as 2 and shows
    // frame 0.
    const Case cases[] = {
        {0, 5.5f, -1}, // crossed the key, but 5 is past it
        {0, 3.7f, 1},  // 3 - 2 frames into the key
        {3.9f, 2.5f, 0},
        {6, 7, -1}, // never reached
    };
    for (const Case& c : cases) {
        world.draws.clear();
        instance.lastHeadPosition = c.previous;
        instance.headPosition = c.head;
        // The direction is kept in step with the two heads, so the case from 3.9 to 2.5 is drawn
        // as backward playback.
        instance.headDirection = c.head < c.previous ? -1 : 1;
        Draw(Element());
        if (c.image < 0) {
            EXPECT_TRUE(world.draws.empty()) << c.head;
            continue;
        }
        ASSERT_EQ(world.draws.size(), 1u) << c.head;
        EXPECT_EQ(world.draws[0].image, c.image) << c.head;
        // sequence, sequence track, key, entry, nested sequence, inner track
        EXPECT_EQ(world.draws[0].stackDepth, 6);
    }
    EXPECT_EQ(SequenceStack_Depth(), 0);
}

TEST_F(SequenceDrawTest, InstanceTracksDrawTheirInstancesInRoomSpace) {
    CSequenceBaseTrack track;
    track.type = kTrackInstance;
    // Channel 1 is empty, 2 made no instance, and index 0 names a resource too.
    SeqTest_SetKeys(track, {SeqTest_Key(0, 100, 2)}, {{1, -1}, {2, 9}, {3, 4}, {4, 0}});
    sequence.firstTrack = &track;
    node.matrix = SeqTest_Translate(30, 40);
    instance.evalTree = &node;
    SequenceElementDraw e = Element();
    e.x = 10;
    Draw(e);
    // The stub adds 1000 to each object index, so 2, 4 and 0 come back as 1002, 1004 and 1000, in
    // channel order. The 0 must not be mistaken for an empty key; only -1 is.
    EXPECT_EQ(world.instancesDrawn, (std::vector<int>{1002, 1004, 1000}));
    // The path playback made the instances under: sequence, track,
    // keyframe, entry.
    EXPECT_EQ(world.pathLengths, (std::vector<size_t>{4, 4, 4, 4}));
    // The node is moved by (30, 40) and the element by 10, yet no translation may reach the
    // instances. They are drawn at their own room positions, so the sequence's matrix would shift
    // them a second time.
    for (const Matrix& m : world.instanceWorlds) {
        EXPECT_EQ(m.m[12], 0.0f);
        EXPECT_EQ(m.m[13], 0.0f);
    }
    // An element whose sequence instance is gone draws nothing.
    world.instancesDrawn.clear();
    e.sequenceInstance = 6;
    Draw(e);
    EXPECT_TRUE(world.instancesDrawn.empty());
}

// A clip mask of sprite 1 (mask) over sprite 4 (subject): mask, subject,
// mask again, with the stencil states of each pass.
class SequenceClipTest : public SequenceDrawTest {
protected:
    // Links the five tracks and the five nodes into trees of the same shape. The caller owns all
    // of them and keeps them alive through the draw. Neither art track has a following track,
    // which lets a test hang more tracks after the subject's art.
    void Build(CSequenceBaseTrack& clip, CSequenceBaseTrack& mask, CSequenceBaseTrack& maskArt,
               CSequenceBaseTrack& subject, CSequenceBaseTrack& subjectArt, TrackEvalNode* nodes,
               int maskSprite, int subjectSprite) {
        clip.type = kTrackClipMask;
        mask.type = kTrackClipMaskMask;
        subject.type = kTrackClipMaskSubject;
        maskArt.type = subjectArt.type = kTrackGraphic;
        SeqTest_SetKeys(maskArt, {SeqTest_Key(0, 100, maskSprite)});
        SeqTest_SetKeys(subjectArt, {SeqTest_Key(0, 100, subjectSprite)});
        clip.firstSubTrack = &mask;
        mask.next = &subject;
        mask.firstSubTrack = &maskArt;
        subject.firstSubTrack = &subjectArt;
        // nodes: clip, mask, mask art, subject, subject art.
        for (int i = 0; i < 5; ++i)
            Matrix_SetIdentity(&nodes[i].matrix);
        nodes[0].firstChild = &nodes[1];
        nodes[1].next = &nodes[3];
        nodes[1].firstChild = &nodes[2];
        nodes[3].firstChild = &nodes[4];
    }
};

TEST_F(SequenceClipTest, TheSubjectDrawsWhereTheMaskMarkedAndTheMarksAreErased) {
    CSequenceBaseTrack clip, mask, maskArt, subject, subjectArt;
    TrackEvalNode nodes[5];
    Build(clip, mask, maskArt, subject, subjectArt, nodes, 1, 4);
    sequence.firstTrack = &clip;
    instance.evalTree = &nodes[0];
    // A value that no pass of the clip mask uses, so finding 42 again afterwards shows that the
    // reference was restored and not merely left by the last pass.
    RenderStates().SetRenderState(RS_StencilRef, 42);
    Draw(Element());
    ASSERT_EQ(world.draws.size(), 3u);
    struct Expect {
        int sprite;
        int32_t ref, enable, func, pass, colourWrite, depthWrite, alphaTest, alphaRef, alphaFunc;
    };
    // One row for each pass, in drawing order. With the stencil at 0, the mask's reference of 1 is
    // greater and writes 1; the subject then passes because 1 <= 1; the last pass matches the 1
    // and removes it.
    const Expect expected[] = {
        // Mark where the mask has alpha: greater than the stencil, replace.
        {1, 1, 1, 5, 3, 0, 0, 1, 0, 5},
        // Draw where marked (1 <= stencil), colour and depth writes as before.
        {4, 1, 1, 4, 7, 15, 1, 0, 7, 8},
        // Erase the marks where equal, writing no colour.
        {1, 1, 1, 3, 2, 0, 0, 1, 0, 5},
    };
    for (size_t i = 0; i < 3; ++i) {
        const SeqTest_Draw& d = world.draws[i];
        const Expect& x = expected[i];
        EXPECT_EQ(d.sprite, x.sprite) << i;
        EXPECT_EQ(d.stencilRef, x.ref) << i;
        EXPECT_EQ(d.stencilEnable, x.enable) << i;
        EXPECT_EQ(d.stencilFunc, x.func) << i;
        EXPECT_EQ(d.stencilPass, x.pass) << i;
        EXPECT_EQ(d.colourWrite, x.colourWrite) << i;
        EXPECT_EQ(d.depthWrite, x.depthWrite) << i;
        EXPECT_EQ(d.alphaTest, x.alphaTest) << i;
        EXPECT_EQ(d.alphaRef, x.alphaRef) << i;
        EXPECT_EQ(d.alphaFunc, x.alphaFunc) << i;
    }
    // Every state is as it was before the clip mask.
    const RenderStateManager& rs = RenderStates();
    EXPECT_EQ(rs.GetRenderState(RS_StencilRef), 42);
    EXPECT_EQ(rs.GetRenderState(RS_StencilEnable), 0);
    EXPECT_EQ(rs.GetRenderState(RS_ColourWriteEnable), 15);
    EXPECT_EQ(rs.GetRenderState(RS_ZWriteEnable), 1);
    EXPECT_EQ(rs.GetRenderState(RS_AlphaTestEnable), 0);
    EXPECT_EQ(rs.GetRenderState(RS_AlphaRef), 7);
    EXPECT_EQ(rs.GetRenderState(RS_AlphaFunc), 8);
    EXPECT_EQ(ClipMask_Depth(), 0);
    EXPECT_EQ(SequenceStack_Depth(), 0);
}

TEST_F(SequenceClipTest, AnInnerClipMaskTestsForEqualityAndWritesNoColour) {
    CSequenceBaseTrack clip, mask, maskArt, subject, subjectArt;
    TrackEvalNode nodes[5];
    Build(clip, mask, maskArt, subject, subjectArt, nodes, 1, 4);
    CSequenceBaseTrack innerClip, innerMask, innerMaskArt, innerSubject, innerSubjectArt;
    TrackEvalNode inner[5];
    // Copies of sprite 1 under new numbers, so that the inner mask and inner subject can be told
    // from the outer ones in the draw log.
    world.sprites[6] = world.sprites[1];
    world.sprites[7] = world.sprites[1];
    Build(innerClip, innerMask, innerMaskArt, innerSubject, innerSubjectArt, inner, 6, 7);
    // The outer subject holds the inner clip mask after its own art.
    subjectArt.next = &innerClip;
    // The node list is extended at the same place as the track list; without this link the inner
    // clip mask would have no node to draw under.
    nodes[4].next = &inner[0];
    sequence.firstTrack = &clip;
    instance.evalTree = &nodes[0];
    Draw(Element());
    std::vector<int> order;
    for (const SeqTest_Draw& d : world.draws)
        order.push_back(d.sprite);
    // The inner clip mask runs all three of its passes (6, 7, 6) inside the outer subject, and
    // only then does the outer mask 1 come again to erase its marks.
    EXPECT_EQ(order, (std::vector<int>{1, 4, 6, 7, 6, 1}));
    ASSERT_EQ(world.draws.size(), 6u);
    const SeqTest_Draw& innerSubjectDraw = world.draws[3];
    // The second level uses reference 2, one more than the outer mask's 1. Its subject is tested
    // for equality with that 2, not with the outer subject's less-or-equal.
    EXPECT_EQ(innerSubjectDraw.stencilRef, 2);
    EXPECT_EQ(innerSubjectDraw.stencilFunc, 3);
    EXPECT_EQ(innerSubjectDraw.colourWrite, 0);
    EXPECT_EQ(world.draws[2].stencilRef, 2);
    const RenderStateManager& rs = RenderStates();
    EXPECT_EQ(rs.GetRenderState(RS_StencilEnable), 0);
    EXPECT_EQ(rs.GetRenderState(RS_ColourWriteEnable), 15);
    EXPECT_EQ(ClipMask_Depth(), 0);
}

TEST_F(SequenceClipTest, AnErrorInsideAClipMaskPutsTheStatesBack) {
    CSequenceBaseTrack clip, mask, maskArt, subject, subjectArt;
    TrackEvalNode nodes[5];
    Build(clip, mask, maskArt, subject, subjectArt, nodes, 1, 4);
    sequence.firstTrack = &clip;
    instance.evalTree = &nodes[0];
    world.throwOnDraw = true;
    // The throw comes from the first mask draw, when the mask pass has already switched the
    // stencil on and colour writes off. The checks that follow show that those changes are undone
    // while the exception unwinds.
    EXPECT_THROW(Draw(Element()), std::runtime_error);
    const RenderStateManager& rs = RenderStates();
    EXPECT_EQ(rs.GetRenderState(RS_StencilEnable), 0);
    EXPECT_EQ(rs.GetRenderState(RS_ColourWriteEnable), 15);
    EXPECT_EQ(rs.GetRenderState(RS_AlphaTestEnable), 0);
    EXPECT_EQ(ClipMask_Depth(), 0);
    EXPECT_EQ(SequenceStack_Depth(), 0);
    // The next clip mask starts from the saved states again.
    world.throwOnDraw = false;
    Draw(Element());
    ASSERT_EQ(world.draws.size(), 3u);
    // Reference 1 shows that the failed draw did not leave a clip level behind; a leftover level
    // would have made this mask count as an inner one.
    EXPECT_EQ(world.draws[1].stencilRef, 1);
    EXPECT_EQ(world.draws[1].colourWrite, 15);
}

TEST_F(SequenceDrawTest, AnErrorWhileDrawingLeavesTheStackAndWorldMatrixAsTheyWere) {
    OneGraphic(4);
    SequenceElementDraw e = Element();
    // Moves the element so that the world matrix carries a translation of 10 while drawing. At
    // position 0 a matrix that was not put back would look the same as the identity.
    e.x = 10;
    world.throwOnDraw = true;
    EXPECT_THROW(Draw(e), std::runtime_error);
    EXPECT_EQ(SequenceStack_Depth(), 0);
    Matrix after;
    GR_GetMatrix(MATRIX_WORLD, &after);
    EXPECT_EQ(after.m[12], 0.0f);
    // Without an evaluation tree nothing is drawn.
    world.throwOnDraw = false;
    instance.evalTree = nullptr;
    Draw(e);
    EXPECT_TRUE(world.draws.empty());
}

// A plain key covers its start but not its end, so head 2 finds nothing after the key over [0, 2).
// The end of the sequence is the exception: head 10 still finds the last key, and 10.5 does not.
TEST(SequenceKeys, KeysCoverTheirSpanAndStretchedKeysReachTheNext) {
    CSequenceBaseTrack track(kTrackGraphic);
    SeqTest_SetKeys(track, {SeqTest_Key(0, 2, 1), SeqTest_Key(4, 1, 2, true), SeqTest_Key(8, 2, 3)});
    const IKeyframeStore& store = *track.store;
    const std::pair<float, int> cases[] = {{0, 0}, {1.9f, 0}, {2, -1}, {4, 1},      {7.9f, 1},
                                           {8, 2}, {9.9f, 2}, {10, 2}, {10.5f, -1}, {-1, -1}};
    for (const auto& [head, index] : cases)
        EXPECT_EQ(store.FindKeyframeIndex(head, 10), index) << head;
    // A stretched key lasts up to one frame before the next.
    EXPECT_EQ(store.GetKeyframeLength(1, 10), 3.0);
    EXPECT_EQ(store.GetKeyframeLength(2, 10), 2.0);
    EXPECT_EQ(store.GetKeyframeLength(5, 10), 0.0);
}

// For a length of 10, mode 0 stops at the end it passed, mode 1 carries the excess round (12
// becomes 2, -3 becomes 7), and mode 2 reflects it and reverses the direction (12 becomes 10 - 2 =
// 8). A head inside the range is left alone and reports no end.
TEST(SequenceKeys, HeadsWrapByLoopMode) {
    struct Case {
        int playback;
        float head, direction;
        float wrapped, newDirection;
        bool endPassed;
    };
    const Case cases[] = {
        {0, 12, 1, 10, 1, true},  {0, -3, -1, 0, -1, true}, {1, 12, 1, 2, 1, true},
        {1, -3, -1, 7, -1, true}, {2, 12, 1, 8, -1, true},  {1, 5, 1, 5, 1, false},
    };
    CSequence s;
    s.length = 10;
    for (const Case& c : cases) {
        s.loopMode = c.playback;
        // Head and direction are changed in place through pointers, so each case works on copies
        // and keeps its own starting values for the failure message.
        float head = c.head, direction = c.direction;
        bool passed = false;
        Sequence_WrapHeadPosition(s, &head, &direction, &passed);
        EXPECT_EQ(head, c.wrapped) << c.playback << " " << c.head;
        EXPECT_EQ(direction, c.newDirection) << c.playback << " " << c.head;
        EXPECT_EQ(passed, c.endPassed) << c.playback << " " << c.head;
    }
}

// The copy lists entries from the bottom up, in the order they were pushed. The third pop meets an
// empty stack and must leave the depth at 0, since a negative depth would carry over into later
// draws.
TEST(SequenceKeys, TheStackPopsNeverBelowEmpty) {
    int a = 0, b = 0;
    SequenceStack_Push(&a);
    SequenceStack_Push(&b);
    EXPECT_EQ(SequenceStack_Copy(), (std::vector<const void*>{&a, &b}));
    SequenceStack_Pop();
    SequenceStack_Pop();
    SequenceStack_Pop();
    EXPECT_EQ(SequenceStack_Depth(), 0);
}

} // namespace
