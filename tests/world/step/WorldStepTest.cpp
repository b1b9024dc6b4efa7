// One whole step: the order of every event kind the step raises, the early
// return on a pending room change, and the stamp that keeps instances made
// during a pass out of it.

#include "world/step/StepFixture.h"

#include "world/run/RunState.h"
#include "world/support/FakePhysics.h"

#include "assets/header/GameHeader.h"
#include "core/base/Timing.h"

#include <algorithm>

namespace {

using namespace steptest;

// Adds nothing to StepFixture, but gives the tests of the whole step a suite name of their own.
// The usual order in them matters: add objects with their handlers, rebuild the object lists,
// enter the instances, then call Run_Step and compare the log.
class WorldStepTest : public StepFixture {};

// Two objects answering every event of the step's phases, on one 10x10
// sprite: A follows a 10-pixel path at speed 10 (it ends this step) and runs
// a timeline with a moment at 0; B moves by hspeed 6 out of a 110-wide room
// and ends overlapping A.
TEST_F(WorldStepTest, OneStepRaisesItsEventsInThePhaseOrder) {
    AddSprite(1, 10, 10);
    AddLoggingObject(0,
                     {{kEventStep, 1},
                      {kEventAlarm, 0},
                      {kEventStep, 0},
                      {kEventOther, 8},
                      {kEventOther, 0},
                      {kEventCollision, 1},
                      {kEventStep, 2}},
                     1);
    AddLoggingObject(1,
                     {{kEventStep, 1},
                      {kEventAlarm, 1},
                      {kEventStep, 0},
                      {kEventOther, 8},
                      {kEventOther, 0},
                      {kEventCollision, 0},
                      {kEventStep, 2}},
                     1);
    // Rebuilt after the last object is added, so that the lists the step walks hold the handlers
    // of both objects.
    ObjectLists_Rebuild();
    m_room.width = 110;
    // The tree has to exist before the two inserts below, which put A and B where the collision
    // pass can find them.
    Collision_EnsureTree();
    CInstance* a = Enter(0, "A", 100, 100);
    CInstance* b = Enter(1, "B", 105, 100);
    Collision_InsertInstance(a);
    Collision_InsertInstance(b);
    // An alarm of 1 runs out on the next count, so both alarms fire in the single step under test.
    a->SetAlarm(0, 1);
    b->SetAlarm(1, 1);
    b->hspeed = 6;
    const int path = Path_Add();
    // An open path ends at its last point, 10 pixels along, which one step at speed 10 reaches. A
    // closed one would lead back to the start as well, and the path-end event would not come in
    // this step.
    Path_Get(path)->SetClosed(false);
    Path_Get(path)->AddPoint(0, 0, 100);
    Path_Get(path)->AddPoint(10, 0, 100);
    Instance_StartPath(a, path, 10, 1, 0, true, kPathActionStop);
    RunTimeline(a, AddTimeline({0}), 0, 1, false);
    const int64_t steps = Run_State().stepCount;

    Run_Step();

    // Read as phases: begin step, timeline moments, alarms, step, path end (other 8), outside the
    // room (other 0), collisions, end step. Both objects handle 8 and 0, yet A alone has a path to
    // finish and B alone leaves the room, so each of those events appears once. In the collision
    // phase B's event is expected before A's.
    const std::vector<std::string> expected = {
        "A begin step",  "B begin step", "A moment 0", "A alarm 0", "B alarm 1",
        "A step",        "B step",       "A other 8",  "B other 0", "B collision 0",
        "A collision 1", "A end step",   "B end step",
    };
    EXPECT_EQ(TakeLog(), expected);
    EXPECT_EQ(Run_State().stepCount, steps + 1);
    EXPECT_EQ(a->xprevious, 100.0f); // taken before the motion
    EXPECT_EQ(b->xprevious, 105.0f);
    // 105 plus an hspeed of 6 gives 111, past the room width of 110, which is what earns B its
    // other 0.
    EXPECT_EQ(b->x, 111.0f);
}

// Two instances of one object show that the pending room is checked between instances as well as
// between phases: the first asks for room 3 in begin step, and the second gets no begin step.
TEST_F(WorldStepTest, APendingRoomChangeEndsTheStepAfterThePhaseThatAskedForIt) {
    AddLoggingObject(0, {{kEventStep, 1}, {kEventAlarm, 0}, {kEventStep, 0}, {kEventStep, 2}});
    ObjectLists_Rebuild();
    CInstance* first = Enter(0, "first");
    Enter(0, "second");
    first->SetAlarm(0, 1);
    Action() = [first](CInstance* instance) {
        // The event type is the same for begin step, step and end step, so this would match any of
        // them; the request comes in begin step because that is the first to run.
        if (instance == first && Event_Context().eventType == kEventStep) Run_SetPendingRoom(3);
    };
    Run_Step();
    // The gate refuses the rest of the begin-step pass; no later phase runs.
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"first begin step"});
    // Still the 1 it was set to: the alarm phase was never reached, so nothing counted it down.
    EXPECT_EQ(first->GetAlarm(0), 1);
}

// The maker creates an instance from inside its own step event. The newcomer is skipped by the
// rest of that pass, takes part in end step of the same step, and from the second step on receives
// both events.
TEST_F(WorldStepTest, AnInstanceMadeDuringAPassWaitsForTheNextPhase) {
    AddLoggingObject(0, {{kEventStep, 0}, {kEventStep, 2}});
    ObjectLists_Rebuild();
    Enter(0, "maker");
    CInstance* made = nullptr;
    Action() = [&](CInstance* instance) {
        // Limits the action to one creation. The maker is the first entry in m_made, and the check
        // against it also keeps the new instance from making another while Enter has not yet
        // returned and made is still null.
        if (made || instance != m_made.front()) return;
        made = Enter(0, "made");
    };
    Run_Step();
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"maker step", "maker end step", "made end step"}));
    Run_Step();
    EXPECT_EQ(TakeLog(),
              (std::vector<std::string>{"maker step", "made step", "maker end step", "made end step"}));
}

// Begin step moves the instance by 5. Step one records 10 and moves to 15; step two records 15 and
// moves to 20. Had the previous position been taken after begin step, the first check would see
// 15.
TEST_F(WorldStepTest, PreviousPositionsAreTakenEveryStepBeforeTheEvents) {
    AddLoggingObject(0, {{kEventStep, 1}});
    ObjectLists_Rebuild();
    CInstance* i = Enter(0, "i", 10, 20);
    Action() = [](CInstance* instance) { Instance_SetPosition(instance, instance->x + 5, instance->y); };
    Run_Step();
    EXPECT_EQ(i->xprevious, 10.0f);
    EXPECT_EQ(i->yprevious, 20.0f);
    Run_Step();
    EXPECT_EQ(i->xprevious, 15.0f);
    EXPECT_EQ(i->x, 20.0f);
}

TEST_F(WorldStepTest, NoRoomMeansNoPhaseRuns) {
    AddLoggingObject(0, {{kEventStep, 1}, {kEventStep, 0}});
    ObjectLists_Rebuild();
    Enter(0, "i");
    // The object, its lists and its instance are all in place, so the empty log can be put down to
    // the absent room.
    Room_SetCurrent(nullptr);
    Run_Step();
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
        // The path and timeline record is null until something needs it, so this test starts the
        // timeline in the first begin step and leaves it alone in the second, where a restart
        // would hide whether it had been kept running.
        if (Event_Context().eventType == kEventStep && !instance->pathTimeline)
            RunTimeline(instance, timeline, 0, 1, false);
    };
    Run_Step();
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"i begin step"});
    // The position has not moved from 0 and moment 0 has not run, although the timeline was
    // started before the timeline phase of this same step.
    EXPECT_EQ(Instance_GetTimelinePosition(i), 0.0f);
    Run_Step();
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"i begin step", "i moment 0"}));
}

} // namespace

namespace {

using namespace steptest;

// Game_Header is global and outlives a test, so the mode is saved after the base set-up and put
// back before the base tear-down. Tests can then change newMode freely without affecting later
// ones.
class ImageAnimationTest : public StepFixture {
protected:
    void SetUp() override {
        StepFixture::SetUp();
        m_newMode = Game_Header().newMode;
    }
    void TearDown() override {
        Game_Header().newMode = m_newMode;
        StepFixture::TearDown();
    }
    bool m_newMode = false;
};

// Steps (1-based) in which the animation-end event ran, over 20 steps.
std::vector<int> AnimationEnds(CInstance* instance) {
    std::vector<int> ends;
    for (int step = 1; step <= 20; ++step) {
        Run_AdvanceImage(instance);
        // Any log entry counts as an animation end, so the object must handle no other event that
        // Run_AdvanceImage could raise, and the log must be empty on entry. Clearing it each time
        // keeps one event from being counted in later steps.
        if (!Log().empty()) ends.push_back(step);
        Log().clear();
    }
    return ends;
}

TEST_F(ImageAnimationTest, TheImageAdvancesByItsSpeedAndEndsTheAnimationWhenItWraps) {
    AddSprite(1, 4, 4, 0, 0, false, false, 4);
    AddLoggingObject(0, {{kEventOther, 7}}, 1);
    AddLoggingObject(1, {{kEventOther, 7}}); // no sprite: nothing to animate
    // With newMode off the index moves by imageSpeed alone. At 0.5 it reaches the frame count of 4
    // in step 8 and again in step 16; the 20 steps add up to 10, which leaves 10 - 8 = 2.
    Game_Header().newMode = false;
    const struct {
        const char* name;
        int object;
        float speed;
        std::vector<int> ends;
        float indexAfter;
    } cases[] = {
        {"speed 0.5 on 4 frames: every 8 steps", 0, 0.5f, {8, 16}, 2.0f},
        {"speed 1: every 4 steps", 0, 1.0f, {4, 8, 12, 16, 20}, 0.0f},
        {"speed 0: never", 0, 0.0f, {}, 0.0f},
        {"no sprite: the index runs on without an end", 1, 1.0f, {}, 20.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with a fresh instance, so its index begins at 0 instead of where the
        // previous case stopped.
        CInstance* i = Enter(c.object, "i");
        i->imageSpeed = c.speed;
        EXPECT_EQ(AnimationEnds(i), c.ends);
        EXPECT_FLOAT_EQ(i->imageIndex, c.indexAfter);
    }
}

// The index moves by 2.0 * 15 / 30 = 1 frame a step.
TEST_F(ImageAnimationTest, InNewModeTheSpritesOwnSpeedScalesTheStep) {
    CSprite* sprite = AddSprite(1, 4, 4, 0, 0, false, false, 4);
    sprite->SetPlaybackSpeed(15); // frames per second against a 30 fps game
    AddLoggingObject(0, {{kEventOther, 7}}, 1);
    Game_Header().newMode = true;
    GameSpeedTimer::SetFPS(30);
    CInstance* i = Enter(0, "i");
    i->imageSpeed = 2.0f;
    Run_AdvanceImage(i);
    EXPECT_FLOAT_EQ(i->imageIndex, 1.0f);
    // The single advance above left the index at 1, so three more steps reach 4 and wrap; after
    // that an end comes every 4 steps.
    EXPECT_EQ(AnimationEnds(i), (std::vector<int>{3, 7, 11, 15, 19}));
}

TEST_F(ImageAnimationTest, TheStepAnimatesBeforeBeginStepAndKeepsThePreviousPathPosition) {
    AddSprite(1, 4, 4, 0, 0, false, false, 2);
    AddLoggingObject(0, {{kEventOther, 7}, {kEventStep, 1}}, 1);
    ObjectLists_Rebuild();
    Game_Header().newMode = false;
    CInstance* i = Enter(0, "i");
    // On the last of two frames, so the next advance wraps and raises other 7. Its place ahead of
    // begin step in the log shows when the step animates.
    i->imageIndex = 1.0f;
    // Instance_PathTimeline supplies the record even for an instance that had none, whereas the
    // pathTimeline field read at the end may be null before this call.
    Instance_PathTimeline(i)->pathPosition = 0.25f;
    Run_Step();
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"i other 7", "i begin step"}));
    EXPECT_EQ(i->pathTimeline->pathPositionPrevious, 0.25f);
}

int s_draws = 0;
void CountDraw() {
    ++s_draws;
}

// The first step completes, so it draws and is counted. In the second, end step asks for room 2,
// and the step stops before both the draw hook and the step count.
TEST_F(WorldStepTest, DrawingRunsAtTheEndOfACompletedStepOnly) {
    AddLoggingObject(0, {{kEventStep, 2}});
    ObjectLists_Rebuild();
    Enter(0, "i");
    s_draws = 0;
    StepHooks hooks{};
    hooks.draw = CountDraw;
    WorldStep_SetHooks(hooks);
    const int64_t steps = Run_State().stepCount;
    Run_Step();
    EXPECT_EQ(s_draws, 1);
    Action() = [](CInstance*) { Run_SetPendingRoom(2); };
    Run_Step();
    EXPECT_EQ(s_draws, 1); // the end step asked for a room change
    EXPECT_EQ(Run_State().stepCount, steps + 1);
    // Hooks are global, so empty ones are put back to keep CountDraw out of later tests.
    WorldStep_SetHooks(StepHooks{});
}

// The fake clock moves when the test adds to it or when code under test sleeps, so no real time
// passes. Steps starting at 1000, 17000 and 57000 give differences of 16000 and 40000.
TEST_F(WorldStepTest, DeltaTimeIsTheTimeBetweenStepStarts) {
    struct Clock {
        int64_t now = 1000;
    } clock;
    const TimingPlatform fake = {[](void* user) { return static_cast<Clock*>(user)->now; },
                                 [](int64_t us, void* user) { static_cast<Clock*>(user)->now += us; },
                                 &clock};
    Timing_SetPlatformForTest(&fake);
    Run_Step();
    clock.now += 16000;
    Run_Step();
    EXPECT_EQ(WorldStep_DeltaTime(), 16000);
    clock.now += 40000;
    Run_Step();
    EXPECT_EQ(WorldStep_DeltaTime(), 40000);
    // The platform points at the local clock, so it has to be removed before the test returns.
    Timing_SetPlatformForTest(nullptr);
}

} // namespace

namespace {

using namespace steptest;

struct PhysicsCall {
    void* world = nullptr;
    int rate = 0;
    bool anyPath = false;
    int calls = 0;
};
PhysicsCall s_physics;
void RecordPhysics(void* world, int rate, bool anyPath) {
    // The whole record is replaced on each call, with the old count read first and carried over
    // plus one.
    s_physics = PhysicsCall{world, rate, anyPath, s_physics.calls + 1};
}

TEST_F(WorldStepTest, WithAPhysicsWorldTheWorldStepsAndTheCollisionPassDoesNotRun) {
    AddSprite(1, 10, 10);
    AddLoggingObject(0, {{kEventCollision, 1}, {kEventStep, 2}}, 1);
    AddLoggingObject(1, {{kEventCollision, 0}, {kEventStep, 2}}, 1);
    ObjectLists_Rebuild();
    Collision_EnsureTree();
    CInstance* a = Enter(0, "a", 50, 50);
    CInstance* b = Enter(1, "b", 52, 50);
    Collision_InsertInstance(a);
    Collision_InsertInstance(b);
    a->hspeed = 1;                             // would move without the world
    // Shows that the path flag follows the index being set, not the path existing: 999 finds
    // nothing, yet anyPath is expected to be true.
    Instance_PathTimeline(b)->pathIndex = 999; // names no path
    const bool newMode = Game_Header().newMode;
    Game_Header().newMode = false;
    // Differs from the 30 given to the world below, so the rate check can tell the room's speed
    // from the world's own.
    m_room.speed = 45;
    // Must come before Physics_CreateWorld, which goes through its hooks, and must last until the
    // world is destroyed.
    FakePhysics physics;
    m_room.physicsWorld = Physics_CreateWorld(0.1f, 30);
    s_physics = PhysicsCall{};
    WorldStep_SetPhysicsStep(RecordPhysics);
    Run_Step();
    // The boxes overlap from the start, at x 50 and 52 with a width of 10, so the absence of
    // collision events is due to the world.
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"a end step", "b end step"}));
    EXPECT_EQ(s_physics.calls, 1);
    EXPECT_EQ(s_physics.world, static_cast<void*>(m_room.physicsWorld));
    EXPECT_EQ(s_physics.rate, 45);
    EXPECT_TRUE(s_physics.anyPath);
    EXPECT_EQ(a->x, 50.0f);
    WorldStep_SetPhysicsStep(nullptr);
    Game_Header().newMode = newMode;
    // Without the world the same two collide.
    Physics_DestroyWorld(m_room.physicsWorld);
    m_room.physicsWorld = nullptr;
    // The hspeed of 1 now takes effect, but the boxes still overlap. The log also holds the end
    // steps, so the two collision events are counted instead of comparing the whole log.
    Run_Step();
    const std::vector<std::string> log = TakeLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), "a collision 1"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "b collision 0"), 1);
}

} // namespace
