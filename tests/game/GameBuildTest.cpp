// The game's data builder: texture-page packing, event keys from code names,
// refusal of bad projects, and builds that are the same byte for byte.

#include "GameBuild.h"
#include "FontWriter.h"
#include "GameAssets.h"
#include "GameHarness.h"
#include "PagePacker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

// Reads in binary so that no byte is translated, which the byte-for-byte comparison relies on. A
// file that cannot be opened records a failure and returns an empty string; ASSERT_TRUE is not
// possible in a function that returns a value.
std::string GameBuildTest_Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Boxes are half-open, so images that merely touch do not overlap: with a at x 2 and 10 wide and b
// at x 12, the test 12 < 2 + 10 is false. Images on different pages never overlap, whatever their
// positions.
bool Overlap(const gamebuild::PackSize& a, const gamebuild::PackPlace& pa, const gamebuild::PackSize& b,
             const gamebuild::PackPlace& pb) {
    return pa.page == pb.page && pa.x < pb.x + b.width && pb.x < pa.x + a.width && pa.y < pb.y + b.height &&
           pb.y < pa.y + a.height;
}

TEST(GamePagePacker, PlacesEveryImageOnAPageWithoutOverlap) {
    const struct {
        const char* name;
        std::vector<gamebuild::PackSize> sizes;
        int pageSize;
        int pages;
    } cases[] = {
        {"one frame", {{30, 20}}, 64, 1},
        {"many small frames share a page", std::vector<gamebuild::PackSize>(40, {10, 10}), 128, 1},
        // Four 60x60 images (64 with the gap) fill a 128 page; a fifth needs a second.
        {"more than a page holds", std::vector<gamebuild::PackSize>(5, {60, 60}), 128, 2},
        {"mixed sizes", {{100, 20}, {20, 100}, {50, 50}, {124, 8}, {8, 124}, {33, 17}}, 128, 2},
        {"one exactly a page less its gap", {{124, 124}}, 128, 1},
    };
    // The third argument of PackPages is the gap. It is kept on both sides of an image, so one of
    // 124 takes 124 + 2 * 2 = 128 and just fills a page of that size.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int pages = 0;
        const auto places = gamebuild::PackPages(c.sizes, c.pageSize, 2, &pages);
        // Places come back in the order of the sizes, one for each, and the loop below pairs them
        // by index.
        ASSERT_EQ(places.size(), c.sizes.size());
        EXPECT_EQ(pages, c.pages);
        for (size_t i = 0; i < places.size(); ++i) {
            // The gap also holds at the page's edges. On a 64 page a 30-wide image may start
            // anywhere from 2 to 64 - 2 - 30 = 32.
            EXPECT_GE(places[i].x, 2);
            EXPECT_GE(places[i].y, 2);
            EXPECT_LE(places[i].x + c.sizes[i].width, c.pageSize - 2);
            EXPECT_LE(places[i].y + c.sizes[i].height, c.pageSize - 2);
            // Pages are numbered from 0, so the highest valid one is pages - 1.
            EXPECT_LT(places[i].page, pages);
            // Comparing only with earlier images covers each pair once and keeps an image from
            // being compared with itself.
            for (size_t k = 0; k < i; ++k)
                EXPECT_FALSE(Overlap(c.sizes[i], places[i], c.sizes[k], places[k])) << i << " and " << k;
        }
    }
}

TEST(GamePagePacker, RefusesAnImageLargerThanAPage) {
    int pages = 0;
    try {
        // With its gap the second image needs 126 + 4 = 130 pixels. The first one fits, so the
        // message must name image 1, counted from 0.
        gamebuild::PackPages({{10, 10}, {126, 10}}, 128, 2, &pages);
        FAIL() << "a 126-wide image with its gap cannot fit 128";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("image 1 (126x10) does not fit a 128x128 texture page"),
                  std::string::npos)
            << error.what();
    }
    // An image with no width is refused too, not given an empty place.
    EXPECT_THROW(gamebuild::PackPages({{0, 5}}, 128, 2, &pages), std::runtime_error);
}

// A key is the event's type and its subtype. The subtype is the number after the underscore,
// except for a collision, where it is the other object's index in the list: obj_Player is second,
// so its key is {4, 1}.
TEST(GameEventKeys, ComeFromTheCodeNames) {
    const std::vector<std::string> objects = {"obj_a", "obj_Player"};
    const struct {
        const char* event;
        gamebuild::EventKey key;
    } cases[] = {
        {"Create_0", {0, 0}},
        {"Alarm_0", {2, 0}},
        {"Step_1", {3, 1}},
        {"Step_2", {3, 2}},
        {"Collision_obj_Player", {4, 1}},
        {"Keyboard_32", {5, 32}},
        {"Other_62", {7, 62}},
        {"Other_68", {7, 68}},
        {"Draw_64", {8, 64}},
        {"KeyPress_113", {9, 113}},
        {"PreCreate_0", {14, 0}},
        {"CleanUp_0", {12, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gamebuild::EventKeyFromName(c.event, objects), c.key) << c.event;
    // In order: no subtype, an unknown event, a subtype that is not a number, a collision with an
    // object not in the list, and a number with too many digits.
    for (const char* bad : {"Step", "Jump_0", "Step_x", "Collision_obj_b", "Draw_123456"})
        EXPECT_THROW(gamebuild::EventKeyFromName(bad, objects), std::runtime_error) << bad;
    std::string object, event;
    // The longest object name wins where one name begins another.
    ASSERT_TRUE(
        gamebuild::SplitObjectFunction("qvl_Object_obj_a_b_Step_0", {"obj_a", "obj_a_b"}, &object, &event));
    // Stopping at "obj_a" would have left "b_Step_0" as the event.
    EXPECT_EQ(object, "obj_a_b");
    EXPECT_EQ(event, "Step_0");
    // An object that is not in the list gives false here, not an exception as a bad event name
    // does.
    EXPECT_FALSE(gamebuild::SplitObjectFunction("qvl_Object_obj_c_Step_0", {"obj_a"}, &object, &event));
}

// A small project and its function list; each case spoils one thing.
json SmallProject() {
    // Parsed anew on each call, so a test may change its copy freely. The instance names its layer
    // "instances" while the layer is "Instances": layer names match without regard to case, and
    // the project must build as it stands.
    return json::parse(R"({
      "header": {"name": "Small", "width": 320, "height": 240, "speed": 30},
      "sprites": [{"index": 0, "name": "spr_a", "size": [8, 8], "paint": {"shape": "disc", "colour": "#ff0000"}},
                  {"index": 1, "name": "spr_b", "size": [4, 4], "frames": 2, "paint": {"shape": "box"}}],
      "sounds": [{"index": 0, "name": "snd_a", "voice": "tone", "seconds": 0.1}],
      "objects": [{"index": 0, "name": "obj_a", "sprite": "spr_a"},
                  {"index": 1, "name": "obj_b", "parent": "obj_a", "mask": "spr_b"}],
      "rooms": [{"index": 0, "name": "rm_a", "size": [320, 240],
                 "layers": [{"name": "Instances", "type": "instances", "depth": 0}],
                 "instances": [{"object": "obj_b", "x": 1, "y": 2, "layer": "instances"}]}]
    })");
}
// These fit SmallProject: a script's two entries, then one event for each object. The collision
// needs obj_a to be found among the project's objects.
const std::vector<std::string> kSmallFunctions = {
    "qvl_GlobalScript_s", "qvl_Script_s", "qvl_Object_obj_a_Create_0", "qvl_Object_obj_b_Collision_obj_a"};

TEST(GameDataBuilder, RefusesUnknownNamesAndBadIndexes) {
    // The unspoiled project has to build first, otherwise a refusal below could come from
    // something other than the value that was changed.
    ASSERT_NO_THROW(gamebuild::BuildGameData(SmallProject(), kSmallFunctions, false));
    const struct {
        const char* name;
        const char* pointer; // JSON pointer of the value to set
        json value;
        const char* message;
    } cases[] = {
        {"duplicate sprite index", "/sprites/1/index", 0, "sprite index 0 appears twice"},
        {"missing object index", "/objects/1/index", 2, "object index 1 is missing"},
        {"duplicate name", "/objects/1/name", "obj_a", "object name \"obj_a\" appears twice"},
        {"unknown sprite", "/objects/0/sprite", "spr_z", "unknown sprite \"spr_z\""},
        {"unknown parent", "/objects/1/parent", "obj_z", "unknown object \"obj_z\""},
        {"unknown instance object", "/rooms/0/instances/0/object", "obj_z", "unknown object \"obj_z\""},
        {"unknown layer", "/rooms/0/instances/0/layer", "Floor", "unknown layer \"Floor\""},
        {"unknown room in the order", "/header/roomOrder", json::array({"rm_z"}), "unknown room \"rm_z\""},
        {"unknown shape", "/sprites/0/paint/shape", "cube", "unknown shape \"cube\""},
        {"bad colour", "/sprites/0/paint/colour", "red", "is not a colour"},
        {"unknown voice", "/sounds/0/voice", "choir", "unknown voice \"choir\""},
        {"missing shader file", "/shaders",
         json::parse(R"([{"index": 0, "name": "sh_a", "file": "no/such.glsl"}])"),
         "cannot read no/such.glsl"},
        {"font scale", "/fonts", json::parse(R"([{"index": 0, "name": "fnt_a", "scale": 9}])"),
         "outside 1..8"},
        {"no index", "/sounds/0/index", nullptr, "field \"index\" has the wrong type"},
        {"parent loop", "/objects/0/parent", "obj_b", "its parents form a loop"},
        {"layer names equal ignoring case", "/rooms/0/layers/1",
         json::parse(R"({"name": "INSTANCES", "type": "instances", "depth": 1})"), "appears twice"},
        {"box outside the image", "/sprites/0/bbox", json::array({0, 0, 8, 7}), "\"bbox\" lies outside"},
        {"box turned inside out", "/sprites/0/bbox", json::array({4, 0, 3, 7}), "\"bbox\" lies outside"},
        {"font without a folder", "/fonts", json::parse(R"([{"index": 0, "name": "fnt_a", "ttf": "a.ttf", "size": 9}])"),
         "needs a font folder"},
        {"font outside the folder", "/fonts",
         json::parse(R"([{"index": 0, "name": "fnt_a", "ttf": "../a.ttf", "size": 9}])"), "must name a file"},
        {"ground nobody shows", "/sprites/0/paint", json::parse(R"({"shape": "shore", "ground": "obj_b"})"),
         "no room's asset layer shows it"},
        {"element scale of one number", "/rooms/0/layers/1",
         json::parse(R"({"name": "Art", "type": "assets", "depth": 5, "sprites": [{"sprite": "spr_a", "scale": [2]}]})"),
         "\"scale\" needs 2 numbers"},
    };
    // Each case is a single change to a fresh project, and the message is checked as well, so that
    // a refusal for another reason does not pass.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json project = SmallProject();
        // The pointer creates what is not there yet: "/shaders" adds a member, and
        // "/rooms/0/layers/1" appends to an array of one layer. A nullptr value stores a JSON
        // null, so "no index" leaves the field present but of the wrong type.
        project[json::json_pointer(c.pointer)] = c.value;
        try {
            gamebuild::BuildGameData(project, kSmallFunctions, false);
            ADD_FAILURE() << "built";
        } catch (const std::runtime_error& error) {
            // Only a part of the text is compared, which leaves the builder free to say where in
            // the project the trouble is.
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
    // Names of code that no object of the project has.
    for (const char* function :
         {"qvl_Object_obj_c_Create_0", "qvl_Object_obj_a_Fly_0", "qvl_Object_obj_a_Create_0"}) {
        // The first function names an unknown object and the second an unknown event. The third is
        // valid by itself but already in kSmallFunctions, so it is refused as a repeat.
        SCOPED_TRACE(function);
        std::vector<std::string> functions = kSmallFunctions;
        functions.push_back(function);
        EXPECT_THROW(gamebuild::BuildGameData(SmallProject(), functions, false), std::runtime_error);
    }
}

// Ground art follows the instances it is drawn over: a shore sprite shown
// on an asset layer is ground over the collision boxes of every instance of
// the named object (children included) and clear away from them.
TEST(GameDataBuilder, ShoreArtFollowsTheGroundInstancesAndTheirBoxes) {
    // The shore sprite names obj_a as its ground, while the room holds only an obj_b. The build
    // succeeds only if the child counts as an instance of its parent.
    json project = SmallProject();
    project["sprites"].push_back(json::parse(R"({"index": 2, "name": "spr_shore", "size": [96, 64], "origin": [8, 8],
        "paint": {"shape": "shore", "colour": "#e0c080", "accent": "#40a040", "ground": "obj_a"}})"));
    // The right and bottom edges are inclusive, so 1..2 covers two pixels each way, half-open
    // 1..3.
    project["sprites"][1]["bbox"] = json::array({1, 1, 2, 2});
    // With its origin at 8, 8 the sprite placed at 18, 28 has its top left corner at room position
    // 10, 20. That is what gets subtracted below to turn room positions into sprite pixels.
    project["rooms"][0]["layers"].push_back(json::parse(
        R"({"name": "Art", "type": "assets", "depth": 5, "sprites": [{"sprite": "spr_shore", "x": 18, "y": 28}]})"));
    // obj_b is a child of obj_a whose mask is spr_b with a 2 x 2 box.
    project["rooms"][0]["instances"] = json::parse(R"([{"object": "obj_b", "x": 40, "y": 50, "layer": "Instances"}])");
    ASSERT_NO_THROW(gamebuild::BuildGameData(project, kSmallFunctions, false));
    // The painter is handed that box in the sprite's own pixels.
    gameassets::Paint p{"shore", 0xE0C080, 0x40A040, {{40 + 1 - 10, 50 + 1 - 20, 40 + 3 - 10, 50 + 3 - 20}}, {}};
    // The box comes to x 40 + 1 - 10 = 31 up to 33, and the same in y. This paints the art
    // directly with that box; the build above is checked only for going through.
    const gameassets::Image image = gameassets::PaintFrame(p, 96, 64, 0, 1);
    // Four bytes a pixel in rows of 96, with alpha as the fourth.
    const auto alpha = [&](int x, int y) { return image.rgba[(size_t(y) * 96 + size_t(x)) * 4 + 3]; };
    // 31 and 32 are the first and last pixels inside the box, and both must be solid; the two
    // bottom corners are far from it and must be clear.
    EXPECT_EQ(alpha(31, 31), 255);
    EXPECT_EQ(alpha(32, 32), 255);
    EXPECT_EQ(alpha(95, 63), 0);
    EXPECT_EQ(alpha(0, 63), 0);
    // No instance of the ground object in the room that shows it.
    project["rooms"][0]["instances"] = json::array();
    // The layer still shows the shore sprite, but with no instance there are no boxes to draw
    // ground over. The builder must refuse this instead of painting an empty image.
    try {
        gamebuild::BuildGameData(project, kSmallFunctions, false);
        ADD_FAILURE() << "built";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("has no instance of obj_a"), std::string::npos) << error.what();
    }
}

TEST(GameDataBuilder, FunctionListRefusesWhatIsNoCompiledFunction) {
    // Comment lines and blank lines are skipped and the spaces around a name trimmed, while the
    // order is kept, since a function's position is its index.
    EXPECT_EQ(gamebuild::ParseFunctionList("# comment\n\nqvl_Script_a\n  qvl_Object_obj_a_Step_0  \n"),
              (std::vector<std::string>{"qvl_Script_a", "qvl_Object_obj_a_Step_0"}));
    // In order: a repeated name, a name without a known prefix, a space inside a name, a character
    // no name may have, and a prefix with nothing after it.
    for (const char* bad :
         {"qvl_Script_a\nqvl_Script_a\n", "main\n", "qvl_Script_a b\n", "qvl_Script_a;\n", "qvl_Script_\n"})
        EXPECT_THROW(gamebuild::ParseFunctionList(bad), std::runtime_error) << bad;
}

TEST(GameDataBuilder, TwoBuildsAreTheSameByteForByte) {
    const json project = json::parse(GameBuildTest_Read(DRIFTLING_PROJECT_FILE));
    const auto functions = gamebuild::ParseFunctionList(GameBuildTest_Read(DRIFTLING_FUNCTIONS_FILE));
    gamebuild::BuildReport report;
    const auto first = gamebuild::BuildGameData(project, functions, false, &report, DRIFTLING_PROJECT_DIR, DRIFTLING_FONT_DIR);
    // The data file the build made with the tool, in another process, is the same.
    const std::string built = GameBuildTest_Read(gameharness::DataFilePath());
    // Compared inside EXPECT_TRUE, so a mismatch does not print both files' bytes.
    EXPECT_TRUE(std::vector<uint8_t>(built.begin(), built.end()) == first);
    // These totals are pinned to the project file, so adding or removing an asset there means
    // changing them here. The 24 objects match the groups in the function table's test.
    EXPECT_EQ(report.sprites, 43);
    EXPECT_EQ(report.sounds, 13);
    EXPECT_EQ(report.objects, 24);
    EXPECT_EQ(report.rooms, 2);
    EXPECT_EQ(report.fonts, 4);
    EXPECT_EQ(report.shaders, 3);
    // The debug twin, a second build in this process, differs only in the
    // header's debug byte: a build that left state behind for the next would
    // differ elsewhere too.
    const auto debug = gamebuild::BuildGameData(project, functions, true, nullptr, DRIFTLING_PROJECT_DIR, DRIFTLING_FONT_DIR);
    // Equal sizes are needed before the loop may index both vectors.
    ASSERT_EQ(debug.size(), first.size());
    size_t differences = 0;
    for (size_t i = 0; i < first.size(); ++i)
        differences += first[i] != debug[i];
    // Exactly one: none would mean that the debug flag had no effect on the file.
    EXPECT_EQ(differences, 1u);
}

TEST(GameAssets, SoundsLastExactlyTheirLengthAndPaintingIsRepeatable) {
    gameassets::SoundRecipe r;
    r.voice = "tune";
    r.seconds = 3.0;
    r.notes = {440.0, 0.0, 660.0};
    // The length follows from the seconds alone. The three notes, one of them at frequency 0,
    // share the three seconds without adding or losing a sample.
    EXPECT_EQ(gameassets::Synthesise(r).size(), size_t(3 * gameassets::kSoundRate));
    // A sound of no length is refused with invalid_argument, which is not a runtime_error, so the
    // two kinds must be told apart when catching.
    r.seconds = 0.0;
    EXPECT_THROW(gameassets::Synthesise(r), std::invalid_argument);
    gameassets::Paint p{"island", 0xE8D090, 0x58A048, {}, {}};
    // The last two arguments are the frame, counted from 0, and the number of frames: this is the
    // second of two.
    const auto a = gameassets::PaintFrame(p, 64, 32, 1, 2);
    const auto b = gameassets::PaintFrame(p, 64, 32, 1, 2);
    EXPECT_TRUE(a.rgba == b.rgba);
    EXPECT_TRUE(a.rgba != gameassets::PaintFrame(p, 64, 32, 0, 2).rgba) << "frames of an animation differ";
    EXPECT_THROW(gameassets::PaintFrame(p, 0, 10, 0, 1), std::invalid_argument);
}

// The pixel font: every glyph in the image with a clear pixel around it,
// the space empty, and no two printable glyphs drawn alike.
TEST(GameAssets, PixelFontGlyphsAreDistinctAndKeepAClearBorder) {
    for (int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        const gameassets::PixelFont font = gameassets::DrawPixelFont(scale);
        // The printable ASCII characters, 32 to 126, are 95.
        ASSERT_EQ(font.glyphs.size(), 95u);
        // The sums are done in size_t, so a negative coordinate would wrap to a huge index; the
        // ASSERTs on each glyph rule that out before alpha is called.
        const auto alpha = [&](int x, int y) {
            return font.image.rgba[(size_t(y) * size_t(font.image.width) + size_t(x)) * 4 + 3];
        };
        // Holds the drawings seen so far at one scale. It starts empty for the next scale, where
        // the same characters come round again.
        std::set<std::vector<uint8_t>> drawings;
        for (const gameassets::PixelGlyph& g : font.glyphs) {
            // Leaves room for the border on the left and top, as the loop starts reading at g.x -
            // 1 and g.y - 1.
            ASSERT_GE(g.x, 1);
            ASSERT_GE(g.y, 1);
            // The border's right column is g.x + g.width, which must be at most image.width - 1.
            ASSERT_LE(g.x + g.width + 1, font.image.width);
            ASSERT_LE(g.y + g.height + 1, font.image.height);
            std::vector<uint8_t> drawing;
            // Runs one pixel past the glyph on each side, so a 5 x 7 glyph would be read as 7 x 9.
            for (int y = g.y - 1; y <= g.y + g.height; ++y)
                for (int x = g.x - 1; x <= g.x + g.width; ++x) {
                    const bool border = x < g.x || y < g.y || x >= g.x + g.width || y >= g.y + g.height;
                    if (border) {
                        EXPECT_EQ(alpha(x, y), 0) << "glyph " << g.character << " touches its border";
                    }
                    drawing.push_back(alpha(x, y));
                }
            const bool blank = std::all_of(drawing.begin(), drawing.end(), [](uint8_t a) { return a == 0; });
            // Works both ways: the space must be empty, and no other glyph may be.
            EXPECT_EQ(blank, g.character == ' ') << "glyph " << g.character;
            // insert reports false when an equal drawing is already in the set.
            EXPECT_TRUE(drawings.insert(drawing).second) << "glyph " << g.character << " looks like another";
            // The font is monospaced: each glyph advances 6 pixels at scale 1 and 12 at scale 2,
            // whatever its width.
            EXPECT_EQ(g.advance, 6 * scale);
        }
    }
    EXPECT_THROW(gameassets::DrawPixelFont(0), std::invalid_argument);
}

} // namespace

// The game's fonts at the sizes the project gives, measured where the game
// draws them: the score at y -10 (font 1, top-aligned), the death lines
// across the screen, the captain's lines in their 512 x 128 box (font 3,
// three rows of up to 32 characters from y 20), "YOU'VE DIED" (font 2).
TEST(GameAssets, TheGameFontsFitWhereTheGameDrawsThem) {
    const json project = json::parse(GameBuildTest_Read(DRIFTLING_PROJECT_FILE));
    // Fonts are kept in the order of the project's array, and the numbers 0 to 3 used below are
    // positions in it.
    std::vector<databuilder::RasterisedFont> fonts;
    for (const json& f : project.at("fonts")) {
        std::vector<uint32_t> codes;
        for (uint32_t c = 32; c < 127; ++c)
            codes.push_back(c);
        // The ellipsis is the one character outside ASCII, which makes 96 codes for each font.
        codes.push_back(0x2026);
        databuilder::RasterisedFont font;
        std::string error;
        ASSERT_TRUE(databuilder::RasteriseGlyphs(std::string(DRIFTLING_FONT_DIR) + f.at("ttf").get<std::string>(),
                                                 f.at("size").get<float>(), codes, true, f.value("topSpace", 0),
                                                 &font, &error))
            << error;
        fonts.push_back(std::move(font));
    }
    // The checks below index fonts 0 to 3 directly.
    ASSERT_EQ(fonts.size(), 4u);
    // Returns a reference into fonts, which therefore must not grow after this point. A missing
    // character records a failure and gives the first glyph instead, so the remaining measurements
    // still run.
    const auto glyph = [&](int f, uint32_t c) -> const databuilder::FontGlyphFields& {
        for (const auto& g : fonts[size_t(f)].glyphs)
            if (g.character == c) return g;
        ADD_FAILURE() << "font " << f << " lacks " << c;
        return fonts[size_t(f)].glyphs.front();
    };
    // The first and last inked rows of a glyph's cell.
    const auto inked = [&](int f, uint32_t c) {
        const auto& g = glyph(f, c);
        // Starting values that any inked row will replace; a glyph without ink keeps them and
        // gives (height, -1). A pixel counts as ink when its top byte, the alpha, is above 32, so
        // faint edges from smoothing do not move the rows.
        int first = g.height, last = -1;
        for (int y = 0; y < g.height; ++y)
            for (int x = 0; x < g.width; ++x)
                if (fonts[size_t(f)].pixels[size_t(g.y + y) * fonts[size_t(f)].width + size_t(g.x + x)] >> 24 > 32)
                    first = std::min(first, y), last = std::max(last, y);
        return std::pair<int, int>(first, last);
    };
    // Adds up the advances, which is how far the pen moves, not the inked width, so a trailing
    // space counts. Each byte is looked up as one character, so the text must be ASCII.
    const auto width = [&](int f, const std::string& text) {
        int w = 0;
        for (unsigned char c : text)
            w += glyph(f, c).shift;
        return w;
    };
    // Drawn at y -10, row 10 of the cell falls on the screen's top row. Ink from row 11 on leaves
    // that row clear.
    for (uint32_t digit = '0'; digit <= '9'; ++digit)
        EXPECT_GE(inked(1, digit).first, 11) << "digit " << char(digit) << " is cut at the top of the screen";
    EXPECT_LE(width(1, "Press R to restart. Press ESC to exit"), 1200);
    // With 50 and 10 pixels set aside, the text itself may take up to 580.
    EXPECT_LE(width(1, "QV48 Logged in!") + 50 + 10, 640) << "a menu row runs under the title figure";
    EXPECT_LE(glyph(1, '0').height, 100) << "menu rows are 100 pixels apart";
    EXPECT_LE(width(2, "YOU'VE DIED"), 1200);
    // The line is 32 characters long with its trailing space, the fullest a row gets, and has 512
    // - 16 - 8 = 488 pixels.
    EXPECT_LE(width(3, "Speaking of which, Tide-Reavers "), 512 - 16 - 8);
    // The 20 on both sides cancels out, leaving three rows within 128 pixels: a cell may be 42
    // high (126) but not 43 (129).
    EXPECT_LE(20 + 3 * glyph(3, 'A').height, 128 + 20) << "three dialogue rows leave the box";
    // Must reach at least three rows lower than "u", so a single row of rounding or smoothing is
    // not taken for a descender.
    for (int f = 0; f < 4; ++f) {
        // Descenders go below the baseline ("up" must not read "uP").
        EXPECT_GT(inked(f, 'p').second, inked(f, 'u').second + 2) << "font " << f;
        // A positive advance shows that the ellipsis takes up space in each font, so text after it
        // is not drawn on top of it.
        EXPECT_GT(glyph(f, 0x2026).shift, 0) << "font " << f;
    }
}
