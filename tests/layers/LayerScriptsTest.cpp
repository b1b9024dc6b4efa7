// Layer scripts: a method set as a layer's begin script lives as long as
// the layer holds it, through collections, and goes with the layer.

#include "layers/LayerScripts.h"
#include "layers/LayerStore.h"
#include "layers/LayersInstall.h"

#include "core/error/RuntimeError.h"
#include "core/gc/GarbageCollector.h"
#include "core/object/ObjectContainer.h"
#include "core/support/GCTestSupport.h"
#include "core/value/ValueConversion.h"
#include "world/room/Room.h"

#include <string>

namespace {

class LayerScripts : public gctest::GCFixture {
protected:
    void SetUp() override {
        GCFixture::SetUp();
        m_container = new GCObjectContainer();
        ObjectContainer_SetGlobal(m_container);
        gctest::StoreObject(global, 1, m_container);
        Layers_Install();
    }
    void TearDown() override {
        m_room.reset();
        Layer_ReleaseScriptInstance();
        Layer_SetHooks(nullptr);
        GCFixture::TearDown();
    }
    // A method no script variable holds.
    static KXObjectBase* Method() { return KXObjectBase_Alloc(0, RValueKind::Unset, 3, false); }
    std::unique_ptr<RoomModel> m_room = std::make_unique<RoomModel>();
    GCObjectContainer* m_container = nullptr;
};

TEST_F(LayerScripts, AMethodBeginScriptSurvivesCollectionsWhileItsLayerHoldsIt) {
    CLayer* layer = Layer_Create(m_room.get(), 0, "Sky");
    KXObjectBase* method = Method();
    ASSERT_TRUE(Layer_SetScript(layer, gctest::ObjectValue(method), true, "layer_script_begin"));
    ASSERT_NE(layer->proxy, nullptr);
    EXPECT_TRUE(Layer_HasBeginScript(layer));
    EXPECT_FALSE(Layer_HasEndScript(layer));
    EXPECT_EQ(layer->beginScript, -1); // what a saved game keeps of a method
    GC_CollectAll();
    GC_CollectAll();
    ASSERT_TRUE(gctest::Registered(method));
    EXPECT_EQ(layer->beginValue.obj, method);

    // A copy of the room keeps it too, through its own proxy.
    RoomModel copy;
    Layer_CopyRoomLayers(&copy, m_room.get());
    Layer_Destroy(m_room.get(), layer->id);
    GC_CollectAll();
    GC_CollectAll();
    ASSERT_TRUE(gctest::Registered(method));
    Layer_FreeRoomLayers(&copy);
    GC_CollectAll();
    GC_CollectAll();
    EXPECT_FALSE(gctest::InTable(method));
}

TEST_F(LayerScripts, ScriptIndexesAndRefusedValues) {
    CLayer* layer = Layer_Create(m_room.get(), 0, "L");
    RValue index;
    RValue_MakeReal(&index, 4);
    ASSERT_TRUE(Layer_SetScript(layer, index, false, "layer_script_end"));
    EXPECT_EQ(layer->endScript, 4);
    EXPECT_TRUE(Layer_HasEndScript(layer));
    EXPECT_EQ(layer->proxy, nullptr); // no method, no proxy
    // Any number kind is a script index and is kept as it was given.
    RValue given[3];
    RValue_MakeReal(&given[0], 2.75);
    given[1].flags = 0;
    given[1].kind = uint32_t(RValueKind::Int32);
    given[1].i32 = 6;
    RValue_MakeReal(&given[2], -0.5); // index 0
    for (const RValue& v : given) {
        ASSERT_TRUE(Layer_SetScript(layer, v, true, "layer_script_begin"));
        EXPECT_EQ(layer->beginValue.Kind(), v.Kind());
        EXPECT_EQ(RValue_ToReal(&layer->beginValue), RValue_ToReal(&v));
        EXPECT_EQ(layer->beginScript, RValue_ToInt32(&v));
        EXPECT_TRUE(Layer_HasBeginScript(layer));
    }
    RValue none;
    RValue_MakeReal(&none, -1);
    Layer_SetScript(layer, none, false, "layer_script_end");
    EXPECT_FALSE(Layer_HasEndScript(layer));
    Layer_SetScript(layer, none, true, "layer_script_begin");
    // A struct is no script reference.
    std::string message;
    try {
        Layer_SetScript(layer, gctest::ObjectValue(gctest::NewStruct()), true, "layer_script_begin");
    } catch (const KXQVLException& e) {
        message = e.Message();
    }
    EXPECT_EQ(message, "layer_script_begin :: invalid script reference");
    EXPECT_FALSE(Layer_HasBeginScript(layer));
}

} // namespace
