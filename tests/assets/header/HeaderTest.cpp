// The general header: fields by bytecode version, the room order position,
// the game speed, names, flags and "-inawindow".

#include "assets/support/LoaderTestSupport.h"

namespace loadertest {
namespace {

// Writes a GEN8 header with AddHeader, loads it and compares Game_Header with what was written.
// The version table drives one parameterised test over ten bytecode versions, where a field that a
// version lacks must come back as its default and not as the value set in the test. Later tests
// load headers for single rules: where the game speed lies, what old mode leaves out, how names
// fall back, and what the "-inawindow" parameter changes. Loading also reaches beyond the header,
// to the game speed timer.
struct VersionCase {
    uint8_t version;
    size_t roomOrderAt; // count position in the body
    bool window;        // window size and info flags read
    bool displayName;
    bool featureFlags; // read from the file; else all set
    bool steam;
    bool gameSpeed;
};

// The room order positions of the format, by version.
const VersionCase kVersions[] = {
    {7, 36, false, false, false, false, false}, {8, 100, true, false, false, false, false},
    {9, 100, true, false, false, false, false}, {10, 104, true, true, false, false, false},
    {11, 112, true, true, false, false, false}, {12, 120, true, true, true, false, false},
    {13, 124, true, true, true, true, false},   {14, 128, true, true, true, true, true},
    {15, 128, true, true, true, true, true},    {17, 128, true, true, true, true, true},
};

class HeaderVersions : public LoaderFixture, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(HeaderVersions, ReadTheFieldsTheirVersionHas) {
    const VersionCase& c = GetParam();
    DataFileBuilder file;
    HeaderFields h = Header(c.version);
    h.windowWidth = 800;
    h.windowHeight = 450;
    h.infoFlags = kHeaderSyncVertical;
    h.displayName = "Shown";
    h.featureFlags = kFeatureCollisionPairs;
    h.steamAppId = 4321;
    h.gameSpeed = 45.0f;
    // The oldest layout's list overlaps the project name and major version.
    if (c.version > 7) h.roomOrder = {5, 3};
    AddHeader(file, h);
    ASSERT_TRUE(Load(file)) << DataFile_LastError();
    const GameHeader& g = Game_Header();
    // The 8-byte file header and the 8-byte chunk header come before the body of the first chunk.
    // For version 17 the room count is therefore at 16 + 128 = 144 and the list starts at 148.
    const size_t body = 16;

    EXPECT_EQ(U32At(image, body + c.roomOrderAt), h.roomOrder.size());
    EXPECT_EQ(g.roomOrderCount, h.roomOrder.size());
    EXPECT_EQ(g.roomOrderOffset, body + c.roomOrderAt + 4);
    for (uint32_t i = 0; i < h.roomOrder.size(); ++i)
        EXPECT_EQ(Header_RoomOrder(i), int(h.roomOrder[i]));
    // The first index past the list gives -1 instead of a value from the bytes behind it.
    EXPECT_EQ(Header_RoomOrder(uint32_t(h.roomOrder.size())), -1);

    EXPECT_EQ(g.windowWidth, c.window ? 800u : 0u);
    EXPECT_EQ(g.infoFlags, c.window ? kHeaderSyncVertical : 0u);
    EXPECT_EQ(g.hasDisplayName, c.displayName);
    // A version without this field gets every feature bit set, unlike the other missing fields
    // checked here, which read as 0 or false.
    EXPECT_EQ(g.featureFlags, c.featureFlags ? kFeatureCollisionPairs : ~uint64_t(0));
    EXPECT_EQ(g.steamAppId, c.steam ? 4321u : 0u);
    EXPECT_EQ(g.hasGameSpeed, c.gameSpeed);
    if (c.gameSpeed) {
        EXPECT_EQ(g.gameSpeed, 45.0);
    }
    // Version 14 has the same room order position and fields as 15 but does not count as the new
    // layout.
    EXPECT_EQ(g.newLayout, c.version >= 15);
}

INSTANTIATE_TEST_SUITE_P(Versions, HeaderVersions, ::testing::ValuesIn(kVersions),
                         [](const auto& info) { return "v" + std::to_string(info.param.version); });

TEST_F(LoaderFixture, GameSpeedFollowsTheRoomOrderAndFortyBytes) {
    // The count is at 128 and the list at 132. Three rooms take 12 bytes, so the speed is at 132 +
    // 12 + 40 = 184; with no rooms it is at 132 + 40 = 172.
    for (auto [rooms, speedAt] : {std::pair<size_t, size_t>{3, 184}, {0, 172}}) {
        DataFileBuilder file;
        HeaderFields h = Header(14);
        h.roomOrder.assign(rooms, 1);
        h.gameSpeed = 30.0f;
        AddHeader(file, h);
        ASSERT_TRUE(Load(file));
        float stored = 0;
        std::memcpy(&stored, image.data() + 16 + speedAt, 4);
        EXPECT_EQ(stored, 30.0f) << rooms << " rooms";
        EXPECT_EQ(Game_Header().gameSpeed, 30.0) << rooms << " rooms";
        EXPECT_EQ(GameSpeedTimer::GetFPS(), 30.0);
        // The second pass loads another file in the same test, so a global object left by the
        // first has to go.
        if (GC_GlobalObject()) CoreBootstrap_Shutdown();
    }
}

TEST_F(LoaderFixture, AnOldModeHeaderNeverReadsTheGameSpeed) {
    DataFileBuilder file;
    HeaderFields h = Header(17);
    // Version 17 has a place for the game speed, so it is the major version of 1 that turns new
    // mode off and keeps the speed from being read.
    h.majorVersion = 1;
    AddHeader(file, h);
    ASSERT_TRUE(Load(file));
    EXPECT_FALSE(Game_Header().newMode);
    EXPECT_FALSE(Game_Header().hasGameSpeed);
}

TEST_F(LoaderFixture, NamesComeFromTheirStringsAndAMissingConfigurationIsDefault) {
    DataFileBuilder file;
    HeaderFields h = Header();
    h.gameFileName = "driftwood_file";
    h.projectName = "Driftwood";
    h.displayName = "Driftwood!";
    h.gameId = 77;
    h.lastInstanceId = 100123;
    h.lastTileId = 10000456;
    AddHeader(file, h);
    ASSERT_TRUE(Load(file));
    const GameHeader& g = Game_Header();
    EXPECT_EQ(g.configName, "Default");
    EXPECT_EQ(g.gameFileName, "driftwood_file");
    EXPECT_EQ(g.projectName, "Driftwood");
    EXPECT_EQ(g.displayName, "Driftwood!");
    EXPECT_EQ(g.gameId, 77u);
    EXPECT_EQ(g.lastInstanceId, 100123u);
    EXPECT_EQ(g.lastTileId, 10000456u);
    EXPECT_TRUE(g.newMode);
}

TEST_F(LoaderFixture, AGivenConfigurationNameIsKept) {
    DataFileBuilder file;
    HeaderFields h = Header();
    h.configName = "Release";
    AddHeader(file, h);
    ASSERT_TRUE(Load(file));
    EXPECT_EQ(Game_Header().configName, "Release");
}

TEST_F(LoaderFixture, InAWindowClearsFullScreenWhateverTheFileSays) {
    char program[] = "runner";
    char option[] = "-inawindow";
    char* argv[] = {program, option};
    // The parameters have to be in place before Load, because the header's flags are settled
    // there. The count of 2 includes the program name.
    Runner_SetParameters(2, argv);
    DataFileBuilder file;
    HeaderFields h = Header();
    h.infoFlags = kHeaderFullScreen | kHeaderResizable;
    AddHeader(file, h);
    ASSERT_TRUE(Load(file));
    EXPECT_EQ(Game_Header().infoFlags, kHeaderResizable);
}

TEST_F(LoaderFixture, InfoFlagsGiveTheScriptObjectAndNoExternalCallsSettings) {
    DataFileBuilder file;
    HeaderFields h = Header();
    h.infoFlags = kHeaderScriptObjects | kHeaderNoExternalCalls;
    AddHeader(file, h);
    ASSERT_TRUE(Load(file));
    EXPECT_TRUE(Header_ScriptObjects());
    EXPECT_TRUE(Game_Header().noExternalCalls);
}

} // namespace
} // namespace loadertest
