// Finding and reading the game file and the files beside it.

#include "assets/debug/DebugSymbols.h"
#include "assets/support/LoaderTestSupport.h"

#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace loadertest {
namespace {

namespace fs = std::filesystem;

class GameFile : public LoaderFixture {
protected:
    void SetUp() override {
        LoaderFixture::SetUp();
        dir = fs::temp_directory_path() / ("runner_game_file_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        m_headless = Runner_Options().headless;
        Runner_Options().headless = true;
    }
    void TearDown() override {
        Runner_Options().headless = m_headless;
        fs::remove_all(dir);
        LoaderFixture::TearDown();
    }
    std::string Write(const fs::path& path, const std::vector<uint8_t>& bytes) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path.string();
    }
    std::vector<uint8_t> SmallFile() {
        DataFileBuilder file;
        AddHeader(file, Header());
        return file.Build();
    }

    fs::path dir;

private:
    bool m_headless = false;
};

TEST_F(GameFile, IsReadWholeIntoTheImage) {
    const std::vector<uint8_t> bytes = SmallFile();
    const std::string path = Write(dir / "data.win", bytes);
    ASSERT_TRUE(RunnerLoadGame(path, nullptr));
    ASSERT_EQ(DataFile_ImageLength(), bytes.size());
    EXPECT_EQ(std::vector<uint8_t>(DataFile_Image(), DataFile_Image() + bytes.size()), bytes);
    EXPECT_EQ(DataFile_State().paths.gameFile, path);
    EXPECT_EQ(DataFile_State().paths.optionsIni, (dir / "options.ini").string());
    EXPECT_EQ(DataFile_State().paths.debugFile, (dir / "data.kxdebug").string());
    EXPECT_TRUE(LoadGameHeader(DataFile_Image(), DataFile_ImageLength()));
    EXPECT_TRUE(LoadGameData());
}

TEST_F(GameFile, AMissingFileCannotBeLoaded) {
    const std::string path = (dir / "absent.win").string();
    EXPECT_FALSE(RunnerLoadGame(path, nullptr));
    EXPECT_EQ(DataFile_LastError(), "Unable to find game!!: " + path);
}

TEST_F(GameFile, NoNameEndsTheLoad) {
    EXPECT_FALSE(RunnerLoadGame("", nullptr));
}

TEST_F(GameFile, AFileWithoutExtensionInADottedFolderCutsTheFolderName) {
    const std::string path = Write(dir / "build.2" / "game", SmallFile());
    ASSERT_TRUE(RunnerLoadGame(path, nullptr));
    EXPECT_EQ(DataFile_State().paths.debugFile, (dir / "build.kxdebug").string());
}

TEST_F(GameFile, ADebugFileWithAWrongSizeWordIsIgnored) {
    const std::string path = Write(dir / "data.win", SmallFile());
    std::vector<uint8_t> debug = SmallFile();
    PutU32(debug, 4, 3);
    Write(dir / "data.kxdebug", debug);
    ASSERT_TRUE(RunnerLoadGame(path, nullptr));
    EXPECT_TRUE(LoadGameHeader(DataFile_Image(), DataFile_ImageLength()));
    EXPECT_EQ(Debug_Symbols().image, nullptr);
}

TEST_F(GameFile, TheDebugSymbolsBesideTheGameAreKept) {
    const std::string path = Write(dir / "data.win", SmallFile());
    DataFileBuilder debug;
    // DBGI: code 0 -> record 1, code 1 -> record 5 (outside), records {none, {2 words}}.
    Blob& dbgi = debug.Chunk("DBGI");
    dbgi.U32(2);
    dbgi.U32(1);
    dbgi.U32(5);
    dbgi.U32(2);
    dbgi.U32(0);
    dbgi.Ref("record");
    dbgi.Label("record");
    dbgi.U32(2);
    dbgi.U32(0x11);
    dbgi.U32(0x22);
    debug.PointerListChunk("SCPT", 1, [](size_t, Blob& b) { b.String("x = 1;"); });
    debug.PointerListChunk("INST", 2, [](size_t i, Blob& b) { b.String(i ? "room b" : "room a"); });
    Write(dir / "data.kxdebug", debug.Build());
    ASSERT_TRUE(RunnerLoadGame(path, nullptr));
    const uint8_t* words = nullptr;
    uint32_t count = 0;
    ASSERT_TRUE(Debug_CodeRecord(0, &words, &count));
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(words[4], 0x22);
    EXPECT_FALSE(Debug_CodeRecord(1, &words, &count));
    EXPECT_FALSE(Debug_CodeRecord(2, &words, &count));
    EXPECT_STREQ(Debug_SourceText(0), "x = 1;");
    EXPECT_EQ(Debug_SourceText(1), nullptr);
    EXPECT_EQ(Debug_RoomCount(), 2u);
    EXPECT_STREQ(Debug_RoomText(1), "room b");
}

std::vector<uint8_t> g_embedded;
void FillEmbedded(LinkDescriptor* d) {
    d->embeddedImage = g_embedded.data();
    d->embeddedImageLength = uint32_t(g_embedded.size());
}

TEST_F(GameFile, AnEmbeddedImageIsCopiedIntoAWritableBlock) {
    g_embedded = SmallFile();
    ASSERT_TRUE(RunnerLoadGame("ignored", FillEmbedded));
    EXPECT_NE(DataFile_Image(), g_embedded.data());
    EXPECT_EQ(std::vector<uint8_t>(DataFile_Image(), DataFile_Image() + DataFile_ImageLength()), g_embedded);
    EXPECT_TRUE(LoadGameHeader(DataFile_Image(), DataFile_ImageLength()));
}

} // namespace
} // namespace loadertest
