// A layer's sequence element drawn in the walk of its layer: placed by the
// element and the layer's offset, tinted by the element, and the instance
// its instance track made drawn by the sequence instead of by the walk.

#include "layers/draw/LayerDrawing.h"

#include "LayerFixture.h"
#include "render/recording/RecordingRenderer.h"
#include "render/sequencemodel/SequenceDraw.h"
#include "world/GlobalObjectScope.h"
#include "world/room/RoomRun.h"

#include <memory>
#include <vector>

namespace {

struct SeqElementTest_Player {
    CSequence sequence;
    CSequenceInstance instance;
    CSequenceBaseTrack graphic, instances;
    TrackEvalNode graphicNode, instancesNode;
    int madeInstance = -1;
};
SeqElementTest_Player* g_SeqElementTest = nullptr;

class SequenceElementDrawTest : public LayerWorldFixture {
protected:
    void SetUp() override {
        LayerWorldFixture::SetUp();
        AddSprite(0, 8, 8);
        ObjectProperties drawn;
        drawn.spriteIndex = 0;
        AddObject(1, drawn);
        Room_SetCurrent(m_room.get());
        g_SeqElementTest = &m_player;
        // Sequence 0: a graphic track of sprite 0 and an instance track.
        SeqElementTest_Player& p = m_player;
        p.sequence.length = 60;
        p.graphic.type = kTrackGraphic;
        // Sprite index 0 is a valid first entry of a graphic key.
        auto* art = new CGraphicTrackKey();
        art->channel = 0;
        art->spriteIndex = 0;
        KeyChannelMap artKeys{1};
        artKeys.Insert(0, art);
        p.graphic.store = new CKeyFrameStore<CGraphicTrackKey*>();
        p.graphic.store->InsertKeyframe(0, 60, false, false, &artKeys);
        p.instances.type = kTrackInstance;
        auto* made = new CInstanceTrackKey();
        made->channel = 0;
        made->objectIndex = 1;
        KeyChannelMap madeKeys{1};
        madeKeys.Insert(0, made);
        p.instances.store = new CKeyFrameStore<CInstanceTrackKey*>();
        p.instances.store->InsertKeyframe(0, 60, false, false, &madeKeys);
        p.graphic.next = &p.instances;
        p.sequence.firstTrack = &p.graphic;
        Matrix_SetIdentity(&p.graphicNode.matrix);
        Matrix_SetIdentity(&p.instancesNode.matrix);
        p.graphicNode.next = &p.instancesNode;
        p.instance.id = 3;
        p.instance.sequenceIndex = 0;
        p.instance.evalTree = &p.graphicNode;
        SequenceServices s;
        s.getInstance = [](int id) { return id == 3 ? &g_SeqElementTest->instance : nullptr; };
        s.getSequence = [](int index) -> const CSequence* {
            return index == 0 ? &g_SeqElementTest->sequence : nullptr;
        };
        s.findTrackInstance = [](CSequenceInstance*, const std::vector<const void*>&) {
            return g_SeqElementTest->madeInstance;
        };
        Sequence_InstallServices(s);
    }
    void TearDown() override {
        if (m_listed && Instance_Table().Find(m_listed->id) == m_listed)
            Instance_Table().Delete(m_listed->id);
        Sequence_InstallServices({});
        g_SeqElementTest = nullptr;
        Room_SetCurrent(nullptr);
        m_room.reset();
        LayerWorldFixture::TearDown();
    }
    RoomModel* room() { return m_room.get(); }
    std::vector<const DrawRecord*> Drawn() const {
        std::vector<const DrawRecord*> out;
        for (const DrawRecord& d : m_recording.renderer.Draws())
            if (d.kind == DrawKind::Ext || d.kind == DrawKind::Draw) out.push_back(&d);
        return out;
    }

    worldtest::GlobalObjectScope m_global;
    ScopedRecordingRenderer m_recording;
    std::unique_ptr<RoomModel> m_room = std::make_unique<RoomModel>();
    SeqElementTest_Player m_player;
    CInstance* m_listed = nullptr;
};

TEST_F(SequenceElementDrawTest, TheElementDrawsItsTracksAndTheInstancesItsTrackMade) {
    CLayer* layer = Layer_Create(room(), 0, "L");
    layer->x = 3;
    layer->y = 4;
    CInstance* made = Make(1, 200, 0);
    made->instanceFlags |= 0x10000; // made by a sequence's instance track
    Layer_AddInstanceToLayer(room(), layer, made);
    m_player.madeInstance = made->id;
    auto e = Layer_NewElement(kElementSequence);
    e->sequenceInstance = 3;
    e->blend = 0x0080FF; // red 255, green 128
    e->alpha = 0.5f;
    // Unbuilt, so it keeps the test's sequence instance rather than a new one.
    Layer_AddElement(room(), layer, std::move(e), false);

    Instance_Table().Insert(made->id, made);
    m_listed = made;
    DrawTheRoom(ViewRect{0, 0, 640, 480});
    const std::vector<const DrawRecord*> drawn = Drawn();
    // The track's sprite at the layer's offset with the element's tint, then
    // the instance at its own place; the walk itself skipped the instance.
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0]->x, 3.0f);
    EXPECT_EQ(drawn[0]->y, 4.0f);
    EXPECT_EQ(drawn[0]->colours[0], 0x0080FFu);
    EXPECT_EQ(drawn[0]->alpha, 0.5f);
    EXPECT_EQ(drawn[1]->x, 200.0f);

    // An instance that is not visible is not drawn by the track either.
    m_recording.renderer.ClearDraws();
    made->instanceFlags &= ~0x10;
    DrawTheRoom(ViewRect{0, 0, 640, 480});
    EXPECT_EQ(Drawn().size(), 1u);
}

} // namespace
