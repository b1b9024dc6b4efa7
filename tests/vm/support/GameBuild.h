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

} // namespace vmgame
