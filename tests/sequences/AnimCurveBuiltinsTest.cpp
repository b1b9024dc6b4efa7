// The animation-curve built-ins once the sequence area installed them:
// argument counts, curves by id and object, channels by name and index,
// evaluation, and curves from the data file that scripts cannot destroy.
#include "sequences/SequenceTestSupport.h"

#include "assets/builtins/ResourceBuiltins.h"
#include "assets/builtins/ResourceTestSupport.h"

namespace {

using restest::Num;
using restest::R;
using restest::Raised;
using restest::S;
using seqtest::Row;

class AnimCurveBuiltins : public seqtest::SequenceRowsFixture {
protected:
    static RValue Obj(KXObjectBase* object) { return gctest::ObjectValue(object); }
};

TEST_F(AnimCurveBuiltins, WrongCountsRaiseTheirTexts) {
    const struct {
        const char* name;
        BuiltinRoutine routine;
        std::vector<RValue> args;
        const char* message;
    } cases[] = {
        {"animcurve_destroy", Row("animcurve_destroy"), {}, "animcurve_destroy() - requires a curve ID or object"},
        {"animcurve_exists", Row("animcurve_exists"), {}, "animcurve_exists() - requires an animcurve ID or struct"},
        {"animcurve_get", Row("animcurve_get"), {}, "animcurve_get() - requires a curve ID"},
        {"animcurve_get_channel", Row("animcurve_get_channel"), {R(0)}, "animcurve_get_channel() - wrong number of arguments"},
        {"animcurve_channel_evaluate",
         Row("animcurve_channel_evaluate"),
         {R(0)},
         "animcurvechannel_evaluate() - wrong number of arguments"},
        {"animcurve_get", Row("animcurve_get"), {R(0)}, "animcurve_get() - specified curve not valid"},
        {"animcurve_channel_evaluate",
         Row("animcurve_channel_evaluate"),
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
    EXPECT_EQ(Num(Row("animcurve_exists"), {R(0)}), 1);
    EXPECT_EQ(Num(Row("animcurve_exists"), {Obj(curve)}), 1);
    EXPECT_EQ(Num(Row("animcurve_exists"), {R(1)}), 0);
    EXPECT_EQ(Num(Row("animcurve_get_channel_index"), {R(0), S("x")}), 0);
    EXPECT_EQ(Num(Row("animcurve_get_channel_index"), {R(0), S("y")}), -1);
    EXPECT_EQ(Num(Row("animcurve_channel_evaluate"), {Obj(channel), R(0.25)}), 2.5);
    EXPECT_EQ(Raised(Row("animcurve_destroy"), "animcurve_destroy", {R(0)}),
              "animcurve_destroy() - can't delete a curve created in the IDE");
    EXPECT_EQ(AnimCurve_Registry().count, 1);
    CAnimCurve* made = AnimCurve_New();
    EXPECT_EQ(Raised(Row("animcurve_destroy"), "animcurve_destroy", {Obj(made)}), "");
    EXPECT_EQ(AnimCurve_Registry().count, 1);
    EXPECT_EQ(Num(Row("animcurve_exists"), {Obj(made)}), 0);
}

} // namespace
