// Vector sprites as a game reaches them: a ".kxs" file added at run time and
// drawn by the runner on llvmpipe, measured in the captured frame.

#include "support/AssemblyGame.h"
#include "support/CallScript.h"

#include "assets/image/ImageDecode.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct VectorWords {
    std::vector<uint32_t> w;
    VectorWords& U(uint32_t v) { return w.push_back(v), *this; }
    VectorWords& F(float v) { return U(std::bit_cast<uint32_t>(v)); }
};

// A display object: its character, depth and clip depth, and its matrix
// (a scale and a move in shape units).
struct Placed {
    uint32_t character, depth, clipDepth;
    float scale, tx, ty;
};

// Version 8 with two characters and one frame of the objects given.
// Character 0: a white square of 400 x 400 shape units (20 pixels) with an
// anti-aliasing fringe round its four sides, each corner pushed out one
// unit along both axes. Character 1: no fill but 65537 fill points, and a
// white line triangle (0, 0), (400, 0), (0, 400).
std::vector<uint32_t> VectorFile(const std::vector<Placed>& objects) {
    VectorWords d;
    d.U(0x80000000u).U(8);
    d.U(2);
    d.U(1).U(1).U(0).U(0).U(0).U(0).U(1); // shape, id 1, one subshape
    d.U(1).U(0).U(1);                     // one fill, no lines, one record
    d.U(1).U(0xFFFFFFFFu);                // solid white
    // Fill style 0, no line style; 4 points, 2 triangles, 4 fringe edges
    // and 4 fringe offsets.
    d.U(0).U(0).U(uint32_t(-1)).U(4).U(0).U(2).U(0).U(0).U(4).U(4).U(0).U(0);
    d.F(0).F(0).F(400).F(0).F(400).F(400).F(0).F(400);
    d.U(0).U(1).U(2).U(0).U(2).U(3);
    d.U(0).U(1).U(1).U(2).U(2).U(3).U(3).U(0);
    d.F(-1).F(-1).F(1).F(-1).F(1).F(1).F(-1).F(1);
    d.U(1).U(2).U(0).U(0).U(0).U(0).U(1); // shape, id 2, one subshape
    d.U(0).U(1).U(1);                     // no fills, one line colour, one record
    d.U(0xFFFFFFFFu);
    d.U(0).U(uint32_t(-1)).U(0).U(65537).U(0).U(0).U(3).U(1).U(0).U(0).U(0).U(0);
    for (int i = 0; i < 65537; ++i)
        d.F(0).F(0);
    d.F(0).F(0).F(400).F(0).F(0).F(400);
    d.U(0).U(1).U(2);
    d.U(0).U(1).F(0).F(400).F(0).F(400).U(0).U(0).U(0); // timeline, no masks
    d.U(uint32_t(objects.size())).F(0).F(400).F(0).F(400);
    for (const Placed& o : objects) {
        d.U(1).U(o.character).U(o.depth).U(o.clipDepth).U(256).U(256).U(256).U(256).U(0).U(0).U(0).U(0);
        d.F(0).F(400).F(0).F(400);
        d.F(o.scale).F(0).F(o.tx).F(0).F(o.scale).F(o.ty).U(0).U(0).U(0);
    }
    return d.w;
}

class VectorSpriteGame : public ::testing::Test {
protected:
    // Runs a 128 x 128 game that adds "shape.kxs" (the objects) as
    // global.shape and runs the draw statements each frame; the second
    // frame as captured, empty when there is no OpenGL here.
    DecodedImage DrawFrame(const std::vector<Placed>& objects, const std::vector<std::string>& draw) {
        const std::vector<uint32_t> words = VectorFile(objects);
        std::ofstream(dir.Path() / "shape.kxs", std::ios::binary)
            .write(reinterpret_cast<const char*>(words.data()), std::streamsize(words.size() * 4));
        std::ofstream(dir.Path() / "create.asm") << callscript::Assemble({
            "global.shape = sprite_add(\"shape.kxs\", 1, 0, 0, 0, 0)",
            "show sprite_get_width(global.shape)",
        });
        std::vector<std::string> statements = {"draw_clear(0)"};
        statements.insert(statements.end(), draw.begin(), draw.end());
        std::ofstream(dir.Path() / "draw.asm") << callscript::Assemble(statements);
        assemblygame::Build(dir.Path(), R"({"chunks": [
  {"id": "GEN8", "bytecodeVersion": 17, "debugByte": 0, "gameFileName": "vectorgame", "configName": "Default",
   "projectName": "VectorGame", "displayName": "Vector Game", "majorVersion": 2, "windowWidth": 128,
   "windowHeight": 128, "infoFlags": 0, "gameId": 9, "roomOrder": [0], "gameSpeed": 30},
  {"id": "SCPT", "scripts": []},
  {"id": "CODE", "layout": "new", "entries": [{"name": "qvl_Object_obj_main_Create_0", "assembly": "create.asm"},
     {"name": "qvl_Object_obj_main_Draw_0", "assembly": "draw.asm"}]},
  {"id": "VARI", "layout": "new", "globals": 1, "instances": 0, "locals": 0, "variables": []},
  {"id": "FUNC", "layout": "new", "functions": []},
  {"id": "OBJT", "objects": [{"name": "obj_main", "events": [{"type": 0, "subtype": 0, "code": 0},
     {"type": 8, "subtype": 0, "code": 1}]}]},
  {"id": "ROOM", "rooms": [{"name": "rm_only", "width": 128, "height": 128,
     "instances": [{"x": 0, "y": 0, "object": 0, "id": 100001}]}]},
  {"id": "STRG"}
]})");
        const auto frames = dir.Path() / "frames";
        run = assemblygame::RunData(
            dir.Path(), {},
            assemblygame::GlEnvironment({"RUNNER_FRAMES=2", "RUNNER_CAPTURE=" + frames.string() + ":1"}));
        if (!std::filesystem::exists(frames / "frame-00001.png") &&
            run.output.find("OpenGL") != std::string::npos)
            return {};
        assemblygame::ExpectOrderlyEnd(run, false);
        assemblygame::ExpectLines(run, {"20"});
        const std::string png = childprogram::ReadText(frames / "frame-00001.png");
        DecodedImage image = PNG_Decode(reinterpret_cast<const uint8_t*>(png.data()), png.size(), false);
        EXPECT_EQ(image.width, 128) << run.output;
        EXPECT_EQ(image.height, 128) << run.output;
        return image;
    }

    static bool Lit(const DecodedImage& image, int x, int y) {
        const uint8_t* at = image.pixels.get() + (size_t(y) * 128 + size_t(x)) * 4;
        return at[0] > 0 || at[1] > 0 || at[2] > 0;
    }
    // Lit pixels along row y, and the first of them (-1 for none).
    static int LitAcross(const DecodedImage& image, int y, int* first) {
        int count = 0;
        *first = -1;
        for (int x = 0; x < 128; ++x)
            if (Lit(image, x, y)) {
                ++count;
                if (*first < 0) *first = x;
            }
        return count;
    }
    static int LitDown(const DecodedImage& image, int x) {
        int count = 0;
        for (int y = 0; y < 128; ++y)
            count += Lit(image, x, y) ? 1 : 0;
        return count;
    }

    assemblygame::GameDirectory dir{"vector-game"};
    assemblygame::Run run;
};

// The fringe is one pixel of the render target wide, whatever brings the
// square to the screen: drawn as it is, doubled by its scale, and doubled
// by the world matrix (each 20 or 40 pixels across plus one pixel a side).
TEST_F(VectorSpriteGame, TheFringeIsOnePixelOfTheTargetWide) {
    const DecodedImage image =
        DrawFrame({{0, 1, 0, 1, 0, 0}}, {
                                            "draw_enable_swf_aa(1)",
                                            "draw_sprite(global.shape, 0, 50, 50)",
                                            "draw_sprite_ext(global.shape, 0, 4, 4, 2, 2, "
                                            "0, 16777215, 1)",
                                            "matrix_set(2, matrix_build(0, 0, 0, 0, 0, 0, "
                                            "2, 2, 1))",
                                            "draw_sprite(global.shape, 0, 38, 38)",
                                            "matrix_set(2, matrix_build_identity())",
                                        });
    if (!image) GTEST_SKIP() << "no OpenGL context here\n" << run.output;
    // Along a row and down a column through each square's middle.
    const struct {
        const char* name;
        int middle, first, width;
    } squares[] = {
        {"as drawn", 60, 49, 22},
        {"scaled by 2", 24, 3, 42},
        {"through a world matrix of 2", 96, 75, 42},
    };
    for (const auto& s : squares) {
        SCOPED_TRACE(s.name);
        int first = -1;
        EXPECT_EQ(LitAcross(image, s.middle, &first), s.width);
        EXPECT_EQ(first, s.first);
        EXPECT_EQ(LitDown(image, s.middle), s.width);
    }
}

// Clip A (depth 1, up to depth 3) at the square's place and clip B (depth
// 2, up to depth 10) 10 pixels right of it; the object at depth 5 closes A
// though B lies above it in the stack, and shows through B alone.
TEST_F(VectorSpriteGame, ClipsCloseWhereverTheyLieInTheStack) {
    const DecodedImage image =
        DrawFrame({{0, 1, 3, 1, 0, 0}, {0, 2, 10, 1, 200, 0}, {0, 5, 0, 3, -200, -200}},
                  {"draw_enable_swf_aa(0)", "draw_sprite(global.shape, 0, 40, 40)"});
    if (!image) GTEST_SKIP() << "no OpenGL context here\n" << run.output;
    int first = -1;
    EXPECT_EQ(LitAcross(image, 50, &first), 20); // B spans x 50..69
    EXPECT_EQ(first, 50);
    EXPECT_EQ(LitDown(image, 60), 20);
}

// A record with no fill to draw is not weighed by its fill points: its
// line triangle is drawn and nothing is logged.
TEST_F(VectorSpriteGame, ARecordWithoutAFillDrawsItsLinesWhateverItsPointCount) {
    const DecodedImage image =
        DrawFrame({{1, 1, 0, 1, 0, 0}}, {"draw_enable_swf_aa(0)", "draw_sprite(global.shape, 0, 40, 40)"});
    if (!image) GTEST_SKIP() << "no OpenGL context here\n" << run.output;
    int first = -1;
    EXPECT_EQ(LitAcross(image, 41, &first), 18); // centres at 1.5 down: x 40..57
    EXPECT_EQ(first, 40);
    EXPECT_EQ(run.output.find("too many verts"), std::string::npos) << run.output;
}

} // namespace
