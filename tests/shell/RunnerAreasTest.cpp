// The composition root: the areas above the shell installed through
// Runner_InstallAreas, as every program does, and installed again (as the
// game's in-process tests do at every run) without changing anything. The
// installs run in a child process, so the rest of the shell's tests keep
// the bare shell.

#include "shell/RunnerAreas.h"

#include "particles/Particles.h"
#include "render/pipeline/DrawPipeline.h"
#include "world/room/RoomRun.h"
#include "world/save/VirtualButtons.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const char* const kRunnerAreasEventNames[kRoomRunEventCount] = {"room start", "room end", "game end"};

void RunnerAreasTest_First() {}
void RunnerAreasTest_Last() {}

int RunnerAreasTest_Place(const std::vector<RoomRunListener>& list, RoomRunListener listener) {
    const auto found = std::find(list.begin(), list.end(), listener);
    return found == list.end() ? -1 : int(found - list.begin());
}

// Installs the areas twice between listeners of the test's own and exits
// with 0 when every list is as the first install left it, with each of the
// areas' listeners once and in install order; otherwise prints what differs
// and exits with 1.
void RunnerAreasTest_InstallTwice() {
    std::string problems;
    // The child starts from what earlier tests of the process left: the
    // lists are emptied first.
    for (int e = 0; e < kRoomRunEventCount; ++e) {
        for (RoomRunListener listener : std::vector<RoomRunListener>(RoomRun_Listeners(RoomRunEvent(e))))
            RoomRun_RemoveListener(RoomRunEvent(e), listener);
        RoomRun_AddListener(RoomRunEvent(e), RunnerAreasTest_First);
    }
    Runner_InstallAreas();
    std::vector<RoomRunListener> once[kRoomRunEventCount];
    for (int e = 0; e < kRoomRunEventCount; ++e) {
        once[e] = RoomRun_Listeners(RoomRunEvent(e));
        if (once[e].size() < 2) problems += std::string(kRunnerAreasEventNames[e]) + ": no area listens\n";
        RoomRun_AddListener(RoomRunEvent(e), RunnerAreasTest_Last);
    }
    Runner_InstallAreas();
    for (int e = 0; e < kRoomRunEventCount; ++e) {
        std::vector<RoomRunListener> expected = once[e];
        expected.push_back(RunnerAreasTest_Last);
        if (RoomRun_Listeners(RoomRunEvent(e)) != expected)
            problems += std::string(kRunnerAreasEventNames[e]) + ": the second install changed the listeners (" +
                        std::to_string(RoomRun_Listeners(RoomRunEvent(e)).size()) + " instead of " +
                        std::to_string(expected.size()) + ")\n";
    }
    // Areas installed earlier listen earlier: the particles before the
    // window's virtual buttons and the renderer's window area.
    const std::vector<RoomRunListener>& started = RoomRun_Listeners(RoomRunEvent::RoomStarted);
    const std::vector<RoomRunListener>& ended = RoomRun_Listeners(RoomRunEvent::RoomEnded);
    const int particlesStart = RunnerAreasTest_Place(started, ParticleSystem_RoomStart);
    const int windowArea = RunnerAreasTest_Place(started, Graphics_ResizeForRoom);
    const int particlesEnd = RunnerAreasTest_Place(ended, ParticleSystem_RoomEnd);
    const int virtualButtons = RunnerAreasTest_Place(ended, IO_ClearVirtualButtons);
    if (!(0 < particlesStart && particlesStart < windowArea))
        problems += "room start: particles at " + std::to_string(particlesStart) + ", window area at " +
                    std::to_string(windowArea) + "\n";
    if (!(0 < particlesEnd && particlesEnd < virtualButtons))
        problems += "room end: particles at " + std::to_string(particlesEnd) + ", virtual buttons at " +
                    std::to_string(virtualButtons) + "\n";
    std::fputs(problems.c_str(), stderr);
    std::fflush(stderr);
    // Straight out: the areas' exit handlers have nothing of this process to close.
    std::_Exit(problems.empty() ? 0 : 1);
}

TEST(RunnerAreas, InstalledTwiceEachListenerIsThereOnceInInstallOrder) {
    EXPECT_EXIT(RunnerAreasTest_InstallTwice(), ::testing::ExitedWithCode(0), "");
}

} // namespace
