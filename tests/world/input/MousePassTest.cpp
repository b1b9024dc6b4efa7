// The mouse phase: button-held, pressed and released blocks in both orders,
// the precise under-the-mouse test, enter and leave, and the wheel.

#include "assets/header/GameHeader.h"
#include "world/input/InputPasses.h"
#include "world/support/EventLogFixture.h"

#include <gtest/gtest.h>

namespace {

using eventlog::Raised;

constexpr int M = kEventMouse;

// A 4x4 precise sprite solid only in its four corners.
const std::vector<uint8_t> kCorners = {1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1};

class MousePass : public eventlog::EventLogFixture {
protected:
    void SetUp() override {
        EventLogFixture::SetUp();
        AddSprite(0, 4, 4, 0, 0, false, true, 1, kCorners);
        ObjectProperties p;
        p.spriteIndex = 0;
        AddObject(0, p);
        for (int subtype :
             {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 50, 51, 52, 53, 54, 55, 56, 57, 58, 60, 61})
            AddHandler(0, M, subtype);
        m_id = Make(0, 10, 10)->id;
        m_savedNewMode = Game_Header().newMode;
    }
    void TearDown() override {
        Game_Header().newMode = m_savedNewMode;
        EventLogFixture::TearDown();
    }
    void MouseAt(int x, int y) {
        IO_State().rawX[0] = x;
        IO_State().rawY[0] = y;
    }
    std::vector<Raised> Expect(std::initializer_list<int> subtypes) const {
        std::vector<Raised> out;
        for (int s : subtypes)
            out.push_back({M, s, m_id});
        return out;
    }
    int m_id = 0;
    bool m_savedNewMode = false;
};

TEST_F(MousePass, LeftPressOverAnInstanceInOldModeRaisesHeldEventsFirst) {
    Game_Header().newMode = false;
    MouseAt(10, 10);
    IO_State().mouseDown[0] = IO_State().mousePressed[0] = true;
    HandleMouse();
    // held (0, 50), pressed (4, 12, 53), then mouse enter on the first update
    EXPECT_EQ(Raised_(), Expect({0, 50, 4, 12, 53, 10}));
}

TEST_F(MousePass, LeftPressOverAnInstanceInNewModeRaisesHeldEventsAfterPressed) {
    Game_Header().newMode = true;
    MouseAt(10, 10);
    IO_State().mouseDown[0] = IO_State().mousePressed[0] = true;
    HandleMouse();
    EXPECT_EQ(Raised_(), Expect({4, 12, 53, 0, 50, 10}));
}

TEST_F(MousePass, NoButtonReleaseAndWheelEachHaveTheirPlace) {
    Game_Header().newMode = false;
    MouseAt(13, 13);
    IO_State().mouseReleased[1] = true;
    IO_State().mouseReleased[2] = true;
    IO_State().wheelUp[0] = IO_State().wheelDown[0] = true;
    HandleMouse();
    // no button held (3), released right (8, 13, 57) and middle (9, 13, 58),
    // enter, then the wheel
    EXPECT_EQ(Raised_(), Expect({3, 8, 13, 57, 9, 13, 58, 10, 60, 61}));
}

TEST_F(MousePass, EveryButtonHasItsOwnSubtypes) {
    Game_Header().newMode = false;
    MouseAt(13, 10);
    IO_State().mouseDown[1] = IO_State().mousePressed[1] = true;
    IO_State().mousePressed[2] = true;
    HandleMouse();
    EXPECT_EQ(Raised_(), Expect({1, 51, 2, 52, 5, 12, 54, 6, 12, 55, 10}));
}

struct PointCase {
    const char* name;
    int x, y;
    bool over;
};

class MouseOverPoint : public MousePass, public ::testing::WithParamInterface<PointCase> {};

TEST_P(MouseOverPoint, OnlySolidPixelsCountAsUnderTheMouse) {
    const PointCase& c = GetParam();
    MouseAt(c.x, c.y);
    IO_State().mouseDown[0] = true;
    HandleMouse();
    // The global button event fires anywhere; the instance's own and the
    // enter event only over a solid pixel.
    if (c.over)
        EXPECT_EQ(Raised_(), Expect({0, 50, 10}));
    else
        EXPECT_EQ(Raised_(), Expect({50}));
}

INSTANTIATE_TEST_SUITE_P(
    Points, MouseOverPoint,
    ::testing::Values(PointCase{"TopLeftCorner", 10, 10, true}, PointCase{"BottomRightCorner", 13, 13, true},
                      PointCase{"HoleInsideTheBox", 11, 11, false}, PointCase{"EdgeHole", 12, 10, false},
                      PointCase{"LeftOfTheBox", 9, 10, false}, PointCase{"BelowTheBox", 10, 14, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MousePass, NothingHappensWhileTheWindowIsHidden) {
    // Not even the touch gestures of new mode.
    static int gestureSteps;
    gestureSteps = 0;
    const InputWindowHooks saved = IO_WindowHooks();
    InputWindowHooks hooks = saved;
    hooks.gestureStep = [] { ++gestureSteps; };
    IO_SetWindowHooks(hooks);
    const bool newMode = Game_Header().newMode;
    Game_Header().newMode = true;
    IO_State().windowVisible = false;
    MouseAt(10, 10);
    IO_State().mousePressed[0] = true;
    IO_State().wheelUp[0] = true;
    HandleMouse();
    EXPECT_TRUE(Raised_().empty());
    EXPECT_EQ(gestureSteps, 0);
    IO_State().windowVisible = true;
    HandleMouse();
    EXPECT_EQ(gestureSteps, 1);
    Game_Header().newMode = newMode;
    IO_SetWindowHooks(saved);
}

class EnterLeave : public eventlog::EventLogFixture {
protected:
    void SetUp() override {
        EventLogFixture::SetUp();
        AddSprite(0, 4, 4);
        ObjectProperties p;
        p.spriteIndex = 0;
        AddObject(0, p); // enter only
        AddHandler(0, M, 10);
        AddObject(1, p); // leave only
        AddHandler(1, M, 11);
        AddObject(2, p); // both
        AddHandler(2, M, 10);
        AddHandler(2, M, 11);
    }
    // One mouse phase with no button: its no-button pass, then the
    // enter/leave update.
    void Step(int x, int y) {
        IO_State().rawX[0] = x;
        IO_State().rawY[0] = y;
        HandleMouse();
    }
    CInstance* m_newborn = nullptr;
};

TEST_F(EnterLeave, EnterAndLeaveFireOnceOnEachCrossing) {
    const int both = Make(2, 0, 0)->id;
    struct Move {
        int x, y;
        std::vector<Raised> expected;
    };
    const std::vector<Move> moves = {
        {1, 1, {{M, 10, both}}}, // first update under the mouse: enter
        {2, 2, {}},              // still over
        {9, 9, {{M, 11, both}}}, // off
        {9, 8, {}},              // still off
        {3, 3, {{M, 10, both}}}, // back on
    };
    for (size_t i = 0; i < moves.size(); ++i) {
        Raised_().clear();
        Step(moves[i].x, moves[i].y);
        EXPECT_EQ(Raised_(), moves[i].expected) << "move " << i;
    }
}

TEST_F(EnterLeave, AnInstanceFirstSeenAwayFromTheMouseGetsNeitherEvent) {
    const int enterOnly = Make(0, 0, 0)->id;
    const int leaveOnly = Make(1, 0, 0)->id;
    Step(20, 20);
    EXPECT_TRUE(Raised_().empty());
    Step(1, 1);
    EXPECT_EQ(Raised_(), (std::vector<Raised>{{M, 10, enterOnly}}));
    Raised_().clear();
    Step(20, 20);
    EXPECT_EQ(Raised_(), (std::vector<Raised>{{M, 11, leaveOnly}}));
}

TEST_F(EnterLeave, AnInstanceMadeJustBeforeTheUpdateWaitsAStepAndThenEnters) {
    AddHandler(0, M, 50);
    const int older = Make(0, 0, 0)->id;
    // The global left-button pass, just before the update, makes a new
    // instance under the mouse.
    eventlog::TheLog().onRaise = [this](CInstance*) {
        eventlog::TheLog().onRaise = nullptr;
        m_newborn = Make(2, 0, 0);
    };
    IO_State().mouseDown[0] = true;
    Step(1, 1);
    IO_State().mouseDown[0] = false;
    ASSERT_NE(m_newborn, nullptr);
    EXPECT_EQ(Raised_(), (std::vector<Raised>{{M, 50, older}, {M, 10, older}}));
    EXPECT_EQ(m_newborn->mouseOverState, 2); // not counted yet
    Raised_().clear();
    Step(2, 2);
    EXPECT_EQ(Raised_(), (std::vector<Raised>{{M, 10, m_newborn->id}}));
}

TEST_F(EnterLeave, StateBitsFollowTheUpdateRule) {
    CInstance* i = Make(2, 0, 0);
    EXPECT_EQ(i->mouseOverState, 2);
    Step(1, 1);
    EXPECT_EQ(i->mouseOverState, ((2 ^ 1) << 2) + 1); // 13: over, both changed
    Step(1, 2);
    EXPECT_EQ(i->mouseOverState, 1); // over, nothing changed
    Step(30, 2);
    EXPECT_EQ(i->mouseOverState, ((1 ^ 2) << 2) + 2); // 14: away, both changed
}

} // namespace
