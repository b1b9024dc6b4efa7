// The sequence and animation-curve rows before the sequence area installs
// its routines: each answers its default result and raises nothing.
#include "assets/builtins/ResourceBuiltins.h"
#include "assets/builtins/ResourceTestSupport.h"

#include <gtest/gtest.h>

namespace {

using restest::Num;
using restest::R;
using restest::Raised;
using restest::S;

// Runs sequence and animation-curve built-ins from a table and checks that they raise nothing and
// answer a fixed default. Existence checks and the two track queries answer 0, while the calls
// that get or create something answer -1.
TEST(SequenceBuiltins, RowsAnswerTheirDefaultsWithoutTheSequenceArea) {
    const struct {
        const char* name;
        BuiltinRoutine routine;
        std::vector<RValue> args;
        double result;
    } cases[] = {
        {"sequence_exists", F_SequenceExists, {R(0)}, 0},
        {"sequence_get", F_SequenceGet, {S("intro")}, -1},
        {"sequence_create", F_SequenceCreate, {}, -1},
        {"sequence_track_get_numkeyframes", F_SequenceTrackGetNumkeyframes, {R(0)}, 0},
        {"sequence_track_get_tracks", F_SequenceTrackGetTracks, {R(0)}, 0},
        {"sequence_track_new", F_SequenceTrackNew, {R(1)}, -1},
        {"animcurve_exists", F_AnimcurveExists, {R(3)}, 0},
        {"animcurve_get_channel", F_AnimcurveGetChannel, {R(0), S("x")}, -1},
    };
    // A row is called twice, once for the raised text and once for the result, so the default must
    // also hold on a repeated call.
    for (const auto& c : cases) {
        EXPECT_EQ(Raised(c.routine, c.name, c.args), "") << c.name;
        EXPECT_EQ(Num(c.routine, c.args), c.result) << c.name;
    }
}

} // namespace
