// The surface and texture built-ins through the built-in table on the null
// device: sizes, freeing targets, read-back, saving, copying, texture values.
#include "render/gpu/GpuTestSupport.h"
#include "render/BuiltinRows.h"

#include "assets/header/GameHeader.h"
#include "assets/image/ImageDecode.h"
#include "assets/image/TestImages.h"
#include "core/code/BuiltinRegistry.h"
#include "core/code/CallScopes.h"
#include "core/error/RuntimeError.h"
#include "core/object/Array.h"
#include "core/value/RValue.h"
#include "core/value/ValueConversion.h"
#include "data/buffer/RenderServices.h"
#include "data/file/FileTestSupport.h"
#include "data/misc/DebugMessages.h"
#include "render/builtins/GraphicsRegistration.h"
#include "render/builtins/SurfaceBuiltins.h"
#include "render/draw/DrawPrimitives.h"
#include "render/pipeline/DrawPipeline.h"
#include "render/surface/Surfaces.h"
#include "render/texture/GpuRenderServices.h"
#include "render/texture/TextureTable.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

namespace {

// Gathers the name and argument count of each row that the surface registration adds. The row test
// is a plain TEST, so it gets the list without the fixture's device or table.
std::vector<std::pair<std::string, int>> SurfBi_Rows() {
    return BuiltinRows_Of(GraphicsBuiltins_RegisterSurfaces);
}

// Zeroes the value before RValue_MakeReal fills it, so the setter never meets stray bytes that
// look like an old payload.
RValue SurfBi_R(double x) {
    RValue v{};
    RValue_MakeReal(&v, x);
    return v;
}
// A string argument may own storage, which is why Call frees each argument after the routine has
// run.
RValue SurfBi_S(const char* text) {
    RValue v{};
    v.AssignCString(text);
    return v;
}
// Sets payload and kind by hand, so a texture number can be passed as a Pointer just as
// surface_get_texture returns it. SurfBi_R passes the same number as a Real, and the texture
// built-ins are tried with both.
RValue SurfBi_P(intptr_t p) {
    RValue v{};
    v.ptr = reinterpret_cast<void*>(p);
    v.kind = uint32_t(RValueKind::Pointer);
    return v;
}

// Makes the file fixture usable as a local object inside a test that already has GpuNullTest as
// its base. The empty TestBody satisfies the test framework's abstract method. Open and Close
// forward to SetUp and TearDown, which the framework does not call for a plain object, so a test
// has to call both itself.
struct SurfBi_Files : filetest::FileWorld {
    void TestBody() override {}
    void Open() { SetUp(); }
    void Close() { TearDown(); }
    using FileWorld::outside;
    using FileWorld::save;
};

// What one built-in call gave: its result (released) and the message it
// raised ("" when none).
struct SurfBi_Outcome {
    // Stays at this odd value when the result is not a Real, for example after a raise, so a check
    // against 0, 1 or -1 cannot pass by accident.
    double real = -12345.0;
    bool isPointer = false;
    intptr_t pointer = 0;
    std::vector<double> array;
    std::string raised;
};

// Gives each test a table holding just the surface and sprite drawing rows, and puts back the
// global state it changes. Tests reach the built-ins by name through Call, then compare the
// outcome with what the surface, pipeline or texture functions report.
class SurfaceBuiltins : public GpuNullTest {
protected:
    void SetUp() override {
        GpuNullTest::SetUp();
        // The header is global and outlives the test. The debugger test switches newMode on, so
        // the old value is kept for TearDown.
        savedNewMode = Game_Header().newMode;
        Game_Header().newMode = false;
        savedAppWidth = Surface_AppWidth();
        savedAppHeight = Surface_AppHeight();
        render::Texture_ClearTable();
        GpuRenderServices_Install();
        Surface_Install();
        // Empties the table first, so that a name found by Call can only come from the two
        // registrations that follow.
        Code_Function_Free();
        GraphicsBuiltins_RegisterSurfaces();
        // draw_surface and draw_surface_part are not among the surface rows; the test of freed
        // surfaces needs this second registration to find them.
        GraphicsBuiltins_RegisterSpriteDraw();
        Graphics_BeginScene();
    }
    void TearDown() override {
        Code_Function_Free();
        while (Surface_StackDepth() > 0) Surface_PopTarget();
        // The loop above has emptied the target stack while its surfaces still exist. The
        // application surface and its size are globals too, and go back before the surfaces are
        // freed.
        Surface_SetAppSurface(kSurfaceNone);
        Surface_SetAppSize(savedAppWidth, savedAppHeight);
        Surface_FreeAll();
        BufferSurface_SetHooks(nullptr);
        // Runs after Surface_FreeAll, so surfaces let go of their textures while the texture table
        // still holds them.
        render::Texture_FreeAll();
        RenderServices_Install(nullptr);
        Game_Header().newMode = savedNewMode;
        // A deferred resize of the application surface leaves this set. Without the reset, the
        // next test would start with a resize waiting.
        DrawPipeline_State().resizePending = false;
        // The base goes down last, mirroring SetUp, because the steps above still work on the
        // device's surfaces and textures.
        GpuNullTest::TearDown();
    }
    // Looks the built-in up by name, runs its routine and copies the result into plain C++ values.
    // It takes over the arguments and frees them, so callers pass temporaries and release nothing.
    // A raised error becomes text in the outcome rather than ending the test.
    SurfBi_Outcome Call(const char* name, std::vector<RValue> args) {
        SurfBi_Outcome out;
        int number = -1;
        EXPECT_TRUE(Code_Function_Find(name, &number)) << name;
        BuiltinRoutine routine = nullptr;
        Code_Function_GetArguments(number, nullptr, &routine, nullptr);
        RValue result{};
        // A routine that raises or returns nothing leaves the result undefined, and then none of
        // the kind checks below fills a field.
        RValue_MakeUndefined(&result);
        try {
            // Declared inside the try block, so the scope ends before the catch body runs, also
            // when the routine throws.
            CurrentBuiltinScope scope(Builtin_Get(number));
            if (routine) routine(&result, nullptr, nullptr, int(args.size()), args.data());
        } catch (const KXQVLException& e) {
            out.raised = e.Message();
        }
        if (result.Kind() == RValueKind::Real) out.real = result.real;
        if (result.Kind() == RValueKind::Pointer) out.isPointer = true, out.pointer = intptr_t(result.ptr);
        if (result.Kind() == RValueKind::Array && result.array)
            for (int i = 0; i < result.array->length; ++i) out.array.push_back(result.array->items[i].real);
        // Freed only now because the loop above reads the array's items through the result.
        result.Free();
        for (RValue& a : args) a.Free();
        return out;
    }
    // When creation raises, the outcome's default makes this return -12345, so a caller testing
    // for an id of 0 or more sees the failure.
    int Create(int w, int h) { return int(Call("surface_create", {SurfBi_R(w), SurfBi_R(h)}).real); }
    // Fills the surface with one colour word through a clear of its target.
    void Fill(int id, uint32_t colour, float alpha) {
        // An ASSERT here leaves only Fill; the calling test carries on with the failure recorded.
        // Push and pop are paired so the stack depth is unchanged afterwards.
        ASSERT_TRUE(Surface_SetTarget(0, id));
        Graphics_DrawClearAlpha(colour, alpha);
        ASSERT_TRUE(Surface_PopTarget());
    }
    bool savedNewMode = false;
    int savedAppWidth = 0, savedAppHeight = 0;
};

// Vectors of pairs compare element by element, so the order of registration counts as well as
// names and argument counts. A new or moved row must be entered here at the same place.
TEST(SurfaceBuiltinRows, AreNamedAndCountedInOrder) {
    const std::vector<std::pair<std::string, int>> expected = {
        {"surface_create", 2},       {"surface_create_ext", 3},        {"surface_resize", 3},
        {"surface_free", 1},         {"surface_exists", 1},            {"surface_get_width", 1},
        {"surface_get_height", 1},   {"surface_get_texture", 1},       {"surface_get_target", 0},
        {"surface_get_target_ext", 1}, {"surface_set_target", 1},      {"surface_set_target_ext", 2},
        {"surface_reset_target", 0}, {"surface_depth_disable", 1},     {"surface_get_depth_disable", 0},
        {"surface_getpixel_ext", 3}, {"surface_getpixel", 3},          {"surface_save", 2},
        {"surface_save_part", 6},    {"surface_copy", 4},              {"surface_copy_part", 8},
        {"sprite_get_texture", 2},   {"sprite_get_uvs", 2},            {"font_get_texture", 1},
        {"font_get_uvs", 2},         {"texture_get_uvs", 1},           {"texture_get_width", 1},
        {"texture_get_height", 1},   {"texture_preload", 1},           {"texture_set_priority", 2},
        {"texture_global_scale", 1},
    };
    EXPECT_EQ(SurfBi_Rows(), expected);
}

// The two built-ins report bad sizes differently. Creating with a zero side raises a message,
// while a negative or oversized side only gives a negative result. Resizing raises for both zero
// and oversized sides.
TEST_F(SurfaceBuiltins, CreateAndResizeSizes) {
    const int savedMax = GR_MaxTextureSize();
    // Fixes the limit so the edge is known: 8192 is the last size accepted and 8193 the first
    // refused, tried on each side in turn.
    GR_SetMaxTextureSize(8192);
    EXPECT_EQ(Call("surface_create", {SurfBi_R(0), SurfBi_R(4)}).raised,
              "Can't create a surface with either a width or height of 0");
    const struct {
        int w, h;
        bool made;
    } sizes[] = {{8, 8, true}, {8192, 8, true}, {8193, 8, false}, {8, 8193, false}, {-4, 8, false}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
        const SurfBi_Outcome made = Call("surface_create", {SurfBi_R(s.w), SurfBi_R(s.h)});
        // Checked for the refused sizes too: they fail through the returned value, without a
        // message.
        EXPECT_EQ(made.raised, "");
        EXPECT_EQ(made.real >= 0, s.made);
        if (s.made) {
            EXPECT_EQ(Surface_GetWidth(int(made.real)), s.w);
        }
    }
    EXPECT_EQ(Call("surface_create_ext", {SurfBi_S("x"), SurfBi_R(4), SurfBi_R(4)}).raised,
              "surface_create_ext() not supported");

    // The application surface's resize waits for the next frame.
    GR_SetMaxTextureSize(savedMax);
    const int app = Create(16, 16);
    ASSERT_GE(app, 0);
    // This selects the deferred path: the same built-in records a size for this id but changes the
    // texture of any other id directly.
    Surface_SetAppSurface(app);
    Surface_SetAppSize(16, 16);
    EXPECT_EQ(Call("surface_resize", {SurfBi_R(app), SurfBi_R(0), SurfBi_R(100)}).raised, "Invalid surface dimensions");
    // A refused request must not leave a resize waiting, or the next frame would act on invalid
    // dimensions.
    EXPECT_FALSE(DrawPipeline_State().resizePending);
    EXPECT_EQ(Call("surface_resize", {SurfBi_R(app), SurfBi_R(8193), SurfBi_R(8)}).raised, "Invalid surface dimensions");
    EXPECT_EQ(Call("surface_resize", {SurfBi_R(app), SurfBi_R(8192), SurfBi_R(8192)}).real, 1.0);
    EXPECT_TRUE(DrawPipeline_State().resizePending);
    EXPECT_EQ(DrawPipeline_State().pendingWidth, 8192);
    // The size is only noted at this point, so the surface keeps its 16 pixels although the call
    // has already returned 1.
    EXPECT_EQ(Surface_GetWidth(app), 16);
    // Other surfaces resize at once.
    const int other = Create(4, 4);
    EXPECT_EQ(Call("surface_resize", {SurfBi_R(other), SurfBi_R(32), SurfBi_R(8)}).real, 1.0);
    EXPECT_EQ(Surface_GetWidth(other), 32);
    // Ids are handed out upwards, so 50 past the newest one names no surface.
    EXPECT_EQ(Call("surface_resize", {SurfBi_R(other + 50), SurfBi_R(8), SurfBi_R(8)}).raised, "Surface does not exist");
}

// Follows one surface from target to freed, then tries the built-ins that draw, read, save or copy
// with its stale id.
TEST_F(SurfaceBuiltins, FreeingATargetIsRefusedAndFreedSurfacesCannotBeDrawn) {
    const int id = Create(8, 8);
    EXPECT_EQ(Call("surface_set_target", {SurfBi_R(id)}).real, 1.0);
    EXPECT_EQ(Call("surface_get_target", {}).real, double(id));
    EXPECT_EQ(Call("surface_free", {SurfBi_R(id)}).raised,
              "Surface in use via surface_set_target(). It can not be freed until it has been removed from the "
              "surface stack.");
    // The refused free has changed nothing: the surface is still there and becomes freeable once
    // the target is reset.
    EXPECT_EQ(Call("surface_exists", {SurfBi_R(id)}).real, 1.0);
    EXPECT_EQ(Call("surface_reset_target", {}).real, 1.0);
    EXPECT_EQ(Call("surface_free", {SurfBi_R(id)}).raised, "");
    EXPECT_EQ(Call("surface_exists", {SurfBi_R(id)}).real, 0.0);
    // Asking a missing surface for its width gives -1 and no message, unlike the drawing and
    // reading calls below.
    EXPECT_EQ(Call("surface_get_width", {SurfBi_R(id)}).real, -1.0);
    // Freeing an id that names no surface is quietly accepted.
    EXPECT_EQ(Call("surface_free", {SurfBi_R(-1)}).raised, "");
    const char* const missing = "Trying to use non-existing surface.";
    EXPECT_EQ(Call("draw_surface_part", {SurfBi_R(id), SurfBi_R(0), SurfBi_R(0), SurfBi_R(4), SurfBi_R(4), SurfBi_R(0), SurfBi_R(0)}).raised,
              missing);
    EXPECT_EQ(Call("draw_surface", {SurfBi_R(id), SurfBi_R(0), SurfBi_R(0)}).raised, missing);
    EXPECT_EQ(Call("surface_getpixel", {SurfBi_R(id), SurfBi_R(0), SurfBi_R(0)}).raised, missing);
    EXPECT_EQ(Call("surface_save", {SurfBi_R(id), SurfBi_S("x.png")}).raised, missing);
    // The first argument is the destination, so here the missing surface is the target; the source
    // is a live one made for this call.
    EXPECT_EQ(Call("surface_copy", {SurfBi_R(id), SurfBi_R(0), SurfBi_R(0), SurfBi_R(Create(4, 4))}).raised, missing);
    // Sends any queued vertices to the device. Without it, an empty batch list could merely mean
    // that the geometry was still waiting.
    VertexBuilder_Submit();
    EXPECT_TRUE(GpuTest_Batches().empty());
}

TEST_F(SurfaceBuiltins, PixelsReadWithAndWithoutAlpha) {
    const int id = Create(8, 8);
    Fill(id, 0x332211, 0.5f);
    // The clear truncates alpha: 0.5 * 255 = 127.5 becomes 127, or 0x7F, so the full word read
    // back is 0x7F332211.
    const uint32_t alpha = uint32_t(int(0.5f * 255.0f)) << 24;
    EXPECT_EQ(Call("surface_getpixel_ext", {SurfBi_R(id), SurfBi_R(3), SurfBi_R(4)}).real, double(alpha | 0x332211u));
    EXPECT_EQ(Call("surface_getpixel", {SurfBi_R(id), SurfBi_R(3), SurfBi_R(4)}).real, double(0x332211));
    // Outside the surface nothing is read.
    EXPECT_EQ(Call("surface_getpixel_ext", {SurfBi_R(id), SurfBi_R(8), SurfBi_R(0)}).real, 0.0);
    // The surface is filled with a non-zero word, so 0 also shows that coordinates are not clamped
    // to the nearest edge pixel.
    EXPECT_EQ(Call("surface_getpixel_ext", {SurfBi_R(id), SurfBi_R(-1), SurfBi_R(0)}).real, 0.0);
}

TEST_F(SurfaceBuiltins, SavesStayInTheSaveArea) {
    SurfBi_Files files;
    files.Open();
    const int id = Create(8, 6);
    // Red sits in the low byte of a colour word. It must come out as the first byte of the decoded
    // image, so a swapped channel order in the saved file would show up below.
    Fill(id, 0x0000FF, 1.0f);
    Call("surface_save", {SurfBi_R(id), SurfBi_S("whole.png")});
    // A rectangle far larger than the surface is cut to it.
    Call("surface_save_part", {SurfBi_R(id), SurfBi_S("part.png"), SurfBi_R(6), SurfBi_R(-100), SurfBi_R(1000000),
                               SurfBi_R(1000000)});
    // An absolute path outside the save area. The call is made without checking its result; what
    // matters is that no file appears there.
    Call("surface_save", {SurfBi_R(id), SurfBi_S((files.outside + "/escape.png").c_str())});
    // Reads a saved file back from the save directory and decodes it from memory. The last
    // argument is false here, while the global scale test passes true for a page that may be
    // scaled.
    const auto decode = [&](const std::string& name) {
        std::ifstream in(files.save + "/" + name, std::ios::binary);
        const std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return PNG_Decode(reinterpret_cast<const uint8_t*>(png.data()), png.size(), false);
    };
    DecodedImage whole = decode("whole.png");
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole.width, 8);
    EXPECT_EQ(whole.height, 6);
    EXPECT_EQ(whole.pixels[0], 0xFF);
    DecodedImage part = decode("part.png");
    ASSERT_TRUE(part);
    // The part starts at column 6 of 8, leaving 8 - 6 = 2 columns. Its rows start at -100 and run
    // far past the end, so all 6 remain.
    EXPECT_EQ(part.width, 2);
    EXPECT_EQ(part.height, 6);
    EXPECT_FALSE(std::filesystem::exists(files.outside + "/escape.png"));
    files.Close();
}

TEST_F(SurfaceBuiltins, CopyDrawsTheSourceIntoTheDestinationUnblended) {
    const int destination = Create(16, 16), source = Create(8, 8);
    // Drops batches recorded so far, so the single batch expected below can only be the copy.
    GpuTest_Batches().clear();
    // Takes the 4 x 8 rectangle at (4, 0) of the source and puts its top left corner at (2, 3) of
    // the destination.
    Call("surface_copy_part", {SurfBi_R(destination), SurfBi_R(2), SurfBi_R(3), SurfBi_R(source), SurfBi_R(4),
                               SurfBi_R(0), SurfBi_R(4), SurfBi_R(8)});
    VertexBuilder_Submit();
    ASSERT_EQ(GpuTest_Batches().size(), 1u);
    const BatchObservation& b = GpuTest_Batches()[0];
    EXPECT_EQ(b.texture, render::Texture_GetTexture(Surface_GetTexture(source)));
    // One rectangle is drawn as two triangles, six vertices of 24 bytes each.
    ASSERT_EQ(b.bytes.size(), 6u * 24u);
    GpuTestVertex24 v[6];
    // The batch keeps raw bytes, so they are copied into typed vertices instead of being read
    // through a cast pointer.
    std::memcpy(v, b.bytes.data(), sizeof v);
    EXPECT_EQ(v[0].x, 2.0f);
    EXPECT_EQ(v[0].y, 3.0f);
    // Vertex 2 is the corner opposite vertex 0: 2 + 4 = 6 across and 3 + 8 = 11 down, so the part
    // keeps its size.
    EXPECT_EQ(v[2].x, 6.0f);
    EXPECT_EQ(v[2].y, 11.0f);
    // Opaque white leaves the source's colours and alpha untouched.
    EXPECT_EQ(v[0].colour, 0xFFFFFFFFu);
    // The copy is drawn with blending off, whatever the game has set.
    EXPECT_FALSE(b.states.blendEnable);
    // The targets and states are back as they were.
    EXPECT_EQ(Surface_StackDepth(), 0);
    // Blending is on again after the copy, so the override lasted for that draw alone.
    EXPECT_EQ(RenderStates().GetRenderState(RS_BlendEnable), 1);
}

TEST_F(SurfaceBuiltins, TextureValuesOfSurfacesAndTheGlobalScale) {
    const int id = Create(10, 6);
    const SurfBi_Outcome texture = Call("surface_get_texture", {SurfBi_R(id)});
    ASSERT_TRUE(texture.isPointer);
    // The pointer carries a texture table number, not an address to follow.
    EXPECT_EQ(texture.pointer, Surface_GetTexture(id));
    EXPECT_EQ(Call("texture_get_uvs", {SurfBi_P(texture.pointer)}).array,
              (std::vector<double>{0, 0, 1, 1, 0, 0, 1, 1}));
    // The built-in also takes a plain number, and -1 gets the same full 0 to 1 range instead of an
    // error.
    EXPECT_EQ(Call("texture_get_uvs", {SurfBi_R(-1)}).array, (std::vector<double>{0, 0, 1, 1, 0, 0, 1, 1}));
    // A number that is no texture at all is taken as a plain texture.
    EXPECT_EQ(Call("texture_get_uvs", {SurfBi_R(123456789)}).array, (std::vector<double>{0, 0, 1, 1, 0, 0, 1, 1}));
    const TextureSlot* slot = render::Texture_GetSlot(Surface_GetTexture(id));
    ASSERT_NE(slot, nullptr);
    // The expected width is worked out through the slot's own scale, so the check holds whatever
    // scale the texture was given.
    EXPECT_FLOAT_EQ(float(Call("texture_get_width", {SurfBi_P(texture.pointer)}).real), 10.0f * slot->uScale);
    EXPECT_EQ(Call("texture_get_width", {SurfBi_R(123456789)}).real, 1.0);
    // A missing surface still returns a Pointer, holding -1. An outcome of another kind would have
    // left the field at 0.
    EXPECT_EQ(Call("surface_get_texture", {SurfBi_R(id + 40)}).pointer, -1);

    const char* const scaleMessage =
        "texture global scale needs to be a positive power of 2 integer (i.e. 1, 2, 4, 8....)";
    // 3 and 6 are positive but not powers of two; 0 and -2 are not positive. Each is refused and
    // leaves the scale at 1.
    for (int bad : {3, 0, -2, 6}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(Call("texture_global_scale", {SurfBi_R(bad)}).raised, scaleMessage);
        EXPECT_EQ(Graphics_TextureGlobalScale(), 1);
    }
    // A 4 x 4 page that may be scaled: as the image decoder reads it under
    // the scale the built-in gives.
    const std::vector<uint8_t> page = testimages::MakeRgbaPng(4, 4, std::vector<uint8_t>(4 * 4 * 4, 255));
    // Decodes afresh on each call, so it sees the scale in force at that moment: 4 pixels at scale
    // 1, and 4 / 4 = 1 pixel at scale 4.
    const auto decodedWidth = [&] { return PNG_Decode(page.data(), page.size(), true).width; };
    EXPECT_EQ(decodedWidth(), 4);
    EXPECT_EQ(Call("texture_global_scale", {SurfBi_R(4)}).raised, "");
    EXPECT_EQ(Graphics_TextureGlobalScale(), 4);
    EXPECT_EQ(decodedWidth(), 1);
    // The scale is global and TearDown does not reset it, so it has to go back to 1 here.
    Call("texture_global_scale", {SurfBi_R(1)});
    EXPECT_EQ(decodedWidth(), 4);
}

TEST_F(SurfaceBuiltins, LayeredGamesTellTheDebuggerAboutSurfaces) {
    // Takes away messages left from earlier work, so the lists compared below start empty.
    Debug_TakeMessages();
    const uint8_t savedDebug = Game_Header().debugByte;
    Game_Header().debugByte = 0;
    const int quiet = Create(4, 4);
    Call("surface_free", {SurfBi_R(quiet)});
    // With newMode off, creating and freeing say nothing even though debugByte is 0. Messages need
    // both settings.
    EXPECT_TRUE(Debug_MessageTexts().empty());
    Game_Header().newMode = true;
    const int id = Create(8, 6);
    Call("surface_resize", {SurfBi_R(id), SurfBi_R(16), SurfBi_R(12)});
    Call("surface_free", {SurfBi_R(id)});
    // The id is built into the text at run time because its value depends on how many surfaces the
    // program has made before.
    const std::vector<std::string> expected = {
        "4:Create 8x6 surface (id " + std::to_string(id) + ")",
        "4:Resize surface to 16x12 (id " + std::to_string(id) + ")",
        "4:Free surface (id " + std::to_string(id) + ")",
    };
    EXPECT_EQ(Debug_MessageTexts(), expected);
    // A header that switches debugging off keeps them quiet.
    Debug_TakeMessages();
    Game_Header().debugByte = 1;
    Call("surface_free", {SurfBi_R(Create(4, 4))});
    EXPECT_TRUE(Debug_MessageTexts().empty());
    Game_Header().debugByte = savedDebug;
}

// Calls the helper directly, without going through the table. The second call reuses a result that
// already holds an array.
TEST_F(SurfaceBuiltins, ArrayResultsOfReals) {
    RValue result{};
    RValue_MakeUndefined(&result);
    const double reals[] = {1, -2};
    Graphics_ReturnRealArray(&result, 2, reals);
    ASSERT_EQ(result.Kind(), RValueKind::Array);
    ASSERT_EQ(result.array->length, 2);
    EXPECT_EQ(result.array->items[1].real, -2.0);
    // A count of 0 with a null source gives an empty array, not an undefined value.
    Graphics_ReturnRealArray(&result, 0, nullptr);
    ASSERT_EQ(result.Kind(), RValueKind::Array);
    EXPECT_EQ(result.array->length, 0);
    result.Free();
}

// The built-in speaks of disabling while the texture side keeps whether depth is on, so the two
// flags are opposites. The switch is global, and the last call puts it back to its default.
TEST_F(SurfaceBuiltins, DepthSwitchOfNewSurfaces) {
    EXPECT_EQ(Call("surface_get_depth_disable", {}).real, 0.0);
    Call("surface_depth_disable", {SurfBi_R(1)});
    EXPECT_EQ(Call("surface_get_depth_disable", {}).real, 1.0);
    EXPECT_FALSE(render::Texture_NewSurfaceDepth());
    Call("surface_depth_disable", {SurfBi_R(0)});
    EXPECT_TRUE(render::Texture_NewSurfaceDepth());
}

} // namespace
