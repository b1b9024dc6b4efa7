// Sequence and animation-curve built-ins before the sequence model: the
// argument-count errors, the creators' type checks, and that nothing
// resolves yet (the curve built-ins answer their defaults until the
// sequence area installs them).
#include "assets/builtins/ResourceBuiltins.h"
#include "assets/builtins/ResourceTestSupport.h"

#include <gtest/gtest.h>

namespace {

using restest::Num;
using restest::R;
using restest::Raised;
using restest::S;

struct ErrorCase {
    const char* name;
    BuiltinRoutine routine;
    std::vector<RValue> args;
    const char* message;
};

TEST(SequenceBuiltins, WrongCountsRaiseTheirTexts) {
    const ErrorCase cases[] = {
        {"sequence_destroy", F_SequenceDestroy, {}, "sequence_destroy() - requires a sequence ID or object"},
        {"sequence_exists",
         F_SequenceExists,
         {R(1), R(2)},
         "sequence_exists() - requires a sequence ID or struct"},
        {"sequence_get", F_SequenceGet, {}, "sequence_get() - requires a sequence ID"},
        {"sequence_name", F_SequenceName, {R(0)}, "sequence_name() - wrong number of arguments"},
        {"sequence_fps", F_SequenceFps, {R(0)}, "sequence_fps() - wrong number of arguments"},
        {"sequence_track_get_keyframe",
         F_SequenceTrackGetKeyframe,
         {R(0)},
         "sequence_track_get_keyframe() - wrong number of arguments"},
        {"sequence_instance_override_object",
         F_SequenceInstanceOverrideObject,
         {R(0)},
         "sequence_instance_override_object() - wrong number of arguments"},
        {"sequence_track_new", F_SequenceTrackNew, {}, "sequencetrack_new() - requires a type parameter"},
        {"sequence_keyframe_new",
         F_SequenceKeyframeNew,
         {},
         "sequencekeyframe_new() - requires a type parameter"},
        {"sequence_keyframedata_new",
         F_SequenceKeyframedataNew,
         {},
         "sequencekeyframedata_new() - requires a type parameter"},
    };
    for (const ErrorCase& c : cases)
        EXPECT_EQ(Raised(c.routine, c.name, c.args), c.message) << c.name;
}

TEST(SequenceBuiltins, CreatorsRefuseTypesOutsideTheirTables) {
    const ErrorCase cases[] = {
        {"sequence_track_new", F_SequenceTrackNew, {R(12)}, "Unsupported track type"},
        {"sequence_track_new", F_SequenceTrackNew, {R(15)}, "Unsupported track type"},
        {"sequence_keyframe_new", F_SequenceKeyframeNew, {R(8)}, "Unsupported keyframe type"},
        {"sequence_keyframedata_new", F_SequenceKeyframedataNew, {R(11)}, "Unsupported keyframe type"},
        {"sequence_keyframe_new", F_SequenceKeyframeNew, {R(0)}, "Unsupported keyframe type"},
    };
    for (const ErrorCase& c : cases)
        EXPECT_EQ(Raised(c.routine, c.name, c.args), c.message) << c.name << " " << c.args[0].real;
    // Types in the tables raise no type error.
    for (double type : {1.0, 11.0, 13.0, 14.0})
        EXPECT_EQ(Raised(F_SequenceTrackNew, "sequence_track_new", {R(type)}), "") << type;
    for (double type : {7.0, 15.0, 16.0})
        EXPECT_EQ(Raised(F_SequenceKeyframeNew, "sequence_keyframe_new", {R(type)}), "") << type;
}

TEST(SequenceBuiltins, NothingResolvesWithoutTheModel) {
    EXPECT_EQ(Num(F_SequenceExists, {R(0)}), 0);
    EXPECT_EQ(Num(F_AnimcurveExists, {R(3)}), 0);
    EXPECT_EQ(Num(F_SequenceTrackGetKeyframe, {R(0), R(-1)}), -1);
    EXPECT_EQ(Num(F_AnimcurveGetChannel, {R(0), S("x")}), -1);
    EXPECT_EQ(Raised(F_SequenceGet, "sequence_get", {S("intro")}),
              "sequence_get() - specified sequence not valid");
    EXPECT_EQ(Raised(F_SequenceDestroy, "sequence_destroy", {R(0)}),
              "sequence_destroy() - specified sequence not valid");
}

} // namespace
