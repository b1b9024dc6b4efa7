// The animation-curve built-ins once the sequence area installed them:
// argument counts, curves by id and object, channels by name and index,
// evaluation, and curves from the data file that scripts cannot destroy.
#include "sequences/SequenceTestSupport.h"

#include "assets/builtins/ResourceBuiltins.h"
#include "assets/builtins/ResourceTestSupport.h"
#include "core/error/RuntimeError.h"

#include <algorithm>
#include <cmath>
#include <vector>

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

// Channels by index are checked against the channel list; by name a miss
// is no error; the index query takes names only.
TEST_F(AnimCurveBuiltins, ChannelLookupsRaiseForBadIndexesAndNonNames) {
    CAnimCurveChannel* x = seqtest::NewChannel(0, 16, {{0, 0}, {1, 1}});
    x->SetName("x");
    CAnimCurveChannel* y = seqtest::NewChannel(0, 16, {{0, 0}, {1, 2}});
    y->SetName("y");
    CAnimCurve* curve = seqtest::NewCurve(x);
    curve->channels.push_back(y);
    curve->channels.push_back(nullptr);
    const RValue id = R(curve->id);
    EXPECT_EQ(Num(Row("animcurve_get_channel_index"), {id, S("y")}), 1);
    EXPECT_EQ(Num(Row("animcurve_get_channel"), {id, S("z")}), -1);
    EXPECT_EQ(Raised(Row("animcurve_get_channel"), "animcurve_get_channel", {id, S("z")}), "");
    // An id without a curve ends the built-in quietly.
    EXPECT_EQ(Raised(Row("animcurve_get_channel"), "animcurve_get_channel", {R(curve->id + 5), R(0)}), "");
    const struct {
        const char* name;
        std::vector<RValue> args;
        const char* message;
    } cases[] = {
        {"animcurve_get_channel", {id, R(3)}, "animcurve_get_channel() - specified channel index out of range"},
        {"animcurve_get_channel", {id, R(-1)}, "animcurve_get_channel() - specified channel index out of range"},
        {"animcurve_get_channel", {id, R(2)}, "animcurve_get_channel() - specified channel is invalid"},
        {"animcurve_get_channel", {Obj(x), R(0)},
         "animcurve_get_channel() - invalid object specified as curve object (either null or wrong type)"},
        {"animcurve_get_channel_index", {id, R(1)},
         "animcurve_get_channel_index() - second argument must be a channel name"},
        {"animcurve_get_channel_index", {R(curve->id + 5), S("x")},
         "animcurve_get_channel_index() - specified curve not valid"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Raised(Row(c.name), c.name, c.args), c.message) << c.name;
    RValue channel = restest::Invoke(Row("animcurve_get_channel"), "animcurve_get_channel", {id, R(1)});
    EXPECT_EQ(channel.Kind(), RValueKind::Object);
    EXPECT_EQ(channel.obj, y);
}

// The channel's value at x as bisection over its samples finds it, written
// out step by step for the test: lo, hi and their middle.
double Bisected(const CAnimCurveChannel* channel, float x) {
    const CurveSample* s = channel->samples.data();
    x = std::clamp(x, 0.0f, 1.0f);
    int lo = 0, hi = channel->sampleCount - 1, mid = hi / 2;
    while (mid != 0) {
        if (s[mid].x > x)
            hi = mid;
        else
            lo = mid;
        mid = (lo + hi) / 2;
        if (mid == lo) break;
    }
    const CurveSample &a = s[mid], &b = s[mid + 1];
    return a.x == b.x ? a.y : double(a.y) + double(x - a.x) / double(b.x - a.x) * double(b.y - a.y);
}

// Evaluation as game code calls it, on smooth and Bezier channels (points
// far apart, close together, and so close their samples pile up), at every
// key, between keys, on every sample and a float's step either side of it,
// and on a fine grid: the value bisection gives, and at a key its value.
TEST_F(AnimCurveBuiltins, EvaluationMatchesBisectionAtAndBetweenKeys) {
    const std::vector<std::pair<float, float>> wave = {{0, -4}, {0.1f, 10}, {0.45f, 2.5f}, {0.5f, 7}, {1, 0}};
    const std::vector<std::pair<float, float>> steep = {{0, 0}, {0.5f, 1}, {0.5001f, -3}, {1, 2}};
    const struct {
        int type, iterations;
        std::vector<std::pair<float, float>> points;
        float handle;
    } cases[] = {
        {1, 16, wave, 0}, {1, 5, steep, 0}, {2, 16, wave, 0.04f}, {2, 16, wave, 0}, {2, 64, steep, 0.0001f},
    };
    BuiltinRoutine evaluate = seqtest::Row("animcurve_channel_evaluate");
    ASSERT_NE(evaluate, nullptr);
    for (const auto& c : cases) {
        CAnimCurveChannel* channel = seqtest::NewChannel(c.type, c.iterations, c.points);
        for (CCurvePoint* point : channel->points) {
            point->outX = c.handle;
            point->inX = -c.handle;
        }
        seqtest::NewCurve(channel);
        channel->Resample();
        const int n = channel->sampleCount;
        ASSERT_GT(n, 2);
        const CurveSample* s = channel->samples.data();
        std::vector<float> xs = {-0.5f, 1.5f};
        for (size_t k = 0; k + 1 < c.points.size(); ++k)
            for (float f : {0.0f, 0.25f, 0.5f, 0.75f})
                xs.push_back(c.points[k].first + f * (c.points[k + 1].first - c.points[k].first));
        for (int i = 0; i < n; ++i)
            for (float x : {s[i].x, std::nextafter(s[i].x, -1.0f), std::nextafter(s[i].x, 2.0f)})
                xs.push_back(x);
        for (int i = 0; i <= 4096; ++i)
            xs.push_back(float(i) / 4096.0f);
        RValue args[2] = {gctest::ObjectValue(channel), R(0)};
        RValue result = R(-1);
        for (float x : xs) {
            RValue_MakeReal(&args[1], x);
            evaluate(&result, nullptr, nullptr, 2, args);
            ASSERT_EQ(result.Kind(), RValueKind::Real);
            EXPECT_EQ(result.real, Bisected(channel, x)) << c.type << " of " << n << " at " << x;
        }
        // A key answers its own value: exactly on a Bezier channel, to the
        // rounding of the smooth sampling's normalised values otherwise.
        for (size_t k = 0; k + 1 < c.points.size(); ++k) {
            const double at = Num(evaluate, {args[0], R(c.points[k].first)});
            if (c.type == 2)
                EXPECT_EQ(at, c.points[k].second) << "key " << k;
            else
                EXPECT_NEAR(at, c.points[k].second, 1e-5) << "key " << k;
        }
    }
}

// The loop's call writes over a real result; any other result is released
// first, and a refused call still answers the row's default.
TEST_F(AnimCurveBuiltins, EvaluationResultsReleaseAndRefusalsAnswerTheDefault) {
    CAnimCurveChannel* channel = seqtest::NewChannel(1, 16, {{0, 0}, {0.5f, 10}, {1, 4}});
    seqtest::NewCurve(channel);
    BuiltinRoutine evaluate = seqtest::Row("animcurve_channel_evaluate");
    RValue args[2] = {gctest::ObjectValue(channel), R(0.5)};
    RValue result;
    RValue_MakeUndefined(&result);
    RValue_SetString(&result, "held");
    evaluate(&result, nullptr, nullptr, 2, args);
    ASSERT_EQ(result.Kind(), RValueKind::Real);
    EXPECT_EQ(result.real, 10);
    // A position given as text reads through the general reader.
    EXPECT_EQ(Num(evaluate, {args[0], S("0.5")}), 10);

    const bool saved = Error_Suppressed;
    Error_Suppressed = true;
    const std::vector<RValue> refused[] = {{args[0]}, {R(3), R(0.5)}, {args[1], args[0]}};
    for (const std::vector<RValue>& call : refused) {
        Error_Pending = false;
        EXPECT_EQ(Num(evaluate, call), 0) << call.size();
        EXPECT_TRUE(Error_Pending) << call.size();
    }
    Error_Suppressed = saved;
    Error_Pending = false;
}

} // namespace
