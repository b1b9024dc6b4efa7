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

// A game whose folder holds "splash.png" shows it in five frames before the
// first room, each after the first held half a second: on the fake clock
// the create event starts at 2 s. Pages are decoded
// when first needed: after texture_global_scale(2) the page that may be
// scaled comes out at half its size, the other at full size. Anti-aliasing
// counts go to the display (4 is among the null device's, 3 is not); the
// game goes on either way. Nine-slice members written as script members go
// through their setters: insets are whole numbers (truncated toward zero),
// "enabled" a flag. A
// sprite font takes a glyph's extent from its page entry's trimmed area (2
// wide from 1, so 2 plus a separation of 1), a frame without an entry has
// none (the separation alone), and the space it appends is as wide as the
// widest glyph. A skeleton sprite, which has no page entry, makes no font.
TEST_F(SpriteDrawingGame, ASplashedGameKeepsItsSettingsAndBuildsFontsFromPageEntries) {
    SpriteDrawing_WritePng(dir.Path() / "splash.png", 8, 4, 200);
    assemblygame::Program program;
    program.main = SpriteDrawing_Assemble({
        "show \"begin\"",
        "show get_timer()",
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
        "set n.left = 3.9",
        "set n.top = -2.5",
        "show variable_struct_get(n, \"left\")",
        "show variable_struct_get(n, \"top\")",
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
    assemblygame::ExpectLines(run,
                              {"begin", "2000000", "0.50", "0.50", "0.25", "6", "1", "3",  "-2", "2",  "3",
                               "1",     "0",       "1",    "3",    "1",    "3", "4", "-1", "-1", "end"});
}

// --- One run drawn by OpenGL: parts, tiles, nine slices, room and sequence ------

// The 16 x 8 page: pixel (x, y) has red 16x + 8, green 32y + 16 and blue
// 128, so a pixel read back names the page pixel it came from.
int SpriteDrawing_Page(int x, int y) {
    return (16 * x + 8) | (32 * y + 16) << 8 | 128 << 16;
}

std::string SpriteDrawing_PagePixels() {
    std::string pixels;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            pixels += std::string(x || y ? ", " : "") +
                      std::to_string(0xFF000000u | uint32_t(SpriteDrawing_Page(x, y)));
    return pixels;
}

// Entry 0 is page (0, 0, 4, 4) untrimmed. Entry 1 is page (4, 0, 4, 3)
// placed at (2, 1) of an 8 x 4 frame. Entry 2 is page (8, 0, 8, 3) at
// (0, 1) of an 8 x 4 frame: the tileset of two 4 x 4 tiles side by side.
// Sprites: 0 plain (entry 0), 1 trimmed (entry 1), 2 nine-slice (entry 0,
// insets 1, the centre drawn once at its top-left). Backgrounds: 0 (entry
// 1), 1 the tileset (entry 2). Sequence 0 shows sprite 0 with its origin at
// (4, 2).
std::string SpriteDrawing_DrawnChunks() {
    return R"(
  {"id": "TPAG", "entries": [
     {"page": 0, "sourceWidth": 4, "sourceHeight": 4},
     {"page": 0, "sourceX": 4, "sourceWidth": 4, "sourceHeight": 3, "targetX": 2, "targetY": 1,
      "frameWidth": 8, "frameHeight": 4},
     {"page": 0, "sourceX": 8, "sourceWidth": 8, "sourceHeight": 3, "targetY": 1, "frameWidth": 8,
      "frameHeight": 4}]},
  {"id": "TXTR", "pages": [{"raw": {"width": 16, "height": 8, "pixels": [)" +
           SpriteDrawing_PagePixels() + R"(]}}]},
  {"id": "BGND", "backgrounds": [{"name": "bg_trim", "pageEntry": 1},
     {"name": "ts", "pageEntry": 2, "tilesetFormat": 2, "tileWidth": 4, "tileHeight": 4, "columns": 2,
      "framesPerTile": 1, "tileCount": 2, "tiles": [0, 1]}]},
  {"id": "SPRT", "sprites": [
     {"name": "spr_plain", "width": 4, "height": 4, "bbox": [0, 0, 3, 3], "version": 3, "frames": [0]},
     {"name": "spr_trim", "width": 8, "height": 4, "bbox": [0, 0, 7, 3], "version": 3, "frames": [1]},
     {"name": "spr_nine", "width": 4, "height": 4, "bbox": [0, 0, 3, 3], "version": 3, "frames": [0],
      "nineSlice": [1, 1, 1, 1, 1, 0, 0, 0, 0, 3]}]},
  {"id": "SEQN", "sequences": [{"name": "seq", "length": 30, "origin": [4, 2], "tracks": [
     {"type": 1, "name": "g", "keyframes": [{"position": 0, "length": 30, "keys": [{"ints": [0]}]}]}]}]},)";
}

// obj_main's events (create, alarm 0, alarm 1) in a room without layers
// that shows background 0 tiled across at y 40 and two old-style tiles of
// it at (20, 20) and (40, 20).
std::string SpriteDrawing_DrawnManifest(const sfs::path& dir, const std::vector<std::string>& create,
                                        const std::vector<std::string>& alarm0,
                                        const std::vector<std::string>& alarm1) {
    std::ofstream(dir / "create.asm") << SpriteDrawing_Assemble(create);
    std::ofstream(dir / "alarm0.asm") << SpriteDrawing_Assemble(alarm0);
    std::ofstream(dir / "alarm1.asm") << SpriteDrawing_Assemble(alarm1);
    return assemblygame::ManifestHead() + R"(  {"id": "SCPT", "scripts": []},
  {"id": "CODE", "layout": "new", "entries": [
     {"name": "qvl_Object_obj_main_Create_0", "assembly": "create.asm"},
     {"name": "qvl_Object_obj_main_Alarm_0", "assembly": "alarm0.asm"},
     {"name": "qvl_Object_obj_main_Alarm_1", "assembly": "alarm1.asm"}]},
  {"id": "VARI", "layout": "new", "globals": 0, "instances": 0, "locals": 0, "variables": []},
  {"id": "FUNC", "layout": "new", "functions": []},
)" + SpriteDrawing_DrawnChunks() +
           R"(
  {"id": "OBJT", "objects": [{"name": "obj_main", "events": [{"type": 0, "subtype": 0, "code": 0},
     {"type": 2, "subtype": 0, "code": 1}, {"type": 2, "subtype": 1, "code": 2}]}]},
  {"id": "ROOM", "rooms": [{"name": "rm_only", "width": 64, "height": 64,
     "backgrounds": [{"visible": true, "index": 0, "x": 0, "y": 40, "tileX": true, "tileY": false}],
     "tiles": [{"x": 20, "y": 20, "background": 0, "source": [0, 0, 8, 4]},
               {"x": 40, "y": 20, "background": 0, "source": [4, 0, 4, 4]}],
     "instances": [{"x": 0, "y": 0, "object": 0, "id": 100001}]}]},
  {"id": "STRG"}
]})";
}

// A point read back from surface s (or application_surface) and the
// colour expected there (0: nothing drawn).
struct SpriteDrawing_Point {
    int x, y, colour;
};

std::vector<std::string> SpriteDrawing_Reads(const std::string& surface,
                                             const std::vector<SpriteDrawing_Point>& points) {
    std::vector<std::string> out;
    for (const SpriteDrawing_Point& p : points)
        out.push_back("show surface_getpixel(" + surface + ", " + std::to_string(p.x) + ", " +
                      std::to_string(p.y) + ")");
    return out;
}

std::vector<std::string> SpriteDrawing_Colours(const std::vector<SpriteDrawing_Point>& points) {
    std::vector<std::string> out;
    for (const SpriteDrawing_Point& p : points)
        out.push_back(std::to_string(p.colour));
    return out;
}

template <typename T> void SpriteDrawing_Append(std::vector<T>* to, const std::vector<T>& more) {
    to->insert(to->end(), more.begin(), more.end());
}

TEST_F(SpriteDrawingGame, PartsTilesNineSlicesRoomAndSequenceLandWhereStated) {
    const auto P = SpriteDrawing_Page;
    // draw_sprite_general: page (1, 1)-(3, 3) at twice its size at (0, 0),
    // then at scale -1 from x 8 leftwards. draw_sprite_part of the trimmed
    // sprite: the part is in frame pixels and cut to the trimmed area, so
    // it lands at (12, 1); a part wholly in the trimmed margin draws
    // nothing. draw_tile of the trimmed tileset: tile 1 (page x 12-15),
    // its top row in the margin; its y scale is the page's 3 / 4 turned
    // back, so its two rows left fill y 1.33 to 4; mirrored it runs from x
    // 34 leftwards.
    const std::vector<SpriteDrawing_Point> parts = {
        {0, 0, P(1, 1)},   {3, 3, P(2, 2)},  {4, 0, 0},        {7, 0, P(1, 1)},   {6, 1, P(2, 2)},
        {11, 1, 0},        {12, 0, 0},       {12, 1, P(4, 0)}, {15, 3, P(7, 2)},  {16, 1, 0},
        {20, 1, 0},        {22, 2, 0},       {24, 0, 0},       {24, 1, P(12, 0)}, {27, 3, P(15, 1)},
        {30, 1, P(15, 0)}, {33, 1, P(12, 0)}};
    // The nine-slice sprite stretched to 8 x 8 four times: as loaded (the
    // centre's one copy leaves (6, 4) empty), after right = 2 (the right
    // edge, page column 2, reaches x 6), after bottom = 2 (the bottom edge,
    // page row 2, reaches y 6) and with nine-slice drawing off.
    const std::vector<SpriteDrawing_Point> nine = {{6, 4, 0},       {7, 7, P(3, 3)},  {14, 4, P(2, 2)},
                                                   {11, 6, 0},      {19, 6, P(1, 2)}, {30, 4, P(3, 2)},
                                                   {27, 6, P(1, 3)}};
    // The room as drawn: background 0 across from x 0 in cells 8 wide
    // (its image at x 2-5, y 41-43 of each), the tile of its whole frame
    // at (22, 21) and the tile of frame columns 4-7 at (40, 21), 2 wide.
    const std::vector<SpriteDrawing_Point> room = {
        {2, 41, P(4, 0)},  {5, 43, P(7, 2)},  {10, 42, P(4, 1)}, {1, 41, 0},  {2, 40, 0},
        {2, 44, 0},        {22, 21, P(4, 0)}, {25, 23, P(7, 2)}, {21, 21, 0}, {26, 21, 0},
        {40, 21, P(6, 0)}, {41, 21, P(7, 0)}, {42, 21, 0}};
    // The sequence placed at (50, 50) draws sprite 0 with the sequence's
    // origin (4, 2) there.
    const std::vector<SpriteDrawing_Point> sequence = {
        {46, 48, P(0, 0)}, {49, 51, P(3, 3)}, {50, 48, 0}, {45, 48, 0}};

    std::vector<std::string> create = {"show \"parts\"",
                                       "s = surface_create(64, 8)",
                                       "surface_set_target(s)",
                                       "draw_clear(0)",
                                       "draw_sprite_general(0, 0, 1, 1, 2, 2, 0, 0, 2, 2, 0, 16777215, "
                                       "16777215, 16777215, 16777215, 1)",
                                       "draw_sprite_general(0, 0, 1, 1, 2, 2, 8, 0, -1, 1, 0, 16777215, "
                                       "16777215, 16777215, 16777215, 1)",
                                       "draw_sprite_part(1, 0, 0, 0, 8, 4, 10, 0)",
                                       "draw_sprite_part(1, 0, 0, 0, 2, 4, 20, 0)",
                                       "draw_tile(1, 1, 0, 24, 0)",
                                       "draw_tile(1, 268435457, 0, 30, 0)",
                                       "surface_reset_target()"};
    SpriteDrawing_Append(&create, SpriteDrawing_Reads("s", parts));
    SpriteDrawing_Append(&create, {"show \"nine\"", "t = surface_create(32, 8)", "surface_set_target(t)",
                                   "draw_clear(0)", "n = sprite_get_nineslice(2)",
                                   "draw_sprite_stretched(2, 0, 0, 0, 8, 8)", "set n.right = 2",
                                   "draw_sprite_stretched(2, 0, 8, 0, 8, 8)", "set n.bottom = 2",
                                   "draw_sprite_stretched(2, 0, 16, 0, 8, 8)", "set n.enabled = 0",
                                   "draw_sprite_stretched(2, 0, 24, 0, 8, 8)", "surface_reset_target()"});
    SpriteDrawing_Append(&create, SpriteDrawing_Reads("t", nine));
    // The triangle (0, 0), (8, 0), (0, 8) is drawn one pixel further on
    // (the primitive offset), so its edge x + y = 10 runs through the middle
    // of pixel (4, 5): that pixel is partly covered on a target made after
    // display_reset(4, 0), wholly or not at all after display_reset(3, 0),
    // 3 being no sample count.
    for (const char* samples : {"4", "3"})
        SpriteDrawing_Append(&create,
                             {std::string("display_reset(") + samples + ", 0)", "m = surface_create(8, 8)",
                              "surface_set_target(m)", "draw_clear(0)", "draw_set_colour(16777215)",
                              "draw_triangle(0, 0, 8, 0, 0, 8, 0)", "surface_reset_target()", "show \"edge\"",
                              "show colour_get_red(surface_getpixel(m, 4, 5))"});
    SpriteDrawing_Append(&create, {"alarm_set(0, 2)"});
    std::vector<std::string> alarm0 = {"show \"room\""};
    SpriteDrawing_Append(&alarm0, SpriteDrawing_Reads("builtin.application_surface", room));
    SpriteDrawing_Append(&alarm0,
                         {"l = layer_create(0)", "layer_sequence_create(l, 50, 50, 0)", "alarm_set(1, 2)"});
    std::vector<std::string> alarm1 = {"show \"sequence\""};
    SpriteDrawing_Append(&alarm1, SpriteDrawing_Reads("builtin.application_surface", sequence));
    SpriteDrawing_Append(&alarm1, {"show \"end\""});

    // A "splash.png" cut off after its signature and the start of its
    // header: no picture, and the game starts as it would without one.
    std::ofstream(dir.Path() / "splash.png", std::ios::binary)
        << std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    assemblygame::Build(dir.Path(), SpriteDrawing_DrawnManifest(dir.Path(), create, alarm0, alarm1));
    const assemblygame::Run run = assemblygame::RunData(
        dir.Path(), {}, assemblygame::GlEnvironment({"RUNNER_FRAMES=8", "RUNNER_FAKE_CLOCK=1"}));
    if (assemblygame::NoGlContext(run)) GTEST_SKIP() << "no OpenGL context here\n" << run.output;
    assemblygame::ExpectOrderlyEnd(run, false);
    std::vector<std::string> lines = {"parts"};
    SpriteDrawing_Append(&lines, SpriteDrawing_Colours(parts));
    lines.push_back("nine");
    SpriteDrawing_Append(&lines, SpriteDrawing_Colours(nine));
    assemblygame::ExpectLines(run, lines);
    std::vector<std::string> later = {"room"};
    SpriteDrawing_Append(&later, SpriteDrawing_Colours(room));
    later.push_back("sequence");
    SpriteDrawing_Append(&later, SpriteDrawing_Colours(sequence));
    later.push_back("end");
    assemblygame::ExpectLines(run, later);
    // The two edge pixels, multisampled first.
    std::vector<int> edges;
    for (size_t i = 0; i + 1 < run.lines.size(); ++i)
        if (run.lines[i] == "edge")
            edges.push_back(run.lines[i + 1].find_first_not_of("0123456789") == std::string::npos
                                ? std::stoi(run.lines[i + 1])
                                : -1);
    ASSERT_EQ(edges.size(), 2u) << run.output;
    EXPECT_GT(edges[0], 0) << run.output;
    EXPECT_LT(edges[0], 255) << run.output;
    EXPECT_TRUE(edges[1] == 0 || edges[1] == 255) << run.output;
    EXPECT_EQ(run.output.find("Error attempting to draw sprite"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("function failed"), std::string::npos) << run.output;
}

} // namespace
