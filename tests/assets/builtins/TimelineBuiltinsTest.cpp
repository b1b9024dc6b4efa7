// Timeline built-ins: new timelines, moments added by script in time
// order, replacement at an existing time, and missing timelines.
#include "assets/builtins/ResourceBuiltins.h"
#include "assets/builtins/ResourceTestSupport.h"
#include "assets/timeline/TimeLine.h"
#include "core/error/RuntimeError.h"

#include <gtest/gtest.h>

using namespace restest;

namespace {

// Drives the timeline built-ins against the global timeline table, which is emptied before and
// after each test so that indexes start again at 0. Tests add timelines, change their moments
// through built-ins, and check the result through further built-ins or directly on the CTimeLine.
// Errors are either caught as text by Raised or held back with a global flag that the test
// restores itself.
class TimelineBuiltins : public ::testing::Test {
protected:
    void SetUp() override { TimeLine_FreeAll(); }
    void TearDown() override { TimeLine_FreeAll(); }
};

TEST_F(TimelineBuiltins, ANewTimelineIsNamedByItsIndexAndEmpty) {
    // Indexes 0 to 2 are taken first, so the built-in must answer 3 and the 3 in the generated
    // name can only come from the index.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(TimeLine_Add(), i);
    EXPECT_EQ(Num(F_TimelineAdd, {}), 3);
    EXPECT_EQ(Str(F_TimelineGetName, {R(3)}), "__newtimeline3");
    EXPECT_EQ(Num(F_TimelineSize, {R(3)}), 0);
    EXPECT_EQ(Num(F_TimelineMaxMoment, {R(3)}), 0);
    EXPECT_EQ(Num(F_TimelineExists, {R(3)}), 1);
}

TEST_F(TimelineBuiltins, ScriptsAddedOutOfOrderRunInTimeOrderAndReplaceAtTheSameTime) {
    ASSERT_EQ(Num(F_TimelineAdd, {}), 0);
    // Each script number carries its time, 100000 + 30 for time 30, so after sorting the first
    // moment must hold 100010.
    for (double time : {30.0, 10.0, 20.0})
        Invoke(F_TimelineMomentAddScript, "timeline_moment_add_script", {R(0), R(time), R(100000 + time)});
    const CTimeLine* line = TimeLine_Get(0);
    ASSERT_NE(line, nullptr);
    ASSERT_EQ(line->GetMomentCount(), 3);
    EXPECT_EQ(line->GetMomentTime(0), 10);
    EXPECT_EQ(line->GetMomentTime(1), 20);
    EXPECT_EQ(line->GetMomentTime(2), 30);
    EXPECT_EQ(Num(F_TimelineMaxMoment, {R(0)}), 30);
    // The script is stored tagged: twice the index plus one.
    EXPECT_EQ(MomentEntry_Script(line->GetMomentEvent(0)), 100010);

    // Time 10 already has a moment, so its script is replaced and the count stays at 3.
    Invoke(F_TimelineMomentAddScript, "timeline_moment_add_script", {R(0), R(10), R(5)});
    EXPECT_EQ(Num(F_TimelineSize, {R(0)}), 3);
    EXPECT_EQ(MomentEntry_Script(line->GetMomentEvent(0)), 5);

    // Clearing needs an exact time: 15 matches no moment and changes nothing, while 20 removes one
    // and moves time 30 from position 2 to 1.
    Invoke(F_TimelineMomentClear, "timeline_moment_clear", {R(0), R(15)});
    EXPECT_EQ(Num(F_TimelineSize, {R(0)}), 3);
    Invoke(F_TimelineMomentClear, "timeline_moment_clear", {R(0), R(20)});
    EXPECT_EQ(Num(F_TimelineSize, {R(0)}), 2);
    EXPECT_EQ(line->GetMomentTime(1), 30);
    Invoke(F_TimelineClear, "timeline_clear", {R(0)});
    EXPECT_EQ(Num(F_TimelineSize, {R(0)}), 0);
}

TEST_F(TimelineBuiltins, MissingTimelinesAnswerDefaultsAndCannotBeDeleted) {
    // A missing timeline answers -1, which keeps it apart from an existing empty one, whose size
    // is 0.
    EXPECT_EQ(Num(F_TimelineSize, {R(0)}), -1);
    EXPECT_EQ(Num(F_TimelineMaxMoment, {R(0)}), -1);
    EXPECT_EQ(Num(F_TimelineExists, {R(0)}), 0);
    EXPECT_EQ(Str(F_TimelineGetName, {R(0)}), "<undefined>");
    EXPECT_EQ(Raised(F_TimelineDelete, "timeline_delete", {R(0)}), "Trying to delete non-existing timeline.");
    ASSERT_EQ(Num(F_TimelineAdd, {}), 0);
    EXPECT_EQ(Num(F_TimelineDelete, {R(0)}), 1);
    // Deleting leaves index 0 missing again, so a second delete raises the same message as before
    // the timeline was added.
    EXPECT_EQ(Raised(F_TimelineDelete, "timeline_delete", {R(0)}), "Trying to delete non-existing timeline.");
    EXPECT_EQ(Raised(F_TimelineMomentAddScript, "timeline_moment_add_script", {R(0), R(1), R(1)}), "");
    // With errors held back the refusal answers 0.
    const bool suppressed = Error_Suppressed;
    Error_Suppressed = true;
    EXPECT_EQ(Num(F_TimelineDelete, {R(0)}), 0);
    Error_Suppressed = suppressed;
    // The pending mark is global too, and is cleared so that it does not carry over into the next
    // test.
    Error_Pending = false;
}

TEST_F(TimelineBuiltins, TheOldMomentAddOnlyPrintsItsNotice) {
    LogCapture log;
    ASSERT_EQ(Num(F_TimelineAdd, {}), 0);
    RValue r = Invoke(F_TimelineMomentAdd, "timeline_moment_add", {R(0), R(5), R(1)});
    EXPECT_EQ(r.Kind(), RValueKind::Undefined);
    EXPECT_EQ(LogCapture::Text(), "timeline_moment_add :: deprecated function\n");
    // The call gave a time and a script, yet no moment was stored.
    EXPECT_EQ(Num(F_TimelineSize, {R(0)}), 0);
}

} // namespace
