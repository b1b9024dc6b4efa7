// Assets as a game loads and uses them through the shipped runner: vector
// sprite files with collision masks, tiles and a bitmap whose alpha plane
// is zlib-packed, timelines run backwards, localisation tables, skeleton
// records that fail to load, instances bound to room layers, layer
// scripts let go with their layer, and sprites fetched over HTTP.

#include "support/AssemblyGame.h"
#include "support/CallScript.h"
#include "support/SkeletonFiles.h"

#include "assets/image/TestImages.h"
#include "net/LoopbackServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <zlib.h>

namespace {

namespace alfs = std::filesystem;
using testimages::Bytes;

struct AssetWords {
    std::vector<uint32_t> w;
    AssetWords& U(uint32_t v) { return w.push_back(v), *this; }
    AssetWords& F(float v) { return U(std::bit_cast<uint32_t>(v)); }
    // a, c, tx, b, d, ty and two reserved words.
    AssetWords& Matrix(float a, float d) { return F(a).F(0).F(0).F(0).F(d).F(0).U(0).U(0); }
    // Bytes padded to whole words.
    AssetWords& Block(Bytes bytes) {
        bytes.resize((bytes.size() + 3) & ~size_t(3));
        for (size_t i = 0; i < bytes.size(); i += 4) {
            uint32_t v = 0;
            std::memcpy(&v, &bytes[i], 4);
            U(v);
        }
        return *this;
    }
};

void WriteAssetWords(const alfs::path& file, const AssetWords& d) {
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(d.w.data()), std::streamsize(d.w.size() * 4));
}

// Version 8, no characters, one empty frame of 8 x 8 pixels (160 shape
// units) and one 8 x 8 mask: rows 0-3 clear, rows 4-7 solid in columns 0
// and 1 only. Each run byte stands for (b & 127) + 1 bytes of b >> 7.
AssetWords MaskedVectorFile() {
    AssetWords d;
    d.U(0x80000000u).U(8).U(0);
    d.U(0).U(1).F(0).F(160).F(0).F(160).U(1).U(8).U(8);
    d.U(0).F(0).F(160).F(0).F(160);
    const Bytes runs = {0x1F, 0x81, 0x05, 0x81, 0x05, 0x81, 0x05, 0x81, 0x05};
    d.U(uint32_t(runs.size())).Block(runs);
    return d;
}

// A version 8 shape: a white 4 x 4 pixel square (80 units) at the top left
// of a frame of 8 x 8 pixels, placed once.
AssetWords TileVectorFile() {
    AssetWords d;
    d.U(0x80000000u).U(8).U(1);
    d.U(1).U(1).U(0).U(0).U(0).U(0).U(1); // shape, id 1, one subshape
    d.U(1).U(0).U(1).U(1).U(0xFFFFFFFFu); // one solid white fill, one record
    d.U(0).U(0).U(uint32_t(-1)).U(4).U(0).U(2).U(0).U(0).U(0).U(0).U(0).U(0);
    d.F(0).F(0).F(80).F(0).F(80).F(80).F(0).F(80);
    d.U(0).U(1).U(2).U(0).U(2).U(3);
    d.U(0).U(1).F(0).F(160).F(0).F(160).U(0).U(0).U(0);
    d.U(1).F(0).F(160).F(0).F(160);
    d.U(1).U(0).U(1).U(0).U(256).U(256).U(256).U(256).U(0).U(0).U(0).U(0);
    d.F(0).F(160).F(0).F(160).Matrix(1, 1).U(0);
    return d;
}

Bytes Deflated(const Bytes& plain) {
    uLongf size = compressBound(uLong(plain.size()));
    Bytes packed(size);
    EXPECT_EQ(compress(packed.data(), &size, plain.data(), uLong(plain.size())), Z_OK);
    packed.resize(size);
    return packed;
}

// Version 7: a 2 x 2 JPEG of grey 200 (bitmap format 2) whose alpha plane
// is the packed block given, then a shape of 8 x 8 pixels filled with that
// bitmap (the fill matrix maps its 160 units onto the bitmap's 2 pixels).
AssetWords AlphaBitmapVectorFile(const Bytes& packedAlpha) {
    const Bytes jpeg = testimages::MakeJpeg(2, 2, 1, Bytes(4, 200));
    AssetWords d;
    d.U(0x80000000u).U(7).U(2);
    d.U(2).U(20).U(2).U(2).U(2);
    d.U(uint32_t(jpeg.size())).U(uint32_t(packedAlpha.size())).U(0);
    Bytes blocks = jpeg;
    blocks.insert(blocks.end(), packedAlpha.begin(), packedAlpha.end());
    d.Block(blocks);
    d.U(1).U(10).U(0).U(0).U(0).U(0).U(1);
    d.U(1).U(0).U(1);
    d.U(3).U(1).U(20).Matrix(0.0125f, 0.0125f).U(0); // clamped bitmap fill
    d.U(0).U(0).U(uint32_t(-1)).U(4).U(0).U(2).U(0).U(0).U(0).U(0).U(0).U(0);
    d.F(0).F(0).F(160).F(0).F(160).F(160).F(0).F(160);
    d.U(0).U(1).U(2).U(0).U(2).U(3);
    d.U(0).U(1).F(0).F(160).F(0).F(160).U(0).U(0).U(0);
    d.U(1).F(0).F(160).F(0).F(160);
    d.U(1).U(1).U(1).U(0).U(256).U(256).U(256).U(256).U(0).U(0).U(0).U(0);
    d.F(0).F(160).F(0).F(160).Matrix(1, 1).U(0);
    return d;
}

class AssetLoadingGame : public ::testing::Test {
protected:
    // The lines after "begin" up to "end".
    static std::vector<std::string> Between(const assemblygame::Run& run, const std::string& first) {
        auto at = std::find(run.lines.begin(), run.lines.end(), first);
        auto end = std::find(at, run.lines.end(), "end");
        if (at == run.lines.end()) return {};
        return std::vector<std::string>(at + 1, end);
    }

    assemblygame::GameDirectory dir{"asset-loading"};
};

} // namespace

namespace {

// One section of the null-device game: its create statements and the
// lines they print.
struct AssetSection {
    const char* what;
    std::vector<std::string> statements, lines;
};

TEST_F(AssetLoadingGame, MasksTimelinesLanguagesAndLayerScriptsInOneGame) {
    WriteAssetWords(dir.Path() / "masked.kxs", MaskedVectorFile());
    // obj_main (object 0, instance 100006) at (0, 0) takes the masked sprite:
    // column 0 and 1 of rows 4 to 7 are solid. Noone is -4.
    const std::vector<AssetSection> sections = {
        {"masks",
         {"m = sprite_add(\"masked.kxs\", 1, 0, 0, 0, 0)", "show sprite_get_width(m)",
          "show sprite_get_height(m)", "builtin.sprite_index = m", "show collision_point(1, 1, 0, 1, 0)",
          "show collision_point(1, 5, 0, 1, 0)", "show collision_point(2, 5, 0, 1, 0)",
          "show collision_point(2, 1, 0, 0, 0)"},
         {"8", "8", "-4", "100006", "-4", "100006"}},
        // The circle about (2, 3) of radius 1 touches the solid pixel
        // (1, 4) only at its square's corner; moved left, its edge's middle.
        // An ellipse of radius 0 across (truncated halves) finds no pixel.
        {"ellipses",
         {"show collision_circle(2, 3, 1, 0, 1, 0)", "show collision_rectangle(1, 2, 3, 4, 0, 1, 0)",
          "show collision_circle(1, 3, 1, 0, 1, 0)", "show collision_circle(2, 3, 1, 0, 0, 0)",
          "show collision_ellipse(3, 0, 7, 7, 0, 1, 0)", "show collision_ellipse(0, 4, 2, 6, 0, 1, 0)",
          "show collision_ellipse(0, 4, 1, 6, 0, 1, 0)"},
         {"-4", "100006", "100006", "100006", "-4", "100006", "-4"}},
        {"lists",
         {"l = ds_list_create()", "ds_list_add(l, 7)", "show collision_circle_list(1, 3, 1, 0, 1, 0, l, 0)",
          "show ds_list_size(l)", "show ds_list_find_value(l, 1)",
          "show collision_circle_list(2, 3, 1, 0, 1, 0, l, 0)", "show ds_list_size(l)"},
         {"1", "2", "100006", "0", "2"}},
        // Moments at 0, 10 and 20; from 20 at speed -10 each step runs the
        // moments in (position - 10, position]: the one at the position.
        {"timeline",
         {"t = timeline_add()", "timeline_moment_add_script(t, 20, 2)", "timeline_moment_add_script(t, 0, 0)",
          "timeline_moment_add_script(t, 10, 1)", "builtin.timeline_index = t",
          "builtin.timeline_position = 20", "builtin.timeline_speed = -10", "builtin.timeline_running = 1",
          "show timeline_size(t)"},
         {"3"}},
        // A layer keeps its method script alive until the layer goes.
        {"layer scripts",
         {"a = layer_create(10, \"gone\")", "b = layer_create(20, \"kept\")", "ma = method(100006i, 100003i)",
          "mb = method(100006i, 100003i)", "layer_script_begin(a, ma)", "layer_script_begin(b, mb)",
          "wa = weak_ref_create(ma)", "wb = weak_ref_create(mb)", "ma = 0", "mb = 0", "layer_destroy(a)",
          "gc_collect()", "show weak_ref_alive(wa)", "show weak_ref_alive(wb)"},
         {"1", "1"}},
    };
    std::vector<std::string> statements = {"show \"begin\""};
    std::vector<std::string> expected = {"begin"};
    for (const AssetSection& s : sections) {
        statements.push_back(std::string("show \"") + s.what + "\"");
        statements.insert(statements.end(), s.statements.begin(), s.statements.end());
        expected.push_back(s.what);
        expected.insert(expected.end(), s.lines.begin(), s.lines.end());
    }
    statements.push_back("show \"end\"");
    assemblygame::Program program;
    program.main = callscript::Assemble(statements);
    program.step = callscript::Assemble({"show \"step\"", "show builtin.timeline_position",
                                         "show weak_ref_alive(wa)", "show weak_ref_alive(wb)"});
    for (int moment : {0, 10, 20})
        program.scripts.emplace_back(
            "moment" + std::to_string(moment),
            callscript::Assemble({"show \"moment " + std::to_string(moment) + "\""}));
    program.scripts.emplace_back("layer_begin", callscript::Assemble({}));
    assemblygame::RunOptions options;
    options.chunks = R"(
  {"id": "LANG", "keys": ["hello", "bye"], "languages": [
     {"name": "English", "region": "en", "texts": ["Hello", "Bye"]},
     {"name": "Deutsch", "region": "de", "texts": ["Hallo", "Tschuess"]}]},)";
    options.environment = {"RUNNER_FRAMES=4", "RUNNER_FAKE_CLOCK=1"};
    const assemblygame::Run run = assemblygame::BuildAndRun(dir.Path(), program, options);
    assemblygame::ExpectOrderlyEnd(run, false);
    expected.push_back("end");
    assemblygame::ExpectLines(run, expected);
    // The collection asked for runs at the end of the next step: the destroyed
    // layer's method goes, the kept layer's stays. The moments run at 20,
    // 10, then 0, each before its step's event; then none is left.
    assemblygame::ExpectLines(run, {"moment 20", "step", "10", "1", "1", "moment 10", "step", "0", "0", "1",
                                    "moment 0", "step", "-10", "0", "1", "step", "-20", "0", "1"});
}

} // namespace

namespace {

// A skeleton of a root bone with an 8 x 8 body and a 12 x 12 bounding box
// about the root, on one white page: the chunk of its sprite (index 0).
std::string AssetSkeletonSprite(const alfs::path& dir) {
    skeletonfiles::WriteBox(dir);
    return R"(
  {"id": "SPRT", "newMode": true, "sprites": [{"name": "spr_box", "width": 16,
     "height": 16, "skeleton": {"json": "box.json", "atlas": "box.atlas", "pages": ["box.png"]}}]},)";
}

// Drawn by OpenGL into surfaces read back. A tile of 8 x 8 pixels holding a
// 4 x 4 square, tiled from (2, 0) over the 64 x 64 room: nine columns from
// -6 + 8k and the rows at 8k, so the squares cover x in [2, 6) + 8k (the
// last at 58) and y in [0, 4) + 8k. The bitmap of grey 200 with alpha 128 from its packed
// plane shows about 100 over black; a plane shorter than the image
// refuses the file.
TEST_F(AssetLoadingGame, VectorTilesPackedAlphaPlanesAndSkeletonBoundsAsDrawn) {
    WriteAssetWords(dir.Path() / "tile.kxs", TileVectorFile());
    WriteAssetWords(dir.Path() / "alpha.kxs", AlphaBitmapVectorFile(Deflated(Bytes(4, 128))));
    WriteAssetWords(dir.Path() / "short.kxs", AlphaBitmapVectorFile(Deflated(Bytes(3, 128))));
    const std::vector<std::string> statements = {
        "show \"begin\"",
        "ts = sprite_add(\"tile.kxs\", 1, 0, 0, 0, 0)",
        "show sprite_get_width(ts)",
        "s = surface_create(64, 16)",
        "surface_set_target(s)",
        "draw_clear(0)",
        "draw_sprite_tiled(ts, 0, 2, 0)",
        "surface_reset_target()",
        "show surface_getpixel(s, 3, 1)",
        "show surface_getpixel(s, 29, 9)",
        "show surface_getpixel(s, 1, 1)",
        "show surface_getpixel(s, 7, 1)",
        "show surface_getpixel(s, 3, 5)",
        "show surface_getpixel(s, 11, 9)",
        "show surface_getpixel(s, 11, 13)",
        "show surface_getpixel(s, 59, 1)",
        "show surface_getpixel(s, 63, 1)",
        "as = sprite_add(\"alpha.kxs\", 1, 0, 0, 0, 0)",
        "show sprite_get_width(as)",
        "g = surface_create(8, 8)",
        "surface_set_target(g)",
        "draw_clear(0)",
        "draw_sprite(as, 0, 0, 0)",
        "surface_reset_target()",
        "show surface_getpixel(g, 4, 4)",
        "show sprite_add(\"short.kxs\", 1, 0, 0, 0, 0)",
        "builtin.sprite_index = 0",
        "builtin.x = 8",
        "builtin.y = 8",
        "draw_set_colour(65280)",
        "k = surface_create(16, 16)",
        "show skeleton_collision_draw_set(1)",
        "surface_set_target(k)",
        "draw_clear(0)",
        "draw_self()",
        "surface_reset_target()",
        "show surface_getpixel(k, 8, 8)",
        "show surface_getpixel(k, 8, 1)",
        "show surface_getpixel(k, 8, 2)",
        "show surface_getpixel(k, 8, 3)",
        "skeleton_collision_draw_set(0)",
        "surface_set_target(k)",
        "draw_clear(0)",
        "draw_self()",
        "surface_reset_target()",
        "show surface_getpixel(k, 8, 1)",
        "show surface_getpixel(k, 8, 2)",
        "show surface_getpixel(k, 8, 3)",
        "show \"end\"",
    };
    assemblygame::Program program;
    program.main = callscript::Assemble(statements);
    assemblygame::RunOptions options;
    options.environment = assemblygame::GlEnvironment();
    options.chunks = AssetSkeletonSprite(dir.Path());
    const assemblygame::Run run = assemblygame::BuildAndRun(dir.Path(), program, options);
    if (assemblygame::NoGlContext(run)) GTEST_SKIP() << "no OpenGL context here\n" << run.output;
    assemblygame::ExpectOrderlyEnd(run, false);
    // The packed planes are inflated behind their length, each saying so
    // on the log.
    for (const Bytes& plane : {Deflated(Bytes(4, 128)), Deflated(Bytes(3, 128))}) {
        const std::string line = "ZDecompressStream " + std::to_string(plane.size());
        const auto at = std::find(run.lines.begin(), run.lines.end(), line);
        ASSERT_NE(at, run.lines.end()) << line << "\n" << run.output;
        ASSERT_NE(at + 1, run.lines.end()) << run.output;
        EXPECT_EQ(at[1], "Done ZDecompressStream") << run.output;
    }
    std::vector<std::string> lines;
    for (const std::string& line : Between(run, "begin"))
        if (line.find("ZDecompressStream") == std::string::npos) lines.push_back(line);
    ASSERT_GE(lines.size(), 22u) << run.output;
    EXPECT_EQ(lines[0], "8") << run.output;
    // White squares (the vector colour path may lose a step of 255) or black.
    const bool lit[9] = {true, true, false, false, false, true, false, true, false};
    for (int i = 0; i < 9; ++i) {
        const uint32_t colour = uint32_t(std::stoul(lines[size_t(1 + i)]));
        for (int shift : {0, 8, 16})
            EXPECT_EQ((colour >> shift & 255) >= 250, lit[i]) << "read " << i << "\n" << run.output;
        EXPECT_TRUE(colour == 0 || (colour & 0xF0F0F0) == 0xF0F0F0) << "read " << i << "\n" << run.output;
    }
    EXPECT_EQ(lines[10], "8") << run.output;
    const uint32_t grey = uint32_t(std::stoul(lines[11]));
    for (int shift : {0, 8, 16}) {
        const int channel = int((grey >> shift) & 255);
        EXPECT_NEAR(channel, 200 * 128 / 255, 3) << shift << "\n" << run.output;
    }
    EXPECT_EQ(lines[lines.size() - 9], "-1") << run.output;
    const std::vector<std::string> skeleton(lines.end() - 8, lines.end());
    EXPECT_EQ(skeleton[0], "1") << run.output;
    EXPECT_EQ(skeleton[1], "16777215") << run.output;
    EXPECT_EQ(std::count(skeleton.begin() + 2, skeleton.begin() + 5, "65280"), 1) << run.output;
    EXPECT_EQ(std::vector<std::string>(skeleton.begin() + 5, skeleton.end()),
              (std::vector<std::string>{"0", "0", "0"}))
        << run.output;
}

} // namespace

namespace {

// A skeleton record whose atlas is empty cannot load: the loader's message
// goes between two lines of 77 "!" above and below, and once the game has
// started the count and the last message end it through the error report.
TEST_F(AssetLoadingGame, ASkeletonRecordThatCannotLoadIsReportedOnceStarted) {
    std::ofstream(dir.Path() / "broken.json") << "{\"bones\": [{\"name\": \"root\"}]}";
    std::ofstream(dir.Path() / "broken.atlas") << "";
    assemblygame::Program program;
    program.main = callscript::Assemble({"show \"started\""});
    assemblygame::RunOptions options;
    options.chunks = R"(
  {"id": "SPRT", "newMode": true, "sprites": [{"name": "spr_broken", "width": 16, "height": 16,
     "skeleton": {"json": "broken.json", "atlas": "broken.atlas"}}]},)";
    const assemblygame::Run run = assemblygame::BuildAndRun(dir.Path(), program, options);
    assemblygame::ExpectOrderlyEnd(run, true);
    const std::string prefix = "Spine Error Detected: spr_broken - ";
    const auto spine = std::find_if(run.lines.begin(), run.lines.end(),
                                    [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
    ASSERT_NE(spine, run.lines.end()) << run.output;
    ASSERT_GE(spine - run.lines.begin(), 2) << run.output;
    ASSERT_GE(run.lines.end() - spine, 3) << run.output;
    // The loader says why: more than the name.
    EXPECT_GT(spine->size(), prefix.size()) << run.output;
    const std::string bar(77, '!');
    for (const std::string& line : {spine[-2], spine[-1], spine[1], spine[2]})
        EXPECT_EQ(line, bar) << run.output;
    // The report after the start: the count, then the same message.
    const auto started = std::find(spine, run.lines.end(), "started");
    ASSERT_NE(started, run.lines.end()) << run.output;
    const auto report = std::find_if(started, run.lines.end(), [](const std::string& line) {
        return line.find("Spine Errors Detected: 1 errors found - last error:") != std::string::npos;
    });
    ASSERT_NE(report, run.lines.end()) << run.output;
    ASSERT_NE(report + 1, run.lines.end()) << run.output;
    std::string repeated = report[1];
    if (!repeated.empty() && repeated.back() == '\r') repeated.pop_back(); // the report's line ends
    EXPECT_EQ(repeated, *spine) << run.output;
}

} // namespace

namespace {

// Two rooms in layer mode with a localisation table. rm_a is persistent:
// obj_main (100001) stands on its layer "First" (13) and goes to rm_b,
// whose obj_back (100002) says so and goes back; each start of a room
// prints obj_main's room, layer, the layer's name and their depths, then
// wakes obj_sleep (100003, also on "First", deactivated before leaving) and
// prints its layer and whether "First" holds it.
std::string AssetLayerManifest() {
    return R"({"chunks": [
  {"id": "GEN8", "bytecodeVersion": 17, "debugByte": 0, "gameFileName": "layergame", "configName": "Default",
   "projectName": "LayerGame", "displayName": "Layer Game", "majorVersion": 2, "windowWidth": 64,
   "windowHeight": 64, "infoFlags": 0, "gameId": 9, "roomOrder": [0, 1], "gameSpeed": 30},
  {"id": "LANG", "keys": ["hello", "bye"], "languages": [
     {"name": "English", "region": "en", "texts": ["Hello", "Bye"]},
     {"name": "Deutsch", "region": "de", "texts": ["Hallo", "Tschuess"]}]},
  {"id": "SCPT", "scripts": []},
  {"id": "CODE", "layout": "new", "entries": [{"name": "qvl_Object_obj_main_Create_0", "assembly": "create.asm"},
     {"name": "qvl_Object_obj_main_Other_4", "assembly": "start.asm"},
     {"name": "qvl_Object_obj_back_Create_0", "assembly": "back.asm"}]},
  {"id": "VARI", "layout": "new", "globals": 0, "instances": 0, "locals": 0, "variables": []},
  {"id": "FUNC", "layout": "new", "functions": []},
  {"id": "OBJT", "objects": [{"name": "obj_main", "events": [
     {"type": 0, "subtype": 0, "code": 0}, {"type": 7, "subtype": 4, "code": 1}]},
     {"name": "obj_back", "events": [{"type": 0, "subtype": 0, "code": 2}]}, {"name": "obj_sleep"}]},
  {"id": "ROOM", "rooms": [
     {"name": "rm_a", "width": 64, "height": 64, "persistent": true,
      "instances": [{"x": 0, "y": 0, "object": 0, "id": 100001}, {"x": 0, "y": 0, "object": 2, "id": 100003}],
      "layers": [{"name": "First", "id": 13, "type": 2, "depth": 30, "instances": [100001, 100003]}]},
     {"name": "rm_b", "width": 64, "height": 64, "instances": [{"x": 0, "y": 0, "object": 1, "id": 100002}],
      "layers": [{"name": "Back", "id": 21, "type": 2, "depth": 50, "instances": [100002]}]}]},
  {"id": "STRG"}
]})";
}

// Back in the persistent room, obj_main meets its element on "First" again
// when the room's layers get their run-time parts: it is bound to that
// layer, not put on a layer made for its depth.
TEST_F(AssetLoadingGame, AnInstanceOfAPersistentRoomRejoinsItsLayerOnReturn) {
    std::ofstream(dir.Path() / "create.asm")
        << callscript::Assemble({"instance_deactivate_object(2)", "room_goto(1)"});
    std::ofstream(dir.Path() / "back.asm") << callscript::Assemble({"show \"in b\"", "room_goto(0)"});
    std::ofstream(dir.Path() / "start.asm") << callscript::Assemble(
        {"show \"start\"", "show builtin.room", "show builtin.layer", "show layer_get_name(builtin.layer)",
         "show builtin.depth", "show layer_get_depth(builtin.layer)", "show layer_has_instance(13, 100003i)",
         "instance_activate_object(2)", "show variable_instance_get(100003i, \"layer\")",
         "show layer_has_instance(13, 100003i)"});
    assemblygame::Build(dir.Path(), AssetLayerManifest());
    const assemblygame::Run run =
        assemblygame::RunData(dir.Path(), {}, {"RUNNER_FRAMES=4", "RUNNER_FAKE_CLOCK=1"});
    assemblygame::ExpectOrderlyEnd(run, false);
    EXPECT_EQ(std::count(run.lines.begin(), run.lines.end(), "in b"), 1) << run.output;
    EXPECT_EQ(std::count(run.lines.begin(), run.lines.end(), "start"), 1) << run.output;
    const auto back = std::find(run.lines.begin(), run.lines.end(), "in b");
    ASSERT_NE(std::find(back, run.lines.end(), "start"), run.lines.end()) << run.output;
    // obj_sleep, deactivated when the room was left, is bound again to its
    // element on "First" as the room starts, before it wakes.
    assemblygame::ExpectLines(run, {"start", "0", "13", "First", "30", "30", "1", "13", "1"});
}

// The localisation chunk of that game with a count beyond its size, or a
// text offset beyond the file: the data file is refused, naming the chunk.
TEST_F(AssetLoadingGame, ALocalisationChunkLargerThanItsSizeIsRefused) {
    std::ofstream(dir.Path() / "create.asm") << callscript::Assemble({});
    std::ofstream(dir.Path() / "start.asm") << callscript::Assemble({});
    std::ofstream(dir.Path() / "back.asm") << callscript::Assemble({});
    assemblygame::Build(dir.Path(), AssetLayerManifest());
    const std::string original = childprogram::ReadText(dir.Path() / "data.win");
    const size_t chunk = original.find("LANG");
    ASSERT_NE(chunk, std::string::npos);
    // Keys at 12 and 16, then each language: name, region, two texts.
    const struct {
        size_t at; // from the chunk's body
        uint32_t value;
        const char* says;
    } cases[] = {
        {8, 1000, "2 languages of 1000 entries are larger than the chunk"},
        {12, 0x7FFFFFF0u, "a key lies outside the file"},
        {12 + 8 + 8 + 4, 0x7FFFFFF0u, "a localised text lies outside the file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        std::string patched = original;
        std::memcpy(&patched[chunk + 8 + c.at], &c.value, 4);
        std::ofstream(dir.Path() / "data.win", std::ios::binary) << patched;
        const assemblygame::Run run = assemblygame::RunData(dir.Path(), {}, {"RUNNER_FRAMES=1"});
        assemblygame::ExpectOrderlyEnd(run, true);
        EXPECT_NE(run.output.find(std::string("corrupt data file: ") + c.says + " (chunk LANG, offset "),
                  std::string::npos)
            << run.output;
    }
}

} // namespace

namespace {

// Sprites named by URL come over HTTP: the index is given at once and the
// image-load event (other 60) brings a map of the URL, the index, the HTTP
// status and the status (0 once bytes arrived). A PNG strip of two frames
// fills the sprite; bytes of no image leave it empty and say so on the
// log; a 404 leaves it empty without a word.
TEST_F(AssetLoadingGame, SpritesFetchedByUrlArriveThroughTheImageLoadEvent) {
    nettest::LoopbackServer server;
    const Bytes png = testimages::MakeRgbaPng(4, 2, Bytes(4 * 2 * 4, 255));
    server.Serve("/strip.png", std::string(png.begin(), png.end()));
    server.Serve("/junk", "no image here");
    const std::vector<std::string> urls = {server.Url("/strip.png"), server.Url("/junk"),
                                           server.Url("/missing")};
    std::vector<std::string> create = {"done = 0"};
    for (const std::string& url : urls)
        create.push_back("show sprite_add(\"" + url + "\", 2, 0, 0, 0, 0)");
    std::ofstream(dir.Path() / "create.asm") << callscript::Assemble(create);
    std::ofstream(dir.Path() / "step.asm") << "    exit.i\n";
    std::string event;
    for (const char* s : {"show \"image\"", "show ds_map_find_value(builtin.async_load, \"filename\")",
                          "i = ds_map_find_value(builtin.async_load, \"id\")", "show i",
                          "show ds_map_find_value(builtin.async_load, \"http_status\")",
                          "show ds_map_find_value(builtin.async_load, \"status\")",
                          "show sprite_get_number(i)", "show sprite_get_width(i)"})
        event += callscript::Compiler(s).Statement();
    event += "    push.v self.done\n    push.i.e 1\n    conv.i.v\n    add.v.v\n    pop.v.v self.done\n"
             "    push.v self.done\n    push.i.e 3\n    conv.i.v\n    set.v.v ge\n    bf skip\n"
             "    call.i game_end 0\n    popz.v\nskip:\n    exit.i\n";
    std::ofstream(dir.Path() / "image.asm") << event;
    assemblygame::Build(dir.Path(), assemblygame::NetworkGameManifest("imagegame", "ImageGame", "Image Game",
                                                                      60, "image.asm"));
    const assemblygame::Run run = assemblygame::RunData(dir.Path(), {}, {"RUNNER_FRAMES=900"});
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run, {"0", "1", "2"});
    // url, id, http status, status, frames, width
    const std::vector<std::vector<std::string>> expected = {
        {urls[0], "0", "200", "0", "2", "2"},
        {urls[1], "1", "200", "0", "0"},
        {urls[2], "2", "404", "0", "0"},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e[0]);
        const auto at = std::find(run.lines.begin(), run.lines.end(), e[0]);
        ASSERT_NE(at, run.lines.end()) << run.output;
        ASSERT_GE(run.lines.end() - at, 6) << run.output;
        EXPECT_EQ(at[-1], "image") << run.output;
        EXPECT_EQ(std::vector<std::string>(at, at + long(e.size())), e) << run.output;
    }
    const std::string failed = "Failed to decode data in Sprite_Add ";
    EXPECT_EQ(std::count(run.lines.begin(), run.lines.end(), failed + urls[1]), 1) << run.output;
    EXPECT_EQ(std::count_if(run.lines.begin(), run.lines.end(),
                            [&](const std::string& line) { return line.rfind(failed, 0) == 0; }),
              1)
        << run.output;
}

} // namespace
