// The support built-ins behind function references and constructors as a
// game reaches them: programs of tests/vm/games built by the databuild tool
// and run by the shipped runner with RUNNER_BYTECODE=1.

#include "support/GameBuild.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

namespace supportfs = std::filesystem;

// The header flag of the arguments mode (and the standard objects).
constexpr uint32_t kArgumentsModeHeader = 0x8000;

class SupportBuiltinsGame : public vmgame::GameFixture {
protected:
    // Builds the program with its scripts under their full names, a script
    // whose line ends in "!" marked as a constructor, and runs it.
    vmgame::Run BuildAndRunConstructors(const std::string& name) {
        const vmgame::Program p = vmgame::ReadProgram(supportfs::path(RUNNER_VM_GAMES) / (name + ".asm"));
        const supportfs::path& at = dir.Path();
        std::ofstream(at / "main.asm") << p.main;
        std::string scripts, entries = R"({"name": "qvl_Object_obj_main_Create_0", "assembly": "main.asm"})";
        for (size_t i = 0; i < p.scripts.size(); ++i) {
            std::string script = p.scripts[i].first;
            const bool constructor = !script.empty() && script.back() == '!';
            if (constructor) script.pop_back();
            std::ofstream(at / (script + ".asm")) << p.scripts[i].second;
            const uint32_t code = uint32_t(i + 1) | (constructor ? 0x80000000u : 0u);
            scripts += std::string(i ? ", " : "") + R"({"name": "qvl_Script_)" + script + R"(", "code": )" +
                       std::to_string(code) + "}";
            entries += R"(, {"name": "qvl_Script_)" + script + R"(", "assembly": ")" + script + R"(.asm"})";
        }
        assemblygame::Build(at, assemblygame::ManifestHead(kArgumentsModeHeader) + R"(  {"id": "SCPT", "scripts": [)" +
                                    scripts + R"(]},
  {"id": "CODE", "layout": "new", "entries": [)" + entries +
                                    R"(]},
  {"id": "VARI", "layout": "new", "globals": 0, "instances": 0, "locals": 0, "variables": []},
  {"id": "FUNC", "layout": "new", "functions": []},
)" + assemblygame::OneRoomOfMain());
        return assemblygame::RunData(at, {}, {"RUNNER_FRAMES=2"});
    }
};

TEST_F(SupportBuiltinsGame, DerivedConstructorRunsItsOwnStaticBlockAfterCopyingTheParents) {
    const vmgame::Run run = BuildAndRunConstructors("support_copystatic");
    ExpectOrderlyEnd(run, false);
    ExpectLines(run, {"child static init ran", "child static", "parent static", "child static"});
}

TEST_F(SupportBuiltinsGame, AnElementWriteOfAStaticArrayGoesIntoTheStructsOwnCopy) {
    const vmgame::Run run = BuildAndRunConstructors("support_static_element");
    ExpectOrderlyEnd(run, false);
    ExpectLines(run, {"[ 1,9,3 ]", "[ 1,2,3 ]"});
}

TEST_F(SupportBuiltinsGame, FunctionsReadTheScopesTheyWereMadeInAfterThoseCallsReturned) {
    // Each step calls the functions, then asks for a full collection: the
    // scopes must outlive their calls and every collection.
    vmgame::RunOptions options;
    options.infoFlags = kArgumentsModeHeader;
    options.environment = {"RUNNER_FRAMES=4"};
    const vmgame::Run run = BuildAndRun("support_closures", options);
    ExpectOrderlyEnd(run, false);
    ExpectLines(run, {"7", "9", "mid", "outer", "7", "9", "mid", "outer", "7", "9", "mid", "outer"});
}

TEST_F(SupportBuiltinsGame, CallsOfAFunctionArePaddedToItsScriptsArgumentCount) {
    vmgame::RunOptions options;
    options.infoFlags = kArgumentsModeHeader;
    const vmgame::Run run = BuildAndRun("support_length", options);
    ExpectOrderlyEnd(run, false);
    ExpectLines(run, {"3", "arguments:", "3", "undefined"});
}

} // namespace
