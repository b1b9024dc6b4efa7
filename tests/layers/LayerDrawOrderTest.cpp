// The order in which a view's content is drawn: layers deepest first, each
// element by its type, the walk of a layer ending at a deactivated instance,
// the legacy depth merge of a room without layers, and the draw events that
// walk the layers.

#include "layers/draw/LayerDrawing.h"

#include "assets/background/Background.h"
#include "assets/image/Bitmap32.h"
#include "assets/sprite/SpriteRegistry.h"
#include "core/code/CCode.h"
#include "layers/draw/ParticleDrawing.h"
#include "platform/Skeleton.h"
#include "render/recording/RecordingRenderer.h"
#include "world/GlobalObjectScope.h"
#include "world/events/EventDispatch.h"
#include "world/room/RoomRun.h"
#include "world/step/ObjectLists.h"
#include "LayerFixture.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

std::vector<int>& LayerDrawOrder_Raised() {
    static std::vector<int> raised;
    return raised;
}

RValue* LayerDrawOrder_Record(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    LayerDrawOrder_Raised().push_back(static_cast<CInstance*>(self)->id);
    return result;
}

const CompiledFunctionEntry kLayerDrawOrder_Entry = {"qvl_Object_draw_record", LayerDrawOrder_Record, nullptr};

// Raises a second draw event over the whole room from inside the first, as
// a draw event that draws the room again does: the inner walk is recorded
// as negative ids, and nests once more from its own first instance.
RValue* LayerDrawOrder_Nest(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    static int depth = 0;
    const int id = static_cast<CInstance*>(self)->id;
    LayerDrawOrder_Raised().push_back(depth == 0 ? id : -(depth * 1000 + id));
    if (depth < 2 && LayerDrawOrder_Raised().size() == size_t(depth == 0 ? 1 : 2)) {
        ++depth;
        Graphics_PerformDrawEvent(ViewRect{0, 0, 640, 480}, 8, 65);
        --depth;
    }
    return result;
}

const CompiledFunctionEntry kLayerDrawOrder_NestEntry = {"qvl_Object_draw_nest", LayerDrawOrder_Nest, nullptr};

// Records the id of the instance marked as being drawn (0 for none).
RValue* LayerDrawOrder_Marked(KXObjectBase*, KXObjectBase*, RValue* result, int, RValue**) {
    LayerDrawOrder_Raised().push_back(Skeleton_CurrentInstance ? Skeleton_CurrentInstance->id : 0);
    return result;
}

const CompiledFunctionEntry kLayerDrawOrder_MarkedEntry = {"qvl_Object_draw_marked", LayerDrawOrder_Marked,
                                                           nullptr};

class LayerDrawOrderTest : public LayerWorldFixture {
protected:
    void SetUp() override {
        LayerWorldFixture::SetUp();
        LayerDrawOrder_Raised().clear();
        AddSprite(0, 8, 8);
        ObjectProperties drawn;
        drawn.spriteIndex = 0;
        AddObject(1, drawn);
        Room_SetCurrent(m_room.get());
    }
    void TearDown() override {
        Room_SetCurrent(nullptr);
        m_room.reset();
        Background_FreeAll();
        LayerWorldFixture::TearDown();
    }
    RoomModel* room() { return m_room.get(); }
    CInstance* On(CLayer* layer, float x, float depth = 0) {
        CInstance* instance = Make(1, x, 0);
        instance->depth = depth;
        Layer_AddInstanceToLayer(room(), layer, instance);
        return instance;
    }
    void SpriteAt(CLayer* layer, float x) {
        auto e = Layer_NewElement(kElementSprite);
        e->spriteIndex = 0;
        e->x = x;
        Layer_AddElement(room(), layer, std::move(e), true);
    }
    // The x of every sprite drawn, in order.
    std::vector<float> Drawn() const {
        std::vector<float> xs;
        for (const DrawRecord& d : m_recording.renderer.Draws())
            if (d.kind == DrawKind::Ext || d.kind == DrawKind::Part) xs.push_back(d.x);
        return xs;
    }
    static void AddDrawHandler(int object, int subtype, const CompiledFunctionEntry* entry = &kLayerDrawOrder_Entry) {
        auto* code = new CCode(-1, false);
        code->compiledEntry = entry;
        Object_FindByIndex(object)->events.Insert(Event_Key(8, subtype), Event_New(object, code));
        ObjectLists_Rebuild();
    }

    worldtest::GlobalObjectScope m_global;
    ScopedRecordingRenderer m_recording;
    std::unique_ptr<RoomModel> m_room = std::make_unique<RoomModel>();
    const ViewRect m_view{0, 0, 640, 480};
};

// The list is walked from its tail: deepest first and, among equal depths,
// the last to come to the depth first (underneath). A layer lowered onto a
// depth comes before its new peers in the list (drawn after them), one
// raised onto it after them (drawn before them).
TEST_F(LayerDrawOrderTest, DeepestLayerFirstAndEqualDepthsLastArrivalFirst) {
    CLayer* a = Layer_Create(room(), 10, "A");
    CLayer* b = Layer_Create(room(), 10, "B");
    CLayer* c = Layer_Create(room(), 5, "C");
    CLayer* d = Layer_Create(room(), 20, "D");
    On(a, 1), On(b, 2), On(c, 3), On(d, 4);
    CLayer* hidden = Layer_Create(room(), 30, "hidden");
    On(hidden, 5);
    hidden->visible = false;
    DrawTheRoom(m_view);
    EXPECT_EQ(Drawn(), (std::vector<float>{4, 2, 1, 3}));

    CLayer* lowered = Layer_Create(room(), 15, "lowered");
    CLayer* raised = Layer_Create(room(), 0, "raised");
    On(lowered, 6), On(raised, 7);
    Layer_SetDepth(room(), lowered, 10, false);
    Layer_SetDepth(room(), raised, 10, false);
    m_recording.renderer.ClearDraws();
    DrawTheRoom(m_view);
    EXPECT_EQ(Drawn(), (std::vector<float>{4, 7, 2, 1, 6, 3}));
}

TEST_F(LayerDrawOrderTest, TheWalkOfALayerEndsAtADeactivatedInstance) {
    CLayer* layer = Layer_Create(room(), 0, "L");
    On(layer, 1);
    CInstance* asleep = On(layer, 2);
    CInstance* hidden = On(layer, 3);
    hidden->instanceFlags &= ~0x10; // not visible: skipped, the walk goes on
    SpriteAt(layer, 10);
    Instance_SetDeactivated(asleep, true);
    Layer_SinkDeactivatedInstances(layer);
    SpriteAt(layer, 11);
    // Elements: instance 1, hidden 3, sprites 11 and 10 (a new sprite links
    // ahead of the older one), then the deactivated 2.
    ASSERT_EQ(layer->elements.back()->instance, asleep);
    DrawTheRoom(m_view);
    EXPECT_EQ(Drawn(), (std::vector<float>{1, 11, 10}));
}

TEST_F(LayerDrawOrderTest, LegacyMergeLetsInstancesWinDepthTies) {
    // A room without layers: its active list ascends in depth.
    auto background = std::make_unique<CBackground>();
    std::vector<uint32_t> pixels(64, 0xFFFFFFFFu);
    background->SetBitmap(std::make_unique<CBitmap32>(CBitmap32::FromPixels(pixels.data(), 8, 8)));
    background->CreateTexture();
    const int bg = Background_Add(std::move(background), "bg");
    CInstance* front = Make(1, 100, 0);
    front->depth = 0;
    CInstance* back = Make(1, 200, 0);
    back->depth = 10;
    room()->AddActive(front);
    room()->AddActive(back);
    RoomTile tile;
    tile.background = bg, tile.width = 8, tile.height = 8, tile.depth = 10, tile.x = 300;
    room()->tiles.push_back(tile);
    RoomTile offView = tile;
    offView.x = 5000;
    offView.depth = 20;
    room()->tiles.insert(room()->tiles.begin(), offView);
    DrawTheRoom(m_view);
    EXPECT_EQ(Drawn(), (std::vector<float>{200, 300, 100}));
    room()->RemoveActive(front);
    room()->RemoveActive(back);
}

// Stand-in particle systems at the listed depths: each draws sprite 0 at
// x = 1000 + its depth, so that it shows among the drawn sprites.
std::vector<double>& LayerDrawOrder_SystemDepths() {
    static std::vector<double> depths;
    return depths;
}

double LayerDrawOrder_MaxSystemDepth() {
    double most = -1e9;
    for (double d : LayerDrawOrder_SystemDepths())
        most = std::max(most, d);
    return most;
}

double LayerDrawOrder_NextSystemDepth(double depth) {
    double next = -1e9;
    for (double d : LayerDrawOrder_SystemDepths())
        if (d < depth) next = std::max(next, d);
    return next;
}

void LayerDrawOrder_DrawSystemsAt(double depth) {
    for (double d : LayerDrawOrder_SystemDepths())
        if (std::abs(d - depth) < 0.01) Sprite_Get(0)->DrawExt(0, float(1000 + d), 0, 1, 1, 0, 0xFFFFFFu, 1);
}

// The three merges of a room without layers with particle systems: with
// tiles (a system ties after an instance and before a tile), instances
// only (a system between two instances) and a system at -1e8, which no
// merge draws.
TEST_F(LayerDrawOrderTest, LegacyMergeDrawsParticleSystemsByDepth) {
    auto background = std::make_unique<CBackground>();
    std::vector<uint32_t> pixels(64, 0xFFFFFFFFu);
    background->SetBitmap(std::make_unique<CBitmap32>(CBitmap32::FromPixels(pixels.data(), 8, 8)));
    background->CreateTexture();
    const int bg = Background_Add(std::move(background), "bg");
    const ParticleDrawingHooks hooks = {LayerDrawOrder_MaxSystemDepth, LayerDrawOrder_NextSystemDepth,
                                        LayerDrawOrder_DrawSystemsAt, nullptr};
    ParticleDrawing_SetHooks(&hooks);
    struct MergeCase {
        const char* name;
        std::vector<float> instanceDepths; // drawn at x = 100 + depth
        std::vector<float> tileDepths;     // at x = 300 + depth, deepest first
        std::vector<double> systemDepths;
        std::vector<float> drawn;
    };
    const MergeCase cases[] = {
        {"tiles", {10}, {5}, {10, 5}, {110, 1010, 1005, 305}},
        {"instances only", {0, 10}, {}, {5}, {110, 1005, 100}},
        {"no system at -1e8", {0}, {}, {-1e8, 3}, {1003, 100}},
        {"nothing else, -1e8", {}, {}, {-1e8, 3}, {1003}},
    };
    for (const MergeCase& c : cases) {
        SCOPED_TRACE(c.name);
        LayerDrawOrder_SystemDepths() = c.systemDepths;
        std::vector<CInstance*> made;
        for (float depth : c.instanceDepths) {
            CInstance* instance = Make(1, 100 + depth, 0);
            instance->depth = depth;
            room()->AddActive(instance);
            made.push_back(instance);
        }
        room()->tiles.clear();
        for (float depth : c.tileDepths) {
            RoomTile tile;
            tile.background = bg, tile.width = 8, tile.height = 8, tile.depth = depth, tile.x = 300 + depth;
            room()->tiles.push_back(tile);
        }
        m_recording.renderer.ClearDraws();
        DrawTheRoom(m_view);
        EXPECT_EQ(Drawn(), c.drawn);
        for (CInstance* instance : made)
            room()->RemoveActive(instance);
    }
    room()->tiles.clear();
    ParticleDrawing_SetHooks(nullptr);
}

TEST_F(LayerDrawOrderTest, DrawEventsWalkVisibleLayersLeadingInstances) {
    AddDrawHandler(1, 64);
    CLayer* shown = Layer_Create(room(), 0, "shown");
    CLayer* hidden = Layer_Create(room(), 10, "hidden");
    CLayer* deeper = Layer_Create(room(), 20, "deeper");
    CInstance* a = On(shown, 1);
    CInstance* b = On(hidden, 2);
    CInstance* c = On(deeper, 3);
    hidden->visible = false;
    (void)b;
    Graphics_PerformDrawEvent(m_view, 8, 64);
    EXPECT_EQ(LayerDrawOrder_Raised(), (std::vector<int>{c->id, a->id}));
    // An instance's own draw event replaces its default drawing.
    LayerDrawOrder_Raised().clear();
    AddDrawHandler(1, 0);
    DrawTheRoom(m_view);
    EXPECT_EQ(LayerDrawOrder_Raised(), (std::vector<int>{c->id, a->id}));
    EXPECT_TRUE(Drawn().empty());
}

TEST_F(LayerDrawOrderTest, ADrawEventThatWalksTheLayersAgainLeavesTheOuterWalkWhole) {
    AddDrawHandler(1, 64);
    AddDrawHandler(1, 65, &kLayerDrawOrder_NestEntry);
    for (int i = 0; i < 4; ++i) {
        CLayer* layer = Layer_Create(room(), 40 - i * 10, "L");
        for (int k = 0; k < 3; ++k) On(layer, float(i * 3 + k));
    }
    Graphics_PerformDrawEvent(m_view, 8, 64);
    const std::vector<int> walk = LayerDrawOrder_Raised();
    ASSERT_EQ(walk.size(), 12u);
    LayerDrawOrder_Raised().clear();
    Graphics_PerformDrawEvent(m_view, 8, 65);
    // The outer walk's first instance nests a walk, whose first nests another
    // (each level's lists new to the walk), and every walk sees all twelve.
    std::vector<int> expected{walk[0], -(1000 + walk[0])};
    for (int id : walk) expected.push_back(-(2000 + id));
    for (size_t i = 1; i < walk.size(); ++i) expected.push_back(-(1000 + walk[i]));
    for (size_t i = 1; i < walk.size(); ++i) expected.push_back(walk[i]);
    EXPECT_EQ(LayerDrawOrder_Raised(), expected);
}

TEST_F(LayerDrawOrderTest, ASingleInstanceIsRaisedOnlyOnItsVisibleLayer) {
    ObjectProperties plain;
    AddObject(2, plain);
    AddDrawHandler(2, 64);
    CLayer* own = Layer_Create(room(), 0, "own");
    CLayer* other = Layer_Create(room(), 10, "other");
    CInstance* lone = Make(2, 1, 0);
    Layer_AddInstanceToLayer(room(), own, lone);
    On(other, 2); // object 1 has no GUI event
    Graphics_PerformDrawEvent(m_view, 8, 64);
    EXPECT_EQ(LayerDrawOrder_Raised(), (std::vector<int>{lone->id}));
    LayerDrawOrder_Raised().clear();
    own->visible = false;
    Graphics_PerformDrawEvent(m_view, 8, 64);
    EXPECT_TRUE(LayerDrawOrder_Raised().empty());
    // No instance of any object with the event: nothing runs, nothing clears.
    EXPECT_FALSE(Graphics_PerformDrawEventWithClear(m_view, 8, 76, true));
}

TEST_F(LayerDrawOrderTest, DrawDepthFollowsTheLayerClampedInCameraMode) {
    CLayer* deep = Layer_Create(room(), 20000, "deep");
    SpriteAt(deep, 1);
    float depthSeen = 0;
    DrawTheRoom(m_view);
    depthSeen = m_recording.renderer.DrawDepth();
    EXPECT_EQ(depthSeen, 16000.0f);
    Game_Header().newMode = false;
    DrawTheRoom(m_view);
    EXPECT_EQ(m_recording.renderer.DrawDepth(), 0.0f);
}

// Every pass takes its rectangle as the view area, as it is, whatever an
// earlier event left there (sprites are culled against it); with no
// instance to run the event, too.
TEST_F(LayerDrawOrderTest, EachPassTakesItsRectangleAsTheViewArea) {
    On(Layer_Create(room(), 0, "L"), 1);
    const ViewRect rects[] = {{100, 50, 420, 290}, {-100, 0, 900, 600}};
    for (const ViewRect& rect : rects) {
        struct Pass {
            const char* name;
            void (*run)(const ViewRect&);
        };
        const Pass passes[] = {
            {"draw the room", [](const ViewRect& r) { DrawTheRoom(r); }},
            {"gui event", [](const ViewRect& r) { Graphics_PerformDrawEvent(r, 8, 64); }},
            {"pre-draw", [](const ViewRect& r) { Graphics_PerformDrawEventWithClear(r, 8, 76, true); }},
        };
        for (const Pass& pass : passes) {
            SCOPED_TRACE(pass.name);
            Graphics_SetViewArea(ViewRect{7, 7, 9, 9});
            pass.run(rect);
            const ViewRect& area = Graphics_ViewArea();
            EXPECT_EQ((std::vector<int>{area.left, area.top, area.right, area.bottom}),
                      (std::vector<int>{rect.left, rect.top, rect.right, rect.bottom}));
        }
    }
}

// While an instance's own draw event runs, that instance is the one being
// drawn (a skeleton sprite it draws takes its animation state); none after.
TEST_F(LayerDrawOrderTest, AnInstanceIsMarkedAsBeingDrawnWhileItsDrawEventRuns) {
    AddDrawHandler(1, 0, &kLayerDrawOrder_MarkedEntry);
    CLayer* layer = Layer_Create(room(), 0, "L");
    CInstance* a = On(layer, 1);
    CInstance* b = On(layer, 2);
    DrawTheRoom(m_view);
    std::vector<int> marked = LayerDrawOrder_Raised();
    std::sort(marked.begin(), marked.end());
    EXPECT_EQ(marked, (std::vector<int>{a->id, b->id}));
    EXPECT_EQ(Skeleton_CurrentInstance, nullptr);
}

} // namespace
