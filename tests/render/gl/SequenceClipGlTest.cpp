// A sequence's clip mask on Mesa's llvmpipe, drawn into a surface with a
// depth and stencil buffer: the subject shows only where the mask drew
// pixels with alpha, and the mask itself writes no colour.

#include "GlTestSupport.h"

#include "render/draw/DrawState.h"
#include "render/sequencemodel/SequenceDraw.h"
#include "render/texture/TextureDraw.h"
#include "render/texture/TextureTable.h"

namespace {

// Indexed by sprite number. Sprites 1 and 2 are the mask and the subject; slot 0 stays at -1.
int g_SeqClipGl_Textures[3] = {-1, -1, -1};
// The service lambdas capture nothing, so they find the test's instance and sequence through these
// globals. Both point at locals of the test body and are cleared in TearDown.
CSequenceInstance* g_SeqClipGl_Instance = nullptr;
const CSequence* g_SeqClipGl_Sequence = nullptr;

class SequenceClipGl : public GlDeviceTest {
protected:
    void SetUp() override {
        GlDeviceTest::SetUp();
        // Without a device the textures below could not be made, and the base's skip does not end
        // this function.
        if (IsSkipped()) return;
        render::Texture_ClearTable();
        Graphics_ResetDrawState();
        Graphics_SetInterpolation(false);
        // Mask: 40 x 40, opaque in its left half only. Subject: opaque red.
        std::vector<uint32_t> mask(40 * 40), subject(40 * 40, 0xFF0000FFu);
        // Both halves are white and differ in alpha alone, so a difference in the result comes
        // from alpha and not from colour.
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x)
                mask[size_t(y) * 40 + size_t(x)] = x < 20 ? 0xFFFFFFFFu : 0x00FFFFFFu;
        g_SeqClipGl_Textures[1] = render::Texture_CreateFromData(40, 40, mask.data(), mask.size() * 4);
        g_SeqClipGl_Textures[2] = render::Texture_CreateFromData(40, 40, subject.data(), subject.size() * 4);
        SequenceServices s;
        s.getInstance = [](int id) { return id == 1 ? g_SeqClipGl_Instance : nullptr; };
        s.getSequence = [](int index) { return index == 0 ? g_SeqClipGl_Sequence : nullptr; };
        s.spriteFacts = [](int index, SequenceSpriteFacts* out) {
            // Answers for the two sprites of the test only; other numbers are reported as unknown.
            if (index != 1 && index != 2) return false;
            *out = SequenceSpriteFacts{1, 40, 40, 0, 0, 0, 0, false};
            return true;
        };
        // The sprite number picks the texture directly, and position, scale, colour and alpha are
        // passed on unchanged with no rotation.
        s.drawSprite = [](int sprite, int, float x, float y, float xs, float ys, uint32_t colour,
                          float alpha) {
            render::Texture_DrawExt(g_SeqClipGl_Textures[sprite], 0, 0, x, y, xs, ys, 0, colour, alpha);
        };
        Sequence_InstallServices(s);
    }
    void TearDown() override {
        // The services are replaced first, so that the lambdas are out of use before the globals
        // and textures they refer to go away.
        Sequence_InstallServices({});
        g_SeqClipGl_Instance = nullptr;
        g_SeqClipGl_Sequence = nullptr;
        Graphics_SetInterpolation(true);
        render::Texture_FreeAll();
        Graphics_ResetDrawState();
        GlDeviceTest::TearDown();
    }
};

// A store of one keyframe [0, 10) showing the sprite.
IKeyframeStore* SeqClipGl_Keys(int sprite) {
    auto* key = new CGraphicTrackKey();
    key->channel = 0;
    key->spriteIndex = sprite;
    KeyChannelMap keys{1};
    keys.Insert(0, key);
    auto* store = new CKeyFrameStore<CGraphicTrackKey*>();
    // Starts at 0 with length 10, the same span as the sequence in the test.
    store->InsertKeyframe(0, 10, false, false, &keys);
    return store;
}

// Builds a clip track by hand, draws it at (10, 10) into a 64 x 64 surface and samples pixels on
// both sides of the mask's edge. The subject is opaque all over, so background inside its area can
// only come from clipping.
TEST_F(SequenceClipGl, TheSubjectShowsOnlyWhereTheMaskHasAlpha) {
    CSequenceBaseTrack clip, mask, maskArt, subject, subjectArt;
    clip.type = kTrackClipMask;
    mask.type = kTrackClipMaskMask;
    subject.type = kTrackClipMaskSubject;
    maskArt.type = subjectArt.type = kTrackGraphic;
    maskArt.store = SeqClipGl_Keys(1);
    subjectArt.store = SeqClipGl_Keys(2);
    // The clip holds mask and subject as siblings, and each of them holds one graphic track of its
    // own.
    clip.firstSubTrack = &mask;
    mask.next = &subject;
    mask.firstSubTrack = &maskArt;
    subject.firstSubTrack = &subjectArt;
    TrackEvalNode nodes[5];
    for (TrackEvalNode& n : nodes)
        Matrix_SetIdentity(&n.matrix);
    // The nodes repeat the shape of the track tree: 0 clip, 1 mask, 2 mask art, 3 subject, 4
    // subject art. A change to one tree needs the same change in the other.
    nodes[0].firstChild = &nodes[1];
    nodes[1].next = &nodes[3];
    nodes[1].firstChild = &nodes[2];
    nodes[3].firstChild = &nodes[4];
    CSequence sequence;
    sequence.length = 10;
    sequence.firstTrack = &clip;
    CSequenceInstance instance;
    // The ids have to agree with the services: the element asks for instance 1, and that instance
    // names sequence 0.
    instance.id = 1;
    instance.sequenceIndex = 0;
    instance.evalTree = &nodes[0];
    g_SeqClipGl_Instance = &instance;
    g_SeqClipGl_Sequence = &sequence;

    // Clipping needs the stencil buffer, so the surface is created with a depth buffer as well as
    // being a render target.
    GR_Texture* surface = GR_Texture_Create(64, 64, 0, kTexCreateRenderTarget | kTexCreateDepth, 6);
    ASSERT_TRUE(GR_PushRenderTargets());
    GR_SetRenderTarget(0, surface);
    GR_SetViewport(0, 0, 64, 64);
    Graphics_SetDefaultView(0, 0, 64, 64, 0);
    GR_Clear(0xFF000000u, 1.0f, 0, 3);
    SequenceElementDraw element;
    element.sequenceInstance = 1;
    element.x = 10;
    element.y = 10;
    Layer_DrawSequenceElement(ViewRect{0, 0, 64, 64}, element);
    VertexBuilder_Submit();
    uint32_t* block = GR_Texture_GrabRegion(surface, 0, 0, 64, 64);
    GR_PopRenderTargets();
    GR_SetViewport(0, 0, kWidth, kHeight);
    // Checked after the targets and viewport are put back, because a failed assertion leaves the
    // test at once.
    ASSERT_NE(block, nullptr);
    auto at = [&](int x, int y) { return block[size_t(y) * 64 + size_t(x)]; };
    EXPECT_EQ(at(15, 30), 0xFF0000FFu); // under the mask's opaque half
    // The art covers 10 to 49 both ways and the opaque half ends at 10 + 20 - 1 = 29, so this is
    // its last column and last row. Column 30 is the first clear one.
    EXPECT_EQ(at(29, 49), 0xFF0000FFu);
    EXPECT_EQ(at(30, 30), 0xFF000000u); // the mask's clear half
    EXPECT_EQ(at(49, 30), 0xFF000000u);
    // Outside the art altogether, so the clear colour remains.
    EXPECT_EQ(at(5, 5), 0xFF000000u);
    MemoryManager::Free(block);
}

} // namespace
