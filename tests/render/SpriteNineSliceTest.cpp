// The nine-slice settings object: its class and prototype, its six script
// properties with their conversions, errors and cache marking, and its life
// under the collector while a sprite holds it.

#include "core/support/GCTestSupport.h"
#include "core/support/ObjectTestSupport.h"

#include "assets/sprite/NineSlice.h"
#include "assets/sprite/Sprite.h"
#include "core/base/Console.h"
#include "core/code/VariableAccess.h"
#include "core/code/VariableSlot.h"
#include "core/error/RuntimeError.h"
#include "core/object/Array.h"
#include "core/object/ObjectContainer.h"
#include "core/object/PropertyObject.h"

#include <string>
#include <vector>

namespace {

using objtest::Id;
using objtest::Real;

// The sink is a plain function with no fixture to write into, so the captured lines live in a
// static that every test shares. SetUp empties it, so one test never sees another's output.
std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
}

// Text sent to any console but the log is dropped, so a test that counts lines counts log messages
// alone.
void Capture(const tagIConsole* console, const char* text, void*) {
    if (console == g_LogConsole) Lines().push_back(text);
}

// Every test runs with a keep-alive container in place and console output captured. The helpers go
// through the engine's variable access by name, the route a script takes, while the tests read the
// object's fields directly to check what was stored.
class NineSliceObjectTest : public gctest::GCFixture {
protected:
    void SetUp() override {
        GCFixture::SetUp();
        m_container = new GCObjectContainer();
        ObjectContainer_SetGlobal(m_container);
        // Storing the container on the global object keeps it reachable through the collections
        // the tests run. The last test depends on this: it clears the global container pointer,
        // collects twice and then puts m_container back.
        gctest::StoreObject(global, Id("nine_test_keep"), m_container);
        Lines().clear();
        Console_SetSink(Capture, nullptr);
    }
    void TearDown() override {
        Console_SetSink(nullptr, nullptr);
        // One test switches the collector off and leaves it off, so it is switched on again here,
        // before the base teardown and the next test.
        GC_SetEnabled(true);
        GCFixture::TearDown();
    }

    // A new object held by the global object, as a script variable would.
    CNineSliceData* Held(const char* name = "nine_test_held") {
        // Reusing a name overwrites the earlier reference, so an object held before under the same
        // name becomes garbage unless something else refers to it. Tests that need two live
        // objects pass different names.
        auto* nine = new CNineSliceData();
        gctest::StoreObject(global, Id(name), nine);
        return nine;
    }

    // The caller owns the returned value and has to free it, since a tilemode read hands out an
    // array. Without an index the property is read as a whole.
    static RValue Get(CNineSliceData* nine, const char* name, int index = kVariableNoIndex) {
        RValue out;
        RValue_InitUnset(&out);
        Variable_GetValueFromObject(nine, Id(name), index, &out, false, false);
        return out;
    }
    static double GetReal(CNineSliceData* nine, const char* name, int index = kVariableNoIndex) {
        RValue v = Get(nine, name, index);
        // A wrong kind is reported but does not stop the test. The odd fallback -12345.0 then
        // makes the caller's own comparison fail too, instead of matching by chance.
        EXPECT_EQ(v.Kind(), RValueKind::Real) << name;
        const double r = v.Kind() == RValueKind::Real ? v.real : -12345.0;
        v.Free();
        return r;
    }
    // The value is passed by copy and the setter gets the address of that copy. The caller's own
    // value stays its own to free, as the string and array tests do after the call.
    static void Set(CNineSliceData* nine, const char* name, RValue value, int index = kVariableNoIndex) {
        Variable_SetValueOnObject(nine, Id(name), index, &value);
    }
    // The message of the error the call raises, "" when none.
    template <class F> static std::string ErrorOf(F call) {
        // Just the engine's script exception is turned into text. Any other exception leaves this
        // helper and fails the test. An empty result means no error was raised, so comparing with
        // the expected message also proves that the call threw.
        try {
            call();
        } catch (const KXQVLException& e) {
            return e.Message();
        }
        return "";
    }
    static RValue ArrayOf(const std::vector<double>& values) {
        RefDynamicArrayOfRValue* array = RefArray_Create();
        // An empty list skips the growth and gives an array of length 0 without an element block.
        // The broken-array test builds on exactly that state.
        if (!values.empty()) array->Grow(int64_t(values.size()));
        for (size_t i = 0; i < values.size(); ++i)
            array->items[i] = Real(values[i]);
        RValue v;
        v.flags = 0;
        v.kind = static_cast<uint32_t>(RValueKind::Array);
        v.array = array;
        return v;
    }
    // Copies the five modes into a vector so that one comparison covers them all and a failure
    // prints both lists.
    static std::vector<int32_t> Modes(const CNineSliceData* nine) {
        return std::vector<int32_t>(nine->tileModes, nine->tileModes + 5);
    }

    GCObjectContainer* m_container = nullptr;
};

TEST_F(NineSliceObjectTest, NewObjectIsANineSliceWithDefaultsAndTheSharedPrototype) {
    CNineSliceData* a = Held("nine_a");
    CNineSliceData* b = Held("nine_b");
    EXPECT_EQ(a->objectKind, 20);
    EXPECT_STREQ(a->className, "NineSlice");
    EXPECT_TRUE(gctest::Registered(a));
    EXPECT_EQ(a->generation, GC_CurrentAllocGeneration());
    ASSERT_NE(a->prototype, nullptr);
    EXPECT_EQ(a->prototype, b->prototype);
    EXPECT_STREQ(a->prototype->className, "NineSlicePrototype");
    EXPECT_EQ(a->fixedSlotCount, 0);
    // The OR of the four insets is zero exactly when each of them is zero.
    EXPECT_EQ(a->left | a->top | a->right | a->bottom, 0);
    EXPECT_FALSE(a->enabled);
    EXPECT_EQ(Modes(a), std::vector<int32_t>(5, 0));
    // A new object starts out dirty, so the tests below clear the flag before checking whether a
    // write sets it.
    EXPECT_TRUE(a->cache.dirty);
    // Every property is a native getter and setter pair on the prototype,
    // not a variable of the object itself.
    for (const char* name : {"left", "top", "right", "bottom", "enabled", "tilemode"}) {
        RValue* slot = a->prototype->FindSlotByName(name);
        ASSERT_NE(slot, nullptr) << name;
        ASSERT_TRUE(Slot_HoldsProperty(slot)) << name;
        EXPECT_NE(Property_Getter(slot->obj), nullptr) << name;
        EXPECT_NE(Property_Setter(slot->obj), nullptr) << name;
    }
    EXPECT_EQ(a->variables, nullptr);
}

TEST_F(NineSliceObjectTest, PlainPropertiesConvertAndMarkTheCache) {
    struct Case {
        const char* name;
        RValue value;
        double read;
        bool dirties;
    };
    RValue text = objtest::String("12");
    // Numbers are cut towards zero: 3.9 reads back as 3 and -2.7 as -2, not -3. The string "12" is
    // parsed. For enabled the limit lies above 0.5, so 0.6 gives true and 0.5 gives false. The
    // insets mark the cache dirty; enabled does not.
    const Case cases[] = {
        {"left", Real(3.9), 3, true},   {"top", Real(-2.7), -2, true},    {"right", text, 12, true},
        {"bottom", Real(40), 40, true}, {"enabled", Real(0.6), 1, false}, {"enabled", Real(0.5), 0, false},
    };
    for (const Case& c : cases) {
        // Each round takes a new object, so neither a value nor a dirty flag carries over from the
        // case before.
        CNineSliceData* nine = Held();
        nine->cache.dirty = false;
        Set(nine, c.name, c.value);
        EXPECT_EQ(GetReal(nine, c.name), c.read) << c.name;
        EXPECT_EQ(nine->cache.dirty, c.dirties) << c.name;
    }
    // The table holds the same string as this variable, so it is freed once, after the last case
    // has used it.
    text.Free();
    CNineSliceData* nine = Held();
    Set(nine, "left", Real(1));
    Set(nine, "top", Real(2));
    Set(nine, "right", Real(3));
    Set(nine, "bottom", Real(4));
    // The loop above would also pass if a getter and its setter shared the wrong field. Four
    // different values checked against the fields themselves rule that out.
    EXPECT_EQ(std::vector<int32_t>({nine->left, nine->top, nine->right, nine->bottom}),
              std::vector<int32_t>({1, 2, 3, 4}));
}

TEST_F(NineSliceObjectTest, IndexingAPlainPropertyIsAnErrorAndChangesNothing) {
    CNineSliceData* nine = Held();
    // A start value other than 0 and 9 shows both a stray write and a reset.
    nine->left = 5;
    nine->cache.dirty = false;
    for (const char* name : {"left", "top", "right", "bottom", "enabled"}) {
        // Even index 0 is refused; a plain property is not treated as an array of one element.
        EXPECT_EQ(ErrorOf([&] { Set(nine, name, Real(9), 0); }),
                  "trying to index a property which is not an array")
            << name;
        EXPECT_EQ(ErrorOf([&] {
                      RValue v = Get(nine, name, 1);
                      v.Free();
                  }),
                  "trying to index a property which is not an array")
            << name;
    }
    EXPECT_EQ(nine->left, 5);
    EXPECT_EQ(nine->top, 0);
    EXPECT_FALSE(nine->enabled);
    EXPECT_FALSE(nine->cache.dirty);
}

TEST_F(NineSliceObjectTest, TileModeReadsGiveANewArrayEachTimeOrOneMode) {
    CNineSliceData* nine = Held();
    const int32_t modes[5] = {1, 0, 3, 4, 2};
    for (int i = 0; i < 5; ++i)
        nine->tileModes[i] = modes[i];
    RValue first = Get(nine, "tilemode");
    RValue second = Get(nine, "tilemode");
    ASSERT_EQ(first.Kind(), RValueKind::Array);
    ASSERT_EQ(second.Kind(), RValueKind::Array);
    // Both arrays are still alive here, so different addresses prove two separate arrays and not
    // one block used twice.
    EXPECT_NE(first.array, second.array);
    for (RValue* v : {&first, &second}) {
        ASSERT_EQ(v->array->length, 5);
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(v->array->items[i].Kind(), RValueKind::Real);
            EXPECT_EQ(v->array->items[i].real, modes[i]);
        }
    }
    // Writing into the array handed out leaves the object alone.
    first.array->items[0] = Real(4);
    EXPECT_EQ(nine->tileModes[0], 1);
    first.Free();
    second.Free();
    EXPECT_EQ(GetReal(nine, "tilemode", 3), 4);
    EXPECT_EQ(GetReal(nine, "tilemode", 0), 1);
    // 5 is the first index past the end and -1 the last before the start. The error for -1 also
    // shows that it counts as a real index and not as the mark for "no index".
    for (int bad : {5, -1}) {
        EXPECT_EQ(ErrorOf([&] {
                      RValue v = Get(nine, "tilemode", bad);
                      v.Free();
                  }),
                  "trying to access index " + std::to_string(bad) + " from an array with 5 elements");
    }
}

TEST_F(NineSliceObjectTest, TileModeIndexedWritesStoreWithoutRangeCheck) {
    CNineSliceData* nine = Held();
    nine->cache.dirty = false;
    // 7.8 is cut to 7 and stored, although a write of the whole array would turn a mode outside 0
    // to 4 into 0. An indexed write checks the index, not the mode.
    Set(nine, "tilemode", Real(7.8), 2);
    EXPECT_EQ(Modes(nine), std::vector<int32_t>({0, 0, 7, 0, 0}));
    EXPECT_TRUE(nine->cache.dirty);
    nine->cache.dirty = false;
    for (int bad : {5, -3}) {
        EXPECT_EQ(ErrorOf([&] { Set(nine, "tilemode", Real(1), bad); }),
                  "trying to access index " + std::to_string(bad) + " from an array with 5 elements");
    }
    // The refused writes changed neither the modes nor the dirty flag, which was cleared after the
    // write that succeeded.
    EXPECT_EQ(Modes(nine), std::vector<int32_t>({0, 0, 7, 0, 0}));
    EXPECT_FALSE(nine->cache.dirty);
}

TEST_F(NineSliceObjectTest, TileModeArrayWritesReplaceBadModesWithStretch) {
    CNineSliceData* nine = Held();
    nine->cache.dirty = false;
    // Six elements are given and five are used. The 9 in third place becomes 0 and is logged, and
    // the sixth element, 4, is ignored, which leaves 0, 1, 0, 2, 3.
    RValue modes = ArrayOf({0, 1, 9, 2, 3, 4});
    Set(nine, "tilemode", modes);
    // The modes are checked after the array has been released, so the object must hold its own
    // copies of the numbers.
    modes.Free();
    EXPECT_EQ(Modes(nine), std::vector<int32_t>({0, 1, 0, 2, 3}));
    EXPECT_TRUE(nine->cache.dirty);
    EXPECT_EQ(
        Lines(),
        std::vector<std::string>(
            {"Invalid mode (9) passed to tilemode property in nineslice, defaulting to stretch mode\n"}));

    Lines().clear();
    RValue negative = ArrayOf({4, -1, 4, 4, 4});
    Set(nine, "tilemode", negative);
    negative.Free();
    EXPECT_EQ(Modes(nine), std::vector<int32_t>({4, 0, 4, 4, 4}));
    // Just the -1 is reported. The four 4s pass without a message, so 4 is still a valid mode.
    EXPECT_EQ(Lines().size(), 1u);
}

TEST_F(NineSliceObjectTest, TileModeArrayWritesRefuseShortOrBrokenArrays) {
    CNineSliceData* nine = Held();
    // All modes start at 1, so a refused array that had been written in part would show in the
    // final check.
    for (int i = 0; i < 5; ++i)
        nine->tileModes[i] = 1;
    nine->cache.dirty = false;
    for (const std::vector<double>& values : {std::vector<double>{1, 2, 3}, std::vector<double>{}}) {
        RValue shortArray = ArrayOf(values);
        EXPECT_EQ(ErrorOf([&] { Set(nine, "tilemode", shortArray); }),
                  "Array passed to tilemode property is too small - should have 5 elements");
        shortArray.Free();
    }
    // A length without an element block.
    RValue broken = ArrayOf({});
    // Length 5 gets past the size check, so the error has to come from the missing element block.
    broken.array->length = 5;
    EXPECT_EQ(ErrorOf([&] { Set(nine, "tilemode", broken); }), "Invalid array passed to tilemode property");
    // The length goes back to 0 before the release, which would otherwise walk five elements that
    // do not exist.
    broken.array->length = 0;
    broken.Free();
    // Anything but an array is ignored.
    Set(nine, "tilemode", Real(2));
    // Checked once for all four writes above: two short arrays, the broken one and the plain
    // number.
    EXPECT_EQ(Modes(nine), std::vector<int32_t>(5, 1));
    EXPECT_FALSE(nine->cache.dirty);
    EXPECT_TRUE(Lines().empty());
}

TEST_F(NineSliceObjectTest, TheSpriteKeepsItAliveThroughItsProxyUntilItLetsGo) {
    CSprite sprite;
    auto* nine = new CNineSliceData();
    sprite.SetNineSlice(nine);
    const Sprite_GCProxy* proxy = sprite.GCProxy();
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(proxy->objectKind, 7);
    // FindIndex gives a negative number when the object is absent, so 0 or more means that the
    // container holds the proxy. The chain that keeps the object alive runs from the container to
    // the proxy to the nine-slice.
    EXPECT_GE(m_container->objects.FindIndex(const_cast<Sprite_GCProxy*>(proxy)), 0);
    GC_CollectAll();
    GC_CollectAll();
    ASSERT_TRUE(gctest::Registered(nine));
    EXPECT_EQ(sprite.NineSlice(), nine);

    // Setting another keeps the one proxy; the first is then garbage.
    auto* second = new CNineSliceData();
    sprite.SetNineSlice(second);
    EXPECT_EQ(sprite.GCProxy(), proxy);
    GC_CollectAll();
    GC_CollectAll();
    // Once an object may have been freed, these tests ask InTable about its pointer; Registered is
    // kept for objects expected to be alive.
    EXPECT_FALSE(gctest::InTable(nine));
    EXPECT_TRUE(gctest::Registered(second));

    sprite.SetNineSlice(nullptr);
    EXPECT_EQ(sprite.GCProxy(), nullptr);
    // The proxy leaves the container as soon as the sprite lets go. Its memory is reclaimed by the
    // collections that follow, together with the second object.
    EXPECT_LT(m_container->objects.FindIndex(const_cast<Sprite_GCProxy*>(proxy)), 0);
    GC_CollectAll();
    GC_CollectAll();
    EXPECT_FALSE(gctest::InTable(second));
    EXPECT_FALSE(gctest::InTable(proxy));
}

TEST_F(NineSliceObjectTest, ScriptReferencesOutliveTheSprite) {
    CNineSliceData* nine = Held();
    {
        CSprite sprite;
        sprite.SetNineSlice(nine);
        // Written while the sprite holds the object and read back after the sprite is gone, which
        // shows that the object survived with its contents.
        nine->left = 6;
    } // the sprite's reset lets the proxy go without freeing the object
    GC_CollectAll();
    GC_CollectAll();
    ASSERT_TRUE(gctest::Registered(nine));
    EXPECT_EQ(GetReal(nine, "left"), 6);
    // This drops the last reference. That the object then goes shows the dead sprite left nothing
    // behind that still holds it.
    gctest::StoreObject(global, Id("nine_test_held"), nullptr);
    GC_CollectAll();
    GC_CollectAll();
    EXPECT_FALSE(gctest::InTable(nine));
}

TEST_F(NineSliceObjectTest, WithCollectionOffTheSpriteOwnsAndDeletesIt) {
    Held(); // the prototype is built while the collector can still free it
    GC_SetEnabled(false);
    CSprite sprite;
    auto* first = new CNineSliceData();
    auto* second = new CNineSliceData();
    // With the collector off a new object still enters the object table, so the table can show
    // when the sprite deletes it.
    EXPECT_TRUE(gctest::Registered(first));
    sprite.SetNineSlice(first);
    EXPECT_EQ(sprite.GCProxy(), nullptr);
    // Without a check for the same pointer, the sprite would delete the object it is about to
    // keep.
    sprite.SetNineSlice(first); // the same object again is kept
    EXPECT_TRUE(gctest::Registered(first));
    sprite.SetNineSlice(second); // the replaced one is deleted and leaves the table
    EXPECT_FALSE(gctest::InTable(first));
    EXPECT_EQ(sprite.NineSlice(), second);
    sprite.Free();
    EXPECT_FALSE(gctest::InTable(second));
    EXPECT_EQ(sprite.NineSlice(), nullptr);
}

} // namespace

namespace {

// Without a keep-alive container nothing holds the proxy: when the collector
// frees it, the sprite forgets both it and the object that died with it
// instead of keeping pointers to freed memory.
TEST_F(NineSliceObjectTest, ASpriteWhoseProxyWasCollectedForgetsBoth) {
    // With no global container the sprite still makes a proxy, as the check below shows, but
    // nothing reachable refers to it.
    ObjectContainer_SetGlobal(nullptr);
    CSprite sprite;
    sprite.SetNineSlice(new CNineSliceData());
    ASSERT_NE(sprite.GCProxy(), nullptr);
    GC_CollectAll();
    GC_CollectAll();
    EXPECT_EQ(sprite.GCProxy(), nullptr);
    EXPECT_EQ(sprite.NineSlice(), nullptr);
    // m_container is still valid because SetUp also stored it on the global object.
    ObjectContainer_SetGlobal(m_container);
}

} // namespace
