// A saved game's cameras as the shipped runner loads them back: each camera
// is filed at its id in the camera table as it stands, so the table keeps
// the size it had before the load, which the next save records.

#include "support/AssemblyGame.h"
#include "support/CallScript.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

class CameraSaveGame : public ::testing::Test {
protected:
    assemblygame::GameDirectory dir{"camera-save-game"};
};

// The saved bytes of one run: the first save, then the save after the
// load, each read by the game as buffer_tell; made cameras between them
// are shown as they are made.
struct Saves {
    int first = -1, second = -1;
    std::vector<std::string> made;
    std::string nextId, output;
};

// The save holds the default camera in a table of one slot; `made` cameras
// made after it, then the load of that save, which the runner applies at
// the start of the step that makes the second save.
Saves CameraSaveGame_Run(const std::filesystem::path& dir, int made) {
    std::vector<std::string> create = {
        "show \"cameras\"",    "show camera_get_default()", "b = buffer_create(64, 1, 1)",
        "game_save_buffer(b)", "show buffer_tell(b)",
    };
    for (int k = 0; k < made; ++k)
        create.push_back("show camera_create()");
    create.push_back("game_load_buffer(b)");
    std::ofstream(dir / "create.asm") << callscript::Assemble(create);
    std::ofstream(dir / "step.asm") << callscript::Assemble({
        "c = buffer_create(64, 1, 1)",
        "game_save_buffer(c)",
        "show \"second\"",
        "show buffer_tell(c)",
        "show camera_create()",
    });
    assemblygame::Build(dir, assemblygame::ManifestHead() +
                                 assemblygame::MainEventChunks({{0, 0, "create.asm"}, {3, 0, "step.asm"}}) +
                                 assemblygame::MainRoom("rm_cameras"));
    const assemblygame::Run run = assemblygame::RunData(dir, {}, {"RUNNER_FRAMES=1"});
    assemblygame::ExpectOrderlyEnd(run, false);
    Saves saves;
    saves.output = run.output;
    const auto number = [](const std::string& text) {
        return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos ? std::stoi(text)
                                                                                          : -1;
    };
    const auto at = std::find(run.lines.begin(), run.lines.end(), "cameras");
    if (run.lines.end() - at < 3 + made) return saves;
    EXPECT_EQ(at[1], "0") << run.output; // the default camera
    saves.first = number(at[2]);
    saves.made.assign(at + 3, at + 3 + made);
    const auto second = std::find(run.lines.begin(), run.lines.end(), "second");
    if (run.lines.end() - second < 3) return saves;
    saves.second = number(second[1]);
    saves.nextId = second[2];
    return saves;
}

// Five cameras made after the save take ids 1 to 5, doubling the table to
// 2, 4 and 8 slots. The load destroys them and files the default camera at
// id 0 of that table of 8, so the save after it holds seven slot flags (4
// bytes each) more than the same game's save after a load that found the
// table at one slot; the next camera made takes the first free slot, 1.
TEST_F(CameraSaveGame, ALoadKeepsTheTableSizeAndTheNextSaveRecordsIt) {
    const Saves plain = CameraSaveGame_Run(dir.Path(), 0);
    ASSERT_GT(plain.first, 0) << plain.output;
    ASSERT_GT(plain.second, 0) << plain.output;
    EXPECT_EQ(plain.nextId, "1") << plain.output;

    const Saves grown = CameraSaveGame_Run(dir.Path(), 5);
    EXPECT_EQ(grown.made, (std::vector<std::string>{"1", "2", "3", "4", "5"})) << grown.output;
    EXPECT_EQ(grown.first, plain.first) << grown.output;
    EXPECT_EQ(grown.second - plain.second, 7 * 4) << grown.output;
    EXPECT_EQ(grown.nextId, "1") << grown.output;
}

} // namespace
