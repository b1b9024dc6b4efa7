// Assembly programs made into one-room games by the databuild tool and run
// by the shipped runner: the names the vm game tests know, over the shared
// helper.
#pragma once

#include "support/AssemblyGame.h"

namespace vmgame {

using assemblygame::BuildAndRun;
using assemblygame::ExpectLines;
using assemblygame::ExpectOrderlyEnd;
using assemblygame::GameDirectory;
using assemblygame::Program;
using assemblygame::ReadProgram;
using assemblygame::Run;
using assemblygame::RunOptions;

// The run's environment, two frames at most.
inline std::vector<std::string> Environment(const std::filesystem::path& dir,
                                            const std::vector<std::string>& extra = {}) {
    std::vector<std::string> env = {"RUNNER_FRAMES=2"};
    env.insert(env.end(), extra.begin(), extra.end());
    return assemblygame::Environment(dir, env);
}

// A test of one program file of RUNNER_VM_GAMES after another, in a
// directory of the test's own.
class GameFixture : public ::testing::Test {
protected:
    using Run = assemblygame::Run;

    Run BuildAndRun(const std::string& name, const RunOptions& options = {}) {
        return assemblygame::BuildAndRun(dir.Path(), std::filesystem::path(RUNNER_VM_GAMES) / (name + ".asm"),
                                         options);
    }
    static void ExpectLines(const Run& run, const std::vector<std::string>& expected) {
        assemblygame::ExpectLines(run, expected);
    }
    static void ExpectOrderlyEnd(const Run& run, bool failed) { assemblygame::ExpectOrderlyEnd(run, failed); }

    GameDirectory dir;
};

} // namespace vmgame
