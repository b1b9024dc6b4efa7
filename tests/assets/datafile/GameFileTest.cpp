// Finding and reading the game file and the files beside it.

#include "assets/debug/DebugSymbols.h"
#include "assets/support/LoaderTestSupport.h"
#include "support/AssemblyGame.h"
#include "vm/support/CallScript.h"

#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace loadertest {
namespace {

namespace fs = std::filesystem;

// Writes small game files, some with a debug file beside them, into a temporary folder, loads them
// with RunnerLoadGame and checks the image, the derived paths and the last error. LoadGameHeader
// and LoadGameData work on the image that this first call leaves behind. The LoadedGame tests go
// further: they build a game from a JSON description and an assembly script, run it and compare
// its printed lines. The fixture changes the shared headless option for the length of a test and
// then restores it.
class GameFile : public LoaderFixture {
protected:
    void SetUp() override {
        LoaderFixture::SetUp();
        // The process id in the name gives test processes that run at the same time separate
        // folders, so the TearDown of one does not delete files another still reads.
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
        // The stream is a temporary, so it is flushed and closed at the end of this statement, and
        // the returned path can be loaded at once.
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
    // Both neighbours are derived from the game's path: options.ini replaces the file name, while
    // the debug file keeps the name and swaps the extension, so data.win gives data.kxdebug.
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

// The extension is cut at the last dot of the whole path. For build.2/game that dot lies in the
// folder name, so everything from ".2" on is dropped and the debug path becomes build.kxdebug, one
// folder higher.
TEST_F(GameFile, AFileWithoutExtensionInADottedFolderCutsTheFolderName) {
    const std::string path = Write(dir / "build.2" / "game", SmallFile());
    ASSERT_TRUE(RunnerLoadGame(path, nullptr));
    EXPECT_EQ(DataFile_State().paths.debugFile, (dir / "build.kxdebug").string());
}

TEST_F(GameFile, ADebugFileWithAWrongSizeWordIsIgnored) {
    const std::string path = Write(dir / "data.win", SmallFile());
    std::vector<uint8_t> debug = SmallFile();
    // Bytes 4 to 7 hold the container's size word. A value of 3 does not match the length, so the
    // symbols are passed over while the game itself still loads.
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
    // A record is a word count followed by that many words.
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
    // words points at bytes, not at 32-bit words: index 4 is the lowest byte of the second word,
    // 0x22 in little-endian order.
    EXPECT_EQ(words[4], 0x22);
    // Two different misses: code 1 is listed but names slot 5 of a list of 2, and code 2 lies past
    // the table of two codes.
    EXPECT_FALSE(Debug_CodeRecord(1, &words, &count));
    EXPECT_FALSE(Debug_CodeRecord(2, &words, &count));
    EXPECT_STREQ(Debug_SourceText(0), "x = 1;");
    EXPECT_EQ(Debug_SourceText(1), nullptr);
    EXPECT_EQ(Debug_RoomCount(), 2u);
    EXPECT_STREQ(Debug_RoomText(1), "room b");
}

// Sits at namespace scope because FillEmbedded receives only the descriptor and has no other way
// to reach the bytes. It must not be resized while the loader still reads through the pointer it
// was given.
std::vector<uint8_t> g_embedded;
void FillEmbedded(LinkDescriptor* d) {
    d->embeddedImage = g_embedded.data();
    d->embeddedImageLength = uint32_t(g_embedded.size());
}

TEST_F(GameFile, AnEmbeddedImageIsCopiedIntoAWritableBlock) {
    g_embedded = SmallFile();
    // The callback supplies the image, so the load succeeds although the test writes no file under
    // this name.
    ASSERT_TRUE(RunnerLoadGame("ignored", FillEmbedded));
    EXPECT_NE(DataFile_Image(), g_embedded.data());
    EXPECT_EQ(std::vector<uint8_t>(DataFile_Image(), DataFile_Image() + DataFile_ImageLength()), g_embedded);
    EXPECT_TRUE(LoadGameHeader(DataFile_Image(), DataFile_ImageLength()));
}

// What a game reaches of the options, paths, timelines, backgrounds and tags
// of its data file, through the shipped runner: an old-mode game (so only
// the options constant sets the draw colour) whose header hides the cursor
// while its options show it, with a nine-slice chunk and an empty chunk of
// an unknown id, neither of which fails the load.
TEST(LoadedGame, ReachesTheOptionsAndAssetsOfItsDataFile) {
    assemblygame::GameDirectory game("loaded-game");
    // Each row pairs an expression with the text its value prints as. 1193046 is windowColour from
    // the description below, and 255 is the constant 0xFF. Path 0 runs from x 0 to 10, so position
    // 0.5 gives 5, while -1 and 2 are held to the ends, 0 and 10. The closed path 2 also counts
    // its way back: 10 + 10 = 20. Null entries keep their index, so path 1 is undefined while 2
    // and 3 still answer.
    const std::vector<std::pair<std::string, std::string>> checks = {
        {"os_get_config()", "Release"},
        {"window_get_colour()", "1193046"},
        {"window_get_cursor()", "0"},
        {"display_get_sleep_margin()", "3"},
        {"draw_get_colour()", "255"},
        {"path_get_name(0)", "pth_line"},
        {"path_get_length(0)", "10"},
        {"path_get_x(0, 0.5)", "5"},
        {"path_get_x(0, -1)", "0"},
        {"path_get_x(0, 2)", "10"},
        {"path_exists(1)", "0"},
        {"path_get_name(1)", "<undefined>"},
        {"path_get_length(2)", "20"},
        {"path_get_length(3)", "10"},
        {"timeline_get_name(0)", "tl_a"},
        {"timeline_size(0)", "3"},
        {"timeline_max_moment(0)", "20"},
        {"timeline_get_name(1)", "<undefined>"},
        {"asset_get_index(\"bg_plain\")", "0"},
        {"asset_get_type(\"bg_plain\")", "4"},
        {"asset_has_tags(\"pth_line\", \"hero\")", "1"},
        {"asset_has_tags(\"pth_line\", \"never\")", "1"},
        {"asset_has_any_tag(\"pth_line\", \"never\")", "0"},
        {"array_length(tag_get_asset_ids(\"hero\", -1))", "2"},
        {"array_length(tag_get_asset_ids(\"hero\", 8))", "1"},
    };
    std::vector<std::string> statements;
    std::vector<std::string> expected;
    // Every check prints two lines, the bare function name and then the value, for example
    // path_get_length and then 10. The name shows which call a wrong value belongs to, since
    // several results are the same text.
    for (const auto& [statement, result] : checks) {
        statements.push_back("show \"" + statement.substr(0, statement.find('(')) + "\"");
        statements.push_back("show " + statement);
        expected.push_back(statement.substr(0, statement.find('(')));
        expected.push_back(result);
    }
    statements.push_back("show \"end\"");
    expected.push_back("end");
    std::ofstream(game.Path() / "main.asm") << callscript::Assemble(statements);
    // The text stops after a comma with the chunk list still open, and OneRoomOfMain supplies the
    // rest, so a chunk added at the end must keep its trailing comma.
    assemblygame::Build(game.Path(), R"({"chunks": [
  {"id": "GEN8", "bytecodeVersion": 17, "debugByte": 0, "gameFileName": "loaded", "configName": "Release",
   "projectName": "LoadedGame", "displayName": "Loaded Game", "majorVersion": 1, "windowWidth": 64,
   "windowHeight": 64, "infoFlags": 0, "gameId": 9, "roomOrder": [0]},
  {"id": "OPTN", "layout": "new", "flags": 16, "windowColour": 1193046, "constants": [
     ["@@SleepMargin", "3"], ["A", "1"], ["@@DrawColour", "0xFF"], ["VersionMajor", "4"]]},
  {"id": "NINE", "hex": "00000000"},
  {"id": "ZZZZ", "hex": ""},
  {"id": "SCPT", "scripts": []},
  {"id": "CODE", "layout": "new", "entries": [{"name": "qvl_Object_obj_main_Create_0", "assembly": "main.asm"}]},
  {"id": "VARI", "layout": "new", "globals": 0, "instances": 0, "locals": 0, "variables": []},
  {"id": "FUNC", "layout": "new", "functions": []},
  {"id": "BGND", "backgrounds": [{"name": "bg_plain"}]},
  {"id": "PATH", "paths": [
     {"name": "pth_line", "points": [[0, 0, 100], [10, 0, 100]]},
     null,
     {"name": "pth_loop", "closed": true, "points": [[0, 0, 100], [10, 0, 100]]},
     {"name": "pth_smooth", "kind": 1, "points": [[0, 0, 100], [10, 0, 100]]}]},
  {"id": "TMLN", "timelines": [{"name": "tl_a", "moments": [{"time": 0}, {"time": 10}, {"time": 20}]}, null]},
  {"id": "TAGS", "version": 1, "tags": ["hero"], "assets": [
     {"index": 0, "type": 5, "tags": ["hero"]}, {"index": 0, "type": 8, "tags": ["hero"]}]},
)" + assemblygame::OneRoomOfMain());
    const assemblygame::Run run = assemblygame::RunData(game.Path(), {}, {"RUNNER_FRAMES=2"});
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run, expected);
    // The NINE chunk leaves this message, while the empty ZZZZ chunk must leave none. The QQQQ
    // chunk of the next test has four bytes of content and does fail the load.
    assemblygame::ExpectLines(run, {"Nine-slice resource type not handled yet"});
    EXPECT_EQ(run.output.find("unknown Chunk"), std::string::npos) << run.output;
}

// A data file the runner cannot load ends the run with status 1 and says
// why: a chunk of an unknown id fails the load, which the shell reports; a
// function name no registry knows ends the run from the loader.
TEST(LoadedGame, AFileThatCannotLoadEndsTheRunWithItsReason) {
    struct Case {
        const char* chunk;
        std::vector<std::string> lines;
    };
    // The number after QQQQ is the id read as one 32-bit word: Q is 0x51, and 0x51515151 is
    // 1364283729.
    const Case cases[] = {
        {R"({"id": "QQQQ", "hex": "01000000"})", {"unknown Chunk QQQQ:1364283729", "Failed to load the game"}},
        {R"({"id": "FUNC", "layout": "new", "functions": [{"name": "no_such_function"}]})",
         {"Error on load", "Unable to find function no_such_function"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chunk);
        assemblygame::GameDirectory game("unloadable-game");
        std::ofstream(game.Path() / "main.asm") << "    exit.i\n";
        assemblygame::Build(game.Path(), std::string(R"({"chunks": [
  {"id": "GEN8", "bytecodeVersion": 17, "debugByte": 0, "gameFileName": "unloadable", "configName": "Default",
   "projectName": "Unloadable", "displayName": "Unloadable", "majorVersion": 2, "windowWidth": 64,
   "windowHeight": 64, "infoFlags": 0, "gameId": 9, "roomOrder": [0], "gameSpeed": 30},
  {"id": "SCPT", "scripts": []},
  {"id": "CODE", "layout": "new", "entries": [{"name": "qvl_Object_obj_main_Create_0", "assembly": "main.asm"}]},
  {"id": "VARI", "layout": "new", "globals": 0, "instances": 0, "locals": 0, "variables": []},
  )") + c.chunk + R"(,
)" + assemblygame::OneRoomOfMain());
        const assemblygame::Run run = assemblygame::RunData(game.Path(), {}, {"RUNNER_FRAMES=2"});
        assemblygame::ExpectOrderlyEnd(run, true);
        // Each line is looked for by a call of its own, so the order of the lines in the output is
        // not tested.
        for (const std::string& line : c.lines)
            assemblygame::ExpectLines(run, {line});
    }
}

} // namespace
} // namespace loadertest
