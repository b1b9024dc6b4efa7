// Try blocks and unwinding as a game meets them: throws from called
// scripts, runtime errors of built-ins, finally-only blocks, a block whose
// stack grew under it, and a throw nothing catches. Each program is built
// by the databuild tool and run by the shipped runner with RUNNER_BYTECODE=1.

#include "support/GameBuild.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace efs = std::filesystem;

class ExceptionsGame : public ::testing::Test {
protected:
    vmgame::Run Play(const std::string& program) {
        return vmgame::BuildAndRun(dir.Path(), efs::path(RUNNER_VM_GAMES) / (program + ".asm"));
    }

    vmgame::GameDirectory dir;
};

TEST_F(ExceptionsGame, ACaughtExceptionResumesTheHandlerFrame) {
    struct Case {
        const char* program;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        // The value thrown, then the caller's own argument 0 (7, not the
        // callee's 2), then the event after the call.
        {"exc_callee", {"boom", "7", "after"}},
        // A runtime error of a built-in arrives as the error's message.
        {"exc_builtin", {"array_get :: Index [5] out of range [3]", "after"}},
        // No catch target: the finally code gets the value.
        {"exc_finally", {"thrown", "finally"}},
        // The end of a finally block throws the pending value on outwards.
        {"exc_rethrow", {"finally", "inner value"}},
        // 3000 frames deep: the value, then what the block had on its stack.
        {"exc_deep", {"bottom", "5"}},
        // Thrown inside a run a built-in started: that run ends by itself.
        {"exc_nested", {"nested", "after"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        const vmgame::Run run = Play(c.program);
        vmgame::ExpectOrderlyEnd(run, false);
        vmgame::ExpectLines(run, c.lines);
        EXPECT_EQ(run.output.find("Unable to find a handler"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("not reached"), std::string::npos) << run.output;
    }
}

TEST_F(ExceptionsGame, AThrowNothingCatchesIsReportedWithoutACallStack) {
    const vmgame::Run run = Play("exc_unhandled");
    vmgame::ExpectLines(run, {"Unable to find a handler for exception lost", "NO CALLSTACK"});
    EXPECT_EQ(run.output.find("not reached"), std::string::npos) << run.output;
    vmgame::ExpectOrderlyEnd(run, true);
}

} // namespace
