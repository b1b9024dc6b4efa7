// Sprite, background and tile drawing, nine-slice settings, sprite fonts,
// texture pages and the display, reached the way a game reaches them: each
// game is built by the databuild tool and run by the shipped runner, and
// what it printed (pixels read back from surfaces among them) is checked.

#include "support/AssemblyGame.h"
#include "support/CallScript.h"

#include "assets/image/TestImages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace sfs = std::filesystem;

void SpriteDrawing_WritePng(const sfs::path& path, int width, int height, uint8_t value) {
    const testimages::Bytes png =
        testimages::MakeRgbaPng(width, height, testimages::Bytes(size_t(width) * size_t(height) * 4, value));
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), long(png.size()));
}

// The statements as assembly, ended by exit. A line "set o.m = v" writes
// the number v to member m of the object in instance variable o, as
// "o.m = v" does in a script (through the member's native setter).
std::string SpriteDrawing_Assemble(const std::vector<std::string>& statements) {
    std::string code;
    for (const std::string& s : statements) {
        if (s.rfind("set ", 0) != 0) {
            code += callscript::Compiler(s).Statement();
            continue;
        }
        const size_t dot = s.find('.'), equals = s.find(" = ");
        const std::string object = s.substr(4, dot - 4), member = s.substr(dot + 1, equals - dot - 1);
        code += "    push.d " + s.substr(equals + 3) + "\n    conv.d.v\n    push.v self." + object +
                "\n    push.i.e -9\n    pop.v.v stack." + member + "\n";
    }
    return code + "    exit.i\n";
}

class SpriteDrawingGame : public ::testing::Test {
protected:
    assemblygame::GameDirectory dir{"sprite-drawing"};
};

// --- One run without a display: the splash, settings and sprite fonts ---------

// Sprite 0 lies on a PNG page that may be scaled, sprite 1 on one that may
// not; sprite 2 carries nine-slice settings; sprite 3's first frame is the
// left half of a 4 x 4 frame trimmed to columns 1 and 2, its second frame
// has no page entry; sprite 4 is a skeleton.
std::string SpriteDrawing_SettingsChunks(const sfs::path& dir) {
    SpriteDrawing_WritePng(dir / "scaled.png", 4, 4, 255);
    SpriteDrawing_WritePng(dir / "full.png", 4, 4, 255);
    std::ofstream(dir / "hero.json") << R"({"bones": [{"name": "root"}],
      "slots": [{"name": "body", "bone": "root", "attachment": "body"}],
      "skins": [{"name": "default", "attachments": {"body": {"body": {"width": 8, "height": 8}}}}],
      "animations": {"sway": {}}})";
    std::ofstream(dir / "hero.atlas") << "hero.png\nsize: 16, 16\nbody\n  xy: 0, 0\n  size: 8, 8\n";
    SpriteDrawing_WritePng(dir / "hero.png", 16, 16, 255);
    return R"(
  {"id": "TPAG", "entries": [{"page": 0, "sourceWidth": 4, "sourceHeight": 4},
                             {"page": 1, "sourceWidth": 4, "sourceHeight": 4},
                             {"page": 1, "sourceWidth": 2, "sourceHeight": 4, "targetX": 1, "frameWidth": 4}]},
  {"id": "TXTR", "layout": "new", "pages": [{"file": "scaled.png", "flags": 1}, {"file": "full.png"}]},
  {"id": "SPRT", "sprites": [
     {"name": "spr_scaled", "width": 4, "height": 4, "bbox": [0, 0, 3, 3], "preload": false, "frames": [0]},
     {"name": "spr_full", "width": 4, "height": 4, "bbox": [0, 0, 3, 3], "preload": false, "frames": [1]},
     {"name": "spr_nine", "width": 4, "height": 4, "bbox": [0, 0, 3, 3], "version": 3, "frames": [1],
      "nineSlice": [1, 1, 1, 1, 1, 0, 0, 0, 0, 0]},
     {"name": "spr_glyphs", "width": 4, "height": 4, "bbox": [0, 0, 3, 3], "frames": [2, null]},
     {"name": "spr_hero", "width": 16, "height": 16,
      "skeleton": {"json": "hero.json", "atlas": "hero.atlas", "pages": ["hero.png"]}}]},)";
}

// A game whose folder holds "splash.png" shows it before the first room and
// gives the interpolation setting back as it was (off). Pages are decoded
// when first needed: after texture_global_scale(2) the page that may be
// scaled comes out at half its size, the other at full size. Anti-aliasing
// counts go to the display (4 is among the null device's, 3 is not); the
// game goes on either way. Nine-slice members written as script members go
// through their setters: insets are whole numbers, "enabled" a flag. A
// sprite font takes a glyph's extent from its page entry's trimmed area (2
// wide from 1, so 2 plus a separation of 1), a frame without an entry has
// none (the separation alone), and the space it appends is as wide as the
// widest glyph. A skeleton sprite, which has no page entry, makes no font.
TEST_F(SpriteDrawingGame, ASplashedGameKeepsItsSettingsAndBuildsFontsFromPageEntries) {
    SpriteDrawing_WritePng(dir.Path() / "splash.png", 8, 4, 200);
    assemblygame::Program program;
    program.main = SpriteDrawing_Assemble({
        "show \"begin\"",
        "show gpu_get_texfilter()",
        "texture_global_scale(2)",
        "sprite_prefetch(0)",
        "sprite_prefetch(1)",
        "show texture_get_texel_width(sprite_get_texture(0, 0))",
        "show texture_get_texel_height(sprite_get_texture(0, 0))",
        "show texture_get_texel_width(sprite_get_texture(1, 0))",
        "display_reset(4, 0)",
        "display_reset(3, 1)",
        "show builtin.display_aa",
        "n = sprite_get_nineslice(2)",
        "set n.right = 2.7",
        "set n.bottom = 3",
        "set n.enabled = 5",
        "show variable_struct_get(n, \"left\")",
        "show variable_struct_get(n, \"right\")",
        "show variable_struct_get(n, \"bottom\")",
        "show variable_struct_get(n, \"enabled\")",
        "set n.enabled = 0",
        "show variable_struct_get(n, \"enabled\")",
        "f = font_add_sprite_ext(3, \"AB\", 1, 1)",
        "show font_exists(f)",
        "draw_set_font(f)",
        "show string_width(\"A\")",
        "show string_width(\"B\")",
        "show string_width(\" \")",
        "show string_width(\"AB\")",
        "show font_add_sprite_ext(4, \"AB\", 1, 0)",
        "show font_add_sprite(4, 65, 1, 0)",
        "show \"end\"",
    });
    assemblygame::RunOptions options;
    options.environment = {"RUNNER_FAKE_CLOCK=1"};
    options.chunks = SpriteDrawing_SettingsChunks(dir.Path());
    const assemblygame::Run run = assemblygame::BuildAndRun(dir.Path(), program, options);
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run, {"begin", "0", "0.50", "0.50", "0.25", "6", "1", "2", "3", "1", "0", "1", "3",
                                    "1", "3", "4", "-1", "-1", "end"});
}

} // namespace
