// One whole step with every kind of event the step raises, for two objects:
// begin step, timeline moment, alarm, keyboard, mouse, step, path end, other
// events, asynchronous events, collision and end step, in the phase order.

#include "world/step/StepFixture.h"

#include "assets/header/GameHeader.h"
#include "data/containers/DsCore.h"
#include "data/containers/DsMap.h"
#include "data/containers/DsNative.h"
#include "data/services/AsyncLoad.h"
#include "world/async/AsyncEvents.h"
#include "world/camera/Camera.h"
#include "world/collision/Collision.h"
#include "world/input/InputState.h"
#include "world/run/RunState.h"

#include <algorithm>

namespace {

using namespace steptest;

constexpr int K = kEventKeyboard, P = kEventKeyPress, R = kEventKeyRelease, M = kEventMouse, O = kEventOther;

class WholeStepOrderTest : public StepFixture {
protected:
    void SetUp() override {
        StepFixture::SetUp();
        IO_ResetState();
        Async_Install();
        AsyncLoad_Set(-1);
        m_newMode = Game_Header().newMode;
    }
    void TearDown() override {
        Game_Header().newMode = m_newMode;
        IO_ResetState();
        AsyncRequests_FreeAll();
        Async_SetEventHandler(nullptr, nullptr);
        AsyncLoad_Set(-1);
        DS_FreeAll();
        StepFixture::TearDown();
    }
    static int NewMap() {
        const DsMapPair pair{"id", 1.0, nullptr};
        return DS_CreateMapFromPairs(1, &pair);
    }
    bool m_newMode = false;
};

// A (object 0) at (100, 100) follows a 10-pixel path that ends this step and
// runs a timeline with a moment at 0; B (object 1) at (105, 100) was under
// the mouse last step and moves by hspeed 6 out of the 110-wide room, ending
// over A. The mouse is at (101, 105): over A only. Key 65 goes down this
// step, key 66 comes up; the left button is pressed, the right one released,
// the wheel turns both ways. Two asynchronous results are queued.
const std::vector<std::string> kEveryKind = {
    "A begin step",  "B begin step",                                         // begin step
    "A moment 0",                                                            // timelines
    "A alarm 0",     "B alarm 1",                                            // alarms
    "A keyboard 65", "B keyboard 65", "A key press 65",  "B key release 66", // key rows
    "B keyboard 1",  "A key press 1", "B key release 1",                     // any-key rows
    "A mouse 0",     "A mouse 50",    "B mouse 50",                          // held
    "A mouse 4",     "B mouse 12",    "A mouse 53",                          // pressed
    "A mouse 8",     "B mouse 13",    "A mouse 57",                          // released
    "A mouse 10",    "B mouse 11",                                           // enter, leave
    "A mouse 60",    "B mouse 61",                                           // wheel
    "A step",        "B step",                                               // step
    "A other 8",                                                             // path end
    "B other 0",     "A other 1",     "B other 1",                           // outside, boundary
    "A other 62",    "B other 62",    "B other 63",                          // asynchronous
    "B collision 0", "A collision 1",                                        // collision
    "A end step",    "B end step",                                           // end step
};

class EveryKindStep : public WholeStepOrderTest {
protected:
    void Build() {
        Game_Header().newMode = false;
        AddSprite(1, 10, 10);
        AddLoggingObject(0, {{kEventStep, 1}, {kEventAlarm, 0}, {K, 65}, {P, 65}, {P, 1},
                             {M, 0},          {M, 50},          {M, 4},  {M, 53}, {M, 8},
                             {M, 57},         {M, 10},          {M, 11}, {M, 60}, {kEventStep, 0},
                             {O, 8},          {O, 0},           {O, 1},  {O, 62}, {kEventCollision, 1},
                             {kEventStep, 2}},
                         1);
        AddLoggingObject(
            1, {{kEventStep, 1}, {kEventAlarm, 1}, {K, 65}, {K, 1}, {R, 66}, {R, 1},  {M, 0},
                {M, 50},         {M, 4},           {M, 12}, {M, 8}, {M, 13}, {M, 10}, {M, 11},
                {M, 61},         {kEventStep, 0},  {O, 0},  {O, 1}, {O, 62}, {O, 63}, {kEventCollision, 0},
                {kEventStep, 2}},
            1);
        ObjectLists_Rebuild();
        m_room.width = 110;
        Collision_EnsureTree();
        a = Enter(0, "A", 100, 100);
        b = Enter(1, "B", 105, 100);
        Collision_InsertInstance(a);
        Collision_InsertInstance(b);
        a->SetAlarm(0, 1);
        b->SetAlarm(1, 1);
        b->hspeed = 6;
        b->mouseOverState = 1; // over at the last update
        const int path = Path_Add();
        Path_Get(path)->SetClosed(false);
        Path_Get(path)->AddPoint(0, 0, 100);
        Path_Get(path)->AddPoint(10, 0, 100);
        Instance_StartPath(a, path, 10, 1, 0, true, kPathActionStop);
        RunTimeline(a, AddTimeline({0}), 0, 1, false);

        IOState& io = IO_State();
        io.keyDown[65] = io.keyPressed[65] = true;
        io.keyReleased[66] = true;
        io.mouseDown[0] = io.mousePressed[0] = true;
        io.mouseReleased[1] = true;
        io.wheelUp[0] = io.wheelDown[0] = true;
        io.rawX[0] = 101;
        io.rawY[0] = 105;
        Async_QueueEvent(NewMap(), 62);
        Async_QueueEvent(NewMap(), 63);
    }
    CInstance* a = nullptr;
    CInstance* b = nullptr;
};

TEST_F(EveryKindStep, EveryEventKindOfOneStepRunsInThePhaseOrder) {
    Build();
    const int64_t steps = Run_State().stepCount;
    Run_Step();
    EXPECT_EQ(TakeLog(), kEveryKind);
    EXPECT_EQ(b->x, 111.0f);
    EXPECT_EQ(AsyncRequests_Head(), nullptr);
    EXPECT_EQ(Run_State().stepCount, steps + 1);
}

// A room change asked for by a handler ends the step after that handler's
// phase: the gate refuses the rest of an event pass (asynchronous results
// are delivered without it), and no later phase runs.
struct RoomChangeCase {
    const char* asker;
    const char* last; // the last entry of the log
};
class RoomChangeInAPhase : public EveryKindStep, public ::testing::WithParamInterface<RoomChangeCase> {};

TEST_P(RoomChangeInAPhase, EndsTheStepAfterThatPhase) {
    const RoomChangeCase& c = GetParam();
    Build();
    const std::string asker = c.asker;
    Action() = [asker](CInstance*) {
        if (!Log().empty() && Log().back() == asker) Run_SetPendingRoom(3);
    };
    const int64_t steps = Run_State().stepCount;
    Run_Step();
    const auto last = std::find(kEveryKind.begin(), kEveryKind.end(), std::string(c.last));
    ASSERT_NE(last, kEveryKind.end());
    EXPECT_EQ(TakeLog(), std::vector<std::string>(kEveryKind.begin(), last + 1));
    EXPECT_EQ(Run_State().stepCount, steps);
}

INSTANTIATE_TEST_SUITE_P(
    EveryPhase, RoomChangeInAPhase,
    ::testing::Values(RoomChangeCase{"B begin step", "B begin step"},
                      RoomChangeCase{"A moment 0", "A moment 0"}, RoomChangeCase{"A alarm 0", "A alarm 0"},
                      RoomChangeCase{"A key press 65", "A key press 65"},
                      RoomChangeCase{"A mouse 50", "A mouse 50"}, RoomChangeCase{"B mouse 61", "B mouse 61"},
                      RoomChangeCase{"A step", "A step"}, RoomChangeCase{"A other 8", "A other 8"},
                      RoomChangeCase{"B other 0", "B other 0"}, RoomChangeCase{"A other 62", "B other 63"},
                      RoomChangeCase{"B collision 0", "B collision 0"},
                      RoomChangeCase{"A end step", "A end step"}));

// A second step with nothing held: the no-key rows fire, enter and leave do
// not repeat, an alarm run out stays quiet and the outside event is not
// raised again while the instance stays outside.
TEST_F(WholeStepOrderTest, AQuietStepAfterwardsRaisesOnlyTheStandingEvents) {
    Game_Header().newMode = false;
    AddSprite(1, 10, 10);
    AddLoggingObject(0, {{kEventAlarm, 0}, {K, 0}, {P, 0}, {R, 0}, {M, 3}, {M, 10}, {M, 11}, {O, 0}, {O, 1}},
                     1);
    ObjectLists_Rebuild();
    m_room.width = 110;
    CInstance* a = Enter(0, "A", 120, 100);
    a->SetAlarm(0, 1);
    IOState& io = IO_State();
    io.rawX[0] = 125;
    io.rawY[0] = 105;
    Run_Step();
    EXPECT_EQ(TakeLog(),
              (std::vector<std::string>{"A alarm 0", "A keyboard 0", "A key press 0", "A key release 0",
                                        "A mouse 3", "A mouse 10", "A other 0", "A other 1"}));
    io.rawX[0] = 0;
    Run_Step();
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"A keyboard 0", "A key press 0", "A key release 0",
                                                   "A mouse 11", "A other 1"}));
    EXPECT_EQ(a->GetAlarm(0), -1);
}

} // namespace

namespace {

using namespace steptest;

class NewModeStep : public StepFixture {
protected:
    void SetUp() override {
        StepFixture::SetUp();
        IO_ResetState();
        m_newMode = Game_Header().newMode;
        Game_Header().newMode = true;
    }
    void TearDown() override {
        if (m_room.views[0].camera >= 0) Camera_Destroy(m_room.views[0].camera);
        Game_Header().newMode = m_newMode;
        IO_ResetState();
        StepFixture::TearDown();
    }
    bool m_newMode = false;
};

// In new mode the held-button events follow the pressed ones, and the view
// events test against the view's camera: a 100x100 view at the origin. A
// (10x10 at (95, 50)) crosses the view's right edge, B at (150, 50) lies
// beyond it; the mouse at (97, 55) is over A only.
TEST_F(NewModeStep, HeldButtonsFollowThePressedOnesAndViewsUseTheirCameras) {
    AddSprite(1, 10, 10);
    AddLoggingObject(0, {{M, 0}, {M, 4}, {O, 40}, {O, 50}, {kEventStep, 0}}, 1);
    AddLoggingObject(1, {{M, 50}, {M, 53}, {O, 40}, {O, 50}, {kEventStep, 0}}, 1);
    ObjectLists_Rebuild();
    m_room.width = 400;
    m_room.height = 400;
    m_room.viewsEnabled = true;
    RoomView& view = m_room.views[0];
    view.visible = true;
    view.viewX = view.viewY = 0;
    view.viewWidth = view.viewHeight = 100;
    view.camera = Camera_CreateFromRoomView(view);
    ASSERT_NE(Camera_Get(view.camera), nullptr);
    Enter(0, "A", 95, 50);
    Enter(1, "B", 150, 50);
    IOState& io = IO_State();
    io.mouseDown[0] = io.mousePressed[0] = true;
    io.rawX[0] = 97;
    io.rawY[0] = 55;

    Run_Step();

    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"A mouse 4", "B mouse 53", "A mouse 0", "B mouse 50",
                                                   "A step", "B step", "B other 40", "A other 50"}));
    // Moving the camera to 110..210 turns the events round: A lies wholly
    // left of it, B strictly inside.
    CCamera* camera = Camera_Get(view.camera);
    camera->x = 110;
    io = IOState{};
    Run_Step();
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"A step", "B step", "A other 40"}));
}

} // namespace
