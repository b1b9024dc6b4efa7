// The step's calls into the areas above the world, recorded beside the
// events: their place among the phases, a room change in the begin step
// that skips everything after it (drawing included), and the freeze of a
// game whose window lost the focus.

#include "world/step/StepFixture.h"

#include "assets/options/Options.h"
#include "world/run/RunState.h"
#include "world/step/WorldStep.h"

#include <algorithm>

namespace {

using namespace steptest;

// HookWindowActive takes no arguments, so its answer is kept here; SetUp puts it back to true for
// each test.
bool s_windowActive = true;

// The hooks write to the same log as the event handlers, so one list shows how both interleave.
void HookApplyRenderStates() {
    Log().push_back("render states");
}
void HookInput() {
    Log().push_back("input");
}
void HookPlatformTick() {
    Log().push_back("platform tick");
}
void HookNetwork() {
    Log().push_back("network");
}
void HookParticles() {
    Log().push_back("particles");
}
void HookDraw() {
    Log().push_back("draw");
}
bool HookWindowActive() {
    return s_windowActive;
}
// The subtype is logged because the step calls this hook three times, with 1, 0 and 2, each time
// ahead of the matching object events.
void HookSequenceEvent(int subtype) {
    Log().push_back("sequences step " + std::to_string(subtype));
}
void HookSequenceUpdate() {
    Log().push_back("sequences update");
}
void HookSpriteMessages() {
    Log().push_back("sprite messages");
}
// An opening marker logs "[" and its name, a closing one just "]", so nesting and unclosed
// sections show in the log. The second argument is ignored.
void HookMarkerBegin(const char* name, uint32_t) {
    Log().push_back(std::string("[") + name);
}
void HookMarkerEnd() {
    Log().push_back("]");
}

class StepHooksTest : public StepFixture {
protected:
    void SetUp() override {
        StepFixture::SetUp();
        s_windowActive = true;
        // Saved before a test changes it, since the options outlive the fixture.
        m_freeze = Game_Options().freezeInactive;
        StepHooks hooks{};
        hooks.inputUpdate = HookInput;
        hooks.networkPoll = HookNetwork;
        hooks.particleUpdate = HookParticles;
        hooks.draw = HookDraw;
        hooks.applyRenderStates = HookApplyRenderStates;
        hooks.platformTick = HookPlatformTick;
        hooks.windowActive = HookWindowActive;
        hooks.sequenceEvent = HookSequenceEvent;
        hooks.sequenceUpdate = HookSequenceUpdate;
        hooks.spriteMessages = HookSpriteMessages;
        hooks.markerBegin = HookMarkerBegin;
        hooks.markerEnd = HookMarkerEnd;
        WorldStep_SetHooks(hooks);
        // One object with begin, normal and end step is enough to place each hook relative to the
        // events. It gets its events before the lists are rebuilt, and the instance enters last.
        AddLoggingObject(0, {{kEventStep, 1}, {kEventStep, 0}, {kEventStep, 2}});
        ObjectLists_Rebuild();
        Enter(0, "i");
    }
    void TearDown() override {
        // Empty hooks keep later tests in the same program from calling these functions and
        // writing into their logs.
        WorldStep_SetHooks(StepHooks{});
        Game_Options().freezeInactive = m_freeze;
        StepFixture::TearDown();
    }
    bool m_freeze = false;
};

// Compares the whole log, so an extra, absent or moved call fails the test. The markers also show
// which section a call belongs to: "platform tick" falls inside the input section, "particles"
// inside the update section.
TEST_F(StepHooksTest, TheAreasAboveAreCalledInTheirPlacesAmongThePhases) {
    const int64_t steps = Run_State().stepCount;
    Run_Step();
    const std::vector<std::string> expected = {
        "render states", "[IO&Nimb", "input", "platform tick", "]",
        "[Update", "sequences step 1", "i begin step", "network", "sequences update",
        "sequences step 0", "i step", "sprite messages", "sequences step 2", "i end step",
        "particles", "]", "[Draw", "draw", "]",
        "[Scroll", "]", "[Garbage Collector", "]",
    };
    EXPECT_EQ(TakeLog(), expected);
    EXPECT_EQ(Run_State().stepCount, steps + 1);
}

TEST_F(StepHooksTest, ARoomChangeInTheBeginStepSkipsTheRestOfTheStepDrawingIncluded) {
    // The handler logs before the action sets the pending room, so "i begin step" is still the
    // last entry. The network hook, which normally comes next, is already skipped.
    Action() = [](CInstance*) { Run_SetPendingRoom(1); };
    const int64_t steps = Run_State().stepCount;
    Run_Step();
    const std::vector<std::string> expected = {
        "render states", "[IO&Nimb", "input", "platform tick", "]", "[Update", "sequences step 1",
        "i begin step", // "Update" stays open for the overlay to close
    };
    EXPECT_EQ(TakeLog(), expected);
    EXPECT_EQ(Run_State().stepCount, steps); // not a completed step
}

// The end step is counted as well, to show that the update phases still run.
TEST_F(StepHooksTest, DrawingOffSkipsOnlyTheDraw) {
    Run_State().drawingEnabled = false;
    Run_Step();
    // Drawing is switched back on straight after the step, because the run state is shared with
    // other tests.
    Run_State().drawingEnabled = true;
    const std::vector<std::string> log = TakeLog();
    // Counts entries equal to "draw"; the marker entry "[Draw" does not match.
    EXPECT_EQ(std::count(log.begin(), log.end(), "draw"), 0);
    EXPECT_EQ(std::count(log.begin(), log.end(), "i end step"), 1);
}

TEST_F(StepHooksTest, AGameThatFreezesStopsAfterTheInputWhileItsWindowIsInactive) {
    const struct {
        bool freeze;
        bool active;
        // Freezing needs both conditions: the option on and the window inactive. With the option
        // off, an inactive window still gets a full step.
        bool runs;
    } cases[] = {{true, false, false}, {true, true, true}, {false, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.freeze) + " " + std::to_string(c.active));
        Game_Options().freezeInactive = c.freeze;
        s_windowActive = c.active;
        // Read anew in each round, since the rounds that run raise the count: over the three cases
        // it grows by 0, 1 and 1.
        const int64_t steps = Run_State().stepCount;
        Run_Step();
        const std::vector<std::string> log = TakeLog();
        // Input is expected once even in the frozen case, so the freeze takes effect after the
        // input has been read.
        EXPECT_EQ(std::count(log.begin(), log.end(), "input"), 1);
        EXPECT_EQ(std::count(log.begin(), log.end(), "i step"), c.runs ? 1 : 0);
        EXPECT_EQ(std::count(log.begin(), log.end(), "draw"), c.runs ? 1 : 0);
        EXPECT_EQ(Run_State().stepCount, steps + (c.runs ? 1 : 0));
    }
}

} // namespace
