// The chunk walk of both passes: which chunks are read, logged, skipped or
// unknown, and that the stand-in readers keep the bytes of the chunks that
// later areas read.

#include "assets/datafile/ChunkReaders.h"
#include "assets/datafile/ChunkTable.h"
#include "assets/support/LoaderTestSupport.h"

namespace loadertest {
namespace {

using Container = LoaderFixture;

// The last chunk's three bytes are the last of the file, with no padding after them. Its end
// therefore equals the file size, which the walk must accept and not take for an overrun.
TEST_F(Container, AFileWhoseLastChunkEndsAtTheFileEndLoads) {
    DataFileBuilder file;
    AddHeader(file, Header());
    file.StringChunk();
    file.RawChunk("SHDR", {1, 2, 3});
    EXPECT_TRUE(Load(file));
    ASSERT_EQ(DataFile_State().chunks.size(), 3u);
    const DataChunk& last = DataFile_State().chunks.back();
    EXPECT_EQ(last.bodyOffset + last.size, image.size());
    EXPECT_FALSE(DataFile_Refused());
}

TEST_F(Container, AnEmptyChunkIsNotDispatchedWhateverItsId) {
    DataFileBuilder file;
    AddHeader(file, Header());
    // The chunk has an id no reader knows and no body. Its size of 0 is enough for the walk to
    // pass it, so neither an error nor a log line comes of the id.
    file.Chunk("ZZZZ");
    EXPECT_TRUE(Load(file));
    EXPECT_EQ(Log().find("unknown Chunk"), std::string::npos);
}

TEST_F(Container, AnUnknownIdIsLoggedFailsTheLoadAndTheWalkGoesOn) {
    DataFileBuilder file;
    AddHeader(file, Header());
    file.RawChunk("ABCD", {0});
    // The options come after the unknown chunk on purpose: they can only take effect if the walk
    // went on past it.
    OptionsFields options;
    options.flags = kOptionAudio;
    AddOptions(file, options);
    EXPECT_FALSE(Load(file));
    // A failed load and a refused file are different results. An unknown chunk fails the load but
    // does not mark the file as refused.
    EXPECT_FALSE(DataFile_Refused());
    // "ABCD" as one little-endian word is 0x44434241.
    EXPECT_NE(Log().find("unknown Chunk ABCD:1145258561\n"), std::string::npos);
    EXPECT_TRUE(Game_Options().audioEnabled);
}

struct QuietChunk {
    const char* id;
    const char* logLine; // none: passed over without a line
};

class QuietChunks : public LoaderFixture, public ::testing::WithParamInterface<QuietChunk> {};

TEST_P(QuietChunks, AreLoggedOrPassedOverWithoutFailingTheLoad) {
    DataFileBuilder file;
    AddHeader(file, Header());
    // The body must not be empty, as an empty chunk is passed over whatever its id and would prove
    // nothing here.
    file.RawChunk(GetParam().id, {9, 9, 9, 9});
    EXPECT_TRUE(Load(file));
    if (GetParam().logLine)
        EXPECT_NE(Log().find(GetParam().logLine), std::string::npos);
    else
        EXPECT_EQ(Log(), "");
}

// Of these ids only NINE has a line to log. The chunk id becomes the test's name, so a failure
// shows which chunk it was.
INSTANTIATE_TEST_SUITE_P(Chunks, QuietChunks,
                         ::testing::Values(QuietChunk{"NINE", "Nine-slice resource type not handled yet\n"},
                                           QuietChunk{"DAFL", nullptr}, QuietChunk{"HELP", nullptr},
                                           QuietChunk{"RASP", nullptr}, QuietChunk{"PSPS", nullptr},
                                           QuietChunk{"STAT", nullptr}),
                         [](const auto& info) { return std::string(info.param.id); });

class KeptChunks : public LoaderFixture, public ::testing::WithParamInterface<const char*> {};

TEST_P(KeptChunks, KeepTheirBytesInPlaceForTheAreaThatReadsThem) {
    DataFileBuilder file;
    AddHeader(file, Header());
    file.StringChunk();
    file.RawChunk(GetParam(), {'a', 'b', 'c', 'd', 'e'});
    ASSERT_TRUE(Load(file));
    const uint8_t* body = nullptr;
    uint32_t size = 0;
    // The chunk under test was written last, so the last entry of the walk gives its id in the
    // form the lookup takes.
    ASSERT_TRUE(DataFile_KeptChunk(DataFile_State().chunks.back().id, &body, &size));
    EXPECT_EQ(size, 5u);
    // The pointer must lead to the last five bytes of the image itself; a copy with equal contents
    // would fail.
    EXPECT_EQ(body, image.data() + image.size() - 5);
    EXPECT_TRUE(InImage(body));
}

INSTANTIATE_TEST_SUITE_P(Chunks, KeptChunks,
                         ::testing::Values("OBJT", "ROOM", "SHDR", "FONT", "SOND", "AUDO", "EXTN"));

TEST_F(Container, AudioGroupsAreReadOnlyWhileTheOptionsEnableAudio) {
    // The second round differs only in the audio flag, so the flag alone decides whether AGRP is
    // kept. The options chunk is written before AGRP.
    for (bool audio : {false, true}) {
        DataFileBuilder file;
        AddHeader(file, Header());
        OptionsFields options;
        options.flags = audio ? kOptionAudio : 0;
        AddOptions(file, options);
        file.RawChunk("AGRP", {0, 0, 0, 0});
        ASSERT_TRUE(Load(file));
        const uint8_t* body = nullptr;
        uint32_t size = 0;
        EXPECT_EQ(DataFile_KeptChunk(ChunkId("AGRP"), &body, &size), audio) << "audio " << audio;
        // Both loads happen within one test, so the core is shut down here, if it was started,
        // before the next round loads again.
        if (GC_GlobalObject()) CoreBootstrap_Shutdown();
    }
}

bool g_readerSaw = false;
// The size is checked first, so body[0] is not read when the chunk is not the expected two bytes.
// The reader also checks that it gets the body inside the loaded image and the image's start as
// base. It returns true so that the load can succeed.
bool RecordingReader(const uint8_t* body, uint32_t size, uint8_t* base) {
    g_readerSaw = size == 2 && body[0] == 7 && InImage(body) && base == DataFile_Image();
    return true;
}

TEST_F(Container, ARegisteredReaderReplacesTheDefault) {
    ASSERT_TRUE(DataFile_SetChunkReader(ChunkId("FONT"), RecordingReader));
    // The header's reader cannot be replaced, and the attempt is reported with false.
    EXPECT_FALSE(DataFile_SetChunkReader(ChunkId("GEN8"), RecordingReader));
    DataFileBuilder file;
    AddHeader(file, Header());
    file.RawChunk("FONT", {7, 8});
    g_readerSaw = false;
    EXPECT_TRUE(Load(file));
    EXPECT_TRUE(g_readerSaw);
    // Registered readers outlast the load, so without this reset a later FONT chunk would still go
    // to RecordingReader.
    DataFile_ResetChunkReaders();
}

TEST_F(Container, HeaderIdsGiveTheirFormatNumber) {
    // GEN7 and GENL share the format number 700; only GEN8 gives 800.
    for (auto [id, format] : {std::pair{"GEN8", 800}, {"GEN7", 700}, {"GENL", 700}}) {
        DataFileBuilder file;
        HeaderFields header = Header();
        header.id = id;
        AddHeader(file, header);
        ASSERT_TRUE(Load(file)) << id;
        EXPECT_EQ(Game_Header().formatNumber, format) << id;
        if (GC_GlobalObject()) CoreBootstrap_Shutdown();
    }
}

TEST_F(Container, StringsOfTheStringChunkAreFoundByIndex) {
    DataFileBuilder file;
    HeaderFields header = Header();
    header.projectName = "Alpha";
    header.displayName = "Beta";
    AddHeader(file, header);
    ASSERT_TRUE(Load(file));
    std::vector<std::string> strings;
    // A missing string is turned into "(none)", since building a std::string from a null pointer
    // is not allowed.
    for (uint32_t i = 0; i < DataFile_State().stringCount; ++i)
        strings.push_back(DataFile_String(i) ? DataFile_String(i) : "(none)");
    EXPECT_EQ(strings, (std::vector<std::string>{"game", "Alpha", "Beta"}));
    // The index equal to the count is the first one out of range and answers null.
    EXPECT_EQ(DataFile_String(DataFile_State().stringCount), nullptr);
}

} // namespace
} // namespace loadertest

namespace loadertest {
namespace {

TEST_F(LoaderFixture, ListsOfCodeIndexesAndTheTexturePageListAreKept) {
    DataFileBuilder file;
    AddHeader(file, Header());
    // The indexes are deliberately not in ascending order, so the check also shows that the list
    // keeps the file's order.
    AddCodeIndexList(file, "GLOB", {3, 1});
    AddCodeIndexList(file, "GMEN", {7});
    file.RawChunk("TPAG", {0, 0, 0, 0});
    ASSERT_TRUE(Load(file));
    EXPECT_EQ(DataFile_State().globalInitCode, (std::vector<int32_t>{3, 1}));
    EXPECT_EQ(DataFile_State().gameEndCode, (std::vector<int32_t>{7}));
    EXPECT_EQ(GameData_Info().globalInitCount, 2);
    // The page list is kept as a pointer to the start of the chunk's body in the image, not as a
    // copy.
    EXPECT_EQ(DataFile_State().texturePageList, image.data() + BodyOffset(image, "TPAG"));
}

TEST_F(LoaderFixture, AnEmptySlotOfAPointerListStaysAnEmptyIndex) {
    DataFileBuilder file;
    AddHeader(file, Header());
    // The first function writes the record of a slot and the second picks slot 1 to stay empty.
    // Slots 0 and 2 become "first" and "third".
    file.PointerListChunk(
        "SCPT", 3,
        [](size_t i, Blob& b) {
            b.String(i == 0 ? "first" : "third");
            b.U32(uint32_t(i));
        },
        [](size_t i) { return i == 1; });
    ASSERT_TRUE(Load(file));
    // The empty slot still counts, so "third" keeps position 2 and the id 100000 + 2. Closing the
    // gap would shift the ids of all later scripts.
    ASSERT_EQ(Script_Count(), 3);
    EXPECT_NE(Script_Get(0), nullptr);
    EXPECT_EQ(Script_Get(1), nullptr);
    EXPECT_EQ(Script_FindIdByName("third"), 100002);
}

} // namespace
} // namespace loadertest
