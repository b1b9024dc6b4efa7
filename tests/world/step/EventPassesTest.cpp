// The event passes one at a time: alarms, timelines, outside room and the
// boundaries, views, and the object lists they walk.

#include "world/step/StepFixture.h"

#include "assets/header/GameHeader.h"

namespace {

using namespace steptest;

// The tests register objects whose handlers leave text in a log, place instances with Enter, run a
// pass by hand and compare what TakeLog returns. Tests that depend on the per-event object lists
// call ObjectLists_Rebuild after registering the objects, because the lists show the objects as
// they were at the last rebuild; the timeline tests do without it. Action() runs inside a handler,
// which lets a test change state in the middle of a pass.
class EventPassesTest : public StepFixture {};

TEST_F(EventPassesTest, AlarmsCountDownOnlyWhereTheObjectAnswersThem) {
    AddLoggingObject(0, {{kEventAlarm, 0}});
    AddLoggingObject(1, {}); // no alarm handler
    ObjectLists_Rebuild();
    struct Case {
        const char* name;
        int object, start;
        std::vector<int> after; // alarm 0 after each of three passes
        // Pass numbers count from 1, like the loop below, so {3} means the third pass.
        std::vector<int> firedIn;
    };
    // Reaching 0 by counting down fires, while finding 0 at the start of a pass does not. From 1,
    // the first pass goes to 0 and fires, the second turns 0 into -1 silently, and the third
    // leaves -1 alone.
    const Case cases[] = {
        {"set to 3 fires in the third pass", 0, 3, {2, 1, 0}, {3}},
        {"set to 1 fires at once, then rests at -1", 0, 1, {0, -1, -1}, {1}},
        {"0 becomes -1 without firing", 0, 0, {-1, -1, -1}, {}},
        {"negative stays", 0, -5, {-5, -5, -5}, {}},
        {"no handler: never counts down", 1, 3, {3, 3, 3}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CInstance* i = Enter(c.object, "i");
        i->SetAlarm(0, c.start);
        std::vector<int> fired;
        for (int pass = 1; pass <= 3; ++pass) {
            HandleAlarm();
            EXPECT_EQ(i->GetAlarm(0), c.after[size_t(pass - 1)]) << "pass " << pass;
            // TakeLog also empties the log, so each pass is judged by its own entries.
            if (!TakeLog().empty()) fired.push_back(pass);
        }
        EXPECT_EQ(fired, c.firedIn);
        // The flag takes this instance out of later passes, so the next case sees only its own
        // instance.
        i->instanceFlags |= kInstanceFlagDestroyed;
    }
}

TEST_F(EventPassesTest, AnAlarmSetAgainByItsHandlerRepeats) {
    AddLoggingObject(0, {{kEventAlarm, 4}});
    ObjectLists_Rebuild();
    CInstance* i = Enter(0, "i");
    i->SetAlarm(4, 2);
    // The handler's new value must survive the pass that called it. Starting from 2, passes 2, 4
    // and 6 each reach 0, fire and are set back to 2, which gives the three firings expected
    // below. A pass that stored its own countdown after the handler would lose the repeat.
    Action() = [](CInstance* instance) { instance->SetAlarm(4, 2); };
    int fired = 0;
    for (int pass = 0; pass < 6; ++pass) {
        HandleAlarm();
        fired += int(TakeLog().size());
    }
    EXPECT_EQ(fired, 3);
}

// Which moments run in which pass, as "pass:time" entries.
std::vector<std::string> RunPasses(CInstance* instance, int passes) {
    std::vector<std::string> ran;
    for (int pass = 1; pass <= passes; ++pass) {
        HandleTimelines();
        // Only the text after the last space is kept, so "i moment 10" logged in pass 11 becomes
        // "11:10". The instance name is dropped, so a caller with several running timelines can't
        // tell them apart in the result.
        for (const std::string& entry : Log())
            ran.push_back(std::to_string(pass) + ":" + entry.substr(entry.rfind(' ') + 1));
        // Without clearing, the moments of earlier passes would be listed again under each later
        // pass number.
        Log().clear();
    }
    (void)instance;
    return ran;
}

TEST_F(EventPassesTest, AForwardTimelineRunsEachMomentWhenItsTimeComesAndLoops) {
    AddLoggingObject(0, {});
    CInstance* i = Enter(0, "i");
    // Starts at position 0 with speed 1, looping. A pass covers the range from the position up to,
    // but not including, position plus speed: pass 1 covers [0,1), pass 11 covers [10,11) and pass
    // 21 covers [20,21).
    RunTimeline(i, AddTimeline({0, 10, 20}), 0, 1, true);
    EXPECT_EQ(RunPasses(i, 21), (std::vector<std::string>{"1:0", "11:10", "21:20"}));
    EXPECT_EQ(Instance_GetTimelinePosition(i), 0.0f); // 21 is past the last moment
    // The pass that wrapped did not run moment 0 itself; the next one does, so the moment is
    // neither lost nor doubled. Pass numbers start again at 1 with each call.
    EXPECT_EQ(RunPasses(i, 1), std::vector<std::string>{"1:0"});
}

TEST_F(EventPassesTest, AForwardTimelineWithoutLoopRunsOutAndStaysPastTheEnd) {
    AddLoggingObject(0, {});
    CInstance* i = Enter(0, "i");
    RunTimeline(i, AddTimeline({0, 10, 20}), 0, 4, false);
    // Steps of 4 cover [0,4) [4,8) [8,12) [12,16) [16,20) [20,24) ...
    EXPECT_EQ(RunPasses(i, 8), (std::vector<std::string>{"1:0", "3:10", "6:20"}));
    // Eight steps of 4 make 32: the position keeps growing after the last moment and is not
    // clamped to it.
    EXPECT_EQ(Instance_GetTimelinePosition(i), 32.0f);
}

TEST_F(EventPassesTest, ABackwardTimelineRunsTheMomentsBetweenNowAndBeforeLatestFirst) {
    AddLoggingObject(0, {});
    CInstance* i = Enter(0, "i");
    // Going backward, the range includes the current position and excludes the new one. Pass 1
    // covers (19,20] and runs 20, pass 21 covers (-1,0] and runs 0, leaving -1, which is before
    // the first moment and so wraps.
    RunTimeline(i, AddTimeline({0, 10, 20}), 20, -1, true);
    EXPECT_EQ(RunPasses(i, 21), (std::vector<std::string>{"1:20", "11:10", "21:0"}));
    EXPECT_EQ(Instance_GetTimelinePosition(i), 20.0f); // -1 loops to the last moment
    // A step that crosses several moments runs them all, latest first.
    CInstance* j = Enter(0, "j");
    RunTimeline(j, AddTimeline({3, 5, 9}), 10, -8, false);
    // This timeline still loops and stands at 20, where a moment is due. It has to stop here, or
    // its "1:20" would mix with the entries of j, since RunPasses drops the instance name.
    i->instanceFlags &= ~int(kInstanceFlagTimelineRunning);
    // 10 - 8 = 2, so the pass covers (2,10] and meets 9, 5 and 3 in that order.
    EXPECT_EQ(RunPasses(j, 1), (std::vector<std::string>{"1:9", "1:5", "1:3"}));
    EXPECT_EQ(Instance_GetTimelinePosition(j), 2.0f);
    // The previous position is where the step began, not where it ended.
    EXPECT_EQ(Instance_PathTimeline(j)->timelinePreviousPosition, 10.0f);
}

TEST_F(EventPassesTest, AMomentThatSetsThePositionKeepsIt) {
    AddLoggingObject(0, {});
    CInstance* i = Enter(0, "i");
    RunTimeline(i, AddTimeline({0, 10}), 0, 1, false);
    // The moment at 0 moves the position while the pass is running. The pass must then leave 7 in
    // place and not store its own result, 0 + 1 = 1.
    Action() = [](CInstance* instance) { Instance_SetTimelinePosition(instance, 7); };
    HandleTimelines();
    EXPECT_EQ(Instance_GetTimelinePosition(i), 7.0f);
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"i moment 0"});
}

TEST_F(EventPassesTest, AtSpeedZeroAMovedPositionStillRunsTheSkippedMoments) {
    AddLoggingObject(0, {});
    CInstance* i = Enter(0, "i");
    RunTimeline(i, AddTimeline({0, 2, 4, 8}), 0, 0, false);
    // With speed 0 the range can't come from the speed; it comes from the distance between the
    // previous position, 0, and the new one, 5. Moments 0, 2 and 4 lie in it and 8 does not.
    Instance_SetTimelinePosition(i, 5);
    HandleTimelines();
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"i moment 0", "i moment 2", "i moment 4"}));
    EXPECT_EQ(Instance_GetTimelinePosition(i), 5.0f);
    // The position has not moved since the last pass, so nothing is left to run.
    HandleTimelines();
    EXPECT_TRUE(TakeLog().empty());
}

TEST_F(EventPassesTest, TimelinesAreLeftAloneWhenNotRunningMissingOrEmpty) {
    AddLoggingObject(0, {});
    CInstance* stopped = Enter(0, "stopped");
    CInstance* missing = Enter(0, "missing");
    CInstance* empty = Enter(0, "empty");
    RunTimeline(stopped, AddTimeline({0}), 0, 1, false);
    stopped->instanceFlags &= ~int(kInstanceFlagTimelineRunning);
    // Index 42 has no timeline behind it. The speed is 1, so a position still at 3 afterwards
    // shows that the pass did not advance it; the same check works for the timeline without
    // moments.
    RunTimeline(missing, 42, 3, 1, false);
    RunTimeline(empty, AddTimeline({}), 3, 1, false);
    HandleTimelines();
    EXPECT_TRUE(TakeLog().empty());
    EXPECT_EQ(Instance_GetTimelinePosition(stopped), 0.0f);
    EXPECT_EQ(Instance_GetTimelinePosition(missing), 3.0f);
    EXPECT_EQ(Instance_GetTimelinePosition(empty), 3.0f);
}

TEST_F(EventPassesTest, TimelineAccessorsGiveMinusOneWithoutARecordAndMakeOneToStore) {
    AddLoggingObject(0, {});
    CInstance* i = Enter(0, "i");
    EXPECT_EQ(Instance_GetTimelinePosition(i), -1.0f);
    // Reading must not create the record: a fresh one has speed 1, as the last line shows, so -1
    // here means the read above left none behind.
    EXPECT_EQ(Instance_GetTimelineSpeed(i), -1.0f);
    Instance_SetTimelinePositionPrevious(i, 4);
    ASSERT_NE(i->pathTimeline, nullptr);
    EXPECT_EQ(i->pathTimeline->timelinePreviousPosition, 4.0f);
    EXPECT_EQ(Instance_GetTimelineSpeed(i), 1.0f);
}

TEST_F(EventPassesTest, OutsideRoomFiresOncePerLeaving) {
    AddSprite(1, 10, 10);
    AddLoggingObject(0, {{kEventOther, 0}}, 1); // with a sprite: by its box
    AddLoggingObject(1, {{kEventOther, 0}});    // without: by its position
    ObjectLists_Rebuild();
    CInstance* boxed = Enter(0, "boxed", 50, 50);
    CInstance* point = Enter(1, "point", 50, 50);
    const struct {
        float boxedX, pointX;
        std::vector<std::string> fired;
    } steps[] = {
        {195, 200, {}}, // box reaches in, point on the edge
        {201, 201, {"boxed other 0", "point other 0"}},
        {300, 300, {}}, // still outside: no repeat
        {100, 100, {}}, // back inside
        {-11, -1, {"boxed other 0", "point other 0"}},
    };
    // The same two instances go through the steps in order, and the order matters. The event
    // belongs to the change from inside to outside, so 300 stays silent after 201, and only the
    // return to 100 lets the last step fire again.
    for (const auto& s : steps) {
        Instance_SetPosition(boxed, s.boxedX, 50);
        Instance_SetPosition(point, s.pointX, 50);
        HandleOther();
        EXPECT_EQ(TakeLog(), s.fired) << "at " << s.boxedX;
    }
}

TEST_F(EventPassesTest, IntersectBoundaryFiresEveryStepTheBoxCrossesOrLiesBeyondAnEdge) {
    AddSprite(1, 10, 10);
    AddLoggingObject(0, {{kEventOther, 1}}, 1);
    ObjectLists_Rebuild();
    CInstance* i = Enter(0, "i");
    const struct {
        float x, y;
        bool fires;
    } cases[] = {{50, 50, false}, {0, 0, false},     {-1, 50, true},  {191, 50, false},
                 {192, 50, true}, {190, 190, false}, {500, 50, true}, {500, 50, true}};
    // Unlike the outside-room event this one keeps no memory: the last two rows are the same
    // position and both fire. For a box 10 wide the right-hand limit lies between 191 and 192.
    for (const auto& c : cases) {
        Instance_SetPosition(i, c.x, c.y);
        HandleOther();
        EXPECT_EQ(TakeLog().size(), c.fires ? 1u : 0u) << c.x << "," << c.y;
    }
}

TEST_F(EventPassesTest, OutsideAndBoundaryViewFollowTheViewRectangle) {
    AddSprite(1, 10, 10);
    AddLoggingObject(0, {{kEventOther, 41}, {kEventOther, 51}}, 1);
    ObjectLists_Rebuild();
    const bool newMode = Game_Header().newMode;
    // The header is shared with other tests, so the mode is saved above and put back at the end.
    Game_Header().newMode = false;
    m_room.viewsEnabled = true;
    // The subtype carries the view index: 41 is outside view 1 and 51 is the boundary of view 1,
    // so view 1 is the one to set up.
    m_room.views[1].visible = true;
    m_room.views[1].viewX = 100;
    m_room.views[1].viewY = 100;
    m_room.views[1].viewWidth = 50;
    m_room.views[1].viewHeight = 50;
    CInstance* i = Enter(0, "i");
    const struct {
        float x, y;
        std::vector<std::string> fired;
    } cases[] = {
        {120, 120, {}},             // strictly inside
        {95, 120, {"i other 51"}},  // crosses the left edge
        {145, 145, {"i other 51"}}, // reaches past the corner
        {80, 120, {"i other 41"}},  // wholly left of it
        {151, 120, {"i other 41"}},
    };
    // The view spans 100 to 150 on both axes. At x 95 the box straddles 100 and gives 51; at 80 it
    // ends near 90 and gives 41 alone. The last two rows both give 41, so being outside a view
    // repeats with each pass.
    for (const auto& c : cases) {
        Instance_SetPosition(i, c.x, c.y);
        HandleOther();
        EXPECT_EQ(TakeLog(), c.fired) << c.x << "," << c.y;
    }
    // The instance is still at 151, where it has just fired, so the silence comes from the hidden
    // view and not from the position.
    m_room.views[1].visible = false;
    HandleOther();
    EXPECT_TRUE(TakeLog().empty());
    Game_Header().newMode = newMode;
}

TEST_F(EventPassesTest, ARotatedViewTestsAgainstItsEdges) {
    AddLoggingObject(0, {{kEventOther, 40}}); // no sprite: the position is tested
    ObjectLists_Rebuild();
    const bool newMode = Game_Header().newMode;
    Game_Header().newMode = false;
    m_room.viewsEnabled = true;
    m_room.views[0] = RoomView{};
    m_room.views[0].visible = true;
    m_room.views[0].viewX = 0;
    m_room.views[0].viewY = 0;
    m_room.views[0].viewWidth = 100;
    m_room.views[0].viewHeight = 100;
    m_room.views[0].angle = 45;
    CInstance* i = Enter(0, "i");
    // The square turned by 45 degrees around (50, 50) is a diamond reaching
    // about 70.7 from the centre; its box is about -20..120.
    const struct {
        float x, y;
        bool fires;
    } cases[] = {{50, 50, false}, {50, -15, false}, {-10, -10, true}, {110, 110, true}, {130, 50, true}};
    // A point is inside when its x and y distances from (50, 50) add up to at most about 70.7.
    // (50, -15) gives 65 and is inside although the unturned square would exclude it; (-10, -10)
    // gives 120 and is outside although the enclosing box would include it.
    for (const auto& c : cases) {
        Instance_SetPosition(i, c.x, c.y);
        HandleOther();
        EXPECT_EQ(TakeLog().size(), c.fires ? 1u : 0u) << c.x << "," << c.y;
    }
    Game_Header().newMode = newMode;
}

TEST_F(EventPassesTest, AStepPassReachesAChildThroughItsOwnEntryOnly) {
    AddLoggingObject(0, {{kEventStep, 0}});
    // The -1 stands for no sprite and the 0 makes object 0 the parent.
    AddLoggingObject(1, {}, -1, 0);
    // Linking comes before the rebuild, because the child has no step handler of its own and
    // enters the list only through the inherited one.
    Object_LinkAndInherit();
    ObjectLists_Rebuild();
    ASSERT_EQ(ObjectLists_Count(kEventStep, 0), 2);
    EXPECT_EQ(ObjectLists_Items(kEventStep, 0)[0], 0);
    EXPECT_EQ(ObjectLists_Items(kEventStep, 0)[1], 1);
    // The child enters first but must log second: the pass follows the order of the object list,
    // not the order of creation.
    Enter(1, "child");
    Enter(0, "parent");
    HandleStep(0);
    // The parent's instance list also holds the child's instance; it runs once.
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"parent step", "child step"}));
}

TEST_F(EventPassesTest, DestroyedAndDeactivatedInstancesAreSkipped) {
    AddLoggingObject(0, {{kEventStep, 2}});
    ObjectLists_Rebuild();
    // All three instances have the same end step handler, so the flags alone decide who is missing
    // from the log.
    Enter(0, "destroyed")->instanceFlags |= kInstanceFlagDestroyed;
    Enter(0, "deactivated")->instanceFlags |= kInstanceFlagDeactivated;
    Enter(0, "live");
    HandleStep(2);
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"live end step"});
}

TEST_F(EventPassesTest, TheListsCoverTheRowsEachEventTypeUses) {
    AddLoggingObject(0, {{kEventKeyboard, 200},
                         {kEventKeyPress, 255},
                         {kEventDraw, 77},
                         {kEventDraw, 78},
                         {kEventAlarm, 12},
                         {kEventTrigger, 0},
                         {kEventCleanUp, 0},
                         {kEventCollision, 0}});
    ObjectLists_Rebuild();
    // The rows show where each type's range ends: draw 77 is kept and 78 is not. The unknown type
    // 99 and the step subtype 256 give a count of 0 rather than an error.
    const struct {
        int type, subtype, count;
    } rows[] = {{kEventKeyboard, 200, 1}, {kEventKeyPress, 255, 1},
                {kEventDraw, 77, 1},      {kEventDraw, 78, 0},
                {kEventAlarm, 12, 1},     {kEventTrigger, 0, 0},
                {kEventCleanUp, 0, 0},    {kEventCollision, 0, 0},
                {kEventStep, 0, 0},       {99, 0, 0},
                {kEventStep, 256, 0}};
    for (const auto& r : rows)
        EXPECT_EQ(ObjectLists_Count(r.type, r.subtype), r.count) << r.type << "," << r.subtype;
    // An unknown type has no array at all, so check the count before indexing the items.
    EXPECT_EQ(ObjectLists_Items(99, 0), nullptr);
}

TEST_F(EventPassesTest, CollisionEventsSetTheCollidesFlagAndPairsNeedPhysicsOrTheFeatureBit) {
    AddLoggingObject(0, {{kEventCollision, 2}});
    AddLoggingObject(1, {});
    AddLoggingObject(2, {{kEventCollision, 0}});
    // Clearing the flag first proves that the rebuild sets it, and only on the objects with a
    // collision event.
    for (int k = 0; k < 3; ++k)
        Object_FindByIndex(k)->flags &= ~kObjectFlagCollides;
    const uint64_t features = Game_Header().featureFlags;
    Game_Header().featureFlags = 0;
    ObjectLists_Rebuild();
    EXPECT_EQ(CollisionPairs_Count(), 0);
    EXPECT_TRUE(Object_FindByIndex(0)->flags & kObjectFlagCollides);
    EXPECT_FALSE(Object_FindByIndex(1)->flags & kObjectFlagCollides);
    EXPECT_TRUE(Object_FindByIndex(2)->flags & kObjectFlagCollides);
    // With pairs kept, (0, 2) is stored as found; (2, 0) is looked up as
    // (0, 2) and not stored again.
    Game_Header().featureFlags = uint64_t(1) << 57;
    ObjectLists_Rebuild();
    ASSERT_EQ(CollisionPairs_Count(), 1);
    EXPECT_EQ(CollisionPairs_Items()[0].a, 0);
    EXPECT_EQ(CollisionPairs_Items()[0].b, 2);
    EXPECT_EQ(CollisionPairs_Items()[0].objectB, Object_FindByIndex(2));
    EXPECT_EQ(CollisionPairs_Items()[0].active, 1);
    Game_Header().featureFlags = 0;
    // Object 1 takes part in no collision event, yet its physics is enough to keep the pair (0,
    // 2): one physics object switches pairs on for all. The count stays 1 because a rebuild
    // replaces the earlier pairs instead of adding to them.
    Object_FindByIndex(1)->usesPhysics = true;
    ObjectLists_Rebuild();
    EXPECT_EQ(CollisionPairs_Count(), 1);
    Game_Header().featureFlags = features;
}

TEST_F(EventPassesTest, TheJoystickAnswerIsRecomputedOnEveryRebuild) {
    AddLoggingObject(0, {{kEventMouse, 20}}); // not a joystick row
    ObjectLists_Rebuild();
    EXPECT_FALSE(ObjectLists_AnyJoystickEvent());
    // Mouse subtype 43 counts as a joystick event where 20 did not. The answer changes only with
    // the rebuild below, and freeing the lists resets it.
    On(0, kEventMouse, 43);
    ObjectLists_Rebuild();
    EXPECT_TRUE(ObjectLists_AnyJoystickEvent());
    ObjectLists_Free();
    EXPECT_FALSE(ObjectLists_AnyJoystickEvent());
}

TEST_F(EventPassesTest, EveryPassTakesAStampAndNewInstancesRecordTheCounter) {
    const uint64_t before = EventPass_CurrentStamp();
    HandleStep(0);
    HandleAlarm();
    // A pass takes its stamp even when it finds nothing to run; no object has been registered yet
    // at this point.
    EXPECT_EQ(EventPass_CurrentStamp(), before + 2);
    AddLoggingObject(0, {});
    EXPECT_EQ(Enter(0, "i")->creationStamp, before + 2);
}

} // namespace

namespace {

using namespace steptest;

// A step handler that takes the step event from every object and rebuilds
// the lists: the pass, which read its count at the start, stops at the
// shorter list instead of reading past it.
TEST_F(EventPassesTest, AStepPassSurvivesItsListsShrinkingUnderIt) {
    AddLoggingObject(0, {{kEventStep, 0}});
    AddLoggingObject(1, {{kEventStep, 0}});
    AddLoggingObject(2, {{kEventStep, 0}});
    ObjectLists_Rebuild();
    Enter(0, "first");
    Enter(1, "second");
    Enter(2, "third");
    Action() = [](CInstance*) {
        for (int k = 0; k < 3; ++k)
            Object_FindByIndex(k)->events.Erase(Event_Key(kEventStep, 0));
        // Erasing changes only the objects; it is this rebuild that shortens the list the running
        // pass is walking, from three entries to none.
        ObjectLists_Rebuild();
    };
    HandleStep(0);
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"first step"});
    EXPECT_EQ(ObjectLists_Count(kEventStep, 0), 0);
}

// obj_0's handler gives obj_1 the event and rebuilds the lists during the
// pass: the step pass read its count when it started and does not reach
// obj_1, while the alarm pass (as every other walk) reads the count after
// each object and counts obj_1's alarm down and fires it.
TEST_F(EventPassesTest, OnlyTheStepPassKeepsTheCountItStartedWith) {
    struct Case {
        const char* name;
        int type, subtype;
        void (*pass)();
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {"step", kEventStep, 0, [] { HandleStep(0); }, {"first step"}},
        {"alarm", kEventAlarm, 0, HandleAlarm, {"first alarm 0", "second alarm 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AddLoggingObject(0, {{c.type, c.subtype}});
        AddLoggingObject(1, {});
        ObjectLists_Rebuild();
        CInstance* first = Enter(0, "first");
        CInstance* second = Enter(1, "second");
        // A value of 1 makes a single pass enough to fire. The step case ignores the alarms.
        first->SetAlarm(0, 1);
        second->SetAlarm(0, 1);
        Action() = [this, &c](CInstance*) {
            // In the alarm case the second object's handler runs this action too; the check keeps
            // it from adding the event and rebuilding again.
            if (Object_FindByIndex(1)->events.Contains(Event_Key(c.type, c.subtype))) return;
            On(1, c.type, c.subtype);
            ObjectLists_Rebuild();
        };
        c.pass();
        EXPECT_EQ(TakeLog(), c.log);
        // The action holds a reference to this case, so it is dropped before the loop moves on.
        Action() = nullptr;
        first->instanceFlags |= kInstanceFlagDestroyed;
        second->instanceFlags |= kInstanceFlagDestroyed;
    }
}

} // namespace
