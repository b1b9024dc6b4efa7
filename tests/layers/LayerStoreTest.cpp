// The layer store: layers and elements read from room records, instance
// placement, element order under (de)activation, and the per-step layer
// scroll and animation.

#include "layers/LayerScripts.h"
#include "layers/LayerStore.h"
#include "render/sequencemodel/SequenceModel.h"
#include "support/ReusePolicy.h"

#include "assets/datafile/DataFileError.h"
#include "assets/header/GameHeader.h"
#include "core/services/ShellServices.h"
#include "world/room/Room.h"
#include "world/room/RoomRegistry.h"
#include "world/room/RoomRun.h"
#include "world/support/WorldFixture.h"
#include "LayerFixture.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// The fixture gives each test an empty room to put layers in and a sprite 1 of four frames, the
// length the animation cases wrap on. Tests call the layer functions on that room directly, mostly
// without making it the current room; m_copy is for a test that also needs a running copy.
class LayerStoreTest : public LayerWorldFixture {
protected:
    void SetUp() override {
        LayerWorldFixture::SetUp();
        AddSprite(1, 4, 4, 0, 0, false, false, 4); // four frames
    }
    // The current room is cleared first so that nothing global points at a room being freed. The
    // rooms go before the base fixture is torn down because freeing a room still writes to the
    // instances on its layers: it clears their on-layer flag.
    void TearDown() override {
        Room_SetCurrent(nullptr);
        m_room.reset();
        m_copy.reset();
        LayerWorldFixture::TearDown();
    }
    // Puts the element straight at the back of the layer's list, going round Layer_AddElement, so
    // it gets no id from the store and is not built. That is enough for Room_UpdateLayers. The
    // layer owns the element, and the returned pointer is good only as long as the layer keeps it.
    CLayerElement* AddElement(CLayer* layer, int type) {
        auto element = std::make_unique<CLayerElement>();
        element->type = type;
        element->layer = layer;
        layer->elements.push_back(std::move(element));
        return layer->elements.back().get();
    }
    // Takes the image index after each update, so the starting value is not in the result and the
    // result has exactly count entries.
    std::vector<float> Steps(CLayerElement* element, int count) {
        std::vector<float> seen;
        for (int i = 0; i < count; ++i) {
            Room_UpdateLayers(m_room.get());
            seen.push_back(element->imageIndex);
        }
        return seen;
    }
    std::unique_ptr<RoomModel> m_room = std::make_unique<RoomModel>();
    std::unique_ptr<RoomModel> m_copy;
};

// One element and the image indexes it must show. The length of expected also sets how many steps
// are run, so a case is made longer just by adding values to it.
struct AnimationCase {
    const char* name;
    int type;
    int sprite;
    float start, speed;
    // With 1 the speed is in frames per step; with 0 it is in frames per second and is divided by
    // the game's fps, so 30 at 60 fps moves the index by 0.5 each step.
    int speedType;
    double fps;
    std::vector<float> expected; // by hand
};

class LayerAnimation : public LayerStoreTest, public ::testing::WithParamInterface<AnimationCase> {};

TEST_P(LayerAnimation, ImageIndexAdvancesAndWrapsOncePerStep) {
    const AnimationCase& c = GetParam();
    // The fps is shared by the whole process, so it is set before the first step and put back to
    // 30 at the end, for the tests that run later.
    GameSpeedTimer::SetFPS(c.fps);
    CLayer* layer = Layer_Create(m_room.get(), 0, "art");
    CLayerElement* e = AddElement(layer, c.type);
    e->spriteIndex = c.sprite;
    e->imageIndex = c.start;
    e->imageSpeed = c.speed;
    e->speedType = c.speedType;
    // The floats are compared exactly. That holds because the speeds and starts in the table are
    // sums of halves, which binary floats store without rounding.
    EXPECT_EQ(Steps(e, int(c.expected.size())), c.expected);
    GameSpeedTimer::SetFPS(30);
}

// Sprite 1 has four frames, so 3.5 + 0.5 reaches 4 and becomes 0. A step wraps at most once: 3 +
// 10 = 13 becomes 9, still past the last frame. Going backwards, 0.5 - 1 = -0.5 becomes 3.5.
// Sprite 9 does not exist, so there is no frame count to wrap on and the index just grows.
INSTANTIATE_TEST_SUITE_P(
    Speeds, LayerAnimation,
    ::testing::Values(AnimationCase{"HalfPerFrame",
                                    kElementBackground,
                                    1,
                                    0,
                                    0.5f,
                                    1,
                                    30,
                                    {0.5f, 1.0f, 1.5f, 2.0f, 2.5f, 3.0f, 3.5f, 0.0f}},
                      AnimationCase{"WrappedOnlyOnce", kElementSprite, 1, 3, 10, 1, 30, {9.0f}},
                      AnimationCase{"Backwards", kElementSprite, 1, 0.5f, -1, 1, 30, {3.5f, 2.5f}},
                      AnimationCase{
                          "MissingSpriteNeverWraps", kElementSprite, 9, 0, 3, 1, 30, {3.0f, 6.0f, 9.0f}},
                      AnimationCase{"PerSecond", kElementBackground, 1, 0, 30, 0, 60, {0.5f, 1.0f}},
                      AnimationCase{"PerSecondAtThirty", kElementSprite, 1, 3, 15, 0, 30, {3.5f, 0.0f}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LayerStoreTest, LayersScrollAndADeactivatedInstanceDoesNotStopTheRest) {
    CLayer* layer = Layer_Create(m_room.get(), 0, "mixed");
    layer->hspeed = 1.5f;
    layer->vspeed = -2.0f;
    CInstance* sleeper = Make(0);
    Layer_AddInstanceToLayer(m_room.get(), layer, sleeper);
    // The flag is set before the call because Layer_SetInstanceElementActive is given only the
    // room and the instance; it has to read the new state from the instance itself.
    sleeper->instanceFlags |= kInstanceFlagDeactivated;
    Layer_SetInstanceElementActive(m_room.get(), sleeper);
    // Added after the sleeper was put to sleep, and at the back, so the update meets the
    // deactivated instance first. Were the sprite in front, a loop that stopped at the sleeper
    // would still pass.
    CLayerElement* sprite = AddElement(layer, kElementSprite);
    sprite->spriteIndex = 1;
    sprite->imageSpeed = 1;
    sprite->speedType = 1;
    // The instance element first, then the sprite.
    ASSERT_EQ(layer->elements.front()->type, kElementInstance);
    Room_UpdateLayers(m_room.get());
    EXPECT_EQ(layer->x, 1.5f);
    EXPECT_EQ(layer->y, -2.0f);
    EXPECT_EQ(sprite->imageIndex, 1.0f);
    Layer_RemoveInstance(m_room.get(), sleeper);
}

// The depth 12.7 is cut to 12. A named layer already stands at that depth, but an instance that
// names no layer never joins it: a dynamic layer is made beside it.
TEST_F(LayerStoreTest, InstanceWithoutALayerGoesToADynamicLayerAtItsTruncatedDepth) {
    CLayer* named = Layer_Create(m_room.get(), 12, "Named");
    CInstance* a = Make(0);
    a->depth = 12.7f;
    Layer_AddInstance(m_room.get(), a);
    ASSERT_TRUE(a->instanceFlags & kInstanceFlagOnLayer);
    CLayer* dynamic = Layer_GetById(m_room.get(), a->layer);
    ASSERT_NE(dynamic, nullptr);
    EXPECT_NE(dynamic, named);
    EXPECT_TRUE(dynamic->dynamic);
    EXPECT_EQ(dynamic->depth, 12);
    // Joining a layer writes the layer's depth back to the instance, so the fraction is lost there
    // too.
    EXPECT_EQ(a->depth, 12.0f);
    // A second one at the same depth shares it; adding twice changes nothing.
    CInstance* b = Make(0);
    b->depth = 12.2f;
    Layer_AddInstance(m_room.get(), b);
    Layer_AddInstance(m_room.get(), b);
    EXPECT_EQ(b->layer, a->layer);
    EXPECT_EQ(dynamic->elements.size(), 2u);
    // The named layer and one dynamic layer: 12.2 is cut to 12 as well, so b found the layer made
    // for a.
    EXPECT_EQ(Layer_Count(m_room.get()), 2);
    // The emptied dynamic layer goes; the named one stays.
    Layer_RemoveInstance(m_room.get(), a);
    Layer_RemoveInstance(m_room.get(), b);
    EXPECT_FALSE(a->instanceFlags & kInstanceFlagOnLayer);
    EXPECT_EQ(a->layer, -1);
    EXPECT_EQ(Layer_Count(m_room.get()), 1);
    EXPECT_EQ(Layer_GetById(m_room.get(), named->id), named);
}

TEST_F(LayerStoreTest, ARemovedInstanceLeavesNoElementBehindAndComesBackWithAFreshOne) {
    ReusePolicyScope reuse;
    CLayer* layer = Layer_Create(m_room.get(), 5, "Crowd");
    CInstance* a = Make(0);
    CInstance* b = Make(0);
    Layer_AddInstanceToLayer(m_room.get(), layer, a);
    Layer_AddInstanceToLayer(m_room.get(), layer, b);
    ASSERT_EQ(layer->elements.size(), 2u);
    // Only the id is kept, since the element itself goes back to the pool when the instance is
    // removed.
    const int oldId = layer->elements.back()->id; // a's, behind b's
    ASSERT_EQ(layer->elements.back()->instance, a);
    // The pool is shared and may already hold records, so the checks below compare with this
    // starting size and not with fixed numbers.
    const size_t pooled = Layer_ElementPoolSize();
    Layer_RemoveInstance(m_room.get(), a);
    EXPECT_FALSE(a->instanceFlags & kInstanceFlagOnLayer);
    EXPECT_EQ(a->layer, -1);
    EXPECT_EQ(Layer_InstanceLayerId(m_room.get(), a->id), -1);
    EXPECT_EQ(Layer_FindElement(m_room.get(), oldId, nullptr), nullptr);
    EXPECT_EQ(Layer_ElementPoolSize(), pooled + 1);
    ASSERT_EQ(layer->elements.size(), 1u);
    EXPECT_EQ(layer->elements.front()->instance, b);
    // Back on the layer: a new element at the front, found by both ids.
    Layer_AddInstanceToLayer(m_room.get(), layer, a);
    ASSERT_EQ(layer->elements.size(), 2u);
    CLayerElement* again = layer->elements.front().get();
    EXPECT_EQ(again->instance, a);
    // The pool is back at its starting size, so a record was taken from it again, but the element
    // has a new id. An id remembered from before the removal therefore cannot lead to the new
    // element.
    EXPECT_NE(again->id, oldId);
    EXPECT_EQ(Layer_FindElement(m_room.get(), again->id, nullptr), again);
    EXPECT_EQ(Layer_InstanceLayerId(m_room.get(), a->id), layer->id);
    EXPECT_EQ(Layer_ElementPoolSize(), pooled);
}

TEST_F(LayerStoreTest, ARoomsRecordsLeaveThePoolInAddressOrderOnceItIsReleased) {
    ReusePolicyScope reuse;
    // Linked over three layers in turn, so that the layers give them back
    // in an order of their own.
    CLayer* layers[3] = {Layer_Create(m_room.get(), 0, "A"), Layer_Create(m_room.get(), 1, "B"),
                         Layer_Create(m_room.get(), 2, "C")};
    // Dealt out by i % 3, each layer gets 100 records, every third one taken. Freed layer by
    // layer, they come back in a different order from the one they were taken in, so ascending
    // addresses cannot come about by chance.
    constexpr int kRecords = 300;
    for (int i = 0; i < kRecords; ++i)
        ASSERT_GE(Layer_AddElement(m_room.get(), layers[i % 3], Layer_NewElement(kElementSprite), false), 0);
    Layer_FreeRoomLayers(m_room.get());
    ASSERT_GE(Layer_ElementPoolSize(), size_t(kRecords));
    // Every record taken is held until the end. Given back at once, the same one could be handed
    // out again and the addresses would not rise.
    std::vector<std::unique_ptr<CLayerElement>> taken;
    for (int i = 0; i < kRecords; ++i) {
        taken.push_back(Layer_NewElement(kElementSprite));
        if (i > 0) {
            // The addresses are compared as integers because the language does not define an order
            // for pointers to unrelated objects.
            EXPECT_LT(reinterpret_cast<uintptr_t>(taken[size_t(i) - 1].get()),
                      reinterpret_cast<uintptr_t>(taken[size_t(i)].get()))
                << "take " << i;
        }
    }
    for (auto& record : taken)
        Layer_RecycleElement(std::move(record));
}

#if defined(__SANITIZE_ADDRESS__)
// Checked builds: a released room's store and its layer records go to the
// allocator, off limits, and the room's next store and layer are others.
TEST_F(LayerStoreTest, AReleasedStoreAndItsLayersAreOffLimitsAndNotTakenNext) {
    // The checks below mean something only while released memory is held back, so the test stops
    // here if it is not.
    ASSERT_TRUE(MemoryQuarantine_On());
    const CLayer* layer = Layer_Create(m_room.get(), 0, "A");
    const RoomLayerStore* store = Layer_Store(m_room.get());
    Layer_ReleaseStore(m_room.get());
    // The sanitizer answers from its own record of the address and does not read the memory, so
    // asking about a released object is allowed. Both pointers are used only as addresses from
    // here on.
    EXPECT_TRUE(__asan_address_is_poisoned(store));
    EXPECT_TRUE(__asan_address_is_poisoned(layer));
    // Creating a layer in a room whose store was released gives the room a store again, which is
    // why Layer_Store can be asked for on the next line.
    const CLayer* next = Layer_Create(m_room.get(), 0, "B");
    EXPECT_NE(Layer_Store(m_room.get()), store);
    EXPECT_NE(next, layer);
}
#endif

// A new element goes to the front, giving b, a. Putting b to sleep moves it behind a, and waking
// it brings it to the front again, ahead of a, which was awake all along.
TEST_F(LayerStoreTest, DeactivatedInstanceElementsSinkAndReturnToTheFront) {
    CLayer* layer = Layer_Create(m_room.get(), 0, "Instances");
    CInstance* a = Make(0);
    CInstance* b = Make(0);
    Layer_AddInstanceToLayer(m_room.get(), layer, a);
    Layer_AddInstanceToLayer(m_room.get(), layer, b); // new elements go first
    ASSERT_EQ(layer->elements[0]->instance, b);
    b->instanceFlags |= kInstanceFlagDeactivated;
    Layer_SetInstanceElementActive(m_room.get(), b);
    EXPECT_EQ(layer->elements[0]->instance, a);
    EXPECT_EQ(layer->elements[1]->instance, b);
    b->instanceFlags &= ~kInstanceFlagDeactivated;
    Layer_SetInstanceElementActive(m_room.get(), b);
    EXPECT_EQ(layer->elements[0]->instance, b);
    Layer_RemoveInstance(m_room.get(), a);
    Layer_RemoveInstance(m_room.get(), b);
}

// A data image holding layer records, built by hand.
class Image {
public:
    // Returns where the word was put, which is what other records store to point at it. The place
    // is kept as an offset because the buffer may move whenever it grows.
    uint32_t Word(uint32_t v) {
        const uint32_t at = uint32_t(bytes.size());
        bytes.resize(bytes.size() + 4);
        Data_WriteLE32(bytes.data() + at, v);
        return at;
    }
    // Stores the bits of the float as they are, not its value turned into an integer.
    uint32_t Float(float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        return Word(v);
    }
    // The text ends with a zero byte and is padded to a multiple of four, so the next word starts
    // aligned. "Instances" takes 9 + 1 bytes and two more of padding.
    uint32_t Text(const char* text) {
        const uint32_t at = uint32_t(bytes.size());
        bytes.insert(bytes.end(), text, text + std::strlen(text) + 1);
        while (bytes.size() % 4)
            bytes.push_back(0);
        return at;
    }
    // The image starts with four bytes in use so that nothing is ever written at offset 0, which
    // the records use to mean that there is none.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(4, 0);
};

// Writes the nine words that start a layer record, 36 bytes, and returns their offset. What the
// layer's type needs must be written directly after, so names and lists the record points to have
// to be in the image before this is called.
uint32_t LayerHead(Image& im, uint32_t name, int id, int type, int depth, float hspeed) {
    const uint32_t at = im.Word(name);
    im.Word(uint32_t(id));
    im.Word(uint32_t(type));
    im.Word(uint32_t(depth));
    im.Float(0);
    im.Float(0);
    im.Float(hspeed);
    im.Float(0);
    im.Word(1);
    return at;
}

TEST_F(LayerStoreTest, RoomLayersAreReadFromRecordsInDepthOrder) {
    Image im;
    const uint32_t bgName = im.Text("Backgrounds");
    const uint32_t instName = im.Text("Instances");
    const uint32_t artName = im.Text("Art");
    const uint32_t s1 = im.Text("s1"), s2 = im.Text("s2");
    // The sprite entries are written before their list, and the list before its layer, because
    // each one holds the offsets of the one before. An entry is eleven words long.
    std::vector<uint32_t> sprites;
    for (uint32_t name : {s1, s2}) {
        sprites.push_back(im.Word(name));
        im.Word(1);                              // sprite
        im.Word(uint32_t(name == s1 ? 10 : 20)); // x
        im.Word(5);                              // y
        im.Float(1);
        im.Float(1);
        im.Word(0x80FFFFFFu); // half alpha
        im.Float(0.25f);
        im.Word(1);
        im.Float(2); // image index
        im.Float(0);
    }
    const uint32_t spriteList = im.Word(2);
    im.Word(sprites[0]);
    im.Word(sprites[1]);

    const uint32_t bg = LayerHead(im, bgName, 3, kLayerTypeBackground, 200, 0);
    for (uint32_t v : {1u, 0u, 1u, 1u, 0u, 0u})
        im.Word(v);
    // The top byte is the alpha and the rest is the blend: 0xFF gives an alpha of 1, and 0x00FF00
    // is left as the colour.
    im.Word(0xFF00FF00u);
    im.Float(1);
    im.Float(0.5f);
    im.Word(1);
    const uint32_t inst = LayerHead(im, instName, 7, kLayerTypeInstances, 100, 2);
    im.Word(2);
    im.Word(100005);
    im.Word(100006);
    const uint32_t art = LayerHead(im, artName, 5, kLayerTypeAssets, 100, 0);
    im.Word(0);
    im.Word(spriteList);
    im.Word(0);

    RoomRecordList list;
    list.image = DataView{im.bytes.data(), im.bytes.size()};
    list.present = true;
    // Given in the order of the file, with depths 200, 100 and 100. Building sorts them by depth
    // and leaves equal depths in the order they were read, so Instances stays ahead of Art.
    list.records = {bg, inst, 0, art}; // an empty slot is passed over
    Layer_BuildRoomLayers(m_room.get(), list);

    const auto& layers = Layer_List(m_room.get());
    ASSERT_EQ(layers.size(), 3u);
    EXPECT_EQ(layers[0]->name, "Instances"); // depth 100, read before Art
    EXPECT_EQ(layers[1]->name, "Art");
    EXPECT_EQ(layers[2]->name, "Backgrounds");
    EXPECT_EQ(layers[0]->hspeed, 2.0f);
    // The asset holds each layer's elements in reverse; the running room in
    // the order of the file.
    ASSERT_EQ(layers[0]->elements.size(), 2u);
    EXPECT_EQ(layers[0]->elements[0]->instanceId, 100006);
    // No instance with this id exists yet. The layer is found through the stored id alone, which
    // lets a room say where its instances belong before they are made.
    EXPECT_EQ(Layer_InstanceLayerId(m_room.get(), 100006), 7);
    EXPECT_EQ(Layer_InstanceLayerId(m_room.get(), 100007), -1);
    ASSERT_EQ(layers[1]->elements.size(), 2u);
    EXPECT_EQ(layers[1]->elements[0]->name, "s2");
    EXPECT_EQ(layers[1]->elements[0]->x, 20.0f);
    EXPECT_EQ(layers[1]->elements[1]->name, "s1");
    EXPECT_NEAR(layers[1]->elements[1]->alpha, 128.0f / 255.0f, 1e-6);
    EXPECT_EQ(layers[1]->elements[1]->imageIndex, 2.0f);
    EXPECT_EQ(layers[1]->elements[1]->headPosition, 2.0f);
    ASSERT_EQ(layers[2]->elements.size(), 1u);
    const CLayerElement& back = *layers[2]->elements[0];
    EXPECT_EQ(back.type, kElementBackground);
    EXPECT_TRUE(back.visible);
    EXPECT_FALSE(back.foreground);
    EXPECT_EQ(back.spriteIndex, 1);
    EXPECT_EQ(back.blend, 0x00FF00u);
    EXPECT_EQ(back.alpha, 1.0f);
    EXPECT_EQ(back.imageSpeed, 0.5f);
    // The highest id among the records is 7, so ids handed out afterwards have to start above it.
    EXPECT_GT(Layer_NextId(), 7);

    // A running copy: same layers and elements, same instance element map.
    m_copy = std::make_unique<RoomModel>();
    Layer_CopyRoomLayers(m_copy.get(), m_room.get());
    const auto& copied = Layer_List(m_copy.get());
    ASSERT_EQ(copied.size(), 3u);
    // Copying turns the elements round again: s1 is second in the stored room and first in the
    // copy. This is why the ids are compared across indexes 0 and 1 below.
    EXPECT_EQ(copied[1]->elements[0]->name, "s1");
    EXPECT_EQ(copied[1]->elements[1]->name, "s2");
    EXPECT_EQ(copied[1]->elements[0]->id, layers[1]->elements[1]->id); // copies keep their ids
    EXPECT_NE(copied[1]->elements[0].get(), layers[1]->elements[1].get());
    EXPECT_EQ(copied[0]->elements[0]->instanceId, 100005);
    EXPECT_EQ(Layer_InstanceLayerId(m_copy.get(), 100005), 7);
}

// A damaged layer record fails the load and leaves the room as it was.
TEST_F(LayerStoreTest, HostileLayerRecordsFailTheLoad) {
    // Each case appends its damaged record to an image that already has a sound one and returns
    // the offset to read it from. For the record cut short, that offset is 20 bytes in, so 16 of
    // the 36 bytes of the head are left before the image ends.
    struct Case {
        const char* name;
        std::function<uint32_t(Image&)> write;
    };
    const Case cases[] = {
        {"instance count past the file",
         [](Image& im) {
             const uint32_t at = LayerHead(im, im.Text("L"), 1, kLayerTypeInstances, 0, 0);
             im.Word(0x7FFFFFFFu);
             return at;
         }},
        {"name outside the file", [](Image& im) { return LayerHead(im, 0xFFFFFF00u, 2, 0, 0, 0); }},
        {"record cut short", [](Image& im) { return uint32_t(LayerHead(im, 0, 3, 0, 0, 0) + 20); }},
        {"background data cut short",
         [](Image& im) { return LayerHead(im, 0, 4, kLayerTypeBackground, 0, 0); }},
        {"sprite list past the file",
         [](Image& im) {
             const uint32_t at = LayerHead(im, 0, 5, kLayerTypeAssets, 0, 0);
             im.Word(0);
             // An offset this close to the top of 32 bits also catches a bound worked out by
             // adding to it: 0xFFFFFFF0 + 16 wraps to 0.
             im.Word(0xFFFFFFF0u);
             im.Word(0);
             return at;
         }},
        {"sprite entry past the file",
         [](Image& im) {
             // The list itself is sound and holds one entry; only the entry points outside.
             // Checking the list's own bounds is not enough to refuse it.
             const uint32_t list = im.Word(1);
             im.Word(0xFFFFFFF0u);
             const uint32_t at = LayerHead(im, 0, 6, kLayerTypeAssets, 0, 0);
             im.Word(0);
             im.Word(list);
             im.Word(0);
             return at;
         }},
    };
    for (const Case& c : cases) {
        Image im;
        // A sound record is read first, so the failure comes when one layer has already been read.
        // The count of 0 at the end shows that this layer is not left in the room either.
        const uint32_t keep = LayerHead(im, im.Text("Kept"), 9, 0, 0, 0);
        const uint32_t bad = c.write(im);
        RoomRecordList list;
        list.image = DataView{im.bytes.data(), im.bytes.size()};
        list.present = true;
        list.records = {keep, bad};
        RoomModel room;
        EXPECT_THROW(Layer_BuildRoomLayers(&room, list), DataFileError) << c.name;
        EXPECT_EQ(Layer_Count(&room), 0) << c.name;
    }
}

// A layer record repeating the id of one read before gets an id of its own,
// above every id the room names: each layer is found by its id.
TEST_F(LayerStoreTest, ALayerRepeatingAnIdGetsANewOne) {
    Image im;
    const uint32_t first = LayerHead(im, im.Text("First"), 20, 0, 0, 0);
    const uint32_t second = LayerHead(im, im.Text("Second"), 20, 0, 1, 0);
    const uint32_t third = LayerHead(im, im.Text("Third"), 21, 0, 2, 0);
    RoomRecordList list;
    list.image = DataView{im.bytes.data(), im.bytes.size()};
    list.present = true;
    list.records = {first, second, third};
    Layer_BuildRoomLayers(m_room.get(), list);
    const auto& layers = Layer_List(m_room.get());
    ASSERT_EQ(layers.size(), 3u);
    EXPECT_EQ(layers[0]->id, 20);
    EXPECT_EQ(layers[2]->id, 21);
    // The new id must pass 21 and not only 20: the next free number after the repeated id belongs
    // to the third record, which is read later.
    EXPECT_GT(layers[1]->id, 21);
    for (const auto& layer : layers)
        EXPECT_EQ(Layer_GetById(m_room.get(), layer->id), layer.get()) << layer->name;
    EXPECT_GT(Layer_NextId(), layers[1]->id);
}

TEST_F(LayerStoreTest, TilemapsOfImpossibleSizeFailTheLoad) {
    struct Case {
        int32_t width, height;
        uint32_t cellsWritten;
        bool kept;
    };
    // A map of no cells is allowed, and one cell too few is not. 65536 x 65536 is 2 to the 32nd,
    // which is 0 in 32 bits, so a product worked out in 32 bits would take that map for an empty
    // one.
    const Case cases[] = {
        {3, 2, 6, true},   {0, 0, 0, true},   {3, 2, 5, false},         {8192, 8193, 0, false},
        {-1, 2, 0, false}, {2, -1, 0, false}, {65536, 65536, 0, false}, {0x7FFFFFFF, 0x7FFFFFFF, 0, false}};
    for (const Case& c : cases) {
        Image im;
        const uint32_t name = im.Text("Ground");
        const uint32_t at = LayerHead(im, name, 4, kLayerTypeTiles, 10, 0);
        im.Word(1); // tileset
        im.Word(uint32_t(c.width));
        im.Word(uint32_t(c.height));
        // The cells count up from 0x100, so the first and last of six, 0x100 and 0x105, show that
        // the whole run was read from the right place.
        for (uint32_t k = 0; k < c.cellsWritten; ++k)
            im.Word(0x100 + k);
        RoomRecordList list;
        list.image = DataView{im.bytes.data(), im.bytes.size()};
        list.present = true;
        list.records = {at};
        RoomModel room;
        if (!c.kept) {
            EXPECT_THROW(Layer_BuildRoomLayers(&room, list), DataFileError) << c.width << " x " << c.height;
            EXPECT_EQ(Layer_Count(&room), 0);
            continue;
        }
        Layer_BuildRoomLayers(&room, list);
        const auto& layers = Layer_List(&room);
        ASSERT_EQ(layers.size(), 1u) << c.width << " x " << c.height;
        ASSERT_EQ(layers[0]->elements.size(), 1u);
        const CLayerElement& map = *layers[0]->elements[0];
        EXPECT_EQ(map.width, c.width);
        EXPECT_EQ(map.height, c.height);
        ASSERT_EQ(map.cells.size(), size_t(c.cellsWritten));
        if (!map.cells.empty()) {
            EXPECT_EQ(map.cells.front(), 0x100u);
            EXPECT_EQ(map.cells.back(), 0x105u);
        }
    }
}

TEST_F(LayerStoreTest, StoredInstancesJoinTheLayerTheirRoomNamesForThem) {
    RoomModel source;
    source.CreateEmptyRecord();
    const int id = Room_AddInstance(&source, 3, 4, 0);
    CLayer* layer = Layer_Create(&source, 40, "Instances");
    auto element = std::make_unique<CLayerElement>();
    element->type = kElementInstance;
    element->instanceId = id;
    element->layer = layer;
    // The store's map only points at the element; the layer owns it. The pointer stays good after
    // the move on the next line, since moving a unique_ptr does not move the object it holds.
    source.layerStore->unboundElements.Set(id, element.get());
    layer->elements.push_back(std::move(element));

    Room_SetCurrent(m_room.get());
    // The copy makes the instance under its stored id and ties it to the waiting element. The
    // instance then takes the layer's depth, 40, whatever depth it was created with.
    Room_CopyFrom(m_room.get(), &source, false, true);
    CInstance* made = Instance_FindById(id);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->instanceFlags & kInstanceFlagOnLayer);
    EXPECT_EQ(made->layer, layer->id);
    EXPECT_EQ(made->depth, 40.0f);
    EXPECT_EQ(Layer_GetById(m_room.get(), layer->id)->elements[0]->instance, made);

    CInstance* onLayer = Room_CreateInstanceOnLayer(m_room.get(), 1, 2, layer->id, 0);
    ASSERT_NE(onLayer, nullptr);
    EXPECT_EQ(onLayer->layer, layer->id);
    EXPECT_EQ(onLayer->depth, 40.0f);
    Room_Clear(m_room.get());
    EXPECT_EQ(Instance_FindById(id), nullptr);
    EXPECT_EQ(Layer_Count(m_room.get()), 0);
}

TEST_F(LayerStoreTest, DepthChangeMovesTheInstanceToADynamicLayerAtTheNewDepth) {
    Room_SetCurrent(m_room.get());
    CInstance* a = Room_CreateInstance(m_room.get(), 0, 0, 0, 0);
    ASSERT_NE(a, nullptr);
    // Kept as an id because the layer itself is gone once its only instance leaves; a pointer
    // would dangle by the time it is checked.
    const int firstLayer = a->layer;
    ASSERT_NE(Layer_GetById(m_room.get(), firstLayer), nullptr);
    a->depth = 130.0f;
    // Writing the depth is a plain store. The move to another layer happens when UpdateActiveLists
    // works through this list, so the instance has to be queued first.
    Run_PendingDepthList().AddUnique(a);
    UpdateActiveLists();
    CLayer* now = Layer_GetById(m_room.get(), a->layer);
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now->depth, 130);
    EXPECT_TRUE(now->dynamic);
    EXPECT_EQ(Layer_GetById(m_room.get(), firstLayer), nullptr); // emptied and gone
    EXPECT_EQ(Layer_Count(m_room.get()), 1);
    Room_Clear(m_room.get());
}

// The highest id a record can give must not wrap the ids made later into
// negative ones (-1 is no layer).
TEST_F(LayerStoreTest, TheHighestLayerIdReadKeepsLaterIdsValid) {
    Image im;
    const uint32_t name = im.Text("Top");
    // This is the largest value an int holds. Simply adding one for the next id would overflow it,
    // and the ids made from then on would come out negative.
    const uint32_t at = LayerHead(im, name, 0x7FFFFFFF, 0, 0, 0);
    RoomRecordList list;
    list.image = DataView{im.bytes.data(), im.bytes.size()};
    list.present = true;
    list.records = {at};
    Layer_BuildRoomLayers(m_room.get(), list);
    ASSERT_EQ(Layer_List(m_room.get()).size(), 1u);
    EXPECT_EQ(Layer_List(m_room.get())[0]->id, 0x7FFFFFFF);
    EXPECT_GE(Layer_NextId(), 0);
    CLayer* made = Layer_Create(m_room.get(), 5, "Made");
    ASSERT_NE(made, nullptr);
    EXPECT_GE(made->id, 0);
    EXPECT_GE(Layer_Create(m_room.get(), 6, "Next")->id, 0);
}

// Every element read has at least a word of its own in a sound file, so
// slots naming one record (or one sprite list) over and over cannot make
// more elements than the file has words.
TEST_F(LayerStoreTest, SharedRecordsMakeNoMoreElementsThanTheFileHasWords) {
    // The image comes to 826 words, while 200 crowds of 200 and 200 art layers of 50 would make
    // 50000 elements if each slot were read in full.
    Image im;
    const uint32_t name = im.Text("Many");
    std::vector<uint32_t> sprites;
    for (int k = 0; k < 50; ++k) {
        sprites.push_back(im.Word(name));
        for (int w = 0; w < 10; ++w)
            im.Word(0);
    }
    const uint32_t spriteList = im.Word(uint32_t(sprites.size()));
    for (uint32_t at : sprites)
        im.Word(at);
    const uint32_t crowd = LayerHead(im, name, 1, kLayerTypeInstances, 0, 0);
    im.Word(200);
    for (uint32_t id = 0; id < 200; ++id)
        im.Word(100001 + id);
    const uint32_t art = LayerHead(im, name, 2, kLayerTypeAssets, 0, 0);
    im.Word(0);
    im.Word(spriteList);
    im.Word(0);
    RoomRecordList list;
    list.image = DataView{im.bytes.data(), im.bytes.size()};
    list.present = true;
    for (int k = 0; k < 200; ++k) {
        list.records.push_back(crowd);
        list.records.push_back(art);
    }
    Layer_BuildRoomLayers(m_room.get(), list);
    size_t elements = 0;
    for (const auto& layer : Layer_List(m_room.get()))
        elements += layer->elements.size();
    // The limit is on elements, not on layers: all 400 slots still give a layer, the later ones
    // with fewer elements or none.
    EXPECT_EQ(Layer_List(m_room.get()).size(), 400u);
    EXPECT_LE(elements, im.bytes.size() / 4);
    // The first records still read whole.
    EXPECT_EQ(Layer_List(m_room.get())[0]->elements.size(), 200u);
    EXPECT_EQ(Layer_List(m_room.get())[1]->elements.size(), 50u);
}

// A saved game writes every cell of every tilemap, so the bound on the
// cells holds for all of a room's tilemaps together.
TEST_F(LayerStoreTest, TilemapsOfARoomShareOneCellBound) {
    // The bound lowered to 12 cells: two 3 x 2 maps fit, a third does not.
    const int64_t cap = Layer_TilemapCellCap();
    Layer_TilemapCellCap() = 12;
    Image im;
    const uint32_t name = im.Text("Ground");
    const uint32_t map = LayerHead(im, name, 4, kLayerTypeTiles, 10, 0);
    for (uint32_t v : {1u, 3u, 2u, 1u, 2u, 3u, 4u, 5u, 6u})
        im.Word(v);
    RoomRecordList list;
    list.image = DataView{im.bytes.data(), im.bytes.size()};
    list.present = true;
    // Two maps of 6 cells make exactly 12, which is still allowed. With the third the room would
    // hold 18, and the load fails as a whole: the two that fitted are not kept.
    list.records = {map, map};
    Layer_BuildRoomLayers(m_room.get(), list);
    EXPECT_EQ(Layer_Count(m_room.get()), 2);
    RoomModel other;
    list.records = {map, map, map};
    EXPECT_THROW(Layer_BuildRoomLayers(&other, list), DataFileError);
    EXPECT_EQ(Layer_Count(&other), 0);
    Layer_TilemapCellCap() = cap;
}

} // namespace

namespace {

// Layer records come back from destroyed and merged layers: whatever the
// old layer held, the next layer starts as a new one.
TEST_F(LayerStoreTest, ALayerMadeFromAGivenBackRecordStartsFresh) {
    RoomModel* room = m_room.get();
    CLayer* old = Layer_Create(room, 40, "Old");
    // Each field is given a value a new layer does not have, so anything carried over with the
    // record shows up in the checks below.
    old->x = 3.0f;
    old->y = -2.0f;
    old->hspeed = 1.0f;
    old->vspeed = 0.5f;
    old->visible = false;
    old->shader = 7;
    RValue script;
    RValue_MakeReal(&script, 2);
    ASSERT_TRUE(Layer_SetScript(old, script, true, "layer_script_begin"));
    ASSERT_TRUE(Layer_SetScript(old, script, false, "layer_script_end"));
    auto sprite = std::make_unique<CLayerElement>();
    sprite->type = kElementSprite;
    const int spriteId = Layer_AddElement(room, old, std::move(sprite), true);
    // A dynamic layer merged away gives its record back too.
    CLayer* moving = Layer_CreateDynamic(room, 10);
    CLayer* staying = Layer_CreateDynamic(room, 20);
    // A dynamic layer already stands at depth 20, so the moved one is merged into it and its
    // record is given back. The pointer moving must not be used after this. The count of 2 is Old
    // and staying.
    Layer_SetDepth(room, moving, 20, true);
    ASSERT_EQ(Layer_Count(room), 2);
    Layer_Destroy(room, old->id);
    EXPECT_EQ(Layer_FindElement(room, spriteId, nullptr), nullptr);

    // Two records were given back and three layers are made, with a dynamic one in the middle, so
    // both ways of creating a layer are checked for leftovers.
    for (int depth : {5, 6, 7}) {
        CLayer* made = depth == 6 ? Layer_CreateDynamic(room, depth) : Layer_Create(room, depth, "New");
        EXPECT_EQ(made->depth, depth);
        EXPECT_EQ(made->x, 0.0f);
        EXPECT_EQ(made->y, 0.0f);
        EXPECT_EQ(made->hspeed, 0.0f);
        EXPECT_EQ(made->vspeed, 0.0f);
        EXPECT_TRUE(made->visible);
        EXPECT_EQ(made->dynamic, depth == 6);
        EXPECT_FALSE(made->destroying);
        EXPECT_EQ(made->name, depth == 6 ? "" : "New");
        EXPECT_EQ(made->shader, -1);
        EXPECT_EQ(made->beginScript, -1);
        EXPECT_EQ(made->endScript, -1);
        EXPECT_FALSE(Layer_HasBeginScript(made));
        EXPECT_FALSE(Layer_HasEndScript(made));
        EXPECT_EQ(made->proxy, nullptr);
        EXPECT_TRUE(made->elements.empty());
        EXPECT_EQ(Layer_GetById(room, made->id), made);
    }
    EXPECT_EQ(Layer_GetById(room, staying->id), staying);
    // The staying layer and the three made in the loop.
    EXPECT_EQ(Layer_Count(room), 4);
}

} // namespace

namespace {

// A store is kept when its room's layers go: the next room's finds nothing
// of the last one's layers, elements or instances.
TEST_F(LayerStoreTest, ANewRoomFindsNothingOfTheRoomBeforeIt) {
    // Held by pointer so that the room can be destroyed in the middle of the test while the
    // instance lives on. The layer and element ids are copied out before that, as their owners go
    // with the room.
    auto before = std::make_unique<RoomModel>();
    CLayer* layer = Layer_Create(before.get(), 0, "Kept");
    const int layerId = layer->id;
    CInstance* instance = Make(0);
    Layer_AddInstanceToLayer(before.get(), layer, instance);
    CLayerElement* found = Layer_FindInstanceElement(before.get(), instance->id);
    ASSERT_NE(found, nullptr);
    const int elementId = found->id;
    ASSERT_NE(Layer_FindElement(before.get(), elementId, nullptr), nullptr);
    before.reset();
    // The instance outlives its room. With the flag still set it would claim a place on a layer
    // that no longer exists, and it could not be put cleanly on a layer of the next room.
    EXPECT_FALSE(instance->instanceFlags & kInstanceFlagOnLayer);

    RoomModel after;
    CLayer* fresh = Layer_Create(&after, 0, "Fresh");
    EXPECT_EQ(Layer_GetById(&after, layerId), nullptr);
    EXPECT_EQ(Layer_FindElement(&after, elementId, nullptr), nullptr);
    EXPECT_EQ(Layer_InstanceLayerId(&after, instance->id), -1);
    EXPECT_EQ(Layer_Count(&after), 1);
    EXPECT_EQ(Layer_List(&after).front().get(), fresh);
    Layer_AddInstanceToLayer(&after, fresh, instance);
    EXPECT_EQ(instance->layer, fresh->id);
    EXPECT_EQ(fresh->elements.size(), 1u);
}

} // namespace

namespace {

TEST_F(LayerStoreTest, ASequenceElementBuiltGetsASequenceInstanceAndGivesItBack) {
    CLayer* layer = Layer_Create(m_room.get(), 0, "Sequence");
    auto element = Layer_NewElement(kElementSequence);
    element->sequenceIndex = 2;
    // The last argument asks for the element to be built at once, and building is what makes the
    // sequence instance. Ownership passes to the layer here, so the element is looked up again by
    // its id.
    const int id = Layer_AddElement(m_room.get(), layer, std::move(element), true);
    CLayerElement* built = Layer_FindElement(m_room.get(), id, nullptr);
    ASSERT_NE(built, nullptr);
    EXPECT_TRUE(built->built);
    CSequenceInstance* instance = CSequenceManager::GetInstance(built->sequenceInstance);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->sequenceIndex, 2);
    EXPECT_EQ(instance->elementId, id);
    // Copied out because deleting the element ends the use of built, and the check after it has to
    // ask the manager for the same instance.
    const int instanceId = built->sequenceInstance;
    Layer_DeleteElement(m_room.get(), layer, built, false);
    EXPECT_EQ(CSequenceManager::GetInstance(instanceId), nullptr);
    // The sequence manager is shared by all tests and not tied to the room, so it is emptied here.
    Sequence_FreeAll();
}

} // namespace
