// Texture and texture-group built-ins over groups read from a data file:
// the group lists, missing groups, residency without a texture table, and
// the residency log lines by debug level.
#include "assets/support/LoaderTestSupport.h"

#include "Manifest.h"
#include "assets/builtins/ResourceBuiltins.h"
#include "assets/builtins/ResourceTestSupport.h"
#include "assets/builtins/TextureLog.h"
#include "assets/texture/TextureGroups.h"

#include <gtest/gtest.h>

namespace {

using namespace loadertest;
using restest::Invoke;
using restest::Num;
using restest::R;
using restest::Raised;
using restest::S;

// Loads a data file holding two texture groups before each test, then calls the texture built-ins
// through the restest helpers and compares their answers, raised messages and log text. The group
// tests read what that load left behind, so nothing here works until SetUp has finished. The last
// test calls the logging functions directly and collects their lines through a console sink. The
// debug level and the sink are shared by the whole process and must be put back after use.
class TextureBuiltins : public LoaderFixture {
protected:
    void SetUp() override {
        LoaderFixture::SetUp();
        DataFileBuilder file;
        AddHeader(file, Header());
        TextureGroupsFields groups;
        // The lists are positional. The tests below read 40 and 41 back as textures, 7 and 8 as
        // sprites, 3 as the font, and 5 and 6 as tilesets.
        groups.groups = {{"Level", {40, 41}, {7, 8}, {}, {3}, {5, 6}, {}, {}},
                         {"Empty", {}, {}, {}, {}, {}, {}, {}}};
        AddTextureGroups(file, groups);
        ASSERT_TRUE(Load(file)) << DataFile_LastError();
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // both groups.
        ASSERT_EQ(TextureGroup_Count(), 2);
    }
    void TearDown() override {
        // The level outlives the fixture, and the log test ends at level 2, so it goes back to 0
        // before the base class tears down.
        Invoke(F_TextureDebugMessages, "texture_debug_messages", {R(0)});
        LoaderFixture::TearDown();
    }
    // Non-array answers are reported with EXPECT, not ASSERT, so the result is still freed and the
    // caller still gets a list to compare.
    std::vector<double> List(BuiltinRoutine routine, const char* name, std::vector<RValue> args) {
        RValue r = Invoke(routine, name, std::move(args));
        bool isArray = false;
        std::vector<double> values = restest::Reals(r, &isArray);
        EXPECT_TRUE(isArray) << name;
        r.Free();
        return values;
    }
};

TEST_F(TextureBuiltins, GroupListsComeInListOrderAndAMissingGroupGivesNone) {
    EXPECT_EQ(List(F_TexturegroupGetSprites, "texturegroup_get_sprites", {S("Level")}),
              (std::vector<double>{7, 8}));
    EXPECT_EQ(List(F_TexturegroupGetFonts, "texturegroup_get_fonts", {S("Level")}), (std::vector<double>{3}));
    EXPECT_EQ(List(F_TexturegroupGetTilesets, "texturegroup_get_tilesets", {S("Level")}),
              (std::vector<double>{5, 6}));
    EXPECT_EQ(List(F_TexturegroupGetTextures, "texturegroup_get_textures", {S("Level")}),
              (std::vector<double>{40, 41}));
    // Group names are case-sensitive: "level" misses "Level" and still answers an array, with no
    // elements.
    EXPECT_EQ(List(F_TexturegroupGetFonts, "texturegroup_get_fonts", {S("level")}), (std::vector<double>{}));
    EXPECT_EQ(Raised(F_TexturegroupGetFonts, "texturegroup_get_fonts", {}),
              "texturegroup_get_fonts() - needs the name of the texture group");
    EXPECT_EQ(Raised(F_TexturegroupGetTextures, "texturegroup_get_textures", {S("Level"), R(1)}),
              "texturegroup_get_textures() - needs the name of the texture group");
}

TEST_F(TextureBuiltins, ReadinessNeedsEveryTextureOfTheGroup) {
    restest::LogCapture log;
    // No texture of "Level" has a slot yet; "Empty" has nothing to wait for.
    EXPECT_EQ(Num(F_TextureIsReady, {S("Level")}), 0);
    // A group without textures counts as ready, since there is none that could be missing.
    EXPECT_EQ(Num(F_TextureIsReady, {S("Empty")}), 1);
    EXPECT_EQ(Num(F_TextureIsReady, {R(40)}), 0);
    EXPECT_EQ(restest::LogCapture::Text(), "");
    EXPECT_EQ(Num(F_TextureIsReady, {S("Nope")}), 0);
    EXPECT_EQ(restest::LogCapture::Text(), "texture_is_ready(): Texture group Nope not found\n");
}

TEST_F(TextureBuiltins, PrefetchAndFlushAnswerMinusOneAndNoteMissingGroups) {
    restest::LogCapture log;
    // A texture number and a found group both answer -1, as a missing group does, so only the log
    // tells them apart.
    EXPECT_EQ(Num(F_TexturePrefetch, {R(99)}), -1);
    EXPECT_EQ(Num(F_TexturePrefetch, {S("Level")}), -1);
    EXPECT_EQ(restest::LogCapture::Text(), "");
    EXPECT_EQ(Num(F_TextureFlush, {S("Nope")}), -1);
    EXPECT_EQ(Num(F_TexturePrefetch, {S("Nope")}), -1);
    EXPECT_EQ(restest::LogCapture::Text(), "texture_flush(): Texture group Nope not found\n"
                                           "texture_prefetch(): Texture group Nope not found\n");
}

// The debug console's text while the capture lives.
std::string g_debug;
void DebugSink(const tagIConsole* console, const char* text, void*) {
    if (console == g_DebugConsole) g_debug += text;
}

TEST_F(TextureBuiltins, LogLinesFollowTheDebugLevel) {
    struct Case {
        int level;
        const char* expected;
    };
    // Each level keeps the lines of the one below: level 1 reports unpacking and level 2 adds
    // flushing. Texture 41 is in the list of "Level", while 12 is in no group and prints None.
    const Case cases[] = {
        {0, ""},
        {1, "Texture unpacked - Group: \"Level\", Texture ID: 41, Width: 64, Height 32\n"},
        {2, "Texture unpacked - Group: \"Level\", Texture ID: 41, Width: 64, Height 32\n"
            "Texture flushed - Group: None, Texture ID: 12, Width: 8, Height 8\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Num(F_TextureDebugMessages, {R(c.level)}), -1);
        g_debug.clear();
        Console_SetSink(DebugSink, nullptr);
        Texture_LogUnpacked(41, 64, 32);
        Texture_LogFlushed(12, 8, 8);
        // An ID of -1 gives no line even at level 2, where only the flush of 12 is expected.
        Texture_LogFlushed(-1, 8, 8);
        // The sink is removed before the check so that later console output cannot add to g_debug.
        Console_SetSink(nullptr, nullptr);
        EXPECT_EQ(g_debug, c.expected) << c.level;
    }
}

} // namespace
