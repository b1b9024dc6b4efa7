// The sequence area's bodies in the rows the resource group registers with
// default bodies: every row keeps its index and takes the area's body, a
// body that leaves the result answers the row's default, and a game of
// format 1 has no rows to take them.
#include "sequences/SequenceTestSupport.h"

#include "assets/builtins/ResourceBuiltins.h"
#include "assets/builtins/ResourceTestSupport.h"

namespace {

using restest::Num;
using restest::R;
using restest::S;

// Pairs a row's registered name with the routine it must hold before SequenceRows_Prepare runs, so
// a test can tell an untouched row from a replaced one.
struct DefaultRow {
    const char* name;
    BuiltinRoutine fallback;
};

// Both SequenceRows tests walk this table, so a row left out here is checked by neither. A
// misspelt name fails the format 2 test at its lookup but would pass the format 1 test, which
// expects the name to be absent.
constexpr DefaultRow kDefaultRows[] = {
    {"sequence_length", F_SequenceLength},
    {"sequence_fps", F_SequenceFps},
    {"sequence_loopmode", F_SequenceLoopmode},
    {"sequence_name", F_SequenceName},
    {"sequence_get_length", F_SequenceGetLength},
    {"sequence_get_fps", F_SequenceGetFps},
    {"sequence_get_loopmode", F_SequenceGetLoopmode},
    {"sequence_get_name", F_SequenceGetName},
    {"sequence_get_tracks", F_SequenceGetTracks},
    {"sequence_track_get_name", F_SequenceTrackGetName},
    {"sequence_track_get_type", F_SequenceTrackGetType},
    {"sequence_track_get_animcurves", F_SequenceTrackGetAnimcurves},
    {"sequence_track_get_numkeyframes", F_SequenceTrackGetNumkeyframes},
    {"sequence_track_get_keyframe", F_SequenceTrackGetKeyframe},
    {"sequence_track_get_tracks", F_SequenceTrackGetTracks},
    {"animcurve_get", F_AnimcurveGet},
    {"animcurve_get_channel", F_AnimcurveGetChannel},
    {"animcurve_get_channel_index", F_AnimcurveGetChannelIndex},
    {"animcurve_channel_evaluate", F_AnimcurveChannelEvaluate},
    {"sequence_create", F_SequenceCreate},
    {"sequence_destroy", F_SequenceDestroy},
    {"sequence_get", F_SequenceGet},
    {"sequence_exists", F_SequenceExists},
    {"animcurve_create", F_AnimcurveCreate},
    {"animcurve_destroy", F_AnimcurveDestroy},
    {"animcurve_exists", F_AnimcurveExists},
    {"animcurve_channel_new", F_AnimcurveChannelNew},
    {"animcurve_point_new", F_AnimcurvePointNew},
    {"sequence_keyframe_new", F_SequenceKeyframeNew},
    {"sequence_keyframedata_new", F_SequenceKeyframedataNew},
    {"sequence_track_new", F_SequenceTrackNew},
    {"sequence_get_objects", F_SequenceGetObjects},
    {"sequence_instance_override_object", F_SequenceInstanceOverrideObject},
};

class SequenceRows : public seqtest::SequenceFixture {
protected:
    // Runs even when an ASSERT ends a test early, so the functions registered by one test don't
    // carry over into the next. They are freed before the base fixture tears down.
    void TearDown() override {
        Code_Function_Free();
        SequenceFixture::TearDown();
    }
};

TEST_F(SequenceRows, EveryRowKeepsItsIndexAndTakesTheAreasBody) {
    InitResourceFunctions(2);
    const int count = Builtin_Count();
    // Filled in table order, and a failed lookup ends the test, so indexes[i] belongs to
    // kDefaultRows[i] in the second loop.
    std::vector<int> indexes;
    for (const DefaultRow& row : kDefaultRows) {
        int index = -1;
        ASSERT_TRUE(Code_Function_Find(row.name, &index)) << row.name;
        EXPECT_EQ(Builtin_Get(index)->function, row.fallback) << row.name;
        indexes.push_back(index);
    }
    ASSERT_TRUE(SequenceRows_Prepare());
    // An equal count shows that no rows were added on balance; the index comparison below catches
    // a row that moved.
    EXPECT_EQ(Builtin_Count(), count);
    for (size_t i = 0; i < std::size(kDefaultRows); ++i) {
        const DefaultRow& row = kDefaultRows[i];
        int index = -1;
        ASSERT_TRUE(Code_Function_Find(row.name, &index)) << row.name;
        EXPECT_EQ(index, indexes[i]) << row.name;
        // Shows only that the routine changed, not which body took its place. A null pointer would
        // also differ from the fallback, hence the second check.
        EXPECT_NE(Builtin_Get(index)->function, row.fallback) << row.name;
        EXPECT_NE(Builtin_Get(index)->function, nullptr) << row.name;
    }
}

TEST_F(SequenceRows, AGameOfFormatOneHasNoRowsToTakeTheBodies) {
    InitResourceFunctions(1);
    const int count = Builtin_Count();
    // Preparing must succeed even with none of the rows registered.
    ASSERT_TRUE(SequenceRows_Prepare());
    EXPECT_EQ(Builtin_Count(), count);
    for (const DefaultRow& row : kDefaultRows)
        EXPECT_FALSE(Code_Function_Find(row.name, nullptr)) << row.name;
}

// The test using this fixture neither registers nor prepares rows itself, so it relies on the base
// fixture having done so before the body starts.
class SequenceRowAnswers : public seqtest::SequenceRowsFixture {};

// Each body returns without touching the result (nothing found, nothing
// raised); the row still answers what its default body answers.
TEST_F(SequenceRowAnswers, ABodyThatLeavesTheResultAnswersTheDefault) {
    // The defaults differ by row: sequence_get_length with 5 answers -1, while
    // sequence_track_get_numkeyframes with 99 answers 0.
    const struct {
        const char* name;
        std::vector<RValue> args;
        double answer;
    } cases[] = {
        {"sequence_get_name", {R(5)}, -1},
        {"sequence_name", {S("none"), S("x")}, -1},
        {"sequence_get_length", {R(5)}, -1},
        {"sequence_track_get_numkeyframes", {R(99)}, 0},
        {"sequence_track_get_tracks", {R(99)}, 0},
        {"sequence_track_get_keyframe", {R(99), R(-1)}, -1},
        {"animcurve_get_channel", {R(7), S("x")}, -1},
    };
    for (const auto& c : cases) {
        BuiltinRoutine routine = seqtest::Row(c.name);
        // Stops here on a missing row, since the next line calls the routine.
        ASSERT_NE(routine, nullptr) << c.name;
        EXPECT_EQ(Num(routine, c.args), c.answer) << c.name;
    }
}

} // namespace
