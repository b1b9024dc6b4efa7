// The composition root: the floors and the areas above the shell installed
// through Runner_InstallAreas, as every program does, and installed again
// (as the game's in-process tests do at every run) without changing
// anything; the built-in registration installs nothing more. The installs
// run in a child process, so the rest of the shell's tests keep the bare
// shell.

#include "shell/RunnerAreas.h"

#include "particles/Particles.h"
#include "render/pipeline/DrawPipeline.h"
#include "shell/Runner.h"
#include "shell/services/ShellHooks.h"
#include "world/room/RoomRun.h"
#include "world/save/VirtualButtons.h"
#include "world/step/WorldStep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// What one install puts in place, and who puts it there: the floors, the
// parts of the renderer once left to the built-in registration (fonts,
// display modes, the overlay) and the debugger, whose server start once
// installed it again.
struct RunnerAreasShellEntry {
    const char* what;
    bool (*set)(const ShellHooks&);
};
#define RUNNER_AREAS_ENTRY(owner, member) {owner " " #member, [](const ShellHooks& h) { return h.member != nullptr; }}
const RunnerAreasShellEntry kRunnerAreasShellEntries[] = {
    RUNNER_AREAS_ENTRY("the floors' profiler:", profilerInit),
    RUNNER_AREAS_ENTRY("the floors' profiler:", profilerFinish),
    RUNNER_AREAS_ENTRY("the fonts:", fontsFreeAll),
    RUNNER_AREAS_ENTRY("the fonts:", textShutdown),
    RUNNER_AREAS_ENTRY("the display modes:", applyPendingWindowSize),
    RUNNER_AREAS_ENTRY("the display modes:", displayReset),
    RUNNER_AREAS_ENTRY("the overlay:", drawVirtualButtons),
    RUNNER_AREAS_ENTRY("the overlay:", timingMarkerBegin),
    RUNNER_AREAS_ENTRY("the renderer:", initGraphics),
    RUNNER_AREAS_ENTRY("the debugger:", debugInitRemoteInterface),
    RUNNER_AREAS_ENTRY("the debugger:", tickDebugger),
    RUNNER_AREAS_ENTRY("the bytecode machine:", vmInit),
};
#undef RUNNER_AREAS_ENTRY

bool RunnerAreasTest_SameHooks(const ShellHooks& a, const ShellHooks& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}
bool RunnerAreasTest_SameHooks(const StepHooks& a, const StepHooks& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Exits with 0 when one install from empty tables sets every entry above,
// a second install and then the built-in registration leave the shell's and
// the step's tables as they were; otherwise prints what differs and exits
// with 1.
void RunnerAreasTest_OneInstallHasItAll() {
    std::string problems;
    Shell_SetHooks(ShellHooks{});
    WorldStep_SetHooks(StepHooks{});
    for (const RunnerAreasShellEntry& e : kRunnerAreasShellEntries)
        if (e.set(Shell_Hooks())) problems += std::string(e.what) + " set before the install\n";

    Runner_InstallAreas();
    for (const RunnerAreasShellEntry& e : kRunnerAreasShellEntries)
        if (!e.set(Shell_Hooks())) problems += std::string(e.what) + " not set by the install\n";
    if (!WorldStep_Hooks().markerBegin || !WorldStep_Hooks().draw)
        problems += "the step's markers or drawing not set by the install\n";

    // The window is GL-capable unless RUNNER_GPU picks the null device.
    const struct {
        const char* gpu;
        bool gl;
    } gpus[] = {{"null", false}, {"gl", true}, {"capture", true}, {nullptr, true}};
    for (const auto& g : gpus) {
        if (g.gpu)
            setenv("RUNNER_GPU", g.gpu, 1);
        else
            unsetenv("RUNNER_GPU");
        const bool gl = !Shell_Hooks().windowNeedsGl || Shell_Hooks().windowNeedsGl();
        if (gl != g.gl)
            problems += std::string("RUNNER_GPU=") + (g.gpu ? g.gpu : "(unset)") + ": GL window " +
                        (gl ? "asked" : "not asked") + "\n";
    }

    const ShellHooks shell = Shell_Hooks();
    const StepHooks step = WorldStep_Hooks();
    Runner_InstallAreas();
    if (!RunnerAreasTest_SameHooks(shell, Shell_Hooks())) problems += "the second install changed the shell's hooks\n";
    if (!RunnerAreasTest_SameHooks(step, WorldStep_Hooks())) problems += "the second install changed the step's hooks\n";
    InitQVLFunctions(2);
    if (!RunnerAreasTest_SameHooks(shell, Shell_Hooks())) problems += "the registration changed the shell's hooks\n";
    if (!RunnerAreasTest_SameHooks(step, WorldStep_Hooks())) problems += "the registration changed the step's hooks\n";
    std::fputs(problems.c_str(), stderr);
    std::fflush(stderr);
    std::_Exit(problems.empty() ? 0 : 1);
}

TEST(RunnerAreas, OneInstallPutsTheFloorsAndEveryPartInPlaceAndTheRegistrationAddsNothing) {
    EXPECT_EXIT(RunnerAreasTest_OneInstallHasItAll(), ::testing::ExitedWithCode(0), "");
}

} // namespace
