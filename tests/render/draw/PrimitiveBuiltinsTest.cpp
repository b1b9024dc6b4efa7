// The shape, colour, draw-state and screen-saving built-ins, called through
// the built-in table on the null device.
#include "render/texture/TextureTestSupport.h"
#include "render/BuiltinRows.h"

#include "core/code/BuiltinRegistry.h"
#include "core/code/CallScopes.h"
#include "core/error/RuntimeError.h"
#include "core/value/RValue.h"
#include "data/file/FileTestSupport.h"
#include "assets/image/ImageDecode.h"
#include "platform/WindowScripted.h"
#include "render/builtins/GraphicsRegistration.h"
#include "render/builtins/PrimitiveBuiltins.h"
#include "render/draw/DrawPrimitives.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>

namespace {

// Calls drawing built-ins by name through the registered table, the way a running program reaches
// them, and checks what they leave in the pixels, the drawn batches, the colour state and the save
// area. The fixture rebuilds the table and starts a scene before each test, then empties the table
// and detaches the window afterwards. Call looks up a routine, runs it and frees its arguments,
// while Drawn turns whatever a piece of drawing submits into a list that can be compared. Colours
// are plain numbers with red in the low byte, then green, then blue, and a pixel read from the
// screen adds alpha in the top byte.
std::vector<std::pair<std::string, int>> PrimBi_Rows(void (*registration)()) {
    return BuiltinRows_Of(registration);
}

RValue PrimBi_Real(double x) {
    RValue v{};
    RValue_MakeReal(&v, x);
    return v;
}
// The value carries a string, which Call frees along with the other arguments, so pass a fresh one
// to each call.
RValue PrimBi_Text(const char* text) {
    RValue v{};
    v.AssignCString(text);
    return v;
}

// The file-test world (a save area under a scratch folder), driven by hand.
struct PrimBi_Files : filetest::FileWorld {
    // GoogleTest leaves TestBody pure virtual, so without this empty body the struct could not be
    // created as a plain local object.
    void TestBody() override {}
    // SetUp and TearDown are run by the framework only for the test it is running itself. A test
    // that holds this world as a local must call Open before using the paths and Close when done.
    void Open() { SetUp(); }
    void Close() { TearDown(); }
    using FileWorld::outside;
    using FileWorld::root;
    using FileWorld::save;
};

class PrimitiveBuiltins : public TextureGpuTest {
protected:
    // The base fixture comes first. The table is emptied before registering, so that it holds only
    // the primitive built-ins, and the scene is begun last, ready for the tests to draw. The 640
    // by 480 client size is what the screen-saving test clips against.
    void SetUp() override {
        TextureGpuTest::SetUp();
        window.clientWidth = 640;
        window.clientHeight = 480;
        platform::WindowSystem_Set(&window);
        Code_Function_Free();
        GraphicsBuiltins_RegisterPrimitives();
        Graphics_BeginScene();
    }
    void TearDown() override {
        Code_Function_Free();
        // The window system was given the address of a member of this fixture, so it must let go
        // of it before the fixture is destroyed.
        platform::WindowSystem_Set(nullptr);
        TextureGpuTest::TearDown();
    }
    // Takes the arguments by value, since it frees them itself. An error raised by the routine
    // passes through to the caller, which lets tests catch it and look at its message.
    RValue Call(const char* name, std::vector<RValue> args) {
        int number = -1;
        EXPECT_TRUE(Code_Function_Find(name, &number)) << name;
        BuiltinRoutine routine = nullptr;
        Code_Function_GetArguments(number, nullptr, &routine, nullptr);
        RValue result{};
        CurrentBuiltinScope scope(Builtin_Get(number));
        // The arguments go whether or not the built-in raised an error.
        struct Release {
            std::vector<RValue>& values;
            // Runs on normal return and while an exception unwinds, which a plain loop after the
            // routine call would not.
            ~Release() {
                for (RValue& a : values)
                    a.Free();
            }
        } release{args};
        if (routine) routine(&result, nullptr, nullptr, int(args.size()), args.data());
        return result;
    }
    // Kinds and vertex counts of the batches drawn by body.
    std::vector<std::pair<int, size_t>> Drawn(const std::function<void()>& body) {
        // Batches recorded earlier are dropped first. The submit after body pushes out vertices
        // still waiting in the builder, which would otherwise be missing from the list.
        GpuTest_Batches().clear();
        body();
        VertexBuilder_Submit();
        std::vector<std::pair<int, size_t>> out;
        // The vertex count is the byte size over the stride: three vertices of 24 bytes make 72
        // bytes, and 72 / 24 gives 3.
        for (const BatchObservation& b : GpuTest_Batches())
            out.emplace_back(b.kind, b.bytes.size() / b.stride);
        GpuTest_Batches().clear();
        return out;
    }
    static uint32_t ScreenPixel(int x, int y) { return GR_GetPixel(x, y); }
    platform::WindowScripted window;
};

TEST(PrimitiveBuiltinRows, AreNamedAndCountedInOrder) {
    const std::vector<std::pair<std::string, int>> expected = {
        {"draw_point", 2},
        {"draw_point_colour", 3},
        {"draw_point_color", 3},
        {"draw_line", 4},
        {"draw_line_colour", 6},
        {"draw_line_color", 6},
        {"draw_line_width", 5},
        {"draw_line_width_colour", 7},
        {"draw_line_width_color", 7},
        {"draw_rectangle", 5},
        {"draw_rectangle_colour", 9},
        {"draw_rectangle_color", 9},
        {"draw_roundrect", 5},
        {"draw_roundrect_ext", 7},
        {"draw_roundrect_colour", 7},
        {"draw_roundrect_color", 7},
        {"draw_roundrect_colour_ext", 9},
        {"draw_roundrect_color_ext", 9},
        {"draw_triangle", 7},
        {"draw_triangle_colour", 10},
        {"draw_triangle_color", 10},
        {"draw_circle", 4},
        {"draw_circle_colour", 6},
        {"draw_circle_color", 6},
        {"draw_ellipse", 5},
        {"draw_ellipse_colour", 7},
        {"draw_ellipse_color", 7},
        {"draw_arrow", 5},
        {"draw_button", 5},
        {"draw_healthbar", 11},
        {"draw_path", 4},
        {"draw_clear", 1},
        {"draw_clear_alpha", 2},
        {"draw_primitive_begin", 1},
        {"draw_primitive_begin_texture", 2},
        {"draw_vertex", 2},
        {"draw_vertex_colour", 4},
        {"draw_vertex_color", 4},
        {"draw_vertex_texture", 4},
        {"draw_vertex_texture_colour", 6},
        {"draw_vertex_texture_color", 6},
        {"draw_primitive_end", 0},
        {"make_colour_rgb", 3},
        {"make_color_rgb", 3},
        {"make_colour_hsv", 3},
        {"make_color_hsv", 3},
        {"colour_get_red", 1},
        {"color_get_red", 1},
        {"colour_get_green", 1},
        {"color_get_green", 1},
        {"colour_get_blue", 1},
        {"color_get_blue", 1},
        {"colour_get_hue", 1},
        {"color_get_hue", 1},
        {"colour_get_saturation", 1},
        {"color_get_saturation", 1},
        {"colour_get_value", 1},
        {"color_get_value", 1},
        {"merge_colour", 3},
        {"merge_color", 3},
        {"draw_set_colour", 1},
        {"draw_set_color", 1},
        {"draw_get_colour", 0},
        {"draw_get_color", 0},
        {"draw_set_alpha", 1},
        {"draw_get_alpha", 0},
        {"draw_set_circle_precision", 1},
        {"draw_get_circle_precision", 0},
        {"shader_enable_corner_id", 1},
        {"draw_enable_swf_aa", 1},
        {"draw_set_swf_aa_level", 1},
        {"draw_get_swf_aa_level", 0},
        {"draw_getpixel_ext", 2},
        {"draw_getpixel", 2},
        {"screen_save", 1},
        {"screen_save_part", 5},
    };
    // Vectors compare element by element, so a changed order, name or argument count fails as
    // surely as a missing row. A new built-in needs its row at the same position as its
    // registration.
    EXPECT_EQ(PrimBi_Rows(GraphicsBuiltins_RegisterPrimitives), expected);
}

TEST_F(PrimitiveBuiltins, ClearIsOpaqueUnlessAnAlphaIsGiven) {
    // Pure red has no alpha byte: draw_clear still clears opaque.
    Call("draw_clear", {PrimBi_Real(255)});
    EXPECT_EQ(ScreenPixel(3, 4), 0xFF0000FFu);
    // Alpha 0 clears only the top byte; the red stays in the pixel.
    Call("draw_clear_alpha", {PrimBi_Real(255), PrimBi_Real(0)});
    EXPECT_EQ(ScreenPixel(3, 4), 0x000000FFu);
    // An alpha of 2.0 ends up as 0xFF, so values above 1 are held at opaque instead of wrapping.
    Call("draw_clear_alpha", {PrimBi_Real(0x00FF00), PrimBi_Real(2.0)});
    EXPECT_EQ(ScreenPixel(3, 4), 0xFF00FF00u);
    // Read back through the built-ins: with and without the alpha byte.
    Call("draw_clear_alpha", {PrimBi_Real(0x345678), PrimBi_Real(0.2)});
    const uint32_t pixel = ScreenPixel(5, 6);
    // The alpha byte is masked off here, so the test does not depend on how 0.2 is rounded to a
    // byte.
    EXPECT_EQ(pixel & 0xFFFFFFu, 0x345678u);
    EXPECT_EQ(Call("draw_getpixel_ext", {PrimBi_Real(5), PrimBi_Real(6)}).real, double(pixel));
    EXPECT_EQ(Call("draw_getpixel", {PrimBi_Real(5), PrimBi_Real(6)}).real, double(0x345678));
}

TEST_F(PrimitiveBuiltins, ColourReadBackHasNoAlphaByte) {
    Call("draw_set_alpha", {PrimBi_Real(0.5)});
    Call("draw_set_colour", {PrimBi_Real(255)});
    RValue colour = Call("draw_get_colour", {});
    EXPECT_EQ(colour.real, 255.0);
    EXPECT_NE(Draw_Colour >> 24, 0u); // the state itself keeps the alpha on top
    RValue alpha = Call("draw_get_alpha", {});
    // Alpha is kept in one byte, so 0.5 cannot come back exactly: 127 / 255 is about 0.498 and 128
    // / 255 about 0.502. One step of 1/255 is allowed.
    EXPECT_NEAR(alpha.real, 0.5, 1.0 / 255.0);
}

TEST_F(PrimitiveBuiltins, OutlineFlagsUseTheirOwnThresholds) {
    // draw_triangle counts any positive real as an outline; draw_rectangle
    // reads a bool, which needs more than 0.5.
    const auto triangleOutline = Drawn([] { Graphics_DrawTriangle(1, 1, 30, 1, 1, 30, true); });
    const auto triangleFilled = Drawn([] { Graphics_DrawTriangle(1, 1, 30, 1, 1, 30, false); });
    // If outline and filled gave the same batches, the comparison below would pass whichever one
    // the built-in chose.
    ASSERT_NE(triangleOutline, triangleFilled);
    EXPECT_EQ(Drawn([&] {
                  Call("draw_triangle", {PrimBi_Real(1), PrimBi_Real(1), PrimBi_Real(30), PrimBi_Real(1),
                                         PrimBi_Real(1), PrimBi_Real(30), PrimBi_Real(0.3)});
              }),
              triangleOutline);
    const auto rectangleOutline = Drawn([] { Graphics_DrawRectangle(1, 1, 30, 30, true); });
    const auto rectangleFilled = Drawn([] { Graphics_DrawRectangle(1, 1, 30, 30, false); });
    ASSERT_NE(rectangleOutline, rectangleFilled);
    EXPECT_EQ(Drawn([&] {
                  Call("draw_rectangle",
                       {PrimBi_Real(1), PrimBi_Real(1), PrimBi_Real(30), PrimBi_Real(30), PrimBi_Real(0.3)});
              }),
              rectangleFilled);
    EXPECT_EQ(Drawn([&] {
                  Call("draw_rectangle",
                       {PrimBi_Real(1), PrimBi_Real(1), PrimBi_Real(30), PrimBi_Real(30), PrimBi_Real(0.6)});
              }),
              rectangleOutline);
}

TEST_F(PrimitiveBuiltins, MakeColourRGBNeitherClampsNorMasks) {
    // The result is r + g * 256 + b * 65536 in signed 32-bit arithmetic. A red of 300 therefore
    // spills into green (0x12C), and a red of -1 stays -1.
    const struct {
        int r, g, b;
        double want;
    } cases[] = {
        {300, 0, 0, 300.0},
        {0, 1, 0, 256.0},
        {0, 0, 2, 131072.0},
        {-1, 0, 0, -1.0},
        {0, 0, 40000, -1673527296.0}, // 40000 * 65536 wraps in 32 bits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        RValue v = Call("make_colour_rgb", {PrimBi_Real(c.r), PrimBi_Real(c.g), PrimBi_Real(c.b)});
        EXPECT_EQ(v.real, c.want);
        // The direct call must agree with the built-in, so the missing clamp belongs to the shared
        // function too.
        EXPECT_EQ(double(Graphics_MakeColourRGB(c.r, c.g, c.b)), c.want);
    }
}

TEST_F(PrimitiveBuiltins, ColourPartsAndWrongArgumentKinds) {
    EXPECT_EQ(Call("colour_get_red", {PrimBi_Real(0x123456)}).real, 0x56);
    EXPECT_EQ(Call("color_get_green", {PrimBi_Real(0x123456)}).real, 0x34);
    EXPECT_EQ(Call("colour_get_blue", {PrimBi_Real(0x123456)}).real, 0x12);
    // Hue, saturation and value are clamped to 0..255 before converting.
    EXPECT_EQ(Call("make_colour_hsv", {PrimBi_Real(0), PrimBi_Real(255), PrimBi_Real(255)}).real, 255.0);
    // The three inputs become 0, 255 and 255, the same pure red as the line above.
    EXPECT_EQ(Call("make_color_hsv", {PrimBi_Real(-40), PrimBi_Real(900), PrimBi_Real(300)}).real, 255.0);
    EXPECT_EQ(Call("make_colour_hsv", {PrimBi_Real(0), PrimBi_Real(0), PrimBi_Real(-3)}).real, 0.0);
    EXPECT_EQ(Call("colour_get_value", {PrimBi_Real(0x0000FF)}).real, 255.0);
    // Grey has three equal channels, so its saturation is 0.
    EXPECT_EQ(Call("colour_get_saturation", {PrimBi_Real(0x808080)}).real, 0.0);
    std::string message;
    try {
        // The text sits at index 1 and the message says argument 2, because arguments are counted
        // from one.
        Call("draw_rectangle", {PrimBi_Real(1), PrimBi_Text("x"), PrimBi_Real(3), PrimBi_Real(4), PrimBi_Real(0)});
    } catch (const KXQVLException& e) {
        message = e.Message();
    }
    // If nothing was raised the message is still empty, so this check fails then too.
    EXPECT_NE(message.find("draw_rectangle argument 2"), std::string::npos) << message;
}

TEST_F(PrimitiveBuiltins, FreeFormPrimitivesTakeTextureIdsButNoOtherNumbers) {
    const int texture = MakeTexture(4, 4);
    const auto drawn = Drawn([&] {
        Call("draw_primitive_begin_texture", {PrimBi_Real(4), PrimBi_Real(texture)});
        Call("draw_vertex_texture", {PrimBi_Real(0), PrimBi_Real(0), PrimBi_Real(0), PrimBi_Real(0)});
        // The plain and the coloured vertex forms are mixed on purpose: all three vertices must
        // still land in a single batch.
        Call("draw_vertex_texture_colour",
             {PrimBi_Real(8), PrimBi_Real(0), PrimBi_Real(1), PrimBi_Real(0), PrimBi_Real(0xFF), PrimBi_Real(1)});
        Call("draw_vertex_texture", {PrimBi_Real(8), PrimBi_Real(8), PrimBi_Real(1), PrimBi_Real(1)});
        Call("draw_primitive_end", {});
    });
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].second, 3u);
    std::string message;
    try {
        Call("draw_primitive_begin_texture", {PrimBi_Real(4), PrimBi_Real(123456789)});
    } catch (const KXQVLException& e) {
        message = e.Message();
    }
    EXPECT_EQ(message, "Illegal texture supplied.");
}

TEST_F(PrimitiveBuiltins, VectorAntiAliasLevelIsClamped) {
    Call("draw_set_swf_aa_level", {PrimBi_Real(3.0)});
    EXPECT_EQ(Call("draw_get_swf_aa_level", {}).real, 1.0);
    Call("draw_set_swf_aa_level", {PrimBi_Real(-2.0)});
    EXPECT_EQ(Call("draw_get_swf_aa_level", {}).real, 0.0);
    // Leaves the level at 1 instead of the 0 set by the check above.
    Call("draw_set_swf_aa_level", {PrimBi_Real(1.0)});
}

TEST_F(PrimitiveBuiltins, ScreenSavePartClipsAtTheWindowAndStaysInTheSaveArea) {
    PrimBi_Files files;
    files.Open();
    Call("draw_clear", {PrimBi_Real(0x0000FF)});
    // x = -10, w = 50 leaves a 40-pixel strip from the left edge; the
    // bottom is cut at the window's 480 rows.
    Call("screen_save_part",
         {PrimBi_Text("shots/strip.png"), PrimBi_Real(-10), PrimBi_Real(470), PrimBi_Real(50), PrimBi_Real(30)});
    std::ifstream in(files.save + "/shots/strip.png", std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    DecodedImage image = PNG_Decode(reinterpret_cast<const uint8_t*>(png.data()), png.size(), false);
    ASSERT_TRUE(image);
    EXPECT_EQ(image.width, 40);
    // Rows 470 to 499 were asked for and the window ends after row 479, which leaves 10.
    EXPECT_EQ(image.height, 10);
    // Pixels are four bytes each, with red first and alpha fourth, so the red clear shows up in
    // byte 0.
    EXPECT_EQ(image.pixels[0], 0xFF);
    EXPECT_EQ(image.pixels[3], 0xFF); // alpha made opaque
    // Nothing left to save, and a name that leaves the save area: no file.
    Call("screen_save_part", {PrimBi_Text("none.png"), PrimBi_Real(700), PrimBi_Real(0), PrimBi_Real(5), PrimBi_Real(5)});
    EXPECT_FALSE(std::filesystem::exists(files.save + "/none.png"));
    Call("screen_save", {PrimBi_Text((files.outside + "/escape.png").c_str())});
    EXPECT_FALSE(std::filesystem::exists(files.outside + "/escape.png"));
    // A relative name that climbs out must be refused as well as the absolute path above.
    Call("screen_save", {PrimBi_Text("../escape.png")});
    EXPECT_FALSE(std::filesystem::exists(files.root + "/xdg/escape.png"));
    // An ordinary name does produce a file, which shows that the missing files above come from
    // their arguments and not from saving failing altogether.
    Call("screen_save", {PrimBi_Text("whole.png")});
    EXPECT_TRUE(std::filesystem::exists(files.save + "/whole.png"));
    files.Close();
}

} // namespace
