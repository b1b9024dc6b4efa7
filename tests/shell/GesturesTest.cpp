// Touch gestures on a fake clock: pointers pressed and moved step by step
// become taps, double taps, drags, flicks, pinches and rotations, whose
// events reach the instances under them and every instance with a global
// gesture event, with event_data naming the event's map only meanwhile.

#include "shell/gesture/Gestures.h"

#include "core/base/Timing.h"
#include "core/value/ValueConversion.h"
#include "data/containers/DsCore.h"
#include "data/containers/DsMap.h"
#include "platform/WindowScripted.h"
#include "world/support/EventLogFixture.h"
#include "world/variables/BuiltinVariableFamilies.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Each test writes raw pointer state into the shared IO_State, moves a clock by hand and runs one
// gesture step, then checks the queued kinds or reads values out of the events' maps. Writing the
// state recognises nothing by itself: a press, move or release counts in the step that follows it.
// Events and their maps have to be read before the next step, which replaces the queue. Tests with
// handlers check which instances were raised and what event_data held at that moment.
constexpr int64_t kStepMicros = 33333;

int64_t g_gestureNow = 0;
int64_t GestureClockNow(void*) {
    return g_gestureNow;
}
void GestureClockSleep(int64_t, void*) {}

class Gestures : public eventlog::EventLogFixture {
protected:
    void SetUp() override {
        EventLogFixture::SetUp();
        m_window.dpiX = m_window.dpiY = 100.0; // 10 pixels are 0.1 inch
        platform::WindowSystem_Set(&m_window);
        g_gestureNow = 0;
        // Static, because the timing code is given its address: a local would be gone once SetUp
        // returns, while the test still runs on this clock.
        static const TimingPlatform clock{GestureClockNow, GestureClockSleep, nullptr};
        Timing_SetPlatformForTest(&clock);
        Gesture_Settings() = GestureSettings{};
        Gesture_Shutdown();
    }
    void TearDown() override {
        Gesture_Shutdown();
        Gesture_Settings() = GestureSettings{};
        Timing_SetPlatformForTest(nullptr);
        platform::WindowSystem_Set(nullptr);
        DS_FreeAll();
        EventLogFixture::TearDown();
    }
    // Puts button 1 of the device down at a raw position. Pressing again without a Release is how
    // the tests move a held pointer. Release leaves the position alone, so the pointer lifts where
    // it last was.
    static void Press(int device, int x, int y) {
        IOState& io = IO_State();
        io.mouseDown[InputMouseIndex(device, 1)] = 1;
        io.rawX[device] = x;
        io.rawY[device] = y;
    }
    static void Release(int device) { IO_State().mouseDown[InputMouseIndex(device, 1)] = 0; }
    // One step after the clock moved on: the kinds queued in it.
    static std::vector<int> Step(int64_t micros = kStepMicros) {
        g_gestureNow += micros;
        Gesture_Step();
        std::vector<int> kinds;
        for (const GestureEvent& e : Gesture_PendingEvents()) kinds.push_back(e.kind);
        return kinds;
    }
    // Gives NaN when the map or the key does not exist. NaN equals nothing, so an EXPECT_EQ on a
    // missing key fails instead of passing as 0.
    static double MapReal(int map, const char* key) {
        DsLockScope lock;
        CDS_Map* m = DS_FindMap(map);
        if (!m) return NAN;
        RValue k;
        RValue_MakeString(&k, key);
        DsMapNode* node = m->Find(&k);
        k.Free();
        return node ? RValue_ToReal(&node->value) : NAN;
    }
    // The first queued event of the kind, or null. The pointer leads into the queue, so it is good
    // only until the next step.
    static const GestureEvent* Pending(int kind) {
        for (const GestureEvent& e : Gesture_PendingEvents())
            if (e.kind == kind) return &e;
        return nullptr;
    }
    // An object with a 20 x 20 mask answering the events; one instance at x, y.
    int TouchTarget(int object, std::initializer_list<int> subtypes, float x, float y) {
        if (Sprite_Count() == 0) AddSprite(0, 20, 20);
        ObjectProperties p;
        p.spriteIndex = 0;
        AddObject(object, p);
        for (int s : subtypes) AddHandler(object, kEventGesture, s);
        CInstance* instance = Make(object, x, y);
        // Found by id, as a room's instances are.
        Instance_Table().Insert(instance->id, instance);
        return instance->id;
    }

    platform::WindowScripted m_window;
};

using Kinds = std::vector<int>;

TEST_F(Gestures, ClickWithinOneStepIsATapInTheNextStep) {
    Press(0, 50, 60);
    EXPECT_EQ(Step(), Kinds{});
    Release(0);
    EXPECT_EQ(Step(), Kinds{kGestureTap});
    const GestureEvent* tap = Pending(kGestureTap);
    EXPECT_EQ(MapReal(tap->map, "tapcount"), 1.0);
    EXPECT_EQ(MapReal(tap->map, "rawposX"), 50.0);
    EXPECT_EQ(MapReal(tap->map, "rawposY"), 60.0);
    EXPECT_EQ(MapReal(tap->map, "touch"), 0.0);
    // Four steps are 133332 microseconds. In the default mode the tap was already sent at the
    // release, so no late one may follow.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Step(), Kinds{}) << "the double-tap time runs out quietly";
}

TEST_F(Gestures, SecondClickCountsTheTaps) {
    Press(0, 50, 60);
    Step();
    Release(0);
    Step();
    Press(0, 52, 61); // close by, within the double-tap time
    EXPECT_EQ(Step(), Kinds{});
    Release(0);
    const Kinds second = Step();
    EXPECT_EQ(second, (Kinds{kGestureTap, kGestureDoubleTap}));
    EXPECT_EQ(MapReal(Pending(kGestureTap)->map, "tapcount"), 2.0);
}

TEST_F(Gestures, WithoutTapCountingATapWaitsOutTheDoubleTapTime) {
    Gesture_Settings().tapCountMode = false;
    Press(0, 50, 60);
    Step();
    Release(0);
    EXPECT_EQ(Step(), Kinds{});
    // 50 ms after the release step the tap is still held back; the next step brings it to 110 ms,
    // past the limit, and the tap comes out.
    EXPECT_EQ(Step(50000), Kinds{});
    EXPECT_EQ(Step(60000), Kinds{kGestureTap});
    EXPECT_EQ(MapReal(Pending(kGestureTap)->map, "tapcount"), 1.0);
    // A second click close by in time is a double tap and no tap.
    Press(0, 50, 60);
    Step();
    Release(0);
    Step();
    Press(0, 51, 60);
    EXPECT_EQ(Step(), Kinds{});
    Release(0);
    EXPECT_EQ(Step(), Kinds{kGestureDoubleTap});
    EXPECT_EQ(Step(200000), Kinds{});
}

TEST_F(Gestures, HoldingStillPastTheDragTimeStartsADrag) {
    Press(0, 30, 30);
    Kinds all;
    // The first step sees the press, the other five add 166665 microseconds of holding. All kinds
    // are gathered, so a second start or a dragging event without movement would fail the check
    // too.
    for (int i = 0; i < 6; ++i)
        for (int k : Step()) all.push_back(k);
    EXPECT_EQ(all, Kinds{kGestureDragStart});
}

TEST_F(Gestures, FastReleaseEndsTheDragAsAFlick) {
    Press(0, 0, 0);
    Step();
    Press(0, 20, 0); // 0.2 inch in one step: a drag at once
    EXPECT_EQ(Step(), Kinds{kGestureDragStart});
    const GestureEvent* start = Pending(kGestureDragStart);
    EXPECT_EQ(MapReal(start->map, "rawdiffX"), 0.0) << "drag start is built at its start";
    Press(0, 40, 0);
    EXPECT_EQ(Step(), Kinds{kGestureDragging});
    // From 20 to 40: the difference is taken from the previous step, not from the press at 0,
    // which would give 40.
    EXPECT_EQ(MapReal(Pending(kGestureDragging)->map, "rawdiffX"), 20.0);
    Press(0, 80, 0);
    Step();
    Release(0);
    // 40 pixels in the last step: 12 inches a second.
    EXPECT_EQ(Step(), (Kinds{kGestureDragEnd, kGestureFlick}));
    EXPECT_EQ(MapReal(Pending(kGestureDragEnd)->map, "isflick"), 1.0);
}

TEST_F(Gestures, SlowReleaseIsNoFlick) {
    Press(0, 0, 0);
    Step();
    Press(0, 20, 0);
    Step();
    // The last step's speed decides: the 20 pixels moved in the step before no longer count once
    // the pointer has rested for one.
    Step(); // no movement in the last step
    Release(0);
    EXPECT_EQ(Step(), Kinds{kGestureDragEnd});
    EXPECT_EQ(MapReal(Pending(kGestureDragEnd)->map, "isflick"), 0.0);
}

TEST_F(Gestures, TouchesMovingApartPinchOut) {
    // The touches move by equal amounts in opposite directions, so their midpoint is 150
    // throughout while the distance grows from 100 to 140, 160 and 200.
    Press(0, 100, 100);
    Press(1, 200, 100);
    Step();
    Press(0, 80, 100);
    Press(1, 220, 100);
    Step(); // detected at the end of this step
    Press(0, 70, 100);
    Press(1, 230, 100);
    const Kinds started = Step();
    ASSERT_NE(std::find(started.begin(), started.end(), kGesturePinchStart), started.end());
    const GestureEvent* start = Pending(kGesturePinchStart);
    EXPECT_EQ(MapReal(start->map, "rawmidpointX"), 150.0);
    EXPECT_EQ(MapReal(start->map, "relativescale"), 1.0);
    Press(0, 50, 100);
    Press(1, 250, 100);
    const Kinds out = Step();
    ASSERT_NE(std::find(out.begin(), out.end(), kGesturePinchOut), out.end());
    const GestureEvent* e = Pending(kGesturePinchOut);
    // The base is 160, the distance when the pinch started, not the 100 at the press: 200 / 160 =
    // 1.25. One step after the start both scales still agree.
    EXPECT_NEAR(MapReal(e->map, "relativescale"), 200.0 / 160.0, 1e-5);
    EXPECT_NEAR(MapReal(e->map, "absolutescale"), 200.0 / 160.0, 1e-5);
    EXPECT_EQ(MapReal(e->map, "rawmidpointX"), 150.0) << "the midpoint stays where the pinch began";
    Release(1);
    const Kinds ended = Step();
    EXPECT_NE(std::find(ended.begin(), ended.end(), kGesturePinchEnd), ended.end());
}

class GestureRotateSteps : public Gestures, public ::testing::WithParamInterface<int64_t> {};

// Step lengths of 50, 30 and 60 steps a second: only the first divides the
// rotate time, so no sample of the others lands on the limit exactly.
INSTANTIATE_TEST_SUITE_P(StepLengths, GestureRotateSteps, ::testing::Values(20000, 33333, 16667));

// Turns touch 1 from -30 to 30 degrees in 21 positions 3 degrees apart, one step each, and
// collects the accumulated angle. Angle 0 is crossed in the middle, where a raw angle would wrap
// and show as a jump of about 360.
TEST_P(GestureRotateSteps, RotationThroughUpKeepsAccumulating) {
    // Touch 1 circles touch 0, its line passing through +y (angle 0 / 2 pi).
    const double r = 100.0;
    auto place = [&](double degrees) {
        const double a = degrees / 57.29577951308232;
        Press(0, 300, 300);
        // Sine goes to x and cosine to y, which puts 0 degrees on +y. Positions are rounded to
        // whole pixels: -3 degrees gives (295, 400), really -2.86, so the measured steps are not
        // exactly 3 degrees.
        Press(1, int(std::lround(300 + r * std::sin(a))), int(std::lround(300 + r * std::cos(a))));
    };
    std::vector<double> absolute;
    bool started = false;
    for (double deg = -30.0; deg <= 30.0; deg += 3.0) {
        place(deg);
        for (int k : Step(GetParam())) {
            if (k == kGestureRotateStart) started = true;
            if (k == kGestureRotating) absolute.push_back(MapReal(Pending(kGestureRotating)->map, "absoluteangle"));
        }
    }
    EXPECT_TRUE(started);
    ASSERT_GE(absolute.size(), 5u);
    for (size_t i = 1; i < absolute.size(); ++i) {
        EXPECT_GT(absolute[i], absolute[i - 1]) << i;
        EXPECT_LT(absolute[i] - absolute[i - 1], 5.0) << "no jump of a whole turn at +y";
    }
}

TEST_F(Gestures, GlobalTapReachesEveryoneInstanceTapOnlyUnderIt) {
    // 64 added to a kind makes the global subtype. This instance stands far from both clicks, so
    // it can only be raised through that.
    const int global = TouchTarget(0, {64 + kGestureTap}, 500, 500);
    const int local = TouchTarget(1, {kGestureTap}, 100, 100);
    std::vector<int> eventData;
    eventlog::TheLog().onRaise = [&](CInstance*) { eventData.push_back(Variable_DisplayState().eventDataMap); };
    auto click = [](int x, int y) {
        Press(0, x, y);
        Step();
        Release(0);
        Step();
        // About 167 ms of quiet separate the clicks, so the next one is not taken as the second of
        // a pair.
        for (int i = 0; i < 5; ++i) Step();
    };
    click(110, 110);
    click(300, 300);
    using eventlog::Raised;
    // The click at 110 lies in the 20 pixel mask at 100 and raises that instance first, then the
    // global one. The click at 300 hits nothing, which leaves the global event alone.
    EXPECT_EQ(Raised_(), (std::vector<Raised>{{kEventGesture, kGestureTap, local},
                                              {kEventGesture, 64 + kGestureTap, global},
                                              {kEventGesture, 64 + kGestureTap, global}}));
    ASSERT_EQ(eventData.size(), 3u);
    EXPECT_GE(eventData[0], 0);
    EXPECT_EQ(eventData[0], eventData[1]) << "one event, one map, for both recipients";
    EXPECT_EQ(Variable_DisplayState().eventDataMap, -1) << "outside a gesture event";
}

TEST_F(Gestures, DragKeepsItsInstanceWhereverThePointerGoes) {
    const int target = TouchTarget(0, {kGestureDragStart, kGestureDragging, kGestureDragEnd}, 100, 100);
    Press(0, 105, 105);
    Step();
    // The drag is recognised with the pointer already outside the mask, so the instance has to
    // come from the press at 105.
    Press(0, 140, 105);
    Step();
    Press(0, 400, 400);
    Step();
    Release(0);
    Step();
    using eventlog::Raised;
    EXPECT_EQ(Raised_(), (std::vector<Raised>{{kEventGesture, kGestureDragStart, target},
                                              {kEventGesture, kGestureDragging, target},
                                              {kEventGesture, kGestureDragEnd, target}}));
}

TEST_F(Gestures, EventsNoOneAnswersMakeNoMapUntilAsked) {
    Press(0, 0, 0);
    Step();
    Press(0, 20, 0);
    // Gesture_Step is called directly because the Step helper asks for the pending events, and
    // asking is what makes the maps.
    g_gestureNow += kStepMicros;
    Gesture_Step(); // a drag starts, and no object answers any gesture event
    EXPECT_EQ(DS_LiveCount(kDsKindMap), 0);
    // Asked for, the event's map holds what it held when queued.
    const GestureEvent* start = Pending(kGestureDragStart);
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(DS_LiveCount(kDsKindMap), 1);
    EXPECT_EQ(MapReal(start->map, "rawposX"), 0.0);
    EXPECT_EQ(MapReal(start->map, "rawstartposX"), 0.0);
    Press(0, 35, 0);
    g_gestureNow += kStepMicros;
    Gesture_Step();
    // The move to 35 queues an event of its own, but nobody has asked for it, so the count falls
    // to 0.
    EXPECT_EQ(DS_LiveCount(kDsKindMap), 0) << "the last step's map is gone with its event";
}

TEST_F(Gestures, HandlersReadTheMapOfTheirEvent) {
    // One object answers dragging under the pointer, another every drag end.
    TouchTarget(0, {kGestureDragStart, kGestureDragging}, 100, 100);
    TouchTarget(1, {64 + kGestureDragEnd}, 500, 500);
    std::vector<std::pair<double, double>> seen; // rawposX, isflick
    eventlog::TheLog().onRaise = [&](CInstance*) {
        const int map = Variable_DisplayState().eventDataMap;
        seen.emplace_back(MapReal(map, "rawposX"), MapReal(map, "isflick"));
    };
    Press(0, 105, 105);
    Step();
    Press(0, 140, 105);
    Step();
    Press(0, 150, 105);
    Step();
    Step(); // still: no dragging event, and the release is no flick
    Release(0);
    Step();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].first, 105.0) << "drag start at the press";
    EXPECT_EQ(seen[1].first, 150.0);
    EXPECT_TRUE(std::isnan(seen[1].second)) << "only a drag end says whether it flicked";
    EXPECT_EQ(seen[2].first, 150.0);
    EXPECT_EQ(seen[2].second, 0.0);
}

TEST_F(Gestures, SubtypesOfKinds) {
    EXPECT_EQ(Gesture_EventSubtype(kGestureTap, false), 0);
    // 64 + 12 = 76: the rotate end is kind 12, the last one, so 13 is the first number past the
    // range and gives -1.
    EXPECT_EQ(Gesture_EventSubtype(kGestureRotateEnd, true), 76);
    EXPECT_EQ(Gesture_EventSubtype(13, false), -1);
    EXPECT_EQ(Gesture_EventSubtype(-1, true), -1);
}

} // namespace
