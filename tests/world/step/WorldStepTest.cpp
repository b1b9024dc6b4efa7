// One whole step: the order of every event kind the step raises, the early
// return on a pending room change, and the stamp that keeps instances made
// during a pass out of it.

#include "world/step/StepFixture.h"

#include "world/run/RunState.h"

namespace {

using namespace steptest;

class WorldStepTest : public StepFixture {};

// Two objects answering every event of the step's phases, on one 10x10
// sprite: A follows a 10-pixel path at speed 10 (it ends this step) and runs
// a timeline with a moment at 0; B moves by hspeed 6 out of a 110-wide room
// and ends overlapping A.
TEST_F(WorldStepTest, OneStepRaisesItsEventsInThePhaseOrder) {
    AddSprite(1, 10, 10);
    AddLoggingObject(0,
                     {{kEventStep, 1}, {kEventAlarm, 0}, {kEventStep, 0}, {kEventOther, 8}, {kEventOther, 0},
                      {kEventCollision, 1}, {kEventStep, 2}},
                     1);
    AddLoggingObject(1,
                     {{kEventStep, 1}, {kEventAlarm, 1}, {kEventStep, 0}, {kEventOther, 8}, {kEventOther, 0},
                      {kEventCollision, 0}, {kEventStep, 2}},
                     1);
    ObjectLists_Rebuild();
    m_room.width = 110;
    Collision_EnsureTree();
    CInstance* a = Enter(0, "A", 100, 100);
    CInstance* b = Enter(1, "B", 105, 100);
    Collision_InsertInstance(a);
    Collision_InsertInstance(b);
    a->SetAlarm(0, 1);
    b->SetAlarm(1, 1);
    b->hspeed = 6;
    const int path = Path_Add();
    Path_Get(path)->SetClosed(false);
    Path_Get(path)->AddPoint(0, 0, 100);
    Path_Get(path)->AddPoint(10, 0, 100);
    Instance_StartPath(a, path, 10, 1, 0, true, kPathActionStop);
    RunTimeline(a, AddTimeline({0}), 0, 1, false);
    const int64_t steps = Run_State().stepCount;

    World_Step();

    const std::vector<std::string> expected = {
        "A begin step", "B begin step", "A moment 0",  "A alarm 0",       "B alarm 1",
        "A step",       "B step",       "A other 8",   "B other 0",       "B collision 0",
        "A collision 1", "A end step",  "B end step",
    };
    EXPECT_EQ(TakeLog(), expected);
    EXPECT_EQ(Run_State().stepCount, steps + 1);
    EXPECT_EQ(a->xprevious, 100.0f); // taken before the motion
    EXPECT_EQ(b->xprevious, 105.0f);
    EXPECT_EQ(b->x, 111.0f);
}

TEST_F(WorldStepTest, APendingRoomChangeEndsTheStepAfterThePhaseThatAskedForIt) {
    AddLoggingObject(0, {{kEventStep, 1}, {kEventAlarm, 0}, {kEventStep, 0}, {kEventStep, 2}});
    ObjectLists_Rebuild();
    CInstance* first = Enter(0, "first");
    Enter(0, "second");
    first->SetAlarm(0, 1);
    Action() = [first](CInstance* instance) {
        if (instance == first && Event_Context().eventType == kEventStep) Run_SetPendingRoom(3);
    };
    World_Step();
    // The gate refuses the rest of the begin-step pass; no later phase runs.
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"first begin step"});
    EXPECT_EQ(first->GetAlarm(0), 1);
}

TEST_F(WorldStepTest, AnInstanceMadeDuringAPassWaitsForTheNextPhase) {
    AddLoggingObject(0, {{kEventStep, 0}, {kEventStep, 2}});
    ObjectLists_Rebuild();
    Enter(0, "maker");
    CInstance* made = nullptr;
    Action() = [&](CInstance* instance) {
        if (made || instance != m_made.front()) return;
        made = Enter(0, "made");
    };
    World_Step();
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"maker step", "maker end step", "made end step"}));
    World_Step();
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"maker step", "made step", "maker end step", "made end step"}));
}

TEST_F(WorldStepTest, PreviousPositionsAreTakenEveryStepBeforeTheEvents) {
    AddLoggingObject(0, {{kEventStep, 1}});
    ObjectLists_Rebuild();
    CInstance* i = Enter(0, "i", 10, 20);
    Action() = [](CInstance* instance) {
        Instance_SetPosition(instance, instance->x + 5, instance->y);
    };
    World_Step();
    EXPECT_EQ(i->xprevious, 10.0f);
    EXPECT_EQ(i->yprevious, 20.0f);
    World_Step();
    EXPECT_EQ(i->xprevious, 15.0f);
    EXPECT_EQ(i->x, 20.0f);
}

TEST_F(WorldStepTest, NoRoomMeansNoPhaseRuns) {
    AddLoggingObject(0, {{kEventStep, 1}, {kEventStep, 0}});
    ObjectLists_Rebuild();
    Enter(0, "i");
    Room_SetCurrent(nullptr);
    World_Step();
    EXPECT_TRUE(TakeLog().empty());
}

// Timelines are advanced only when one was running when the step began: a
// timeline started by begin step waits for the next step.
TEST_F(WorldStepTest, ATimelineStartedDuringTheStepRunsFromTheNextStep) {
    AddLoggingObject(0, {{kEventStep, 1}});
    ObjectLists_Rebuild();
    CInstance* i = Enter(0, "i");
    const int timeline = AddTimeline({0});
    Action() = [&](CInstance* instance) {
        if (Event_Context().eventType == kEventStep && !instance->pathTimeline)
            RunTimeline(instance, timeline, 0, 1, false);
    };
    World_Step();
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"i begin step"});
    EXPECT_EQ(Instance_GetTimelinePosition(i), 0.0f);
    World_Step();
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"i begin step", "i moment 0"}));
}

} // namespace
