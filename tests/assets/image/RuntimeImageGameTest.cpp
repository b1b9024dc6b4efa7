// Images a game loads at run time, end to end: games built by the databuild
// tool call sprite_add on files beside their data file and are run by the
// shipped runner. A few bytes claiming a huge picture are refused from the
// header with a line naming the file and its size, before anything is
// decoded; images within the budget load with one copy of their pixels; a
// broken GIF or JPEG is reported in its own format's words; a texture page
// that cannot be read is reported once, not on every frame.

#include "assets/image/TestImages.h"
#include "support/AssemblyGame.h"
#include "vm/support/CallScript.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <zlib.h>

namespace {

namespace rfs = std::filesystem;
using namespace testimages;

constexpr long kMiB = 1024; // ru_maxrss counts KiB

void WriteFile(const rfs::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
}

// A GIF whose logical screen is side x side, holding one 1 x 1 frame: about
// forty bytes that decode to side * side * 4.
Bytes GifBomb(int side) {
    GifSpec s;
    s.screenWidth = s.screenHeight = side;
    s.width = s.height = 1;
    s.indexes = {1};
    return MakeGif(s);
}

// A 1 x 1 PNG whose header (with a good checksum) claims width x height.
Bytes PngClaiming(uint32_t width, uint32_t height) {
    Bytes png = MakeRgbaPng(1, 1, {1, 2, 3, 255});
    Put32(png, 16, __builtin_bswap32(width));
    Put32(png, 20, __builtin_bswap32(height));
    Put32(png, 29, __builtin_bswap32(uint32_t(crc32(0, png.data() + 12, 17))));
    return png;
}

// An 8 x 8 JPEG whose frame header claims width x height.
Bytes JpegClaiming(uint16_t width, uint16_t height) {
    Bytes jpeg = MakeJpeg(8, 8, 1, Bytes(64, 128));
    for (size_t i = 2; i + 9 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 5] = uint8_t(height >> 8);
            jpeg[i + 6] = uint8_t(height);
            jpeg[i + 7] = uint8_t(width >> 8);
            jpeg[i + 8] = uint8_t(width);
            return jpeg;
        }
    ADD_FAILURE() << "no frame header in the JPEG";
    return jpeg;
}

// Its header intact, its data not an image.
Bytes Broken(Bytes image, size_t keep) {
    image.resize(keep);
    image.insert(image.end(), 64, 0x5A);
    return image;
}

// One step of the create event: sprite_add of a file into local slot, its
// index printed, and for a load expected to work its width and frame
// count; or sprite_delete of slot.
struct Action {
    std::string file; // empty: delete
    int frames = 1;
    int slot = 0;
    bool describe = false;
};

std::string Print() {
    return "    call.i show_debug_message 1\n    popz.v\n";
}

std::string PushInt(int v) {
    return "    push.i.e " + std::to_string(v) + "\n    conv.i.v\n";
}

// The create event: the actions, then "took" and the microseconds they took
// (the step's time as the game's own clock sees it).
assemblygame::Program Program(const std::vector<Action>& actions) {
    std::string code = ".locals 8\n    call.i get_timer 0\n    pop.v.v local.t0\n";
    for (const Action& a : actions) {
        const std::string slot = "local.s" + std::to_string(a.slot);
        if (a.file.empty()) {
            code += "    push.v " + slot + "\n    call.i sprite_delete 1\n    popz.v\n";
            continue;
        }
        code += PushInt(0) + PushInt(0) + PushInt(0) + PushInt(0) + PushInt(a.frames) + "    push.s \"" +
                a.file + "\"\n    conv.s.v\n    call.i sprite_add 6\n    pop.v.v " + slot + "\n    push.v " +
                slot + "\n" + Print();
        if (a.describe)
            for (const char* query : {"sprite_get_width", "sprite_get_number"})
                code += "    push.v " + slot + "\n    call.i " + query + " 1\n" + Print();
    }
    code += "    push.s \"took\"\n    conv.s.v\n" + Print() +
            "    call.i get_timer 0\n    push.v local.t0\n    sub.v.v\n" + Print() + "    exit.i\n";
    return {code, "", {}};
}

// The first chunks of a one-room game whose obj_main runs main.asm as its
// create event, under these names; the asset chunks follow.
std::string RuntimeImageGameHead(const char* fileName, const char* project, const char* display) {
    return std::string(R"({"chunks": [
  {"id": "GEN8", "bytecodeVersion": 17, "debugByte": 0, "gameFileName": ")") +
           fileName + R"(", "configName": "Default",
   "projectName": ")" + project + R"(", "displayName": ")" + display + R"(", "majorVersion": 2, "windowWidth": 64,
   "windowHeight": 64, "infoFlags": 0, "gameId": 9, "roomOrder": [0], "gameSpeed": 30},
  {"id": "SCPT", "scripts": []},
  {"id": "CODE", "layout": "new", "entries": [{"name": "qvl_Object_obj_main_Create_0", "assembly": "main.asm"}]},
  {"id": "VARI", "layout": "new", "globals": 0, "instances": 0, "locals": 0, "variables": []},
  {"id": "FUNC", "layout": "new", "functions": []},
)";
}

class RuntimeImageGame : public ::testing::Test {
protected:
    // Runs the actions with the files written beside the data file, the
    // runner's temporary folder in the test's own and the extra settings.
    assemblygame::Run Play(const std::vector<Action>& actions,
                           const std::vector<std::pair<std::string, Bytes>>& files,
                           const std::vector<std::string>& settings = {}) {
        for (const auto& [name, bytes] : files)
            WriteFile(dir.Path() / name, bytes);
        rfs::create_directories(dir.Path() / "tmp");
        assemblygame::RunOptions options;
        options.environment = {"TMPDIR=" + (dir.Path() / "tmp").string()};
        options.environment.insert(options.environment.end(), settings.begin(), settings.end());
        assemblygame::Run run = assemblygame::BuildAndRun(dir.Path(), Program(actions), options);
        assemblygame::ExpectOrderlyEnd(run, false);
        return run;
    }

    // The same game loading one small image: what the runner holds anyway.
    long BaselineKiB() {
        const assemblygame::Run run =
            Play({{"small.png", 1, 0, true}}, {{"small.png", MakeRgbaPng(2, 2, Bytes(16, 7))}});
        EXPECT_EQ(Results(run), (std::vector<std::string>{"0", "2", "1"})) << run.output;
        return run.peakKilobytes;
    }

    static long TookMicroseconds(const assemblygame::Run& run) {
        auto at = std::find(run.lines.begin(), run.lines.end(), "took");
        if (at == run.lines.end() || at + 1 == run.lines.end()) {
            ADD_FAILURE() << run.output;
            return -1;
        }
        return std::stol(at[1]);
    }

    // What the game printed: the lines of numbers before "took".
    static std::vector<std::string> Results(const assemblygame::Run& run) {
        std::vector<std::string> results;
        for (const std::string& line : run.lines) {
            if (line == "took") break;
            if (!line.empty() && line.find_first_not_of("-0123456789") == std::string::npos)
                results.push_back(line);
        }
        return results;
    }

    static size_t Count(const assemblygame::Run& run, const std::string& text) {
        size_t n = 0;
        for (const std::string& line : run.lines)
            n += line.find(text) != std::string::npos;
        return n;
    }

    assemblygame::GameDirectory dir{"runtime-image"};
};

TEST_F(RuntimeImageGame, HugeClaimsAreRefusedFromTheHeaderWithTheFileAndItsSize) {
    const long base = BaselineKiB();
    // Three loads of the same 40-byte GIF, then PNGs and a JPEG whose
    // headers claim more than the budget or more than a side may have.
    const assemblygame::Run run = Play({{"bomb.gif", 1, 0},
                                        {"bomb.gif", 1, 1},
                                        {"bomb.gif", 1, 2},
                                        {"wide.png", 1, 3},
                                        {"big.png", 1, 4},
                                        {"big.jpg", 1, 5}},
                                       {{"bomb.gif", GifBomb(8192)},
                                        {"wide.png", PngClaiming(40000, 2)},
                                        {"big.png", PngClaiming(8192, 8192)},
                                        {"big.jpg", JpegClaiming(8192, 8192)}});
    EXPECT_EQ(Results(run), std::vector<std::string>(6, "-1")) << run.output;
    const std::string overBudget =
        ": an image of 8192 x 8192 pixels (268435456 bytes) is refused: it is larger than the budget of "
        "134217728 bytes for images loaded at run time (RUNNER_IMAGE_BUDGET_MB)";
    EXPECT_EQ(Count(run, "bomb.gif" + overBudget), 3u) << run.output;
    EXPECT_EQ(Count(run, "big.png" + overBudget), 1u) << run.output;
    EXPECT_EQ(Count(run, "big.jpg" + overBudget), 1u) << run.output;
    EXPECT_EQ(
        Count(run,
              "wide.png: an image of 40000 x 2 pixels is refused: the largest side loaded is 16384 pixels"),
        1u)
        << run.output;
    // Nothing was decoded: no reader's complaint, no memory, no time.
    EXPECT_EQ(Count(run, "PNG"), 0u) << run.output;
    EXPECT_LT(run.peakKilobytes - base, 32 * kMiB) << "baseline " << base << " KiB";
    EXPECT_LT(TookMicroseconds(run), 1000000) << run.output;
}

TEST_F(RuntimeImageGame, TheBudgetSpansLoadsAndComesBackWhenASpriteGoes) {
    const long base = BaselineKiB();
    // 4096 x 4096 is 64 MiB decoded: two fit a budget of 160 MiB, the third
    // does not until the first sprite is deleted.
    const assemblygame::Run run = Play(
        {{"bomb.gif", 1, 0, true}, {"bomb.gif", 1, 1}, {"bomb.gif", 1, 2}, {"", 1, 0}, {"bomb.gif", 1, 3}},
        {{"bomb.gif", GifBomb(4096)}}, {"RUNNER_IMAGE_BUDGET_MB=160"});
    // Index, width, frames; the second, refused third, and the fourth after
    // the first went.
    EXPECT_EQ(Results(run), (std::vector<std::string>{"0", "4096", "1", "1", "-1", "2"})) << run.output;
    EXPECT_EQ(
        Count(run,
              "bomb.gif: an image of 4096 x 4096 pixels (67108864 bytes) is refused: images loaded at run "
              "time already hold 134217728 of the 167772160 bytes budgeted (RUNNER_IMAGE_BUDGET_MB)"),
        1u)
        << run.output;
    // Three sprites of 64 MiB made, each kept as its frame and its texture's
    // copy: loads that also kept the decoded image, a strip and the frame
    // cut from it would hold twice as much.
    EXPECT_LT(run.peakKilobytes - base, 3 * 160 * kMiB) << "baseline " << base << " KiB";
}

TEST_F(RuntimeImageGame, SmallImagesLoadAsStripsOfFrames) {
    GifSpec gif;
    gif.screenWidth = gif.width = 6;
    gif.screenHeight = gif.height = 2;
    gif.indexes.assign(12, 1);
    Bytes rgb;
    for (int i = 0; i < 10 * 4; ++i)
        rgb.insert(rgb.end(), {uint8_t(i), 0, 0});
    const assemblygame::Run run =
        Play({{"strip.gif", 3, 0, true},
              {"strip.png", 2, 1, true},
              {"photo.jpg", 1, 2, true},
              {"strip.png", 0, 3, true},
              {"strip.png", 9, 4, true}},
             {{"strip.gif", MakeGif(gif)},
              {"strip.png", MakeRgbaPng(5, 3, Bytes(60, 200))},
              {"photo.jpg", MakeJpeg(10, 4, 3, rgb)}});
    // Index, frame width, frames: 6 / 3, 5 / 2 (the last column dropped),
    // 10, a count of 0 as one frame, and 9 frames of 5 columns as 5.
    EXPECT_EQ(Results(run), (std::vector<std::string>{"0", "2", "3", "1", "2", "2", "2", "10", "1", "3", "5", "1",
                                                      "4", "1", "5"}))
        << run.output;
}

TEST_F(RuntimeImageGame, ABrokenGifOrJpegIsReportedInItsOwnWords) {
    GifSpec gif;
    gif.indexes.assign(16, 1);
    const assemblygame::Run run = Play({{"broken.gif", 1, 0}, {"broken.jpg", 1, 1}, {"broken.png", 1, 2}},
                                       {{"broken.gif", Broken(MakeGif(gif), 13)},
                                        {"broken.jpg", Broken(MakeJpeg(8, 8, 1, Bytes(64, 128)), 4)},
                                        {"broken.png", Broken(MakeRgbaPng(2, 2, Bytes(16, 7)), 33)}});
    EXPECT_EQ(Results(run), std::vector<std::string>(3, "-1")) << run.output;
    EXPECT_EQ(Count(run, "broken.gif: the GIF image cannot be read: "), 1u) << run.output;
    EXPECT_EQ(Count(run, "broken.jpg: the JPEG image cannot be read: "), 1u) << run.output;
    // A PNG keeps the PNG reader's own words; nothing else says them.
    EXPECT_EQ(Count(run, "Not a PNG"), 0u) << run.output;
    EXPECT_EQ(Count(run, "ReadPNG :: a PNG error occured"), 1u) << run.output;
}

TEST_F(RuntimeImageGame, AnUnreadableTexturePageIsReportedOnceOverManyFrames) {
    // The page's image data is broken (its first compressed byte): its
    // header reads, the image never will. The sprite on it is drawn every
    // frame, on a device that decodes the pages it draws. (A page whose
    // header does not read makes no texture at all.)
    Bytes page = MakeRgbaPng(4, 4, Bytes(64, 9));
    const char idat[] = "IDAT";
    const auto data = std::search(page.begin(), page.end(), idat, idat + 4);
    ASSERT_NE(data, page.end());
    data[4] ^= 0xFF;
    WriteFile(dir.Path() / "page.png", page);
    std::ofstream(dir.Path() / "main.asm") << "    exit.i\n";
    assemblygame::Build(dir.Path(), RuntimeImageGameHead("pages", "PageGame", "Page Game") + R"(  {"id": "TPAG", "entries": [{"sourceWidth": 4, "sourceHeight": 4, "page": 0}]},
  {"id": "TXTR", "layout": "new", "pages": [{"file": "page.png"}]},
  {"id": "SPRT", "sprites": [{"name": "spr_page", "width": 4, "height": 4, "bbox": [0, 0, 3, 3], "frames": [0]}]},
  {"id": "OBJT", "objects": [{"name": "obj_main", "sprite": 0, "events": [{"type": 0, "subtype": 0, "code": 0}]}]},
  {"id": "ROOM", "rooms": [{"name": "rm_only", "width": 64, "height": 64, "instances": [
     {"x": 8, "y": 8, "object": 0, "id": 100001}]}]},
  {"id": "STRG"}
]})");
    const assemblygame::Run run = assemblygame::RunData(
        dir.Path(), {}, assemblygame::GlEnvironment({"RUNNER_FRAMES=300", "RUNNER_FAKE_CLOCK=1"}));
    if (assemblygame::NoGlContext(run, "Entering main loop."))
        GTEST_SKIP() << "no OpenGL context here\n" << run.output;
    assemblygame::ExpectOrderlyEnd(run, false);
    EXPECT_EQ(Count(run, "ReadPNG :: a PNG error occured"), 1u) << run.output;
}

// A sprite of the data file with packed collision masks, shown by obj_main
// at (20, 30) with origin (2, 1): room pixel (18 + u, 29 + v) is mask pixel
// (u, v). Rows are 10 pixels in 2 bytes, most significant bit first; the
// bits past the tenth are set and must be ignored. Then copies and
// deletions in the registry, and a sprite whose record enables nine-slice
// drawing: its settings as a script sees them, and the part draw refusing it.
TEST_F(RuntimeImageGame, DataFileSpritesCollideByTheirMasksAndKeepTheirRegistryRules) {
    struct Probe {
        std::string statement; // "" for a point test at (x, y)
        int x = 0, y = 0;
        bool hit = false;
    };
    const std::vector<Probe> probes = {
        // Frame 0: row 0 has pixels 0, 1 and 9; row 1 pixel 5.
        {"", 18, 29, true},
        {"", 27, 29, true},
        {"", 26, 29, false},
        {"", 23, 30, true},
        {"", 18, 30, false},
        {"", 26, 30, false},
        // The instance's own position is the origin pixel (2, 1): empty.
        {"", 20, 30, false},
        // Without precise checking the box decides.
        {"show collision_point(26, 29, 0, 0, 0)", 0, 0, true},
        // Nothing solid in columns 2-4 of either row.
        {"show collision_rectangle(20, 29, 22, 30, 0, 1, 0)", 0, 0, false},
        // A horizontal line along row 1 meets pixel 5.
        {"show collision_line(18, 30, 27, 30, 0, 1, 0)", 0, 0, true},
        // Image -1 is the last mask: row 0 pixel 4, row 1 pixel 8.
        {"image_index = -1", 0, 0, false},
        {"", 22, 29, true},
        {"", 18, 29, false},
        {"", 26, 30, true},
        // Image 2 wraps to mask 0.
        {"image_index = 2", 0, 0, false},
        {"", 18, 29, true},
        // A rectangle mask on a sprite of the data file leaves its stored
        // masks in use.
        {"sprite_collision_mask(0, 0, 1, 0, 0, 0, 0, 1, 0)", 0, 0, false},
        {"image_index = 0", 0, 0, false},
        {"", 26, 29, false},
        {"", 27, 29, true},
    };
    std::vector<std::string> statements;
    std::vector<std::string> expected;
    for (const Probe& p : probes) {
        const bool show = p.statement.empty() || p.statement.rfind("show ", 0) == 0;
        statements.push_back(p.statement.empty() ? "show collision_point(" + std::to_string(p.x) + ", " +
                                                       std::to_string(p.y) + ", 0, 1, 0)"
                                                 : p.statement);
        if (show) expected.push_back(p.hit ? "100001" : "-4");
    }
    // The registry: a duplicate plays at the default speed and an assigned
    // sprite keeps its own speed and name; a deleted slot stays empty and
    // the next sprite takes the next index. Then the record's nine-slice
    // object as a script sees it: a bad mode in an array becomes stretch.
    const std::vector<std::pair<std::string, std::string>> shown = {
        {"sprite_set_speed(0, 12, 0)", ""},
        {"d = sprite_duplicate(0)", ""},
        {"show d", "2"},
        {"show sprite_get_speed(d)", "30"},
        {"sprite_set_speed(d, 5, 0)", ""},
        {"sprite_assign(d, 0)", ""},
        {"show sprite_get_speed(d)", "5"},
        {"show sprite_get_name(d)", "__newsprite2"},
        {"show asset_get_index(\"__newsprite2\")", "2"},
        {"sprite_delete(d)", ""},
        {"show sprite_exists(d)", "0"},
        {"show sprite_get_name(d)", "<undefined>"},
        {"show asset_get_index(\"__newsprite2\")", "-1"},
        {"show sprite_duplicate(0)", "3"},
        {"show sprite_add(\"HTTP://example.com/a.png\", 1, 0, 0, 0, 0)", "-1"},
        {"n = sprite_get_nineslice(1)", ""},
        {"show variable_struct_get(n, \"left\")", "1"},
        {"t = array_create(5, 1)", ""},
        {"array_set(t, 2, 9)", ""},
        // The console line comes between the shown lines.
        {"n.tilemode = t", "Invalid mode (9) passed to tilemode property in nineslice, defaulting to stretch mode"},
        {"show array_get(variable_struct_get(n, \"tilemode\"), 2)", "0"},
        {"show array_get(variable_struct_get(n, \"tilemode\"), 1)", "1"},
    };
    for (const auto& [statement, line] : shown) {
        statements.push_back(statement);
        if (!line.empty()) expected.push_back(line);
    }
    statements.push_back("show \"masks done\"");
    statements.push_back("draw_sprite_part(1, 0, 0, 0, 2, 2, 0, 0)");
    statements.push_back("show \"not reached\"");
    expected.push_back("masks done");
    WriteFile(dir.Path() / "page.png", MakeRgbaPng(16, 16, Bytes(16 * 16 * 4, 255)));
    // image_index is the instance's built-in variable, not a variable of its
    // own; the nine-slice property is written as a game's code writes it.
    std::string code;
    for (const std::string& statement : statements) {
        const std::string set = "image_index = ";
        if (statement.rfind(set, 0) == 0)
            code += "    push.d " + statement.substr(set.size()) + "\n    conv.d.v\n    pop.v.v builtin.image_index\n";
        else if (statement == "n.tilemode = t")
            code += "    push.v self.t\n    push.v self.n\n    push.i.e -9\n    pop.v.v stack.tilemode\n";
        else
            code += callscript::Compiler(statement).Statement();
    }
    std::ofstream(dir.Path() / "main.asm") << code + "    exit.i\n";
    assemblygame::Build(dir.Path(), RuntimeImageGameHead("masks", "MaskGame", "Mask Game") + R"(  {"id": "TPAG", "entries": [{"sourceWidth": 10, "sourceHeight": 2, "page": 0},
                             {"sourceWidth": 4, "sourceHeight": 4, "page": 0}]},
  {"id": "TXTR", "layout": "new", "pages": [{"file": "page.png"}]},
  {"id": "SPRT", "sprites": [
     {"name": "spr_mask", "width": 10, "height": 2, "bbox": [0, 0, 9, 1], "originX": 2, "originY": 1,
      "collisionKind": 1, "frames": [0, 0], "maskCount": 2,
      "maskBytes": [192, 127, 4, 63, 8, 0, 0, 128]},
     {"name": "spr_nine", "width": 4, "height": 4, "bbox": [0, 0, 3, 3], "version": 3, "frames": [1],
      "nineSlice": [1, 1, 1, 1, 1, 0, 0, 0, 0, 0]}]},
  {"id": "OBJT", "objects": [{"name": "obj_main", "sprite": 0, "events": [{"type": 0, "subtype": 0, "code": 0}]}]},
  {"id": "ROOM", "rooms": [{"name": "rm_only", "width": 64, "height": 64, "instances": [
     {"x": 20, "y": 30, "object": 0, "id": 100001}]}]},
  {"id": "STRG"}
]})");
    const assemblygame::Run run = assemblygame::RunData(dir.Path(), {}, {"RUNNER_FRAMES=2"});
    assemblygame::ExpectOrderlyEnd(run, true);
    assemblygame::ExpectLines(run, expected);
    EXPECT_NE(Count(run, "This function can't be used to draw sprites that have nine-slice drawing enabled"), 0u)
        << run.output;
    EXPECT_EQ(Count(run, "not reached"), 0u) << run.output;
    EXPECT_EQ(Count(run, "Invalid mode ("), 1u) << run.output;
}

// Sprites of the data file whose record packs masks for a 4 x 4 image
// (solid in column 0 only), rebuilt from an opaque 64 x 64 image without
// its background removed (so no masks are made): by sprite_replace, and by
// sprite_assign from a sprite added so. The record's masks no longer
// decide, and are never read at the new size; the box does.
TEST_F(RuntimeImageGame, ARebuiltDataFileSpriteLeavesItsRecordsMasksBehind) {
    WriteFile(dir.Path() / "page.png", MakeRgbaPng(16, 16, Bytes(16 * 16 * 4, 255)));
    WriteFile(dir.Path() / "big.png", MakeRgbaPng(64, 64, Bytes(64 * 64 * 4, 255)));
    const std::vector<std::pair<std::string, std::string>> steps = {
        {"show collision_point(3, 3, 0, 1, 0)", "-4"},
        {"show collision_point(0, 3, 0, 1, 0)", "100001"},
        {"sprite_replace(0, \"big.png\", 1, 0, 0, 0, 0)", ""},
        {"show sprite_get_width(0)", "64"},
        {"show collision_point(3, 3, 0, 1, 0)", "100001"},
        {"show collision_point(40, 40, 0, 1, 0)", "100001"},
        {"s = sprite_add(\"big.png\", 1, 1, 0, 0, 1, 0, 0)", ""},
        {"sprite_assign(1, s)", ""},
        {"show sprite_get_width(1)", "64"},
        {"sprite_index = 1", ""},
        {"show collision_point(3, 3, 0, 1, 0)", "100001"},
        {"show collision_point(50, 60, 0, 1, 0)", "100001"},
        {"show \"done\"", "done"},
    };
    std::string code;
    std::vector<std::string> expected;
    for (const auto& [statement, line] : steps) {
        if (statement == "sprite_index = 1")
            code += "    push.i 1\n    conv.i.v\n    pop.v.v builtin.sprite_index\n";
        else
            code += callscript::Compiler(statement).Statement();
        if (!line.empty()) expected.push_back(line);
    }
    std::ofstream(dir.Path() / "main.asm") << code + "    exit.i\n";
    const std::string sprite = R"("width": 4, "height": 4, "bbox": [0, 0, 3, 3], "collisionKind": 1, "frames": [0],
      "maskCount": 1, "maskBytes": [128, 128, 128, 128]})";
    assemblygame::Build(dir.Path(), RuntimeImageGameHead("masks", "MaskGame", "Mask Game") + R"(  {"id": "TPAG", "entries": [{"sourceWidth": 4, "sourceHeight": 4, "page": 0}]},
  {"id": "TXTR", "layout": "new", "pages": [{"file": "page.png"}]},
  {"id": "SPRT", "sprites": [{"name": "spr_a", )" + sprite + R"(, {"name": "spr_b", )" + sprite + R"(]},
  {"id": "OBJT", "objects": [{"name": "obj_main", "sprite": 0, "events": [{"type": 0, "subtype": 0, "code": 0}]}]},
  {"id": "ROOM", "rooms": [{"name": "rm_only", "width": 64, "height": 64, "instances": [
     {"x": 0, "y": 0, "object": 0, "id": 100001}]}]},
  {"id": "STRG"}
]})");
    const assemblygame::Run run = assemblygame::RunData(dir.Path(), {}, {"RUNNER_FRAMES=2"});
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run, expected);
}

} // namespace
