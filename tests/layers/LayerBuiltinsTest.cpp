// The layer, tilemap and tile built-ins as game code calls them: the
// registered names and counts, layer lookups by name and id, the target
// room, activation of a layer's instances, tile data words and cells under
// pixel positions.

#include "layers/LayerBuiltins.h"
#include "layers/LayerScripts.h"
#include "layers/LayerStore.h"

#include "ChunkHelpers.h"
#include "DataFileBuilder.h"
#include "assets/background/Background.h"
#include "assets/datafile/DataImage.h"
#include "assets/header/GameHeader.h"
#include "core/base/Console.h"
#include "core/base/DataFileView.h"
#include "core/error/RuntimeError.h"
#include "core/object/Array.h"
#include "core/value/ValueConversion.h"
#include "render/recording/RecordingRenderer.h"
#include "world/instance/InstanceActivation.h"
#include "world/instance/InstanceModel.h"
#include "world/room/Room.h"
#include "world/room/RoomRegistry.h"
#include "world/room/RoomRun.h"
#include "world/run/RunState.h"
#include "world/support/WorldFixture.h"
#include "LayerFixture.h"

#include <cmath>
#include <cstdarg>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// Gathers everything written to the debug console in one string, so tests can compare the exact
// text. Messages are appended with nothing added between them, so after several messages a test
// must clear lines, search it, or expect the whole sequence.
class CapturingConsole : public tagIConsole {
public:
    void OutputV(const char* format, va_list args) override {
        // vsnprintf cuts a message at 511 characters and still terminates it, so an expected text
        // longer than that would not compare equal.
        char text[512];
        std::vsnprintf(text, sizeof text, format, args);
        lines += text;
    }
    std::string lines;
};

// Wraps a number as a real argument. Unlike the values Str makes, it is not recorded for release
// in TearDown.
RValue Num(double v) {
    RValue value;
    RValue_MakeReal(&value, v);
    return value;
}

// Drives the built-ins through their registered tables against a fresh current room. Results come
// back through Call or Real. Failures show up in one of two places: a thrown runtime error lands
// in report, which holds the latest call's error only, while console messages pile up in
// console.lines for the whole test.
class LayerBuiltins : public LayerWorldFixture {
protected:
    // The base fixture is set up first, because the child object is added to its world. Every test
    // then starts with an empty current room, a capturing console and no target room.
    void SetUp() override {
        LayerWorldFixture::SetUp();
        ObjectProperties plain;
        AddObject(1, plain, 0); // a child of object 0
        Room_SetCurrent(m_room.get());
        // The pointer is global, so the old console is kept here and put back in TearDown.
        // Otherwise later output would go to a member of a fixture that no longer exists.
        m_savedConsole = g_DebugConsole;
        g_DebugConsole = &console;
        // -1 is the state without a target room. The index is a global reached by reference, so a
        // test that leaves another value would redirect the layer lookups of the next one.
        Layer_TargetRoomIndex() = -1;
    }
    // Undoes SetUp in an order that matters: recorded values are released, the globals go back to
    // their defaults, and the room is cleared, unset as current and only then deleted. Backgrounds
    // go before the data image is withdrawn, and the base fixture comes last.
    void TearDown() override {
        g_DebugConsole = m_savedConsole;
        for (RValue& v : m_strings)
            v.Free();
        Layer_TargetRoomIndex() = -1;
        // These settings are globals too. The forced-depth test leaves a depth of -16000 behind,
        // which would otherwise carry over into later tests.
        Layer_ForceDrawDepth() = false;
        Layer_ForcedDepth() = 0.0f;
        Layer_GlobalTilemapMask() = 0x7FFFFFFF;
        // The room is emptied while it still exists and is current. The current-room pointer is
        // dropped before reset deletes the model, so it does not dangle.
        Room_Clear(m_room.get());
        Room_SetCurrent(nullptr);
        m_room.reset();
        Background_FreeAll();
        // The image pointer refers to the bytes of m_image, which are destroyed with the fixture
        // object after TearDown, so it has to be withdrawn here.
        DataFile_SetImage(nullptr, 0);
        LayerWorldFixture::TearDown();
    }
    // Makes a string argument and records it in m_strings. TearDown frees it, so a test passes it
    // on and must not free it itself.
    RValue Str(const char* text) {
        RValue value;
        RValue_MakeUndefined(&value);
        RValue_SetString(&value, text);
        m_strings.push_back(value);
        return value;
    }
    // Searches the layer, element and tilemap tables in turn for an exact, case-sensitive match.
    // An unregistered name records a test failure and gives null, which Call answers with an
    // undefined result instead of jumping through a null pointer.
    static LayerBuiltinRoutine Find(const char* name) {
        for (auto table :
             {LayerBuiltins_LayerTable, LayerBuiltins_ElementTable, LayerBuiltins_TilemapTable}) {
            int count = 0;
            const BuiltinRow* entries = table(&count);
            for (int i = 0; i < count; ++i)
                if (std::strcmp(entries[i].name, name) == 0) return entries[i].function;
        }
        ADD_FAILURE() << name << " is not registered";
        return nullptr;
    }
    // The built-in's result; reports (runtime errors) land in report.
    RValue Call(const char* name, std::vector<RValue> args, CInstance* self = nullptr) {
        // The result starts out undefined, so a routine that throws before writing to it leaves
        // something that can still be inspected.
        RValue result;
        RValue_MakeUndefined(&result);
        // Clearing here ties report to the latest call. Real goes through Call as well, so an
        // expected error must be checked before the next built-in is run.
        report.clear();
        LayerBuiltinRoutine routine = Find(name);
        if (!routine) return result;
        try {
            // The count passed is the number of arguments given, not the registered one, which
            // lets tests provoke the argument-count errors and use optional arguments. The same
            // instance serves as self and other, and is null unless a test supplies one.
            routine(&result, self, self, int(args.size()), args.data());
        } catch (const KXQVLException& e) {
            report = e.Message();
        }
        // The kind is masked before the comparison because the field can hold bits outside the
        // kind itself. String and array results join the values freed in TearDown, so tests must
        // not release them.
        if ((result.kind & kRValueKindMask) == uint32_t(RValueKind::String) ||
            (result.kind & kRValueKindMask) == uint32_t(RValueKind::Array))
            m_strings.push_back(result);
        return result;
    }
    // Reads the number straight out of the result without checking its kind, so it suits only
    // calls that answer a number. Where a call is expected to throw, check report instead.
    double Real(const char* name, std::vector<RValue> args, CInstance* self = nullptr) {
        return Call(name, std::move(args), self).real;
    }
    // Copies an array's numbers out for comparison. A result that is no array gives an empty
    // vector, so an expectation with entries fails cleanly instead of following a wrong pointer.
    static std::vector<double> Reals(const RValue& array) {
        std::vector<double> out;
        if ((array.kind & kRValueKindMask) != uint32_t(RValueKind::Array)) return out;
        for (int i = 0; i < array.array->length; ++i)
            out.push_back(array.array->items[i].real);
        return out;
    }
    // A tileset of tileCount tiles of tileWidth x tileHeight pixels as
    // background 0.
    void AddTileset(uint32_t tileWidth, uint32_t tileHeight, uint32_t tileCount) {
        // Builds a small data file in memory and loads its background chunk through the real
        // loader, so the tilemap tests work with a tileset read the way a file's is.
        databuilder::DataFileBuilder file;
        databuilder::BackgroundFields b;
        b.name = "ts";
        b.tilesetFormat = 2;
        b.tileWidth = tileWidth;
        b.tileHeight = tileHeight;
        b.columns = 1;
        b.framesPerTile = 1;
        b.tileCount = tileCount;
        // With one frame per tile, the frame list needs one entry for each tile. Entry i names
        // tile i, so four tiles give 0, 1, 2, 3.
        for (uint32_t i = 0; i < tileCount; ++i)
            b.tiles.push_back(i);
        databuilder::AddBackgrounds(file, {b});
        // The bytes live in a member because the global image pointer set below keeps referring to
        // them after this helper returns.
        m_image = file.Build();
        // FORM head, then the one chunk.
        ASSERT_GE(m_image.size(), 16u);
        // The FORM tag and its size take 8 bytes, so the chunk's name is at 8, its size at 12 and
        // its body at 16. The check fails early if the builder ever puts another chunk first.
        ASSERT_EQ(std::memcmp(m_image.data() + 8, "BGND", 4), 0);
        const uint32_t size = Data_ReadLE32(m_image.data() + 12);
        Background_Init();
        DataFile_SetImage(m_image.data(), m_image.size());
        ASSERT_TRUE(Background_Load(m_image.data() + 16, size, m_image.data()));
        ASSERT_NE(Background_Get(0), nullptr);
    }
    // Looks an element up in the test's room by the id a built-in returned as a real. It gives
    // null once the element is gone, which the destroy test relies on.
    CLayerElement* Element(double id) { return Layer_FindElement(m_room.get(), int(id), nullptr); }

    std::unique_ptr<RoomModel> m_room = std::make_unique<RoomModel>();
    CapturingConsole console;
    std::string report;
    tagIConsole* m_savedConsole = nullptr;
    // Holds string arguments as well as string and array results, all of them freed once in
    // TearDown.
    std::vector<RValue> m_strings;
    std::vector<uint8_t> m_image;
};

// Names, counts and order are what compiled games link against.
TEST_F(LayerBuiltins, RegisteredNamesAndCountsAreTheGamesInterface) {
    // The expected rows are compared position by position, so inserting, removing or reordering a
    // built-in means the same edit here. The number is the registered argument count. A routine
    // may accept fewer: layer_create is registered with 2 and works with 1.
    const std::vector<std::pair<const char*, int>> layers = {
        {"layer_get_id", 1},
        {"layer_get_id_at_depth", 1},
        {"layer_get_depth", 1},
        {"layer_create", 2},
        {"layer_destroy", 1},
        {"layer_destroy_instances", 1},
        {"layer_add_instance", 2},
        {"layer_has_instance", 2},
        {"layer_set_visible", 2},
        {"layer_get_visible", 1},
        {"layer_exists", 1},
        {"layer_x", 2},
        {"layer_y", 2},
        {"layer_get_x", 1},
        {"layer_get_y", 1},
        {"layer_hspeed", 2},
        {"layer_vspeed", 2},
        {"layer_get_hspeed", 1},
        {"layer_get_vspeed", 1},
        {"layer_script_begin", 2},
        {"layer_script_end", 2},
        {"layer_get_script_begin", 1},
        {"layer_get_script_end", 1},
        {"layer_shader", 2},
        {"layer_get_shader", 1},
        {"layer_set_target_room", 1},
        {"layer_get_target_room", 0},
        {"layer_reset_target_room", 0},
        {"layer_get_all", 0},
        {"layer_get_all_elements", 1},
        {"layer_get_name", 1},
        {"layer_depth", 2},
        {"layer_get_element_layer", 1},
        {"layer_get_element_type", 1},
        {"layer_element_move", 2},
        {"layer_force_draw_depth", 2},
        {"layer_is_draw_depth_forced", 0},
        {"layer_get_forced_depth", 0},
        {"instance_activate_layer", 1},
        {"instance_deactivate_layer", 1},
        {"layer_instance_get_instance", 1},
    };
    const std::vector<std::pair<const char*, int>> tilemaps = {
        {"tile_set_empty", 1},
        {"tile_set_index", 2},
        {"tile_set_flip", 2},
        {"tile_set_mirror", 2},
        {"tile_set_rotate", 2},
        {"tile_get_empty", 1},
        {"tile_get_index", 1},
        {"tile_get_flip", 1},
        {"tile_get_mirror", 1},
        {"tile_get_rotate", 1},
        {"layer_tilemap_get_id", 1},
        {"layer_tilemap_exists", 2},
        {"layer_tilemap_create", 6},
        {"layer_tilemap_destroy", 1},
        {"tilemap_tileset", 2},
        {"tilemap_x", 2},
        {"tilemap_y", 2},
        {"tilemap_get_tileset", 1},
        {"tilemap_get_x", 1},
        {"tilemap_get_y", 1},
        {"tilemap_get_width", 1},
        {"tilemap_get_height", 1},
        {"tilemap_get_tile_width", 1},
        {"tilemap_get_tile_height", 1},
        {"tilemap_set_width", 2},
        {"tilemap_set_height", 2},
        {"tilemap_get", 3},
        {"tilemap_set", 4},
        {"tilemap_get_at_pixel", 3},
        {"tilemap_set_at_pixel", 4},
        {"tilemap_get_cell_x_at_pixel", 3},
        {"tilemap_get_cell_y_at_pixel", 3},
        {"tilemap_clear", 2},
        {"tilemap_set_global_mask", 1},
        {"tilemap_get_global_mask", 0},
        {"tilemap_set_mask", 2},
        {"tilemap_get_mask", 1},
        {"tilemap_get_frame", 1},
        {"draw_tilemap", 3},
        {"draw_tile", 5},
        {"tileset_get_texture", 1},
        {"tileset_get_uvs", 1},
        {"tileset_get_name", 1},
        {"layer_tile_create", 8},
        {"layer_tile_destroy", 1},
        {"layer_tile_exists", 2},
        {"layer_tile_change", 2},
        {"layer_tile_x", 2},
        {"layer_tile_y", 2},
        {"layer_tile_xscale", 2},
        {"layer_tile_yscale", 2},
        {"layer_tile_alpha", 2},
        {"layer_tile_blend", 2},
        {"layer_tile_visible", 2},
        {"layer_tile_region", 5},
        {"layer_tile_get_sprite", 1},
        {"layer_tile_get_x", 1},
        {"layer_tile_get_y", 1},
        {"layer_tile_get_xscale", 1},
        {"layer_tile_get_yscale", 1},
        {"layer_tile_get_alpha", 1},
        {"layer_tile_get_blend", 1},
        {"layer_tile_get_visible", 1},
        {"layer_tile_get_region", 1},
    };
    const std::vector<std::pair<const char*, int>> elements = {
        {"layer_background_get_id", 1},
        {"layer_background_exists", 2},
        {"layer_background_create", 2},
        {"layer_background_destroy", 1},
        {"layer_background_visible", 2},
        {"layer_background_htiled", 2},
        {"layer_background_vtiled", 2},
        {"layer_background_stretch", 2},
        {"layer_background_xscale", 2},
        {"layer_background_yscale", 2},
        {"layer_background_blend", 2},
        {"layer_background_alpha", 2},
        {"layer_background_index", 2},
        {"layer_background_speed", 2},
        {"layer_background_sprite", 2},
        {"layer_background_change", 2},
        {"layer_background_get_visible", 1},
        {"layer_background_get_sprite", 1},
        {"layer_background_get_htiled", 1},
        {"layer_background_get_vtiled", 1},
        {"layer_background_get_stretch", 1},
        {"layer_background_get_xscale", 1},
        {"layer_background_get_yscale", 1},
        {"layer_background_get_blend", 1},
        {"layer_background_get_alpha", 1},
        {"layer_background_get_index", 1},
        {"layer_background_get_speed", 1},
        {"layer_sprite_get_id", 2},
        {"layer_sprite_exists", 2},
        {"layer_sprite_create", 4},
        {"layer_sprite_destroy", 1},
        {"layer_sprite_change", 2},
        {"layer_sprite_index", 2},
        {"layer_sprite_speed", 2},
        {"layer_sprite_xscale", 2},
        {"layer_sprite_yscale", 2},
        {"layer_sprite_angle", 2},
        {"layer_sprite_blend", 2},
        {"layer_sprite_alpha", 2},
        {"layer_sprite_x", 2},
        {"layer_sprite_y", 2},
        {"layer_sprite_get_sprite", 1},
        {"layer_sprite_get_index", 1},
        {"layer_sprite_get_speed", 1},
        {"layer_sprite_get_xscale", 1},
        {"layer_sprite_get_yscale", 1},
        {"layer_sprite_get_angle", 1},
        {"layer_sprite_get_blend", 1},
        {"layer_sprite_get_alpha", 1},
        {"layer_sprite_get_x", 1},
        {"layer_sprite_get_y", 1},
        {"layer_sequence_create", 4},
        {"layer_sequence_destroy", 1},
        {"layer_sequence_exists", 2},
        {"layer_sequence_x", 2},
        {"layer_sequence_y", 2},
        {"layer_sequence_xscale", 2},
        {"layer_sequence_yscale", 2},
        {"layer_sequence_angle", 2},
        {"layer_sequence_headpos", 2},
        {"layer_sequence_headdir", 2},
        {"layer_sequence_pause", 1},
        {"layer_sequence_play", 1},
        {"layer_sequence_speedscale", 2},
        {"layer_sequence_get_x", 1},
        {"layer_sequence_get_y", 1},
        {"layer_sequence_get_angle", 1},
        {"layer_sequence_get_xscale", 1},
        {"layer_sequence_get_yscale", 1},
        {"layer_sequence_get_headpos", 1},
        {"layer_sequence_get_headdir", 1},
        {"layer_sequence_get_speedscale", 1},
        {"layer_sequence_is_paused", 1},
        {"layer_sequence_is_finished", 1},
        {"layer_sequence_get_length", 1},
        {"layer_sequence_get_sequence", 1},
        {"layer_sequence_get_instance", 1},
        {"sequence_instance_exists", 1},
    };
    // The size check returns from the lambda on a mismatch, so the loop cannot read past the end
    // of a shorter table. Since it leaves only the lambda, the remaining tables are still checked.
    auto check = [](const BuiltinRow* entries, int count,
                    const std::vector<std::pair<const char*, int>>& want) {
        ASSERT_EQ(size_t(count), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_STREQ(entries[i].name, want[i].first);
            EXPECT_EQ(entries[i].argumentCount, want[i].second) << want[i].first;
            EXPECT_NE(entries[i].function, nullptr) << want[i].first;
        }
    };
    int count = 0;
    const BuiltinRow* entries = LayerBuiltins_LayerTable(&count);
    check(entries, count, layers);
    entries = LayerBuiltins_ElementTable(&count);
    check(entries, count, elements);
    entries = LayerBuiltins_TilemapTable(&count);
    check(entries, count, tilemaps);
    // The total is 41 layer, 78 element and 64 tilemap rows.
    EXPECT_EQ(layers.size() + elements.size() + tilemaps.size(), 183u);
}

TEST_F(LayerBuiltins, ANameIsLookedUpAsTextAndAnIdAsANumber) {
    CLayer* background = Layer_Create(m_room.get(), 300, "Background");
    CLayer* five = Layer_Create(m_room.get(), 10, "5");
    Layer_Create(m_room.get(), 400, "background"); // later in depth order: never found by name
    // Names are matched without regard to case, so both layers qualify and the one at depth 300
    // wins because it comes first in the list.
    EXPECT_EQ(Real("layer_get_id", {Str("background")}), background->id);
    // A number is text to layer_get_id, an id elsewhere.
    EXPECT_EQ(Real("layer_get_id", {Num(5)}), five->id);
    EXPECT_EQ(Real("layer_get_id", {Str("missing")}), -1);
    // Layers and elements without a name are not found by the empty one.
    Layer_CreateDynamic(m_room.get(), 0);
    EXPECT_EQ(Real("layer_get_id", {Str("")}), -1);
    // The sprite made here has no name, which sets up the next check: an empty name must not match
    // an element without one.
    const double sprite = Real("layer_sprite_create", {Num(five->id), Num(0), Num(0), Num(0)});
    ASSERT_GE(sprite, 0);
    EXPECT_EQ(Real("layer_sprite_get_id", {Num(five->id), Str("")}), -1);
    EXPECT_EQ(Real("layer_get_depth", {Num(background->id)}), 300);
    EXPECT_EQ(Real("layer_get_depth", {Str("BACKGROUND")}), 300);
    // 100 past the next id, so no layer made by this test can carry it.
    const double unknownId = Layer_NextId() + 100;
    EXPECT_EQ(Real("layer_get_depth", {Num(unknownId)}), -1);
    // The comparison covers the whole console text, so it also proves that the failed layer_get_id
    // lookups above answered -1 without printing anything.
    EXPECT_EQ(console.lines, "layer_get_depth() - layer not found in current room\n");
    // A wrong argument count is a thrown error, unlike the unknown layer above, which only prints
    // a message and answers -1.
    Call("layer_get_depth", {});
    EXPECT_EQ(report, "layer_get_depth() - wrong number of arguments");
}

TEST_F(LayerBuiltins, LayersMadeWithoutANameAreNamedAfterTheirIdInHex) {
    const double id = Real("layer_create", {Num(100)});
    char want[32];
    // The id is printed in lower-case hex without padding: id 26 would give "_layer_1a".
    std::snprintf(want, sizeof want, "_layer_%x", unsigned(id));
    EXPECT_EQ(Layer_GetById(m_room.get(), int(id))->name, want);
    // Only a missing argument brings the generated name. An empty string that is passed explicitly
    // is kept as the name.
    const double named = Real("layer_create", {Num(100), Str("")});
    EXPECT_EQ(Layer_GetById(m_room.get(), int(named))->name, "");
    const RValue name = Call("layer_get_name", {Num(id)}); // released with the fixture's values
    EXPECT_EQ(RValue_GetCString(&name), std::string(want));
    Call("layer_create", {});
    EXPECT_EQ(report, "layer_create() - must have at least 1 argument");
}

TEST_F(LayerBuiltins, DynamicLayersAreLeftOutOfTheLayerLists) {
    CLayer* a = Layer_Create(m_room.get(), 50, "A");
    CLayer* b = Layer_Create(m_room.get(), 50, "B");
    Layer_CreateDynamic(m_room.get(), 50);
    Layer_CreateDynamic(m_room.get(), 70);
    // Three layers sit at depth 50, but the dynamic one is skipped. The other two come back in the
    // order they were made.
    EXPECT_EQ(Reals(Call("layer_get_id_at_depth", {Num(50)})),
              (std::vector<double>{double(a->id), double(b->id)}));
    // The only layer at depth 70 is dynamic, so nothing qualifies. The answer is then an array
    // holding a single -1, not an empty array.
    EXPECT_EQ(Reals(Call("layer_get_id_at_depth", {Num(70)})), (std::vector<double>{-1}));
    EXPECT_EQ(Reals(Call("layer_get_all", {})), (std::vector<double>{double(a->id), double(b->id)}));
    Call("layer_get_all", {Num(1)});
    EXPECT_EQ(report, "layer_get_all() - doesn't take any arguments");
}

TEST_F(LayerBuiltins, ATargetRoomThatDoesNotExistMeansTheCurrentRoom) {
    CLayer* here = Layer_Create(m_room.get(), 0, "Here");
    Call("layer_set_target_room", {Num(999)});
    // The number is stored and read back as given. Whether the room exists matters only when a
    // layer is looked up, and then the lookup falls back to the current room.
    EXPECT_EQ(Real("layer_get_target_room", {}), 999);
    EXPECT_EQ(Real("layer_get_id", {Str("here")}), here->id);
    Call("layer_reset_target_room", {});
    EXPECT_EQ(Real("layer_get_target_room", {}), -1);
}

TEST_F(LayerBuiltins, ForcedDrawDepthIsClamped) {
    // Depths are limited to -16000 to 16000, so 20000 is stored as 16000.
    Call("layer_force_draw_depth", {Num(1), Num(20000)});
    EXPECT_EQ(Real("layer_get_forced_depth", {}), 16000);
    EXPECT_EQ(Real("layer_is_draw_depth_forced", {}), 1);
    // The depth is stored and clamped even when the flag turns forcing off, so the two getters are
    // independent of each other.
    Call("layer_force_draw_depth", {Num(0), Num(-20000)});
    EXPECT_EQ(Real("layer_get_forced_depth", {}), -16000);
    EXPECT_EQ(Real("layer_is_draw_depth_forced", {}), 0);
    Call("layer_force_draw_depth", {Num(1)});
    EXPECT_EQ(report, "layer_force_draw_depth() - takes two parameters");
}

TEST_F(LayerBuiltins, DeactivatingALayerTwiceInAStepChangesNothingTheSecondTime) {
    CLayer* layer = Layer_Create(m_room.get(), 0, "L");
    // New instances go to the front of the layer's element list, so after these three calls it
    // reads c, b, a. The assertion on the front element below pins that order, which the rest of
    // the test depends on.
    CInstance* a = Room_CreateInstanceOnLayer(m_room.get(), 0, 0, layer->id, 0);
    CInstance* b = Room_CreateInstanceOnLayer(m_room.get(), 0, 0, layer->id, 0);
    CInstance* c = Room_CreateInstanceOnLayer(m_room.get(), 0, 0, layer->id, 0);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(layer->elements.front()->instance, c);
    // Creating the instances may have queued entries of its own. Emptying the list makes the
    // counts below cover just the activation changes made here.
    Run_PendingActivationList().Clear();
    // c, deactivated on its own in this step, still heads the list: the walk
    // ends there and a, b behind it stay active.
    Instance_ChangeActivation(c, true);
    EXPECT_EQ(Real("instance_deactivate_layer", {Num(layer->id)}), 0);
    EXPECT_FALSE(a->instanceFlags & kInstanceFlagDeactivated);
    EXPECT_FALSE(b->instanceFlags & kInstanceFlagDeactivated);
    // The one entry is c's own change, so the layer call queued nothing.
    EXPECT_EQ(Run_PendingActivationList().Count(), 1);
    // Applying the pending change moves c to the back of the layer's list, which now reads b, a,
    // c. The next walk therefore meets the two active instances before it reaches c.
    UpdateActiveLists();
    ASSERT_EQ(layer->elements.back()->instance, c);
    Run_PendingActivationList().Clear();
    EXPECT_EQ(Real("instance_deactivate_layer", {Num(layer->id)}), 0);
    EXPECT_TRUE(a->instanceFlags & kInstanceFlagDeactivated);
    EXPECT_TRUE(b->instanceFlags & kInstanceFlagDeactivated);
    EXPECT_EQ(Run_PendingActivationList().Count(), 2);
    // The front element is now a deactivated instance, so the walk stops at once and no instance
    // is queued a second time.
    Call("instance_deactivate_layer", {Num(layer->id)});
    EXPECT_EQ(Run_PendingActivationList().Count(), 2);
    // Applied after the step phase: both sink behind the layer's other elements.
    UpdateActiveLists();
    // The sprite is there to make the order visible: deactivated instances stand behind it, and
    // active ones go back ahead of it.
    auto sprite = std::make_unique<CLayerElement>();
    sprite->type = kElementSprite;
    Layer_AddElement(m_room.get(), layer, std::move(sprite), true);
    EXPECT_EQ(layer->elements.front()->type, kElementSprite);
    // Activation reaches the whole layer, including c, which was deactivated on its own. Once the
    // lists are updated the instances lead again and the sprite is last.
    Call("instance_activate_layer", {Num(layer->id)});
    UpdateActiveLists();
    EXPECT_FALSE(a->instanceFlags & kInstanceFlagDeactivated);
    EXPECT_FALSE(c->instanceFlags & kInstanceFlagDeactivated);
    EXPECT_EQ(layer->elements.back()->type, kElementSprite);
}

TEST_F(LayerBuiltins, LayerDepthMovesTheLayerAndItsInstancesWithoutMerging) {
    CLayer* layer = Layer_Create(m_room.get(), 10, "L");
    CInstance* a = Room_CreateInstanceOnLayer(m_room.get(), 0, 0, layer->id, 0);
    // A dynamic layer is placed at the very depth the named layer will move to, the situation in
    // which the two could be merged.
    Layer_CreateDynamic(m_room.get(), 40);
    Run_PendingDepthList().Clear();
    // Setting the depth a layer already has is no change, so its instance is not queued for a
    // depth update.
    Call("layer_depth", {Num(layer->id), Num(10)});
    EXPECT_EQ(Run_PendingDepthList().Count(), 0);
    Call("layer_depth", {Num(layer->id), Num(40)});
    EXPECT_EQ(layer->depth, 40);
    // The instance's depth changes at once, while the reordering of the room's lists waits in the
    // pending list until UpdateActiveLists.
    EXPECT_EQ(a->depth, 40.0f);
    EXPECT_EQ(Run_PendingDepthList().Count(), 1);
    EXPECT_EQ(Layer_Count(m_room.get()), 2); // never merged
    // At equal depth the moved layer goes behind the one that was already there.
    EXPECT_EQ(Layer_List(m_room.get()).back().get(), layer);
    UpdateActiveLists();
    // Working off the pending depth change must not hand the instance over to the dynamic layer,
    // although that one has the same depth of 40.
    EXPECT_EQ(a->layer, layer->id);
}

TEST_F(LayerBuiltins, HasInstanceTakesAnIdOrAnObjectAndItsChildren) {
    CLayer* layer = Layer_Create(m_room.get(), 0, "L");
    CLayer* other = Layer_Create(m_room.get(), 5, "Other");
    // This instance is of object 1, whose parent is object 0. That lets the checks below tell a
    // match on the object itself from a match through its parent.
    CInstance* child = Room_CreateInstanceOnLayer(m_room.get(), 0, 0, layer->id, 1);
    CInstance* elsewhere = Room_CreateInstanceOnLayer(m_room.get(), 0, 0, other->id, 0);
    EXPECT_EQ(Real("layer_has_instance", {Num(layer->id), Num(child->id)}), 1);
    // Absence is answered with -1 and not 0, so the result cannot be used as a plain truth value.
    EXPECT_EQ(Real("layer_has_instance", {Num(layer->id), Num(elsewhere->id)}), -1);
    EXPECT_EQ(Real("layer_has_instance", {Num(layer->id), Num(0)}), 1); // the parent object
    // The match runs from parent to child only: the instance on this layer is of object 0, and
    // asking for its child object 1 does not find it.
    EXPECT_EQ(Real("layer_has_instance", {Num(other->id), Num(1)}), -1);
}

TEST_F(LayerBuiltins, AddingAnInstanceToALayerOfAnotherRoomRecordsItsId) {
    // The running-room table owns the room from here on.
    RoomModel& other = *new RoomModel();
    CLayer* first = Layer_Create(&other, 0, "First");
    CLayer* second = Layer_Create(&other, 0, "Second");
    Room_SetRunning(7, &other);
    Call("layer_set_target_room", {Num(7)});
    // No instance has this id. For a room that is not current the built-in does not look for one;
    // it only records which layer the id belongs to.
    Call("layer_add_instance", {Num(first->id), Num(123456)});
    EXPECT_EQ(Layer_InstanceLayerId(&other, 123456), first->id);
    // Adding the same id again replaces the record, so an id belongs to one layer at a time.
    Call("layer_add_instance", {Num(second->id), Num(123456)});
    EXPECT_EQ(Layer_InstanceLayerId(&other, 123456), second->id);
    EXPECT_TRUE(first->elements.empty());
    // The target goes back to the current room before entry 7 is taken away, so no call can aim at
    // a room that is gone.
    Call("layer_reset_target_room", {});
    Room_SetRunning(7, nullptr);
}

// One call on a tile word and the number it must give. Words are written as doubles because that
// is how game code passes them.
struct TileWordCase {
    const char* builtin;
    double word;
    double argument; // NaN: none
    double want;
};

TEST_F(LayerBuiltins, TileDataBitsAreSetAndReadOnTheWord) {
    const double none = std::nan("");
    // The rows show the layout: the index in the low 19 bits (524287 is 0x7FFFF), then mirror at
    // 0x10000000, flip at 0x20000000 and rotate at 0x40000000. Setting index 7 on 0x2000002A
    // replaces 0x2A and keeps the flip bit. The setter does not cut its argument to 19 bits, so
    // 0x80001 keeps bit 19. A flag argument counts as true only above 0.5, and a word is empty
    // when its index is 0, whatever its flags are.
    const TileWordCase cases[] = {
        {"tile_set_index", double(0x20000000), double(0x80001), double(0x20080001)},
        {"tile_set_index", double(0x2000002A), 7, double(0x20000007)},
        {"tile_set_flip", 5, 0.5, 5},
        {"tile_set_flip", 5, 0.51, double(0x20000005)},
        {"tile_set_mirror", double(0x10000005), 0, 5},
        {"tile_set_rotate", 5, 1, double(0x40000005)},
        {"tile_set_empty", double(0x10000123), none, double(0x10000000)},
        {"tile_get_index", -1, none, 524287},
        {"tile_get_empty", double(0x70000000), none, 1},
        {"tile_get_empty", 1, none, 0},
        {"tile_get_rotate", 3221225472.0, none, 1}, // bit 31 and 30 as an unsigned value
        {"tile_get_flip", double(0x20000000), none, 1},
        {"tile_get_mirror", double(0x20000000), none, 0},
        // A word with bit 31 comes back negative from a setter.
        {"tile_set_empty", 2147483649.0, none, -2147483648.0},
    };
    for (const TileWordCase& c : cases) {
        std::vector<RValue> args{Num(c.word)};
        // Leaving the argument out altogether, instead of passing NaN, gives the one-argument
        // built-ins the count they check for.
        if (!std::isnan(c.argument)) args.push_back(Num(c.argument));
        EXPECT_EQ(Real(c.builtin, args), c.want) << c.builtin << " " << c.word;
    }
    Call("tile_get_index", {});
    // The whole message is compared, including the name in it, which is not the name the routine
    // is registered under.
    EXPECT_EQ(report, "tilemap_tile_get_index() - wrong number of arguments");
}

// Elements a script makes and destroys again and again reuse the records
// the last one gave back, rather than adding one to the pool each time.
TEST_F(LayerBuiltins, MadeAndDestroyedElementsReuseRecords) {
    // Background 0 is the tileset that the tilemap case below names.
    AddTileset(16, 16, 4);
    CLayer* layer = Layer_Create(m_room.get(), 0, "Churn");
    const double id = layer->id;
    struct Case {
        const char* create;
        std::vector<RValue> args;
        const char* destroy;
    };
    // Each family runs through its own create and destroy pair, so a family that did not return
    // its record would show up by name in the failure message.
    const Case cases[] = {
        {"layer_background_create", {Num(id), Num(0)}, "layer_background_destroy"},
        {"layer_sprite_create", {Num(id), Num(1), Num(2), Num(0)}, "layer_sprite_destroy"},
        {"layer_tilemap_create", {Num(id), Num(0), Num(0), Num(0), Num(2), Num(2)}, "layer_tilemap_destroy"},
        {"layer_tile_create", {Num(id), Num(0), Num(0), Num(0), Num(0), Num(0), Num(8), Num(8)}, "layer_tile_destroy"},
    };
    for (const Case& c : cases) {
        size_t afterFirst = 0;
        for (int round = 0; round < 10; ++round) {
            const double element = Real(c.create, c.args);
            ASSERT_GE(element, 0) << c.create;
            Call(c.destroy, {Num(element)});
            // The first round may enlarge the pool, so the size is taken after it. The nine rounds
            // that follow must leave that size unchanged.
            if (round == 0) afterFirst = Layer_ElementPoolSize();
            ASSERT_EQ(Layer_ElementPoolSize(), afterFirst) << c.create << " round " << round;
        }
    }
}

TEST_F(LayerBuiltins, CellsUnderPixelPositions) {
    AddTileset(16, 16, 4);
    CLayer* layer = Layer_Create(m_room.get(), 0, "Ground");
    // The layer's offset adds to the map's own: 20 + 100 puts the left edge at pixel 120, and ten
    // cells of 16 pixels end at 280.
    layer->x = 20.0f;
    const double map =
        Real("layer_tilemap_create", {Num(layer->id), Num(100), Num(50), Num(0), Num(10), Num(10)});
    ASSERT_GE(map, 0);
    struct Case {
        double x;
        double cell;
    };
    // Worked from the edge at 120: 135.9 is 15.9 pixels in, cell 0; 136 is 16 in, cell 1; 279.9 is
    // 159.9 in, cell 9. 119.9 lies before the map. 280 is its exclusive right edge, so both answer
    // -1.
    const Case cases[] = {{120, 0}, {135.9, 0}, {136, 1}, {119.9, -1}, {280, -1}, {279.9, 9}};
    for (const Case& c : cases)
        EXPECT_EQ(Real("tilemap_get_cell_x_at_pixel", {Num(map), Num(c.x), Num(60)}), c.cell) << c.x;
    EXPECT_EQ(Real("tilemap_get_cell_y_at_pixel", {Num(map), Num(120), Num(60)}), 0);
    // The tile word comes before the position here. 137 - 120 and 67 - 50 are both 17, so the cell
    // is (1, 1), which the plain tilemap_get below confirms.
    EXPECT_EQ(Call("tilemap_set_at_pixel", {Num(map), Num(3), Num(137), Num(67)}).real, 1);
    EXPECT_EQ(Real("tilemap_get", {Num(map), Num(1), Num(1)}), 3);
    EXPECT_EQ(Real("tilemap_get_at_pixel", {Num(map), Num(137), Num(67)}), 3);
    // Index 4 is past the tileset's four tiles.
    EXPECT_EQ(Call("tilemap_set_at_pixel", {Num(map), Num(4), Num(137), Num(67)}).real, 0);
    // Valid indexes are 0 to 3. A refused write answers 0 and prints a message, but throws
    // nothing.
    EXPECT_EQ(console.lines, "tilemap_set_at_pixel() - tile index outside tile set count\n");
}

// A position that is not a number is under no cell: nothing is read or
// written (cell (0, 0) stays as it was).
TEST_F(LayerBuiltins, ANaNPositionIsUnderNoCell) {
    AddTileset(16, 16, 4);
    CLayer* layer = Layer_Create(m_room.get(), 0, "Ground");
    const double map = Real("layer_tilemap_create", {Num(layer->id), Num(0), Num(0), Num(0), Num(3), Num(2)});
    const double nan = std::nan("");
    // A single NaN coordinate is enough. Even the column getter answers -1 when only y is NaN, so
    // both coordinates are checked before either is used.
    for (const auto& [x, y] : {std::pair{nan, nan}, std::pair{nan, 5.0}, std::pair{5.0, nan}}) {
        EXPECT_EQ(Call("tilemap_set_at_pixel", {Num(map), Num(2), Num(x), Num(y)}).real, 0);
        EXPECT_EQ(Real("tilemap_get_at_pixel", {Num(map), Num(x), Num(y)}), -1);
        EXPECT_EQ(Real("tilemap_get_cell_x_at_pixel", {Num(map), Num(x), Num(y)}), -1);
        EXPECT_EQ(Real("tilemap_get_cell_y_at_pixel", {Num(map), Num(x), Num(y)}), -1);
    }
    // New cells start at 0. If a NaN had been taken for cell 0, the 2 written in the loop would
    // show up here.
    EXPECT_EQ(Real("tilemap_get", {Num(map), Num(0), Num(0)}), 0);
}

TEST_F(LayerBuiltins, ThePositionJustShortOfTheEdgeReadsTheLastCellOfItsRow) {
    AddTileset(7, 7, 4);
    CLayer* layer = Layer_Create(m_room.get(), 0, "Narrow");
    const double map = Real("layer_tilemap_create", {Num(layer->id), Num(0), Num(0), Num(0), Num(1), Num(2)});
    // The map is one column wide and two rows high, so 2 is the whole first row and 3 the whole
    // second. Running one cell past the row would therefore read 3.
    Element(map)->cells = {2, 3};
    // This is the largest single-precision number below 7, the right edge of the only 7-pixel
    // column.
    const double edge = double(6.9999995f);
    // The single-precision cell is 1 (one past the row); reads clamp to the row.
    EXPECT_EQ(Real("tilemap_get_cell_x_at_pixel", {Num(map), Num(edge), Num(0)}), 1);
    EXPECT_EQ(Real("tilemap_get_at_pixel", {Num(map), Num(edge), Num(0)}), 2);
    // The next row's first cell is not what it reads.
    EXPECT_NE(Real("tilemap_get_at_pixel", {Num(map), Num(edge), Num(0)}), 3);
    // A map 0 cells wide has no cells under any position.
    const double empty =
        Real("layer_tilemap_create", {Num(layer->id), Num(0), Num(0), Num(0), Num(0), Num(2)});
    // A zero-width map is treated as a broken element: the call throws as well as leaving -1 as
    // the result, where a position outside a normal map just answers -1.
    EXPECT_EQ(Real("tilemap_get_cell_x_at_pixel", {Num(empty), Num(0), Num(0)}), -1);
    EXPECT_EQ(report, "tilemap_get_cell_x_at_pixel() - tilemap element corrupted");
}

TEST_F(LayerBuiltins, SettingCellsChecksTheTileCountThroughTheMasks) {
    AddTileset(16, 16, 4);
    CLayer* layer = Layer_Create(m_room.get(), 0, "Ground");
    const double map = Real("layer_tilemap_create", {Num(layer->id), Num(0), Num(0), Num(0), Num(3), Num(2)});
    // With four tiles, index 4 is the first one out of range. The write is refused and the cell
    // keeps its 0.
    EXPECT_EQ(Call("tilemap_set", {Num(map), Num(4), Num(1), Num(1)}).real, 0);
    EXPECT_EQ(console.lines, "tilemap_set() - tile index outside tile set size\n");
    EXPECT_EQ(Real("tilemap_get", {Num(map), Num(1), Num(1)}), 0);
    // With the mask at 0 every word passes and is stored whole.
    Call("tilemap_set_mask", {Num(map), Num(0)});
    // The tile count is compared with the masked word: 0x10000009 masked with 0 is 0, which is
    // below 4. The mask affects that check and not the value stored, as the read below shows.
    EXPECT_EQ(Call("tilemap_set", {Num(map), Num(0x10000009), Num(1), Num(1)}).real, 1);
    EXPECT_EQ(Real("tilemap_get", {Num(map), Num(1), Num(1)}), double(0x10000009));
    EXPECT_EQ(Call("tilemap_set", {Num(map), Num(1), Num(3), Num(0)}).real, 0); // outside: silent
    // A 0 by 0 map.
    const double empty =
        Real("layer_tilemap_create", {Num(layer->id), Num(0), Num(0), Num(0), Num(0), Num(0)});
    // The earlier message about the tile index is still in the string, and the next comparison is
    // against the whole text.
    console.lines.clear();
    Call("tilemap_set", {Num(empty), Num(1), Num(0), Num(0)});
    EXPECT_EQ(console.lines, "tilemap_set() - tilemap is 0 by 0, not setting anything\n");
    // On the same 0 by 0 map writing only prints a message, while reading throws.
    Call("tilemap_get", {Num(empty), Num(0), Num(0)});
    EXPECT_EQ(report, "tilemap_get() - tilemap element corrupted");
    // Sizes no room could hold are refused with the default.
    console.lines.clear();
    // 65536 by 65536 is 4294967296 cells. That product would wrap to 0 in 32 bits, so this size
    // also catches a check made on a wrapped number.
    EXPECT_EQ(Real("layer_tilemap_create", {Num(layer->id), Num(0), Num(0), Num(0), Num(65536), Num(65536)}),
              -1);
    EXPECT_NE(console.lines.find("not possible"), std::string::npos);
}

TEST_F(LayerBuiltins, ResizingKeepsTheFirstColumnAndClearsNewCells) {
    CLayer* layer = Layer_Create(m_room.get(), 0, "Ground");
    const double map = Real("layer_tilemap_create", {Num(layer->id), Num(0), Num(0), Num(0), Num(3), Num(2)});
    // Cells are stored row by row, so this is 1, 2, 3 above 4, 5, 6. Distinct values make it
    // visible which ones survive a resize.
    Element(map)->cells = {1, 2, 3, 4, 5, 6};
    // A width of 0 is raised to 1. Each row keeps its first cell, which leaves 1 and 4.
    Call("tilemap_set_width", {Num(map), Num(0)});
    EXPECT_EQ(Real("tilemap_get_width", {Num(map)}), 1);
    EXPECT_EQ(Element(map)->cells, (std::vector<uint32_t>{1, 4}));
    // Widening has to move the rows apart: 4 goes from position 1 to position 2, and the new cell
    // at the end of each row is 0.
    Call("tilemap_set_width", {Num(map), Num(2)});
    EXPECT_EQ(Element(map)->cells, (std::vector<uint32_t>{1, 0, 4, 0}));
    Call("tilemap_set_height", {Num(map), Num(2)}); // unchanged: nothing
    EXPECT_EQ(Element(map)->cells.size(), 4u);
}

TEST_F(LayerBuiltins, TilemapIdsComeFromTheLayersOwnName) {
    CLayer* layer = Layer_Create(m_room.get(), 0, "Made");
    Real("layer_tilemap_create", {Num(layer->id), Num(0), Num(0), Num(0), Num(2), Num(2)});
    // Made at run time, the tilemap has no name: not found by the layer's.
    EXPECT_EQ(Real("layer_tilemap_get_id", {Num(layer->id)}), -1);
}

TEST_F(LayerBuiltins, SingleTilesKeepTheirFields) {
    CLayer* layer = Layer_Create(m_room.get(), 0, "Tiles");
    // After the layer and two further values comes the sprite, here 2. The last four arguments are
    // the region, read back below as 8, 9, 16, 12.
    const double tile =
        Real("layer_tile_create", {Num(layer->id), Num(4), Num(5), Num(2), Num(8), Num(9), Num(16), Num(12)});
    ASSERT_GE(tile, 0);
    // The blend is stored as a whole number, and the fraction is cut off rather than rounded up to
    // 256.
    Call("layer_tile_blend", {Num(tile), Num(255.9)});
    EXPECT_EQ(Real("layer_tile_get_blend", {Num(tile)}), 255);
    Call("layer_tile_visible", {Num(tile), Num(0)});
    EXPECT_EQ(Real("layer_tile_get_visible", {Num(tile)}), 0);
    // Any value other than 0 tried here makes the tile visible, even 0.2. The tile-word flags
    // differ: they need more than 0.5.
    Call("layer_tile_visible", {Num(tile), Num(0.2)});
    EXPECT_EQ(Real("layer_tile_get_visible", {Num(tile)}), 1);
    EXPECT_EQ(Reals(Call("layer_tile_get_region", {Num(tile)})), (std::vector<double>{8, 9, 16, 12}));
    EXPECT_EQ(Real("layer_tile_get_sprite", {Num(tile)}), 2);
    // A sprite element exists as an element, but is no tile of the layer.
    auto sprite = std::make_unique<CLayerElement>();
    sprite->type = kElementSprite;
    const int spriteId = Layer_AddElement(m_room.get(), layer, std::move(sprite), true);
    // With one argument the question is only whether such an element exists, so a sprite passes.
    // With a layer in front, the element must also be a tile, so the same sprite fails.
    EXPECT_EQ(Real("layer_tile_exists", {Num(spriteId)}), 1);
    EXPECT_EQ(Real("layer_tile_exists", {Num(layer->id), Num(spriteId)}), 0);
    EXPECT_EQ(Real("layer_tile_exists", {Num(layer->id), Num(tile)}), 1);
    Call("layer_tile_x", {Num(tile)});
    // The quotation marks around the name are part of the message.
    EXPECT_EQ(report, "\"layer_tile_x\"() - wrong number of arguments");
}

} // namespace

namespace {

TEST_F(LayerBuiltins, NewBackgroundsAndSpritesBlendWithAll32Bits) {
    CLayer* layer = Layer_Create(m_room.get(), 0, "Art");
    const double background = Real("layer_background_create", {Num(layer->id), Num(3)});
    const double sprite = Real("layer_sprite_create", {Num(layer->id), Num(10), Num(20), Num(4)});
    // Both families start with all 32 bits set, but report them differently: the background getter
    // answers the signed -1 and the sprite getter the unsigned 4294967295.
    EXPECT_EQ(Real("layer_background_get_blend", {Num(background)}), -1);
    EXPECT_EQ(Real("layer_sprite_get_blend", {Num(sprite)}), 4294967295.0);
    EXPECT_EQ(Real("layer_background_get_sprite", {Num(background)}), 3);
    EXPECT_EQ(Real("layer_sprite_get_x", {Num(sprite)}), 10);
    // A getter asked about another family answers its default.
    EXPECT_EQ(Real("layer_background_get_visible", {Num(sprite)}), 1);
    // The background is no sprite, so the answer is the default scale of 1 and no error is raised.
    EXPECT_EQ(Real("layer_sprite_get_xscale", {Num(background)}), 1);
    // Made at run time, the background has no name to be found by.
    EXPECT_EQ(Real("layer_background_get_id", {Num(layer->id)}), -1);
    Call("layer_background_blend", {Num(background), Num(0x00FF00)});
    EXPECT_EQ(Real("layer_background_get_blend", {Num(background)}), double(0x00FF00));
    EXPECT_EQ(Real("layer_sprite_exists", {Num(layer->id), Num(sprite)}), 1);
    EXPECT_EQ(Real("layer_background_exists", {Num(layer->id), Num(sprite)}), 0);
    // Creating on an unknown layer throws, where layer_get_depth only prints. The line break at
    // the end belongs to this message.
    Call("layer_sprite_create", {Num(Layer_NextId() + 100), Num(0), Num(0), Num(0)});
    EXPECT_EQ(report, "layer_sprite_create() - could not find specified layer in current room\n");
}

TEST_F(LayerBuiltins, DestroyingAnyElementTakesAnEmptiedDynamicLayerWithIt) {
    // No layer exists at depth 90, so adding the element there creates a dynamic one, which makes
    // the count 1.
    const int sprite =
        Layer_AddElementAtDepth(m_room.get(), 90, std::make_unique<CLayerElement>(), true, true);
    Element(sprite)->type = kElementSprite;
    ASSERT_EQ(Layer_Count(m_room.get()), 1);
    // The background family's destroy deletes a sprite element too.
    Call("layer_background_destroy", {Num(sprite)});
    EXPECT_EQ(Element(sprite), nullptr);
    // The sprite was the layer's only element, so the dynamic layer goes with it. Moving the last
    // element away does not have this effect, as MovedElementsLeaveAnEmptiedDynamicLayerInPlace
    // shows.
    EXPECT_EQ(Layer_Count(m_room.get()), 0);
}

TEST_F(LayerBuiltins, SequenceTransformsSetTheirOverrideBitsOrSayTheElementIsInvalid) {
    CLayer* layer = Layer_Create(m_room.get(), 0, "Seq");
    auto element = std::make_unique<CLayerElement>();
    element->type = kElementSequence;
    const int id = Layer_AddElement(m_room.get(), layer, std::move(element), false);
    Call("layer_sequence_x", {Num(id), Num(12)});
    Call("layer_sequence_xscale", {Num(id), Num(2)});
    EXPECT_EQ(Real("layer_sequence_get_x", {Num(id)}), 12);
    // The two setters each leave a bit behind, and the bits add up: setting the angle later adds
    // 0x80000 without clearing these.
    EXPECT_EQ(Element(id)->overrideFlags, 0x4000u | 0x8000u);
    Call("layer_sequence_angle", {Num(id), Num(90)});
    EXPECT_EQ(Element(id)->overrideFlags, 0x4000u | 0x8000u | 0x80000u);
    const double sprite = Real("layer_sprite_create", {Num(layer->id), Num(0), Num(0), Num(0)});
    // A sprite is the wrong kind of element for a sequence setter. The call prints its message,
    // here without a line break, and leaves the sprite's own x at 0.
    Call("layer_sequence_x", {Num(sprite), Num(5)});
    EXPECT_EQ(console.lines, "layer_sequence_x() - invalid sequence element specified");
    EXPECT_EQ(Real("layer_sprite_get_x", {Num(sprite)}), 0);
    // Without a live instance the instance getters answer their defaults.
    EXPECT_EQ(Real("layer_sequence_get_headdir", {Num(987654)}), 1);
    EXPECT_EQ(Real("layer_sequence_get_headpos", {Num(987654)}), -1);
}

} // namespace

namespace {

TEST_F(LayerBuiltins, DestroyingALayerDestroysItsActiveInstancesAndFreesTheDeactivatedOnes) {
    CLayer* layer = Layer_Create(m_room.get(), 0, "Doomed");
    CInstance* active = Room_CreateInstanceOnLayer(m_room.get(), 0, 0, layer->id, 0);
    CInstance* sleeping = Room_CreateInstanceOnLayer(m_room.get(), 0, 0, layer->id, 0);
    Instance_ChangeActivation(sleeping, true);
    // The deactivation has to be applied before the layer is destroyed, so that the instance
    // really is on the inactive side at that point.
    UpdateActiveLists();
    // The id is copied first because the layer pointer must not be used after the destroy call.
    const int id = layer->id;
    Call("layer_destroy", {Num(id)});
    EXPECT_EQ(Layer_GetById(m_room.get(), id), nullptr);
    // The active instance is only marked as destroyed, which is why its flags can still be read
    // here. The deactivated one stays undestroyed and is detached from the layer: its layer id
    // becomes -1 and its on-layer flag is cleared.
    EXPECT_TRUE(active->instanceFlags & kInstanceFlagDestroyed);
    EXPECT_FALSE(sleeping->instanceFlags & kInstanceFlagDestroyed);
    EXPECT_EQ(sleeping->layer, -1);
    EXPECT_FALSE(sleeping->instanceFlags & kInstanceFlagOnLayer);
    // Destroying the layer a second time finds nothing and prints a message without throwing.
    Call("layer_destroy", {Num(id)});
    EXPECT_EQ(console.lines, "layer_destroy() - layer not found in current room\n");
}

TEST_F(LayerBuiltins, MovedElementsLeaveAnEmptiedDynamicLayerInPlace) {
    CLayer* target = Layer_Create(m_room.get(), 0, "Target");
    const int sprite =
        Layer_AddElementAtDepth(m_room.get(), 30, Layer_NewElement(kElementSprite), true, true);
    CLayer* dynamic = Layer_FindAtDepth(m_room.get(), 30, true);
    ASSERT_NE(dynamic, nullptr);
    Call("layer_element_move", {Num(sprite), Num(target->id)});
    EXPECT_EQ(Real("layer_get_element_layer", {Num(sprite)}), target->id);
    EXPECT_EQ(Layer_GetById(m_room.get(), dynamic->id), dynamic); // still there, empty
    EXPECT_TRUE(dynamic->elements.empty());
    // An instance moved with its element takes the new layer and keeps its depth.
    CInstance* a = Room_CreateInstance(m_room.get(), 0, 0, 70, 0);
    CLayer* own = Layer_GetById(m_room.get(), a->layer);
    // at() throws if the list is empty, so a missing element ends the test instead of reading past
    // the array.
    const double element = Reals(Call("layer_get_all_elements", {Num(own->id)})).at(0);
    Call("layer_element_move", {Num(element), Num(target->id)});
    EXPECT_EQ(a->layer, target->id);
    // Only the layer changes: the target lies at depth 0 and the instance stays at 70.
    // layer_add_instance differs, as it also gives the instance the layer's depth.
    EXPECT_EQ(a->depth, 70.0f);
    EXPECT_EQ(Real("layer_instance_get_instance", {Num(element)}), a->id);
    // -4 is the answer for an element that holds no instance.
    EXPECT_EQ(Real("layer_instance_get_instance", {Num(sprite)}), -4);
    // The instance leads the target's list, ahead of the sprite.
    EXPECT_EQ(Reals(Call("layer_get_all_elements", {Num(target->id)})),
              (std::vector<double>{element, double(sprite)}));
    Call("layer_element_move", {Num(sprite), Num(Layer_NextId() + 50)});
    EXPECT_NE(console.lines.find("layer_element_move() - can't find target layer\n"), std::string::npos);
}

TEST_F(LayerBuiltins, AddingAnInstanceInTheCurrentRoomMovesItToTheLayer) {
    CLayer* first = Layer_Create(m_room.get(), 10, "First");
    CLayer* second = Layer_Create(m_room.get(), 20, "Second");
    CInstance* a = Room_CreateInstanceOnLayer(m_room.get(), 0, 0, first->id, 0);
    // The layer is given by name, again without regard to case, and the instance leaves its old
    // layer as it joins the new one.
    Call("layer_add_instance", {Str("second"), Num(a->id)});
    EXPECT_EQ(a->layer, second->id);
    EXPECT_EQ(a->depth, 20.0f);
    EXPECT_EQ(Real("layer_has_instance", {Num(first->id), Num(a->id)}), -1);
    EXPECT_EQ(Real("layer_has_instance", {Num(second->id), Num(a->id)}), 1);
    // In the current room the instance must exist. For a target room that is not current, an
    // unknown id is simply recorded.
    Call("layer_add_instance", {Num(second->id), Num(999999)});
    EXPECT_EQ(report, "layer_add_instance() - could not find specified instance");
}

} // namespace

namespace {

// The hidden self of layer scripts: made by the first valid script, shared
// by every layer, let go at room end and made again by the next room's.
TEST_F(LayerBuiltins, TheScriptInstanceComesWithTheFirstValidScriptAndGoesAtRoomEnd) {
    const double a = Real("layer_create", {Num(0), Str("A")});
    const double b = Real("layer_create", {Num(5), Str("B")});
    // -1 stands for no script. It is accepted without an error and does not bring the instance
    // into being.
    Call("layer_script_begin", {Num(a), Num(-1)});
    EXPECT_EQ(Layer_ScriptInstance(), nullptr);
    // This text is not a usable script reference, so the call throws before any instance is made.
    Call("layer_script_begin", {Num(a), Str("scr")});
    EXPECT_EQ(report, "layer_script_begin :: invalid script reference");
    EXPECT_EQ(Layer_ScriptInstance(), nullptr);

    // An end script alone is enough; the instance does not wait for a begin script.
    Call("layer_script_end", {Num(a), Num(3)});
    CInstance* made = Layer_ScriptInstance();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->id, 0);
    EXPECT_EQ(made->x, 0.0f);
    EXPECT_EQ(made->y, 0.0f);
    // In no room list and not found by id.
    EXPECT_EQ(m_room->activeFirst, nullptr);
    EXPECT_EQ(m_room->inactiveFirst, nullptr);
    EXPECT_EQ(Instance_FindById(0), nullptr);
    Call("layer_script_begin", {Num(b), Num(4)});
    // The second layer's script reuses the instance, so the pointer is the same one.
    EXPECT_EQ(Layer_ScriptInstance(), made);

    Layer_TeardownRoom(m_room.get());
    EXPECT_EQ(Layer_ScriptInstance(), nullptr);
    // The layers keep their scripts; a copy of the room carries them and
    // brings the instance back.
    EXPECT_EQ(Real("layer_get_script_end", {Num(a)}), 3.0);
    RoomModel copy;
    Layer_CopyRoomLayers(&copy, m_room.get());
    // Copying the layers makes the instance again because the copies have scripts. The next test
    // covers the opposite case, where the copy makes none.
    EXPECT_NE(Layer_ScriptInstance(), nullptr);
    const CLayer* copied = Layer_GetById(&copy, int(a));
    ASSERT_NE(copied, nullptr);
    EXPECT_TRUE(Layer_HasEndScript(copied));
    EXPECT_EQ(copied->endValue.real, 3.0);
    EXPECT_EQ(Layer_GetById(&copy, int(b))->beginScript, 4);
    // The copy is a local room that TearDown knows nothing about, so its layers are freed here.
    Layer_FreeRoomLayers(&copy);
}

// A room whose layers have no script makes none.
TEST_F(LayerBuiltins, LayersWithoutScriptsMakeNoScriptInstance) {
    const double a = Real("layer_create", {Num(0), Str("A")});
    // Setting -1 leaves the layer without a script, so neither this call nor the copy may create
    // the instance.
    Call("layer_script_end", {Num(a), Num(-1)});
    RoomModel copy;
    Layer_CopyRoomLayers(&copy, m_room.get());
    EXPECT_EQ(Layer_ScriptInstance(), nullptr);
    Layer_FreeRoomLayers(&copy);
}

} // namespace

namespace {

// The tileset's image placed on its texture page: u and v of the trimmed
// rectangle (its right and bottom edges from the size placed in the frame),
// the offset in the frame and the trimmed share of the frame.
TEST_F(LayerBuiltins, TilesetUvsComeFromItsPageEntry) {
    // Stands in as the renderer for as long as the test runs, and must be in place before the
    // first texture is made.
    ScopedRecordingRenderer render;
    const std::vector<uint32_t> pagePixels(128 * 64, 0xFFFFFFFFu);
    const int page = Texture_CreateFromData(128, 64, pagePixels.data(), pagePixels.size() * 4);
    ASSERT_GE(page, 0);
    // The bitmap is set first, then the texture and the page entry are created. The entry must
    // exist because each case below overwrites it in place.
    auto made = std::make_unique<CBackground>();
    const std::vector<uint32_t> pixels(32 * 24, 0xFFFFFFFFu);
    made->SetBitmap(std::make_unique<CBitmap32>(CBitmap32::FromPixels(pixels.data(), 32, 24)));
    made->CreateTexture();
    made->CreatePageEntry();
    // The raw pointer is taken before ownership moves to the registry. It stays usable because the
    // registry then holds the same object.
    CBackground* tileset = made.get();
    const int index = Background_Add(std::move(made), "ts");
    ASSERT_NE(tileset->PageEntry(), nullptr);
    const int16_t id = int16_t(page);
    // A page whose reciprocal sizes are not exact in single precision.
    const std::vector<uint32_t> oddPixels(100 * 60, 0xFFFFFFFFu);
    const int oddPage = Texture_CreateFromData(100, 60, oddPixels.data(), oddPixels.size() * 4);
    ASSERT_GE(oddPage, 0);
    const int16_t odd = int16_t(oddPage);
    // The products below are worked out in single precision from these rounded reciprocals. A
    // result computed in double precision as 7 / 100 would differ by more than the comparison
    // allows.
    const float u100 = 1.0f / 100.0f, v60 = 1.0f / 60.0f;
    // An entry lists the position and size on the page, the offset and size in the frame, the
    // frame's full size and the page's texture id.
    struct Case {
        const char* what;
        TexturePageEntry entry;
        std::vector<double> uvs;
    };
    // In the trimmed case the right edge is (16 + 28) / 128 and the bottom (8 + 18) / 64; the
    // shares are 28 / 32 and 18 / 24. The halved case separates the two sizes: the edges use the
    // 32 by 24 placed in the frame, while the shares use the 16 by 12 on the page, giving 0.5. A
    // frame of size 0 gives shares of 1 instead of a division by zero. A page id with no texture
    // gives the whole range, and the entry's offsets are ignored.
    const Case cases[] = {
        {"trimmed",
         {16, 8, 28, 18, 1, 2, 28, 18, 32, 24, id},
         {16.0 / 128, 8.0 / 64, 44.0 / 128, 26.0 / 64, 1, 2, 28.0 / 32, 18.0 / 24}},
        {"halved on the page",
         {0, 0, 16, 12, 0, 0, 32, 24, 32, 24, id},
         {0, 0, 32.0 / 128, 24.0 / 64, 0, 0, 0.5, 0.5}},
        {"empty frame",
         {4, 4, 8, 8, 0, 0, 8, 8, 0, 0, id},
         {4.0 / 128, 4.0 / 64, 12.0 / 128, 12.0 / 64, 0, 0, 1, 1}},
        {"page gone", {16, 8, 28, 18, 1, 2, 28, 18, 32, 24, 99}, {0, 0, 1, 1, 0, 0, 1, 1}},
        {"single-precision reciprocals",
         {7, 13, 20, 10, 0, 0, 20, 10, 20, 10, odd},
         {7 * u100, 13 * v60, 27 * u100, 23 * v60, 0, 0, 1, 1}},
    };
    for (const Case& c : cases) {
        *tileset->PageEntry() = c.entry;
        const std::vector<double> got = Reals(Call("tileset_get_uvs", {Num(index)}));
        ASSERT_EQ(got.size(), 8u) << c.what;
        for (size_t i = 0; i < 8; ++i)
            EXPECT_DOUBLE_EQ(got[i], c.uvs[i]) << c.what << " [" << i << "]";
    }
    // The next index has no background, so this throws, whereas tileset_get_name answers a
    // placeholder text.
    Call("tileset_get_uvs", {Num(index + 1)});
    EXPECT_EQ(report, "Trying to get texture from non-existing background.");
}

// The registered tileset_get_name reads the background registry's names.
TEST_F(LayerBuiltins, TilesetNamesComeFromTheBackgroundRegistry) {
    // The background has neither a bitmap nor a page entry, so the name can only come from the
    // registry.
    const int index = Background_Add(std::make_unique<CBackground>(), "tiles");
    ASSERT_GE(index, 0);
    const RValue name = Call("tileset_get_name", {Num(index)});
    ASSERT_EQ(name.Kind(), RValueKind::String);
    EXPECT_STREQ(RValue_GetCString(&name), "tiles");
    // One index past the last and a negative one: both must answer a string without throwing, so a
    // script can print the result as it is.
    for (double missing : {double(index + 1), -1.0}) {
        const RValue none = Call("tileset_get_name", {Num(missing)});
        ASSERT_EQ(none.Kind(), RValueKind::String);
        EXPECT_STREQ(RValue_GetCString(&none), "<undefined>") << missing;
    }
}

// A tileset read without a page entry is a texture of its own.
TEST_F(LayerBuiltins, TilesetUvsWithoutAPageEntryCoverTheWholeTexture) {
    AddTileset(8, 8, 4);
    // This is the precondition of the case: a background read by the loader alone has no page
    // entry.
    ASSERT_EQ(Background_Get(0)->PageEntry(), nullptr);
    // Without an entry the texture runs from 0 to 1 both ways, with no offset and nothing trimmed,
    // so both shares are 1.
    EXPECT_EQ(Reals(Call("tileset_get_uvs", {Num(0)})), (std::vector<double>{0, 0, 1, 1, 0, 0, 1, 1}));
}

} // namespace
