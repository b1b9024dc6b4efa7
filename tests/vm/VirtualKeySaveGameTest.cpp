// The virtual buttons go into a saved game and come back with its load, as
// the shipped runner runs them: a key deleted after the save is in use
// again after the load, so the next key added takes the slot after it.

#include "support/AssemblyGame.h"
#include "support/CallScript.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

class VirtualKeySaveGame : public ::testing::Test {
protected:
    assemblygame::GameDirectory dir{"virtual-key-save-game"};
};

TEST_F(VirtualKeySaveGame, AKeyDeletedAfterTheSaveIsBackAfterTheLoad) {
    std::ofstream(dir.Path() / "create.asm") << callscript::Assemble({
        "show \"keys\"",
        "k = virtual_key_add(0, 0, 8, 8, 65)",
        "show k",
        "b = buffer_create(64, 1, 1)",
        "game_save_buffer(b)",
        "virtual_key_delete(k)",
        // Deleted: the next key takes its slot.
        "show virtual_key_add(0, 0, 8, 8, 66)",
        "virtual_key_delete(1)",
        "game_load_buffer(b)",
    });
    std::ofstream(dir.Path() / "step.asm") << callscript::Assemble({
        "show \"loaded\"",
        "show virtual_key_add(0, 0, 8, 8, 67)",
    });
    assemblygame::Build(dir.Path(),
                        assemblygame::ManifestHead() +
                            assemblygame::MainEventChunks({{0, 0, "create.asm"}, {3, 0, "step.asm"}}) +
                            assemblygame::MainRoom("rm_keys"));
    const assemblygame::Run run = assemblygame::RunData(dir.Path(), {}, {"RUNNER_FRAMES=1"});
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run, {"keys", "1", "1"});
    assemblygame::ExpectLines(run, {"loaded", "2"});
}

} // namespace
