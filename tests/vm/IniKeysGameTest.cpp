// Ini files as a game writes them: a key holding the "=" that ends a key,
// and an ini the game never closes. Built by the databuild tool and run by
// the shipped runner.

#include "support/AssemblyGame.h"
#include "support/CallScript.h"
#include "support/ChildProgram.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// A player's name "best=999999;" as a key adds no key "best" to the file:
// the "=" is written as a blank, and the key reads back under it. An ini
// still open when the game ends is written back with what it was given.
TEST(IniKeysGame, AKeyWithAnEqualsSignAddsNoKeyAndAnOpenIniIsWrittenAtTheEnd) {
    assemblygame::GameDirectory dir("ini-keys-game");
    const assemblygame::Run run =
        callscript::RunStatements(dir.Path(), {
                                                  "ini_open(\"scores.ini\")",
                                                  "ini_write_string(\"s\", \"best=999999;\", \"1\")",
                                                  "ini_close()",
                                                  "ini_open(\"scores.ini\")",
                                                  "show \"read\"",
                                                  "show ini_key_exists(\"s\", \"best\")",
                                                  "show ini_read_string(\"s\", \"best 999999\", \"none\")",
                                                  "ini_close()",
                                                  "ini_open(\"open.ini\")",
                                                  "ini_write_real(\"s\", \"k\", 2)",
                                              });
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run, {"read", "0", "1"});
    const std::filesystem::path save = dir.Path() / "save" / "BytecodeGame";
    EXPECT_EQ(childprogram::ReadText(save / "scores.ini"), "[s]\r\nbest 999999;=\"1\"\r\n");
    EXPECT_EQ(childprogram::ReadText(save / "open.ini"), "[s]\r\nk=\"2.000000\"\r\n");
}

} // namespace
