// An assembly program of tests/vm/games built into a one-room game and run
// by the shipped runner: the names the variable tests know, over the shared
// helper.
#pragma once

#include "support/AssemblyGame.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace gamerun {

using assemblygame::ExpectLines;
using assemblygame::ExpectOrderlyEnd;
using assemblygame::Run;
using GameProgram = assemblygame::Program;

inline GameProgram ReadGameProgram(const std::filesystem::path& path) {
    return assemblygame::ReadProgram(path);
}

// The test's own directory, named by the prefix and the test.
class GameDir {
public:
    explicit GameDir(const std::string& prefix) : m_dir(prefix, false), path(m_dir.Path()) {}

private:
    assemblygame::GameDirectory m_dir;

public:
    std::filesystem::path path;
};

inline std::vector<std::string> Environment(const std::filesystem::path& dir) {
    return assemblygame::Environment(dir, {"RUNNER_FRAMES=2"});
}

// Builds games/<name>.asm with the header's info flags and runs it.
inline Run BuildAndRun(const std::filesystem::path& dir, const std::string& name, uint32_t infoFlags = 0) {
    assemblygame::RunOptions options;
    options.infoFlags = infoFlags;
    return assemblygame::BuildAndRun(dir, std::filesystem::path(RUNNER_VM_GAMES) / (name + ".asm"), options);
}

} // namespace gamerun
