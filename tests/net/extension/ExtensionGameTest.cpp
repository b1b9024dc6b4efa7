// Libraries a game defines with external_define, run by the shipped runner:
// the callbacks a "RegisterCallbacks" export receives are used as a C
// library calls them.
#include "vm/support/CallScript.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

class ExtensionGame : public ::testing::Test {
protected:
    assemblygame::GameDirectory dir{"extension-game"};
};

std::string ExtensionGame_Define(const std::string& variable, const std::string& name, int arguments) {
    std::string call = variable + " = external_define(\"" + EXTERNAL_CALL_FIXTURE + "\", \"" + name +
                       "\", 0, 0, " + std::to_string(arguments);
    for (int i = 0; i < arguments; ++i)
        call += ", 0";
    return call + ")";
}

// The map callback takes a count and then (key, real, text) per pair: a
// library thread's event arrives with its pairs and the keys it added after,
// a pair with no key or text is kept under the empty key with its real, and a
// count below zero or past the bound is refused with -1 before any pair is
// read.
TEST_F(ExtensionGame, LibrariesBuildEventMapsFromACountAndItsTriples) {
    const std::vector<std::string> create = {
        ExtensionGame_Define("reg", "fixture_RegisterCallbacks", 4),
        ExtensionGame_Define("raise", "fixture_raise_event", 1),
        ExtensionGame_Define("wait", "fixture_wait_event", 0),
        ExtensionGame_Define("make", "fixture_create_map", 1),
        "show external_call(make, -1)",
        "show external_call(make, 100000)",
        "m = external_call(make, 3)",
        "show ds_map_size(m)",
        "show ds_map_find_value(m, \"\")",
        "show ds_map_find_value(m, \"text\")",
        "show ds_map_find_value(m, \"real\")",
        "show external_call(raise, 21)",
        "external_call(wait)",
        "show \"raised\""};
    const std::vector<std::string> social = {"show ds_map_find_value(builtin.async_load, \"event_type\")",
                                             "show ds_map_find_value(builtin.async_load, \"value\")",
                                             "show ds_map_find_value(builtin.async_load, \"twice\")",
                                             "show ds_map_find_value(builtin.async_load, \"from\")",
                                             "show ds_map_size(builtin.async_load)"};
    const auto& d = dir.Path();
    std::ofstream(d / "create.asm") << callscript::Assemble(create);
    std::ofstream(d / "step.asm") << "    exit.i\n";
    std::ofstream(d / "social.asm") << callscript::Assemble(social);
    assemblygame::Build(d, assemblygame::NetworkGameManifest("extgame", "ExtGame", "Ext Game", 70, "social.asm"));
    const assemblygame::Run run = assemblygame::RunData(d, {}, {"RUNNER_FRAMES=4"});
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run, {"-1", "-1", "3", "4", "t", "-2.25", "1", "raised"});
    assemblygame::ExpectLines(run, {"fixture", "21", "42", "thread", "4"});
}

// A game names its library as "name.dll"; the library beside the game is
// found under its Linux name, a bare name and one with a folder alike,
// wherever the runner was started from.
TEST_F(ExtensionGame, OtherNamesOfALibraryAreFoundBesideTheGame) {
    struct Case {
        const char* given;
        const char* placed;
    } cases[] = {
        {"fixture.dll", "libfixture.so"},
        {"fixture.version.dll", "fixture_x64.so"},
        {"lib/fixture.dll", "lib/libfixture_arm64.so"},
    };
    const auto& d = dir.Path();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        std::filesystem::remove_all(d / "lib");
        std::filesystem::create_directories(d / "lib");
        std::filesystem::copy_file(EXTERNAL_CALL_FIXTURE, d / c.placed,
                                   std::filesystem::copy_options::overwrite_existing);
        const assemblygame::Run run = callscript::RunStatements(
            d, {std::string("add = external_define(\"") + c.given + "\", \"fixture_add\", 0, 0, 2, 0, 0)",
                "show external_call(add, 2, 3.25)"});
        assemblygame::ExpectOrderlyEnd(run, false);
        assemblygame::ExpectLines(run, {"5.25", "end"});
        std::filesystem::remove(d / c.placed);
    }
}

} // namespace
