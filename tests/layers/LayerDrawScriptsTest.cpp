// A layer's begin and end scripts run around its drawing: as the draw event
// of the walk (type 8 and the walk's subtype) with the layer's id as the
// event object, the context put back after each.

#include "layers/LayerScripts.h"
#include "layers/LayerStore.h"
#include "layers/LayersInstall.h"
#include "layers/draw/LayerDrawing.h"

#include "assets/image/Bitmap32.h"
#include "assets/sprite/Sprite.h"
#include "assets/sprite/SpriteRegistry.h"
#include "core/object/ObjectContainer.h"
#include "core/services/EventContext.h"
#include "core/services/ObjectLibrary.h"
#include "core/support/GCTestSupport.h"
#include "render/recording/RecordingRenderer.h"
#include "world/room/Room.h"
#include "world/room/RoomRun.h"

#include <memory>
#include <vector>

namespace {

struct LayerScriptCall {
    int type, subtype, object;
    // How many draws the renderer had recorded when the script ran. With a single sprite on the
    // layer, 0 places the call before the sprite and 1 after it.
    size_t drawsBefore;
};

struct LayerScriptLog {
    std::vector<LayerScriptCall> calls;
    // Borrowed from the fixture, not owned. The recording callback dereferences it without a null
    // check, so it has to be set before a layer script can run.
    const RecordingRenderer* renderer = nullptr;
};

// The callback is a plain function with no pointer to the fixture, so it reaches its log through
// this static. The log outlives each test, which is why SetUp replaces it.
LayerScriptLog& LayerDrawScripts_Log() {
    static LayerScriptLog log;
    return log;
}

void LayerDrawScripts_Record(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue*) {
    const EventContext& c = Event_Context();
    LayerScriptLog& log = LayerDrawScripts_Log();
    // The event numbers are copied while the script runs, because the context is put back
    // afterwards and could not be checked later.
    log.calls.push_back({c.eventType, c.eventNumber, c.eventObject, log.renderer->Draws().size()});
    RValue_MakeReal(result, 0.0);
}

class LayerDrawScripts : public gctest::GCFixture {
protected:
    void SetUp() override {
        GCFixture::SetUp();
        m_container = new GCObjectContainer();
        ObjectContainer_SetGlobal(m_container);
        gctest::StoreObject(global, 1, m_container);
        Layers_Install();
        Sprite_Init();
        const int index = Sprite_CreateEmpty();
        std::vector<uint32_t> pixels(16, 0xFFFFFFFFu);
        Sprite_Get(index)->CreateFromBitmap(CBitmap32::FromPixels(pixels.data(), 4, 4), false, true, false, false,
                                            0, 0, true);
        m_sprite = index;
        // Reset the whole log first, then set the renderer: in the other order the fresh log would
        // wipe the pointer back to null.
        LayerDrawScripts_Log() = LayerScriptLog{};
        LayerDrawScripts_Log().renderer = &m_recording.renderer;
        Room_SetCurrent(m_room.get());
    }
    void TearDown() override {
        // The current room is cleared before the room is destroyed, so the global never refers to
        // a freed model.
        Room_SetCurrent(nullptr);
        m_room.reset();
        Sprite_Free();
        Sprite_Init();
        // The test creates a script instance and also asserts that none exists beforehand, so one
        // must not carry over into the next run.
        Layer_ReleaseScriptInstance();
        Layer_SetHooks(nullptr);
        GCFixture::TearDown();
    }

    ScopedRecordingRenderer m_recording;
    std::unique_ptr<RoomModel> m_room = std::make_unique<RoomModel>();
    GCObjectContainer* m_container = nullptr;
    int m_sprite = -1;
};

TEST_F(LayerDrawScripts, BeginAndEndScriptsBracketTheLayersElements) {
    CLayer* layer = Layer_Create(m_room.get(), 0, "L");
    auto sprite = Layer_NewElement(kElementSprite);
    sprite->spriteIndex = m_sprite;
    sprite->x = 5;
    Layer_AddElement(m_room.get(), layer, std::move(sprite), true);
    // Begin and end share one callback, so the log tells them apart only by call order and draw
    // count.
    CScriptRef* begin = JS_NewBuiltinFunction(LayerDrawScripts_Record, 0, false);
    CScriptRef* end = JS_NewBuiltinFunction(LayerDrawScripts_Record, 0, false);
    ASSERT_TRUE(Layer_SetScript(layer, gctest::ObjectValue(begin), true, "layer_script_begin"));
    ASSERT_TRUE(Layer_SetScript(layer, gctest::ObjectValue(end), false, "layer_script_end"));
    // These values differ from the 8 and 0 the scripts should see, so a context that was not put
    // back would show up below.
    Event_Context().eventType = 3;
    Event_Context().eventNumber = 1;
    Event_Context().eventObject = 77;

    Graphics_DrawLayers(ViewRect{0, 0, 100, 100});
    // A reference to the log's own vector, so the later clears and calls show through it without
    // fetching it again.
    const std::vector<LayerScriptCall>& calls = LayerDrawScripts_Log().calls;
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].type, 8);
    EXPECT_EQ(calls[0].subtype, 0);
    EXPECT_EQ(calls[0].object, layer->id);
    EXPECT_EQ(calls[0].drawsBefore, 0u);
    EXPECT_EQ(calls[1].drawsBefore, 1u); // after the sprite
    EXPECT_EQ(Event_Context().eventType, 3);
    EXPECT_EQ(Event_Context().eventNumber, 1);
    EXPECT_EQ(Event_Context().eventObject, 77);

    // A draw event that no object answers visits no layer while there is no
    // layer-script instance (method scripts make none)...
    LayerDrawScripts_Log().calls.clear();
    ASSERT_EQ(Layer_ScriptInstance(), nullptr);
    Graphics_PerformDrawEvent(ViewRect{0, 0, 100, 100}, 8, 64);
    EXPECT_TRUE(calls.empty());
    // ... and once there is one, every layer is walked with the event's numbers.
    Layer_EnsureScriptInstance();
    Graphics_PerformDrawEvent(ViewRect{0, 0, 100, 100}, 8, 64);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].subtype, 64);
    // A hidden layer runs neither.
    LayerDrawScripts_Log().calls.clear();
    // The same call ran both scripts while the layer was visible, so an empty log here comes from
    // the flag alone.
    layer->visible = false;
    Graphics_DrawLayers(ViewRect{0, 0, 100, 100});
    EXPECT_TRUE(calls.empty());
}

} // namespace
