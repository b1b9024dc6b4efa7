#include "net/platform/PlatformTestSupport.h"

#include "data/containers/DsCore.h"
#include "data/services/AsyncRequests.h"
#include "shell/Window.h"
#include "world/step/WorldStep.h"

namespace {

using platformtest::Args;
using platformtest::CapturedLog;
using platformtest::PlatformWorld;
using platformtest::Result;

class PlatformStep : public PlatformWorld {
protected:
    void SetUp() override {
        PlatformWorld::SetUp();
        savedStep = WorldStep_Hooks();
        // Clears what an earlier step left.
        PlatformServices_Process();
        PlatformServices_Process();
        CapturedLog().clear();
    }
    void TearDown() override {
        WorldStep_SetHooks(savedStep);
        ScriptCallbacks_QueueId() = -1;
        PlatformWorld::TearDown();
    }
    StepHooks savedStep{};
};

TEST_F(PlatformStep, FocusLossPausesExactlyOneStep) {
    StepHooks hooks{};
    hooks.platformTick = PlatformServices_Process;
    WorldStep_SetHooks(hooks);
    PlatformServices_RegisterPauseEvent();
    PlatformServices_RegisterPauseEvent(); // two before one step count as one
    Run_Step();
    EXPECT_EQ(Real("os_is_paused"), 1.0);
    EXPECT_EQ(CapturedLog(), "Pause event has been registered for this frame\n");
    CapturedLog().clear();
    Run_Step();
    EXPECT_EQ(Real("os_is_paused"), 0.0);
    EXPECT_EQ(CapturedLog(), "Pause event has been unregistered\n");
    CapturedLog().clear();
    Run_Step();
    EXPECT_EQ(Real("os_is_paused"), 0.0);
    EXPECT_EQ(CapturedLog(), "");
}

// The window procedure raises the event only when another program takes
// the activation.
TEST_F(PlatformStep, DeactivationByAnotherProgramRaisesThePauseEvent) {
    PlatformServices_Install();
    Window_Proc(kWmActivate, 0, 0x1234); // another window of this program
    PlatformServices_Process();
    EXPECT_FALSE(PlatformServices_IsPaused());
    Window_Proc(kWmActivate, 1, 0); // activated
    PlatformServices_Process();
    EXPECT_FALSE(PlatformServices_IsPaused());
    Window_Proc(kWmActivate, 0, 0);
    PlatformServices_Process();
    EXPECT_TRUE(PlatformServices_IsPaused());
    PlatformServices_Process();
    EXPECT_FALSE(PlatformServices_IsPaused());
}

TEST_F(PlatformStep, CallbackQueueDropsStrayValuesAndShortRecords) {
    ScriptCallbacks_QueueId() = -1;
    ScriptCallbacks_Run(); // no queue: nothing to do
    InitDSFunctions();
    Args none;
    const int queue = int(Real("ds_queue_create", none));
    ScriptCallbacks_QueueId() = queue;
    {
        // A string and a negative number are no script index; then a record
        // of an unknown script claiming more arguments than remain.
        Args values;
        values.Num(queue).Str("stray").Num(-3).Num(99999).Num(5).Str("only one");
        Result r;
        Call(r, "ds_queue_enqueue", values);
    }
    // The asynchronous phase runs the queued calls first.
    PlatformServices_Install();
    Async_DispatchPending();
    Args id;
    id.Num(queue);
    EXPECT_EQ(Real("ds_queue_size", id), 0.0);
    Result destroyed;
    Call(destroyed, "ds_queue_destroy", id);
}

} // namespace
