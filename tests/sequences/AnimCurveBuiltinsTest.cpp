// The animation-curve built-ins once the sequence area installed them:
// argument counts, curves by id and object, channels by name and index,
// evaluation, and curves from the data file that scripts cannot destroy.
#include "sequences/SequenceTestSupport.h"

#include "assets/builtins/ResourceBuiltins.h"
#include "assets/builtins/ResourceTestSupport.h"
#include "sequences/AnimCurveBuiltins.h"

namespace {

using restest::Num;
using restest::R;
using restest::Raised;
using restest::S;

class AnimCurveBuiltins : public seqtest::SequenceFixture {
protected:
    void SetUp() override {
        SequenceFixture::SetUp();
        AnimCurveBuiltins_Install();
    }
    static RValue Obj(KXObjectBase* object) { return gctest::ObjectValue(object); }
};

TEST_F(AnimCurveBuiltins, WrongCountsRaiseTheirTexts) {
    const struct {
        const char* name;
        BuiltinRoutine routine;
        std::vector<RValue> args;
        const char* message;
    } cases[] = {
        {"animcurve_destroy", F_AnimcurveDestroy, {}, "animcurve_destroy() - requires a curve ID or object"},
        {"animcurve_exists", F_AnimcurveExists, {}, "animcurve_exists() - requires an animcurve ID or struct"},
        {"animcurve_get", F_AnimcurveGet, {}, "animcurve_get() - requires a curve ID"},
        {"animcurve_get_channel", F_AnimcurveGetChannel, {R(0)}, "animcurve_get_channel() - wrong number of arguments"},
        {"animcurve_channel_evaluate",
         F_AnimcurveChannelEvaluate,
         {R(0)},
         "animcurvechannel_evaluate() - wrong number of arguments"},
        {"animcurve_get", F_AnimcurveGet, {R(0)}, "animcurve_get() - specified curve not valid"},
        {"animcurve_channel_evaluate",
         F_AnimcurveChannelEvaluate,
         {R(0), R(0.5)},
         "animcurvechannel_evaluate() - first parameter is not valid animation curve channel"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Raised(c.routine, c.name, c.args), c.message) << c.name;
}

TEST_F(AnimCurveBuiltins, CurvesChannelsAndEvaluation) {
    CAnimCurveChannel* channel = seqtest::NewChannel(0, 16, {{0, 0}, {1, 10}});
    channel->SetName("x");
    CAnimCurve* curve = seqtest::NewCurve(channel);
    curve->fromDataFile = 1;
    EXPECT_EQ(Num(F_AnimcurveExists, {R(0)}), 1);
    EXPECT_EQ(Num(F_AnimcurveExists, {Obj(curve)}), 1);
    EXPECT_EQ(Num(F_AnimcurveExists, {R(1)}), 0);
    EXPECT_EQ(Num(F_AnimcurveGetChannelIndex, {R(0), S("x")}), 0);
    EXPECT_EQ(Num(F_AnimcurveGetChannelIndex, {R(0), S("y")}), -1);
    EXPECT_EQ(Num(F_AnimcurveChannelEvaluate, {Obj(channel), R(0.25)}), 2.5);
    EXPECT_EQ(Raised(F_AnimcurveDestroy, "animcurve_destroy", {R(0)}),
              "animcurve_destroy() - can't delete a curve created in the IDE");
    EXPECT_EQ(AnimCurve_Registry().count, 1);
    CAnimCurve* made = AnimCurve_New();
    EXPECT_EQ(Raised(F_AnimcurveDestroy, "animcurve_destroy", {Obj(made)}), "");
    EXPECT_EQ(AnimCurve_Registry().count, 1);
    EXPECT_EQ(Num(F_AnimcurveExists, {Obj(made)}), 0);
}

} // namespace
