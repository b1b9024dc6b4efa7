// The GPU layer as a game reaches it: short games drawn by the OpenGL device
// on llvmpipe, what they read back from surfaces printed line by line.

#include "support/AssemblyGame.h"
#include "support/CallScript.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

class GpuGame : public ::testing::Test {
protected:
    // Runs the statements on the GL device; false (the test skipped) where
    // no OpenGL context can be made.
    bool RunOnGl(std::vector<std::string> statements, assemblygame::Run* run) {
        assemblygame::RunOptions options;
        options.environment = assemblygame::GlEnvironment();
        *run = callscript::RunStatements(dir.Path(), std::move(statements), options);
        return !GpuGame_NoContext(*run);
    }
    static bool GpuGame_NoContext(const assemblygame::Run& run) {
        return run.output.find("\nend\n") == std::string::npos && run.output.find("OpenGL") != std::string::npos;
    }

    assemblygame::GameDirectory dir{"gpu-game"};
};

// A surface drawn once stays what stage 0 samples; a new surface's first
// use as a target then makes its texture, which must not take that stage's
// place behind the renderer's back: each later draw of the first surface,
// by every path, copies its own colour.
TEST_F(GpuGame, ASurfaceDrawnAgainAfterANewTargetIsMadeDrawsItsOwnPixels) {
    assemblygame::Run run;
    if (!RunOnGl({
                     "s = surface_create(8, 8)",
                     "surface_set_target(s)",
                     "draw_clear(65280)",
                     "surface_reset_target()",
                     "a = surface_create(8, 8)",
                     "surface_copy(a, 0, 0, s)",
                     // Each round: a new surface cleared red, then s drawn again.
                     "n1 = surface_create(8, 8)",
                     "surface_set_target(n1)",
                     "draw_clear(255)",
                     "surface_reset_target()",
                     "b = surface_create(8, 8)",
                     "surface_copy(b, 0, 0, s)",
                     "n2 = surface_create(8, 8)",
                     "surface_set_target(n2)",
                     "draw_clear(255)",
                     "surface_reset_target()",
                     "c = surface_create(8, 8)",
                     "surface_copy_part(c, 0, 0, s, 0, 0, 8, 8)",
                     "n3 = surface_create(8, 8)",
                     "surface_set_target(n3)",
                     "draw_clear(255)",
                     "surface_reset_target()",
                     "d = surface_create(8, 8)",
                     "surface_set_target(d)",
                     "draw_clear_alpha(0, 0)",
                     "draw_surface(s, 0, 0)",
                     "surface_reset_target()",
                     "show surface_getpixel(a, 4, 4)",
                     "show surface_getpixel(b, 4, 4)",
                     "show surface_getpixel(c, 4, 4)",
                     "show surface_getpixel(d, 4, 4)",
                     "show surface_getpixel(n3, 4, 4)",
                 },
                 &run))
        GTEST_SKIP() << "no OpenGL context here\n" << run.output;
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run, {"65280", "65280", "65280", "65280", "255", "end"});
}

// The other order: a sprite frame used for the first time in a frame (its
// page made and bound then), then a surface made in the same Draw event
// and the same frame drawn into it. The surface shows the frame, not its
// own clear colour.
TEST_F(GpuGame, ASpriteFrameDrawnIntoASurfaceMadeInItsFirstFrameDrawsItsOwnPixels) {
    std::ofstream(dir.Path() / "draw.asm") << callscript::Assemble({
        "draw_sprite(0, 2, 0, 0)",
        "t = surface_create(8, 8)",
        "surface_set_target(t)",
        "draw_clear(255)",
        "draw_sprite(0, 2, 2, 2)",
        "surface_reset_target()",
        "show surface_getpixel(t, 3, 3)",
        "show surface_getpixel(t, 0, 0)",
        "show \"end\"",
    });
    std::ofstream(dir.Path() / "create.asm") << callscript::Assemble({});
    // A 12 x 4 page of three 4 x 4 frames: red, green, blue (pixels ABGR).
    std::string pixels;
    const char* frames[3] = {"4278190335", "4278255360", "4294901760"};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 12; ++x) pixels += std::string(pixels.empty() ? "" : ", ") + frames[x / 4];
    assemblygame::Build(dir.Path(), assemblygame::ManifestHead() + R"(
  {"id": "SCPT", "scripts": []},
  {"id": "CODE", "layout": "new", "entries": [{"name": "qvl_Object_obj_main_Create_0", "assembly": "create.asm"},
     {"name": "qvl_Object_obj_main_Draw_0", "assembly": "draw.asm"}]},
  {"id": "VARI", "layout": "new", "globals": 0, "instances": 0, "locals": 0, "variables": []},
  {"id": "FUNC", "layout": "new", "functions": []},
  {"id": "TPAG", "entries": [{"sourceX": 0, "sourceY": 0, "sourceWidth": 4, "sourceHeight": 4, "page": 0},
     {"sourceX": 4, "sourceY": 0, "sourceWidth": 4, "sourceHeight": 4, "page": 0},
     {"sourceX": 8, "sourceY": 0, "sourceWidth": 4, "sourceHeight": 4, "page": 0}]},
  {"id": "TXTR", "pages": [{"flags": 1, "raw": {"width": 12, "height": 4, "pixels": [)" +
                                              pixels + R"(]}}]},
  {"id": "SPRT", "newMode": true, "sprites": [{"name": "spr_three", "width": 4, "height": 4,
     "bbox": [0, 0, 3, 3], "frames": [0, 1, 2]}]},
  {"id": "OBJT", "objects": [{"name": "obj_main", "events": [{"type": 0, "subtype": 0, "code": 0},
     {"type": 8, "subtype": 0, "code": 1}]}]},
  {"id": "ROOM", "rooms": [{"name": "rm_only", "width": 64, "height": 64, "instances": [
     {"x": 0, "y": 0, "object": 0, "id": 100001}]}]},
  {"id": "STRG"}
]})");
    const assemblygame::Run run =
        assemblygame::RunData(dir.Path(), {}, assemblygame::GlEnvironment({"RUNNER_FRAMES=1"}));
    if (GpuGame_NoContext(run)) GTEST_SKIP() << "no OpenGL context here\n" << run.output;
    assemblygame::ExpectOrderlyEnd(run, false);
    // Blue as a colour is 0xFF0000; the corner outside the sprite keeps red.
    assemblygame::ExpectLines(run, {"16711680", "255", "end"});
}

} // namespace
