/*
 * Installs fakes held in the fixture as the window system and display outputs, and puts the global
 * window, pacing and display state into a known start before each test. A derived fixture runs
 * this SetUp before its own and this TearDown after its own, so whatever it installs sits on a
 * working null device and is gone before the fakes are withdrawn.
 */
#pragma once
// The display on a fake machine: the null GPU device at 640 x 480, a
// scripted window on a 1024 x 768 desktop and a fake display mode.

#include "render/gpu/GpuTestSupport.h"

#include "core/services/ShellServices.h"
#include "platform/DisplayOutputs.h"
#include "platform/WindowScripted.h"
#include "render/display/DisplayModes.h"
#include "shell/MainLoop.h"
#include "shell/Window.h"
#include "shell/WindowGeometry.h"
#include "shell/services/ShellHooks.h"
#include "world/step/WorldStep.h"

class DisplayFakeTest : public GpuNullTest {
protected:
    void SetUp() override {
        GpuNullTest::SetUp();
        platform::WindowSystem_Set(&window);
        platform::DisplayOutputs_Set(&outputs);
        window.open = true;
        window.clientWidth = 640;
        window.clientHeight = 480;
        window.metrics.captionHeight = 20;
        window.metrics.frameWidth = 4;
        Window_Info() = WindowInfo{};
        Window_Info().exists = true;
        Window_Info().width = 640;
        Window_Info().height = 480;
        Window_Info().pendingWidth = Window_Info().pendingHeight = -1;
        // No client size left over from an earlier test: Window_Info holds it.
        Window_SetCurrentSize(0, 0);
        Run_Pacing().displayResetCountdown = 0;
        savedOptions = Runner_Options();
        Display_State() = DisplayModeState{};
        Display_SyncFromDevice();
        // Drops the calls recorded during the setup, so Moves counts only what the test itself
        // causes.
        window.calls.clear();
        log.text.clear();
    }
    void TearDown() override {
        GR_SetMSAASamples(0);
        Runner_Options() = savedOptions;
        Run_Pacing() = FramePacing{};
        Display_State() = DisplayModeState{};
        Window_Info() = WindowInfo{};
        Shell_ResetHooks();
        // Only the two marker hooks are cleared; the other step hooks are read back and kept as
        // they are.
        StepHooks step = WorldStep_Hooks();
        step.markerBegin = nullptr;
        step.markerEnd = nullptr;
        WorldStep_SetHooks(step);
        Display_SetBeforeDialogHook(nullptr);
        // The fakes are members of this fixture, so the global pointers must let go of them before
        // it is destroyed.
        platform::DisplayOutputs_Set(nullptr);
        platform::WindowSystem_Set(nullptr);
        GpuNullTest::TearDown();
    }
    int Moves() const {
        int moves = 0;
        for (const std::string& call : window.calls) moves += call == "move";
        return moves;
    }

    platform::WindowScripted window;
    platform::DisplayOutputsFake outputs;
    RunnerOptions savedOptions;
};
