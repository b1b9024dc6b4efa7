// Until a debugger installs, the machine behaves as if none were connected:
// plain interpretation, nothing to serve, and a breakpoint stops.
#include "vm/DebugInterpreter.h"
#include "vm/VMDebugger.h"

#include <gtest/gtest.h>

namespace {

VMDebugStepState g_debuggerOwnState;
int g_debuggerTicks = 0;

} // namespace

TEST(VMDebuggerDefault, WithoutADebuggerNothingIsServedAndTheMachineKeepsItsOwnState) {
    VM_SetDebuggerHooks(nullptr);
    EXPECT_FALSE(VM_DebuggerServing());
    EXPECT_FALSE(VM_DebugLoopActive());
    EXPECT_FALSE(VM_DebuggerWaitWhilePaused());
    VM_DebuggerTick();
    VM_DebuggerProfilerSetPaused(true);
    const uint8_t condition[4] = {1, 2, 3, 4};
    EXPECT_TRUE(VM_DebuggerConditionStops(condition, sizeof condition)) << "a condition nobody can evaluate stops";
    EXPECT_EQ(VM_DebugStepState().stepKind, -1);
    EXPECT_FALSE(VM_DebugStepState().installationSuspended);

    // Installed hooks are what the machine asks; removing them restores the
    // machine's own state as it was.
    VM_DebugStepState().stepLine = 7;
    static const VMDebuggerHooks hooks = {
        [] { return &g_debuggerOwnState; }, [] { return true; }, [] { ++g_debuggerTicks; }, [] { return true; },
        [](const uint8_t*, size_t size) { return size > 4; }, nullptr,
    };
    VM_SetDebuggerHooks(&hooks);
    EXPECT_EQ(&VM_DebugStepState(), &g_debuggerOwnState);
    EXPECT_TRUE(VM_DebugLoopActive());
    VM_DebuggerTick();
    EXPECT_EQ(g_debuggerTicks, 1);
    EXPECT_TRUE(VM_DebuggerWaitWhilePaused());
    EXPECT_FALSE(VM_DebuggerConditionStops(condition, sizeof condition));
    VM_DebuggerProfilerSetPaused(true);
    VM_SetDebuggerHooks(nullptr);
    EXPECT_NE(&VM_DebugStepState(), &g_debuggerOwnState);
    EXPECT_EQ(VM_DebugStepState().stepLine, 7);
    VM_DebugStepState().stepLine = -1;
}
